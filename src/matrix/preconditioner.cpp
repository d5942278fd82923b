// Scaling and incomplete factorisation of a system matrix before a solve.
#include "matrix/preconditioner.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/thread_settings.h"
#include "matrix/incomplete_cholesky.h"
#include "solver/block_iccg.h"
#include "solver/complex_iccg.h"
#include "solver/head_ordered_blocks.h"
#include "solver/incomplete_ldu.h"
#include "solver/krylov_team.h"
#include "solver/system_equation.h"

namespace {

// Null when the check listing is not open, so each writer below tests the result and skips its
// message.
FILE* check_stream() { return check_file != nullptr ? check_file->stream : nullptr; }

void write_shift(double alpha) {
  if (FILE* f = check_stream()) std::fprintf(f, "shift =%lf\n", alpha);
}

// Entries of the matrix and of its sliding view.
int32_t entry_count(const _SPARSE_MATRIX* m) {
  // The view has no arrays of its own for these entries: its row starts are positions in the
  // parent's arrays, so one count covers both. With 100 parent entries and 20 in the view, the
  // result is 120.
  return m->nnz + (m->sliding_view != nullptr ? m->sliding_view->nnz : 0);
}

// Moves the column numbers between 1-based and 0-based in place, the view's entries included. Each
// shift by -1 must be matched by a shift by 1, because other code here, such as the unscaling
// below, reads the columns as 1-based.
void shift_columns(_SPARSE_MATRIX* m, int32_t by) {
  int32_t* cols = m->profile->columns;
  const int32_t count = entry_count(m);
  for (int32_t k = 0; k < count; ++k) cols[k] += by;
}

// A pivot that stayed below the threshold once the shift could rise no
// further is kept; the check listing says so.
void report_small_pivot(const _IC_OUTCOME& outcome, double alpha) {
  // Row 0 means that no small pivot was kept.
  if (outcome.small_pivot_row == 0) return;
  if (FILE* f = check_stream())
    std::fprintf(f, "Incomplete Cholesky: pivot %g of row %d kept with shift %g\n",
                 outcome.small_pivot, outcome.small_pivot_row, alpha);
}

// Takes the flag as a member pointer so that the parent and its sliding view, if there is one, are
// set together.
void mark(_SPARSE_MATRIX* m, int32_t _SPARSE_MATRIX::*flag) {
  m->*flag = 1;
  if (m->sliding_view != nullptr) m->sliding_view->*flag = 1;
}

void write_accel_change(double before, double after) {
  // An exact comparison is enough: the factor is copied before the work, so any difference means
  // that the factorisation changed it.
  if (after != before && output_file != nullptr && output_file->stream != nullptr)
    std::fprintf(output_file->stream, "*** Accelation facter = %g ***\n", after);
}

// The block ICCG (solver codes 0 and 1 on several threads) sweeps the
// factor with the blocks' heads last unless it preconditions by
// Gauss-Seidel; every other solver sweeps the block-diagonal factor.
bool block_iccg_keeps_block_couplings(const _SYSTEM_EQUATION* system,
                                      const _CG_ITERATION* settings) {
  return (system->solver_code == 0 || system->solver_code == 1) && settings->solver != 1;
}

}  // namespace

// The shift goes in and comes back through alpha, and the value returned is stored in the
// settings, so a later factorisation starts from it. Returns the row of a zero pivot, or 0 on
// success.
int32_t incomplete_cholesky_real(int32_t n, _SPARSE_MATRIX* m, _CG_ITERATION* settings) {
  const _MATRIX_PROFILE* p = m->profile;
  double alpha = settings->accel_factor;
  const _IC_OUTCOME outcome =
      n < 1 ? _IC_OUTCOME{}
            : incomplete_cholesky_arrays(n, p->row_start, p->row_counts, p->columns, m->values,
                                         m->factor, m->inverse_pivots, &alpha,
                                         settings->accel_factor_fixed);
  // With no rows nothing is factorised, but the shift is still brought up to at least 1: 0.8
  // becomes 1.0, while 1.2 stays.
  settings->accel_factor = n < 1 ? std::max(alpha, 1.0) : alpha;
  write_shift(settings->accel_factor);
  report_small_pivot(outcome, settings->accel_factor);
  return outcome.zero_pivot_row;
}

