// Reader of block "16_Material_Properties": the header, one volume material
// after another (values, tensors, magnetic law, flags), the surface stage,
// the duplicate check, the thin-element list and the converted arrays.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/mesh_input_settings.h"
#include "io/shape_function_order.h"
#include "mesh/mesh_settings.h"
#include "option/thin_element.h"
#include "property/material_input.h"
#include "property/material_law_services.h"
#include "property/surface_material.h"

namespace {

// Turns the material block of a job into the two material tables and keeps the JSON documents in
// step with them. read_mat_property drives it: a header gives the counts, each volume entry is
// read from JSON or a card into one _MATERIAL_VALUES, and build_material derives tensors, magnetic
// law and flags from that common form. Surface records follow, then the duplicate check and the
// thin-element ids. In JSON mode accepted values are echoed to echo_json; in card mode the echo
// objects become the arrays of input_json. Electric and thermal analyses use their own volume
// readers instead.
const char* const BLOCK = "16_Material_Properties";
const char* const VOLUME = "16_1_3D_Element_Properties";
const char* const SURFACE = "16_2_2D_Element_Properties";

// The thin-element criterion: one range for card and JSON input, the
// value the thin tests of the element library accept.
bool thin_criterion_in_range(double value) { return value >= 2.0 && std::isfinite(value); }

struct _HEADER {
  int32_t volume_count;
  int32_t extend_total;
  int32_t surface_count;
};

_HEADER read_json_header(Json::Value& volume_input, Json::Value& surface_input) {
  _HEADER header{0, 0, 0};
  Json::Value& root = input_json;
  if (!root.isMember(BLOCK)) {
    // Only a meshless job may leave out the block; it then gets zero counts and empty tables.
    if (meshless == 1) return header;
    json_fatal_error("No 16_Element_Properties key found.", root);
  }
  const Json::Value& block = root[BLOCK];
  if (!block.isObject()) json_type_error(BLOCK, "the block is not an object");
  if (block.isMember(VOLUME) && block[VOLUME].isArray()) {
    volume_input = block[VOLUME];
  } else if (meshless != 1) {
    json_fatal_error("No 16_1_3D_Element_Properties key found.", block);
  }
  if (block.isMember(SURFACE) && block[SURFACE].isArray()) surface_input = block[SURFACE];
  header.volume_count = static_cast<int32_t>(volume_input.size());
  header.surface_count = static_cast<int32_t>(surface_input.size());
  if (block.isMember("EXTEND_TOTAL_for_COIL")) {
    const Json::Value& extend = block["EXTEND_TOTAL_for_COIL"];
    if (extend.isInt()) {
      header.extend_total = extend.asInt();
      if (!is_flag(header.extend_total)) json_block_error("EXTEND_TOTAL_for_COIL");
    }
    echo_json[BLOCK]["EXTEND_TOTAL_for_COIL"] = extend;
  }
  if (block.isMember("THIN_CRITERION")) {
    const Json::Value& criterion = block["THIN_CRITERION"];
    if (criterion.isNumeric()) {
      if (!thin_criterion_in_range(criterion.asDouble())) json_block_error("THIN_CRITERION");
      thin_criterion = criterion.asDouble();
    }
    // The key's presence is what turns the thin-element option on; a value that is not numeric
    // leaves thin_criterion as it was.
    thin_elem = 1.0;
    echo_json[BLOCK]["THIN_CRITERION"] = criterion;
  }
  return header;
}

_HEADER read_card_header() {
  _HEADER header{0, 0, 0};
  write_card_heading("* NO_MAT_IDS *  EXTEND_TOTAL *  NO_SMAT_IDS \n");
  read_card_values(input_card_file, "%d %d %d", &header.volume_count, &header.extend_total,
                   &header.surface_count);
  if (header.volume_count < 0 || !is_flag(header.extend_total) || header.surface_count < 0)
    card_error(input_card_file);
  input_json[BLOCK]["EXTEND_TOTAL_for_COIL"] = header.extend_total;
  return header;
}

void read_card_material(_MATERIAL_VALUES* v, Json::Value& entry) {
  write_card_heading(
      "* MAT_ID  *  POTENTIAL * BH_CURVE_ID * SIGMA * MU  * PACKING *  ANISOTROPY * IRON_LOSS * "
      "SIGMA_DEPEND_ID * EPS *\n");
  read_card_values(input_card_file, "%d %d %d %lf %lf %lf %d %d %d %lf", &v->mat_id, &v->potential,
                   &v->bh_curve_id, &v->sigma, &v->mu, &v->packing, &v->anisotropy, &v->iron_loss,
                   &v->sigma_depend_id, &v->eps);
  // A material needs either a curve id or a nonzero mu. Negative sigma and mu pass, because the
  // sign is a mark for per-axis values; the converted entry below gets the magnitude.
  if (v->mat_id < 1 || v->potential < 0 || (v->bh_curve_id < 1 && v->mu == 0.0) ||
      v->anisotropy < 0 || v->anisotropy > 5 || v->iron_loss < -2 || v->iron_loss > 2 ||
      v->sigma_depend_id < 0)
    card_error(input_card_file);
  entry["MAT_ID"] = v->mat_id;
  entry["POTENTIAL"] = v->potential;
  Json::Value& conductivity = entry["ElectricProperty"]["conductivity"];
  conductivity["comment"] = "SIGMA_XYZ for anisotropic, or isotropic SIGMA if not defined.";
  conductivity["SIGMA"] = std::fabs(v->sigma);
  if (v->sigma_depend_id >= 1) conductivity["TEMP_DEPEND_SIGMA_ID"] = v->sigma_depend_id;
  Json::Value& magnetic = entry["MagneticProperty"];
  magnetic["comment"] = "MU_XYZ for anisotropic, or isotropic MU if not defined.";
  magnetic["MU"] = std::fabs(v->mu);
  if (v->eps > 0.0) {
    Json::Value& permittivity = entry["ElectricProperty"]["permittivity"];
    permittivity["description"] = "permittivity for AC=3:Darwin model, AC=4:Full-wave.";
    permittivity["comment"] = "EPS_XYZ for anisotropic, or isotropic EPS if not defined.";
    permittivity["EPS"] = std::fabs(v->eps);
  }
}

int32_t json_int_at_least(const Json::Value& object, const char* key, int32_t least,
                          int32_t fallback) {
  // A missing key or a value of another type falls back without an error; only an integer below
  // the minimum is refused. With least 0 and fallback 0, an absent key gives 0 and -1 is an error.
  if (!object.isMember(key) || !object[key].isInt()) return fallback;
  const int32_t value = object[key].asInt();
  if (value < least) json_range_error(key, value, "at least " + std::to_string(least));
  return value;
}

void read_json_material(const Json::Value& entry, const Json::Value& all, _MATERIAL_VALUES* v,
                        Json::Value& echo) {
  // A mu of 1 is the neutral default: an entry with neither MU nor a curve then does not count as
  // magnetic through mu in build_material.
  v->mu = 1.0;
  if (!entry.isObject() || !entry["MAT_ID"].isInt()) json_fatal_error("No MAT_ID keys found.", all);
  v->mat_id = entry["MAT_ID"].asInt();
  if (v->mat_id < 1) json_range_error("MAT_ID", v->mat_id, "at least 1");
  echo["MAT_ID"] = entry["MAT_ID"];
  if (entry.isMember("POTENTIAL")) {
    if (!entry["POTENTIAL"].isInt() || entry["POTENTIAL"].asInt() < 0)
      json_block_error("POTENTIAL");
    v->potential = entry["POTENTIAL"].asInt();
    echo["POTENTIAL"] = entry["POTENTIAL"];
  }
  const Json::Value& magnetic = entry["MagneticProperty"];
  if (magnetic.isObject()) {
    Json::Value& out = echo["MagneticProperty"];
    v->bh_curve_id = json_int_at_least(magnetic, "BH_CURVE_ID", 0, 0);
    if (magnetic.isMember("BH_CURVE_ID")) out["BH_CURVE_ID"] = magnetic["BH_CURVE_ID"];
    const Json::Value& packing = magnetic["PACKING"];
    if (packing.isObject() && packing.isMember("PACKING_FACTOR")) {
      v->packing = json_expression_value(packing, "PACKING_FACTOR");
      // Written as a negated range so that NaN, which fails every comparison, is refused too; the
      // MU and EPS tests below work the same way.
      if (!(v->packing > 0.0 && v->packing <= 1.0))
        json_range_error("PACKING_FACTOR", v->packing, "above 0 and at most 1");
    }
    // A curve id takes precedence: MU is then neither read nor range-checked, and mu stays 1.
    if (v->bh_curve_id == 0 && magnetic.isMember("MU")) {
      v->mu = json_expression_value(magnetic, "MU");
      if (!(v->mu >= 1.0)) json_range_error("MU", v->mu, "at least 1");
      out["MU"] = magnetic["MU"];
    }
    // The negative sign marks per-axis input: MU 500 beside MU_XYZ becomes -500, and code that
    // needs the size takes fabs.
    if (v->bh_curve_id == 0 && magnetic.isMember("MU_XYZ")) v->mu = -v->mu;
    const Json::Value& loss = magnetic["IRON_LOSS"];
    // KE wins over KE_XY when both are present. Neither gives 0, the value for which
    // build_material skips the loss reader.
    if (loss.isObject()) v->iron_loss = loss.isMember("KE") ? 1 : loss.isMember("KE_XY") ? 2 : 0;
  }
  json_magnetic_options(entry, v, echo);
  const Json::Value& electric = entry["ElectricProperty"];
  if (!electric.isObject()) return;
  const Json::Value& conductivity = electric["conductivity"];
  if (conductivity.isObject()) {
    if (conductivity.isMember("SIGMA")) {
      v->sigma = json_expression_value(conductivity, "SIGMA");
      echo["ElectricProperty"]["conductivity"]["SIGMA"] = conductivity["SIGMA"];
    }
    // Same sign rule as for MU. A negated sigma cannot go with a temperature curve; build_material
    // refuses the pair.
    if (conductivity.isMember("SIGMA_XYZ")) v->sigma = -v->sigma;
    v->sigma_depend_id = json_int_at_least(conductivity, "TEMP_DEPEND_SIGMA_ID", 0, 0);
    if (conductivity.isMember("TEMP_DEPEND_SIGMA_ID"))
      echo["ElectricProperty"]["conductivity"]["TEMP_DEPEND_SIGMA_ID"] =
          conductivity["TEMP_DEPEND_SIGMA_ID"];
  }
  const Json::Value& permittivity = electric["permittivity"];
  if (permittivity.isObject() && permittivity.isMember("EPS")) {
    v->eps = json_expression_value(permittivity, "EPS");
    if (!(v->eps >= 1.0)) json_range_error("EPS", v->eps, "at least 1");
    echo["ElectricProperty"]["permittivity"]["EPS"] = permittivity["EPS"];
    if (permittivity.isMember("EPS_XYZ")) v->eps = -v->eps;
  }
}

// Refusal of a temperature-dependent conductivity that has no isotropic
// value to replace: the curve scales one value, not per-axis factors.
[[noreturn]] void bad_temperature_sigma() {
  if (is_json_input()) json_block_error("TEMP_DEPEND_SIGMA_ID");
  card_error(input_card_file);
}

void build_material(_MAT_PROPERTY* m, const _MATERIAL_VALUES& v, const Json::Value& input,
                    Json::Value& echo) {
  m->mat_id = v.mat_id;
  m->is_design_domain = v.is_design_domain;
  // The field holds two bits, so the code is masked before the shift: 2 becomes 0x200, and the
  // neighbouring flags are kept.
  m->flags = (m->flags & ~MAT_POTENTIAL_MASK) |
             ((static_cast<uint32_t>(v.potential) & 3u) << MAT_POTENTIAL_SHIFT);
  const Json::Value& electric = input["ElectricProperty"];
  if (analysis_type.analysis_ac_4 == 1 || analysis_type.analysis_variant != 0) {
    m->permittivity = QVX_CALLOC(_PROPERTY_TENSOR, 1);
    if (v.eps_selector != 0) {
      read_complex_property_tensor(m->permittivity, v.eps_selector, electric["permittivity"],
                                   "EPS_COMPLEX", echo["ElectricProperty"]["permittivity"]);
    } else {
      // Zero means that no EPS was given and stands for 1, so the tensor gets EPS0 itself. A
      // negative eps keeps its sign through the product, so the per-axis mark reaches
      // read_property_tensor.
      const double eps = v.eps == 0.0 ? 1.0 : v.eps;
      read_property_tensor(m->permittivity, EPS0 * eps, electric["permittivity"], "EPS_XYZ",
                           echo["ElectricProperty"]["permittivity"]);
    }
  }
  // This must come before the tensor is built: it guarantees a sigma above zero, hence an
  // allocated conductivity, which the temperature branch below dereferences. Zero and the negative
  // per-axis form are both refused.
  if (v.sigma_depend_id >= 1 && !(v.sigma > 0.0)) bad_temperature_sigma();
  if (v.sigma != 0.0) {
    m->conductivity = QVX_CALLOC(_PROPERTY_TENSOR, 1);
    read_property_tensor(m->conductivity, v.sigma, electric["conductivity"], "SIGMA_XYZ",
                         echo["ElectricProperty"]["conductivity"]);
  }
  read_magnetic_law(v, input["MagneticProperty"], echo["MagneticProperty"], &m->magnetic);
  // Tests for nonzero rather than positive, so a per-axis material with a negative sigma also
  // counts as a conductor.
  if (v.sigma != 0.0)
    m->flags |= MAT_CONDUCTOR | MAT_EDDY_CURRENT;
  else
    m->flags &= ~(MAT_CONDUCTOR | MAT_EDDY_CURRENT);
  if (v.sigma_depend_id >= 1) {
    m->temperature_flags = (m->temperature_flags & ~MAT_TEMPERATURE_MASK) | MAT_TEMPERATURE_SIGMA;
    m->sigma_curve_link = QVX_CALLOC(_SIGMA_CURVE_LINK, 1);
    m->sigma_curve_link->id = v.sigma_depend_id;
    // The curve supplies the conductivity at run time.
    m->conductivity->value = 1.0;
  } else {
    m->temperature_flags &= ~MAT_TEMPERATURE_MASK;
  }
  // Runs after the conductor flags are set, because it takes MAT_EDDY_CURRENT back: in a static
  // analysis without steady current the material stays a conductor but carries no eddy current
  // flag.
  if (analysis_type.analysis_static == 1 && analysis_type.analysis_steady_current == 0)
    m->flags &= ~MAT_EDDY_CURRENT;
  const int32_t nl = analysis_type.analysis_non_linear;
  // fabs removes the per-axis sign. A curve id alone counts only in the listed nonlinear modes: mu
  // 1, anisotropy 0 and curve 4 is magnetic for nl 3 but not for nl 0.
  const bool magnetic = std::fabs(v.mu) != 1.0 || v.anisotropy != 0 ||
                        ((nl == 1 || nl == 3 || nl == -3) && v.bh_curve_id != 0);
  if (magnetic)
    m->flags |= MAT_MAGNETIC;
  else
    m->flags &= ~MAT_MAGNETIC;
  // A material is active when it conducts or is magnetic; one with sigma 0, mu 1, no anisotropy
  // and no curve is not. Both flags must be final before this test.
  if ((m->flags & (MAT_CONDUCTOR | MAT_MAGNETIC)) == 0)
    m->flags &= ~(MAT_CONDUCTOR | MAT_MAGNETIC | MAT_ACTIVE);
  else
    m->flags |= MAT_ACTIVE;
  // Comes after read_magnetic_law because it works on the m->magnetic record that call was given
  // to fill.
  if (v.iron_loss != 0)
    read_iron_loss_property(m->magnetic, v.iron_loss, input["MagneticProperty"],
                            echo["MagneticProperty"]);
}

void read_membership_keys(const Json::Value& entry, int32_t mat_id, Json::Value& echo,
                          std::vector<int32_t>& thin_ids) {
  // Membership depends on the key being present, not on its value: is_RIGID with 0 still lists the
  // material. Thin ids are gathered only if the header has already turned thin_elem on.
  if (thin_elem != 0.0 && entry.isMember("is_THIN_ELEMENT")) {
    thin_ids.push_back(mat_id);
    echo["is_THIN_ELEMENT"] = entry["is_THIN_ELEMENT"];
  }
  if (entry.isMember("is_RIGID")) {
    rigid_material_ids().push_back(mat_id);
    echo["is_RIGID"] = entry["is_RIGID"];
  }
  if (entry.isMember("is_DEFORM")) {
    deform_material_ids().push_back(mat_id);
    echo["is_DEFORM"] = entry["is_DEFORM"];
  }
  if (entry.isMember("add_FORCE_for_DYNAMIC_MOTION")) {
    dynamic_force_material_ids().push_back(mat_id);
    echo["add_FORCE_for_DYNAMIC_MOTION"] = entry["add_FORCE_for_DYNAMIC_MOTION"];
  }
}

void store_thin_ids(const std::vector<int32_t>& ids) {
  free_and_null(&thin_element_mat_ids);
  thin_element_mat_id_count = static_cast<int32_t>(ids.size());
  thin_element_mat_ids = int_calloc(ids.size(), __FILE__, __LINE__);
  for (size_t k = 0; k < ids.size(); ++k) thin_element_mat_ids[k] = ids[k];
}

// Card form of the thin-element option: "* THIN_CRITERION * NO_MAT_IDS *"
// and the MAT_IDS list.
void read_card_thin_criterion(Json::Value& volume_entries) {
  write_card_heading("* THIN_CRITERION * NO_MAT_IDS *\n");
  double criterion = 0.0;
  int32_t count = 0;
  read_card_values(input_card_file, "%lf %d", &criterion, &count);
  if (!thin_criterion_in_range(criterion) || count < 0) card_error(input_card_file);
  thin_criterion = criterion;
  input_json[BLOCK]["THIN_CRITERION"] = criterion;
  _ID_LIST* list = read_mat_ids_list(count);
  std::vector<int32_t> ids(list->ids, list->ids + list->count);
  free_id_list(&list);
  store_thin_ids(ids);
  // Gives the converted entries the key that JSON input would carry. The caller copies
  // volume_entries into input_json afterwards, so a mark set later would be lost.
  for (Json::Value& entry : volume_entries)
    if (std::find(ids.begin(), ids.end(), entry["MAT_ID"].asInt()) != ids.end())
      entry["is_THIN_ELEMENT"] = 1;
}

}  // namespace

