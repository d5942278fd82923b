// Vector and matrix kernels of the Krylov solvers, real and complex, run by
// a team of threads over the row blocks of thread_row_block: unconjugated
// and conjugated dot products, norms, element-wise updates, and the
// products with the symmetric and the non-symmetric storage. With one
// thread they run on the calling thread without a parallel region.
//
// Dot products are summed per thread and then in thread order, so a given
// thread count gives bit-identical results. Vectors are arrays of
// std::complex<double> (the interleaved pairs of the system arrays).
#pragma once

#include <omp.h>

#include <complex>
#include <cstdint>

#include "solver/solver_kernels.h"
#include "solver/thread_blocks.h"

using cplx = std::complex<double>;

inline cplx* as_complex(double* v) { return reinterpret_cast<cplx*>(v); }
inline const cplx* as_complex(const double* v) { return reinterpret_cast<const cplx*>(v); }

// The team of one solve; owns the scratch of the threaded products. The
// rows are cut into threads row blocks; workers threads (at most threads)
// run them, each taking blocks t, t + workers, ..., so the sums depend on
// the block count only.
struct _KRYLOV_TEAM {
  int32_t n;
  int32_t threads;               // row blocks
  int32_t workers;               // threads of the parallel regions
  _BLOCK_PRODUCT_WORK* product;  // null for one block
  cplx* partial;                 // four sums per block: one cache line each
};

// Number of threads the Krylov solvers use: parallel_threads when the run
// asks for several, else 1.
int32_t krylov_threads();

// Builds the team for a pattern (columns counted from column_base, 1 or 0)
// of n rows; allocation failures end the job. Freed with free_krylov_team
// (null accepted).
_KRYLOV_TEAM* create_krylov_team(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                 const int32_t* cols, int32_t column_base, int32_t threads);
// The same with blocks row blocks run by workers threads (1 <= workers <=
// blocks; more are cut back to blocks).
_KRYLOV_TEAM* create_krylov_team_blocks(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                        const int32_t* cols, int32_t column_base, int32_t blocks,
                                        int32_t workers);
void free_krylov_team(_KRYLOV_TEAM** team);

// Owns a team for the lifetime of a solve.
struct KrylovTeamHolder {
  _KRYLOV_TEAM* team;
  ~KrylovTeamHolder() { free_krylov_team(&team); }
};

// True when a parallel region of threads threads gets all of them: the
// solvers that run an iteration in one region with barriers need the whole
// team, one thread per row block.
bool full_team(int32_t threads);

// Ends the job with a logic error naming the solver when a region of such a
// solver found its team smaller than its row blocks (mismatch non-zero).
void refuse_small_team(int32_t mismatch, const char* solver, int32_t threads);

// Runs body(i) for every row i, split over the team's row blocks.
template <typename Body>
void team_for(const _KRYLOV_TEAM* team, Body body) {
  const int32_t n = team->n, threads = team->threads;
  if (threads <= 1) {
    for (int32_t i = 0; i < n; ++i) body(i);
    return;
  }
#pragma omp parallel num_threads(team->workers)
  {
    const int32_t t = omp_get_thread_num(), team_size = omp_get_num_threads();
    // A smaller team than asked for takes over the missing blocks.
    for (int32_t u = t; u < threads; u += team_size) {
      const _ROW_BLOCK block = thread_row_block(n, threads, u);
      for (int32_t i = block.first; i < block.end; ++i) body(i);
    }
  }
}

// Runs body(first, end) once for every row block of the team.
template <typename Body>
void team_blocks(const _KRYLOV_TEAM* team, Body body) {
  const int32_t n = team->n, threads = team->threads;
  if (threads <= 1) {
    body(0, n);
    return;
  }
#pragma omp parallel num_threads(team->workers)
  {
    const int32_t t = omp_get_thread_num(), team_size = omp_get_num_threads();
    for (int32_t u = t; u < threads; u += team_size) {
      const _ROW_BLOCK block = thread_row_block(n, threads, u);
      body(block.first, block.end);
    }
  }
}

inline cplx to_slot(double s) { return cplx(s, 0.0); }
inline cplx to_slot(cplx s) { return s; }
template <typename T>
T from_slot(cplx s);
template <>
inline double from_slot<double>(cplx s) {
  return s.real();
}
template <>
inline cplx from_slot<cplx>(cplx s) {
  return s;
}

