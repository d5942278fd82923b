// Restarted GMRES(m) for real non-symmetric systems (internal solver codes
// 16 and 17), right-preconditioned with the incomplete LDU factors, with
// modified Gram-Schmidt, Givens rotations, the residual estimate of the
// rotated right-hand side, and a restart vector built from the basis
// without a new matrix product.
//
// Arguments are the dispatcher's ILU solver form (see ilu_bicgstab.h); the
// restart length m is the settings' restart field (1 when 0). The work
// holds the best iterate, g (m + 1), the correction, z and the basis of
// m + 1 vectors: (m + 4) n + m + 1 doubles. A per-call array holds the
// Hessenberg matrix and the rotations. x is the start vector on entry and
// the best iterate of a cycle end on exit.
#pragma once

#include <cstdint>

#include "io/solver_settings.h"

void ilugmres_real(int32_t n, int32_t entries, const int32_t* cols, const int32_t* counts,
                   const int32_t* rowptr, const double* lower, const double* upper,
                   const double* lower_factor, const double* upper_factor, double* x,
                   const double* b, double* work, _CG_ITERATION* settings);
void ilugmres_real_code17(int32_t n, int32_t entries, const int32_t* cols, const int32_t* counts,
                          const int32_t* rowptr, const double* lower, const double* upper,
                          const double* lower_factor, const double* upper_factor, double* x,
                          const double* b, double* work, _CG_ITERATION* settings);
