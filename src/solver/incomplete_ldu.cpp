// Incomplete LDU factorisations and solves of non-symmetric systems.
#include "solver/incomplete_ldu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "io/files.h"
#include "solver/thread_blocks.h"

namespace {

// Builds incomplete LDU factors of real and complex non-symmetric matrices on the matrix's own
// pattern, and applies them in forward and backward sweeps. Each factorisation copies the matrix
// into L and U, runs eliminate_row on the rows in ascending order and then forms the pivot itself,
// storing its inverse on U's diagonal, where later rows and the solves read it. A pivot that fails
// the test raises accel, and the work starts again from a fresh copy. Complex numbers are kept as
// two adjacent doubles. The block variants ignore couplings to columns before the block.
constexpr double kPivotThreshold = 1e-6;
constexpr double kShiftStep = 0.01;
constexpr double kDropCompensation = 0.001;

// One row of the factorisation over columns at least low (entries before
// low are dropped and counted). Returns the pivot before inversion; f is the
// shifted diagonal it started from.
template <int W>
void eliminate_row(int32_t i, int32_t low, const int32_t* rowptr, const int32_t* counts,
                   const int32_t* cols, double* L, double* U, int64_t* dropped, double* drop_add) {
  // Columns must ascend within a row, and the earlier rows of the block must be finished, because
  // their final factors and inverse pivots are read here. U's diagonal entry of row i is left
  // alone; the caller reduces it afterwards.
  const int32_t start = rowptr[i], diag = start + counts[i];
  for (int32_t k = start; k < diag; ++k) {
    const int32_t j = cols[k];
    if (j < low) {
      // Zeros keep a dropped coupling out of the caller's pivot sum, which runs over the whole row
      // without looking at low.
      for (int w = 0; w < W; ++w) L[W * k + w] = U[W * k + w] = 0.0;
      ++*dropped;
      *drop_add += kDropCompensation;
      continue;
    }
    // Merges the part of row i before k with row j to find each column m that both hold. L[p] *
    // U[q] is then l(i, m) u(m, j), and U[p] * L[q] is u(m, i) l(j, m). Products that would land
    // outside the pattern have no slot and are discarded.
    int32_t p = start, q = rowptr[j];
    const int32_t q_end = q + counts[j];
    while (p < k && q < q_end) {
      if (cols[p] < cols[q]) {
        ++p;
      } else if (cols[p] > cols[q]) {
        ++q;
      } else {
        if (cols[p] >= low) {
          if (W == 1) {
            L[k] -= L[p] * U[q];
            U[k] -= U[p] * L[q];
          } else {
            L[2 * k] -= L[2 * p] * U[2 * q] - L[2 * p + 1] * U[2 * q + 1];
            L[2 * k + 1] -= L[2 * p] * U[2 * q + 1] + L[2 * p + 1] * U[2 * q];
            U[2 * k] -= U[2 * p] * L[2 * q] - U[2 * p + 1] * L[2 * q + 1];
            U[2 * k + 1] -= U[2 * p] * L[2 * q + 1] + U[2 * p + 1] * L[2 * q];
          }
        }
        ++p;
        ++q;
      }
    }
    const int32_t dj = rowptr[j] + counts[j];  // U there holds 1 / pivot of row j
    if (W == 1) {
      // Only L is divided by the pivot; U stays unscaled. With a11 = 4, a21 = 2, a12 = 1 and a22 =
      // 3, l21 becomes 2 * 0.25 = 0.5, u12 stays 1, and the caller's second pivot is 3 - 0.5 * 1 =
      // 2.5.
      L[k] *= U[dj];
    } else {
      // All four parts are read first, since L[2 * k] is overwritten before the imaginary part is
      // formed.
      const double lr = L[2 * k], li = L[2 * k + 1], ur = U[2 * dj], ui = U[2 * dj + 1];
      L[2 * k] = lr * ur - li * ui;
      L[2 * k + 1] = lr * ui + li * ur;
    }
  }
}

void copy_values(int32_t nnz, int width, const double* lower, const double* upper, double* L,
                 double* U) {
  std::memcpy(L, lower, sizeof(double) * static_cast<size_t>(nnz) * width);
  std::memcpy(U, upper, sizeof(double) * static_cast<size_t>(nnz) * width);
}

}  // namespace

