// Kernels of the Krylov solvers over a team of threads.
#include "solver/krylov_team.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/thread_settings.h"

// Runs the sums, matrix products and preconditioner solves of the Krylov solvers over row blocks.
// A threaded product has two phases: each block computes its own rows of y and collects what it
// owes to earlier rows in a private slice, then, after a barrier, each block adds the overlapping
// parts of later blocks' slices to its rows. The preconditioner solves need no such exchange
// because they skip couplings that leave the block. Some kernels open their own parallel region,
// while the worker and block product variants contain a bare barrier and must be called by every
// thread of an existing region.
bool full_team(int32_t threads) {
  int32_t size = 0;
#pragma omp parallel num_threads(threads)
  {
#pragma omp single
    size = omp_get_num_threads();
  }
  return size == threads;
}

void refuse_small_team(int32_t mismatch, const char* solver, int32_t threads) {
  if (mismatch)
    fail_logic_error(std::string(solver) + ": the parallel team is smaller than the " +
                     std::to_string(threads) + " threads of its row blocks.\n");
}

// A parallel_on value other than 1 selects one thread, whatever parallel_threads says.
int32_t krylov_threads() { return parallel_on == 1 && parallel_threads > 1 ? parallel_threads : 1; }

_KRYLOV_TEAM* create_krylov_team(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                 const int32_t* cols, int32_t column_base, int32_t threads) {
  return create_krylov_team_blocks(n, rowptr, counts, cols, column_base, threads, threads);
}

_KRYLOV_TEAM* create_krylov_team_blocks(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                        const int32_t* cols, int32_t column_base, int32_t blocks,
                                        int32_t workers) {
  _KRYLOV_TEAM* team = QVX_CALLOC(_KRYLOV_TEAM, 1);
  team->n = n;
  team->threads = blocks < 1 ? 1 : blocks;
  // Workers beyond the block count would have nothing to do: 6 workers on 4 blocks become 4, and 0
  // becomes 1.
  team->workers = std::clamp(workers, 1, team->threads);
  // The products that open their own region take a serial path for one block, so the scatter
  // scratch is built only for two or more.
  if (team->threads > 1)
    team->product =
        create_block_product_work(n, rowptr, counts, cols, column_base, team->threads, 1);
  team->partial = QVX_CALLOC(cplx, 4 * static_cast<size_t>(team->threads));
  return team;
}

void free_krylov_team(_KRYLOV_TEAM** team) {
  // The caller's pointer is cleared at the end, so a second call returns here.
  if (team == nullptr || *team == nullptr) return;
  // The scratch goes first, since its pointers are held in the team itself.
  free_block_product_work(&(*team)->product);
  std::free((*team)->partial);
  std::free(*team);
  *team = nullptr;
}

cplx team_dot(const _KRYLOV_TEAM* team, const cplx* u, const cplx* v) {
  return team_sum<cplx>(team, [=](int32_t i) { return u[i] * v[i]; });
}

cplx team_dot_conjugated(const _KRYLOV_TEAM* team, const cplx* u, const cplx* v) {
  return team_sum<cplx>(team, [=](int32_t i) { return std::conj(u[i]) * v[i]; });
}

double team_norm_squared(const _KRYLOV_TEAM* team, const cplx* v) {
  // std::norm is the squared magnitude, so 3 + 4i contributes 25 and no square root is taken.
  return team_sum<double>(team, [=](int32_t i) { return std::norm(v[i]); });
}

double team_dot(const _KRYLOV_TEAM* team, const double* u, const double* v) {
  return team_sum<double>(team, [=](int32_t i) { return u[i] * v[i]; });
}

double team_dot_conjugated(const _KRYLOV_TEAM* team, const double* u, const double* v) {
  // Conjugation leaves real values unchanged, so both real dot products are the same sum.
  return team_dot(team, u, v);
}

double team_norm_squared(const _KRYLOV_TEAM* team, const double* v) { return team_dot(team, v, v); }

