// Serial ICCG and preconditioned conjugate residual for real symmetric
// systems.
#include "solver/iccg_real.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "basic/failure.h"
#include "io/console_progress.h"
#include "io/files.h"
#include "io/initial_conditions.h"
#include "io/residual_monitor.h"
#include "io/thread_settings.h"
#include "matrix/sparse_matrix.h"
#include "solver/gauss_seidel.h"
#include "solver/krylov_common.h"
#include "solver/solver_kernels.h"
#include "solver/triangular_solves.h"

// Solves real symmetric systems by preconditioned conjugate gradients or conjugate residuals, in
// caller-supplied work storage cut into slices of n doubles. The entry points that take a matrix
// wrap its arrays in a view and hand it to the matching solver. A solve forms the start residual,
// runs the shared start tests, iterates while keeping a copy of the best x, then copies that back
// and fills the settings. Globals pick the parallel kernels, the nonlinear tolerance and the
// listing files. Factor and inverse pivots must be ready beforehand, since nothing here computes
// them.
void write_iteration_line(int32_t k, double res, bool to_output) {
  if (to_output && output_file != nullptr && output_file->stream != nullptr) {
    std::fprintf(output_file->stream, "     %5d  %12.5e\n", k, res);
    std::fflush(output_file->stream);
  }
  if (check_file != nullptr && check_file->stream != nullptr)
    std::fprintf(check_file->stream, "     %5d  %12.5e\n", k, res);
  progress_solver_iteration(k, res);
}

bool iccg_tolerance(const _CG_ITERATION* settings, double res0, double* tolerance) {
  const double conv = settings->iccg_conv;
  *tolerance = conv;
  if (settings->nonlinear_tolerance_mode == 0 || nonlinear_iteration == nullptr) return true;
  const bool check_b_negative = nonlinear_iteration->check_b_negative != 0;
  // A start already below ICCG_CONV needs no iteration, but with the negative-b check on this
  // shortcut holds only for data_type 3.
  if (res0 < conv && (!check_b_negative || data_type == 3)) return false;
  // The target is at most a fifth of the start residual. With res0 = 1e-2, a ratio of 0.5 gives
  // 2e-3 and a ratio of 0.05 gives 5e-4. A target below ICCG_CONV is dropped in favour of
  // ICCG_CONV, unless the negative-b check is on.
  const double g = std::fmin(nonlinear_iteration->iccg_conv_ratio * res0, 0.2 * res0);
  if (g >= conv || check_b_negative) *tolerance = g;
  return true;
}

// z = M^-1 r with the preconditioner of the internal solver code; any other
// code leaves z as it is.
static void precondition(const _SYMMETRIC_SYSTEM& a, int32_t code, const double* r, double* z) {
  if (code == 0 || code == 18 || code == 12) {
    // Code 18 keeps the serial factor solve even when parallel_on is 2.
    if (parallel_on == 2 && code != 18)
      ic_solve_parallel(a.n, a.rowptr, a.cols, a.counts, a.factor, a.inverse_pivots, r, z,
                        parallel_blocks);
    else
      ic_solve(a.n, a.rowptr, a.cols, a.counts, a.factor, a.inverse_pivots, r, z);
  } else if (code == 1) {
    if (parallel_on == 2)
      sgs_sweep_parallel(a.n, a.rowptr, a.cols, a.counts, a.values, r, z, parallel_blocks);
    else
      sgs_sweep(a.n, a.rowptr, a.cols, a.counts, a.values, r, z);
  }
}

static void product(const _SYMMETRIC_SYSTEM& a, const double* x, double* y) {
  symmetric_matrix_vector_product(a.n, a.rowptr, a.counts, a.cols, a.values, x, y);
}

// Zero right-hand side: x = 0, converged with residual 0 and no iteration.
static double zero_right_hand_side(int32_t n, double* x, _CG_ITERATION* settings) {
  write_check_message(" *** warning *** RHS of equation=0. \n");
  // The guard keeps a negative n from turning into a huge size_t length.
  if (n > 0) std::memset(x, 0, sizeof(double) * static_cast<size_t>(n));
  settings->initial_residual = 0.0;
  settings->final_residual = 0.0;
  settings->iterations = 0;
  settings->solve_status = 1;
  return 0.0;
}

