// Block ICCG: one parallel region per iteration, one row block per thread.
#include "solver/block_iccg.h"

#include <omp.h>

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

// Per-thread partial sums, one cache line apart.
constexpr int32_t kStride = 8;

struct _BLOCK_SOLVE {
  const _SYMMETRIC_SYSTEM* a;
  const _BLOCK_PRODUCT_WORK* product;
  const _BLOCK_HEADS* heads;  // several blocks of the factor with their heads last
  int32_t threads;
  int32_t code;
  std::vector<double> partial;  // threads x kStride
};

// z = M^-1 r in thread t's block; with heads every thread of the team must
// call it (it holds barriers), r must be complete on entry and z is
// complete after the next barrier (the heads' blocks are not the row
// blocks).
void precondition_block(const _BLOCK_SOLVE& s, const double* r, double* z, int32_t t,
                        _ROW_BLOCK block) {
  const _SYMMETRIC_SYSTEM& a = *s.a;
  if (s.code == 1)
    symmetricGaussSeidelPreConditioning_openmp(a.rowptr, a.cols, a.counts, a.values, r, z,
                                               block.first, block.end);
  else if (s.heads != nullptr)
    heads_solve_thread(s.heads, a.rowptr, a.counts, a.cols, a.factor, a.inverse_pivots, r, z, t);
  else
    icsolv_block_openmp(a.rowptr, a.cols, a.counts, a.factor, a.inverse_pivots, r, z, block.first,
                        block.end);
}

// Rows of the block: x += alpha p, r -= alpha q, then z = M^-1 r with the
// block-local factor, the update folded into the forward sweep so r is
// read once. Returns r . r over the block (ascending rows, as the serial
// solver sums it). With heads the rows are those of the heads' block t,
// and r . z over them is returned in rz.
double update_and_precondition(const _BLOCK_SOLVE& s, double alpha, const double* p,
                               const double* q, double* x, double* r, double* z, int32_t t,
                               _ROW_BLOCK block, double* rz) {
  const _SYMMETRIC_SYSTEM& a = *s.a;
  double rr = 0.0;
  if (s.heads != nullptr) {
    heads_update_solve_thread(s.heads, a.rowptr, a.counts, a.cols, a.factor, a.inverse_pivots,
                              alpha, p, q, x, r, z, t, &rr, rz);
    return rr;
  }
  if (s.code == 1) {
    for (int32_t i = block.first; i < block.end; ++i) {
      x[i] += alpha * p[i];
      r[i] -= alpha * q[i];
      rr += r[i] * r[i];
    }
    precondition_block(s, r, z, t, block);
    return rr;
  }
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
  ic_block_scale_backward(a.rowptr, a.cols, a.counts, a.factor, a.inverse_pivots, z, block.first,
                          block.end);
  return rr;
}

// r . z over the row block.
double block_dot(const double* r, const double* z, _ROW_BLOCK block) {
  double rz = 0.0;
  for (int32_t i = block.first; i < block.end; ++i) rz += r[i] * z[i];
  return rz;
}

// Sum of slot `slot` over the threads, in thread order.
double ordered_sum(const _BLOCK_SOLVE& s, int32_t slot) {
  double sum = 0.0;
  for (int32_t t = 0; t < s.threads; ++t) sum += s.partial[static_cast<size_t>(t * kStride + slot)];
  return sum;
}

// Runs body(thread, block) in a team of s.threads threads; a smaller team is
// a logic error, an exception inside the team is rethrown after it.
template <typename Body>
void run_team(const _BLOCK_SOLVE& s, int32_t n, Body body) {
  std::exception_ptr failure = nullptr;
  int team_mismatch = 0;
#pragma omp parallel num_threads(s.threads)
  {
    if (omp_get_num_threads() != s.threads) {
#pragma omp single
      team_mismatch = 1;
    } else {
      const int32_t t = omp_get_thread_num();
      try {
        body(t, thread_row_block(n, s.threads, t));
      } catch (...) {
#pragma omp critical(qvx_block_iccg_failure)
        if (failure == nullptr) failure = std::current_exception();
      }
    }
  }
  if (failure != nullptr) std::rethrow_exception(failure);
  if (team_mismatch)
    fail_logic_error("Block ICCG: the parallel team is smaller than the " +
                     std::to_string(s.threads) + " threads of its row blocks.\n");
}

}  // namespace

