// Assembly of the gap section of "element_h_matrices" into the curl-curl
// system matrix.
#pragma once

#include "io/files.h"
#include "matrix/matrix_profile.h"

// Gap faces have at most 12 edges: 78 packed values.
constexpr int32_t GAP_ELEMENT_BUFFER = 78;

// Reads the gap section (records numbered 1..no_s_regions over the region
// tables of all models, ended by int32 -1) from the current position of
// file and adds, for every pair of A_EDGE links of the face's edges,
// M(i, j) s_i s_j c_a c_b f to values at (u_a, u_b) of the lower-triangle
// profile. Links of other codes are left out. A record that does not fit
// its face ends the job as a runtime error.
void assemble_gap_element_matrices(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile,
                                   double* values);
