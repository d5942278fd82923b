// What the solution files and the initial state ask of the subsystems that
// own the sliding-interface links and the nonlinear-magnet states. Until
// those subsystems exist each of these ends the job with a logic error
// naming what is missing (controller/missing_subsystems.cpp).
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

// The sliding link records of one stored step: read into the sliding-face
// tables, or passed over.
void read_sliding_links(_BLOCKED_FILE* file);
void skip_sliding_links(_BLOCKED_FILE* file);

// 0 without nonlinear magnets, 1 with nonlinear magnets that keep no
// states (TYPE 0 only), 2 when some are demagnetizable (TYPE 1): their
// states of every stored step are kept in "demagnetization_solution".
extern int32_t nonlinear_magnet_mode;

// Flux loops over the surfaces of a material (MAG_FLUX READ_OPTION 2, the
// "flux" file).
[[noreturn]] void flux_surface_loops_missing();

// The start of a transient run from the circuit and network subsystems:
// the INITIAL_CURRENT of voltage-driven supplies, the network's initial
// values. Called only when a circuit or network exists.
void apply_circuit_initial_values(double* x);

// DATA_TYPE 2 with MULTI in a run that is not STEADY_CURRENT: ends the job
// naming what is missing (called when the input is read).
[[noreturn]] void refuse_regular_mesh_start_outside_steady_current();