void block_iccg_real_system(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
                            _CG_ITERATION* settings, int32_t threads) {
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
  _BLOCK_PRODUCT_WORK* product =
      create_block_product_work(n, a.rowptr, a.counts, a.cols, 1, threads, 0);
  // The heads the factorisation was built over.
  SharedHeadsUse heads{settings->solver != 1 && threads > 1
                           ? shared_block_heads(n, a.rowptr, a.counts, a.cols, threads)
                           : nullptr};
  _BLOCK_SOLVE s{
      &a,      product,          heads.heads,
      threads, settings->solver, std::vector<double>(static_cast<size_t>(threads * kStride), 0.0)};
  struct Release {
    _BLOCK_PRODUCT_WORK** work;
    ~Release() { free_block_product_work(work); }
  } release{&product};

  // Start: q = A x, r = b - q, z = M^-1 r, p = z; r . z and r . r.
  run_team(s, n, [&](int32_t t, _ROW_BLOCK block) {
    product_axpy_openmp(s.product, a.rowptr, a.counts, a.cols, a.values, x, q, t, block.first,
                        block.end);
    for (int32_t i = block.first; i < block.end; ++i) r[i] = b[i] - q[i];
    if (s.heads != nullptr) {
#pragma omp barrier
    }
    precondition_block(s, r, z, t, block);
    if (s.heads != nullptr) {
#pragma omp barrier
    }
    double rz = 0.0, rr = 0.0;
    for (int32_t i = block.first; i < block.end; ++i) {
      p[i] = z[i];
      rz += r[i] * z[i];
      rr += r[i] * r[i];
    }
    s.partial[static_cast<size_t>(t * kStride)] = rz;
    s.partial[static_cast<size_t>(t * kStride + 1)] = rr;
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
    run_team(s, n, [&](int32_t t, _ROW_BLOCK block) {
      // The previous iteration's bookkeeping, block by block: keep its x as
      // the best iterate, then p = z + beta p.
      if (save)
        std::memcpy(best_x + block.first, x + block.first,
                    sizeof(double) * static_cast<size_t>(block.end - block.first));
      if (!first)
        for (int32_t i = block.first; i < block.end; ++i) p[i] = z[i] + beta * p[i];
#pragma omp barrier
      product_axpy_openmp(s.product, a.rowptr, a.counts, a.cols, a.values, p, q, t, block.first,
                          block.end);
      double pq = 0.0;
      for (int32_t i = block.first; i < block.end; ++i) pq += p[i] * q[i];
      s.partial[static_cast<size_t>(t * kStride)] = pq;
#pragma omp barrier
      // Every thread forms the same alpha from the sums in thread order.
      const double alpha = rho / ordered_sum(s, 0);
      double rz = 0.0;
      const double rr = update_and_precondition(s, alpha, p, q, x, r, z, t, block, &rz);
      if (s.heads == nullptr) rz = block_dot(r, z, block);
      s.partial[static_cast<size_t>(t * kStride + 1)] = rz;
      s.partial[static_cast<size_t>(t * kStride + 2)] = rr;
    });
    const double rho_new = ordered_sum(s, 1);
    res = std::sqrt(ordered_sum(s, 2) / ref);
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
    run_team(s, n, [&](int32_t, _ROW_BLOCK block) {
      std::memcpy(x + block.first, best_x + block.first,
                  sizeof(double) * static_cast<size_t>(block.end - block.first));
    });
  settings->final_residual = watch.best;
  settings->iterations = watch.best_iteration;
}

void Block_ICCG_real_openmp(int32_t n, _SPARSE_MATRIX* matrix, const double* b, double* x,
                            double* w, _CG_ITERATION* settings) {
  block_iccg_real_system(symmetric_system_of(n, matrix), b, x, w, settings, parallel_threads);
}