void incomplete_ldu_real(int32_t n, int32_t nnz, const int32_t* rowptr, const int32_t* counts,
                         const int32_t* cols, const double* lower, const double* upper, double* L,
                         double* U, double* accel, int32_t fixed) {
  if (*accel < 1.0) *accel = 1.0;
  for (bool restart = true; restart;) {
    restart = false;
    // Elimination overwrites L and U, so a restart has to begin from the matrix values again.
    copy_values(nnz, 1, lower, upper, L, U);
    for (int32_t i = 0; i < n && !restart; ++i) {
      int64_t dropped = 0;
      double add = 0.0;
      eliminate_row<1>(i, 0, rowptr, counts, cols, L, U, &dropped, &add);
      const int32_t d = rowptr[i] + counts[i];
      // U[d] still holds the matrix diagonal here; the diagonal entry of lower is not used.
      const double f = *accel * U[d];
      double pivot = f;
      for (int32_t k = rowptr[i]; k < d; ++k) pivot -= L[k] * U[k];
      // With fixed set, a diagonal that is not positive, or accel at 5, the pivot is accepted as
      // it stands. That bounds the restarts: from 1 in steps of 0.01 there are about 400.
      if (!fixed && pivot < kPivotThreshold && f > 0.0 && *accel < 5.0) {
        *accel += kShiftStep;
        restart = true;
        break;
      }
      L[d] = 1.0;
      U[d] = 1.0 / pivot;
    }
  }
}

void incomplete_ldu_real_blocks(int32_t n, int32_t nnz, const int32_t* rowptr,
                                const int32_t* counts, const int32_t* cols, const double* lower,
                                const double* upper, double* L, double* U, double* accel,
                                int32_t fixed, int32_t blocks) {
  if (*accel < 1.0) *accel = 1.0;
  if (blocks < 1) blocks = 1;
  int64_t dropped = 0;
  for (bool restart = true; restart;) {
    restart = false;
    copy_values(nnz, 1, lower, upper, L, U);
    for (int32_t t = 0; t < blocks; ++t) {
      const _ROW_BLOCK block = thread_row_block(n, blocks, t);
      for (int32_t i = block.first; i < block.end; ++i) {
        double add = 0.0;
        // Passing block.first as low means a block reads no factors of earlier blocks, so each
        // block is factorised on its own.
        eliminate_row<1>(i, block.first, rowptr, counts, cols, L, U, &dropped, &add);
        const int32_t d = rowptr[i] + counts[i];
        const double a = U[d];
        // The compensation is added before scaling: a = 2 with two dropped couplings and accel =
        // 1.01 starts from 2.002 * 1.01 = 2.02202.
        double pivot = (a + add) * *accel;
        for (int32_t k = rowptr[i]; k < d; ++k) pivot -= L[k] * U[k];
        if (!fixed && pivot < kPivotThreshold && a > 0.0 && *accel < 5.0) {
          restart = true;
          break;  // the rest of this block waits for the next pass
        }
        L[d] = 1.0;
        U[d] = 1.0 / pivot;
      }
    }
    // A failed pivot ends only its own block. The other blocks still run at the old accel, which
    // rises by one step per pass however many blocks failed.
    if (restart) *accel += kShiftStep;
  }
  if (check_file != nullptr && check_file->stream != nullptr) {
    std::fprintf(check_file->stream, "No. of dropping elements =%d\n", static_cast<int>(dropped));
    std::fflush(check_file->stream);
  }
}

