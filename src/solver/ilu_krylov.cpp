// BiCG, GPBiCG and the two-term minimal-residual iteration with the
// incomplete LDU preconditioner.
#include "solver/ilu_krylov.h"

#include <cmath>

#include "io/residual_monitor.h"
#include "solver/iccg_real.h"
#include "solver/ilu_operator.h"
#include "solver/krylov_common.h"
#include "solver/thread_blocks.h"

namespace {

// The two overloads let the breakdown test in the bicg template serve real and complex scalars
// alike.
double magnitude(double v) { return std::fabs(v); }
double magnitude(cplx v) { return std::abs(v); }

// Start shared by the three: ref, r0 = b - A x, the 0 line, the tolerance.
// Returns false when the solve is already over (results written).
template <typename T>
bool start(const _ILU_OPERATOR& a, const T* b, T* x, T* r, T* best_x, _CG_ITERATION* settings,
           double* ref, double* res0, double* tol) {
  const int32_t n = a.n;
  const bool complex_values = sizeof(T) == sizeof(cplx);
  // The norm and result helpers take plain doubles, so complex vectors are passed to them as
  // interleaved pairs.
  const double* bd = reinterpret_cast<const double*>(b);
  *ref = complex_values ? reference_norm_squared_complex(settings, n, bd)
                        : reference_norm_squared(settings, n, bd);
  // A NaN reference norm is not treated as zero. It carries on into res0 and the tests below.
  if (!(*ref >= kZeroReferenceNorm) && !std::isnan(*ref)) {
    // Counts doubles, not unknowns: 100 complex unknowns give 200 values to handle.
    krylov_zero_right_hand_side(static_cast<int64_t>(n) * (complex_values ? 2 : 1),
                                reinterpret_cast<double*>(x), settings);
    return false;
  }
  copy_vector(n, b, r);
  operator_product_add(a, x, r, -1.0);
  *res0 = std::sqrt(team_norm_squared(a.team, r) / *ref);
  write_iteration_line(0, *res0, true);
  monitor_add(static_cast<float>(*res0));
  settings->initial_residual = *res0;
  // A null best_x means the caller keeps no best iterate. Otherwise the start vector is stored
  // first, so the copy back at the end has something valid to return.
  if (best_x != nullptr) copy_vector(n, x, best_x);
  if (!krylov_tolerance(settings, *res0, 0.01, false, tol)) {
    krylov_no_iteration(settings, *res0);
    return false;
  }
  // A residual that is not finite also ends the solve here, and it is reported as not converged
  // because the comparison with the tolerance is then false.
  if (!std::isfinite(*res0) || *res0 < *tol) {
    krylov_finish(settings, *res0 < *tol, false, 0, *res0, *res0, 0, 0);
    return false;
  }
  return true;
}

// BiCG on A M^-1. Work: r, r~, p, p~, M^-1 p, then A M^-1 p and
// M^-T A^T p~ (with a scratch of its own), best iterate.
template <typename T>
void bicg(const _ILU_OPERATOR& a, const T* b, T* x, T* w, _CG_ITERATION* settings) {
  // Two coupled recurrences run side by side: r and p with A M^-1, and rs and ps with its
  // transpose. Both share alpha and beta, and only the first one changes x. The storage of q and
  // mp serves both halves of a step, so x and r must be updated before the transposed half
  // overwrites them.
  const int32_t n = a.n;
  const _KRYLOV_TEAM* team = a.team;
  const size_t nn = static_cast<size_t>(n);
  T *r = w, *rs = w + nn, *p = w + 2 * nn, *ps = w + 3 * nn, *mp = w + 4 * nn, *q = w + 5 * nn,
    *best_x = w + 6 * nn;
  double ref = 0.0, res0 = 0.0, tol = 0.0;
  if (!start(a, b, x, r, best_x, settings, &ref, &res0, &tol)) return;
  // The shadow residual and both directions start as copies of r0, so the first step needs no
  // beta.
  copy_vector(n, r, rs);
  copy_vector(n, r, p);
  copy_vector(n, r, ps);
  // The bilinear form stays unconjugated from the first step on: rho_0 =
  // r0^T r~0, the same form as every later rho and sigma.
  T rho = team_dot(team, r, rs);
  _DIVERGENCE_WATCH watch{res0, 0, 0, res0};
  double res = res0;
  const int32_t limit = iteration_limit(settings, n);
  int32_t i = 0;
  bool stopped = false, broke_down = false;
  for (i = 1; i <= limit; ++i) {
    // q = A M^-1 p; alpha = rho / (p~ . q)
    operator_precondition(a, p, mp);
    // The product routine adds to its target, so q has to be cleared before each use.
    team_for(team, [=](int32_t k) { q[k] = 0.0; });
    operator_product_add(a, mp, q, 1.0);
    const T sigma = team_dot(team, ps, q);
    // Leaves before dividing by a vanishing sigma. x and r are still those of the previous step,
    // and the solve is reported as not converged.
    if (magnitude(sigma) < 1e-30) {
      broke_down = true;
      break;
    }
    const T alpha = rho / sigma;
    // x moves along M^-1 p while r moves along A M^-1 p, which keeps r equal to b - A x in exact
    // arithmetic.
    team_for(team, [=](int32_t k) {
      x[k] += alpha * mp[k];
      r[k] -= alpha * q[k];
    });
    res = std::sqrt(team_norm_squared(team, r) / ref);
    write_iteration_line(i, res, i % 50 == 0);
    monitor_add(static_cast<float>(res));
    // Copies x only when the watch accepts this residual, so best_x stays in step with the best
    // value and iteration reported at the end.
    if (watch_residual(&watch, res, i, settings->div_factor)) copy_vector(n, x, best_x);
    if (watch_stops(watch, res, tol, settings->div_iterations)) {
      stopped = true;
      break;
    }
    // r~ -= alpha M^-T A^T p~
    team_for(team, [=](int32_t k) { q[k] = 0.0; });
    // The transposed operator applies A^T first and M^-T second, the reverse of the order used for
    // q above. mp is free to take the result because x has already been updated.
    operator_product_add(a, ps, q, 1.0, true);
    operator_precondition_transposed(a, q, mp);
    team_for(team, [=](int32_t k) { rs[k] -= alpha * mp[k]; });
    const T rho_new = team_dot(team, r, rs);
    const T beta = rho_new / rho;
    // Both directions use the same unconjugated beta. r and rs must already be the new residuals
    // here.
    team_for(team, [=](int32_t k) {
      p[k] = r[k] + beta * p[k];
      ps[k] = rs[k] + beta * ps[k];
    });
    // Replaced only after beta has used the old value.
    rho = rho_new;
  }
  copy_vector(n, best_x, x);
  // A loop that runs out leaves i at limit + 1, so with a limit of 100 the count must come from
  // limit and not from i, which is 101.
  const int32_t performed = stopped || broke_down ? i : limit;
  krylov_finish(settings, stopped && res < tol, stopped, performed, res, watch.best,
                watch.best_iteration, performed);
}

// Every step makes two products with A and four preconditioner solves, then picks zeta and eta to
// minimise the new residual. Several vectors change meaning within a step: yw enters as the w of
// the previous step and becomes y, t enters as t_prev, and r is lent out as scratch before it is
// rebuilt. The order of the loops therefore matters.
void gpbicg(const _ILU_OPERATOR& a, const double* b, double* x, double* w,
            _CG_ITERATION* settings) {
  const int32_t n = a.n;
  const _KRYLOV_TEAM* team = a.team;
  const size_t nn = static_cast<size_t>(n);
  double* V[14];
  for (size_t k = 0; k < 14; ++k) V[k] = w + k * nn;
  double *r = V[0], *rs = V[1], *p = V[2], *th_prev = V[3], *rh = V[4], *th = V[5], *ap = V[6],
         *t = V[7], *u = V[8], *at = V[9], *yw = V[11], *z = V[12], *best_x = V[13];
  double ref = 0.0, res0 = 0.0, tol = 0.0;
  if (!start(a, b, x, r, best_x, settings, &ref, &res0, &tol)) return;
  copy_vector(n, r, rs);
  // With these zeros and beta = 0, the first step reduces to p = M^-1 r without a special case.
  team_for(team, [=](int32_t k) { t[k] = yw[k] = u[k] = z[k] = p[k] = 0.0; });
  // rs is still a copy of r, so this equals the product of rs and r that later steps use for rho.
  double rho_old = team_dot(team, r, r), beta = 0.0;
  _DIVERGENCE_WATCH watch{res0, 0, 0, res0};
  double res = res0;
  const int32_t limit = iteration_limit(settings, n);
  int32_t i = 0;
  bool stopped = false;
  for (i = 1; i <= limit; ++i) {
    // r^ = M^-1 r; p = r^ + beta (p - u); t^_prev = M^-1 t_prev; Ap
    operator_precondition(a, r, rh);
    // The value of beta from the previous step is needed twice, for p here and for u further down.
    const double bt = beta;
    team_for(team, [=](int32_t k) { p[k] = rh[k] + bt * (p[k] - u[k]); });
    // Must run before t is overwritten below, since th_prev belongs to the previous step.
    operator_precondition(a, t, th_prev);
    team_for(team, [=](int32_t k) { ap[k] = 0.0; });
    operator_product_add(a, p, ap, 1.0);
    const double alpha = rho_old / team_dot(team, rs, ap);
    // y = t_prev - r - alpha w + alpha Ap; t = r - alpha Ap
    team_for(team, [=](int32_t k) {
      // Reads t and yw as left by the previous step, so this line has to come before t is
      // replaced.
      yw[k] = t[k] - r[k] - alpha * yw[k] + alpha * ap[k];
      t[k] = r[k] - alpha * ap[k];
    });
    operator_precondition(a, t, th);
    team_for(team, [=](int32_t k) { at[k] = 0.0; });
    operator_product_add(a, th, at, 1.0);
    const double att = team_dot(team, at, t), atat = team_dot(team, at, at);
    double zeta, eta;
    // In the first step eta is held at zero, and zeta alone minimises the norm of t - zeta At.
    if (i == 1) {
      zeta = att / atat;
      eta = 0.0;
    } else {
      const double yy = team_dot(team, yw, yw), yt = team_dot(team, yw, t),
                   aty = team_dot(team, at, yw);
      // Solves the 2 by 2 normal equations for the smallest t - eta y - zeta At. With yy = 2, atat
      // = 3, aty = 1, yt = 3 and att = 4, d is 5 and both zeta and eta come out as 1.
      const double d = yy * atat - aty * aty;
      zeta = (yy * att - yt * aty) / d;
      eta = (atat * yt - aty * att) / d;
    }
    // q^ = M^-1 Ap into r's storage; r is rebuilt below from t, y and At.
    double* qh = r;
    operator_precondition(a, ap, qh);
    team_for(team, [=](int32_t k) {
      // The lines depend on each other: z needs the new u, x needs the new z, and u must read qh,
      // which shares storage with r, before r[k] is rebuilt.
      u[k] = eta * (bt * u[k] + th_prev[k] - rh[k]) + zeta * qh[k];
      z[k] = eta * z[k] + zeta * rh[k] - alpha * u[k];
      x[k] += alpha * p[k] + z[k];
      r[k] = t[k] - eta * yw[k] - zeta * at[k];
    });
    res = std::sqrt(team_norm_squared(team, r) / ref);
    write_iteration_line(i, res, i % 50 == 0);
    monitor_add(static_cast<float>(res));
    if (watch_residual(&watch, res, i, settings->div_factor)) copy_vector(n, x, best_x);
    if (watch_stops(watch, res, tol, settings->div_iterations)) {
      stopped = true;
      break;
    }
    // The shadow vector rs stays fixed for the whole solve, so only r has changed in this product.
    const double rho = team_dot(team, rs, r);
    beta = (rho / rho_old) * (alpha / zeta);
    const double bn = beta;
    // Stores w for the next step over y, which is no longer needed. ap and at still belong to this
    // step.
    team_for(team, [=](int32_t k) { yw[k] = bn * ap[k] + at[k]; });
    rho_old = rho;
  }
  copy_vector(n, best_x, x);
  const int32_t performed = stopped ? i : limit;
  krylov_finish(settings, stopped && res < tol, stopped, performed, res, watch.best,
                watch.best_iteration, performed);
}

// Each step minimises ||r|| over r - span{q, c_prev}, q = A M^-1 r.
void minimal_residual(const _ILU_OPERATOR& a, const double* b, double* x, double* w,
                      _CG_ITERATION* settings) {
  // c holds the last change of r, and p the matching direction for x, so each step can reuse the
  // previous one without storing a longer basis.
  const int32_t n = a.n;
  const _KRYLOV_TEAM* team = a.team;
  const size_t nn = static_cast<size_t>(n);
  double *r = w, *p = w + nn, *z = w + 2 * nn, *q = w + 3 * nn, *c = w + 4 * nn;
  double ref = 0.0, res0 = 0.0, tol = 0.0;
  if (!start(a, b, x, r, static_cast<double*>(nullptr), settings, &ref, &res0, &tol)) return;
  // The first step multiplies c by beta = 0, so it only has to be finite there.
  team_for(team, [=](int32_t i) { c[i] = 0.0; });
  double best = res0, res = res0, alpha_prev = 0.0, m_prev = 0.0;
  int32_t stagnation = 0, k = 0;
  bool stopped = false;
  const int32_t limit = iteration_limit(settings, n);
  for (k = 1; k <= limit; ++k) {
    operator_precondition(a, r, z);
    team_for(team, [=](int32_t i) { q[i] = 0.0; });
    operator_product_add(a, z, q, 1.0);
    const double mk = team_dot(team, q, r), lk = team_dot(team, q, q);
    double alpha, beta;
    if (k == 1) {
      // With no previous direction, this is the one-dimensional minimiser along q.
      alpha = mk / lk;
      beta = 0.0;
      copy_vector(n, z, p);
    } else {
      // After a minimising step r is orthogonal to c, so the squared norm of c equals m_prev *
      // alpha_prev and needs no further sum.
      const double nk = team_dot(team, q, c), e = m_prev * alpha_prev;
      // Solves the 2 by 2 system with right-hand side (mk, 0). With lk = 2, e = 3, nk = 1 and mk =
      // 5, det is 5, alpha 3 and beta -1, and indeed 2 * 3 - 1 = 5 and 3 - 3 = 0.
      const double det = lk * e - nk * nk;
      alpha = e * mk / det;
      beta = -nk * mk / det;
      // At the round-off floor det vanishes: the step is undefined, and x
      // (the only iterate kept) must not take it.
      if (!std::isfinite(alpha) || !std::isfinite(beta) || alpha == 0.0) {
        stopped = true;
        break;
      }
      // Scaled so that alpha * p equals alpha * z plus beta times the previous change of x, which
      // matches the update of c. The division is why a zero alpha stops the loop above.
      const double f = (alpha_prev / alpha) * beta;
      team_for(team, [=](int32_t i) { p[i] = z[i] + f * p[i]; });
    }
    // c must be renewed before it is subtracted from r.
    team_for(team, [=](int32_t i) {
      x[i] += alpha * p[i];
      c[i] = alpha * q[i] + beta * c[i];
      r[i] -= c[i];
    });
    // Kept for the next step's e and f, so they are set only after this step has used the old
    // values.
    alpha_prev = alpha;
    m_prev = mk;
    res = std::sqrt(team_norm_squared(team, r) / ref);
    write_iteration_line(k, res, k % 50 == 0);
    monitor_add(static_cast<float>(res));
    if (res < best) {
      if (k > 1 && std::fabs(res - best) < tol / settings->div_factor) stagnation = 1;
      best = res;
    }
    // Also ends on a NaN or infinite residual, which no comparison with the tolerance would catch
    // reliably.
    if (res < tol || stagnation > settings->div_iterations || !std::isfinite(res)) {
      stopped = true;
      break;
    }
  }
  // x is the last iterate, so the residual and iteration reported are its
  // own; a stagnating residual above the tolerance is not convergence.
  const int32_t performed = stopped ? k : limit;
  krylov_finish(settings, res < tol, true, performed, res, res, performed, performed);
}

// Fills the struct in declaration order. The final false selects whole-factor solves, and
// split_solves keeps its default of false, so M^-1 and the serial M^-T use the same complete
// factors.
_ILU_OPERATOR operator_of(int32_t n, const int32_t* cols, const int32_t* counts,
                          const int32_t* rowptr, const double* lower, const double* upper,
                          const double* lf, const double* uf, const _KRYLOV_TEAM* team) {
  return {n, cols, counts, rowptr, lower, upper, lf, uf, team, false};
}

}  // namespace