double iccg_precondition_system(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
                                _CG_ITERATION* settings, double* ref_out, double* rho_out) {
  const int32_t n = a.n;
  const double ref = reference_norm_squared(settings, n, b);
  *ref_out = ref;
  *rho_out = 0.0;
  // A NaN norm is let through on purpose: it makes the start residual NaN, which the start tests
  // then report as not converged instead of as a zero right-hand side. The norm is squared, so the
  // 1e-30 floor means a plain norm of 1e-15.
  if (!(ref >= kZeroReferenceNorm) && !std::isnan(ref)) return zero_right_hand_side(n, x, settings);
  double *r = w, *p = w + n, *z = w + 2 * n, *q = w + 3 * n;
  product(a, x, q);
  for (int32_t i = 0; i < n; ++i) r[i] = b[i] - q[i];
  precondition(a, settings->solver, r, z);
  std::memcpy(p, z, sizeof(double) * static_cast<size_t>(n));
  *rho_out = dot_product(n, r, z);
  // Both terms are squared, so the division goes inside the root: r . r = 4e-6 with ref = 4 gives
  // 1e-3.
  const double res0 = std::sqrt(dot_product(n, r, r) / ref);
  settings->initial_residual = res0;
  return res0;
}

// The start tests shared by the solvers: a start residual that is not a
// number ends the solve as not converged, an exact start as converged, one
// below the tolerance without iterating. Returns false when the solve is
// over; else the tolerance to iterate to.
bool iccg_start_tests(double res0, const double* x, double* best, int32_t n,
                      _CG_ITERATION* settings, bool listing, double* tolerance) {
  if (!std::isfinite(res0)) {
    if (listing) write_iteration_line(0, res0, true);
    settings->final_residual = res0;
    settings->iterations = 0;
    settings->solve_status = 0;
    return false;
  }
  // Leaves before the copy into best, so x itself must stay untouched as the answer.
  if (res0 == 0.0) {
    settings->final_residual = 0.0;
    settings->iterations = 0;
    settings->solve_status = 1;
    return false;
  }
  // The copy must exist before the first iteration: the solvers overwrite x with it at the end,
  // even if no iterate improves on the start.
  std::memcpy(best, x, sizeof(double) * static_cast<size_t>(n));
  if (listing) {
    write_iteration_line(0, res0, true);
    monitor_add(static_cast<float>(res0));
  }
  if (!iccg_tolerance(settings, res0, tolerance)) {
    krylov_no_iteration(settings, res0);
    return false;
  }
  if (res0 < *tolerance) {
    settings->final_residual = res0;
    settings->iterations = 0;
    settings->solve_status = 1;
    return false;
  }
  return true;
}

// In exact arithmetic conjugate gradients end within n steps; the default allows ten more, such as
// 110 for n = 100.
int32_t iteration_limit(const _CG_ITERATION* settings, int32_t n) {
  return settings->max_iterations != 0 ? settings->max_iterations : n + 10;
}

