// Whether this run hands the solve to an outside circuit simulator.
#include "controller/phase_drivers.h"
#include "io/execution_control.h"
#include "time_function/time_function.h"

bool coupled_run_stops_after_matrices() {
  return execution_control.execute_solve_equation != 0 &&
         (time_functions.psim_input_links > 0 || time_functions.psim_output_links > 0);
}
