// The nonlinear iterations of the drivers: the Newton or fixed-point loop
// of a static or transient step, and the loop of an AC run on the
// fundamental harmonic of the field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct _CONVERGENCE_LISTS;
struct _SYSTEM_EQUATION;

// Work of the time-domain iteration over n unknowns, made once per run by
// transient_initial and released by free_non_linear_work.
void allocate_non_linear_work(int32_t n);
void free_non_linear_work();

// Solves the nonlinear step: b the right-hand side of the step (n rows of
// the stored system, total with the sliding ones), x the start value and
// result, x_prev the previous solution; every linear solve is entered into
// lists. Says in "output", "check" and the convergence history whether it
// converged; a residual that is not finite ends the job with the runtime
// error "Residual has NaN".
void loop_of_non_linear_iteration(int32_t n, int32_t total, double* b, double* x, double* t,
                                  double* dt, double dt_prev, _SYSTEM_EQUATION* system,
                                  double* x_prev, _CONVERGENCE_LISTS* lists);

// The nonlinear AC iteration at angular frequency w: b the complex source
// term, x the complex start value; returns the array holding the solution
// (x itself).
double* loop_of_non_linear_AC_iteration(double w, double* b, double* x, _SYSTEM_EQUATION* system);
// Releases the work of the AC iteration.
void free_non_linear_ac_work();

// The step factor of the three-point line search from the residual
// products r0, r05 and r1 at tau = 0, 0.5 and 1 (r0 not 0): the zero of the
// line through two of the points, 1 when neither applies, clamped to
// [0.1, 2].
double line_search_tau(double r0, double r05, double r1);

// The three-point line search along d from start (count doubles each), with
// the residual product r0 at tau = 0 given and x = start + d already set:
// residual() is taken at x = start + tau d for tau = 0.5 and 1, tau comes
// from line_search_tau, and x = start + tau d on return. Each residual goes
// to "check", the chosen tau to "check" and "output". A zero r0 keeps the
// full step and returns 1.
double search_along_step(double r0, size_t count, const double* start, const double* d,
                         double* x, const std::function<double()>& residual);