int32_t incomplete_cholesky_complex(int32_t n, _SPARSE_MATRIX* m, _CG_ITERATION* settings) {
  const _MATRIX_PROFILE* p = m->profile;
  double alpha = settings->accel_factor;
  _IC_OUTCOME outcome;
  // The form of the factor depends on this test. Where couplings between blocks are kept, the
  // factor is built on the block heads, and the solve has to sweep it with the same heads.
  if (complex_solve_keeps_block_couplings(n, settings)) {
    // Kept for the solve that follows.
    const _BLOCK_HEADS* heads =
        shared_block_heads(n, p->row_start, p->row_counts, p->columns, complex_factor_blocks(n));
    outcome = incomplete_cholesky_complex_heads_arrays(
        heads, p->row_start, p->row_counts, p->columns, m->values, m->factor, m->inverse_pivots,
        &alpha, settings->accel_factor_fixed, analysis_type.analysis_variant);
  } else {
    outcome = incomplete_cholesky_complex_arrays(
        n, p->row_start, p->row_counts, p->columns, m->values, m->factor, m->inverse_pivots, &alpha,
        settings->accel_factor_fixed, analysis_type.analysis_variant);
  }
  settings->accel_factor = alpha;
  write_shift(alpha);
  return outcome.zero_pivot_row;
}

// Real factorisation by blocks. It reports the number of dropped elements instead of the shift,
// and returns the zero-pivot row or 0, as the serial version does.
int32_t icdcmp_openmp(int32_t n, _SPARSE_MATRIX* m, _CG_ITERATION* settings, bool keep_couplings) {
  const _MATRIX_PROFILE* p = m->profile;
  double alpha = settings->accel_factor;
  _IC_OUTCOME outcome;
  const int32_t blocks = block_iccg_factor_blocks(n, settings);
  // A single block has no couplings to other blocks, so the head ordering is used only from two
  // blocks up.
  if (keep_couplings && blocks > 1) {
    // Kept for the solve that follows.
    const _BLOCK_HEADS* heads =
        shared_block_heads(n, p->row_start, p->row_counts, p->columns, blocks);
    outcome = incomplete_cholesky_heads_arrays(heads, p->row_start, p->row_counts, p->columns,
                                               m->values, m->factor, m->inverse_pivots, &alpha,
                                               settings->accel_factor_fixed);
  } else {
    outcome = incomplete_cholesky_blocks_arrays(n, p->row_start, p->row_counts, p->columns,
                                                m->values, m->factor, m->inverse_pivots, &alpha,
                                                settings->accel_factor_fixed, parallel_threads);
  }
  settings->accel_factor = alpha;
  if (FILE* f = check_stream()) {
    std::fprintf(f, "No. of dropping elements =%d\n", static_cast<int>(outcome.dropped));
    std::fflush(f);
  }
  return outcome.zero_pivot_row;
}

// Fills the scale factors and changes the values in place. It does not set the scaled flag; the
// caller must, or the next call would scale again.
void scale_matrix_diagonal(int32_t n, _SPARSE_MATRIX* m) {
  const _MATRIX_PROFILE* p = m->profile;
  scale_symmetric_arrays(n, p->row_start, p->row_counts, p->columns, m->values, m->scale);
}

void scale_matrix_diagonal_complex(int32_t n, _SPARSE_MATRIX* m) {
  const _MATRIX_PROFILE* p = m->profile;
  int32_t position = 0;
  // A zero on the diagonal is only reported here, with its position; the run goes on.
  if (scale_symmetric_arrays_complex(n, p->row_start, p->row_counts, p->columns, m->values,
                                     m->scale, &position) > 0)
    if (FILE* f = check_stream()) std::fprintf(f, "Diagonal Matrix[%d] = 0\n", position);
}

// Takes the scaling out of the view's rows only, leaving the parent's own rows scaled. The columns
// must be 1-based at this point.
void unscale_sliding_entries(_SPARSE_MATRIX* m, _SPARSE_MATRIX* view) {
  if (view == nullptr || view->profile == nullptr || m->scale == nullptr) return;
  const _MATRIX_PROFILE* p = view->profile;
  const int32_t width = m->complex_values ? 2 : 1;
  for (int32_t j = 0; j < view->n; ++j) {
    // Row j of the view is unknown n + j of the parent, so the scale array must reach past the
    // parent's n rows.
    const int32_t r = m->n + j;
    // The view's row starts are positions in the parent's arrays.
    for (int32_t k = p->row_start[j]; k < p->row_start[j + 1]; ++k) {
      // An entry was scaled by the factors of its row and its column, so it is divided by their
      // product. With factors 0.5 and 0.25, a stored 1.0 goes back to 1.0 / 0.125 = 8.
      const double f = m->scale[r] * m->scale[m->profile->columns[k] - 1];
      for (int32_t w = 0; w < width; ++w) {
        // Complex values lie in pairs, so entry 3 occupies positions 6 and 7, and both parts are
        // divided by the same real factor.
        m->values[width * k + w] /= f;
        if (m->asymmetric) m->upper_values[width * k + w] /= f;
      }
    }
  }
}

