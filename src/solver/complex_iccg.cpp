// COCG and COCR for complex symmetric systems, with and without residual
// smoothing.
#include "solver/complex_iccg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "io/residual_monitor.h"
#include "io/thread_settings.h"
#include "matrix/sparse_matrix.h"
#include "solver/fused_complex_kernels.h"
#include "solver/head_ordered_blocks.h"
#include "solver/iccg_real.h"
#include "solver/krylov_common.h"
#include "solver/krylov_team.h"
#include "solver/triangular_solves.h"

namespace {

enum class Method { kCocg, kCocr };

struct _COMPLEX_VARIANT {
  Method method;
  bool smoothing;
  // Codes 0 and 13 stop on the divergence counter; 12 and 14 when the
  // residual stagnates (improves on the best by less than tol / DIV_FACTOR)
  // more often than DIV_ITERATIONS allows.
  bool stagnation_stop;
  bool small_system_limit;      // limit x 10 for n <= 9
  bool reduced_preconditioner;  // two blocks with the reduced-system flag
};

struct _COMPLEX_SYSTEM {
  int32_t n;
  const int32_t* rowptr;
  const int32_t* counts;
  const int32_t* cols;
  const double* values;
  const double* factor;
  const double* inverse_pivots;
  const _KRYLOV_TEAM* team;
  // The blocks of the factor with their heads, when it keeps the couplings
  // between blocks (the team's row blocks are then chunks of the products
  // and the vector work); null: the solve restricted to each of the team's
  // row blocks.
  const _BLOCK_HEADS* heads;
  const _HEADS_FACTOR* sweep;  // the factor in the order of the heads' sweeps
  // COCG on the folded AC system (reduced-system flag): the two-block
  // preconditioner over the whole matrix, with its work.
  const _SPARSE_MATRIX* reduced;
  cplx* block_work;
  // With heads: r . r and r . z per block of the factor in the fused
  // iterations.
  double* block_rr;
  cplx* block_rz;
};

// body(block, rows) for each row block of worker t.
template <typename Body>
void each_block(const _KRYLOV_TEAM* team, int32_t t, Body body) {
  for (int32_t u = t; u < team->threads; u += team->workers)
    body(u, thread_row_block(team->n, team->threads, u));
}

void product(const _COMPLEX_SYSTEM& a, const cplx* x, cplx* y) {
  team_symmetric_product(a.team, a.rowptr, a.counts, a.cols, a.values, x, y);
}

void precondition(const _COMPLEX_SYSTEM& a, const cplx* r, cplx* z) {
  if (a.reduced != nullptr) {
    // The trailing block is the node rows inside the solve; the folded node
    // rows lie behind the solved edge rows, and cutting the edge block at
    // their count would drop edge couplings and slow the iteration.
    const int32_t trailing = std::max(0, a.n - a.reduced->reduced_n);
    ic_solve_complex_block(a.n, trailing, a.reduced, reinterpret_cast<const double*>(r),
                           reinterpret_cast<double*>(z), reinterpret_cast<double*>(a.block_work));
    return;
  }
  if (a.heads == nullptr) {
    team_ic_solve_blocks(a.team, a.rowptr, a.counts, a.cols, a.factor, a.inverse_pivots, r, z);
    return;
  }
  const int32_t workers = a.team->workers;
  int32_t mismatch = 0;
#pragma omp parallel num_threads(workers)
  {
    if (omp_get_num_threads() != workers) {
#pragma omp single
      mismatch = 1;
    } else {
      heads_solve_team(a.sweep, r, z, omp_get_thread_num(), workers);
    }
  }
  // A smaller team solves on one thread: the same result.
  if (mismatch) heads_solve(a.sweep, r, z);
}

// z = M^-1 r in worker t's share, inside a region of the whole team: r in
// its row blocks is read, z in them is final on return. The heads' blocks
// are not the row blocks, so with heads r is completed before and z after.
void precondition_thread(const _COMPLEX_SYSTEM& a, const cplx* r, cplx* z, int32_t t) {
  if (a.heads != nullptr) {
#pragma omp barrier
    heads_solve_team(a.sweep, r, z, t, a.team->workers);
#pragma omp barrier
  } else
    each_block(a.team, t, [&](int32_t, _ROW_BLOCK block) {
      ic_solve_block(a.rowptr, a.counts, a.cols, a.factor, a.inverse_pivots, r, z, block.first,
                     block.end);
    });
}

// One COCG iteration in one region of the team (every thread on its row
// block): p = z + beta p (after the first), q = A p, alpha = rho / p^T q,
// x += alpha p, r -= alpha q, z = M^-1 r on the block; the sums p^T q, r^T z
// and |r|^2 per block, added in block order (with heads r^T z and |r|^2 per
// block of the factor). Three barriers instead of a region per kernel.
void cocg_team_iteration(const _COMPLEX_SYSTEM& a, bool update_p, cplx beta, cplx rho, cplx* p,
                         cplx* q, cplx* x, cplx* r, cplx* z, cplx* alpha_out, cplx* rho_new,
                         double* rr_out) {
  const _KRYLOV_TEAM* team = a.team;
  const int32_t blocks = team->threads, workers = team->workers;
  cplx* slots = team->partial;  // 4 per block: p^T q, r^T z, |r|^2
  int32_t mismatch = 0;
#pragma omp parallel num_threads(workers)
  {
    if (omp_get_num_threads() != workers) {
#pragma omp single
      mismatch = 1;
    } else {
      const int32_t t = omp_get_thread_num();
      if (update_p)
        each_block(team, t, [&](int32_t, _ROW_BLOCK block) {
          for (int32_t i = block.first; i < block.end; ++i) p[i] = z[i] + beta * p[i];
        });
#pragma omp barrier
      team_symmetric_product_worker(team, a.rowptr, a.counts, a.cols, a.values, p, q, t);
      each_block(team, t, [&](int32_t u, _ROW_BLOCK block) {
        cplx pq = 0.0;
        for (int32_t i = block.first; i < block.end; ++i) pq += p[i] * q[i];
        slots[4 * u] = pq;
      });
#pragma omp barrier
      cplx sum = 0.0;
      for (int32_t u = 0; u < blocks; ++u) sum += slots[4 * u];
      const cplx alpha = rho / sum;
      if (a.heads != nullptr) {
        // The step folded into the sweep over the heads' blocks.
        heads_update_solve_team(a.sweep, alpha, p, q, x, r, z, t, workers, a.block_rr, a.block_rz);
      } else {
        each_block(team, t, [&](int32_t u, _ROW_BLOCK block) {
          double rr = 0.0;
          cplx rz = 0.0;
          for (int32_t i = block.first; i < block.end; ++i) {
            x[i] += alpha * p[i];
            r[i] -= alpha * q[i];
            rr += std::norm(r[i]);
          }
          ic_solve_block(a.rowptr, a.counts, a.cols, a.factor, a.inverse_pivots, r, z, block.first,
                         block.end);
          for (int32_t i = block.first; i < block.end; ++i) rz += r[i] * z[i];
          slots[4 * u + 1] = rz;
          slots[4 * u + 2] = rr;
        });
      }
    }
  }
  refuse_small_team(mismatch, "COCG", workers);
  cplx pq = 0.0, rz = 0.0;
  double rr = 0.0;
  for (int32_t u = 0; u < blocks; ++u) pq += slots[4 * u];
  if (a.heads != nullptr)
    for (int32_t u = 0; u < a.heads->blocks; ++u) {
      rz += a.block_rz[u];
      rr += a.block_rr[u];
    }
  else
    for (int32_t u = 0; u < blocks; ++u) {
      rz += slots[4 * u + 1];
      rr += slots[4 * u + 2].real();
    }
  *alpha_out = rho / pq;
  *rho_new = rz;
  *rr_out = rr;
}

// One COCR iteration in one region of the team: p = z + beta p and
// q = w + beta q (after the first), u = M^-1 q on the block, alpha = rho /
// q^T u, x += alpha p, r -= alpha q, z -= alpha u, w = A z (into u), with
// the sums q^T u, z^T w and |r|^2 per thread, added in thread order.
void cocr_team_iteration(const _COMPLEX_SYSTEM& a, bool update_pq, cplx beta, cplx rho, cplx* p,
                         cplx* q, cplx* u, cplx* x, cplx* r, cplx* z, cplx* alpha_out,
                         cplx* rho_new, double* rr_out) {
  const _KRYLOV_TEAM* team = a.team;
  const int32_t blocks = team->threads, workers = team->workers;
  cplx* slots = team->partial;  // 4 per block: q^T u, z^T w, |r|^2
  int32_t mismatch = 0;
#pragma omp parallel num_threads(workers)
  {
    if (omp_get_num_threads() != workers) {
#pragma omp single
      mismatch = 1;
    } else {
      const int32_t t = omp_get_thread_num();
      if (update_pq)
        each_block(team, t, [&](int32_t, _ROW_BLOCK block) {
          for (int32_t i = block.first; i < block.end; ++i) {
            p[i] = z[i] + beta * p[i];
            q[i] = u[i] + beta * q[i];
          }
        });
      precondition_thread(a, q, u, t);
      each_block(team, t, [&](int32_t v, _ROW_BLOCK block) {
        cplx qu = 0.0;
        for (int32_t i = block.first; i < block.end; ++i) qu += q[i] * u[i];
        slots[4 * v] = qu;
      });
#pragma omp barrier
      cplx sum = 0.0;
      for (int32_t v = 0; v < blocks; ++v) sum += slots[4 * v];
      const cplx alpha = rho / sum;
      each_block(team, t, [&](int32_t v, _ROW_BLOCK block) {
        double rr = 0.0;
        for (int32_t i = block.first; i < block.end; ++i) {
          x[i] += alpha * p[i];
          r[i] -= alpha * q[i];
          z[i] -= alpha * u[i];
          rr += std::norm(r[i]);
        }
        slots[4 * v + 2] = rr;
      });
#pragma omp barrier
      team_symmetric_product_worker(team, a.rowptr, a.counts, a.cols, a.values, z, u, t);
      each_block(team, t, [&](int32_t v, _ROW_BLOCK block) {
        cplx zw = 0.0;
        for (int32_t i = block.first; i < block.end; ++i) zw += z[i] * u[i];
        slots[4 * v + 1] = zw;
      });
    }
  }
  refuse_small_team(mismatch, "COCR", workers);
  cplx qu = 0.0, zw = 0.0;
  double rr = 0.0;
  for (int32_t v = 0; v < blocks; ++v) {
    qu += slots[4 * v];
    zw += slots[4 * v + 1];
    rr += slots[4 * v + 2].real();
  }
  *alpha_out = rho / qu;
  *rho_new = zw;
  *rr_out = rr;
}

void copy(int32_t n, const cplx* from, cplx* to) {
  std::memcpy(static_cast<void*>(to), from, sizeof(cplx) * static_cast<size_t>(n));
}

void solve(const _COMPLEX_VARIANT& v, int32_t n, _SPARSE_MATRIX* m, const double* b_in,
           double* x_in, double* w, _CG_ITERATION* settings) {
  const double ref = reference_norm_squared_complex(settings, n, b_in);
  if (!(ref >= kZeroReferenceNorm) && !std::isnan(ref)) {
    krylov_zero_right_hand_side(2 * static_cast<int64_t>(n), x_in, settings);
    return;
  }
  const _MATRIX_PROFILE* p = m->profile;
  // With the couplings kept the blocks are those of the factor, which may
  // be more or fewer than the threads, and the team's row blocks chunks
  // counted by the size, so that the products and the vector work take
  // every thread. A factor of one block is the whole matrix's: swept in
  // thread blocks it would lose the couplings it was built with.
  const bool keep = complex_solve_keeps_block_couplings(n, settings);
  const int32_t blocks =
      settings->reduced_system == 0 ? complex_factor_blocks(n) : krylov_threads();
  const int32_t chunks = keep ? std::max(vector_chunk_count(n), blocks) : blocks;
  KrylovTeamHolder holder{create_krylov_team_blocks(n, p->row_start, p->row_counts, p->columns, 1,
                                                    chunks, krylov_threads())};
  const cplx* b = as_complex(b_in);
  cplx* x = as_complex(x_in);
  cplx* base = as_complex(w);
  const size_t nn = static_cast<size_t>(n);
  const bool two_blocks = v.reduced_preconditioner && settings->reduced_system != 0;
  // The heads the factorisation was built over.
  SharedHeadsUse heads{keep ? shared_block_heads(n, p->row_start, p->row_counts, p->columns, blocks)
                            : nullptr};
  HeadsFactorHolder sweep{heads.heads != nullptr
                              ? create_heads_factor(heads.heads, p->row_start, p->row_counts,
                                                    p->columns, m->factor, m->inverse_pivots, 2,
                                                    krylov_threads())
                              : nullptr};
  std::vector<double> block_rr(keep ? static_cast<size_t>(blocks) : 0);
  std::vector<cplx> block_rz(block_rr.size());
  const _COMPLEX_SYSTEM a{n,
                          p->row_start,
                          p->row_counts,
                          p->columns,
                          m->values,
                          m->factor,
                          m->inverse_pivots,
                          holder.team,
                          heads.heads,
                          sweep.factor,
                          two_blocks ? m : nullptr,
                          base + 5 * nn,
                          block_rr.data(),
                          block_rz.data()};
  const _KRYLOV_TEAM* team = holder.team;
  cplx *r = base, *pv = base + nn, *z = base + 2 * nn, *q = base + 3 * nn;
  // COCR keeps u = M^-1 q, then w = A z, in one vector; smoothing keeps the
  // correction d and the smoothed residual s.
  cplx* u = v.method == Method::kCocr ? base + 4 * nn : nullptr;
  const size_t next = v.method == Method::kCocr ? 5 : 4;
  cplx* d = v.smoothing ? base + next * nn : nullptr;
  cplx* s = v.smoothing ? base + (next + 1) * nn : nullptr;
  cplx* best_x = base + (v.smoothing ? next + 2 : next) * nn;

  // r = b - A x; z = M^-1 r
  product(a, x, q);
  team_for(team, [=](int32_t i) { r[i] = b[i] - q[i]; });
  precondition(a, r, z);
  copy(n, z, pv);
  cplx rho;
  if (v.method == Method::kCocg) {
    rho = team_dot(team, r, z);
  } else {
    product(a, z, q);  // q = A p
    rho = team_dot(team, z, q);
  }
  if (v.smoothing)
    team_for(team, [=](int32_t i) {
      s[i] = r[i];
      d[i] = 0.0;
    });
  const double res0 = std::sqrt(team_norm_squared(team, r) / ref);
  settings->initial_residual = res0;
  double tol = settings->iccg_conv;
  if (!iccg_start_tests(res0, x_in, reinterpret_cast<double*>(best_x), 2 * n, settings, true, &tol))
    return;

  int32_t limit = iteration_limit(settings, n);
  if (v.small_system_limit && n <= 9) limit *= 10;
  _DIVERGENCE_WATCH watch{res0, 0, 0, res0};
  int32_t stagnation = 0;
  cplx tau = 1.44 * rho, c_prev = 0.0;
  double res = res0;
  int32_t k = 0;
  bool stopped = false;
  // COCG and COCR on several threads run each iteration in one parallel
  // region.
  const bool fused =
      !v.smoothing && a.reduced == nullptr && team->threads > 1 && full_team(team->workers);
  // On one thread over the whole factor, the updates and dot products ride
  // along the product and the sweeps.
  const bool one_pass =
      !v.smoothing && a.reduced == nullptr && a.heads == nullptr && team->threads == 1;
  const _FUSED_COMPLEX_SYSTEM whole{n,
                                    a.rowptr,
                                    a.counts,
                                    a.cols,
                                    as_complex(a.values),
                                    as_complex(a.factor),
                                    as_complex(a.inverse_pivots)};
  cplx beta = 0.0;
  for (k = 1; k <= limit; ++k) {
    cplx alpha, rho_new;
    double rr = 0.0;  // |r|^2, or |s|^2 with smoothing
    if (one_pass && v.method == Method::kCocg) {
      // p = z + beta p; q = A p; alpha = rho / p^T q; x += alpha p;
      // r -= alpha q; z = M^-1 r
      alpha = rho / fused_update_product(whole, z, beta, k > 1, pv, q);
      fused_update_precondition(whole, alpha, pv, q, x, r, z, &rr, &rho_new);
    } else if (one_pass) {
      // p = z + beta p; q = w + beta q; u = M^-1 q; alpha = rho / q^T u;
      // x += alpha p; r -= alpha q; z -= alpha u; w = A z
      alpha = rho / fused_update_precondition_cocr(whole, beta, k > 1, z, pv, q, u);
      fused_update_product_cocr(whole, alpha, pv, q, x, r, z, u, &rr, &rho_new);
    } else if (fused && v.method == Method::kCocg) {
      cocg_team_iteration(a, k > 1, beta, rho, pv, q, x, r, z, &alpha, &rho_new, &rr);
    } else if (fused) {
      cocr_team_iteration(a, k > 1, beta, rho, pv, q, u, x, r, z, &alpha, &rho_new, &rr);
    } else if (v.method == Method::kCocg) {
      // q = A p; alpha = rho / p^T q
      product(a, pv, q);
      alpha = rho / team_dot(team, pv, q);
      const bool update_x = !v.smoothing;
      rr = team_sum<double>(team, [=](int32_t i) {
        if (update_x) x[i] += alpha * pv[i];
        r[i] -= alpha * q[i];
        return std::norm(r[i]);
      });
      precondition(a, r, z);
      rho_new = team_dot(team, r, z);
    } else {
      // u = M^-1 q; alpha = rho / q^T u; z -= alpha u; w = A z
      precondition(a, q, u);
      alpha = rho / team_dot(team, q, u);
      const bool update_x = !v.smoothing;
      rr = team_sum<double>(team, [=](int32_t i) {
        if (update_x) x[i] += alpha * pv[i];
        r[i] -= alpha * q[i];
        z[i] -= alpha * u[i];
        return std::norm(r[i]);
      });
      product(a, z, u);
      rho_new = team_dot(team, z, u);
    }
    if (v.smoothing) {
      // Minimal-residual smoothing: x_s += d with d = eta (c_prev d +
      // alpha p), s = eta r + (1 - eta) s, so that s = b - A x_s.
      const cplx c = 1.44 * rho_new / tau;
      const cplx eta = 1.0 / (1.0 + c);
      tau = tau * c * eta;
      const cplx dc = eta * c_prev, pc = eta * alpha;
      rr = team_sum<double>(team, [=](int32_t i) {
        d[i] = dc * d[i] + pc * pv[i];
        x[i] += d[i];
        s[i] = eta * r[i] + (1.0 - eta) * s[i];
        return std::norm(s[i]);
      });
      c_prev = c;
    }
    res = std::sqrt(rr / ref);
    write_iteration_line(k, res, k % 50 == 0);
    monitor_add(static_cast<float>(res));
    bool stop;
    if (v.stagnation_stop) {
      if (res < watch.best) {
        if (k > 1 && std::fabs(res - watch.best) < tol / settings->div_factor) stagnation = 1;
        watch.best = res;
        watch.best_iteration = k;
        copy(n, x, best_x);
      }
      stop = res < tol || stagnation > settings->div_iterations || !std::isfinite(res);
    } else {
      if (watch_residual(&watch, res, k, settings->div_factor)) copy(n, x, best_x);
      stop = watch_stops(watch, res, tol, settings->div_iterations);
    }
    if (stop) {
      stopped = true;
      break;
    }
    // beta = rho_new / rho; p = z + beta p (COCR: q = w + beta q). The
    // threaded region of the next iteration opens with these updates.
    beta = rho_new / rho;
    rho = rho_new;
    if (fused || one_pass) continue;
    const cplx bt = beta;
    if (v.method == Method::kCocg)
      team_for(team, [=](int32_t i) { pv[i] = z[i] + bt * pv[i]; });
    else
      team_for(team, [=](int32_t i) {
        pv[i] = z[i] + bt * pv[i];
        q[i] = u[i] + bt * q[i];
      });
  }
  copy(n, best_x, x);
  // A stagnating residual still above the tolerance is not convergence.
  krylov_finish(settings, stopped && res < tol, stopped, k, res, watch.best, watch.best_iteration,
                stopped ? k : limit);
}

}  // namespace

