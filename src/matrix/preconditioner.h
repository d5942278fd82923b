// Preparation of a system matrix for a solve: diagonal scaling and the
// incomplete factorisation for its present values, skipped while the
// matrix's flags show them done.
#pragma once

#include <cstdint>

#include "io/solver_settings.h"
#include "matrix/sparse_matrix.h"

struct _SYSTEM_EQUATION;

// Scales (when asked and not yet done) and factorises (unless factor_done)
// the first system->n rows. A zero pivot that the factorisation cannot shift
// away ends the job: "Zero division Incomplete Cholesky Decomposition at "
// and the 1-based row, as a runtime error. When the factorisation raised
// the acceleration factor, "*** Accelation facter = %g ***" goes to
// "output".
void prepare_preconditioner(_SPARSE_MATRIX* matrix, _SYSTEM_EQUATION* system,
                            _CG_ITERATION* settings);

// Serial incomplete Cholesky of a real symmetric matrix; the shift in the
// settings is used and updated, "shift =%lf" goes to "check". Returns 0 or
// the 1-based row of a zero pivot.
int32_t incomplete_cholesky_real(int32_t n, _SPARSE_MATRIX* matrix, _CG_ITERATION* settings);

// Complex symmetric twin (the analysis variant selects its restart rule);
// over the complex_factor_blocks(n) blocks with their heads last when the
// complex solvers sweep that way (complex_solve_keeps_block_couplings); the
// heads are kept for the solve (shared_block_heads).
int32_t incomplete_cholesky_complex(int32_t n, _SPARSE_MATRIX* matrix, _CG_ITERATION* settings);

// The threaded factor: with keep_couplings (the block ICCG's own factor)
// over the block_iccg_factor_blocks blocks of a compact partition whose
// heads are eliminated last and keep their couplings (head_ordered_blocks.h,
// kept for the solve), else the block-diagonal form over parallel_threads
// row blocks.
// "No. of dropping elements =%d" goes to "check". Returns 0 or the row of a
// pivot that is not finite.
int32_t icdcmp_openmp(int32_t n, _SPARSE_MATRIX* matrix, _CG_ITERATION* settings,
                      bool keep_couplings);

// D^-1/2 A D^-1/2 of the symmetric storage; scale receives 1 / sqrt|a_ii|.
void scale_matrix_diagonal(int32_t n, _SPARSE_MATRIX* matrix);
// Complex twin; a diagonal of modulus 0 writes "Diagonal Matrix[%d] = 0".
void scale_matrix_diagonal_complex(int32_t n, _SPARSE_MATRIX* matrix);

// Divides every entry of the extension rows of view by scale_r scale_c.
void unscale_sliding_entries(_SPARSE_MATRIX* matrix, _SPARSE_MATRIX* view);
// unscale_sliding_entries on the sliding view when it is marked scaled.
void unscale_sliding_block(_SPARSE_MATRIX* matrix);
