// Symmetric Gauss-Seidel preconditioning and the small dense symmetric LU.
#include "solver/gauss_seidel.h"

#include <cmath>
#include <cstdio>

#include "solver/thread_blocks.h"

// Forward (D + L) y = v, then D y, then backward (D + L^T) z = D y, over rows
// [first, end) with the entries whose column (0-based) is at least low.
static void block_sweep(const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                        const double* values, const double* v, double* z, int32_t first,
                        int32_t end, int32_t low) {
  // Ascending order makes each z[j] read here final, since stored columns lie below i. Entries
  // with j < low are skipped, so a block never reads another block's z.
  for (int32_t i = first; i < end; ++i) {
    const int32_t start = rowptr[i], diag = start + counts[i];
    double s = v[i];
    for (int32_t k = start; k < diag; ++k) {
      const int32_t j = cols[k] - 1;
      if (j >= low) s -= values[k] * z[j];
    }
    z[i] = s / values[diag];
  }
  // Scaling waits for the whole forward sweep, whose later rows still read the unscaled y.
  for (int32_t i = first; i < end; ++i) z[i] *= values[rowptr[i] + counts[i]];
  // Only the lower triangle is stored, so row i serves as column i of L^T: once z_i is final, its
  // terms are subtracted from the earlier rows. Descending order ensures every higher row has
  // already contributed.
  for (int32_t i = end - 1; i >= first; --i) {
    const int32_t start = rowptr[i], diag = start + counts[i];
    const double zi = z[i] / values[diag];
    z[i] = zi;
    for (int32_t k = start; k < diag; ++k) {
      const int32_t j = cols[k] - 1;
      if (j >= low) z[j] -= values[k] * zi;
    }
  }
}

void sgs_sweep(int32_t n, const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
               const double* values, const double* v, double* z) {
  if (n > 0) block_sweep(rowptr, cols, counts, values, v, z, 0, n, 0);
}

void sgs_sweep_parallel(int32_t n, const int32_t* rowptr, const int32_t* cols,
                        const int32_t* counts, const double* values, const double* v, double* z,
                        int32_t blocks) {
  for (int32_t t = 0; t < blocks; ++t) {
    const _ROW_BLOCK block = thread_row_block(n, blocks, t);
    // Passing block.first as low drops couplings to earlier blocks, so z depends on the block
    // count.
    block_sweep(rowptr, cols, counts, values, v, z, block.first, block.end, block.first);
  }
}

void symmetricGaussSeidelPreConditioning_openmp(const int32_t* rowptr, const int32_t* cols,
                                                const int32_t* counts, const double* values,
                                                const double* v, double* z, int32_t first,
                                                int32_t end) {
  block_sweep(rowptr, cols, counts, values, v, z, first, end, first);
}

// 0-based position of a(k, j), 1 <= k <= j, in the packed upper triangle.
static inline int64_t packed(int32_t k, int32_t j, int32_t n1) {
  // With n1 = 4, row 1 fills positions 0 to 3, so a(2, 3) is at 4 - 0 + 1 = 5.
  return static_cast<int64_t>(k - 1) * n1 - static_cast<int64_t>(k - 1) * (k - 2) / 2 + (j - k);
}

void SLU1(double* a, int32_t n, int32_t n1, double eps, double* w, int32_t* status) {
  if (eps < 0.0) eps = 3.52e-15;
  if (n1 < n || n <= 0) {
    *status = -1;
    std::fprintf(stderr, "(SLU1) invalid argument: n1 = %d, n = %d\n", n1, n);
    return;
  }
  *status = 0;
  for (int32_t k = 1; k <= n; ++k) {
    const double d = a[packed(k, k, n1)];
    if (!(std::fabs(d) > eps)) {  // also a pivot that is not a number
      *status = k;
      return;
    }
    if (k == n) break;
    // w keeps the multipliers a(k, j) / d while row k stays unscaled, as symmetric_lu_solve
    // expects.
    for (int32_t j = k + 1; j <= n; ++j) w[j - 1] = a[packed(k, j, n1)] / d;
    for (int32_t l = k + 1; l <= n; ++l) {
      const double akl = a[packed(k, l, n1)];
      // Symmetry lets the update cover j >= l only. For [4 2; 2 3], w[1] = 0.5 and a(2, 2) becomes
      // 3 - 2 * 0.5 = 2.
      for (int32_t j = l; j <= n; ++j) a[packed(l, j, n1)] -= akl * w[j - 1];
    }
  }
}

void symmetric_lu_solve(const double* a, int32_t n, int32_t n1, double* b) {
  for (int32_t k = 1; k <= n; ++k) {
    // The quotient is kept apart because b[k - 1] must stay undivided for the backward pass, which
    // divides by the pivot itself.
    const double bk = b[k - 1] / a[packed(k, k, n1)];
    for (int32_t j = k + 1; j <= n; ++j) b[j - 1] -= a[packed(k, j, n1)] * bk;
  }
  // Continuing that example with b = (8, 8): the forward pass leaves (8, 4), then x_2 = 4 / 2 = 2
  // and x_1 = (8 - 2 * 2) / 4 = 1.
  for (int32_t k = n; k >= 1; --k) {
    double s = b[k - 1];
    for (int32_t j = k + 1; j <= n; ++j) s -= a[packed(k, j, n1)] * b[j - 1];
    b[k - 1] = s / a[packed(k, k, n1)];
  }
}
