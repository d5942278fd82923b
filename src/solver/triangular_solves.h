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
void ic_solve_parallel(int32_t n, const int32_t* rowptr, const int32_t* cols,
                       const int32_t* counts, const double* factor,
                       const double* inverse_pivots, const double* r, double* z,
                       int32_t blocks);

// The same block-restricted solve for one block [first, end): every thread
// of a parallel region calls it with its own block. It reads and writes only
// rows of that block, so it needs no barrier; the threads together compute
// ic_solve_parallel.
void icsolv_block_openmp(const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                         const double* factor, const double* inverse_pivots, const double* r,
                         double* z, int32_t first, int32_t end);

// Solve with the scaling taken from the factor's diagonal positions.
void ic_solve_scaled(int32_t n, const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
                     const double* factor, const double* r, double* z);

// Complex symmetric solve (no conjugation), complex factor and inverse
// pivots; and its forward sweep with the scaling only, z = D^-1 L^-1 r.
void ic_solve_complex(int32_t n, const int32_t* rowptr, const int32_t* cols,
                      const int32_t* counts, const double* factor, const double* inverse_pivots,
                      const double* r, double* z);
void ic_forward_scale_complex(int32_t n, const int32_t* rowptr, const int32_t* cols,
                              const int32_t* counts, const double* factor,
                              const double* inverse_pivots, const double* r, double* z);
