// Incomplete LDU factorisations of non-symmetric systems on the pattern of
// the matrix (no fill-in) and their triangular solves.
//
// Storage: lower triangle, 0-based columns, diagonal last; upper holds
// a(j, i) at the position of (i, j). Factors: L holds l(i, j) at the
// off-diagonal positions and 1 on the diagonal; U holds u(j, i) at the
// mirrored position and the inverse pivot 1 / u(i, i) on the diagonal.
#pragma once

#include <cstdint>

// Serial factorisation; accel (at least 1) is raised by 0.01 and the
// factorisation restarted while a pivot of a row with a positive diagonal
// stays below 1e-6 and accel < 5, unless fixed. counts are the off-diagonal
// entries per row; rowptr their starts.
void incomplete_ldu_real(int32_t n, int32_t nnz, const int32_t* rowptr, const int32_t* counts,
                         const int32_t* cols, const double* lower, const double* upper, double* L,
                         double* U, double* accel, int32_t fixed);

// The factorisation restricted to blocks row blocks (thread_row_block):
// couplings to an earlier block are dropped (0.001 each added to the
// diagonal). Writes "No. of dropping elements =%d\n" to "check".
void incomplete_ldu_real_blocks(int32_t n, int32_t nnz, const int32_t* rowptr,
                                const int32_t* counts, const int32_t* cols, const double* lower,
                                const double* upper, double* L, double* U, double* accel,
                                int32_t fixed, int32_t blocks);

// Complex twin of incomplete_ldu_real (shift limit 50).
void incomplete_ldu_complex(int32_t n, int32_t nnz, const int32_t* rowptr, const int32_t* counts,
                            const int32_t* cols, const double* lower, const double* upper,
                            double* L, double* U, double* accel, int32_t fixed);

// z = (L U)^-1 r, serial.
void ilu_solve(int32_t n, const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
               const double* L, const double* U, const double* r, double* z);
void ilu_solve_complex(int32_t n, const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                       const double* L, const double* U, const double* r, double* z);

// The block-restricted solve of one block [first, end), called by every
// thread of a parallel region with its own block; needs no barrier.
void inverse_LDU_vector_openmp(const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                               const double* L, const double* U, const double* r, double* z,
                               int32_t first, int32_t end);
