// The solve phase: the static and transient drivers, or the AC driver, and
// the iteration totals of the run.
#include "analysis/scalar_analysis.h"
#include "analysis/temperature_steps.h"
#include "analysis/transient_driver.h"
#include "controller/phase_drivers.h"
#include "io/analysis_type.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/solver_settings.h"
#include "potential/potentials_file.h"
#include "property/material_sources.h"
#include "solver/system_equation.h"
#include "property/temperature_depend/temperature.h"

void solve_equation() {
  if (!execution_control.execute_solve_equation) return;
  if (scalar_analysis_selected()) {
    solve_scalar_steps();
    return;
  }
  // Without the matrix phase the unknown lists, and the counts the solve is
  // sized by, come from the "potentials" an earlier run wrote.
  if (!execution_control.execute_make_system_matrices) {
    open_file(potentials_file, "r");
    read_potentials_file(potentials_file);
    close_file(potentials_file);
  }
  link_materials_to_sources();
  if (cg_iteration != nullptr) cg_iteration->total_iterations = 0;
  if (nonlinear_iteration != nullptr) nonlinear_iteration->total_iterations = 0;
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.analysis_transient || a.analysis_static) {
    try {
      transient_initial();
      transient_calculation();
    } catch (...) {
      // A second job in the same process starts without this run's records.
      transient_finish();
      throw;
    }
    transient_finish();
  } else if (a.analysis_ac) {
    refuse_unbuilt_temperature_uses();
    refuse_unserved_conductivity_curves();
    AC_calculation();
  }
  print_iteration_totals();
}
