// Stand-ins for the subsystems this build does not contain yet. A job that
// needs one ends through the failure protocol with a logic error that names
// what is missing; none of them pretends that work was done. Each stand-in
// goes away when its subsystem is built.
#include <string>

#include "basic/failure.h"
#include "controller/phase_drivers.h"
#include "io/geometry_input.h"
#include "io/time_axis.h"

[[noreturn]] static void missing(const char* what) {
  fail_logic_error(std::string(what) + " is not available in this build.\n");
}

void pre_processing() { missing("Pre-processing (mesh model)"); }

void make_system_matrices() { missing("Making the system matrices"); }

void solve_equation() { missing("Solving the equations"); }

void post_processing() { missing("Post-processing"); }

bool coupled_run_stops_after_matrices() { return false; }

// Block 4 (shape-function order) owns METRIC_MOD; until its reader is in the
// build the Cartesian default 0 stands.
int32_t metric_mod = 0;

void use_cylindrical_jacobian() {
  missing("The cylindrical element Jacobian of rotational geometries (element library)");
}

int32_t read_tp_eec() {
  missing("The further settings of TP_EEC_OPTION 3 or more, or -2 or less (read_tp_eec)");
}
