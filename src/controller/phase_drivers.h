// Drivers of the four phases of a job. Each checks its own switch of the
// execution-control block; a phase that is off reloads what later phases
// need from the work files of an earlier run.
#pragma once

void pre_processing();
void make_system_matrices();
void solve_equation();
void post_processing();

// True when the solve phase is on and time functions link to an outside
// circuit simulator: the run then stops right after the matrix phase.
bool coupled_run_stops_after_matrices();
