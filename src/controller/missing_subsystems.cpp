// Stand-ins for the subsystems this build does not contain yet. A job that
// needs one ends through the failure protocol with a logic error that names
// what is missing; none of them pretends that work was done. Each stand-in
// goes away when its subsystem is built.
#include <string>

#include "basic/failure.h"
#include "controller/output_signal.h"
#include "controller/phase_drivers.h"
#include "io/control_input.h"
#include "io/residual_monitor.h"

int32_t post_data_format = 0;

[[noreturn]] static void missing(const char* what) {
  fail_logic_error(std::string(what) + " is not available in this build.\n");
}

void pre_processing() { missing("Pre-processing (mesh model)"); }

void make_system_matrices() { missing("Making the system matrices"); }

void solve_equation() { missing("Solving the equations"); }

void post_processing() { missing("Post-processing"); }

bool coupled_run_stops_after_matrices() { return false; }

double linear_solver_tolerance() { missing("The linear-solver settings"); }

const int32_t* volume_material_ids(int32_t*) { missing("The material table"); }
