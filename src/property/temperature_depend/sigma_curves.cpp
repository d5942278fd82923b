// Conductivity-temperature curves, the conductivity update of an element and
// the Joule heating of the conductors.
#include "property/temperature_depend/sigma_curves.h"

#include <cmath>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "basic/interpolation.h"
#include "basic/xy_table.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/json_input.h"
#include "mesh/mesh_records.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "property/temperature_depend/temperature.h"

// Curves are read from JSON or cards into one shared array, which materials reach through links
// that must be resolved before any element is evaluated. After that there are two ways to use a
// curve: update_temperature_dependent_sigma overwrites the material's shared value for one element
// at a time, while element_curve_conductivity and element_conductivity_tensor leave the material
// untouched. The heating pass takes the first way, because its power callback reads the
// conductivity from the material. The array and its count change together, in create_curves and
// free_sigma_curves.
_SIGMA_CURVE* sigma_curves = nullptr;
int32_t no_sigma_dependent_curves = 0;
int32_t joule_heating_temperature = 0;

namespace {

constexpr const char* BLOCK = "21_TempDepend_Sigma_Curve";
// Factor from the relative permittivity held in a curve to the absolute one stored in the
// material: a curve value of 4 is stored as about 3.54e-11.
constexpr double TEMPERATURE_EPS0 = 8.854187817e-12;

// The old set is released first, while the old count still tells how many tables it owns; only
// then is the count replaced. With a count of 0 the array pointer stays null.
void create_curves(int32_t count) {
  free_sigma_curves();
  no_sigma_dependent_curves = count;
  sigma_curves = count > 0 ? QVX_CALLOC(_SIGMA_CURVE, static_cast<size_t>(count)) : nullptr;
}

Json::Value number_list(const double* v, int32_t n) {
  Json::Value list(Json::arrayValue);
  for (int32_t i = 0; i < n; ++i) list.append(v[i]);
  return list;
}

// Builds the same table layout as the JSON reader, and mirrors each curve into a JSON array under
// the keys that reader expects.
void read_card_curves() {
  write_card_heading("* NO_SIGMA_DEPENDENT_CURVES *\n");
  int32_t count = 0;
  read_card_values(input_card_file, "%d", &count);
  if (count < 0) card_error(input_card_file);
  refuse_count_beyond_input(input_card_file, count);
  create_curves(count);
  Json::Value block(Json::arrayValue);
  for (int32_t i = 0; i < count; ++i) {
    // A value left at its zero default does not pass as data: id 0 and 0 points are refused, and
    // so is density 0 when the type is 1.
    int32_t id = 0, points = 0, type = 0;
    double density = 0.0;
    // TYPE 1 carries the DENSITY of the heating on the same card.
    write_card_heading("* SIGMA_CURVE_ID * NO_DATA * TYPE * DENSITY *\n");
    read_card_values(input_card_file, "%d %d %d %lf", &id, &points, &type, &density);
    if (id < 1 || points < 2 || (type != 0 && type != 1)) card_error(input_card_file);
    if (type == 1 && !(density > 0.0)) card_error(input_card_file);
    refuse_count_beyond_input(input_card_file, points);
    _SIGMA_CURVE& c = sigma_curves[i];
    // The column count includes the temperature column: type 0 gives 2 columns, type 1 gives 3.
    // SIGMA is therefore column 2 but values[0], and the heat capacity column 3 but values[1]; the
    // lookups below use the column number.
    c.table = read_xy_table(input_card_file, id, points,
                            type == 1 ? "* TEMPERATURE * SIGMA * HEAT_CAPACITY *\n"
                                      : "* TEMPERATURE * SIGMA *\n",
                            2 + type);
    c.density = type == 1 ? density : 0.0;
    c.hint = 1;
    joule_heating_temperature = type == 1 ? 1 : 0;
    Json::Value curve(Json::objectValue);
    curve["SIGMA_CURVE_ID"] = id;
    curve["data"]["TEMPERATURE"] = number_list(c.table->x, points);
    curve["data"]["SIGMA"] = number_list(c.table->values[0], points);
    if (type == 1) {
      curve["data"]["HEAT_CAPACITY"] = number_list(c.table->values[1], points);
      curve["DENSITY"] = density;
    }
    block.append(curve);
  }
  input_json[BLOCK] = block;
}

}  // namespace

