// The materials of the electro-static, conduction and steady heat
// analyses: permittivity and conductivity ("ElectricProperty"), or the
// thermal conductivity ("thermal_properties"), in the JSON form.
#include <cmath>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "property/mat_property.h"
#include "property/material_law_services.h"
#include "property/property_tensor.h"

namespace {

[[noreturn]] void refuse_card_form(const char* what) {
  fail_invalid_argument(std::string("The card form of the materials of the ") + what +
                        " is not available in this build: give the control input as a JSON "
                        "document.\n");
}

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
void fill_tensor(_PROPERTY_TENSOR** slot, double value, const Json::Value& object,
                 const char* axes_key, Json::Value& echo) {
  *slot = QVX_CALLOC(_PROPERTY_TENSOR, 1);
  (*slot)->value_type = PROPERTY_REAL;
  const bool axes = object.isMember(axes_key) && value != 0.0;
  read_property_tensor(*slot, axes ? -value : value, object, axes_key, echo);
}

}  // namespace

void read_electric_property(_MAT_PROPERTY* m, const Json::Value& input, Json::Value& echo) {
  if (!is_json_input()) refuse_card_form("electric analyses");
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.analysis_static == 0)
    fail_logic_error(
        "The AC variant of the electro-static and conduction analyses (STATIC 2 or 3 with AC) is "
        "not available in this build: run the static analysis.\n");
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
    if (key != "SIGMA" && key != "SIGMA_XYZ" && key != "TEMP_DEPEND_SIGMA_ID") json_block_error(key);
  // The complex permittivity belongs to the magnetic AC analyses.
  for (const std::string& key : p.getMemberNames())
    if (key != "EPS" && key != "EPS_XYZ" && key != "description") json_block_error(key);
  Json::Value& echo_c = echo["ElectricProperty"]["conductivity"];
  Json::Value& echo_p = echo["ElectricProperty"]["permittivity"];
  sigma = nonnegative_key(c, echo_c, "SIGMA", 0.0);
  if (c.isMember("TEMP_DEPEND_SIGMA_ID")) {
    int32_t id = 0;
    if (!json_int_key(c, "TEMP_DEPEND_SIGMA_ID", &id) || id < 0)
      json_block_error("TEMP_DEPEND_SIGMA_ID");
    if (id > 0)
      fail_logic_error("Material " + std::to_string(m->mat_id) +
                       ": temperature-dependent properties (TEMP_DEPEND_SIGMA_ID) of the "
                       "electro-static and conduction analyses are not available in this "
                       "build: set TEMP_DEPEND_SIGMA_ID to 0.\n");
    echo_c["TEMP_DEPEND_SIGMA_ID"] = c["TEMP_DEPEND_SIGMA_ID"];
  }
  eps = nonnegative_key(p, echo_p, "EPS", 0.0);
  if (eps == 0.0) eps = 1.0;
  fill_tensor(&m->permittivity, eps * EPS0, p, "EPS_XYZ", echo_p);
  // The electro-static analysis weights by the permittivity alone.
  if (a.analysis_electric == 2 && sigma != 0.0)
    fill_tensor(&m->conductivity, sigma, c, "SIGMA_XYZ", echo_c);
  if (a.analysis_electric == 1 && c.isMember("SIGMA_XYZ")) echo_c["SIGMA_XYZ"] = c["SIGMA_XYZ"];
  if (eps != 1.0 || sigma != 0.0) m->flags |= MAT_ACTIVE;
  m->temperature_flags &= ~MAT_TEMPERATURE_MASK;
}

void read_thermal_property(_MAT_PROPERTY* m, const Json::Value& input, Json::Value& echo) {
  if (!is_json_input()) refuse_card_form("thermal analysis");
  const JsonInputOwner owner("material MAT_ID " +
                             (input["MAT_ID"].isInt() ? std::to_string(input["MAT_ID"].asInt())
                                                      : std::string("?")));
  m->mat_id = material_id(input, echo);
  const Json::Value none(Json::objectValue);
  const Json::Value& t = input.isMember("thermal_properties") ? input["thermal_properties"] : none;
  for (const std::string& key : t.getMemberNames())
    if (key != "THERMAL_CONDUCTIVITY" && key != "THERMAL_CONDUCTIVITY_XYZ") json_block_error(key);
  Json::Value& echo_t = echo["thermal_properties"];
  const double k = nonnegative_key(t, echo_t, "THERMAL_CONDUCTIVITY", 0.0);
  fill_tensor(&m->permittivity, k, t, "THERMAL_CONDUCTIVITY_XYZ", echo_t);
}