void ilu_krylov_real_code5(int32_t n, int32_t, const int32_t* cols, const int32_t* counts,
                           const int32_t* rowptr, const double* lower, const double* upper,
                           const double* lf, const double* uf, double* x, const double* b,
                           double* w, _CG_ITERATION* settings) {
  KrylovTeamHolder holder{create_krylov_team(n, rowptr, counts, cols, 0, 1)};
  bicg(operator_of(n, cols, counts, rowptr, lower, upper, lf, uf, holder.team), b, x, w, settings);
}

void ilu_krylov_complex_code5(int32_t n, int32_t, const int32_t* cols, const int32_t* counts,
                              const int32_t* rowptr, const double* lower, const double* upper,
                              const double* lf, const double* uf, double* x, const double* b,
                              double* w, _CG_ITERATION* settings) {
  // The sums run over blocks counted from the size alone and the factor is
  // swept whole, so every thread count gives the same iterates bit for bit.
  KrylovTeamHolder holder{create_krylov_team_blocks(n, rowptr, counts, cols, 0,
                                                    factor_block_count(n), krylov_threads())};
  // The double arrays are viewed as interleaved complex pairs, so the seven work vectors here take
  // 14 n doubles.
  bicg(operator_of(n, cols, counts, rowptr, lower, upper, lf, uf, holder.team), as_complex(b),
       as_complex(x), as_complex(w), settings);
}

void ilu_krylov_real_code7(int32_t n, int32_t, const int32_t* cols, const int32_t* counts,
                           const int32_t* rowptr, const double* lower, const double* upper,
                           const double* lf, const double* uf, double* x, const double* b,
                           double* w, _CG_ITERATION* settings) {
  // The entry count is accepted for the common solver form but not needed, as the row starts and
  // counts describe the pattern.
  KrylovTeamHolder holder{create_krylov_team(n, rowptr, counts, cols, 0, 1)};
  gpbicg(operator_of(n, cols, counts, rowptr, lower, upper, lf, uf, holder.team), b, x, w,
         settings);
}

void ilu_krylov_real_code8(int32_t n, int32_t, const int32_t* cols, const int32_t* counts,
                           const int32_t* rowptr, const double* lower, const double* upper,
                           const double* lf, const double* uf, double* x, const double* b,
                           double* w, _CG_ITERATION* settings) {
  // The holder keeps the team alive for the whole solve, since the operator only borrows its
  // pointer.
  KrylovTeamHolder holder{create_krylov_team(n, rowptr, counts, cols, 0, 1)};
  minimal_residual(operator_of(n, cols, counts, rowptr, lower, upper, lf, uf, holder.team), b, x, w,
                   settings);
}
