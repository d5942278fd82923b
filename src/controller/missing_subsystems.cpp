// Stand-ins for the subsystems this build does not contain yet. A job that
// needs one ends through the failure protocol with a logic error that names
// what is missing; none of them pretends that work was done. Each stand-in
// goes away when its subsystem is built.
#include <string>

#include "basic/failure.h"
#include "controller/output_signal.h"
#include "controller/phase_drivers.h"
#include "io/geometry_input.h"
#include "io/residual_monitor.h"
#include "io/time_axis.h"
#include "time_function/motion_services.h"

[[noreturn]] static void missing(const char* what) {
  fail_logic_error(std::string(what) + " is not available in this build.\n");
}

void pre_processing() { missing("Pre-processing (mesh model)"); }

void make_system_matrices() { missing("Making the system matrices"); }

void solve_equation() { missing("Solving the equations"); }

void post_processing() { missing("Post-processing"); }

int32_t read_tp_eec() {
  missing("The further settings of TP_EEC_OPTION 3 or more, or -2 or less (read_tp_eec)");
}

const int32_t* volume_material_ids(int32_t*) { missing("The material table"); }

// Motion and coupling: dynamic motions and loop-current series of time functions.
_DYNAMIC_MOTION* read_dynamic_motion(Json::Value&, Json::Value&) {
  missing("The dynamic-motion reader (time function OPTION 3)");
}

void free_dynamic_motion(_DYNAMIC_MOTION*) { missing("The dynamic-motion records"); }

// No dynamic motion can exist in this build, so the list is already empty.
void clear_dynamic_motions() {}

double dynamic_motion_position(const _DYNAMIC_MOTION*) { missing("The dynamic-motion records"); }

double dynamic_motion_velocity(const _DYNAMIC_MOTION*) { missing("The dynamic-motion records"); }

void read_iter_currents(int32_t) { missing("The loop-current series of the ITER source"); }
