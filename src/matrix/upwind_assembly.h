// The moving-conductor terms of a steady-current run: the conductivity
// matrix of each conductor of a regular-mesh region applied to the
// difference between an unknown and its up-wind neighbour one layer back,
// times the layers passed per second.
#pragma once

#include <cstdint>

#include "io/files.h"
#include "matrix/matrix_profile.h"

// Adds to values (lower triangle) and upper (upper triangle), which both
// hold the curl-curl matrix on entry, the terms of "element_c_matrices".
// With PHI_OPTION 1 the node rows are the current balance
// t K^T (A - A_up) + D V of every conductor (t its shift rate, 0 for a
// conductor of no region) and V is the node potential; with PHI_OPTION 0
// the node unknowns are potentials per layer, V = o (phi - phi_up), and a
// conductor without motion is refused (its nodes would have no equation).
// Runs on the job's threads (parallel_threads); the result is the same
// for any thread count.
void assemble_c_matrix_with_up_wind(const _MATRIX_PROFILE* profile, double* values, double* upper);
// The same from an open file whose head has been read, on threads threads.
void assemble_c_matrix_with_up_wind_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                                         double* upper, int32_t threads);

// The conductivity block C of a time-stepped steady-current run into
// values (lower) and upper (both cleared here): the terms of
// "element_c_matrices" over the same links as the up-wind rows, so that
// C dx/dt is the rate of what they difference along the motion (with
// PHI_OPTION 0 a backward region's edge-node couplings take the sign of its
// shift rate, as its layer potentials and node rows do there). Runs on the
// job's threads.
void assemble_moving_frame_c_matrix(const _MATRIX_PROFILE* profile, double* values, double* upper);
