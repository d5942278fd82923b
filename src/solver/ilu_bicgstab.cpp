// Bi-CGSTAB with the incomplete LDU preconditioner, real and complex.
#include "solver/ilu_bicgstab.h"

#include <cmath>
#include <cstdio>

#include "basic/failure.h"
#include "io/files.h"
#include "io/residual_monitor.h"
#include "io/thread_settings.h"
#include "solver/iccg_real.h"
#include "solver/ilu_operator.h"
#include "solver/krylov_common.h"

namespace {

// |r^ . r| relative to |r^| |r| below which rho is taken as lost to
// round-off (some fifty units of it) and the iteration restarted.
constexpr double kShadowRestart = 1e-14;

// t^H t relative to the reference norm squared below which t = A s^ is
// taken as zero: relative, so a small right-hand side or a tight tolerance
// runs the same iterations as any other scale.
constexpr double kVanishingT = 1e-30;

double real_part(double v) { return v; }
double real_part(cplx v) { return v.real(); }

// "[residual]" line of the real serial solver.
void write_start_details(double res0, double rr, double ref, bool to_output) {
  char line[160];
  std::snprintf(line, sizeof line, "[residual]     %5d  %12.5e  %12.5e  %12.5e\n", 0, res0, rr,
                ref);
  if (check_file != nullptr && check_file->stream != nullptr) std::fputs(line, check_file->stream);
  if (to_output) {
    std::snprintf(line, sizeof line, "     %5d  %12.5e  %12.5e  %12.5e\n", 0, res0, rr, ref);
    if (output_file != nullptr && output_file->stream != nullptr) {
      std::fputs(line, output_file->stream);
      std::fflush(output_file->stream);
    }
    write_check_message(line);
  }
}

double conj_of(double v) { return v; }
cplx conj_of(cplx v) { return std::conj(v); }

// The threaded BiCGSTAB iteration up to omega, in one region of the team
// (every thread on its row block, the preconditioner solved per block):
// p = r + beta (p - omega v), p^ = M^-1 p, v = A p^, alpha = rho / r^ . v,
// x += alpha p^, s = r - alpha v, s^ = M^-1 s, t = A s^, and the sums
// t^H s and t^H t per thread in thread order. p^ and t share storage.
template <typename T>
void bicgstab_team_first_half(const _ILU_OPERATOR& a, T beta, T omega, T rho, const T* rh, T* r,
                              T* p, T* v, T* x, T* sh, T* t, T* alpha_out, T* tr_out, T* tt_out) {
  const _KRYLOV_TEAM* team = a.team;
  const int32_t threads = team->threads;
  cplx* slots = team->partial;
  int32_t mismatch = 0;
#pragma omp parallel num_threads(threads)
  {
    if (omp_get_num_threads() != threads) {
#pragma omp single
      mismatch = 1;
    } else {
      const int32_t u = omp_get_thread_num();
      const _ROW_BLOCK block = thread_row_block(a.n, threads, u);
      for (int32_t k = block.first; k < block.end; ++k) p[k] = r[k] + beta * (p[k] - omega * v[k]);
      operator_precondition_block(a, p, t, block.first, block.end);
#pragma omp barrier
      team_asymmetric_product_block(team, a.rowptr, a.counts, a.cols, a.lower, a.upper, t, v, u);
      T rv = 0.0;
      for (int32_t k = block.first; k < block.end; ++k) rv += rh[k] * v[k];
      slots[4 * u] = to_slot(rv);
#pragma omp barrier
      T sum = 0.0;
      for (int32_t w = 0; w < threads; ++w) sum += from_slot<T>(slots[4 * w]);
      const T alpha = rho / sum;
      for (int32_t k = block.first; k < block.end; ++k) {
        x[k] += alpha * t[k];
        r[k] -= alpha * v[k];
      }
      operator_precondition_block(a, r, sh, block.first, block.end);
#pragma omp barrier
      team_asymmetric_product_block(team, a.rowptr, a.counts, a.cols, a.lower, a.upper, sh, t, u);
      T tr = 0.0, tt = 0.0;
      for (int32_t k = block.first; k < block.end; ++k) {
        tr += conj_of(t[k]) * r[k];
        tt += conj_of(t[k]) * t[k];
      }
      slots[4 * u + 1] = to_slot(tr);
      slots[4 * u + 2] = to_slot(tt);
    }
  }
  refuse_small_team(mismatch, "BiCGSTAB", threads);
  T rv = 0.0, tr = 0.0, tt = 0.0;
  for (int32_t w = 0; w < threads; ++w) {
    rv += from_slot<T>(slots[4 * w]);
    tr += from_slot<T>(slots[4 * w + 1]);
    tt += from_slot<T>(slots[4 * w + 2]);
  }
  *alpha_out = rho / rv;
  *tr_out = tr;
  *tt_out = tt;
}

// The rest of the iteration in one region: x += omega s^, r = s - omega t,
// with |r|^2 and the next rho = r^ . r per thread.
template <typename T>
void bicgstab_team_second_half(const _ILU_OPERATOR& a, T omega, const T* rh, T* r, T* x,
                               const T* sh, const T* t, double* rr_out, T* rho_out) {
  const _KRYLOV_TEAM* team = a.team;
  const int32_t threads = team->threads;
  cplx* slots = team->partial;
  int32_t mismatch = 0;
#pragma omp parallel num_threads(threads)
  {
    if (omp_get_num_threads() != threads) {
#pragma omp single
      mismatch = 1;
    } else {
      const int32_t u = omp_get_thread_num();
      const _ROW_BLOCK block = thread_row_block(a.n, threads, u);
      double rr = 0.0;
      T rho = 0.0;
      for (int32_t k = block.first; k < block.end; ++k) {
        x[k] += omega * sh[k];
        r[k] -= omega * t[k];
        rr += std::norm(r[k]);
        rho += rh[k] * r[k];
      }
      slots[4 * u] = rr;
      slots[4 * u + 1] = to_slot(rho);
    }
  }
  refuse_small_team(mismatch, "BiCGSTAB", threads);
  double rr = 0.0;
  T rho = 0.0;
  for (int32_t w = 0; w < threads; ++w) {
    rr += slots[4 * w].real();
    rho += from_slot<T>(slots[4 * w + 1]);
  }
  *rr_out = rr;
  *rho_out = rho;
}

// Work: w0 r (s mid-iteration), w1 shadow r^, w2 p, w3 v = A p^, w4 s^,
// w5 p^ then t = A s^ (and the true residual of the complex check), w6 the
// best iterate.
template <typename T>
void bicgstab(const _ILU_OPERATOR& a, const T* b, T* x, T* w, _CG_ITERATION* settings,
              bool details) {
  const int32_t n = a.n;
  const _KRYLOV_TEAM* team = a.team;
  const bool complex_values = sizeof(T) == sizeof(cplx);
  const double ref =
      complex_values
          ? reference_norm_squared_complex(settings, n, reinterpret_cast<const double*>(b))
          : reference_norm_squared(settings, n, reinterpret_cast<const double*>(b));
  if (!(ref >= kZeroReferenceNorm) && !std::isnan(ref)) {
    krylov_zero_right_hand_side(static_cast<int64_t>(n) * (complex_values ? 2 : 1),
                                reinterpret_cast<double*>(x), settings);
    return;
  }
  const size_t nn = static_cast<size_t>(n);
  T *r = w, *rh = w + nn, *p = w + 2 * nn, *v = w + 3 * nn, *sh = w + 4 * nn, *t = w + 5 * nn,
    *best_x = w + 6 * nn;
  // The caller's x is the start: in a nonlinear iteration it carries the
  // previous solution, so r0 is the Newton residual the loop tests.
  copy_vector(n, b, r);
  operator_product_add(a, x, r, -1.0);
  const double rr = team_norm_squared(team, r);
  const double res0 = std::sqrt(rr / ref);
  if (details) write_start_details(res0, rr, ref, !std::isfinite(res0));
  settings->initial_residual = res0;
  if (!std::isfinite(res0)) {
    if (!details) write_iteration_line(0, res0, true);
    krylov_finish(settings, false, false, 0, res0, res0, 0, 0);
    return;
  }
  write_iteration_line(0, res0, true);
  monitor_add(static_cast<float>(res0));
  copy_vector(n, x, best_x);
  double tol = settings->iccg_conv;
  if (!krylov_tolerance(settings, res0, 0.2, true, &tol)) {
    krylov_no_iteration(settings, res0);
    return;
  }
  if (res0 < tol) {
    krylov_finish(settings, true, false, 0, res0, res0, 0, 0);
    return;
  }
  copy_vector(n, r, rh);
  team_for(team, [=](int32_t i) { p[i] = v[i] = 0.0; });
  T rho_old = 1.0, alpha = 1.0, omega = 1.0;
  // On several threads with block-local preconditioner solves, an iteration
  // runs in two parallel regions; the next rho comes out of the second.
  // The regions need one thread per row block: a team with fewer workers
  // than blocks runs the same sums in the same order through team_for.
  const bool fused = team->threads > 1 && team->workers == team->threads &&
                     (a.block_factors || a.split_solves) && full_team(team->threads);
  // On one thread the next rho also comes out of the residual update, and
  // t^H s with t^H t out of one pass: the same sums in the same order.
  const bool serial = !fused && team->threads <= 1;
  T rho_next = fused || serial ? team_dot(team, rh, r) : T(0.0);
  _DIVERGENCE_WATCH watch{res0, 0, 0, res0};
  double res = res0, final_residual = res0;
  const int32_t limit = iteration_limit(settings, n);
  int32_t i = 0, returned_iteration = 0;
  bool stopped = false, converged = false;
  // |r^|^2 and |r|^2 for the breakdown test.
  double shadow_rr = rr, residual_rr = rr;
  int32_t restarted_at = -1;
  for (i = 1; i <= limit; ++i) {
    // p = r + beta (p - omega v), beta = (rho / rho_old)(alpha / omega)
    T rho = fused || serial ? rho_next : team_dot(team, rh, r);
    // When r has turned orthogonal to r^, rho is round-off: the recursion
    // stalls at the residual it has and then divides 0 by 0. Start it
    // again with r as the new shadow.
    if (std::abs(rho) <= kShadowRestart * std::sqrt(shadow_rr * residual_rr) &&
        restarted_at != i - 1) {
      copy_vector(n, r, rh);
      team_for(team, [=](int32_t k) { p[k] = v[k] = 0.0; });
      shadow_rr = residual_rr = team_norm_squared(team, r);
      rho = team_dot(team, rh, r);
      rho_old = alpha = omega = 1.0;
      restarted_at = i;
    }
    const T beta = (rho / rho_old) * (alpha / omega);
    const T om = omega;
    T tr, tt;
    if (fused) {
      bicgstab_team_first_half(a, beta, om, rho, rh, r, p, v, x, sh, t, &alpha, &tr, &tt);
    } else {
      team_for(team, [=](int32_t k) { p[k] = r[k] + beta * (p[k] - om * v[k]); });
      // p^ = M^-1 p; v = A p^; alpha = rho / (r^ . v)
      operator_precondition(a, p, t);
      team_for(team, [=](int32_t k) { v[k] = 0.0; });
      operator_product_add(a, t, v, 1.0);
      alpha = rho / team_dot(team, rh, v);
      const T al = alpha;
      team_for(team, [=](int32_t k) {
        x[k] += al * t[k];
        r[k] -= al * v[k];
      });
      // s^ = M^-1 s; t = A s^; omega = (t . s) / (t . t), conjugated
      operator_precondition(a, r, sh);
      team_for(team, [=](int32_t k) { t[k] = 0.0; });
      operator_product_add(a, sh, t, 1.0);
      if (serial) {
        tr = tt = 0.0;
        for (int32_t k = 0; k < n; ++k) {
          tr += conj_of(t[k]) * r[k];
          tt += conj_of(t[k]) * t[k];
        }
      } else {
        tr = team_dot_conjugated(team, t, r);
        tt = team_dot_conjugated(team, t, t);
      }
    }
    if (std::fabs(real_part(tt)) < kVanishingT * ref) {
      // t = 0 means s^ = 0: s itself is the residual of x + alpha p^.
      res = std::sqrt(team_norm_squared(team, r) / ref);
      if (watch_residual(&watch, res, i, settings->div_factor)) copy_vector(n, x, best_x);
      stopped = true;
      break;
    }
    omega = tr / tt;
    const T w_ = omega;
    double rr_new;
    if (fused) {
      bicgstab_team_second_half(a, w_, rh, r, x, sh, t, &rr_new, &rho_next);
    } else if (serial) {
      rr_new = 0.0;
      rho_next = 0.0;
      for (int32_t k = 0; k < n; ++k) {
        x[k] += w_ * sh[k];
        r[k] -= w_ * t[k];
        rr_new += std::norm(r[k]);
        rho_next += rh[k] * r[k];
      }
    } else {
      rr_new = team_sum<double>(team, [=](int32_t k) {
        x[k] += w_ * sh[k];
        r[k] -= w_ * t[k];
        return std::norm(r[k]);
      });
    }
    residual_rr = rr_new;
    res = std::sqrt(rr_new / ref);
    write_iteration_line(i, res, i % 50 == 0);
    monitor_add(static_cast<float>(res));
    if (watch_residual(&watch, res, i, settings->div_factor)) copy_vector(n, x, best_x);
    if (watch_stops(watch, res, tol, settings->div_iterations)) {
      if (!complex_values || !std::isfinite(res)) {
        stopped = true;
        break;
      }
      // The complex recursion drifts from b - A x: only the true residual,
      // formed in storage the next iteration overwrites anyway, decides.
      copy_vector(n, b, t);
      operator_product_add(a, x, t, -1.0);
      const double true_res = std::sqrt(team_norm_squared(team, t) / ref);
      if (true_res < tol) {
        copy_vector(n, x, best_x);
        final_residual = true_res;
        returned_iteration = i;
        converged = true;
        stopped = true;
        break;
      }
      if (watch.counter > settings->div_iterations) {
        res = true_res;
        stopped = true;
        break;
      }
    }
    rho_old = rho;
  }
  if (!complex_values) converged = stopped && res < tol;
  if (!complex_values || !converged) {
    final_residual = watch.best;
    returned_iteration = watch.best_iteration;
  }
  copy_vector(n, best_x, x);
  const int32_t performed = stopped ? i : limit;
  krylov_finish(settings, converged, stopped, performed, res, final_residual, returned_iteration,
                performed);
}

_ILU_OPERATOR operator_of(int32_t n, const int32_t* cols, const int32_t* counts,
                          const int32_t* rowptr, const double* lower, const double* upper,
                          const double* lf, const double* uf, const _KRYLOV_TEAM* team,
                          bool blocks) {
  return {n, cols, counts, rowptr, lower, upper, lf, uf, team, blocks};
}

}  // namespace