namespace {

// Slice of thread t: entry c - low holds what its rows scatter into row c,
// low <= c < first. The team's scratch is sized for complex values, so real
// slices fit too.
template <typename T>
T* slice_of(const _BLOCK_PRODUCT_WORK* work, int32_t t) {
  // The offset counts elements of T, so all blocks of one product must use the same T for their
  // slices to stay apart.
  return reinterpret_cast<T*>(work->partial) + work->halo_offset[t];
}

template <typename T>
void add_later_slices(const _BLOCK_PRODUCT_WORK* work, T* y, int32_t t, int32_t first,
                      int32_t end) {
  // Storage is lower triangular, so a block scatters only to rows before its own, and only later
  // blocks can owe anything to block t. The fixed order of u also keeps the rounding the same from
  // run to run.
  for (int32_t u = t + 1; u < work->threads; ++u) {
    const int32_t low = work->halo_first[u];
    const int32_t high = thread_row_block(work->n, work->threads, u).first;
    // Intersects the slice's rows [low, high) with the caller's. For a slice over rows 40 to 79
    // and a block [30, 60), entries 0 to 19 go to rows 40 to 59; without overlap the loop does not
    // run.
    const int32_t from = std::max(low, first), to = std::min(high, end);
    const T* slice = slice_of<T>(work, u);
    for (int32_t i = from; i < to; ++i) y[i] += slice[i - low];
  }
}

// Rows [first, end) of y = A x (symmetric) or y += c A x (non-symmetric):
// entries that scatter below first go to the thread's slice. The symmetric
// storage's columns ascend in each row.
void symmetric_rows(const int32_t* rowptr, const int32_t* counts, const int32_t* cols,
                    const cplx* a, const cplx* x, cplx* y, cplx* slice, int32_t low, int32_t first,
                    int32_t end) {
  // Each stored off-diagonal a(i, c) is used twice, once for row i and once for its mirror in row
  // c, while the diagonal is used once. Everything is added to y, so the caller must have cleared
  // these rows. x and y must be different arrays, because y changes while x is still being read.
  for (int32_t i = first; i < end; ++i) {
    const cplx xi = x[i];
    const int32_t start = rowptr[i], diag = rowptr[i] + counts[i];
    cplx s = a[diag] * xi;
    // The columns ascend: those below first come first.
    int32_t k = start;
    // Splitting the row at first spares a test per entry in the second loop. The subtraction of 1
    // turns the stored 1-based columns into row indices.
    for (; k < diag && cols[k] - 1 < first; ++k) {
      const int32_t c = cols[k] - 1;
      slice[c - low] += a[k] * xi;
      s += a[k] * x[c];
    }
    for (; k < diag; ++k) {
      const int32_t c = cols[k] - 1;
      y[c] += a[k] * xi;
      s += a[k] * x[c];
    }
    y[i] += s;
  }
}

template <typename T>
void asymmetric_rows(const int32_t* rowptr, const int32_t* counts, const int32_t* cols,
                     const T* lower, const T* upper, const T* x, T* y, T* slice, int32_t low,
                     double c, int32_t first, int32_t end) {
  for (int32_t i = first; i < end; ++i) {
    // The factor c enters the scattered terms here and the row sum at the end, so the slices
    // already carry it and are later added unscaled.
    const T e = c * x[i];
    const int32_t start = rowptr[i], diag = rowptr[i] + counts[i];
    T s = 0.0;
    for (int32_t k = start; k < diag; ++k) {
      const int32_t j = cols[k];
      // The test is made for every entry, so unlike symmetric_rows this loop does not depend on
      // ascending columns. upper[k] is a(j, i) and goes to row j, while lower[k] is a(i, j) and
      // stays in row i.
      if (j >= first)
        y[j] += upper[k] * e;
      else
        slice[j - low] += upper[k] * e;
      s += lower[k] * x[j];
    }
    // The diagonal comes from upper; the one in lower is not read.
    y[i] += c * s + upper[diag] * e;
  }
}

// Runs rows(first, end, slice, low) for every block of the team, then adds
// the slices.
template <typename T, typename Rows>
void threaded_product(const _KRYLOV_TEAM* team, T* y, Rows rows) {
  const _BLOCK_PRODUCT_WORK* work = team->product;
  const int32_t threads = team->threads;
#pragma omp parallel num_threads(team->workers)
  {
    const int32_t t = omp_get_thread_num(), team_size = omp_get_num_threads();
    // Stepping by the actual team size covers all blocks even when fewer threads arrive than
    // requested. With 5 blocks and 2 threads, thread 0 takes 0, 2 and 4, and thread 1 takes 1 and
    // 3.
    for (int32_t u = t; u < threads; u += team_size) {
      const _ROW_BLOCK block = thread_row_block(team->n, threads, u);
      T* slice = slice_of<T>(work, u);
      const int32_t low = work->halo_first[u];
      // Slices are reused from one product to the next, so the old contributions must be cleared
      // first.
      std::fill(slice, slice + (block.first - low), T(0.0));
      rows(block.first, block.end, slice, low);
    }
#pragma omp barrier
    // Only after the barrier are all slices complete. Each thread then writes only the rows of its
    // own blocks and merely reads the slices of others, so no locking is needed.
    for (int32_t u = t; u < threads; u += team_size) {
      const _ROW_BLOCK block = thread_row_block(team->n, threads, u);
      add_later_slices(work, y, u, block.first, block.end);
    }
  }
}

}  // namespace

