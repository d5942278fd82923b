// Bookkeeping shared by the Krylov solvers.
#include "solver/krylov_common.h"

#include <cmath>
#include <cstring>

#include "basic/failure.h"
#include "solver/iccg_real.h"

// Sets the tolerance of a Krylov solve, follows its residuals and records its outcome in the
// settings. watch_stops reads the counter that watch_residual maintains, so a residual goes
// through the watch before the stop test. The zero right-hand side and the start below tolerance
// have their own outcomes, while krylov_finish records a solve that iterated.
void krylov_zero_right_hand_side(int64_t values, double* x, _CG_ITERATION* settings) {
  write_check_message(" *** warning *** RHS of equation=0. \n");
  if (values > 0) std::memset(x, 0, sizeof(double) * static_cast<size_t>(values));
  settings->initial_residual = 0.0;
  settings->final_residual = 0.0;
  settings->iterations = 0;
  settings->solve_status = 1;
  settings->total_iterations = 0;
}

bool krylov_tolerance(const _CG_ITERATION* settings, double res0, double ratio_cap,
                      bool use_check_b, double* tolerance) {
  const double conv = settings->iccg_conv;
  *tolerance = conv;
  if (settings->nonlinear_tolerance_mode == 0 || nonlinear_iteration == nullptr) return true;
  if (conv > res0) return false;
  const double g = std::fmin(nonlinear_iteration->iccg_conv_ratio * res0, ratio_cap * res0);
  if (use_check_b) {
    // With conv = 1e-6, g = 1e-5 is taken. A tighter g = 1e-7 is taken only when check_b_negative
    // is set; otherwise conv stays.
    if (g >= conv || nonlinear_iteration->check_b_negative != 0) *tolerance = g;
  } else {
    *tolerance = std::fmax(conv, g);
  }
  return true;
}

void krylov_no_iteration(_CG_ITERATION* settings, double res0) {
  settings->solve_status = -1;
  settings->final_residual = res0;
  settings->iterations = 0;
}

bool watch_residual(_DIVERGENCE_WATCH* watch, double res, int32_t k, double div_factor) {
  if (res < watch->best) {
    watch->best = res;
    watch->best_iteration = k;
    watch->counter = 0;
    watch->peak = res;
    return true;
  }
  const bool new_peak = res > watch->peak;
  if (new_peak) watch->peak = res;
  const double above = watch->best * div_factor;
  // With best 1e-3 and div_factor 10, a residual of 5e-3 clears the counter, 2e-2 counts only as a
  // new peak, and 0.1 counts even below the peak.
  if (res < above) {
    watch->counter = 0;
    watch->peak = res;
  } else if (new_peak || res >= above * div_factor) {
    ++watch->counter;
  }
  return false;
}

bool watch_stops(const _DIVERGENCE_WATCH& watch, double res, double tolerance,
                 int32_t div_iterations) {
  // A NaN compares false with the tolerance and leaves the counter unchanged, so the isfinite test
  // is what ends the loop.
  return res < tolerance || watch.counter > div_iterations || !std::isfinite(res);
}

void krylov_finish(_CG_ITERATION* settings, bool converged, bool closing_line, int32_t last,
                   double res, double final_residual, int32_t iteration, int32_t performed) {
  settings->solve_status = converged ? 1 : 0;
  if (!converged && closing_line) write_iteration_line(last, res, true);
  settings->final_residual = final_residual;
  settings->iterations = iteration;
  settings->total_iterations += performed;
}
