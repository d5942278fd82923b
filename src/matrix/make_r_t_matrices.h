// The matrices of the theta method for H x + C dx/dt = f with step dt:
//   T = THETA H + C / dt        (multiplies the new solution)
//   R = -(1 - THETA) H + C / dt (multiplies the previous one)
// on edge-edge entries; by the member codes of "ce_matrix_members"
// node-node entries take dt C and edge-node entries C unscaled. They are
// formed by streaming the value blocks of "system_matrices" (pattern and
// layout head checked) and written to "system_r_matrix" and
// "system_t_matrix", from which the solver layer reloads them.
#pragma once

#include <cstdint>

#include "io/files.h"
#include "matrix/matrix_profile.h"

// How many leading blocks of the layout the matrix phase copies (lower
// values only) into "system_t_matrix" as it writes them: the static matrix
// (H; both H blocks with STEADY_CURRENT; the first block with POTENTIAL 4).
// 0 for transient runs, which form theirs per step, and for AC runs.
int32_t system_t_matrix_blocks();

// Writes "system_r_matrix" and "system_t_matrix" for step length dt from
// the open "system_matrices" (rewound here) and the system pattern; p and q
// are work arrays of nnz doubles. A file of another analysis or a short
// file ends the job (runtime error naming it).
void make_r_t_matrices(_BLOCKED_FILE* matrices, const _MATRIX_PROFILE* profile, double* p,
                       double* q, double dt);

// Per-entry rules (m the member code, 0 without member codes; v the
// streamed value):
//   m = 1: x = dt v + c x;  m = 2: x = v + c x;  else x = v / dt + c x.
void combine_matrix_values(int32_t nnz, const double* v, const int32_t* members, double c,
                           double dt, double* x);
// Pair blocks (lower x, upper y) of the R pass: m = 1: x = c x, y = c y;
// m = 2: x = c x + v, y = c y + v'; else x = v / dt + c x, y = v' / dt + c y.
void combine_matrix_values_pair(int32_t nnz, const double* v, const double* v_upper,
                                const int32_t* members, double c, double dt, double* x, double* y);

// One byte per unknown: 1, except 0 for the unknowns of node links of codes
// PHI_NODE, PHI_NODE_GIVEN and GAUGE_NODE of the count nodes. The caller
// frees it.
unsigned char* non_phi_unknown_mask(int32_t n, int32_t count, const struct _NODE* nodes);
