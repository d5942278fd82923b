// Restarted GMRES with the incomplete LDU preconditioner.
#include "solver/ilu_gmres.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "basic/allocation.h"
#include "io/residual_monitor.h"
#include "solver/iccg_real.h"
#include "solver/ilu_operator.h"
#include "solver/krylov_common.h"

namespace {

// Frees the per-call Hessenberg array on every return.
struct Hessenberg {
  double* values;
  ~Hessenberg() { std::free(values); }
};

void gmres(int32_t n, const _ILU_OPERATOR& a, const double* b, double* x, double* w,
           _CG_ITERATION* settings) {
  // The work was sized for the restart length in force; without one a
  // cycle holds a single step.
  const int32_t m = settings->restart > 0 ? settings->restart : 1;
  // A NaN norm fails the comparison below but is let past this exit, so it reaches the residual
  // tests instead of being treated as a zero right-hand side.
  const double ref = reference_norm_squared(settings, n, b);
  if (!(ref >= kZeroReferenceNorm) && !std::isnan(ref)) {
    krylov_zero_right_hand_side(n, x, settings);
    return;
  }
  const size_t nn = static_cast<size_t>(n), m1 = static_cast<size_t>(m) + 1;
  double* best_x = w;
  double* g = w + nn;
  double* correction = g + m1;
  double* z = correction + nn;
  double* basis = z + nn;
  auto V = [=](int32_t k) { return basis + static_cast<size_t>(k) * nn; };
  // One block holds H in its first m1 * m1 values, then the cosines, then the sines. With m = 30,
  // m1 is 31, so cs starts at 961 and sn at 992, inside the 1984 values allocated.
  Hessenberg storage{double_calloc(2 * m1 * (m1 + 1), __FILE__, __LINE__)};
  double* h = storage.values;  // h(j, k) at k (m + 1) + j
  double* cs = h + m1 * m1;
  double* sn = h + m1 * (m1 + 1);
  auto H = [=](int32_t j, int32_t k) -> double& { return h[static_cast<size_t>(k) * m1 + j]; };

  // v_0 = b - A x for the caller's start vector.
  copy_vector(n, b, V(0));
  operator_product_add(a, x, V(0), -1.0);
  const double res0 = std::sqrt(dot_product(n, V(0), V(0)) / ref);
  settings->initial_residual = res0;
  write_iteration_line(0, res0, true);
  monitor_add(static_cast<float>(res0));
  // The start vector counts as the first best iterate, so a solve that never improves on it hands
  // it back.
  copy_vector(n, x, best_x);
  double tol = settings->iccg_conv;
  if (!krylov_tolerance(settings, res0, 0.2, true, &tol)) {
    krylov_no_iteration(settings, res0);
    return;
  }
  if (!std::isfinite(res0) || res0 < tol) {
    krylov_finish(settings, res0 < tol, false, 0, res0, res0, 0, 0);
    return;
  }
  const int32_t limit = iteration_limit(settings, n);
  const double sqrt_ref = std::sqrt(ref);
  double best = res0, res = res0;
  int32_t best_iteration = 0, u = 0, stagnation = 0;
  bool ended = false;
  while (!ended) {
    // V(0) must hold the unnormalised residual here. Its norm becomes the whole right-hand side g
    // of the small least-squares problem.
    const double beta = std::sqrt(dot_product(n, V(0), V(0)));
    for (int32_t i = 0; i < n; ++i) V(0)[i] /= beta;
    for (size_t j = 0; j < m1; ++j) g[j] = 0.0;
    g[0] = beta;
    int32_t k = 0;
    for (;; ++k) {
      // v_(k+1) = A M^-1 v_k, orthogonalised against v_0 .. v_k
      operator_precondition(a, V(k), z);
      double* next = V(k + 1);
      for (int32_t i = 0; i < n; ++i) next[i] = 0.0;
      operator_product_add(a, z, next, 1.0);
      for (int32_t j = 0; j <= k; ++j) {
        // The coefficient is taken from next after the earlier projections were subtracted, so the
        // order of this loop is part of the method.
        const double hj = dot_product(n, next, V(j));
        H(j, k) = hj;
        const double* vj = V(j);
        for (int32_t i = 0; i < n; ++i) next[i] -= hj * vj[i];
      }
      H(k + 1, k) = std::sqrt(dot_product(n, next, next));
      for (int32_t i = 0; i < n; ++i) next[i] /= H(k + 1, k);
      for (int32_t j = 0; j < k; ++j) {
        // Column k is new, so the earlier rotations are replayed on it in order. Both entries are
        // read before either is overwritten.
        const double hj = H(j, k), hj1 = H(j + 1, k);
        H(j, k) = cs[j] * hj + sn[j] * hj1;
        H(j + 1, k) = -sn[j] * hj + cs[j] * hj1;
      }
      // The new rotation removes the entry below the diagonal. With H(k, k) = 3 and H(k + 1, k) =
      // 4, rho is 5, cs 0.6 and sn 0.8, and the diagonal becomes 0.6 * 3 + 0.8 * 4 = 5.
      double rho = std::sqrt(H(k, k) * H(k, k) + H(k + 1, k) * H(k + 1, k));
      if (rho == 0.0) rho = 1e-17;
      cs[k] = H(k, k) / rho;
      sn[k] = H(k + 1, k) / rho;
      // The new last entry needs the old g[k], so it is computed before g[k] is scaled.
      g[k + 1] = -sn[k] * g[k];
      g[k] = cs[k] * g[k];
      H(k, k) = cs[k] * H(k, k) + sn[k] * H(k + 1, k);
      ++u;
      // The last entry of the rotated g has the size of the residual norm, so each step is judged
      // without forming x.
      res = std::fabs(g[k + 1]) / sqrt_ref;
      write_iteration_line(u, res, u % 50 == 0);
      monitor_add(static_cast<float>(res));
      // Leaving here keeps k at the last finished column, so k + 1 basis vectors enter the update.
      if (res <= tol || k + 1 == m || u >= limit || !std::isfinite(res)) break;
    }
    // y = H^-1 g (back substitution into g); x += M^-1 sum y_j v_j
    for (int32_t j = k; j >= 0; --j) {
      // Only g[0] to g[k] are overwritten. g[k + 1] must survive, because the restart vector is
      // built from it.
      double s = g[j];
      for (int32_t l = j + 1; l <= k; ++l) s -= H(j, l) * g[l];
      g[j] = s / H(j, j);
    }
    for (int32_t i = 0; i < n; ++i) correction[i] = 0.0;
    for (int32_t j = 0; j <= k; ++j) {
      const double yj = g[j];
      const double* vj = V(j);
      for (int32_t i = 0; i < n; ++i) correction[i] += yj * vj[i];
    }
    // The basis spans the preconditioned space, so one solve with M turns the combined correction
    // into a change of x.
    operator_precondition(a, correction, z);
    for (int32_t i = 0; i < n; ++i) x[i] += z[i];
    // x is formed only at a cycle end, so the best iterate can only be picked there.
    if (res < best) {
      if (u > 1 && std::fabs(res - best) < tol / settings->div_factor) stagnation = 1;
      copy_vector(n, x, best_x);
      best_iteration = u;
      best = res;
    }
    if (res < tol || stagnation > settings->div_iterations || u >= limit || !std::isfinite(res))
      ended = true;
    if (ended) break;
    // Restart vector b - A x from the basis: the last residual coefficient
    // turned back through the rotations.
    for (int32_t j = k; j >= 0; --j) {
      // Starts from the surviving g[k + 1] and undoes the rotations, last one first. For a
      // one-step cycle with cs 0.6 and sn 0.8, g[1] = -0.8 beta turns into g[0] = 0.64 beta and
      // g[1] = -0.48 beta, again of norm 0.8 beta.
      g[j] = -sn[j] * g[j + 1];
      g[j + 1] *= cs[j];
    }
    // The sum goes through z because V(0) is itself one of its terms and must stay intact until
    // the end.
    for (int32_t i = 0; i < n; ++i) z[i] = 0.0;
    for (int32_t j = 0; j <= k + 1; ++j) {
      const double gj = g[j];
      const double* vj = V(j);
      for (int32_t i = 0; i < n; ++i) z[i] += gj * vj[i];
    }
    copy_vector(n, z, V(0));
  }
  // Stagnation still above the tolerance is not convergence.
  const bool converged = res < tol;
  copy_vector(n, best_x, x);
  krylov_finish(settings, converged, true, u, res, best, best_iteration, u);
}

}  // namespace

void ilugmres_real(int32_t n, int32_t, const int32_t* cols, const int32_t* counts,
                   const int32_t* rowptr, const double* lower, const double* upper,
                   const double* lf, const double* uf, double* x, const double* b, double* w,
                   _CG_ITERATION* settings) {
  KrylovTeamHolder holder{create_krylov_team(n, rowptr, counts, cols, 0, 1)};
  // The last flag marks the factors as not split by thread block, so each preconditioner solve
  // sweeps them whole.
  gmres(n, {n, cols, counts, rowptr, lower, upper, lf, uf, holder.team, false}, b, x, w, settings);
}

void ilugmres_real_code17(int32_t n, int32_t entries, const int32_t* cols, const int32_t* counts,
                          const int32_t* rowptr, const double* lower, const double* upper,
                          const double* lf, const double* uf, double* x, const double* b, double* w,
                          _CG_ITERATION* settings) {
  ilugmres_real(n, entries, cols, counts, rowptr, lower, upper, lf, uf, x, b, w, settings);
}