int32_t complex_factor_blocks(int32_t n) {
  return factor_blocks_by_size != 0 ? heads_factor_block_count(n) : krylov_threads();
}

bool complex_solve_keeps_block_couplings(int32_t n, const _CG_ITERATION* settings) {
  return settings->reduced_system == 0 && complex_factor_blocks(n) > 1;
}

void iccg_complex(int32_t n, _SPARSE_MATRIX* m, const double* b, double* x, double* w,
                  _CG_ITERATION* settings) {
  solve({Method::kCocg, false, false, true, true}, n, m, b, x, w, settings);
}

void ic_cocr_complex_code12(int32_t n, _SPARSE_MATRIX* m, const double* b, double* x, double* w,
                            _CG_ITERATION* settings) {
  solve({Method::kCocr, false, true, true, false}, n, m, b, x, w, settings);
}

void iccg_complex_code13(int32_t n, _SPARSE_MATRIX* m, const double* b, double* x, double* w,
                         _CG_ITERATION* settings) {
  solve({Method::kCocg, true, false, false, false}, n, m, b, x, w, settings);
}

void ic_cocr_smoothed_complex_code14(int32_t n, _SPARSE_MATRIX* m, const double* b, double* x,
                                     double* w, _CG_ITERATION* settings) {
  solve({Method::kCocr, true, true, false, false}, n, m, b, x, w, settings);
}
