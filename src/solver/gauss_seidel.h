// Symmetric Gauss-Seidel preconditioning z = M^-1 v, M = (D + L) D^-1
// (D + L^T), over the whole matrix or restricted to row blocks; and the
// Gaussian elimination without pivoting of a small dense symmetric matrix in
// packed storage with its solve.
#pragma once

#include <cstdint>

// Whole matrix; lower triangle, 1-based columns, diagonal last. A zero
// diagonal is not tested (the solver's residual shows the result).
void sgs_sweep(int32_t n, const int32_t* rowptr, const int32_t* cols, const int32_t* counts,
               const double* values, const double* v, double* z);

// Restricted to the blocks row blocks of thread_row_block (couplings
// between blocks dropped), run serially.
void sgs_sweep_parallel(int32_t n, const int32_t* rowptr, const int32_t* cols,
                        const int32_t* counts, const double* values, const double* v, double* z,
                        int32_t blocks);

// The block-restricted sweep of one block [first, end), called by every
// thread of a parallel region with its own block; touches only that block's
// rows, so it needs no barrier.
void symmetricGaussSeidelPreConditioning_openmp(const int32_t* rowptr, const int32_t* cols,
                                                const int32_t* counts, const double* values,
                                                const double* v, double* z, int32_t first,
                                                int32_t end);

// Factorises the packed upper triangle a (leading dimension n1, row k at
// (k - 1) n1 - (k - 1)(k - 2) / 2) in place. eps < 0 means 3.52e-15.
// status: 0 success; -1 invalid sizes (n1 < n or n <= 0, with a line on the
// standard error stream); k > 0 the first pivot row with |d_k| <= eps or d_k
// not a number. w holds n doubles.
void SLU1(double* a, int32_t n, int32_t n1, double eps, double* w, int32_t* status);

// Solves A x = b in place with the factors of SLU1.
void symmetric_lu_solve(const double* a, int32_t n, int32_t n1, double* b);
