// The materials of the electro-static, conduction and steady heat
// analyses: permittivity and conductivity ("ElectricProperty"), or the
// thermal conductivity ("thermal_properties"), in both forms of the input.
#include <cmath>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/time_axis.h"
#include "property/mat_property.h"
#include "property/material_law_services.h"
#include "property/property_tensor.h"

namespace {


int32_t material_id(const Json::Value& input, Json::Value& echo) {
  int32_t id = 0;
  if (!input.isMember("MAT_ID") || !json_int_key(input, "MAT_ID", &id))
    json_fatal_error(" No MAT_ID keys found.", input);
  if (id < 1) json_block_error("MAT_ID");
  echo["MAT_ID"] = input["MAT_ID"];
  return id;
}

// A value that must be finite and not negative; absent: fallback.
double nonnegative_key(const Json::Value& object, Json::Value& echo, const char* key,
                       double fallback) {
  if (!object.isMember(key)) return fallback;
  const double v = json_expression_value(object, key);
  if (!(v >= 0.0) || !std::isfinite(v)) json_block_error(key);
  echo[key] = object[key];
  return v;
}

// A tensor of base value; with the per-axis key present the value's
// negative asks read_property_tensor for the axes.
// The tensor goes into its slot first, so that the material record owns it
// also when the axes are refused.
// card_axes: a card gave the value negative, so its anisotropy card follows.
void fill_tensor(_PROPERTY_TENSOR** slot, double value, const Json::Value& object,
                 const char* axes_key, Json::Value& echo, bool card_axes = false) {
  *slot = QVX_CALLOC(_PROPERTY_TENSOR, 1);
  (*slot)->value_type = PROPERTY_REAL;
  const bool axes = card_axes || (object.isMember(axes_key) && value != 0.0);
  read_property_tensor(*slot, axes ? -value : value, object, axes_key, echo);
}

// The card "MAT_ID EPS SIGMA SIGMA_DEPEND IOP" into the material's object of
// the converted document; a negative EPS or SIGMA asks for an anisotropy
// card, read when its tensor is filled.
void read_electric_card(Json::Value& input, bool* eps_axes, bool* sigma_axes) {
  write_card_heading("* MAT_ID *  EPS  * SIGMA *  SIGMA_DEPEND  *  IOP *\n");
  int32_t id = 0, depend = 0, iop = 0;
  double eps = 0.0, sigma = 0.0;
  read_card_values(input_card_file, "%d %lf %lf %d %d", &id, &eps, &sigma, &depend, &iop);
  if (id < 1 || depend < 0 || !(iop == 0 || iop == 1) || std::isnan(eps) || std::isnan(sigma))
    card_error(input_card_file);
  // IOP 1 gives SIGMA in units of omega eps0. The converted document has no
  // IOP, so it keeps the conductivity itself: read back it gives the same
  // material.
  if (iop == 1) {
    if (frequency == nullptr)
      fail_invalid_argument("Material " + std::to_string(id) +
                            ": IOP 1 scales SIGMA by the angular frequency of an AC analysis, "
                            "and this analysis has none: give the conductivity in S/m with IOP "
                            "0, or set AC 1 in 2_Analysis_Type.\n");
    sigma *= frequency->angular_frequency * EPS0;
  }
  input["MAT_ID"] = id;
  Json::Value& p = input["ElectricProperty"]["permittivity"];
  p["comment"] = "EPS_XYZ for anisotropic, or isotropic EPS if not defined.";
  p["EPS"] = std::fabs(eps);
  Json::Value& c = input["ElectricProperty"]["conductivity"];
  c["comment"] = "SIGMA_XYZ for anisotropic, or isotropic SIGMA if not defined.";
  c["SIGMA"] = std::fabs(sigma);
  if (depend > 0) c["TEMP_DEPEND_SIGMA_ID"] = depend;
  *eps_axes = eps < 0.0;
  *sigma_axes = sigma < 0.0;
}

}  // namespace

