// Vector and sparse-matrix kernels of the iterative solvers.
#include "solver/solver_kernels.h"

#include <omp.h>

#include <algorithm>
#include <cstring>

#include "basic/allocation.h"
#include "solver/thread_blocks.h"

// Computes the vector sums and matrix products of the iterative solvers, serially or by the
// threads of a parallel region. The products visit each stored off-diagonal entry once and use it
// twice, gathering into its own row and scattering into the row of its column. With rows split
// among threads, scattering can cross into an earlier block, so create_block_product_work sizes
// one slice per thread, the threads write their own rows and slice, and after a barrier each adds
// the later threads' slices to its rows. The reference norm routines reuse the plain sums.
double dot_product(int32_t n, const double* u, const double* v) {
  double s = 0.0;
  for (int32_t k = 0; k < n; ++k) s += u[k] * v[k];
  return s;
}

// The factor s only scales the imaginary part of u. For u = 1 + 2i and v = 3 + 4i, s = -1 gives 11
// - 2i and s = +1 gives -5 + 10i.
void complex_dot(int32_t n, const double* u, const double* v, double* re, double* im, double s) {
  double sr = 0.0, si = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    const double ur = u[2 * k], ui = s * u[2 * k + 1];
    const double vr = v[2 * k], vi = v[2 * k + 1];
    sr += ur * vr - ui * vi;
    si += ur * vi + ui * vr;
  }
  *re = sr;
  *im = si;
}

double complex_norm_squared(int32_t n, const double* v) {
  double s = 0.0;
  for (int32_t k = 0; k < 2 * n; ++k) s += v[k] * v[k];
  return s;
}

void symmetric_matrix_vector_product(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                     const int32_t* cols, const double* a, const double* x,
                                     double* y) {
  // Has to precede the memset: a negative n converted to size_t would become a huge length.
  if (n < 1) return;
  // All of y is cleared first because a row also adds to the y of earlier rows. For the same
  // reason x and y must be different arrays.
  std::memset(y, 0, sizeof(double) * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const double xi = x[i];
    const int32_t start = rowptr[i], diag = rowptr[i] + counts[i];
    // Example: the matrix with rows (2, 1) and (1, 3) is stored as a = {2, 1, 3}, counts = {0, 1},
    // cols = {1, 1, 2}. With x = (1, 2), row 0 gives y_0 = 2; row 1 scatters 1 * 2 into y_0 and
    // gathers 3 * 2 + 1 * 1, so y = (4, 7).
    double s = a[diag] * xi;
    // Row i's lower entry a_ic also stands for a_ci: gather into y_i,
    // scatter into y_c.
    for (int32_t k = start; k < diag; ++k) {
      const int32_t c = cols[k] - 1;
      y[c] += a[k] * xi;
      s += x[c] * a[k];
    }
    y[i] += s;
  }
}

void symmetric_matrix_vector_product_complex(int32_t n, const int32_t* rowptr,
                                             const int32_t* counts, const int32_t* cols,
                                             const double* a, const double* x, double* y) {
  if (n < 1) return;
  std::memset(y, 0, sizeof(double) * 2 * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const double xr = x[2 * i], xi = x[2 * i + 1];
    // Positions count complex pairs, so position k is found at a[2k] and a[2k + 1].
    const int32_t start = rowptr[i], diag = rowptr[i] + counts[i];
    double sr = a[2 * diag] * xr - a[2 * diag + 1] * xi;
    double si = a[2 * diag] * xi + a[2 * diag + 1] * xr;
    for (int32_t k = start; k < diag; ++k) {
      const int32_t c = cols[k] - 1;
      const double ar = a[2 * k], ai = a[2 * k + 1];
      y[2 * c] += ar * xr - ai * xi;
      y[2 * c + 1] += ar * xi + ai * xr;
      sr += ar * x[2 * c] - ai * x[2 * c + 1];
      si += ar * x[2 * c + 1] + ai * x[2 * c];
    }
    y[2 * i] += sr;
    y[2 * i + 1] += si;
  }
}

void asymmetric_matrix_vector_add(int32_t n, const int32_t* cols, const int32_t* counts,
                                  const double* lower, const double* upper, const double* x,
                                  double* y, double c) {
  // Row starts are a running sum of counts plus one for the diagonal: counts {0, 1, 2} put the
  // rows at 0, 1 and 3 and the diagonals at 0, 2 and 5. Rows must therefore be packed without
  // gaps.
  int32_t start = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The factor c enters here for the scattered terms and the diagonal, and once more on the
    // gathered sum s, so each term is scaled exactly once.
    const double e = c * x[i];
    const int32_t diag = start + counts[i];
    double s = 0.0;
    for (int32_t k = start; k < diag; ++k) {
      const int32_t j = cols[k];
      y[j] += upper[k] * e;
      s += x[j] * lower[k];
    }
    y[i] += c * s;
    // The target row is read from cols[diag], so the diagonal's slot in cols must hold i itself.
    // The diagonal slot of lower is not read.
    y[cols[diag]] += e * upper[diag];
    start = diag + 1;
  }
}