// Sum over the rows of term(i) (double or cplx), per thread and then in
// thread order.
template <typename T, typename Term>
T team_sum(const _KRYLOV_TEAM* team, Term term) {
  const int32_t n = team->n, threads = team->threads;
  if (threads <= 1) {
    T s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += term(i);
    return s;
  }
  cplx* partial = team->partial;
#pragma omp parallel num_threads(team->workers)
  {
    const int32_t t = omp_get_thread_num(), team_size = omp_get_num_threads();
    for (int32_t u = t; u < threads; u += team_size) {
      const _ROW_BLOCK block = thread_row_block(n, threads, u);
      T s = 0.0;
      for (int32_t i = block.first; i < block.end; ++i) s += term(i);
      partial[4 * u] = to_slot(s);
    }
  }
  T s = 0.0;
  for (int32_t u = 0; u < threads; ++u) s += from_slot<T>(partial[4 * u]);
  return s;
}

// u^T v (no conjugation), u^H v, and sum |v_i|^2; the real twins.
cplx team_dot(const _KRYLOV_TEAM* team, const cplx* u, const cplx* v);
cplx team_dot_conjugated(const _KRYLOV_TEAM* team, const cplx* u, const cplx* v);
double team_norm_squared(const _KRYLOV_TEAM* team, const cplx* v);
double team_dot(const _KRYLOV_TEAM* team, const double* u, const double* v);
double team_dot_conjugated(const _KRYLOV_TEAM* team, const double* u, const double* v);
double team_norm_squared(const _KRYLOV_TEAM* team, const double* v);

// y = A x for the symmetric storage (1-based columns), complex values.
void team_symmetric_product(const _KRYLOV_TEAM* team, const int32_t* rowptr, const int32_t* counts,
                            const int32_t* cols, const double* a, const cplx* x, cplx* y);

// y += c A x for the non-symmetric storage (0-based columns, team built
// with column_base 0), complex and real values.
void team_asymmetric_product_add(const _KRYLOV_TEAM* team, const int32_t* rowptr,
                                 const int32_t* counts, const int32_t* cols, const double* lower,
                                 const double* upper, const cplx* x, cplx* y, double c);
void team_asymmetric_product_add(const _KRYLOV_TEAM* team, const int32_t* rowptr,
                                 const int32_t* counts, const int32_t* cols, const double* lower,
                                 const double* upper, const double* x, double* y, double c);

// Preconditioner solves restricted to the team's row blocks (couplings to
// other blocks dropped), the blocks solved at once: the complex symmetric
// incomplete-Cholesky solve (1-based columns) and the complex LDU solve
// (0-based columns). With one thread they are the whole-matrix solves.
void team_ic_solve_blocks(const _KRYLOV_TEAM* team, const int32_t* rowptr, const int32_t* counts,
                          const int32_t* cols, const double* factor, const double* inverse_pivots,
                          const cplx* r, cplx* z);
void team_ldu_solve_blocks(const _KRYLOV_TEAM* team, const int32_t* rowptr, const int32_t* counts,
                           const int32_t* cols, const double* lower_factor,
                           const double* upper_factor, const cplx* r, cplx* z);

// For a team whose every worker runs inside one parallel region of
// team->workers threads: the rows of y = A x (symmetric storage, 1-based
// columns) in worker t's blocks t, t + workers, ...; one barrier inside, so
// every thread of the region must call it. y is complete in those rows on
// return; a block's slice stays in use until the region's next barrier.
void team_symmetric_product_worker(const _KRYLOV_TEAM* team, const int32_t* rowptr,
                                   const int32_t* counts, const int32_t* cols, const double* a,
                                   const cplx* x, cplx* y, int32_t t);
// The complex incomplete-Cholesky solve restricted to rows [first, end).
void ic_solve_block(const int32_t* rowptr, const int32_t* counts, const int32_t* cols,
                    const double* factor, const double* inverse_pivots, const cplx* r, cplx* z,
                    int32_t first, int32_t end);
// Thread t's rows of y = A x for the non-symmetric storage (0-based
// columns), in a region of team->threads threads (one per row block; every
// thread calls it): one barrier inside, y complete in t's rows on return.
void team_asymmetric_product_block(const _KRYLOV_TEAM* team, const int32_t* rowptr,
                                   const int32_t* counts, const int32_t* cols, const double* lower,
                                   const double* upper, const cplx* x, cplx* y, int32_t t);
void team_asymmetric_product_block(const _KRYLOV_TEAM* team, const int32_t* rowptr,
                                   const int32_t* counts, const int32_t* cols, const double* lower,
                                   const double* upper, const double* x, double* y, int32_t t);
// The complex LDU solve restricted to rows [first, end) (0-based columns).
void ldu_solve_block(const int32_t* rowptr, const int32_t* counts, const int32_t* cols,
                     const double* lower_factor, const double* upper_factor, const cplx* r, cplx* z,
                     int32_t first, int32_t end);