// "material MAT_ID 3": what a refused value of volume entry i belongs to.
static std::string material_owner(const Json::Value& entry, int32_t i) {
  // Without an integer MAT_ID the entry is named by its position, counted from 1: i = 0 gives
  // "material entry 1".
  if (entry.isObject() && entry["MAT_ID"].isInt())
    return "material MAT_ID " + std::to_string(entry["MAT_ID"].asInt());
  return std::string("material entry ") + std::to_string(i + 1) + " of " + VOLUME;
}

// The order of stages matters in card mode, since cards are consumed from input_card_file in
// sequence: header, volume materials, surface materials, then the thin-element cards. The result
// is always 0; bad input leaves through the error functions.
int32_t read_mat_property() {
  const bool json = is_json_input();
  Json::Value volume_input(Json::arrayValue);
  Json::Value surface_input(Json::arrayValue);
  const _HEADER header = json ? read_json_header(volume_input, surface_input) : read_card_header();
  mesh_settings.extend_total = header.extend_total;
  create_material_table(header.volume_count);
  Json::Value volume_echo(Json::arrayValue);
  std::vector<int32_t> thin_ids;
  for (int32_t i = 0; i < header.volume_count; ++i) {
    _MAT_PROPERTY* m = &mat_properties[i];
    Json::Value empty_entry(Json::objectValue);
    Json::Value& echo = volume_echo[i];
    echo = Json::Value(Json::objectValue);
    // In card mode the converted entry is both what later readers see and
    // the echo of the option cards.
    Json::Value& input = json ? volume_input[i] : echo;
    // These two readers fill the record on their own, so build_material and the membership keys
    // are skipped.
    if (analysis_type.analysis_electric != 0) {
      read_electric_property(m, input, echo);
      continue;
    }
    if (analysis_type.analysis_thermal != 0) {
      read_thermal_property(m, input, echo);
      continue;
    }
    _MATERIAL_VALUES values{};
    // Lives until the end of the iteration, so an error raised while this entry is read or built
    // can name its material.
    const JsonInputOwner owner(json ? material_owner(input, i) : std::string());
    if (json) {
      read_json_material(input, volume_input, &values, echo);
      if (input.isMember("is_DESIGN_DOMAIN")) {
        if (!input["is_DESIGN_DOMAIN"].isInt() || input["is_DESIGN_DOMAIN"].asInt() < 1)
          json_block_error("is_DESIGN_DOMAIN");
        values.is_design_domain = input["is_DESIGN_DOMAIN"].asInt();
        echo["is_DESIGN_DOMAIN"] = input["is_DESIGN_DOMAIN"];
      }
    } else {
      read_card_material(&values, echo);
    }
    build_material(m, values, input, echo);
    if (json) read_membership_keys(input, values.mat_id, echo, thin_ids);
  }
  if (json && header.volume_count > 0) echo_json[BLOCK][VOLUME] = volume_echo;
  create_surface_material_table(header.surface_count);
  Json::Value surface_echo(Json::arrayValue);
  read_surface_materials(surface_input, surface_echo);
  if (json && header.surface_count > 0) echo_json[BLOCK][SURFACE] = surface_echo;
  // Needs both tables filled. Running before the thin-element stage, it stops on a repeated id
  // before that list is stored.
  check_duplicate_material_ids();
  if (thin_elem != 0.0) {
    if (json)
      store_thin_ids(thin_ids);
    else
      read_card_thin_criterion(volume_echo);
  }
  if (!json) {
    // From here on the edits in the control-input document find the same two arrays as with JSON
    // input.
    input_json[BLOCK][VOLUME] = volume_echo;
    if (header.surface_count > 0) input_json[BLOCK][SURFACE] = surface_echo;
  }
  return 0;
}
