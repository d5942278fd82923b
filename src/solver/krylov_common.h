// Bookkeeping shared by the Krylov solvers: the zero right-hand side, the
// nonlinear-mode tolerance and its no-iteration outcome, the best-iterate
// divergence watch and the results written to the settings.
#pragma once

#include <cstdint>

#include "io/solver_settings.h"

// Zero right-hand side: the warning to "check", x := 0 (values doubles),
// residuals 0, iteration 0, status 1, and the run's total of iterations 0.
void krylov_zero_right_hand_side(int64_t values, double* x, _CG_ITERATION* settings);

// The tolerance of a solve whose start residual is res0. In nonlinear mode a
// start below ICCG_CONV needs no iteration (returns false); otherwise the
// tolerance is relaxed to g = min(ICCG_CONV_RATIO res0, ratio_cap res0):
// with use_check_b, g is taken when g >= ICCG_CONV or CHECK_B was negative;
// without, the tolerance is max(ICCG_CONV, g).
bool krylov_tolerance(const _CG_ITERATION* settings, double res0, double ratio_cap,
                      bool use_check_b, double* tolerance);

// The outcome of a nonlinear-mode solve whose start residual res0 is already
// below ICCG_CONV: status -1, final residual res0, iteration 0.
void krylov_no_iteration(_CG_ITERATION* settings, double res0);

// The divergence watch: the lowest residual so far, its iteration, the
// count of iterations toward divergence since the residual was last below
// best x DIV_FACTOR, and the highest residual since then.
struct _DIVERGENCE_WATCH {
  double best;
  int32_t best_iteration;
  int32_t counter;
  double peak;
};

// Updates the watch with residual res of iteration k; returns true when res
// is a new best (the caller saves the iterate). A residual at or above best
// x DIV_FACTOR counts toward divergence when it is a new peak, or when it
// is at or above best x DIV_FACTOR^2: the residual of an ungauged curl-curl
// system may rise well above its best for many iterations before it falls,
// while a diverging one keeps climbing or stays far above.
bool watch_residual(_DIVERGENCE_WATCH* watch, double res, int32_t k, double div_factor);

// True when the loop must end: converged, diverging (counter above
// DIV_ITERATIONS), or a residual that is not a number.
bool watch_stops(const _DIVERGENCE_WATCH& watch, double res, double tolerance,
                 int32_t div_iterations);

// Writes the outcome: status (1 when converged), the final residual and the
// iteration number of the returned iterate, and adds performed to the run's
// total. A solve that did not converge and ended before its limit writes
// the closing line (last, res) to "output".
void krylov_finish(_CG_ITERATION* settings, bool converged, bool closing_line, int32_t last,
                   double res, double final_residual, int32_t iteration, int32_t performed);
