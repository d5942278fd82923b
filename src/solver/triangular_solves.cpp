// Incomplete-Cholesky triangular solves.
#include "solver/triangular_solves.h"

#include <cstdio>
#include <cstring>

#include "io/files.h"
#include "matrix/sparse_matrix.h"
#include "solver/thread_blocks.h"

// z = D^-1 z and the backward sweep L^T over rows [first, end), entries
// with columns (0-based) at least low.
static void scale_backward(const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                           const double* factor, const double* inverse_pivots, double* z,
                           int32_t first, int32_t end, int32_t low) {
  // All rows are scaled before the sweep starts, because the sweep subtracts from earlier rows and
  // those must already hold their scaled values.
  for (int32_t i = first; i < end; ++i) z[i] *= inverse_pivots[i];
  // L is stored by rows, so L^T is applied by scattering: once row i is reached, all later rows
  // have subtracted their share and z[i] is final.
  for (int32_t i = end - 1; i >= first; --i) {
    const double zi = z[i];
    // counts[i] is the number of off-diagonal entries, which puts the diagonal at start +
    // counts[i]. The sweep stops before it, as the factor's diagonal is taken as one.
    const int32_t start = rowptr[i], diag = start + counts[i];
    for (int32_t k = start; k < diag; ++k) {
      const int32_t j = cols[k] - 1;
      if (j >= low) z[j] -= factor[k] * zi;
    }
  }
}

// Forward L y = r, scaling z = D^-1 y and backward L^T z over rows [first,
// end), using only entries whose column (0-based) is at least low.
static void block_solve(const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                        const double* factor, const double* inverse_pivots, const double* r,
                        double* z, int32_t first, int32_t end, int32_t low) {
  // Rows ascend, so each z[j] used below is already solved. Example with L21 = 0.5, inverse pivots
  // {0.25, 0.5} and r = {4, 4}: the forward sweep gives {4, 2}, scaling {1, 1}, the backward sweep
  // {0.5, 1}.
  for (int32_t i = first; i < end; ++i) {
    double s = r[i];
    const int32_t start = rowptr[i], diag = start + counts[i];
    for (int32_t k = start; k < diag; ++k) {
      const int32_t j = cols[k] - 1;
      // Entries left of low are dropped here and in the backward sweep alike, which keeps the
      // preconditioner symmetric.
      if (j >= low) s -= factor[k] * z[j];
    }
    z[i] = s;
  }
  scale_backward(rowptr, cols, counts, factor, inverse_pivots, z, first, end, low);
}

void ic_block_scale_backward(const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                             const double* factor, const double* inverse_pivots, double* z,
                             int32_t first, int32_t end) {
  // For callers that have done the forward sweep themselves: z enters holding y. Passing first as
  // low confines the sweep to the block's own rows.
  scale_backward(rowptr, cols, counts, factor, inverse_pivots, z, first, end, first);
}

void ic_solve(int32_t n, const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
              const double* factor, const double* inverse_pivots, const double* r, double* z) {
  if (n < 1) return;
  // A low of 0 keeps every entry, so this is the full solve with no couplings dropped.
  block_solve(rowptr, cols, counts, factor, inverse_pivots, r, z, 0, n, 0);
}

void ic_solve_parallel(int32_t n, const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                       const double* factor, const double* inverse_pivots, const double* r,
                       double* z, int32_t blocks) {
  // Couplings between blocks are ignored, so the result depends on the block count and equals
  // ic_solve only for one block or when no entry crosses a boundary. For n = 10 and 4 blocks the
  // rows are 0-2, 3-5, 6-8 and 9; blocks past the end are empty and do nothing.
  for (int32_t t = 0; t < blocks; ++t) {
    const _ROW_BLOCK block = thread_row_block(n, blocks, t);
    block_solve(rowptr, cols, counts, factor, inverse_pivots, r, z, block.first, block.end,
                block.first);
  }
}

void icsolv_block_openmp(const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                         const double* factor, const double* inverse_pivots, const double* r,
                         double* z, int32_t first, int32_t end) {
  // z is read and written only inside [first, end), so different blocks do not depend on each
  // other's results.
  block_solve(rowptr, cols, counts, factor, inverse_pivots, r, z, first, end, first);
}

void ic_solve_scaled(int32_t n, const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                     const double* factor, const double* r, double* z) {
  for (int32_t i = 0; i < n; ++i) {
    double s = r[i];
    const int32_t start = rowptr[i], diag = start + counts[i];
    for (int32_t k = start; k < diag; ++k) s -= factor[k] * z[cols[k] - 1];
    // Here the inverse pivot sits in the factor's own diagonal slot, and the off-diagonal entries
    // are not divided by the pivots, so scaling belongs to the forward sweep itself.
    z[i] = s * factor[diag];
  }
  for (int32_t i = n - 1; i >= 0; --i) {
    const double zi = z[i];
    const int32_t start = rowptr[i], diag = start + counts[i];
    for (int32_t k = start; k < diag; ++k) {
      const int32_t j = cols[k] - 1;
      // Row j was already scaled going forward, so each later correction needs j's inverse pivot
      // too. With entry 2, inverse pivots {0.25, 0.5} and r = {4, 4}: forward gives {1, 1}, then
      // z0 = 1 - 2 * 1 * 0.25 = 0.5.
      z[j] -= factor[k] * zi * factor[rowptr[j] + counts[j]];
    }
  }
}