void read_sigma_curves_json(const Json::Value& input, Json::Value& echo) {
  // Input that is not an array counts as zero curves, which still releases the curves of an
  // earlier read.
  const int32_t count = input.isArray() ? static_cast<int32_t>(input.size()) : 0;
  create_curves(count);
  for (int32_t i = 0; i < count; ++i) {
    const Json::Value& object = input[i];
    Json::Value& out = echo[i];
    if (!object.isObject() || !object["SIGMA_CURVE_ID"].isInt())
      json_fatal_error("No SIGMA_CURVE_ID key found.", object);
    const int32_t id = object["SIGMA_CURVE_ID"].asInt();
    if (id < 1) json_block_error("SIGMA_CURVE_ID");
    out["SIGMA_CURVE_ID"] = id;
    const Json::Value& data = object["data"];
    std::vector<double> t, s, cp;
    if (data.isObject()) {
      json_double_array(data, "TEMPERATURE", t);
      json_double_array(data, "SIGMA", s);
      json_double_array(data, "HEAT_CAPACITY", cp);
    }
    if (t.empty() || s.empty()) json_fatal_error("No TEMPERATURE or SIGMA key found.", object);
    out["data"]["TEMPERATURE"] = data["TEMPERATURE"];
    out["data"]["SIGMA"] = data["SIGMA"];
    // A short SIGMA would leave points without a value; a single point gives
    // no interval to interpolate on.
    if (s.size() != t.size() || t.size() < 2) json_block_error("SIGMA");
    if (!abscissae_are_ascending(static_cast<int32_t>(t.size()), t.data()))
      json_block_error("TEMPERATURE");
    double density = 0.0;
    // The presence of DENSITY alone decides whether a curve heats. It then requires one heat
    // capacity per temperature: 3 temperatures with 2 heat capacities are refused.
    const bool heated = object.isMember("DENSITY");
    if (heated) {
      density = json_expression_value(object, "DENSITY");
      // The negated comparison also refuses a NaN, which a plain "density < 0" would let through.
      // The same form guards the heat capacities.
      if (!(density >= 0.0)) json_block_error("DENSITY");
      out["DENSITY"] = object["DENSITY"];
      // The heating divides by cp x DENSITY: without cp the DENSITY would be
      // read and nothing heated.
      if (cp.size() != t.size()) json_block_error("HEAT_CAPACITY");
      if (!(density > 0.0)) json_block_error("DENSITY");
      for (double v : cp)
        if (!(v > 0.0)) json_block_error("HEAT_CAPACITY");
      out["data"]["HEAT_CAPACITY"] = data["HEAT_CAPACITY"];
    } else if (data.isObject() && data.isMember("HEAT_CAPACITY")) {
      // A heat capacity without DENSITY would heat nothing.
      json_block_error("DENSITY");
    }
    const int32_t n = static_cast<int32_t>(t.size());
    _SIGMA_CURVE& c = sigma_curves[i];
    c.table = create_xy_table(id, n, heated ? 3 : 2);
    for (int32_t k = 0; k < n; ++k) {
      c.table->x[k] = t[static_cast<size_t>(k)];
      c.table->values[0][k] = s[static_cast<size_t>(k)];
      if (heated) c.table->values[1][k] = cp[static_cast<size_t>(k)];
    }
    c.density = density;
    c.hint = 1;
    c.step_length = 0.0;
    joule_heating_temperature = heated ? 1 : 0;
  }
}

int32_t read_sigma_temperature_curves() {
  // Reset before the block is looked for, so a job without curves reports no heating.
  joule_heating_temperature = 0;
  if (is_json_input()) {
    if (!input_json.isMember(BLOCK)) return 0;
    read_sigma_curves_json(input_json[BLOCK], echo_json[BLOCK]);
  } else {
    read_card_curves();
  }
  return 0;
}