void asymmetric_matrix_vector_add_complex(int32_t n, const int32_t* cols, const int32_t* counts,
                                          const double* lower, const double* upper, const double* x,
                                          double* y, double c) {
  int32_t start = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double er = c * x[2 * i], ei = c * x[2 * i + 1];
    const int32_t diag = start + counts[i];
    double sr = 0.0, si = 0.0;
    for (int32_t k = start; k < diag; ++k) {
      const int32_t j = cols[k];
      const double ur = upper[2 * k], ui = upper[2 * k + 1];
      y[2 * j] += ur * er - ui * ei;
      y[2 * j + 1] += ur * ei + ui * er;
      const double lr = lower[2 * k], li = lower[2 * k + 1];
      sr += lr * x[2 * j] - li * x[2 * j + 1];
      si += lr * x[2 * j + 1] + li * x[2 * j];
    }
    y[2 * i] += c * sr;
    y[2 * i + 1] += c * si;
    const int32_t d = cols[diag];
    const double ur = upper[2 * diag], ui = upper[2 * diag + 1];
    y[2 * d] += ur * er - ui * ei;
    y[2 * d + 1] += ur * ei + ui * er;
    // Steps over the diagonal to the first entry of the next row.
    start = diag + 1;
  }
}

_BLOCK_PRODUCT_WORK* create_block_product_work(int32_t n, const int32_t* rowptr,
                                               const int32_t* counts, const int32_t* cols,
                                               int32_t column_base, int32_t threads,
                                               int32_t complex_values) {
  // The offsets below need at least one block, so a count below one is treated as one.
  if (threads < 1) threads = 1;
  auto* work = QVX_CALLOC(_BLOCK_PRODUCT_WORK, 1);
  work->n = n;
  work->threads = threads;
  work->halo_first = int_calloc(static_cast<size_t>(threads), __FILE__, __LINE__);
  work->halo_offset = QVX_CALLOC(int64_t, static_cast<size_t>(threads) + 1);
  for (int32_t t = 0; t < threads; ++t) {
    const _ROW_BLOCK block = thread_row_block(n, threads, t);
    // Starting from the block's own first row leaves an empty slice for a block that reaches no
    // earlier column.
    int32_t low = block.first;
    // Columns ascend, so the first entry of a row is its lowest. A block [4, 8) whose lowest
    // column is 1 gets halo_first 1 and a slice of three values, for columns 1 to 3. The products
    // index slices with these bounds, so the pattern must not change while the scratch is in use.
    for (int32_t i = block.first; i < block.end; ++i)
      if (counts[i] > 0) low = std::min(low, cols[rowptr[i]] - column_base);
    work->halo_first[t] = low;
    work->halo_offset[t + 1] = work->halo_offset[t] + (block.first - low);
  }
  // Offsets count columns even for complex values; only the allocation is doubled.
  const int64_t values = work->halo_offset[threads] * (complex_values ? 2 : 1);
  work->partial =
      values > 0 ? double_calloc(static_cast<size_t>(values), __FILE__, __LINE__) : nullptr;
  return work;
}

// Accepts null at either level and clears the caller's pointer, so a repeated call does nothing.
void free_block_product_work(_BLOCK_PRODUCT_WORK** work) {
  if (work == nullptr || *work == nullptr) return;
  std::free((*work)->halo_first);
  std::free((*work)->halo_offset);
  std::free((*work)->partial);
  std::free(*work);
  *work = nullptr;
}

// Adds the slices of the threads after t that reach into rows [first, end).
static void add_later_slices(const _BLOCK_PRODUCT_WORK* work, double* y, int32_t thread,
                             int32_t first, int32_t end) {
  // Only later threads matter, because the stored columns lie in the lower triangle and a block
  // scatters only into itself or earlier blocks.
  for (int32_t u = thread + 1; u < work->threads; ++u) {
    const int32_t low = work->halo_first[u];
    const int32_t high = thread_row_block(work->n, work->threads, u).first;
    // Intersects the slice's columns [low, high) with the caller's rows. A slice over [1, 4) and
    // rows [2, 4) add slice[1] and slice[2] to y[2] and y[3]; without overlap the loop does not
    // run.
    const int32_t from = std::max(low, first), to = std::min(high, end);
    const double* slice = work->partial + work->halo_offset[u];
    for (int32_t i = from; i < to; ++i) y[i] += slice[i - low];
  }
}

