// Incomplete Cholesky factorisations (serial and block-diagonal) and the
// symmetric and non-symmetric diagonal scalings.
#include "matrix/incomplete_cholesky.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <vector>

#include "solver/thread_blocks.h"

namespace {

// Computes incomplete Cholesky factors on the matrix's own sparsity pattern, and separately scales
// matrices in place by their diagonal. The factorisations take row j from rowptr[j]: counts[j]
// entries left of the diagonal, in ascending 1-based columns, then the diagonal. The factor has a
// unit diagonal and inverse_pivots holds 1 / d, so dividing by an entry of it multiplies by the
// pivot. Rows are worked in ascending order since each needs finished earlier rows, and a pivot
// that comes out too small raises a common diagonal shift and starts the whole factorisation
// again.
constexpr double kPivotThreshold = 1e-6;
// From this shift on, small pivots are accepted instead of causing a restart, which bounds the
// passes: about 400 steps of 0.01 lead from 1 to 5.
constexpr double kShiftLimit = 5.0;
constexpr double kShiftStep = 0.01;
constexpr double kDropCompensation = 0.001;

// l(j, c) = (a_jc - sum over common columns m < c of l(j, m) d(m) l(c, m)) /
// d(c): a linear merge of row j before position k with the off-diagonal
// entries of row c. Entries of rows before low are skipped (dropped ones
// hold 0 anyway).
inline double eliminated_value(int32_t k, int32_t row_first, int32_t c, const int32_t* rowptr,
                               const int32_t* counts, const int32_t* cols, const double* values,
                               const double* factor, const double* inverse_pivots,
                               bool skip_zero_pivots) {
  double v = values[k];
  // Both column lists ascend, so one pass finds the common columns. With columns 1, 3, 5 before k
  // in row j and 3, 4 in row c, only column 3 contributes.
  int32_t p = row_first, q = rowptr[c];
  const int32_t q_end = q + counts[c];
  while (p < k && q < q_end) {
    if (cols[p] < cols[q]) {
      ++p;
    } else if (cols[p] > cols[q]) {
      ++q;
    } else {
      const double ip = inverse_pivots[cols[p] - 1];
      // An inverse pivot of 0 would make this a division by zero; the block version passes true to
      // leave such columns out.
      if (!skip_zero_pivots || ip != 0.0) v -= factor[p] * factor[q] / ip;
      ++p;
      ++q;
    }
  }
  return v;
}

}  // namespace

// Serial version. alpha is both input and output: values below 1 count as 1, and the shift finally
// used is returned in it. A nonzero fixed rules out restarts, so the shift then stays as given.
_IC_OUTCOME incomplete_cholesky_arrays(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                       const int32_t* cols, const double* values, double* factor,
                                       double* inverse_pivots, double* alpha, int32_t fixed) {
  _IC_OUTCOME outcome{};
  double shift = std::max(*alpha, 1.0);
  for (int32_t j = 0; j < n; ++j) {
    // A restart comes back to row 0, and findings of the abandoned pass must not remain in the
    // outcome.
    if (j == 0) outcome = _IC_OUTCOME{};
    const int32_t start = rowptr[j], diag = start + counts[j];
    // The columns must be taken in order, because each value uses the factor entries already
    // computed to its left in this row.
    for (int32_t k = start; k < diag; ++k) {
      const int32_t c = cols[k] - 1;
      factor[k] = eliminated_value(k, start, c, rowptr, counts, cols, values, factor,
                                   inverse_pivots, false) *
                  inverse_pivots[c];
    }
    const double d = values[diag];
    // Only a positive diagonal is enlarged; multiplying a negative one would push it further below
    // zero.
    double e = d > 0.0 ? d * shift : d;
    // Subtracts l * l * d for each entry. With diagonals 4 and 3, coupling 2 and shift 1: l = 2 *
    // 0.25 = 0.5, so the second pivot is 3 - 0.25 / 0.25 = 2.
    for (int32_t k = start; k < diag; ++k) e -= factor[k] * factor[k] / inverse_pivots[cols[k] - 1];
    if (!fixed && e < kPivotThreshold && d > 0.0 && shift < kShiftLimit) {
      shift += kShiftStep;
      j = -1;  // every factor value is computed again with the larger shift
      continue;
    }
    // Tested before the reciprocal is taken. The reported row is 1-based, 0 meaning none, and the
    // rows from here on get no pivot.
    if (e == 0.0 || !std::isfinite(e)) {
      outcome.zero_pivot_row = j + 1;
      break;
    }
    // Only the first small or negative pivot is reported; the factorisation carries on with it.
    if (e < kPivotThreshold && outcome.small_pivot_row == 0) {
      outcome.small_pivot_row = j + 1;
      outcome.small_pivot = e;
    }
    inverse_pivots[j] = 1.0 / e;
    factor[diag] = 1.0;
  }
  *alpha = shift;
  return outcome;
}