// The link keeps a pointer into the sigma_curves array, so it is good only until that array is
// released or rebuilt. A link already resolved is not looked up again, and the first curve with a
// matching id wins.
void resolve_sigma_temperature_curve(_SIGMA_CURVE_LINK* link) {
  QVX_CHECK(link != nullptr);
  if (link->resolved != 0) return;
  for (int32_t i = 0; i < no_sigma_dependent_curves; ++i)
    if (sigma_curves[i].table->id == link->id) {
      link->curve = &sigma_curves[i];
      link->resolved = 1;
      return;
    }
  fail_invalid_argument("Temperature_Dependent_sigma_curve ID " + std::to_string(link->id) +
                        " is not found\n");
}

namespace {

bool isotropic_real(const _PROPERTY_TENSOR* p) {
  return p != nullptr && p->anisotropic == 0 && p->value_type == PROPERTY_REAL;
}

}  // namespace

// Has to run once the curves and materials are read and before the first element evaluation, since
// the evaluations check that the link is resolved.
void update_all_temperature_dependent_sigma() {
  for (int32_t i = 0; i < no_mat_ids; ++i) {
    _MAT_PROPERTY* m = &mat_properties[i];
    const uint32_t flags = m->temperature_flags & MAT_TEMPERATURE_MASK;
    if (flags == 0) continue;
    if (m->sigma_curve_link == nullptr)
      fail_invalid_argument("Material " + std::to_string(m->mat_id) +
                            " follows temperature but names no SIGMA_CURVE_ID.\n");
    resolve_sigma_temperature_curve(m->sigma_curve_link);
    // When both flag bits of the mask are set there is no single target: value stays null, the
    // isotropy test is skipped, and the update later writes neither property.
    const _PROPERTY_TENSOR* value = flags == MAT_TEMPERATURE_SIGMA ? m->conductivity
                                    : flags == MAT_TEMPERATURE_EPS ? m->permittivity
                                                                   : nullptr;
    // The curve gives one number; an anisotropic or complex value would be
    // left at its input value without a word.
    if (flags != MAT_TEMPERATURE_MASK && !isotropic_real(value))
      fail_invalid_argument(
          "Material " + std::to_string(m->mat_id) + " follows a temperature curve: its " +
          (flags == MAT_TEMPERATURE_SIGMA ? "conductivity" : "permittivity") +
          " must be one isotropic real value.\n");
  }
}

// The result lands in the material, which many elements may share, so it holds only until the next
// element of that material is updated. Use it straight after the call, and not from parallel
// threads.
double update_temperature_dependent_sigma(const _V_ELEMENT* e) {
  _MAT_PROPERTY* m = e->material.property;
  if (analysis_type.analysis_temp_depend == 0 || m == nullptr) return -999.0;
  const uint32_t flags = m->temperature_flags & MAT_TEMPERATURE_MASK;
  if (flags == 0) return -999.0;
  const double T = element_temperature(e);
  const _SIGMA_CURVE* c = static_cast<const _SIGMA_CURVE*>(m->sigma_curve_link->curve);
  QVX_CHECK(m->sigma_curve_link->resolved != 0 && c != nullptr);
  // The lookup may move the hint, so it works on a copy and the curve's own stays at its starting
  // value.
  int32_t hint = c->hint;
  if (flags == MAT_TEMPERATURE_SIGMA)
    m->conductivity->value = xy_table_value(c->table, &hint, T, nullptr, 2);
  else if (flags == MAT_TEMPERATURE_EPS)
    m->permittivity->value = xy_table_value(c->table, &hint, T, nullptr, 2) * TEMPERATURE_EPS0;
  return T;
}

