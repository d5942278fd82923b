// Small dense matrices of the systems set up beside the sparse one: packed
// symmetric matrices (upper triangle by rows) with an in-place solve, and
// the in-place inversion of a small dense matrix with complete pivoting.
#pragma once

#include <cstdint>

struct _SYMMETRIC_MATRIX {
  int32_t n;
  double* values;  // n(n+1)/2, entry (i, j), i <= j, at i(2n - i - 1)/2 + j
};

_SYMMETRIC_MATRIX* create_symmetric_matrix(int32_t n);
void free_symmetric_matrix(_SYMMETRIC_MATRIX* matrix);
void symmetric_matrix_clear(_SYMMETRIC_MATRIX* matrix);
// A new n x n row-major array with both triangles (caller frees).
double* symmetric_matrix_to_dense(const _SYMMETRIC_MATRIX* matrix);
double symmetric_matrix_get(const _SYMMETRIC_MATRIX* matrix, int32_t i, int32_t j);
void symmetric_matrix_add(_SYMMETRIC_MATRIX* matrix, int32_t i, int32_t j, double x);

// Solves in place of b; unless factored, the values are first replaced by
// their factors. An order below 1: "Symmetric matrix dimension( n ) is less
// than 0."; a pivot failing 1e-10: "Symmetric matrix is singular at k=<k>"
// (runtime errors, on "stderr" and "check").
void symmetric_matrix_solve(_SYMMETRIC_MATRIX* matrix, double* b, bool factored);

// Replaces a (n x n, row-major) by its inverse and sets the determinant;
// returns 0, or 1 for a singular matrix (determinant 0, a partly changed).
int32_t invert_dense_matrix(double* a, int32_t n, double* determinant, int32_t* column_pivots,
                            int32_t* row_pivots);