void read_electric_property(_MAT_PROPERTY* m, const Json::Value& input_in, Json::Value& echo) {
  const bool cards = !is_json_input();
  bool eps_axes = false, sigma_axes = false;
  // In card form the input is the converted document's object (the echo).
  if (cards) read_electric_card(echo, &eps_axes, &sigma_axes);
  const Json::Value& input = cards ? echo : input_in;
  const _ANALYSIS_TYPE& a = analysis_type;
  // The AC variant weights by both properties.
  const bool ac = a.analysis_ac != 0 && a.analysis_static == 0;
  const JsonInputOwner owner("material MAT_ID " +
                             (input["MAT_ID"].isInt() ? std::to_string(input["MAT_ID"].asInt())
                                                      : std::string("?")));
  m->mat_id = material_id(input, echo);
  double eps = 0.0, sigma = 0.0;
  const Json::Value none(Json::objectValue);
  const Json::Value& electric = input.isMember("ElectricProperty") ? input["ElectricProperty"] : none;
  for (const std::string& key : electric.getMemberNames())
    if (key != "conductivity" && key != "permittivity") json_block_error(key);
  const Json::Value& c = electric.isMember("conductivity") ? electric["conductivity"] : none;
  const Json::Value& p = electric.isMember("permittivity") ? electric["permittivity"] : none;
  for (const std::string& key : c.getMemberNames())
    if (key != "SIGMA" && key != "SIGMA_XYZ" && key != "TEMP_DEPEND_SIGMA_ID" && key != "comment")
      json_block_error(key);
  // The complex permittivity belongs to the magnetic AC analyses.
  for (const std::string& key : p.getMemberNames())
    if (key != "EPS" && key != "EPS_XYZ" && key != "description" && key != "comment")
      json_block_error(key);
  // Copies, since in card form the echo is the input itself.
  const Json::Value c_in = c, p_in = p;
  Json::Value& echo_c = echo["ElectricProperty"]["conductivity"];
  Json::Value& echo_p = echo["ElectricProperty"]["permittivity"];
  sigma = nonnegative_key(c_in, echo_c, "SIGMA", 0.0);
  if (c_in.isMember("TEMP_DEPEND_SIGMA_ID")) {
    int32_t id = 0;
    if (!json_int_key(c_in, "TEMP_DEPEND_SIGMA_ID", &id) || id < 0)
      json_block_error("TEMP_DEPEND_SIGMA_ID");
    if (id > 0)
      fail_logic_error("Material " + std::to_string(m->mat_id) +
                       ": temperature-dependent properties (TEMP_DEPEND_SIGMA_ID) of the "
                       "electro-static and conduction analyses are not available in this "
                       "build: set TEMP_DEPEND_SIGMA_ID to 0.\n");
    echo_c["TEMP_DEPEND_SIGMA_ID"] = c_in["TEMP_DEPEND_SIGMA_ID"];
  }
  eps = nonnegative_key(p_in, echo_p, "EPS", 0.0);
  if (eps == 0.0) eps = 1.0;
  fill_tensor(&m->permittivity, eps * EPS0, p_in, "EPS_XYZ", echo_p, eps_axes);
  // The electro-static analysis weights by the permittivity alone.
  if ((a.analysis_electric == 2 || ac) && sigma != 0.0)
    fill_tensor(&m->conductivity, sigma, c_in, "SIGMA_XYZ", echo_c, sigma_axes);
  if (a.analysis_electric == 1 && !ac && c_in.isMember("SIGMA_XYZ")) echo_c["SIGMA_XYZ"] = c_in["SIGMA_XYZ"];
  if (eps != 1.0 || sigma != 0.0) m->flags |= MAT_ACTIVE;
  m->temperature_flags &= ~MAT_TEMPERATURE_MASK;
}

void read_thermal_property(_MAT_PROPERTY* m, const Json::Value& input_in, Json::Value& echo) {
  const bool cards = !is_json_input();
  if (cards) {
    // "MAT_ID THERMAL_CONDUCTIVITY DENSITY SPECIFIC_HEAT": the steady
    // analysis tests DENSITY and keeps neither it nor SPECIFIC_HEAT.
    write_card_heading("* MAT_ID *  THERMAL_CONDUCTIVITY  * DENSITY * SPECIFIC_HEAT *\n");
    int32_t id = 0;
    double k = 0.0, density = 0.0, heat = 0.0;
    read_card_values(input_card_file, "%d %lf %lf %lf", &id, &k, &density, &heat);
    if (id < 1 || !(k >= 0.0) || !(density >= 0.0)) card_error(input_card_file);
    echo["MAT_ID"] = id;
    echo["thermal_properties"]["THERMAL_CONDUCTIVITY"] = k;
  }
  const Json::Value& input = cards ? echo : input_in;
  const JsonInputOwner owner("material MAT_ID " +
                             (input["MAT_ID"].isInt() ? std::to_string(input["MAT_ID"].asInt())
                                                      : std::string("?")));
  m->mat_id = material_id(input, echo);
  const Json::Value none(Json::objectValue);
  const Json::Value t = input.isMember("thermal_properties") ? input["thermal_properties"] : none;
  for (const std::string& key : t.getMemberNames())
    if (key != "THERMAL_CONDUCTIVITY" && key != "THERMAL_CONDUCTIVITY_XYZ") json_block_error(key);
  Json::Value& echo_t = echo["thermal_properties"];
  const double k = nonnegative_key(t, echo_t, "THERMAL_CONDUCTIVITY", 0.0);
  fill_tensor(&m->permittivity, k, t, "THERMAL_CONDUCTIVITY_XYZ", echo_t);
}