// Factorises the rows of one block; returns false when a pivot asks for a
// larger shift (the caller restarts every block).
static bool factorise_block(_ROW_BLOCK block, const int32_t* rowptr, const int32_t* counts,
                            const int32_t* cols, const double* values, double* factor,
                            double* inverse_pivots, double shift, int32_t fixed,
                            const std::atomic<int>& restart, int64_t* dropped, int32_t* bad_row) {
  for (int32_t i = block.first; i < block.end; ++i) {
    // Another block has already asked for a restart, so this pass will be thrown away. Relaxed
    // order suffices because the flag only saves work and guards no data.
    if (restart.load(std::memory_order_relaxed)) return true;
    const int32_t start = rowptr[i], diag = start + counts[i];
    const double f = values[diag];
    double g = f;
    for (int32_t k = start; k < diag; ++k) {
      const int32_t c = cols[k] - 1;
      // A column before the block belongs to another block, so its coupling is cut, which lets the
      // blocks be factorised independently. Each cut adds 0.001 to the diagonal: three of them
      // turn 1 into 1.003 before the shift.
      if (c < block.first) {
        factor[k] = 0.0;
        ++*dropped;
        g += kDropCompensation;
        continue;
      }
      const double v =
          eliminated_value(k, start, c, rowptr, counts, cols, values, factor, inverse_pivots, true);
      // With an inverse pivot of 0 the value stays unscaled, and the pivot sum below leaves that
      // column out as well.
      factor[k] = inverse_pivots[c] == 0.0 ? v : v * inverse_pivots[c];
    }
    if (g > 0.0) g *= shift;
    for (int32_t k = start; k < diag; ++k) {
      const int32_t c = cols[k] - 1;
      if (c >= block.first && inverse_pivots[c] != 0.0)
        g -= factor[k] * factor[k] / inverse_pivots[c];
    }
    // An exact zero becomes a small negative number so that the reciprocal stays finite. If the
    // original diagonal was positive, the next test can still ask for a restart.
    if (g == 0.0) g = -kDropCompensation * shift;
    if (!fixed && g < kPivotThreshold && f > 0.0 && shift < kShiftLimit) return false;
    // Unlike the serial version, a non-finite pivot does not stop the block; its first 1-based row
    // is kept for the caller.
    if (!std::isfinite(g) && *bad_row == 0) *bad_row = i + 1;
    inverse_pivots[i] = 1.0 / g;
    factor[diag] = 1.0;
  }
  return true;
}

// Factorises the diagonal blocks in parallel and repeats all of them with a larger shift as long
// as any block asks for it. The shift changes only between parallel regions, so every block of a
// pass uses the same one.
_IC_OUTCOME incomplete_cholesky_blocks_arrays(int32_t n, const int32_t* rowptr,
                                              const int32_t* counts, const int32_t* cols,
                                              const double* values, double* factor,
                                              double* inverse_pivots, double* alpha, int32_t fixed,
                                              int32_t blocks) {
  if (blocks < 1) blocks = 1;
  _IC_OUTCOME outcome{};
  double shift = std::max(*alpha, 1.0);
  std::atomic<int> restart{0};
  std::vector<int64_t> dropped(static_cast<size_t>(blocks), 0);
  std::vector<int32_t> bad_rows(static_cast<size_t>(blocks), 0);
  for (;;) {
    restart = 0;
    std::fill(bad_rows.begin(), bad_rows.end(), 0);
    // An exception must not leave an OpenMP region, so the first one is kept here and rethrown
    // after the threads have joined.
    std::exception_ptr failure = nullptr;
#pragma omp parallel num_threads(blocks)
    {
      // The team may be smaller than asked: each thread takes every
      // team-th block, so every block is factorised whatever the team size.
      const int32_t team = omp_get_num_threads();
      // With 8 blocks and a team of 3, thread 0 takes blocks 0, 3, 6, thread 1 takes 1, 4, 7 and
      // thread 2 takes 2, 5.
      for (int32_t t = omp_get_thread_num(); t < blocks; t += team) {
        try {
          const _ROW_BLOCK block = thread_row_block(n, blocks, t);
          if (!factorise_block(block, rowptr, counts, cols, values, factor, inverse_pivots, shift,
                               fixed, restart, &dropped[static_cast<size_t>(t)],
                               &bad_rows[static_cast<size_t>(t)]))
            restart = 1;
        } catch (...) {
#pragma omp critical(qvx_ic_blocks_failure)
          if (failure == nullptr) failure = std::current_exception();
        }
      }
    }
    if (failure != nullptr) std::rethrow_exception(failure);
    // The count of dropped couplings accumulates over every pass.
    for (int64_t d : dropped) outcome.dropped += d;
    // These counts are already in the outcome; without clearing them the next pass would add them
    // again.
    std::fill(dropped.begin(), dropped.end(), 0);
    if (!restart.load()) break;
    shift += kShiftStep;
  }
  for (int32_t row : bad_rows)
    if (row != 0) {
      outcome.zero_pivot_row = row;
      break;
    }
  *alpha = shift;
  return outcome;
}

