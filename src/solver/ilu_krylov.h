// Further Krylov solvers for non-symmetric systems, right-preconditioned
// with the incomplete LDU factors M: BiCG on A M^-1 (internal code 5, real
// and complex with the unconjugated bilinear form), GPBiCG (code 7) and a
// two-term minimal-residual iteration with preconditioned directions
// (code 8).
//
// Arguments are the dispatcher's ILU solver form (see ilu_bicgstab.h). All
// start from the caller's x. Work: code 5 seven vectors, code 7 fourteen,
// code 8 five. Codes 5 and 7 return the iterate with the lowest residual;
// code 8 keeps no best iterate and returns (and reports) its last one.
#pragma once

#include <cstdint>

#include "io/solver_settings.h"

void ilu_krylov_real_code5(int32_t n, int32_t entries, const int32_t* cols, const int32_t* counts,
                           const int32_t* rowptr, const double* lower, const double* upper,
                           const double* lower_factor, const double* upper_factor, double* x,
                           const double* b, double* work, _CG_ITERATION* settings);
void ilu_krylov_complex_code5(int32_t n, int32_t entries, const int32_t* cols,
                              const int32_t* counts, const int32_t* rowptr, const double* lower,
                              const double* upper, const double* lower_factor,
                              const double* upper_factor, double* x, const double* b, double* work,
                              _CG_ITERATION* settings);
void ilu_krylov_real_code7(int32_t n, int32_t entries, const int32_t* cols, const int32_t* counts,
                           const int32_t* rowptr, const double* lower, const double* upper,
                           const double* lower_factor, const double* upper_factor, double* x,
                           const double* b, double* work, _CG_ITERATION* settings);
void ilu_krylov_real_code8(int32_t n, int32_t entries, const int32_t* cols, const int32_t* counts,
                           const int32_t* rowptr, const double* lower, const double* upper,
                           const double* lower_factor, const double* upper_factor, double* x,
                           const double* b, double* work, _CG_ITERATION* settings);