void incomplete_ldu_complex(int32_t n, int32_t nnz, const int32_t* rowptr, const int32_t* counts,
                            const int32_t* cols, const double* lower, const double* upper,
                            double* L, double* U, double* accel, int32_t fixed) {
  if (*accel < 1.0) *accel = 1.0;
  for (bool restart = true; restart;) {
    restart = false;
    copy_values(nnz, 2, lower, upper, L, U);
    for (int32_t i = 0; i < n; ++i) {
      int64_t dropped = 0;
      double add = 0.0;
      eliminate_row<2>(i, 0, rowptr, counts, cols, L, U, &dropped, &add);
      const int32_t d = rowptr[i] + counts[i];
      const double f = U[2 * d], g = U[2 * d + 1];
      // When the real part is zero the imaginary part is left unscaled too, so accel has no effect
      // on such a row.
      double m = f != 0.0 ? f * *accel : f, h = f != 0.0 ? g * *accel : g;
      for (int32_t k = rowptr[i]; k < d; ++k) {
        m -= L[2 * k] * U[2 * k] - L[2 * k + 1] * U[2 * k + 1];
        h -= L[2 * k] * U[2 * k + 1] + L[2 * k + 1] * U[2 * k];
      }
      // For positive f and g the reduced real part must keep a tenth of f: f = 2 restarts when m
      // falls below 0.2.
      if (!fixed && f * g > 0.0 && m < 0.1 * f && *accel < 50.0) {
        *accel += kShiftStep;
        restart = true;
        break;
      }
      L[2 * d] = 1.0;
      L[2 * d + 1] = 0.0;
      // Stores the reciprocal as conjugate over squared magnitude: a pivot of 3 + 4i has norm 25
      // and is kept as 0.12 - 0.16i.
      const double norm = m * m + h * h;
      U[2 * d] = m / norm;
      U[2 * d + 1] = -h / norm;
    }
  }
}

// Forward L y = r and backward U z = y over rows [first, end), entries with
// columns at least low.
template <int W>
static void ldu_solve_rows(const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                           const double* L, const double* U, const double* r, double* z,
                           int32_t first, int32_t end, int32_t low) {
  for (int32_t i = first; i < end; ++i) {
    const int32_t start = rowptr[i], d = start + counts[i];
    // r is read at row i just before z is written there, so r and z may be the same array. L's
    // unit diagonal needs no division.
    double sr = r[W * i], si = W == 2 ? r[2 * i + 1] : 0.0;
    for (int32_t k = start; k < d; ++k) {
      const int32_t j = cols[k];
      if (j < low) continue;
      if (W == 1) {
        sr -= L[k] * z[j];
      } else {
        sr -= L[2 * k] * z[2 * j] - L[2 * k + 1] * z[2 * j + 1];
        si -= L[2 * k] * z[2 * j + 1] + L[2 * k + 1] * z[2 * j];
      }
    }
    z[W * i] = sr;
    if (W == 2) z[2 * i + 1] = si;
  }
  // Row i stores column i of U, so this sweep goes by columns. Once z[i] is final, its
  // contribution is subtracted from the earlier rows; descending order ensures that every later
  // row has already done so to z[i].
  for (int32_t i = end - 1; i >= first; --i) {
    const int32_t start = rowptr[i], d = start + counts[i];
    if (W == 1) {
      z[i] *= U[d];
      for (int32_t k = start; k < d; ++k)
        if (cols[k] >= low) z[cols[k]] -= U[k] * z[i];
    } else {
      const double zr = z[2 * i], zi = z[2 * i + 1], ur = U[2 * d], ui = U[2 * d + 1];
      const double vr = zr * ur - zi * ui, vi = zr * ui + zi * ur;
      z[2 * i] = vr;
      z[2 * i + 1] = vi;
      for (int32_t k = start; k < d; ++k) {
        const int32_t j = cols[k];
        if (j < low) continue;
        z[2 * j] -= U[2 * k] * vr - U[2 * k + 1] * vi;
        z[2 * j + 1] -= U[2 * k] * vi + U[2 * k + 1] * vr;
      }
    }
  }
}

void ilu_solve(int32_t n, const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
               const double* L, const double* U, const double* r, double* z) {
  ldu_solve_rows<1>(rowptr, cols, counts, L, U, r, z, 0, n, 0);
}

void ilu_solve_complex(int32_t n, const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                       const double* L, const double* U, const double* r, double* z) {
  ldu_solve_rows<2>(rowptr, cols, counts, L, U, r, z, 0, n, 0);
}

void inverse_LDU_vector_openmp(const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                               const double* L, const double* U, const double* r, double* z,
                               int32_t first, int32_t end) {
  // With low equal to first, z is read and written only inside [first, end), so threads on
  // disjoint blocks do not touch each other's rows.
  ldu_solve_rows<1>(rowptr, cols, counts, L, U, r, z, first, end, first);
}