// Row i's scale 1 / t: t = sqrt|a_ii|, or, for a zero diagonal, the largest
// |a_ij| scale_j of the row (earlier rows are already scaled); a row with
// neither keeps 1 instead of an infinite factor.
static double row_scale(double diagonal_modulus, double off_diagonal_max) {
  // The diagonal is scaled by the square of this, giving modulus 1 with its sign kept: -4 has
  // scale 0.5 and becomes -1.
  if (diagonal_modulus != 0.0) return 1.0 / std::sqrt(diagonal_modulus);
  if (off_diagonal_max != 0.0 && std::isfinite(off_diagonal_max)) return 1.0 / off_diagonal_max;
  return 1.0;
}

// Replaces each a_ij by s_i a_ij s_j. Rows must go in ascending order, since row i uses the scales
// of its earlier columns. Diagonals 4 and 9 with coupling 3 give scales 1/2 and 1/3, hence
// coupling 0.5.
void scale_symmetric_arrays(int32_t n, const int32_t* rowptr, const int32_t* counts,
                            const int32_t* cols, double* values, double* scale) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t start = rowptr[i], diag = start + counts[i];
    double largest = 0.0;
    if (values[diag] == 0.0)
      for (int32_t k = start; k < diag; ++k)
        largest = std::max(largest, std::fabs(values[k] * scale[cols[k] - 1]));
    const double s = row_scale(std::fabs(values[diag]), largest);
    scale[i] = s;
    for (int32_t k = start; k < diag; ++k) values[k] *= s * scale[cols[k] - 1];
    values[diag] *= s * s;
  }
}

// Complex values lie as real and imaginary pairs, while the scales are real, so every entry keeps
// its phase. Returns the number of rows with a zero diagonal.
int32_t scale_symmetric_arrays_complex(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                       const int32_t* cols, double* values, double* scale,
                                       int32_t* first_zero_position) {
  int32_t zero_rows = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t start = rowptr[i], diag = start + counts[i];
    const double modulus = std::hypot(values[2 * diag], values[2 * diag + 1]);
    double largest = 0.0;
    if (modulus == 0.0) {
      // The position counts complex entries from 0, not doubles, and is left untouched when no
      // diagonal is zero.
      if (zero_rows++ == 0 && first_zero_position != nullptr) *first_zero_position = diag;
      for (int32_t k = start; k < diag; ++k)
        largest =
            std::max(largest, std::hypot(values[2 * k], values[2 * k + 1]) * scale[cols[k] - 1]);
    }
    const double s = row_scale(modulus, largest);
    scale[i] = s;
    for (int32_t k = start; k < diag; ++k) {
      const double f = s * scale[cols[k] - 1];
      values[2 * k] *= f;
      values[2 * k + 1] *= f;
    }
    values[2 * diag] *= s * s;
    values[2 * diag + 1] *= s * s;
  }
  return zero_rows;
}

// Lower and upper values share one pattern and one set of scales. Row starts are accumulated
// instead of read from a table, so rows must follow each other without gaps, and columns are
// 0-based here, unlike in the symmetric routines. width is the number of doubles per entry: 1
// real, 2 complex.
static void scale_asymmetric(int32_t n, const int32_t* cols, const int32_t* counts, double* lower,
                             double* upper, double* scale, int32_t width) {
  int32_t start = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t diag = start + counts[i];
    auto modulus = [&](const double* v, int32_t k) {
      return width == 1 ? std::fabs(v[k]) : std::hypot(v[2 * k], v[2 * k + 1]);
    };
    const double d = modulus(lower, diag);
    double largest = 0.0;
    if (d == 0.0)
      for (int32_t k = start; k < diag; ++k) {
        const double sj = scale[cols[k]];
        // Both triangles count, since the same scale is applied to the row and to its mirrored
        // column.
        largest = std::max({largest, modulus(lower, k) * sj, modulus(upper, k) * sj});
      }
    const double s = row_scale(d, largest);
    scale[i] = s;
    for (int32_t k = start; k <= diag; ++k) {
      const double f = k == diag ? s * s : s * scale[cols[k]];
      for (int32_t w = 0; w < width; ++w) {
        lower[width * k + w] *= f;
        upper[width * k + w] *= f;
      }
    }
    start = diag + 1;
  }
}

