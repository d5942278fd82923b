// Conductivity terms, Joule heating and the "temperature" work file of the
// steps of a transient run with conductivity-temperature curves.
#include "analysis/temperature_steps.h"

#include <string>

#include "analysis/transient_driver.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "io/time_axis.h"
#include "matrix/conductivity_update.h"
#include "mesh/meshed_model.h"
#include "post/element_energy.h"
#include "potential/node_potentials.h"
#include "property/mat_property.h"
#include "property/temperature_depend/sigma_curves.h"
#include "property/temperature_depend/temperature.h"
#include "property/temperature_depend/temperature_check.h"
#include "property/temperature_depend/temperature_file.h"
#include "solver/system_equation.h"

namespace {

// Scans the materials in table order and compares only the bits under MAT_TEMPERATURE_MASK, so
// other temperature flags do not matter. Gives 0 when no material follows a conductivity curve.
int32_t first_curve_material() {
  for (int32_t i = 0; i < no_mat_ids; ++i)
    if ((mat_properties[i].temperature_flags & MAT_TEMPERATURE_MASK) == MAT_TEMPERATURE_SIGMA)
      return mat_properties[i].mat_id;
  return 0;
}

// Never returns, so the checks that call it need no return of their own. With several curve
// materials the message names the first in the table.
[[noreturn]] void refuse(const std::string& what) {
  fail_logic_error("Material " + std::to_string(first_curve_material()) +
                   " follows a conductivity-temperature curve (TEMP_DEPEND_SIGMA_ID): " + what +
                   "\n");
}

double element_power(const _V_ELEMENT* e) { return element_joule_heat(e); }

}  // namespace

// Opening "temperature", writing its lines and heating the elements all hang on this one answer,
// so it must stay the same throughout a run.
int32_t run_heats_conductors() {
  return analysis_type.analysis_transient != 0 && conductivity_curves_used() != 0 &&
                 temperature_rise_computed() != 0
             ? 1
             : 0;
}

void refuse_unserved_conductivity_curves() {
  if (conductivity_curves_used() == 0) return;
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.analysis_transient == 0 && a.analysis_ac == 0)
    refuse(
        "a static field does not depend on the conductivity, so the curve would change "
        "nothing. Give the material a constant SIGMA, or run a transient or AC analysis.");
  // The heating works element by element, while this table gives its temperatures at the nodes.
  if (a.analysis_transient != 0 && temperature_table != nullptr &&
      temperature_table->table_type == TEMPERATURE_NODE_TABLE && temperature_rise_computed() != 0)
    refuse(
        "Joule heating of temperatures read from temperature.bdf is not available: give the "
        "temperatures as temperature.dat, or curves without DENSITY.");
  if (a.analysis_ac != 0 && temperature_rise_computed() != 0)
    refuse(
        "its curve carries DENSITY and HEAT_CAPACITY, but an AC run solves once and heats "
        "nothing. Leave them out, or run a transient analysis.");
  // An AC run that passed the checks above is accepted here; the limits below concern terms formed
  // per time step.
  if (a.analysis_transient == 0) return;
  // With this option transient_time_step takes the static right-hand side and never calls
  // form_step_conductivity_terms.
  if (potential_option_c != 0)
    refuse("the step terms of the conductivity are not available with POTENTIAL 4.");
  if (matrix_asymmetric != 0)
    refuse(
        "the step terms of the conductivity are not available with an asymmetric matrix "
        "(MATRIX_ASYMMETRICITY).");
  if (a.non_linear_any != 0)
    refuse(
        "the step terms of the conductivity are not available in nonlinear transient runs. "
        "Give the material a constant SIGMA, or a linear magnetic law.");
}

void start_temperature_run(double time) {
  if (run_heats_conductors() == 0) return;
  // Each step takes the table at its time: a second time point would
  // replace the temperatures the steps before raised.
  if (temperature_table != nullptr && temperature_table->time_count > 1)
    refuse(
        "its curve carries DENSITY and HEAT_CAPACITY, so the run raises the temperatures "
        "itself, but temperature.dat gives " +
        std::to_string(temperature_table->time_count) +
        " time points, each of which would replace them. Give one time point (the start "
        "temperatures), or leave DENSITY and HEAT_CAPACITY out.");
  // One line more than the steps: the start temperatures, then one line from each
  // end_temperature_step, so 10 steps give 11.
  open_temperature_file(1, total_steps + 1, time, no_v_elements, v_elements);
}

// Needed at every step, even when the step length and so R and T stay: the temperatures may have
// changed. It must follow their interpolation and any rebuild of R and T, and precede
// update_rhs_vector.
void form_step_conductivity_terms(_SYSTEM_EQUATION* s, double dt) {
  if (s == nullptr || s->temperature_matrix == nullptr) return;
  form_temperature_conductivity_matrix(s->temperature_matrix, dt);
}

void end_temperature_step(double time, double dt) {
  // Comes before the heating below, which would otherwise put the next step's temperatures into
  // this step's rows.
  write_temperature_check(current_step, time);
  if (run_heats_conductors() == 0) {
    keep_previous_temperatures();
    return;
  }
  // The line of the step holds the temperatures its conductivity came
  // from; the heat of the step raises them for the next.
  write_temperature_step(time);
  // The heat needs the step's rate, which transient_time_step fills before it copies x over
  // x_prev. From 2.0 to 2.5 in 0.1 s the rate is 5; taken after the copy it would be 0.
  QVX_CHECK(second_solution != nullptr);
  add_joule_heating_to_temperatures(dt, no_v_elements, v_elements, element_power,
                                    analysis_type.non_linear_any == 0 ? 1 : 0);
}

// Runs that do not heat write "temperature_check" too, so both files are closed without asking
// run_heats_conductors.
void finish_temperature_run() {
  close_temperature_file();
  close_temperature_check();
}
