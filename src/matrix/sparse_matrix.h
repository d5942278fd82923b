// The sparse matrix record of every linear system: a lower-triangle pattern
// with value arrays (and the upper triangle of asymmetric systems), the
// incomplete factor, scaling, ordering and the sliding-extension view; its
// creation, copies, file form and products.
#pragma once

#include <cstdint>
#include <cstdio>

#include "io/files.h"
#include "matrix/matrix_profile.h"

// A rectangular pattern with its values, not owning them (the gradient
// matrix of the AC formulation).
struct _GRADIENT_MATRIX {
  int32_t n;
  int32_t nnz;
  int32_t capacity;
  int32_t complex_values;
  int32_t ordering;
  int32_t static_pattern;
  _MATRIX_PROFILE* profile;
  double* values;
  void* spare;
};

struct _SPARSE_MATRIX {
  int32_t n;
  int32_t nnz;
  int32_t capacity;
  int32_t reduced_n, reduced_nnz;
  int32_t asymmetric;
  int32_t complex_values;  // 1: two values (real, imaginary) per entry
  int32_t scaling;
  int32_t ordering;
  int32_t loaded;
  int32_t scaled;
  int32_t needs_factor;
  int32_t factor_done;
  int32_t reserved_flag;
  int32_t static_pattern;
  int32_t modified;
  int32_t solver_code;  // internal solver code at creation
  _MATRIX_PROFILE* profile;
  double* values;
  double* upper_values;
  double* factor;
  double* scale;
  double* upper_factor;
  int32_t* permutation;
  double applied_factor;
  _SPARSE_MATRIX* sliding_view;
  double* inverse_pivots;
  _GRADIENT_MATRIX* gradient_matrix;
};

// Allocates a zero-filled matrix of n rows and nnz entries. asymmetric and
// complex_values come from the system equation; scaling, the ordering option
// and the internal solver code from cg_iteration (none when null). The
// profile has row_counts and row_start (and columns) allocated; the caller
// reads the pattern into it.
_SPARSE_MATRIX* create_sparse_matrix(int32_t n, int32_t nnz, int32_t asymmetric, int32_t complex_values);
// The same for a solve whose internal solver code is not the run's (the
// auxiliary conduction and regularization solves run ICCG, code 0, whatever
// SOLVER the field solve takes).
_SPARSE_MATRIX* create_sparse_matrix_for(int32_t n, int32_t nnz, int32_t asymmetric,
                                         int32_t complex_values, int32_t solver_code);
// A real symmetric matrix solved by ICCG (code 0) for the node problems
// beside the field solve (the conduction and regularization potentials):
// they hold no sliding interface rows, so even in a sliding run their
// pattern is the one read in and never ordered again.
_SPARSE_MATRIX* create_node_problem_matrix(int32_t n, int32_t nnz);

// Hangs a view of the rows behind the parent's into sliding_view; its arrays
// point into the parent's, which must hold total_entries entries.
_SPARSE_MATRIX* create_sparse_sub_matrix(_SPARSE_MATRIX* matrix, int32_t total_entries,
                                         int32_t complex_values, int32_t without_profile,
                                         int32_t extension_rows);

_GRADIENT_MATRIX* create_sparse_matrix_wrapper(_MATRIX_PROFILE* profile, double* values);

// Sizes, flags and value arrays into a matrix of the same pattern; the
// destination shares the source's profile afterwards.
void copy_sparse_matrix_values(const _SPARSE_MATRIX* source, _SPARSE_MATRIX* destination);

// Release and clear the caller's pointer; null is accepted. The copy form
// frees only what a companion copy owns.
void free_sparse_matrix(_SPARSE_MATRIX** holder);
void free_sparse_matrix_copy(_SPARSE_MATRIX** holder);

// File form: magic, version, the flags and sizes, the pattern, values and
// the arrays the flags select. The reader checks the head and the sizes of
// arrays the record already has; a short, foreign or inconsistent file ends
// the job as a runtime error. Real systems only.
void write_sparse_matrix(_BLOCKED_FILE* file, const _SPARSE_MATRIX* matrix);
_SPARSE_MATRIX* read_sparse_matrix(_BLOCKED_FILE* file, _SPARSE_MATRIX* matrix);

// y := y - A x over n rows (sliding rows included when n covers them). The
// pattern is left untouched, so products on one matrix may run concurrently.
void subtract_matrix_vector_product(int32_t n, const _SPARSE_MATRIX* matrix, const double* x, double* y);
// Complex twin (pairs real, imaginary; complex-symmetric storage).
void subtract_matrix_vector_product_complex(int32_t n, const _SPARSE_MATRIX* matrix, const double* x,
                                            double* y);
// y := y - B x for a general row-compressed block with 1-based columns.
void csr_subtract_product(int32_t n, const double* values, const int32_t* row_start,
                          const int32_t* columns, const double* x, double* y);

// r.r of r = b - A x, in the scaled space when the matrix is scaled; work
// holds 2n values.
double residual_norm_squared(const _SPARSE_MATRIX* matrix, const double* b, const double* x, int32_t n,
                             double* work);
// Sum of |v_i|^2, times scale_i^2 when scaling is on.
double scaled_complex_norm_squared(int32_t n, const _SPARSE_MATRIX* matrix, const double* v);

void add_asymmetric_entry(int32_t i, int32_t j, double x, double* lower, double* upper,
                          const int32_t* row_start, const int32_t* columns);

void print_matrix_values(FILE* stream, int32_t n, const _GRADIENT_MATRIX* matrix);