void ilubcgstab_real(int32_t n, int32_t, const int32_t* cols, const int32_t* counts,
                     const int32_t* rowptr, const double* lower, const double* upper,
                     const double* lf, const double* uf, double* x, const double* b, double* w,
                     _CG_ITERATION* settings) {
  KrylovTeamHolder holder{create_krylov_team(n, rowptr, counts, cols, 0, 1)};
  bicgstab(operator_of(n, cols, counts, rowptr, lower, upper, lf, uf, holder.team, false), b, x, w,
           settings, true);
}

void ILUBCGSTAB_real_openmp(int32_t n, int32_t, const int32_t* cols, const int32_t* counts,
                            const int32_t* rowptr, const double* lower, const double* upper,
                            const double* lf, const double* uf, double* x, const double* b,
                            double* w, _CG_ITERATION* settings) {
  // The factor's blocks follow from the size alone (prepare_preconditioner),
  // so every thread count runs the same iteration to the same solution.
  const int32_t threads = parallel_threads > 1 ? parallel_threads : 1;
  KrylovTeamHolder holder{
      create_krylov_team_blocks(n, rowptr, counts, cols, 0, factor_block_count(n), threads)};
  bicgstab(operator_of(n, cols, counts, rowptr, lower, upper, lf, uf, holder.team, true), b, x, w,
           settings, false);
}

void ilubcgstab_complex(int32_t n, int32_t, const int32_t* cols, const int32_t* counts,
                        const int32_t* rowptr, const double* lower, const double* upper,
                        const double* lf, const double* uf, double* x, const double* b, double* w,
                        _CG_ITERATION* settings) {
  // On several threads the preconditioner sweeps the factor's diagonal
  // blocks, counted from the size alone, so every thread count from 2 runs
  // the same iteration to the same solution; one thread sweeps it whole.
  const int32_t threads = krylov_threads();
  const int32_t blocks = threads > 1 ? factor_block_count(n) : 1;
  KrylovTeamHolder holder{create_krylov_team_blocks(n, rowptr, counts, cols, 0, blocks, threads)};
  _ILU_OPERATOR a = operator_of(n, cols, counts, rowptr, lower, upper, lf, uf, holder.team, false);
  a.split_solves = true;
  bicgstab(a, as_complex(b), as_complex(x), as_complex(w), settings, false);
}