void team_symmetric_product(const _KRYLOV_TEAM* team, const int32_t* rowptr, const int32_t* counts,
                            const int32_t* cols, const double* a, const cplx* x, cplx* y) {
  const cplx* ac = as_complex(a);
  if (team->threads <= 1) {
    std::fill(y, y + team->n, cplx(0.0));
    // With first and low both 0 no column lies before the block, so the slice is not written and y
    // merely fills the argument.
    symmetric_rows(rowptr, counts, cols, ac, x, y, y, 0, 0, team->n);
    return;
  }
  // A thread writes y only in its own rows before the barrier, so it
  // clears them itself.
  threaded_product(team, y, [=](int32_t first, int32_t end, cplx* slice, int32_t low) {
    std::fill(y + first, y + end, cplx(0.0));
    symmetric_rows(rowptr, counts, cols, ac, x, y, slice, low, first, end);
  });
}

void team_asymmetric_product_add(const _KRYLOV_TEAM* team, const int32_t* rowptr,
                                 const int32_t* counts, const int32_t* cols, const double* lower,
                                 const double* upper, const cplx* x, cplx* y, double c) {
  const cplx* lc = as_complex(lower);
  const cplx* uc = as_complex(upper);
  if (team->threads <= 1) {
    asymmetric_rows(rowptr, counts, cols, lc, uc, x, y, y, 0, c, 0, team->n);
    return;
  }
  // y is not cleared, unlike in the symmetric product, because the result is added to what it
  // already holds.
  threaded_product(team, y, [=](int32_t first, int32_t end, cplx* slice, int32_t low) {
    asymmetric_rows(rowptr, counts, cols, lc, uc, x, y, slice, low, c, first, end);
  });
}

void team_asymmetric_product_add(const _KRYLOV_TEAM* team, const int32_t* rowptr,
                                 const int32_t* counts, const int32_t* cols, const double* lower,
                                 const double* upper, const double* x, double* y, double c) {
  if (team->threads <= 1) {
    asymmetric_rows(rowptr, counts, cols, lower, upper, x, y, y, 0, c, 0, team->n);
    return;
  }
  threaded_product(team, y, [=](int32_t first, int32_t end, double* slice, int32_t low) {
    asymmetric_rows(rowptr, counts, cols, lower, upper, x, y, slice, low, c, first, end);
  });
}

