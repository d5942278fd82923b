// Assembly of the nonlinear element Jacobians and vectors into the system
// matrix and right-hand side in every iteration of the time-domain
// nonlinear loop, and the nonlinear residual between iterations; serial
// forms and OpenMP forms whose threads never write the same memory.
//
// Every assembler adds into its outputs (the matrix holds its reloaded
// linear part, the right-hand side its other terms). Only A_EDGE links are
// assembled; each contribution is multiplied by region_factor.
//
// Parallel forms: the elements are split into contiguous chunks, one per
// thread of the team (ceiling(elements / team) each, bounds capped at the
// element count). Thread 0 writes the shared arrays, thread t >= 1 its own
// slices of the partial arrays; statically scheduled reductions then add
// the slices in thread order (and clear the value slices). The result does
// not depend on the thread count beyond round-off. An error raised inside
// a thread (a location error) is carried out of the region and rethrown in
// the calling thread.
#pragma once

#include <cstdint>

#include "matrix/sparse_matrix.h"

// Per-thread partial arrays of the parallel forms (T - 1 slices each; thread
// 0 has none). Slices are sized to the whole system equation, the sliding
// extension included.
struct _THREAD_PARTIAL_VECTORS {
  double* rhs;     // slices of `unknowns` doubles
  double* values;  // slices of `entries` doubles; null with memory priority
  int32_t threads;
  int32_t unknowns;
  int32_t entries;
};
struct _THREAD_PARTIAL_ASYMMETRIC_VALUES {
  double* lower;
  double* upper;
};
extern _THREAD_PARTIAL_VECTORS thread_partial_vectors;
extern _THREAD_PARTIAL_ASYMMETRIC_VALUES thread_partial_asymmetric_values;
extern int32_t thread_partial_nnz;

// Zero-filled slices for threads >= 2: unknowns (equations of the system,
// extension rows included) and entries (its stored non-zeros, extension
// included); the value slices only with NON_LINEAR and without memory
// priority, the asymmetric pair only for systems with both triangles.
// Frees what an earlier call left. Allocation failure ends the job.
void alloc_thread_partial_arrays(int32_t threads, int32_t unknowns, int32_t entries,
                                 int32_t with_values, int32_t asymmetric);
// Releases every slice and clears the holders (start state).
void free_thread_partial_arrays();

// Symmetric Jacobian: values += m K_e, rhs += f f_e (rhs untouched when f is
// 0, when it may be null). work is not read.
void assemble_non_linear_matrix(_SPARSE_MATRIX* matrix, double* rhs, double* work,
                                double matrix_factor, double vector_factor);
// The reluctivity form (method 1), serial only.
void assemble_non_linear_matrix_2(_SPARSE_MATRIX* matrix, double* rhs, double* work,
                                  double matrix_factor, double vector_factor);
void assemble_non_linear_matrix_openmp(_SPARSE_MATRIX* matrix, double* rhs, double* work,
                                       double matrix_factor, double vector_factor,
                                       double* partial_rhs, int32_t unknowns,
                                       double* partial_values, int32_t entries);

// Both triangles (upper_values at the position of the mirrored lower entry).
void assemble_non_linear_asymmetric_matrix(_SPARSE_MATRIX* matrix, double* rhs, double* work,
                                           double matrix_factor, double vector_factor);
void assemble_non_linear_asymmetric_matrix_openmp(_SPARSE_MATRIX* matrix, double* rhs, double* work,
                                                  double matrix_factor, double vector_factor,
                                                  double* partial_rhs, int32_t unknowns,
                                                  double* partial_lower, double* partial_upper,
                                                  int32_t entries);

// Correction matrix of the time-periodic correction: both triangles, no
// vector, no theta; a contribution whose element-row unknown is marked in
// row_mask (null: none marked) is added without factor.
void assemble_non_linear_matrix_periodic(_SPARSE_MATRIX* matrix, double factor,
                                         const unsigned char* row_mask);

// residual -= theta f_e over the nonlinear and design-domain elements at
// the potentials in `solution`. work is not read.
void non_linear_residual(double* work, double* residual);
void non_linear_residual_openmp(double* work, double* residual);

// rhs -= (1 - theta) f_e at the previous solution (which becomes
// `solution`): nonlinear elements when NON_LINEAR is 1, deforming linear
// elements when the mesh deforms. Serial.
void non_linear_residual_for_rhs(double* rhs, double* previous_solution);

// The element chunk of thread t of a team of `team` threads over count
// elements: [*begin, *end), empty when the thread has none.
void element_chunk(int32_t count, int32_t team, int32_t t, int32_t* begin, int32_t* end);