// dT = P dt / (V cp(T) rho): adiabatic, the power of the step at the
// temperature of its start.
void add_joule_heating_to_temperatures(double dt, int32_t count, const _V_ELEMENT* elements,
                                       ELEMENT_POWER power, int32_t linear) {
  for (int32_t i = 0; i < count; ++i) {
    const _V_ELEMENT* e = &elements[i];
    const _MAT_PROPERTY* m = e->material.property;
    if (m == nullptr || (m->temperature_flags & MAT_TEMPERATURE_MASK) == 0) continue;
    _SIGMA_CURVE* c = static_cast<_SIGMA_CURVE*>(m->sigma_curve_link->curve);
    // A third column exists only for curves read with a positive density, so this test also keeps
    // the division below away from the density 0 of unheated curves.
    if (c == nullptr || c->table->columns < 3) continue;
    double* pair = element_temperature_pair(e);
    // Node tables keep no temperature of their own per element to raise.
    if (pair == nullptr)
      fail_logic_error(
          "Joule heating of temperatures read from temperature.bdf is not available: give the "
          "temperatures as temperature.dat, or curves without DENSITY.\n");
    c->step_length = dt;
    // This order matters: the update puts the conductivity at T into the material, and power then
    // reads it. Swapped, the power would use the value of whichever element came before.
    const double T = update_temperature_dependent_sigma(e);
    const double q = power(e) / e->volume;
    int32_t hint = c->hint;
    const double cp = xy_table_value(c->table, &hint, T, nullptr, 3);
    // For example, 2 W in 1e-6 m3 gives q = 2e6 W/m3; over 0.5 s with cp 400 and density 8000 the
    // rise is 1e6 / 3.2e6 = 0.3125 K.
    const double dT = q * dt / (cp * c->density);
    // T was taken before the rise, so the previous slot receives the temperature at the step's
    // start and the current slot the raised one.
    if (linear != 0) pair[1] = T;
    pair[0] += dT;
  }
}

int32_t temperature_rise_computed() { return joule_heating_temperature; }

// Materials whose permittivity follows a curve do not count here.
int32_t conductivity_curves_used() {
  if (analysis_type.analysis_temp_depend == 0) return 0;
  for (int32_t i = 0; i < no_mat_ids; ++i)
    if ((mat_properties[i].temperature_flags & MAT_TEMPERATURE_MASK) == MAT_TEMPERATURE_SIGMA)
      return 1;
  return 0;
}

double element_curve_conductivity(const _V_ELEMENT* e) {
  const _MAT_PROPERTY* m = e->material.property;
  QVX_CHECK(m != nullptr && m->sigma_curve_link != nullptr && m->sigma_curve_link->resolved != 0);
  const _SIGMA_CURVE* c = static_cast<const _SIGMA_CURVE*>(m->sigma_curve_link->curve);
  // A hint of this call's own: the curve's is shared by every thread.
  int32_t hint = c->hint;
  return xy_table_value(c->table, &hint, element_temperature(e), nullptr, 2);
}

// The caller must not free the result and must keep scratch alive while using it, as the pointer
// is either the material's own tensor or scratch. Replacing the single value is enough because
// update_all_temperature_dependent_sigma admits only isotropic real conductivities here.
const _PROPERTY_TENSOR* element_conductivity_tensor(const _V_ELEMENT* e,
                                                    _PROPERTY_TENSOR* scratch) {
  const _MAT_PROPERTY* m = e->material.property;
  if (m == nullptr || m->conductivity == nullptr) return nullptr;
  if (analysis_type.analysis_temp_depend == 0 ||
      (m->temperature_flags & MAT_TEMPERATURE_MASK) != MAT_TEMPERATURE_SIGMA)
    return m->conductivity;
  *scratch = *m->conductivity;
  scratch->value = element_curve_conductivity(e);
  return scratch;
}

// The tables go before the array that points to them. With the count back at 0, a repeated call
// has no table to release.
void free_sigma_curves() {
  for (int32_t i = 0; i < no_sigma_dependent_curves; ++i) free_xy_table(&sigma_curves[i].table);
  free_and_null(&sigma_curves);
  no_sigma_dependent_curves = 0;
  joule_heating_temperature = 0;
}
