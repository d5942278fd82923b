// Preconditioned conjugate gradients for real symmetric systems: ICCG
// (internal codes 0, 1 and 18) and the preconditioned conjugate residual
// variant (code 12), serial, with the relative residual, the start tests,
// the nonlinear-mode tolerance and the best-iterate divergence watch shared
// by every iterative solver.
//
// Results go to the settings: initial and final residual, iterations (of the
// returned iterate), status (1 converged, also for a zero right-hand side or
// an exact start; 0 not converged, also for a start residual that is not a
// number; -1 no iteration needed in nonlinear mode) and the run's total.
#pragma once

#include <cstdint>

#include "io/solver_settings.h"

// The arrays of a real symmetric system as the solvers read them: lower
// triangle, 1-based columns, diagonal last, counts of off-diagonal entries;
// the incomplete factor and inverse pivots (or null when the solver code
// needs none).
struct _SYMMETRIC_SYSTEM {
  int32_t n;
  const int32_t* rowptr;
  const int32_t* counts;
  const int32_t* cols;
  const double* values;
  const double* factor;
  const double* inverse_pivots;
};

// Relative residual sqrt(r . r / ref) floor below which a start is exact.
constexpr double kZeroReferenceNorm = 1e-30;

// Start step of the ICCG solvers: ref (squared reference norm), r = b - A x,
// z = M^-1 r, p = z, rho = r . z; stores and returns the start residual. A
// reference norm below 1e-30 clears x, reports the zero right-hand side and
// returns 0 with the status set. W holds at least 5 n doubles.
double iccg_precondition_system(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
                                _CG_ITERATION* settings, double* ref_out, double* rho_out);

// ICCG (codes 0 and 1: listing lines, residual monitor) and its silent
// variant (code 18). b is read only; x is the start vector on entry and the
// best iterate on return.
void iccg_real_system(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
                      _CG_ITERATION* settings);
void iccg_real_code18_system(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
                             _CG_ITERATION* settings);

// Preconditioned conjugate residual (code 12); W holds 6 n doubles.
void iccr_real_code12_system(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
                             _CG_ITERATION* settings);

// The tolerance of a solve whose start residual is res0: ICCG_CONV, or in
// nonlinear mode the relaxed one. Returns false when nonlinear mode needs no
// iteration at all (the caller sets status -1).
bool iccg_tolerance(const _CG_ITERATION* settings, double res0, double* tolerance);

// The start tests shared by the solvers, after the start residual res0: a
// residual that is not a number ends the solve as not converged, an exact
// start (0) as converged, one below the tolerance (or nonlinear mode's no
// iteration) without iterating; each sets the result fields. Otherwise x is
// copied into best, the 0 line is written (when listing) and the tolerance
// to iterate to is returned through tolerance.
bool iccg_start_tests(double res0, const double* x, double* best, int32_t n,
                      _CG_ITERATION* settings, bool listing, double* tolerance);

// MAX_ITERATIONS, or n + 10 when it is 0.
int32_t iteration_limit(const _CG_ITERATION* settings, int32_t n);

// "     %5d  %12.5e\n" with k and res to "check", and to "output" (flushed)
// when to_output is set; the console's rate-limited progress line may show it.
void write_iteration_line(int32_t k, double res, bool to_output);

struct _SPARSE_MATRIX;

// The solvers on the first n rows of a system matrix (lower values, profile
// with off-diagonal counts, factor and inverse pivots); W is the system's
// solver work.
_SYMMETRIC_SYSTEM symmetric_system_of(int32_t n, const _SPARSE_MATRIX* matrix);
void iccg_real(int32_t n, _SPARSE_MATRIX* matrix, const double* b, double* x, double* w,
               _CG_ITERATION* settings);
void iccg_real_code18(int32_t n, _SPARSE_MATRIX* matrix, const double* b, double* x, double* w,
                      _CG_ITERATION* settings);
void iccr_real_code12(int32_t n, _SPARSE_MATRIX* matrix, const double* b, double* x, double* w,
                      _CG_ITERATION* settings);
