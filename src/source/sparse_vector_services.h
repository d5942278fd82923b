// The sparse vectors of the matrix subsystem that the source load vectors
// use: {count, 0-based indices, values}, their file form in "load_vector"
// (int32 n, n int32 indices, n float64 values) and their release.
#pragma once

#include <cstdint>

#include "io/files.h"

struct _SPARSE_VECTOR {
  int32_t n;
  int32_t* index;
  double* value;
};

// Frees both arrays and the record; null does nothing. Returns 0.
int free_sparse_vector(_SPARSE_VECTOR* vector);
// Every position of dense[0..n-1] that is not 0.0, ascending.
_SPARSE_VECTOR* sparse_vector_from_dense(int32_t n, const double* dense);
void write_sparse_vector(const _SPARSE_VECTOR* vector, _BLOCKED_FILE* file);
_SPARSE_VECTOR* read_sparse_vector(_BLOCKED_FILE* file);
