// The surface stage of the material block: surface impedances, gap
// elements, thin conductors and shell coils, from JSON entries or cards.
#include <cmath>
#include <string>

#include "basic/allocation.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/potential_gauge.h"
#include "property/material_law_services.h"
#include "property/surface_material.h"

namespace {

// Turns each surface entry, from JSON or from cards, into a typed payload in smat_properties and
// an echo in JSON form. read_surface_materials takes the entries one at a time: the reader for the
// input form checks the values and collects them in a _SURFACE_VALUES, then build_surface
// allocates the payload and raises the presence flag of its kind. Cards come as a stream, so the
// nonlinear parameters are read inside build_surface, straight after the card they belong to. In
// card form the echo also serves as the input entry, which build_surface completes.
constexpr int32_t TYPE_IMPEDANCE = 1;
constexpr int32_t TYPE_GAP = 2;
constexpr int32_t TYPE_THIN = 3;
constexpr int32_t TYPE_SHELL = 4;

// The common ground of both input forms. It starts zeroed, so a value that the form does not carry
// stays 0. mu is still relative here; build_surface multiplies it by MU0. A negative sigma on a
// thin conductor is a marker that per-axis values follow.
struct _SURFACE_VALUES {
  int32_t smat_id;
  int32_t type;
  int32_t sigma_depend;
  int32_t imp_type;
  double sigma;
  double mu;
  double thickness;
};

double json_real(const Json::Value& object, const char* key, double fallback) {
  return object.isMember(key) ? json_expression_value(object, key) : fallback;
}

// An absent key stays absent, so the echo shows what was given and not the defaults filled in by
// the reader.
void copy_member(const Json::Value& from, Json::Value& to, const char* key) {
  if (from.isMember(key)) to[key] = from[key];
}

void read_json_surface(const Json::Value& entry, _SURFACE_VALUES* v, Json::Value& echo) {
  // The object test comes first because looking up a key in a JSON value of another kind is an
  // error. On an object a missing SMAT_ID yields null, which fails isInt.
  if (!entry.isObject() || !entry["SMAT_ID"].isInt())
    json_fatal_error(" No SMAT_ID keys found.", entry);
  v->smat_id = entry["SMAT_ID"].asInt();
  if (v->smat_id < 1) json_range_error("SMAT_ID", v->smat_id, "at least 1");
  echo["SMAT_ID"] = entry["SMAT_ID"];
  if (entry.isMember("SURFACE_IMPEDANCE")) {
    const Json::Value& block = entry["SURFACE_IMPEDANCE"];
    Json::Value& out = echo["SURFACE_IMPEDANCE"];
    v->type = TYPE_IMPEDANCE;
    // Without MU the surface is non-magnetic: relative permeability 1.
    v->sigma = json_real(block, "SIGMA", v->sigma);
    v->mu = json_real(block, "MU", 1.0);
    // Written as a negated comparison so that NaN is refused too; the other range tests of this
    // form work alike.
    if (!(v->mu >= 1.0)) json_range_error("MU", v->mu, "at least 1");
    // 0 is the linear impedance, 1 to 4 the nonlinear models; any other
    // value would select no model and leave the face without impedance.
    if (block.isMember("IMP_TYPE")) {
      if (!block["IMP_TYPE"].isInt()) json_block_error("IMP_TYPE");
      v->imp_type = block["IMP_TYPE"].asInt();
      if (v->imp_type < 0 || v->imp_type > 4)
        json_range_error("IMP_TYPE", v->imp_type, "0 (linear) or a nonlinear model 1 to 4");
    }
    // Without conduction the face would carry no impedance at all.
    if (!(v->sigma > 0.0)) json_range_error("SIGMA", v->sigma, "above 0");
    // Nonlinear_Parameters is not copied here: read_nonlinear_parameters checks and echoes it once
    // the model is known to be usable.
    copy_member(block, out, "SIGMA");
    copy_member(block, out, "MU");
    copy_member(block, out, "IMP_TYPE");
  }
  if (entry.isMember("GAP_ELEMENT")) {
    const Json::Value& block = entry["GAP_ELEMENT"];
    Json::Value& out = echo["GAP_ELEMENT"];
    v->type = TYPE_GAP;
    v->sigma = 0.0;
    v->mu = json_real(block, "MU", 1.0);
    if (!(v->mu >= 1.0)) json_range_error("MU", v->mu, "at least 1");
    // A gap without THICKNESS keeps the initial 0, which is accepted, whereas thin conductors and
    // shell coils need a thickness above 0.
    v->thickness = json_real(block, "THICKNESS", v->thickness);
    if (!(v->thickness >= 0.0)) json_range_error("THICKNESS", v->thickness, "0 or more");
    copy_member(block, out, "THICKNESS");
    copy_member(block, out, "MU");
  }
  if (entry.isMember("THIN_CONDUCTOR")) {
    const Json::Value& block = entry["THIN_CONDUCTOR"];
    Json::Value& out = echo["THIN_CONDUCTOR"];
    v->type = TYPE_THIN;
    v->thickness = json_real(block, "THICKNESS", v->thickness);
    if (!(v->thickness > 0.0)) json_range_error("THICKNESS", v->thickness, "above 0");
    v->sigma = json_real(block, "SIGMA", v->sigma);
    // NaN needs its own test, since comparing it with 0 gives false.
    if (v->sigma == 0.0 || std::isnan(v->sigma)) json_range_error("SIGMA", v->sigma, "not 0");
    // The sign carries the request for axes to read_property_tensor: SIGMA 5e7 with SIGMA_XYZ
    // present becomes -5e7, the same form in which a card asks for them.
    if (block.isMember("SIGMA_XYZ")) v->sigma = -std::fabs(v->sigma);
    v->mu = 1.0;
    if (block.isMember("TEMP_DEPEND_SIGMA_ID") && block["TEMP_DEPEND_SIGMA_ID"].isInt()) {
      v->sigma_depend = block["TEMP_DEPEND_SIGMA_ID"].asInt();
      if (v->sigma_depend < 0) json_block_error("TEMP_DEPEND_SIGMA_ID");
    }
    copy_member(block, out, "THICKNESS");
    copy_member(block, out, "SIGMA");
    copy_member(block, out, "TEMP_DEPEND_SIGMA_ID");
  }
  if (entry.isMember("SHELL_COIL")) {
    const Json::Value& block = entry["SHELL_COIL"];
    Json::Value& out = echo["SHELL_COIL"];
    v->type = TYPE_SHELL;
    v->sigma = json_real(block, "SIGMA", 0.0);
    if (!(v->sigma >= 0.0)) json_range_error("SIGMA", v->sigma, "0 or more");
    v->mu = 1.0;
    v->thickness = json_real(block, "THICKNESS", v->thickness);
    if (!(v->thickness > 0.0)) json_range_error("THICKNESS", v->thickness, "above 0");
    copy_member(block, out, "THICKNESS");
    copy_member(block, out, "SIGMA");
  }
}

void read_card_surface(_SURFACE_VALUES* v, Json::Value& entry) {
  // Decides the card layout. Only the linear AC card has a sixth column, SIGMA_DEPEND; its fifth
  // is always a thickness, while in the other layout the fifth holds IMP_TYPE for an impedance and
  // the thickness for the other types.
  const bool ac_linear = analysis_type.analysis_ac != 0 && analysis_type.analysis_non_linear == 0;
  if (ac_linear) {
    write_card_heading("* SMAT_ID*TYPE*  SIGMA  *  MU   *  THICK * SIGMA_DEPEND *\n");
    read_card_values(input_card_file, "%d %d %lf %lf %lf %d", &v->smat_id, &v->type, &v->sigma,
                     &v->mu, &v->thickness, &v->sigma_depend);
  } else {
    write_card_heading("* SMAT_ID * TYPE*  SIGMA  *  MU   *IMP_TYPE or THICK *\n");
    read_card_values(input_card_file, "%d %d %lf %lf %lf", &v->smat_id, &v->type, &v->sigma, &v->mu,
                     &v->thickness);
  }
  // The checks gather in ok, so that the card is refused at one place after the rules of its type
  // have been applied.
  bool ok = v->smat_id >= 1 && v->type >= 1 && v->type <= 4 && v->sigma_depend >= 0;
  switch (v->type) {
    case TYPE_IMPEDANCE:
      ok = ok && v->sigma > 0 && v->mu >= 1;
      if (ac_linear) {
        // The linear AC layout has no room for a model, so the column must be 0 and imp_type keeps
        // its initial 0, the linear impedance.
        ok = ok && v->thickness == 0.0;
      } else {
        ok = ok && v->thickness >= 0 && v->thickness < 5;
        // The column was read as a real number and is moved to where it belongs: a 2 there gives
        // imp_type 2 and thickness 0. The bound below 5 keeps the model within 0 to 4.
        v->imp_type = static_cast<int32_t>(v->thickness);
        v->thickness = 0.0;
      }
      break;
    case TYPE_GAP:
      ok = ok && v->mu >= 1 && v->thickness >= 0;
      break;
    case TYPE_THIN:
      // Any sigma but 0 passes, since a negative one asks for axes. The permeability must be given
      // as exactly 1, the value that the JSON form sets by itself.
      ok = ok && v->sigma != 0 && v->mu == 1.0 && v->thickness > 0;
      break;
    case TYPE_SHELL:
      ok = ok && v->sigma >= 0 && v->mu == 1.0 && v->thickness > 0;
      break;
    default:
      break;
  }
  if (!ok) card_error(input_card_file);
  // Only the id goes into the echo now; build_surface adds the block named after the type.
  entry["SMAT_ID"] = v->smat_id;
}

// A nonlinear impedance model needs NON_LINEAR 2; elsewhere the surface
// would silently lose its impedance, or (NON_LINEAR 0) its model and curve.
[[noreturn]] void impedance_model_refused() {
  if (is_json_input()) json_block_error("IMP_TYPE");
  card_error(input_card_file);
}

// Fills the model data of a nonlinear impedance and echoes it. In card form this consumes the next
// card, so it has to run directly after the surface card and before the following material is
// read.
void read_nonlinear_parameters(_NONLINEAR_IMPEDANCE* p, const Json::Value& entry,
                               Json::Value& echo) {
  int32_t curve = 0;
  double agarwal = 0.0, k = 0.0, hk = 0.0;
  if (is_json_input()) {
    const Json::Value& block = entry["SURFACE_IMPEDANCE"];
    if (!block.isMember("Nonlinear_Parameters"))
      json_fatal_error(" No Nonlinear_Parameters keys found.\n", block);
    const Json::Value& params = block["Nonlinear_Parameters"];
    // The kinds are tested before the conversions below, because asInt and asDouble raise an error
    // on a value such as a string or an object.
    if (!params.isObject() || !params["BH_CURVE_ID"].isInt() || !params["AGARWAL"].isNumeric() ||
        !params["K"].isNumeric() || (params.isMember("HK") && !params["HK"].isNumeric()))
      json_fatal_error(" Nonlinear_Parameters keys has wrong parameters.", params);
    curve = params["BH_CURVE_ID"].asInt();
    if (curve < 1) json_block_error("BH_CURVE_ID");
    agarwal = params["AGARWAL"].asDouble();
    if (!(agarwal > 0)) json_block_error("AGARWAL");
    k = params["K"].asDouble();
    if (!(k >= 0)) json_block_error("K");
    // HK is optional in JSON and counts as 0 when absent; the card has a fixed column for it and
    // demands a value above 0.
    hk = params.isMember("HK") ? params["HK"].asDouble() : 0.0;
    Json::Value& out = echo["SURFACE_IMPEDANCE"]["Nonlinear_Parameters"];
    out["BH_CURVE_ID"] = params["BH_CURVE_ID"];
    out["AGARWAL"] = params["AGARWAL"];
    out["K"] = params["K"];
    if (params.isMember("HK")) out["HK"] = params["HK"];
  } else {
    write_card_heading("* BH_CURVE_ID * AGARWAL *   K  *    HK  *\n");
    read_card_values(input_card_file, "%d %lf %lf %lf", &curve, &agarwal, &k, &hk);
    if (curve < 1 || !(agarwal > 0) || !(k >= 0) || !(hk > 0)) card_error(input_card_file);
    Json::Value& out = echo["SURFACE_IMPEDANCE"]["Nonlinear_Parameters"];
    out["BH_CURVE_ID"] = curve;
    out["AGARWAL"] = agarwal;
    out["K"] = k;
    out["HK"] = hk;
  }
  // Only the id of the curve is recorded; the rest of the reference stays as the zeroed allocation
  // left it.
  p->curve.id = curve;
  p->agarwal = agarwal;
  p->k = k;
  p->hk = hk;
}

// Creates the payload that matches v.type and hands it to the material, which owns it from then
// on. The values must have passed one of the readers, as they are not checked again. Only card
// form writes the plain values to the echo here.
void build_surface(_SMAT_PROPERTY* m, const _SURFACE_VALUES& v, const Json::Value& entry,
                   Json::Value& echo) {
  const bool card = !is_json_input();
  m->smat_id = v.smat_id;
  switch (v.type) {
    case TYPE_IMPEDANCE: {
      surface_impedance_used = 1;
      const int32_t nl = analysis_type.analysis_non_linear;
      if (card) {
        Json::Value& out = echo["SURFACE_IMPEDANCE"];
        out["comment"] = "TYPE=1";
        out["SIGMA"] = v.sigma;
        out["MU"] = v.mu;
        out["IMP_TYPE"] = v.imp_type;
      }
      // Model 0 is linear in every analysis. Models 1 to 4 are accepted only with NON_LINEAR 2, so
      // IMP_TYPE 3 with NON_LINEAR 1 ends in the refusal below.
      if (v.imp_type == 0) {
        m->type = SMAT_LINEAR_IMPEDANCE;
        auto* p = QVX_CALLOC(_LINEAR_IMPEDANCE, 1);
        p->sigma = v.sigma;
        p->mu = MU0 * v.mu;
        m->data = p;
      } else if (nl == 2) {
        m->type = SMAT_NONLINEAR_IMPEDANCE;
        auto* p = QVX_CALLOC(_NONLINEAR_IMPEDANCE, 1);
        // Attached before the parameters are read, so that the material already owns the payload
        // if they are refused.
        m->data = p;
        p->sigma = v.sigma;
        p->mu = MU0 * v.mu;
        p->imp_type = v.imp_type;
        read_nonlinear_parameters(p, entry, echo);
      } else {
        impedance_model_refused();
      }
      break;
    }
    case TYPE_GAP: {
      gap_element_used = 1;
      m->type = SMAT_GAP_ELEMENT;
      auto* p = QVX_CALLOC(_GAP_PROPERTY, 1);
      p->mu = MU0 * v.mu;
      p->thickness = v.thickness;
      m->data = p;
      // Outside a static analysis a gap element also switches off potential_without_phi, a setting
      // shared beyond this material.
      if (analysis_type.analysis_static == 0) potential_without_phi = 0;
      if (card) {
        Json::Value& out = echo["GAP_ELEMENT"];
        out["comment"] = "TYPE=2";
        out["THICKNESS"] = v.thickness;
        out["MU"] = v.mu;
      }
      break;
    }
    case TYPE_THIN: {
      m->type = SMAT_THIN_CONDUCTOR;
      auto* p = QVX_CALLOC(_THIN_CONDUCTOR_PROPERTY, 1);
      m->data = p;
      p->mu = MU0 * v.mu;
      p->thickness = v.thickness;
      Json::Value& out = echo["THIN_CONDUCTOR"];
      if (card) {
        out["comment"] = "TYPE=3";
        out["THICKNESS"] = v.thickness;
        // The echo gets the magnitude, since the sign was only the marker: a card value of -5e7 is
        // written as 5e7.
        out["SIGMA"] = std::fabs(v.sigma);
      }
      // Both the payload and the tensor are in their owning slots before the axes are read, so a
      // refusal there leaves neither without an owner.
      p->sigma = QVX_CALLOC(_PROPERTY_TENSOR, 1);
      // In card mode the converted block is the input the tensor reader sees.
      const Json::Value& block = card ? out : entry["THIN_CONDUCTOR"];
      read_property_tensor(p->sigma, v.sigma, block, "SIGMA_XYZ", out);
      if (v.sigma_depend != 0) {
        // The flag and the link are set together, and an id of 0 leaves both unset, meaning a
        // constant conductivity.
        p->flags |= THIN_CONDUCTOR_TEMPERATURE;
        p->temperature = QVX_CALLOC(_SIGMA_CURVE_LINK, 1);
        p->temperature->id = v.sigma_depend;
        if (card) out["TEMP_DEPEND_SIGMA_ID"] = v.sigma_depend;
      }
      thin_conductor_used = 1;
      break;
    }
    case TYPE_SHELL: {
      m->type = SMAT_SHELL_COIL;
      auto* p = QVX_CALLOC(_SHELL_COIL_PROPERTY, 1);
      p->sigma = v.sigma;
      p->mu = MU0 * v.mu;
      p->thickness = v.thickness;
      m->data = p;
      shell_coil_used = 1;
      if (card) {
        Json::Value& out = echo["SHELL_COIL"];
        out["comment"] = "TYPE=4";
        out["THICKNESS"] = v.thickness;
        out["SIGMA"] = v.sigma;
      }
      break;
    }
    default:
      break;
  }
}

// "surface material SMAT_ID 9": what a refused value of entry i belongs to.
std::string surface_owner(const Json::Value& entry, int32_t i) {
  // Runs before read_json_surface has checked the entry, so it must cope with one that is no
  // object or has no integer id; such an entry is named by its position, counted from 1.
  if (entry.isObject() && entry["SMAT_ID"].isInt())
    return "surface material SMAT_ID " + std::to_string(entry["SMAT_ID"].asInt());
  return "surface material entry " + std::to_string(i + 1) + " of 16_2_2D_Element_Properties";
}

}  // namespace

// Fills the first no_smat_ids elements of smat_properties, which must already exist, in the order
// of the input.
void read_surface_materials(Json::Value& input_entries, Json::Value& echo_entries) {
  for (int32_t i = 0; i < no_smat_ids; ++i) {
    _SURFACE_VALUES values{};
    Json::Value& echo = echo_entries[i];
    // Made an object first, because in card form entry refers to this same value: what the card
    // reader and build_surface write to the echo is then visible through entry.
    echo = Json::Value(Json::objectValue);
    const Json::Value& entry = is_json_input() ? input_entries[i] : echo;
    const JsonInputOwner owner(is_json_input() ? surface_owner(entry, i) : std::string());
    if (is_json_input())
      read_json_surface(entry, &values, echo);
    else
      read_card_surface(&values, echo);
    // Stays within the lifetime of owner, so errors raised while building are still attributed to
    // this surface material.
    build_surface(&smat_properties[i], values, entry, echo);
  }
}
