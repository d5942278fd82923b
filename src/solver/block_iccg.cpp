// Block ICCG: one parallel region per iteration, one row block per thread.
#include "solver/block_iccg.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "basic/failure.h"
#include "io/residual_monitor.h"
#include "io/thread_settings.h"
#include "solver/gauss_seidel.h"
#include "solver/head_ordered_blocks.h"
#include "solver/krylov_common.h"
#include "solver/solver_kernels.h"
#include "solver/thread_blocks.h"
#include "solver/triangular_solves.h"

namespace {

// Per-block partial sums, one cache line apart.
constexpr int32_t kStride = 8;

// The products and the vector work are cut into blocks row blocks (chunks
// counted by the size when the factor has heads, whose sweeps run over the
// factor's own blocks; else one per thread, the factor's blocks); a team of
// team threads takes blocks t, t + team, ... Every sum is formed block by
// block and added in block order, so the iterates depend on the block
// counts, not on the team.
struct _BLOCK_SOLVE {
  const _SYMMETRIC_SYSTEM* a;
  const _BLOCK_PRODUCT_WORK* product;
  const _BLOCK_HEADS* heads;   // several blocks of the factor with their heads last
  const _HEADS_FACTOR* sweep;  // that factor in the order of its sweeps
  int32_t blocks;
  int32_t team;
  int32_t code;
  std::vector<double> partial;  // blocks x kStride
  std::vector<double> rr;       // per block of the factor, from the sweep with heads
  std::vector<double> rz;
};

double& slot(_BLOCK_SOLVE& s, int32_t block, int32_t k) {
  return s.partial[static_cast<size_t>(block * kStride + k)];
}

// Sum of slot k over the blocks, in block order.
double ordered_sum(const _BLOCK_SOLVE& s, int32_t k) {
  double sum = 0.0;
  for (int32_t u = 0; u < s.blocks; ++u) sum += s.partial[static_cast<size_t>(u * kStride + k)];
  return sum;
}

// r . z and r . r of update_and_precondition, in block order.
void sweep_sums(const _BLOCK_SOLVE& s, double* rz, double* rr) {
  if (s.heads == nullptr) {
    *rz = ordered_sum(s, 1);
    *rr = ordered_sum(s, 2);
    return;
  }
  *rz = 0.0;
  *rr = 0.0;
  for (size_t u = 0; u < s.rz.size(); ++u) {
    *rz += s.rz[u];
    *rr += s.rr[u];
  }
}

// body(block, rows) for each block of thread t.
template <typename Body>
void each_block(const _BLOCK_SOLVE& s, int32_t t, Body body) {
  for (int32_t u = t; u < s.blocks; u += s.team) body(u, thread_row_block(s.a->n, s.blocks, u));
}

// q = A p on the blocks of thread t (two halves around a barrier).
void multiply(const _BLOCK_SOLVE& s, const double* p, double* q, int32_t t) {
  const _SYMMETRIC_SYSTEM& a = *s.a;
  each_block(s, t, [&](int32_t u, _ROW_BLOCK block) {
    product_axpy_local(s.product, a.rowptr, a.counts, a.cols, a.values, p, q, u, block.first,
                       block.end);
  });
#pragma omp barrier
  each_block(s, t, [&](int32_t u, _ROW_BLOCK block) {
    product_axpy_gather(s.product, q, u, block.first, block.end);
  });
}

// z = M^-1 r, r complete on entry; z complete after the next barrier (the
// heads' blocks are not the row blocks). Every thread of the team calls it.
void precondition(const _BLOCK_SOLVE& s, const double* r, double* z, int32_t t) {
  const _SYMMETRIC_SYSTEM& a = *s.a;
  if (s.heads != nullptr) {
    heads_solve_team(s.sweep, r, z, t, s.team);
    return;
  }
  each_block(s, t, [&](int32_t, _ROW_BLOCK block) {
    if (s.code == 1)
      symmetricGaussSeidelPreConditioning_openmp(a.rowptr, a.cols, a.counts, a.values, r, z,
                                                 block.first, block.end);
    else
      icsolv_block_openmp(a.rowptr, a.cols, a.counts, a.factor, a.inverse_pivots, r, z, block.first,
                          block.end);
  });
}

// x += alpha p, r -= alpha q, then z = M^-1 r, the update folded into the
// forward sweep so r is read once; r . z and r . r over each block's rows
// go to s.rz and s.rr per block of the factor with heads, else to slots 1
// and 2 of each row block. Without heads the factor is block-local and
// every block is swept by itself.
void update_and_precondition(_BLOCK_SOLVE& s, double alpha, const double* p, const double* q,
                             double* x, double* r, double* z, int32_t t) {
  const _SYMMETRIC_SYSTEM& a = *s.a;
  if (s.heads != nullptr) {
    heads_update_solve_team(s.sweep, alpha, p, q, x, r, z, t, s.team, s.rr.data(), s.rz.data());
    return;
  }
  each_block(s, t, [&](int32_t u, _ROW_BLOCK block) {
    double rr = 0.0;
    if (s.code == 1) {
      for (int32_t i = block.first; i < block.end; ++i) {
        x[i] += alpha * p[i];
        r[i] -= alpha * q[i];
        rr += r[i] * r[i];
      }
      symmetricGaussSeidelPreConditioning_openmp(a.rowptr, a.cols, a.counts, a.values, r, z,
                                                 block.first, block.end);
    } else {
      for (int32_t i = block.first; i < block.end; ++i) {
        x[i] += alpha * p[i];
        const double ri = r[i] - alpha * q[i];
        r[i] = ri;
        rr += ri * ri;
        double sum = ri;
        const int32_t start = a.rowptr[i], diag = start + a.counts[i];
        for (int32_t k = start; k < diag; ++k) {
          const int32_t j = a.cols[k] - 1;
          if (j >= block.first) sum -= a.factor[k] * z[j];
        }
        z[i] = sum;
      }
      ic_block_scale_backward(a.rowptr, a.cols, a.counts, a.factor, a.inverse_pivots, z,
                              block.first, block.end);
    }
    double rz = 0.0;
    for (int32_t i = block.first; i < block.end; ++i) rz += r[i] * z[i];
    slot(s, u, 1) = rz;
    slot(s, u, 2) = rr;
  });
}

// Runs body(thread) in a team of s.team threads; a smaller team is a logic
// error, an exception inside the team is rethrown after it.
template <typename Body>
void run_team(const _BLOCK_SOLVE& s, Body body) {
  std::exception_ptr failure = nullptr;
  int team_mismatch = 0;
#pragma omp parallel num_threads(s.team)
  {
    if (omp_get_num_threads() != s.team) {
#pragma omp single
      team_mismatch = 1;
    } else {
      try {
        body(static_cast<int32_t>(omp_get_thread_num()));
      } catch (...) {
#pragma omp critical(qvx_block_iccg_failure)
        if (failure == nullptr) failure = std::current_exception();
      }
    }
  }
  if (failure != nullptr) std::rethrow_exception(failure);
  if (team_mismatch)
    fail_logic_error("Block ICCG: the parallel team is smaller than the " + std::to_string(s.team) +
                     " threads asked for.\n");
}

}  // namespace