static void run_iccg(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
                     _CG_ITERATION* settings, bool listing) {
  const int32_t n = a.n;
  double ref = 0.0, rho = 0.0;
  const double res0 = iccg_precondition_system(a, b, x, w, settings, &ref, &rho);
  // The start step has already cleared x and set the result fields here. A NaN ref fails this
  // comparison and goes on to the start tests, which end the solve.
  if (ref < kZeroReferenceNorm) return;
  double *r = w, *p = w + n, *z = w + 2 * n, *q = w + 3 * n, *best_x = w + 4 * n;
  double tol = settings->iccg_conv;
  if (!iccg_start_tests(res0, x, best_x, n, settings, listing, &tol)) return;

  // Seeded with the start residual at iteration 0, matching the start vector already held in
  // best_x.
  _DIVERGENCE_WATCH watch{res0, 0, 0, res0};
  double res = res0;
  int32_t k = 0;
  const int32_t limit = iteration_limit(settings, n);
  bool finished = false;
  for (k = 1; k <= limit; ++k) {
    // alpha = rho / (p . A p); x += alpha p; r -= alpha A p
    product(a, p, q);
    const double alpha = rho / dot_product(n, p, q);
    // Using the same alpha for both keeps r equal to b - A x up to round-off without a second
    // matrix product, so the residual tested below is the recursive one.
    for (int32_t i = 0; i < n; ++i) {
      x[i] += alpha * p[i];
      r[i] -= alpha * q[i];
    }
    precondition(a, settings->solver, r, z);
    const double rho_new = dot_product(n, r, z);
    res = std::sqrt(dot_product(n, r, r) / ref);
    if (listing) {
      write_iteration_line(k, res, k % 50 == 0);
      monitor_add(static_cast<float>(res));
    }
    // Runs before the stop test, so an iterate that ends the loop can still be saved in best_x
    // first.
    if (watch_residual(&watch, res, k, settings->div_factor))
      std::memcpy(best_x, x, sizeof(double) * static_cast<size_t>(n));
    if (watch_stops(watch, res, tol, settings->div_iterations)) {
      finished = true;
      break;
    }
    // beta = rho_new / rho; p = z + beta p
    const double beta = rho_new / rho;
    // Needs the new z but the old p, and the old rho in beta, so rho is replaced only afterwards.
    for (int32_t i = 0; i < n; ++i) p[i] = z[i] + beta * p[i];
    rho = rho_new;
  }
  // After a break k is the number of iterations done. When the loop runs out k is limit + 1, so
  // limit is added to the total instead.
  if (finished) {
    settings->solve_status = res < tol ? 1 : 0;
    if (listing && res >= tol) write_iteration_line(k, res, true);
    settings->total_iterations += k;
  } else {
    settings->solve_status = 0;
    settings->total_iterations += limit;
  }
  // x may have got worse since the best iterate. Status judges the last residual, while
  // final_residual and iterations describe the returned vector; total_iterations counts the work
  // done.
  std::memcpy(x, best_x, sizeof(double) * static_cast<size_t>(n));
  settings->final_residual = watch.best;
  settings->iterations = watch.best_iteration;
}

void iccg_real_system(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
                      _CG_ITERATION* settings) {
  run_iccg(a, b, x, w, settings, true);
}

// Only the listing flag differs from the variant above; settings->solver still selects the
// preconditioner.
void iccg_real_code18_system(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
                             _CG_ITERATION* settings) {
  run_iccg(a, b, x, w, settings, false);
}