// The complex product written out, without the checks for infinite parts
// of std::complex's operator: a branch per entry in the sweeps.
static inline cplx mul(cplx a, cplx b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

void ic_solve_block(const int32_t* rowptr, const int32_t* counts, const int32_t* cols,
                    const double* factor, const double* inverse_pivots, const cplx* r, cplx* z,
                    int32_t first, int32_t end) {
  const cplx* f = as_complex(factor);
  const cplx* d = as_complex(inverse_pivots);
  // L restricted to the block, then D, then L^T restricted to the block.
  for (int32_t i = first; i < end; ++i) {
    // Forward sweep with an implied unit diagonal; the diagonal position of factor is not read.
    // r[i] is read before z[i] is written, so the solve also works with r and z the same array.
    cplx s = r[i];
    for (int32_t k = rowptr[i], diag = rowptr[i] + counts[i]; k < diag; ++k) {
      const int32_t j = cols[k] - 1;
      if (j >= first) s -= mul(f[k], z[j]);
    }
    z[i] = s;
  }
  // The pivots come from their own array, indexed by row, and must be applied between the two
  // triangular sweeps.
  for (int32_t i = first; i < end; ++i) z[i] = mul(z[i], d[i]);
  // Row i of L serves as column i of L^T. Descending order makes z[i] final before it is
  // subtracted from earlier rows.
  for (int32_t i = end - 1; i >= first; --i) {
    const cplx zi = z[i];
    for (int32_t k = rowptr[i], diag = rowptr[i] + counts[i]; k < diag; ++k) {
      const int32_t j = cols[k] - 1;
      if (j >= first) z[j] -= mul(f[k], zi);
    }
  }
}

void team_ic_solve_blocks(const _KRYLOV_TEAM* team, const int32_t* rowptr, const int32_t* counts,
                          const int32_t* cols, const double* factor, const double* inverse_pivots,
                          const cplx* r, cplx* z) {
  // Each block reads and writes z only in its own rows, so the blocks can run in any order without
  // a barrier.
  team_blocks(team, [=](int32_t first, int32_t end) {
    ic_solve_block(rowptr, counts, cols, factor, inverse_pivots, r, z, first, end);
  });
}

void team_symmetric_product_worker(const _KRYLOV_TEAM* team, const int32_t* rowptr,
                                   const int32_t* counts, const int32_t* cols, const double* a,
                                   const cplx* x, cplx* y, int32_t t) {
  // There is no single-block path here, so the team needs at least two row blocks for product to
  // exist.
  const _BLOCK_PRODUCT_WORK* work = team->product;
  // The step is the planned worker count, not the actual team size. The region must therefore have
  // exactly team->workers threads, or the blocks of absent threads stay undone.
  for (int32_t u = t; u < team->threads; u += team->workers) {
    const _ROW_BLOCK block = thread_row_block(team->n, team->threads, u);
    cplx* slice = slice_of<cplx>(work, u);
    const int32_t low = work->halo_first[u];
    std::fill(slice, slice + (block.first - low), cplx(0.0));
    std::fill(y + block.first, y + block.end, cplx(0.0));
    symmetric_rows(rowptr, counts, cols, as_complex(a), x, y, slice, low, block.first, block.end);
  }
#pragma omp barrier
  // Must visit the same blocks as the loop before the barrier, since these are the rows of y this
  // thread owns.
  for (int32_t u = t; u < team->threads; u += team->workers) {
    const _ROW_BLOCK block = thread_row_block(team->n, team->threads, u);
    add_later_slices(work, y, u, block.first, block.end);
  }
}

void ldu_solve_block(const int32_t* rowptr, const int32_t* counts, const int32_t* cols,
                     const double* lower_factor, const double* upper_factor, const cplx* r, cplx* z,
                     int32_t first, int32_t end) {
  const cplx* L = as_complex(lower_factor);
  const cplx* U = as_complex(upper_factor);
  // Same forward sweep as in ic_solve_block, but with 0-based columns and separate lower and upper
  // factors.
  for (int32_t i = first; i < end; ++i) {
    cplx s = r[i];
    for (int32_t k = rowptr[i], diag = rowptr[i] + counts[i]; k < diag; ++k)
      if (cols[k] >= first) s -= L[k] * z[cols[k]];
    z[i] = s;
  }
  for (int32_t i = end - 1; i >= first; --i) {
    const int32_t diag = rowptr[i] + counts[i];
    // The inverse pivot sits on U's diagonal and is applied within the backward sweep, so there is
    // no separate diagonal pass. It has to come before the subtraction below, which needs the
    // final z[i].
    const cplx zi = z[i] * U[diag];
    z[i] = zi;
    for (int32_t k = rowptr[i]; k < diag; ++k)
      if (cols[k] >= first) z[cols[k]] -= U[k] * zi;
  }
}

void team_ldu_solve_blocks(const _KRYLOV_TEAM* team, const int32_t* rowptr, const int32_t* counts,
                           const int32_t* cols, const double* lower_factor,
                           const double* upper_factor, const cplx* r, cplx* z) {
  team_blocks(team, [=](int32_t first, int32_t end) {
    ldu_solve_block(rowptr, counts, cols, lower_factor, upper_factor, r, z, first, end);
  });
}

namespace {

template <typename T>
void asymmetric_product_block(const _KRYLOV_TEAM* team, const int32_t* rowptr,
                              const int32_t* counts, const int32_t* cols, const T* lower,
                              const T* upper, const T* x, T* y, int32_t t) {
  // Here t names a row block directly, so the region needs one thread per block, and the team at
  // least two blocks for product to exist.
  const _BLOCK_PRODUCT_WORK* work = team->product;
  const _ROW_BLOCK block = thread_row_block(team->n, team->threads, t);
  T* slice = slice_of<T>(work, t);
  const int32_t low = work->halo_first[t];
  std::fill(slice, slice + (block.first - low), T(0.0));
  // Clearing the block's rows and passing a factor of 1 below turns the adding kernel into y = A
  // x.
  std::fill(y + block.first, y + block.end, T(0.0));
  asymmetric_rows(rowptr, counts, cols, lower, upper, x, y, slice, low, 1.0, block.first,
                  block.end);
#pragma omp barrier
  // Reads slices filled by other threads, which must not start another product on this team before
  // the region's next barrier.
  add_later_slices(work, y, t, block.first, block.end);
}

}  // namespace

void team_asymmetric_product_block(const _KRYLOV_TEAM* team, const int32_t* rowptr,
                                   const int32_t* counts, const int32_t* cols, const double* lower,
                                   const double* upper, const cplx* x, cplx* y, int32_t t) {
  asymmetric_product_block(team, rowptr, counts, cols, as_complex(lower), as_complex(upper), x, y,
                           t);
}

void team_asymmetric_product_block(const _KRYLOV_TEAM* team, const int32_t* rowptr,
                                   const int32_t* counts, const int32_t* cols, const double* lower,
                                   const double* upper, const double* x, double* y, int32_t t) {
  asymmetric_product_block(team, rowptr, counts, cols, lower, upper, x, y, t);
}
