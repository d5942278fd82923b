// Vector and sparse-matrix kernels of the iterative solvers: dot products,
// products with the symmetric and the non-symmetric storage, their forms for
// threads of a parallel region, and the norm that makes residuals relative.
//
// Storage: the lower triangle row by row, off-diagonal entries with
// ascending columns and the diagonal last; rowptr (n + 1 positions), counts
// (off-diagonal entries per row, so row i's diagonal is at rowptr[i] +
// counts[i]). A non-symmetric matrix has a second array holding a(j, i) at
// the position of (i, j); complex values and vectors are interleaved pairs.
// None of the kernels allocates or reports failures.
#pragma once

#include <cstdint>

#include "io/solver_settings.h"

// Sum of u_k v_k; 0 for n < 1.
double dot_product(int32_t n, const double* u, const double* v);

// re + i im = sum of (u_re + i s u_im)(v_re + i v_im) over n complex values:
// s = -1 conjugates u, s = +1 gives the plain product.
void complex_dot(int32_t n, const double* u, const double* v, double* re, double* im, double s);

// Sum of re^2 + im^2 over n complex values; 0 for n < 1.
double complex_norm_squared(int32_t n, const double* v);

// y = A x, symmetric storage with 1-based columns.
void symmetric_matrix_vector_product(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                     const int32_t* cols, const double* a, const double* x,
                                     double* y);
// The same in complex arithmetic without conjugation.
void symmetric_matrix_vector_product_complex(int32_t n, const int32_t* rowptr,
                                             const int32_t* counts, const int32_t* cols,
                                             const double* a, const double* x, double* y);

// y += c A x, non-symmetric storage with 0-based columns; row starts follow
// from the counts. The diagonal is taken from upper.
void asymmetric_matrix_vector_add(int32_t n, const int32_t* cols, const int32_t* counts,
                                  const double* lower, const double* upper, const double* x,
                                  double* y, double c);
// The same with complex values and vectors (c real).
void asymmetric_matrix_vector_add_complex(int32_t n, const int32_t* cols, const int32_t* counts,
                                          const double* lower, const double* upper, const double* x,
                                          double* y, double c);

// Scratch of the products run by the threads of a parallel region over the
// row blocks of thread_row_block. A thread writes its own rows of y, and the
// scattered entries that fall into an earlier block into its own slice of
// partial: the slice covers only the columns [halo_first[t], first row of
// block t) that its rows reach, so the extra traffic follows the bandwidth
// of the numbering, not n times the thread count.
struct _BLOCK_PRODUCT_WORK {
  int32_t n;
  int32_t threads;
  int32_t* halo_first;   // [threads]
  int64_t* halo_offset;  // [threads + 1], start of each slice in partial
  double* partial;       // halo_offset[threads] values (pairs when complex)
};

// Builds the scratch for the pattern (columns counted from column_base, 1
// or 0) and thread count; allocation failures end the job (runtime error).
// complex_values doubles the slices. Freed with free_block_product_work.
_BLOCK_PRODUCT_WORK* create_block_product_work(int32_t n, const int32_t* rowptr,
                                               const int32_t* counts, const int32_t* cols,
                                               int32_t column_base, int32_t threads,
                                               int32_t complex_values);
void free_block_product_work(_BLOCK_PRODUCT_WORK** work);

// y = A x for the symmetric storage (1-based columns), called by every
// thread t of a parallel region of work->threads threads with its block
// [first, end). Contains one barrier; y is complete for the thread's rows
// when it returns, for all rows after the next barrier. Two calls with the
// same work must be separated by a barrier (the end of a region is one), so
// that no thread clears its slice while another still reads it. The sums
// are formed in thread order: a given thread count gives bit-identical
// results.
void product_axpy_openmp(const _BLOCK_PRODUCT_WORK* work, const int32_t* rowptr,
                         const int32_t* counts, const int32_t* cols, const double* a,
                         const double* x, double* y, int32_t thread, int32_t first, int32_t end);

// product_axpy_openmp in its two halves, for a team that takes several
// blocks per thread: every block's local half (its rows of y and its
// slice), a barrier, then every block's gathering half. The sums are those
// of product_axpy_openmp with work->threads threads.
void product_axpy_local(const _BLOCK_PRODUCT_WORK* work, const int32_t* rowptr,
                        const int32_t* counts, const int32_t* cols, const double* a,
                        const double* x, double* y, int32_t block, int32_t first, int32_t end);
void product_axpy_gather(const _BLOCK_PRODUCT_WORK* work, double* y, int32_t block, int32_t first,
                         int32_t end);

// y += c A x for the non-symmetric storage (0-based columns, work built
// with column_base 0), called the same way as product_axpy_openmp.
void multi_matrix_vector_openmp(const _BLOCK_PRODUCT_WORK* work, const int32_t* rowptr,
                                const int32_t* counts, const int32_t* cols, const double* lower,
                                const double* upper, const double* x, double* y, double c,
                                int32_t thread, int32_t first, int32_t end);

// The squared norm that normalises residuals: while recompute_reference_norm
// is set, the sum of squares of the reference vector (or of b when there is
// none) is stored in reference_norm; otherwise the stored value is returned.
double reference_norm_squared(_CG_ITERATION* settings, int32_t n, const double* b);
// The same over n complex values.
double reference_norm_squared_complex(_CG_ITERATION* settings, int32_t n, const double* b);
