// Conductivity-temperature curves (block "21_TempDepend_Sigma_Curve"), the
// update of a material's conductivity or permittivity at an element's
// temperature, and the adiabatic Joule heating of the conductors after each
// time step.
//
// A curve's table has the x column TEMPERATURE and the value column SIGMA
// (S/m, or the relative permittivity); a curve with a DENSITY (kg/m3) also
// has a third column, the heat capacity per unit mass cp (J/(kg K)), and the
// run then heats its conductors: rho cp dT/dt = sigma E^2, the power of a
// step taken with the conductivity of the temperature at the step's start.
#pragma once

#include <json/json.h>

#include <cstdint>

struct _XY_TABLE;
struct _V_ELEMENT;
struct _SIGMA_CURVE_LINK;
struct _PROPERTY_TENSOR;

struct _SIGMA_CURVE {
  double step_length;  // set by each Joule-heating pass
  double density;      // kg/m3; 0 for a curve without heating
  _XY_TABLE* table;    // id SIGMA_CURVE_ID; 2 columns, or 3 with cp
  int32_t hint;
};

extern _SIGMA_CURVE* sigma_curves;
extern int32_t no_sigma_dependent_curves;
// 1 when the last curve read carries heating (a DENSITY), else 0.
extern int32_t joule_heating_temperature;

// The block reader (JSON or card form), registered with the control input.
int32_t read_sigma_temperature_curves();
// Reads count curve objects of a JSON array (input), copying what it reads to
// echo. Errors: "No SIGMA_CURVE_ID key found.", "No TEMPERATURE or SIGMA key
// found." (json_fatal_error), json_block_error for SIGMA_CURVE_ID below 1,
// DENSITY below 0, a TEMPERATURE that does not ascend, SIGMA or HEAT_CAPACITY
// of another length than TEMPERATURE, and a DENSITY without HEAT_CAPACITY.
void read_sigma_curves_json(const Json::Value& input, Json::Value& echo);

// Binds the link to its curve once: "Temperature_Dependent_sigma_curve ID
// <id> is not found\n" (std::invalid_argument) when none has the id.
void resolve_sigma_temperature_curve(_SIGMA_CURVE_LINK* link);
// Every material with temperature flags; a material whose conductivity or
// permittivity is not one isotropic real value is refused.
void update_all_temperature_dependent_sigma();

// Sets the element's material conductivity (flag 1) or permittivity (flag 2,
// the curve value times eps0) at the element temperature and returns that
// temperature; -999.0 and nothing changed without temperature dependence.
double update_temperature_dependent_sigma(const _V_ELEMENT* element);

// The Joule power (W) of one element at the present solution, with its
// material conductivity as updated just before the call.
typedef double (*ELEMENT_POWER)(const _V_ELEMENT* element);

// After a step of length dt: every element of the table whose curve has the
// heat-capacity column gets current += P dt / (volume cp(T) DENSITY), P the
// element's power at its temperature T; linear runs (linear != 0) first set
// the previous slot to T.
void add_joule_heating_to_temperatures(double dt, int32_t element_count,
                                       const _V_ELEMENT* elements, ELEMENT_POWER power,
                                       int32_t linear);

int32_t temperature_rise_computed();

// The conductivity that the stored element matrices of a transient run give
// a material following a curve: each step adds the difference to the value
// of the element's temperature.
constexpr double TEMPERATURE_SIGMA_REFERENCE = 1.0;

// 1 when some material's conductivity follows a curve.
int32_t conductivity_curves_used();
// The conductivity (S/m) of the element's curve at its temperature, without
// touching the shared material value: safe in every thread of a parallel
// pass. The element's material must follow a conductivity curve.
double element_curve_conductivity(const _V_ELEMENT* element);
// The conductivity tensor a field of the element sees: the material's, or,
// when the conductivity follows a curve, scratch filled as an isotropic copy
// with the value at the element's temperature (scratch is returned). Null
// without conductivity. Thread-safe with a scratch of the caller's own.
const _PROPERTY_TENSOR* element_conductivity_tensor(const _V_ELEMENT* element,
                                                    _PROPERTY_TENSOR* scratch);

// Releases the curves; the start state of a new job.
void free_sigma_curves();