// Conjugate residual iteration that carries z and q = A p by recurrence next to x and r, so each
// pass costs one factor solve and one matrix product. It has its own best-iterate and stagnation
// test instead of the divergence watch.
void iccr_real_code12_system(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
                             _CG_ITERATION* settings) {
  const int32_t n = a.n;
  double *r = w, *p = w + n, *z = w + 2 * n, *q = w + 3 * n, *u = w + 4 * n, *best_x = w + 5 * n;
  const double ref = reference_norm_squared(settings, n, b);
  if (!(ref >= kZeroReferenceNorm) && !std::isnan(ref)) {
    zero_right_hand_side(n, x, settings);
    return;
  }
  // Start: r = b - A x, z = M^-1 r, q = A z, p = z, rho = z . q.
  product(a, x, q);
  for (int32_t i = 0; i < n; ++i) r[i] = b[i] - q[i];
  if (parallel_on == 2)
    ic_solve_parallel(n, a.rowptr, a.cols, a.counts, a.factor, a.inverse_pivots, r, z,
                      parallel_blocks);
  else
    ic_solve(n, a.rowptr, a.cols, a.counts, a.factor, a.inverse_pivots, r, z);
  // As p starts equal to z, this q is also A p, which the first pass relies on.
  product(a, z, q);
  std::memcpy(p, z, sizeof(double) * static_cast<size_t>(n));
  double rho = dot_product(n, z, q);
  const double res0 = std::sqrt(dot_product(n, r, r) / ref);
  settings->initial_residual = res0;
  double tol = settings->iccg_conv;
  if (!iccg_start_tests(res0, x, best_x, n, settings, true, &tol)) return;

  double best = res0, res = res0;
  int32_t best_iteration = 0, k = 0;
  bool stagnated = false, finished = false;
  const int32_t limit = iteration_limit(settings, n);
  for (k = 1; k <= limit; ++k) {
    // u holds the factor solve of q until z has been updated, and is then reused for A z; the
    // update of z must therefore come before that product.
    ic_solve(n, a.rowptr, a.cols, a.counts, a.factor, a.inverse_pivots, q, u);
    // alpha = (z . A z) / (A p . u), with rho carried over from the previous pass.
    const double alpha = rho / dot_product(n, q, u);
    for (int32_t i = 0; i < n; ++i) {
      x[i] += alpha * p[i];
      r[i] -= alpha * q[i];
      z[i] -= alpha * u[i];
    }
    product(a, z, u);  // u now holds w = A z
    const double rho_new = dot_product(n, z, u);
    res = std::sqrt(dot_product(n, r, r) / ref);
    write_iteration_line(k, res, k % 50 == 0);
    monitor_add(static_cast<float>(res));
    if (res < best) {
      // Compared before best is overwritten, and only when the residual has dropped. With tol =
      // 1e-6 and div_factor = 10, a gain under 1e-7 after the first iteration counts as
      // stagnation.
      if (k > 1 && std::fabs(res - best) < tol / settings->div_factor) stagnated = true;
      best = res;
      std::memcpy(best_x, x, sizeof(double) * static_cast<size_t>(n));
      best_iteration = k;
    }
    // A NaN or infinite residual never passes res < best, so best_x still holds the last good
    // iterate when this ends the loop.
    if (res < tol || stagnated || !std::isfinite(res)) {
      finished = true;
      break;
    }
    const double beta = rho_new / rho;
    for (int32_t i = 0; i < n; ++i) {
      p[i] = z[i] + beta * p[i];
      // Since u is A z, this keeps q equal to A p for the new p without another product.
      q[i] = u[i] + beta * q[i];
    }
    rho = rho_new;
  }
  if (finished) {
    // A stagnating residual still above the tolerance is not convergence.
    settings->solve_status = res < tol ? 1 : 0;
    if (settings->solve_status == 0) write_iteration_line(k, res, true);
    settings->total_iterations += k;
  } else {
    settings->solve_status = 0;
    settings->total_iterations += limit;
  }
  std::memcpy(x, best_x, sizeof(double) * static_cast<size_t>(n));
  settings->final_residual = best;
  settings->iterations = best_iteration;
}

// The view borrows the matrix and profile arrays without copying, so both must outlive it, and the
// profile must not be null.
_SYMMETRIC_SYSTEM symmetric_system_of(int32_t n, const _SPARSE_MATRIX* m) {
  const _MATRIX_PROFILE* p = m->profile;
  return {n, p->row_start, p->row_counts, p->columns, m->values, m->factor, m->inverse_pivots};
}

void iccg_real(int32_t n, _SPARSE_MATRIX* m, const double* b, double* x, double* w,
               _CG_ITERATION* settings) {
  iccg_real_system(symmetric_system_of(n, m), b, x, w, settings);
}

void iccg_real_code18(int32_t n, _SPARSE_MATRIX* m, const double* b, double* x, double* w,
                      _CG_ITERATION* settings) {
  iccg_real_code18_system(symmetric_system_of(n, m), b, x, w, settings);
}

void iccr_real_code12(int32_t n, _SPARSE_MATRIX* m, const double* b, double* x, double* w,
                      _CG_ITERATION* settings) {
  iccr_real_code12_system(symmetric_system_of(n, m), b, x, w, settings);
}