static void scale_by_inverse_pivots(const double* inverse_pivots, double* z, int32_t first,
                                    int32_t end) {
  for (int32_t i = first; i < end; ++i) {
    // Both parts are copied first, because the real part is overwritten before the imaginary part
    // is computed from it.
    const double zr = z[2 * i], zi = z[2 * i + 1];
    const double pr = inverse_pivots[2 * i], pi = inverse_pivots[2 * i + 1];
    z[2 * i] = zr * pr - zi * pi;
    z[2 * i + 1] = zr * pi + zi * pr;
  }
}

void ic_forward_scale_complex(int32_t n, const int32_t* rowptr, const int32_t* cols,
                              const int32_t* counts, const double* factor,
                              const double* inverse_pivots, const double* r, double* z) {
  for (int32_t i = 0; i < n; ++i) {
    // Values are interleaved pairs, so entry k of the factor sits at 2k and 2k + 1, while rowptr,
    // cols and counts still count whole entries.
    double sr = r[2 * i], si = r[2 * i + 1];
    const int32_t start = rowptr[i], diag = start + counts[i];
    for (int32_t k = start; k < diag; ++k) {
      const int32_t j = cols[k] - 1;
      const double fr = factor[2 * k], fi = factor[2 * k + 1];
      sr -= fr * z[2 * j] - fi * z[2 * j + 1];
      si -= fr * z[2 * j + 1] + fi * z[2 * j];
    }
    z[2 * i] = sr;
    z[2 * i + 1] = si;
  }
  // The forward sweep reads the unscaled values; D^-1 afterwards.
  scale_by_inverse_pivots(inverse_pivots, z, 0, n);
}

void ic_solve_complex(int32_t n, const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                      const double* factor, const double* inverse_pivots, const double* r,
                      double* z) {
  ic_forward_scale_complex(n, rowptr, cols, counts, factor, inverse_pivots, r, z);
  // The sweep uses the factor entries without conjugating them: this is L^T, as a complex
  // symmetric matrix needs, not the conjugate transpose of a Hermitian one.
  for (int32_t i = n - 1; i >= 0; --i) {
    const double zr = z[2 * i], zi = z[2 * i + 1];
    const int32_t start = rowptr[i], diag = start + counts[i];
    for (int32_t k = start; k < diag; ++k) {
      const int32_t j = cols[k] - 1;
      const double fr = factor[2 * k], fi = factor[2 * k + 1];
      z[2 * j] -= fr * zr - fi * zi;
      z[2 * j + 1] -= fr * zi + fi * zr;
    }
  }
}

// Complex symmetric solve over rows [first, end) with the entries whose
// column (0-based) is at least low.
static void complex_block_solve(const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                                const double* factor, const double* inverse_pivots, const double* r,
                                double* z, int32_t first, int32_t end, int32_t low) {
  for (int32_t i = first; i < end; ++i) {
    double sr = r[2 * i], si = r[2 * i + 1];
    const int32_t start = rowptr[i], diag = start + counts[i];
    for (int32_t k = start; k < diag; ++k) {
      const int32_t j = cols[k] - 1;
      // The same test stands in the backward sweep, so a dropped coupling is missing from both L
      // and L^T.
      if (j < low) continue;
      const double fr = factor[2 * k], fi = factor[2 * k + 1];
      sr -= fr * z[2 * j] - fi * z[2 * j + 1];
      si -= fr * z[2 * j + 1] + fi * z[2 * j];
    }
    z[2 * i] = sr;
    z[2 * i + 1] = si;
  }
  // The forward sweep reads the unscaled values; D^-1 afterwards.
  scale_by_inverse_pivots(inverse_pivots, z, first, end);
  for (int32_t i = end - 1; i >= first; --i) {
    const double zr = z[2 * i], zi = z[2 * i + 1];
    const int32_t start = rowptr[i], diag = start + counts[i];
    for (int32_t k = start; k < diag; ++k) {
      const int32_t j = cols[k] - 1;
      if (j < low) continue;
      const double fr = factor[2 * k], fi = factor[2 * k + 1];
      z[2 * j] -= fr * zr - fi * zi;
      z[2 * j + 1] -= fr * zi + fi * zr;
    }
  }
}

void ic_solve_complex_block(int32_t n, int32_t m, const _SPARSE_MATRIX* a, const double* r,
                            double* z, double* work) {
  const _MATRIX_PROFILE* p = a->profile;
  // The last m rows form the trailing block: n = 10 and m = 3 give rows 0-6 and 7-9. With m = 0
  // the second solve has an empty range.
  const int32_t lead = n - m;
  // Leading block: its rows only reach leading columns, so the restricted
  // solve is the complete one.
  complex_block_solve(p->row_start, p->columns, p->row_counts, a->factor, a->inverse_pivots, r,
                      work, 0, lead, 0);
  // The trailing rows are solved without their entries in leading columns, so the two results do
  // not influence each other.
  complex_block_solve(p->row_start, p->columns, p->row_counts, a->factor, a->inverse_pivots, r,
                      work, lead, n, lead);
  if (check_file != nullptr && check_file->stream != nullptr)
    std::fputs("X = L22^-1 * V\n", check_file->stream);
  // The result is built in work, which needs 2n doubles, and copied at the end, so r is still
  // intact during both solves even if z is the same array.
  std::memcpy(z, work, sizeof(double) * 2 * static_cast<size_t>(n));
}