void unscale_sliding_block(_SPARSE_MATRIX* m) {
  if (m->sliding_view == nullptr || !m->sliding_view->scaled) return;
  unscale_sliding_entries(m, m->sliding_view);
  // Clearing the flag keeps a second call from dividing the same entries again.
  m->sliding_view->scaled = 0;
}

// Scales the matrix if asked, then factorises it, by LDU when asymmetric and by incomplete
// Cholesky otherwise. The scaling must come first, since the factor is computed from the scaled
// values.
void prepare_preconditioner(_SPARSE_MATRIX* m, _SYSTEM_EQUATION* system, _CG_ITERATION* settings) {
  // A finished factor is reused as it stands. Code that changes the values or their order must
  // clear this flag to get a new one.
  if (m->factor_done) return;
  const int32_t n = system->n;
  const double accel_before = settings->accel_factor;
  const bool parallel = parallel_on == 1 && parallel_state != 0;
  _MATRIX_PROFILE* p = m->profile;
  if (m->asymmetric) {
    // The asymmetric routines are given 0-based columns; the shift is undone once the factor is
    // ready.
    shift_columns(m, -1);
    if (m->scaling && !m->scaled) {
      if (system->complex_values)
        scale_asymmetric_matrix_diagonal_complex(n, p->columns, p->row_counts, m->values,
                                                 m->upper_values, m->scale);
      else
        scale_asymmetric_matrix_diagonal(n, p->columns, p->row_counts, m->values, m->upper_values,
                                         m->scale);
      mark(m, &_SPARSE_MATRIX::scaled);
    }
    const int32_t count = entry_count(m);
    // Complex matrices take the same routine whatever the thread setting; the block version serves
    // only real matrices with solver code 6 in a parallel run.
    if (system->complex_values)
      incomplete_ldu_complex(n, count, p->row_start, p->row_counts, p->columns, m->values,
                             m->upper_values, m->factor, m->upper_factor, &settings->accel_factor,
                             settings->accel_factor_fixed);
    else if (parallel && system->solver_code == 6)
      incomplete_ldu_real_blocks(n, count, p->row_start, p->row_counts, p->columns, m->values,
                                 m->upper_values, m->factor, m->upper_factor,
                                 &settings->accel_factor, settings->accel_factor_fixed,
                                 factor_block_count(n));
    else
      incomplete_ldu_real(n, count, p->row_start, p->row_counts, p->columns, m->values,
                          m->upper_values, m->factor, m->upper_factor, &settings->accel_factor,
                          settings->accel_factor_fixed);
    shift_columns(m, 1);
    write_accel_change(accel_before, settings->accel_factor);
  } else {
    if (m->scaling && !m->scaled) {
      if (system->complex_values)
        scale_matrix_diagonal_complex(n, m);
      else
        scale_matrix_diagonal(n, m);
      mark(m, &_SPARSE_MATRIX::scaled);
    }
    // Solver 1 gets the diagonal itself, not its reciprocal, read after any scaling. The diagonal
    // is last in its row: with row start 5 and count 2, positions 5 and 6 hold the lower entries
    // and 7 the diagonal.
    if (settings->solver == 1 && m->inverse_pivots != nullptr)
      for (int32_t i = 0; i < n; ++i)
        m->inverse_pivots[i] = m->values[p->row_start[i] + p->row_counts[i]];
    if (m->needs_factor) {
      int32_t failed = 0;
      // For real matrices with solver codes 0 and 1, block_iccg_runs decides between the block and
      // the serial factor; for other codes the parallel setting does.
      if (system->complex_values)
        failed = incomplete_cholesky_complex(n, m, settings);
      else if (system->solver_code == 0 || system->solver_code == 1
                   ? block_iccg_runs(n, system->solver_code, settings)
                   : parallel)
        failed = icdcmp_openmp(n, m, settings, block_iccg_keeps_block_couplings(system, settings));
      else
        failed = incomplete_cholesky_real(n, m, settings);
      // Any nonzero result is the row of the zero pivot and is reported as a runtime error.
      if (failed != 0)
        fail_runtime_error("Zero division Incomplete Cholesky Decomposition at " +
                           std::to_string(failed));
      write_accel_change(accel_before, settings->accel_factor);
    }
  }
  // Set even when no factor was needed, so later calls return at once.
  mark(m, &_SPARSE_MATRIX::factor_done);
}
