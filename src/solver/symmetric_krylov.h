// Krylov solvers for real systems stored as symmetric matrices (lower
// triangle, 1-based columns, diagonal last): conjugate gradients without a
// preconditioner (internal code 2), a minimal-residual iteration with
// three-term recurrences in the M^-1 norm (code 3), and right-preconditioned
// BiCGSTAB (code 4); codes 3 and 4 apply M^-1 = (L L^T)^-1 with the unit
// lower incomplete-Cholesky factor.
//
// The dispatcher's symmetric solver form: the first n rows of the matrix, b
// (read only), x (start vector on entry), the system's solver work (code 2
// four vectors, codes 3 and 4 seven) and the settings. Codes 2 and 4 return
// the iterate with the lowest residual, code 3 its last one; the residual
// and iteration reported are always those of the returned x.
#pragma once

#include <cstdint>

#include "io/solver_settings.h"

struct _SPARSE_MATRIX;

void cg_real_code2(int32_t n, _SPARSE_MATRIX* matrix, const double* b, double* x, double* w,
                   _CG_ITERATION* settings);
void ic_min_residual_real_code3(int32_t n, _SPARSE_MATRIX* matrix, const double* b, double* x,
                                double* w, _CG_ITERATION* settings);
void ic_bicgstab_real_code4(int32_t n, _SPARSE_MATRIX* matrix, const double* b, double* x,
                            double* w, _CG_ITERATION* settings);
