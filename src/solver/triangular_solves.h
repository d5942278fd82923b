// Incomplete-Cholesky triangular solves z = (L D L^T)^-1 r with the factor
// that the factorisations leave (l(i, j) at the off-diagonal positions, 1 on
// the diagonal, inverse pivots 1 / d(i)): whole matrix, restricted to row
// blocks (serially or by the threads of a parallel region), scaled by the
// factor's diagonal, and complex symmetric. r is never changed.
#pragma once

#include <cstdint>

// Serial solve over the whole matrix; 1-based columns.
void ic_solve(int32_t n, const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
              const double* factor, const double* inverse_pivots, const double* r, double* z);

// The solve restricted to the blocks row blocks of thread_row_block (only
// entries whose column lies in the row's block are used), run serially.
void ic_solve_parallel(int32_t n, const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                       const double* factor, const double* inverse_pivots, const double* r,
                       double* z, int32_t blocks);

// The same block-restricted solve for one block [first, end): every thread
// of a parallel region calls it with its own block. It reads and writes only
// rows of that block, so it needs no barrier; the threads together compute
// ic_solve_parallel.
void icsolv_block_openmp(const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                         const double* factor, const double* inverse_pivots, const double* r,
                         double* z, int32_t first, int32_t end);

// The second half of the block-restricted solve over [first, end): z =
// D^-1 z, then the backward sweep L^T (block-local entries only). With a
// forward sweep of the caller's own it forms icsolv_block_openmp.
void ic_block_scale_backward(const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                             const double* factor, const double* inverse_pivots, double* z,
                             int32_t first, int32_t end);

// Solve with the scaling taken from the factor's diagonal positions.
void ic_solve_scaled(int32_t n, const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                     const double* factor, const double* r, double* z);

// Complex symmetric solve (no conjugation), complex factor and inverse
// pivots; and its forward sweep with the scaling only, z = D^-1 L^-1 r.
void ic_solve_complex(int32_t n, const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                      const double* factor, const double* inverse_pivots, const double* r,
                      double* z);
void ic_forward_scale_complex(int32_t n, const int32_t* rowptr, const int32_t* cols,
                              const int32_t* counts, const double* factor,
                              const double* inverse_pivots, const double* r, double* z);

struct _SPARSE_MATRIX;

// Two-block preconditioner of the complex ICCG on the folded AC system: the
// leading n - m rows get the complete incomplete-Cholesky solve, the
// trailing m rows the solve restricted to their own block (couplings to the
// leading rows dropped), so z = blockdiag(M11, M22)^-1 r. Writes "X = L22^-1
// * V" to "check". work holds 2 n doubles (n complex values).
void ic_solve_complex_block(int32_t n, int32_t m, const _SPARSE_MATRIX* a, const double* r,
                            double* z, double* work);