void product_axpy_local(const _BLOCK_PRODUCT_WORK* work, const int32_t* rowptr,
                        const int32_t* counts, const int32_t* cols, const double* a,
                        const double* x, double* y, int32_t thread, int32_t first, int32_t end) {
  // Slice entry c - low holds column c, low <= c < first.
  const int32_t low = work->halo_first[thread];
  double* slice = work->partial + work->halo_offset[thread];
  // The slice still holds the previous product, so it is cleared before the scattering.
  for (int32_t i = 0; i < first - low; ++i) slice[i] = 0.0;
  // The block's rows are cleared in a pass of their own, since later rows of the block scatter
  // into earlier ones.
  for (int32_t i = first; i < end; ++i) y[i] = 0.0;
  for (int32_t i = first; i < end; ++i) {
    const double xi = x[i];
    const int32_t start = rowptr[i], diag = rowptr[i] + counts[i];
    double s = a[diag] * xi;
    // The columns ascend: those of earlier blocks, which go to the slice,
    // come first, so the loops need no test per entry.
    int32_t k = start;
    for (; k < diag && cols[k] - 1 < first; ++k) {
      const int32_t c = cols[k] - 1;
      slice[c - low] += a[k] * xi;
      s += x[c] * a[k];
    }
    for (; k < diag; ++k) {
      const int32_t c = cols[k] - 1;
      y[c] += a[k] * xi;
      s += x[c] * a[k];
    }
    y[i] += s;
  }
}

// May run only once the local halves of all later blocks are complete, as it reads their slices.
void product_axpy_gather(const _BLOCK_PRODUCT_WORK* work, double* y, int32_t block, int32_t first,
                         int32_t end) {
  add_later_slices(work, y, block, first, end);
}

void product_axpy_openmp(const _BLOCK_PRODUCT_WORK* work, const int32_t* rowptr,
                         const int32_t* counts, const int32_t* cols, const double* a,
                         const double* x, double* y, int32_t thread, int32_t first, int32_t end) {
  // The barrier that follows binds to the enclosing parallel region, so the whole team has to make
  // this call, even a thread with an empty block.
  product_axpy_local(work, rowptr, counts, cols, a, x, y, thread, first, end);
#pragma omp barrier
  add_later_slices(work, y, thread, first, end);
}

void multi_matrix_vector_openmp(const _BLOCK_PRODUCT_WORK* work, const int32_t* rowptr,
                                const int32_t* counts, const int32_t* cols, const double* lower,
                                const double* upper, const double* x, double* y, double c,
                                int32_t thread, int32_t first, int32_t end) {
  // Unlike product_axpy_local, this clears only the slice: y keeps its content and the product is
  // added to it.
  const int32_t low = work->halo_first[thread];
  double* slice = work->partial + work->halo_offset[thread];
  for (int32_t i = 0; i < first - low; ++i) slice[i] = 0.0;
  for (int32_t i = first; i < end; ++i) {
    const double e = c * x[i];
    const int32_t start = rowptr[i], diag = rowptr[i] + counts[i];
    double s = 0.0;
    for (int32_t k = start; k < diag; ++k) {
      const int32_t j = cols[k];
      // Columns from first on belong to this thread's rows and go straight to y; lower ones are
      // owned by an earlier thread, which may be writing them now, and go to the slice.
      if (j >= first)
        y[j] += upper[k] * e;
      else
        slice[j - low] += upper[k] * e;
      s += x[j] * lower[k];
    }
    y[i] += c * s + e * upper[diag];
  }
#pragma omp barrier
  add_later_slices(work, y, thread, first, end);
}

double reference_norm_squared(_CG_ITERATION* settings, int32_t n, const double* b) {
  // The stored norm is returned without looking at b, so it must have been set before.
  if (settings->recompute_reference_norm == 0) return settings->reference_norm;
  const double* v = settings->reference_vector != nullptr ? settings->reference_vector : b;
  settings->reference_norm = n < 1 ? 0.0 : dot_product(n, v, v);
  return settings->reference_norm;
}

// Shares the stored reference_norm with the real form; only the sum over 2n reals differs.
double reference_norm_squared_complex(_CG_ITERATION* settings, int32_t n, const double* b) {
  if (settings->recompute_reference_norm == 0) return settings->reference_norm;
  const double* v = settings->reference_vector != nullptr ? settings->reference_vector : b;
  settings->reference_norm = n < 1 ? 0.0 : complex_norm_squared(n, v);
  return settings->reference_norm;
}
