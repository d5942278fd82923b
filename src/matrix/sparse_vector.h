// Sparse vectors over the unknowns of a system: load vectors of sources,
// coupling columns of circuit unknowns; their dense and matrix operations
// and file form {n, index[n] (0-based), value[n]}.
#pragma once

#include <cstdint>
#include <cstdio>

#include "io/files.h"

struct _SPARSE_VECTOR {
  int32_t n;
  int32_t* index;  // 0-based positions
  double* value;
};

// n entries with index 0 and value 0 (null arrays for n = 0).
_SPARSE_VECTOR* create_sparse_vector(int32_t n);
// Frees the arrays and the record; null is a no-op. Returns 0.
int free_sparse_vector(_SPARSE_VECTOR* vector);
_SPARSE_VECTOR* sparse_vector_clear(_SPARSE_VECTOR* vector);
_SPARSE_VECTOR* sparse_vector_single(int32_t index, double value);
// Every position whose value is not 0.0 (a NaN counts), ascending.
_SPARSE_VECTOR* sparse_vector_from_dense(int32_t n, const double* dense);
// Positions where any of the m vectors is not 0.0, with the sum there.
_SPARSE_VECTOR* sparse_vector_union(int32_t n, int32_t m, const double* const* vectors);
// Rows with entries, valued minus the sum of the row's entries.
_SPARSE_VECTOR* sparse_vector_union_2(int32_t n, const double* values, const int32_t* row_start);
double* sparse_vector_to_dense(const _SPARSE_VECTOR* vector, int32_t n, double* dense);
double* sparse_vector_axpy(const _SPARSE_VECTOR* vector, double a, double* y);
double* sparse_vector_axpy_complex(const _SPARSE_VECTOR* vector, double a, double b, double* y);
// values[locate(row, index + 1)] += x value for every entry; nothing at x = 0.
void sparse_vector_add_to_matrix(const _SPARSE_VECTOR* vector, double x, int32_t row, double* values,
                                 const int32_t* row_start, const int32_t* columns);
void sparse_vector_add_to_matrix_complex(const _SPARSE_VECTOR* vector, double a, double b, int32_t row,
                                         double* values, const int32_t* row_start, const int32_t* columns);
double sparse_vector_dot(const _SPARSE_VECTOR* vector, const double* x);
void write_sparse_vector(const _SPARSE_VECTOR* vector, _BLOCKED_FILE* file);
// One record into a new vector. A short record, a negative count or an index
// outside 0 .. bound - 1 ends the job as a runtime error naming the file.
_SPARSE_VECTOR* read_sparse_vector(_BLOCKED_FILE* file, int32_t bound);
void print_sparse_vector(FILE* listing, const _SPARSE_VECTOR* vector);
