// CG, the three-term minimal-residual iteration and IC-BiCGSTAB for real
// symmetric storage.
#include "solver/symmetric_krylov.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "basic/failure.h"
#include "io/files.h"
#include "io/residual_monitor.h"
#include "solver/iccg_real.h"
#include "solver/krylov_common.h"
#include "solver/solver_kernels.h"
#include "solver/triangular_solves.h"

namespace {

// Solves real symmetric systems with three Krylov iterations: plain CG, a preconditioned
// three-term minimal-residual method and preconditioned BiCGSTAB. The entry points at the end wrap
// the matrix and pass on the caller's work array, which each solver cuts into vectors of length n.
// CG and BiCGSTAB share start_listed, which sets the residual and tolerance and may end the solve,
// and finish_listed, which returns the best iterate. The minimal-residual solver does its own
// setup and returns its last iterate. Residuals are relative to the reference norm and go to the
// monitor at each step.
FILE* check_stream() { return check_file != nullptr ? check_file->stream : nullptr; }
FILE* output_stream() { return output_file != nullptr ? output_file->stream : nullptr; }

// A stream that is not open is skipped. The flush makes the text visible while a long solve is
// still running.
void put(FILE* f, const char* text) {
  if (f == nullptr) return;
  std::fputs(text, f);
  std::fflush(f);
}

// "     %5d%12.5e\n" of codes 2 and 4: every line to "check", every 50th
// (and iteration 0) to "output".
void write_compact_line(int32_t k, double res, bool to_output) {
  char line[64];
  std::snprintf(line, sizeof line, "     %5d%12.5e\n", k, res);
  if (to_output) put(output_stream(), line);
  // Written without the flush that put does, so these lines may stay in the buffer until the next
  // put on this stream.
  if (FILE* f = check_stream()) std::fputs(line, f);
}

void copy(int32_t n, const double* from, double* to) {
  std::memcpy(to, from, sizeof(double) * static_cast<size_t>(n));
}

// Overwrites y, which must not be x.
void product(const _SYMMETRIC_SYSTEM& a, const double* x, double* y) {
  symmetric_matrix_vector_product(a.n, a.rowptr, a.counts, a.cols, a.values, x, y);
}

// Applies the incomplete factor, z = M^-1 r. The solve takes cols before counts while the matrix
// product takes counts first; both have the same type, so a swap would compile unnoticed.
void precondition(const _SYMMETRIC_SYSTEM& a, const double* r, double* z) {
  ic_solve_scaled(a.n, a.rowptr, a.cols, a.counts, a.factor, r, z);
}

// Start of codes 2 and 4: headings, r = b - A x, the 0 line, the
// tolerance; false when the solve is over.
bool start_listed(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* r, double* best_x,
                  _CG_ITERATION* settings, bool check_b, double* ref, double* res0, double* tol) {
  const int32_t n = a.n;
  *ref = reference_norm_squared(settings, n, b);
  // The negated comparison would also catch NaN, so NaN is excluded explicitly. It then reaches
  // res0 and ends the solve at the finiteness test instead of being taken for a zero right-hand
  // side.
  if (!(*ref >= kZeroReferenceNorm) && !std::isnan(*ref)) {
    krylov_zero_right_hand_side(n, x, settings);
    return false;
  }
  put(check_stream(), "*** Start ICCG iteration **\n       No.       Error\n");
  put(output_stream(), "*** ICCG iteration ***\n       No.       Error\n");
  product(a, x, r);
  for (int32_t i = 0; i < n; ++i) r[i] = b[i] - r[i];
  *res0 = std::sqrt(dot_product(n, r, r) / *ref);
  settings->initial_residual = *res0;
  write_compact_line(0, *res0, true);
  monitor_add(static_cast<float>(*res0));
  // Saves the starting x, so finish_listed has a valid iterate even if no later one is better.
  copy(n, x, best_x);
  const double conv = settings->iccg_conv;
  *tol = conv;
  if (settings->nonlinear_tolerance_mode != 0 && nonlinear_iteration != nullptr) {
    // The start already meets the linear tolerance, so x stays as it was passed in.
    if (*res0 < conv) {
      put(check_stream(), "*** No ICCG iteration ***\n");
      put(output_stream(), "*** No ICCG iteration ***\n\n");
      krylov_no_iteration(settings, *res0);
      return false;
    }
    // Ties the tolerance to the starting residual, at least a hundredfold reduction. With res0 =
    // 1, conv = 1e-6 and non_linear_conv = 1e-3, g is 1e-3 and replaces conv. With res0 = 1e-5, g
    // is 1e-8, below conv, and is taken only when check_b and check_b_negative are both set.
    const double g = std::fmin(*res0 * conv / nonlinear_iteration->non_linear_conv, 0.01 * *res0);
    if (g >= conv || (check_b && nonlinear_iteration->check_b_negative != 0)) *tol = g;
  }
  if (!std::isfinite(*res0) || *res0 < *tol) {
    krylov_finish(settings, *res0 < *tol, false, 0, *res0, *res0, 0, 0);
    return false;
  }
  return true;
}

// End of codes 2 and 4: x becomes the best iterate in every case, so the
// residual and iteration reported belong to the returned x.
void finish_listed(_CG_ITERATION* settings, int32_t n, double* x, const double* best_x,
                   const _DIVERGENCE_WATCH& watch, bool stopped, bool converged, bool list_best) {
  // The flag stopped means the watch ended the loop, by convergence or otherwise; when it is false
  // the iteration limit ran out.
  if (stopped) {
    if (list_best) {
      if (converged) put(check_stream(), "*** ICCG converged ***\n");
      write_compact_line(watch.best_iteration, watch.best, true);
    }
    put(check_stream(), converged ? "*** ICCG converges ***\n" : "*** ICCG does not converge***\n");
  } else {
    put(check_stream(), "*** ICCG not converged ***\n");
    write_compact_line(watch.best_iteration, watch.best, true);
    put(output_stream(), "*** ICCG not converged ***\n\n");
  }
  copy(n, best_x, x);
  settings->solve_status = converged ? 1 : 0;
  settings->final_residual = watch.best;
  settings->iterations = watch.best_iteration;
}

void cg(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
        _CG_ITERATION* settings) {
  const int32_t n = a.n;
  // Needs 4n doubles of work space: residual, direction, A p and the best iterate.
  double *r = w, *p = w + n, *q = w + 2 * n, *best_x = w + 3 * n;
  double ref = 0.0, res0 = 0.0, tol = 0.0;
  if (!start_listed(a, b, x, r, best_x, settings, false, &ref, &res0, &tol)) return;
  // The first direction is the residual itself; this solver applies no preconditioner.
  copy(n, r, p);
  double rho = dot_product(n, r, r), res = res0;
  _DIVERGENCE_WATCH watch{res0, 0, 0, res0};
  const int32_t limit = iteration_limit(settings, n);
  bool stopped = false;
  for (int32_t i = 1; i <= limit; ++i) {
    // alpha = rho / (p . A p); x += alpha p; r -= alpha A p
    product(a, p, q);
    const double alpha = rho / dot_product(n, p, q);
    for (int32_t k = 0; k < n; ++k) {
      x[k] += alpha * p[k];
      r[k] -= alpha * q[k];
    }
    const double rho_new = dot_product(n, r, r);
    res = std::sqrt(rho_new / ref);
    write_compact_line(i, res, i % 50 == 0);
    monitor_add(static_cast<float>(res));
    // Saves x while it still matches res, before the stop test can leave the loop.
    if (watch_residual(&watch, res, i, settings->div_factor)) copy(n, x, best_x);
    if (watch_stops(watch, res, tol, settings->div_iterations)) {
      stopped = true;
      break;
    }
    // Needs both the new and the old r . r, so rho is replaced only after the direction update.
    const double beta = rho_new / rho;
    for (int32_t k = 0; k < n; ++k) p[k] = r[k] + beta * p[k];
    rho = rho_new;
  }
  finish_listed(settings, n, x, best_x, watch, stopped, stopped && res < tol, false);
}

void bicgstab(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
              _CG_ITERATION* settings) {
  const int32_t n = a.n;
  // Needs 7n doubles of work space. The vector rs keeps the starting residual unchanged as r~, and
  // r also serves as s between the two half steps.
  double *r = w, *p = w + n, *rs = w + 2 * n, *t = w + 3 * n, *mz = w + 4 * n, *v = w + 5 * n,
         *best_x = w + 6 * n;
  double ref = 0.0, res0 = 0.0, tol = 0.0;
  if (!start_listed(a, b, x, r, best_x, settings, true, &ref, &res0, &tol)) return;
  copy(n, r, rs);
  copy(n, r, p);
  double rho = dot_product(n, r, r), res = res0;
  _DIVERGENCE_WATCH watch{res0, 0, 0, res0};
  const int32_t limit = n + 10;
  bool stopped = false;
  for (int32_t i = 1; i <= limit; ++i) {
    // v = A M^-1 p; alpha = rho / (r~ . v); s = r - alpha v
    precondition(a, p, mz);
    product(a, mz, v);
    const double alpha = rho / dot_product(n, rs, v);
    // Both updates finish before the second half step, which overwrites mz with M^-1 s. As the
    // preconditioner acts on the direction and x moves by mz, r remains the residual of the
    // original system.
    for (int32_t k = 0; k < n; ++k) {
      r[k] -= alpha * v[k];
      x[k] += alpha * mz[k];
    }
    // t = A M^-1 s; omega = (s . t) / (t . t)
    precondition(a, r, mz);
    product(a, mz, t);
    const double omega = dot_product(n, r, t) / dot_product(n, t, t);
    for (int32_t k = 0; k < n; ++k) {
      r[k] -= omega * t[k];
      x[k] += omega * mz[k];
    }
    res = std::sqrt(dot_product(n, r, r) / ref);
    write_compact_line(i, res, i % 50 == 0);
    monitor_add(static_cast<float>(res));
    if (watch_residual(&watch, res, i, settings->div_factor)) copy(n, x, best_x);
    if (watch_stops(watch, res, tol, settings->div_iterations)) {
      stopped = true;
      break;
    }
    const double rho_new = dot_product(n, rs, r);
    const double beta = (rho_new / rho) * (alpha / omega);
    // Uses the old p together with this step's v and omega, so v must survive the second half
    // step; that is why t is a separate vector.
    for (int32_t k = 0; k < n; ++k) p[k] = r[k] + beta * (p[k] - omega * v[k]);
    rho = rho_new;
  }
  finish_listed(settings, n, x, best_x, watch, stopped, stopped && res < tol, true);
}

void min_residual(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
                  _CG_ITERATION* settings) {
  const int32_t n = a.n;
  // Needs 7n doubles: u = M^-1 r, q = A u, qh = M^-1 q, y is the last change of r, and yh = M^-1
  // y.
  double *r = w, *p = w + n, *u = w + 2 * n, *q = w + 3 * n, *qh = w + 4 * n, *y = w + 5 * n,
         *yh = w + 6 * n;
  const double ref = reference_norm_squared(settings, n, b);
  if (!(ref >= kZeroReferenceNorm) && !std::isnan(ref)) {
    krylov_zero_right_hand_side(n, x, settings);
    return;
  }
  product(a, x, r);
  for (int32_t i = 0; i < n; ++i) r[i] = b[i] - r[i];
  const double res0 = std::sqrt(dot_product(n, r, r) / ref);
  settings->initial_residual = res0;
  write_iteration_line(0, res0, true);
  monitor_add(static_cast<float>(res0));
  const double conv = settings->iccg_conv;
  double tol = conv;
  if (settings->nonlinear_tolerance_mode != 0 && nonlinear_iteration != nullptr) {
    const bool check_b_negative = nonlinear_iteration->check_b_negative != 0;
    // With check_b_negative set, a start below conv does not end the solve here, and the tolerance
    // below is taken even when it is tighter than conv.
    if (res0 < conv && !check_b_negative) {
      krylov_no_iteration(settings, res0);
      return;
    }
    // Asks for at least a fivefold reduction: a ratio of 0.01 and res0 = 0.5 give min(0.005, 0.1)
    // = 0.005.
    const double g = std::fmin(nonlinear_iteration->iccg_conv_ratio * res0, 0.2 * res0);
    if (g >= conv || check_b_negative) tol = g;
  }
  if (!std::isfinite(res0) || res0 < tol) {
    krylov_finish(settings, res0 < tol, false, 0, res0, res0, 0, 0);
    if (res0 < tol) settings->total_iterations = 0;
    return;
  }
  precondition(a, r, u);
  // The first step multiplies y and yh by eta = 0, which would still yield NaN from leftover NaN
  // or infinite values, so both are cleared.
  std::memset(y, 0, sizeof(double) * static_cast<size_t>(n));
  std::memset(yh, 0, sizeof(double) * static_cast<size_t>(n));
  double e = 0.0, zeta_prev = 0.0, res = res0, res_prev = res0;
  int32_t counter = 0, i = 0;
  bool stopped = false;
  const int32_t limit = n + 10;
  for (i = 1; i <= limit; ++i) {
    product(a, u, q);
    precondition(a, q, qh);
    const double a1 = dot_product(n, r, qh), a2 = dot_product(n, qh, q);
    double zeta, eta;
    // There is no previous change yet, so e is 0 and the general formula would divide by zero; the
    // first step minimises along q alone.
    if (i == 1) {
      zeta = a1 / a2;
      eta = 0.0;
      copy(n, u, p);
    } else {
      const double a3 = dot_product(n, qh, y);
      // Picks zeta and eta to minimise r - zeta q - eta y in the M^-1 norm: a2 zeta + a3 eta = a1
      // and a3 zeta + e eta = 0, where the zero holds because r is already orthogonal to y. For a1
      // = 2, a2 = 4, a3 = 1, e = 1, d is 3, zeta 2/3 and eta -2/3.
      const double d = a2 * e - a3 * a3;
      zeta = e * a1 / d;
      eta = -a3 * a1 / d;
      // Scaled so that zeta p equals zeta u plus eta times the previous change of x. The change of
      // x then matches y, the change of r.
      const double f = (zeta_prev / zeta) * eta;
      for (int32_t k = 0; k < n; ++k) p[k] = u[k] + f * p[k];
    }
    for (int32_t k = 0; k < n; ++k) {
      x[k] += zeta * p[k];
      y[k] = zeta * q[k] + eta * y[k];
      r[k] -= y[k];
    }
    res = std::sqrt(dot_product(n, r, r) / ref);
    write_iteration_line(i, res, i % 50 == 0);
    monitor_add(static_cast<float>(res));
    // Stagnation: the residual changed by less than the tolerance over
    // DIV_FACTOR, the measure the other solvers' stagnation tests use.
    if (std::fabs(res - res_prev) < tol / settings->div_factor)
      ++counter;
    else
      counter = 0;
    // Updated after the stagnation test, which needs the previous value. Only consecutive small
    // changes count: with div_iterations = 5 the sixth in a row stops the loop.
    res_prev = res;
    if (res < tol || counter > settings->div_iterations || !std::isfinite(res)) {
      stopped = true;
      break;
    }
    // For the minimising step, y . M^-1 y equals a1 zeta, which saves a dot product.
    e = a1 * zeta;
    // Updates u = M^-1 r by recurrence, so each iteration applies the preconditioner once, to q.
    for (int32_t k = 0; k < n; ++k) {
      yh[k] = zeta * qh[k] + eta * yh[k];
      u[k] -= yh[k];
    }
    zeta_prev = zeta;
  }
  // When the loop runs out, i is already limit + 1, so limit is reported instead.
  const int32_t performed = stopped ? i : limit;
  krylov_finish(settings, res < tol, stopped, performed, res, res, performed, performed);
}

}  // namespace

// The work array w must hold at least 4n doubles.
void cg_real_code2(int32_t n, _SPARSE_MATRIX* m, const double* b, double* x, double* w,
                   _CG_ITERATION* settings) {
  cg(symmetric_system_of(n, m), b, x, w, settings);
}

// The work array w must hold at least 7n doubles; x returns the last iterate, not the best one.
void ic_min_residual_real_code3(int32_t n, _SPARSE_MATRIX* m, const double* b, double* x, double* w,
                                _CG_ITERATION* settings) {
  min_residual(symmetric_system_of(n, m), b, x, w, settings);
}

// The work array w must hold at least 7n doubles; once iterations have run, x returns the best
// iterate.
void ic_bicgstab_real_code4(int32_t n, _SPARSE_MATRIX* m, const double* b, double* x, double* w,
                            _CG_ITERATION* settings) {
  bicgstab(symmetric_system_of(n, m), b, x, w, settings);
}
