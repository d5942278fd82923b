// Krylov solvers for complex symmetric systems (A = A^T, not Hermitian) with
// the complex incomplete-Cholesky preconditioner: COCG (internal code 0),
// COCR (12), and both with residual smoothing (13: COCG, 14: COCR). Every
// product that defines the iteration is unconjugated (u^T v); only the
// residual norm uses |r_k|^2.
//
// n complex unknowns; the matrix holds complex lower values (interleaved
// pairs), the profile, the complex factor and inverse pivots; b is read
// only; x is the start vector on entry and the returned iterate (the one
// with the lowest residual) on exit; W is the system's solver work (at
// least 2n doubles per vector: 7 vectors for codes 0 and 13, 6 for 12, 8
// for 14). Results go to the settings (initial and final residual,
// iteration of the returned iterate, status 1 converged / 0 not converged /
// -1 no iteration needed in nonlinear mode, the run's total). The kernels
// and the preconditioner solve run on krylov_threads() threads.
#pragma once

#include <cstdint>

#include "io/solver_settings.h"

struct _SPARSE_MATRIX;

// The block count of the complex factor over n rows with its heads last:
// one per Krylov thread, or with factor_blocks_by_size heads_factor_block_count
// of n (any thread count the same).
int32_t complex_factor_blocks(int32_t n);
// True when the solvers of n rows precondition with the factor over the
// complex_factor_blocks(n) blocks of a compact partition whose heads are
// eliminated last (head_ordered_blocks.h): whenever there are several, unless
// the folded AC system takes its two-block solve. The factorisation asks
// the same.
bool complex_solve_keeps_block_couplings(int32_t n, const _CG_ITERATION* settings);

void iccg_complex(int32_t n, _SPARSE_MATRIX* matrix, const double* b, double* x, double* w,
                  _CG_ITERATION* settings);
void ic_cocr_complex_code12(int32_t n, _SPARSE_MATRIX* matrix, const double* b, double* x,
                            double* w, _CG_ITERATION* settings);
void iccg_complex_code13(int32_t n, _SPARSE_MATRIX* matrix, const double* b, double* x, double* w,
                         _CG_ITERATION* settings);
void ic_cocr_smoothed_complex_code14(int32_t n, _SPARSE_MATRIX* matrix, const double* b, double* x,
                                     double* w, _CG_ITERATION* settings);