void scale_asymmetric_matrix_diagonal(int32_t n, const int32_t* cols, const int32_t* counts,
                                      double* values, double* upper_values, double* scale) {
  scale_asymmetric(n, cols, counts, values, upper_values, scale, 1);
}

void scale_asymmetric_matrix_diagonal_complex(int32_t n, const int32_t* cols, const int32_t* counts,
                                              double* values, double* upper_values, double* scale) {
  scale_asymmetric(n, cols, counts, values, upper_values, scale, 2);
}

namespace {

struct Complex {
  double re, im;
};
inline Complex mul(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Complex inverse(Complex a) {
  const double norm = a.re * a.re + a.im * a.im;
  return {a.re / norm, -a.im / norm};
}
// The 64-bit index keeps 2 * k from overflowing for large matrices.
inline Complex at(const double* v, int64_t k) { return {v[2 * k], v[2 * k + 1]}; }

}  // namespace

// Complex counterpart of the serial factorisation. Products are taken without conjugation, as a
// complex symmetric matrix requires. variant changes the diagonal offset and the restart test, and
// small pivots are not reported here.
_IC_OUTCOME incomplete_cholesky_complex_arrays(int32_t n, const int32_t* rowptr,
                                               const int32_t* counts, const int32_t* cols,
                                               const double* values, double* factor,
                                               double* inverse_pivots, double* alpha, int32_t fixed,
                                               int32_t variant) {
  _IC_OUTCOME outcome{};
  double shift = std::max(*alpha, 1.0);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t start = rowptr[j], diag = start + counts[j];
    for (int32_t k = start; k < diag; ++k) {
      const int32_t c = cols[k] - 1;
      Complex v = at(values, k);
      int32_t p = start, q = rowptr[c];
      const int32_t q_end = q + counts[c];
      while (p < k && q < q_end) {
        if (cols[p] < cols[q]) {
          ++p;
        } else if (cols[p] > cols[q]) {
          ++q;
        } else {
          // l(j, m) d(m) l(c, m), d(m) = 1 / inverse pivot
          const Complex t =
              mul(mul(at(factor, p), at(factor, q)), inverse(at(inverse_pivots, cols[p] - 1)));
          v.re -= t.re;
          v.im -= t.im;
          ++p;
          ++q;
        }
      }
      const Complex l = mul(v, at(inverse_pivots, c));
      factor[2 * k] = l.re;
      factor[2 * k + 1] = l.im;
    }
    const double o = values[2 * diag], t = values[2 * diag + 1];
    // The offset touches only the real part and comes before the shift. With variant 0, -0.5
    // becomes -0.499 and a zero stays zero.
    double w = (o < 0.0 || variant != 0) ? o + 0.001 : o;
    double v = t;
    // Both parts get the same factor, so the shift itself does not turn the diagonal's phase.
    if (o > 0.0) {
      w *= shift;
      v = t * shift;
    }
    for (int32_t k = start; k < diag; ++k) {
      const Complex s =
          mul(mul(at(factor, k), at(factor, k)), inverse(at(inverse_pivots, cols[k] - 1)));
      w -= s.re;
      v -= s.im;
    }
    // With variant 0 a restart needs a real part below both 1e-6 and a fifth of the original; the
    // second limit matters only for diagonals under 5e-6. Otherwise real and imaginary parts must
    // agree in sign and the real part must have dropped below a tenth: for 2 + 1i, below 0.2.
    if (!fixed && shift < kShiftLimit &&
        ((variant != 0 && t * o > 0.0 && w < 0.1 * o) ||
         (variant == 0 && w < kPivotThreshold && o > 0.0 && w < 0.2 * o))) {
      shift += kShiftStep;
      j = -1;
      continue;
    }
    // The squared modulus is tested, so a pivot with a zero real part still passes if its
    // imaginary part is not zero.
    const double norm = w * w + v * v;
    if (norm == 0.0 || !std::isfinite(norm)) {
      outcome.zero_pivot_row = j + 1;
      break;
    }
    // The reciprocal is the conjugate over the squared modulus: a pivot 3 + 4i gives 0.12 - 0.16i.
    inverse_pivots[2 * j] = w / norm;
    inverse_pivots[2 * j + 1] = -v / norm;
    factor[2 * diag] = 1.0;
    factor[2 * diag + 1] = 0.0;
  }
  *alpha = shift;
  return outcome;
}
