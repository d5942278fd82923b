// Incomplete Cholesky (L D L^T) factorisations on the pattern of a real
// symmetric matrix, serial and in per-thread row blocks, with the diagonal
// shift (acceleration factor) that is raised while a pivot is too small.
//
// Storage as the solver kernels see it: lower triangle, 1-based columns,
// diagonal last; counts are the off-diagonal entries per row. The factor has
// the layout of the values: l(i, j) at every off-diagonal position, 1 on the
// diagonal; inverse_pivots[i] = 1 / d(i).
#pragma once

#include <cstdint>

struct _IC_OUTCOME {
  int32_t zero_pivot_row;   // 1-based row whose pivot was 0 or not finite; 0 when none
  int32_t small_pivot_row;  // 1-based first row whose pivot stayed below 1e-6 once the
                            // shift could rise no further; 0 when none
  double small_pivot;       // that pivot
  int64_t dropped;          // couplings between blocks dropped (block form only)
};

// Serial factorisation. alpha in: the shift to start from (used as at least
// 1); out: the shift finally used. Not fixed: a pivot below 1e-6 of a row
// with a positive diagonal raises alpha by 0.01 and restarts while alpha < 5.
// A pivot that is exactly 0 or not finite stops the factorisation and is
// returned in zero_pivot_row (the caller reports it).
_IC_OUTCOME incomplete_cholesky_arrays(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                       const int32_t* cols, const double* values, double* factor,
                                       double* inverse_pivots, double* alpha, int32_t fixed);

// Block-diagonal (block Jacobi) factorisation: blocks row blocks of
// thread_row_block, factorised by a team of blocks threads (any team size
// works; a smaller team takes several blocks per thread). Couplings to an
// earlier block are dropped and compensated by 0.001 on the diagonal each;
// an exactly zero pivot becomes -0.001 alpha. The result depends only on the
// block count. An exception inside the team is rethrown after it.
_IC_OUTCOME incomplete_cholesky_blocks_arrays(int32_t n, const int32_t* rowptr,
                                              const int32_t* counts, const int32_t* cols,
                                              const double* values, double* factor,
                                              double* inverse_pivots, double* alpha, int32_t fixed,
                                              int32_t blocks);

// Symmetric diagonal scaling D^-1/2 A D^-1/2, D = |diag A|, in place: after
// it every diagonal value is +1 or -1. A zero diagonal falls back to the
// largest scaled off-diagonal magnitude of the row; a row with neither keeps
// scale 1 (it stays as it is).
void scale_symmetric_arrays(int32_t n, const int32_t* rowptr, const int32_t* counts,
                            const int32_t* cols, double* values, double* scale);

// The same for complex values (moduli). Returns the number of rows whose
// diagonal had modulus 0; first_zero_position receives the 0-based position
// of the first such diagonal entry (when not null).
int32_t scale_symmetric_arrays_complex(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                       const int32_t* cols, double* values, double* scale,
                                       int32_t* first_zero_position);

// Non-symmetric storage with 0-based columns: every entry of both arrays is
// multiplied by scale_i scale_j, scale_i = 1 / sqrt|a_ii| (the fall-backs as
// above).
void scale_asymmetric_matrix_diagonal(int32_t n, const int32_t* cols, const int32_t* counts,
                                      double* values, double* upper_values, double* scale);
void scale_asymmetric_matrix_diagonal_complex(int32_t n, const int32_t* cols, const int32_t* counts,
                                              double* values, double* upper_values, double* scale);

// Complex symmetric twin of incomplete_cholesky_arrays (products without
// conjugation, complex inverse pivots). variant is the analysis variant: it
// selects the restart rule of the real part of the pivot.
_IC_OUTCOME incomplete_cholesky_complex_arrays(int32_t n, const int32_t* rowptr,
                                               const int32_t* counts, const int32_t* cols,
                                               const double* values, double* factor,
                                               double* inverse_pivots, double* alpha, int32_t fixed,
                                               int32_t variant);