void block_iccg_real_system(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
                            _CG_ITERATION* settings, int32_t threads, int32_t blocks) {
  const int32_t n = a.n;
  if (threads < 1) threads = 1;
  const double ref = reference_norm_squared(settings, n, b);
  if (!(ref >= kZeroReferenceNorm) && !std::isnan(ref)) {
    write_check_message(" *** warning *** RHS of equation=0. \n");
    if (n > 0) std::memset(x, 0, sizeof(double) * static_cast<size_t>(n));
    settings->initial_residual = 0.0;
    settings->final_residual = 0.0;
    settings->iterations = 0;
    settings->solve_status = 1;
    return;
  }
  double *r = w, *p = w + n, *z = w + 2 * n, *best_x = w + 3 * n, *q = w + 4 * n;
  const bool keep = settings->solver != 1 && blocks > 1;
  if (!keep) blocks = threads;
  // With heads the products and the vector work take every thread.
  const int32_t chunks = keep ? std::max(vector_chunk_count(n), blocks) : blocks;
  _BLOCK_PRODUCT_WORK* product =
      create_block_product_work(n, a.rowptr, a.counts, a.cols, 1, chunks, 0);
  struct Release {
    _BLOCK_PRODUCT_WORK** work;
    ~Release() { free_block_product_work(work); }
  } release{&product};
  // The heads the factorisation was built over.
  SharedHeadsUse heads{keep ? shared_block_heads(n, a.rowptr, a.counts, a.cols, blocks) : nullptr};
  HeadsFactorHolder sweep{heads.heads != nullptr
                              ? create_heads_factor(heads.heads, a.rowptr, a.counts, a.cols,
                                                    a.factor, a.inverse_pivots, 1, threads)
                              : nullptr};
  const size_t factor_blocks = heads.heads != nullptr ? static_cast<size_t>(blocks) : 0;
  _BLOCK_SOLVE s{&a,
                 product,
                 heads.heads,
                 sweep.factor,
                 chunks,
                 std::min(threads, chunks),
                 settings->solver,
                 std::vector<double>(static_cast<size_t>(chunks) * kStride, 0.0),
                 std::vector<double>(factor_blocks, 0.0),
                 std::vector<double>(factor_blocks, 0.0)};

  // Start: q = A x, r = b - q, z = M^-1 r, p = z; r . z and r . r.
  run_team(s, [&](int32_t t) {
    multiply(s, x, q, t);
    each_block(s, t, [&](int32_t, _ROW_BLOCK block) {
      for (int32_t i = block.first; i < block.end; ++i) r[i] = b[i] - q[i];
    });
#pragma omp barrier
    precondition(s, r, z, t);
#pragma omp barrier
    each_block(s, t, [&](int32_t u, _ROW_BLOCK block) {
      double rz = 0.0, rr = 0.0;
      for (int32_t i = block.first; i < block.end; ++i) {
        p[i] = z[i];
        rz += r[i] * z[i];
        rr += r[i] * r[i];
      }
      slot(s, u, 0) = rz;
      slot(s, u, 1) = rr;
    });
  });
  double rho = ordered_sum(s, 0);
  const double res0 = std::sqrt(ordered_sum(s, 1) / ref);
  settings->initial_residual = res0;
  double tol = settings->iccg_conv;
  if (!iccg_start_tests(res0, x, best_x, n, settings, true, &tol)) return;

  _DIVERGENCE_WATCH watch{res0, 0, 0, res0};
  double res = res0, beta = 0.0;
  int32_t k = 0;
  bool finished = false, copy_best = false;
  const int32_t limit = iteration_limit(settings, n);
  for (k = 1; k <= limit; ++k) {
    const bool first = k == 1, save = copy_best;
    run_team(s, [&](int32_t t) {
      // The previous iteration's bookkeeping, block by block: keep its x as
      // the best iterate, then p = z + beta p.
      each_block(s, t, [&](int32_t, _ROW_BLOCK block) {
        if (save)
          std::memcpy(best_x + block.first, x + block.first,
                      sizeof(double) * static_cast<size_t>(block.end - block.first));
        if (!first)
          for (int32_t i = block.first; i < block.end; ++i) p[i] = z[i] + beta * p[i];
      });
#pragma omp barrier
      multiply(s, p, q, t);
      each_block(s, t, [&](int32_t u, _ROW_BLOCK block) {
        double pq = 0.0;
        for (int32_t i = block.first; i < block.end; ++i) pq += p[i] * q[i];
        slot(s, u, 0) = pq;
      });
#pragma omp barrier
      // Every thread forms the same alpha from the sums in block order.
      const double alpha = rho / ordered_sum(s, 0);
      update_and_precondition(s, alpha, p, q, x, r, z, t);
    });
    double rho_new = 0.0, rr = 0.0;
    sweep_sums(s, &rho_new, &rr);
    res = std::sqrt(rr / ref);
    write_iteration_line(k, res, k % 50 == 0);
    monitor_add(static_cast<float>(res));
    copy_best = watch_residual(&watch, res, k, settings->div_factor);
    if (watch_stops(watch, res, tol, settings->div_iterations)) {
      finished = true;
      break;
    }
    beta = rho_new / rho;
    rho = rho_new;
  }
  if (finished) {
    settings->solve_status = res < tol ? 1 : 0;
    if (res >= tol) write_iteration_line(k, res, true);
    settings->total_iterations += k;
  } else {
    settings->solve_status = 0;
    settings->total_iterations += limit;
  }
  // x holds the last iterate; it is the best one unless a later iterate
  // was worse.
  if (watch.best_iteration != (finished ? k : limit))
    run_team(s, [&](int32_t t) {
      each_block(s, t, [&](int32_t, _ROW_BLOCK block) {
        std::memcpy(x + block.first, best_x + block.first,
                    sizeof(double) * static_cast<size_t>(block.end - block.first));
      });
    });
  settings->final_residual = watch.best;
  settings->iterations = watch.best_iteration;
}

void Block_ICCG_real_openmp(int32_t n, _SPARSE_MATRIX* matrix, const double* b, double* x,
                            double* w, _CG_ITERATION* settings) {
  block_iccg_real_system(symmetric_system_of(n, matrix), b, x, w, settings,
                         std::max<int32_t>(parallel_threads, 1),
                         block_iccg_factor_blocks(n, settings));
}

int32_t block_iccg_factor_blocks(int32_t n, const _CG_ITERATION* settings) {
  return factor_blocks_by_size != 0 && settings->reduced_system == 0
             ? heads_factor_block_count(n)
             : std::max<int32_t>(parallel_threads, 1);
}

bool block_iccg_runs(int32_t n, int32_t solver_code, const _CG_ITERATION* settings) {
  if (parallel_state == 0 || parallel_on == 2 || (solver_code != 0 && solver_code != 1))
    return false;
  if (factor_blocks_by_size == 0 || settings->solver == 1 || settings->reduced_system != 0)
    return parallel_on == 1;
  return heads_factor_block_count(n) > 1;
}
