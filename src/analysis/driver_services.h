// What the analysis drivers ask of the matrix subsystem at each step: the
// load-vector work of the run, the source term at an instant or a
// frequency, the R and T matrices of a step length and the right-hand side
// of a theta step. The drivers reach them through this table, so a test can
// install the matrices of a small system; the matrix subsystem fills it.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;
struct _MATRIX_PROFILE;
struct _SPARSE_MATRIX;
struct _SYSTEM_EQUATION;

// One form of the nonlinear assembly: adds the material terms of the
// nonlinear elements at the iterate (`solution`) to A and b with the
// weights w (matrix) and w_rhs (right-hand side): the Newton tangent for
// methods 0 and 2, the secant for method 1, the fixed-point mapping for
// method 3. work is the iteration's increment vector.
using NONLINEAR_ASSEMBLY = void (*)(_SPARSE_MATRIX* a, double* b, double* work, double w,
                                    double w_rhs);
// r -= theta times the nonlinear element vectors at the iterate.
using NONLINEAR_RESIDUAL = void (*)(double* work, double* r);

struct _DRIVER_MATRIX_OPERATIONS {
  // Reads the source vectors of the run and creates the per-run work.
  void (*prepare_load_vectors)(int32_t n);
  void (*free_load_vectors)();
  // rhs (n values) = the source term at time t.
  void (*load_vector_at_time)(double t, int32_t n, double* rhs);
  // rhs (n complex values) = the source term at angular frequency w.
  void (*circuit_load_vector_complex)(double w, int32_t n, double* rhs);
  // R = -(1 - THETA) H + C / dt into "system_r_matrix" and
  // T = THETA H + C / dt into "system_t_matrix", from the blocks of
  // "system_matrices" (file), over the profile; values and second are
  // work arrays of the main matrix's size.
  void (*make_r_t_matrices)(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                            double* second, double dt);
  // b = R x_prev plus the nonlinear, potential, circuit and network terms,
  // plus the source terms at t unless source_flag is 1.
  void (*update_rhs_vector)(int32_t n, const double* x_prev, double* b, double t, double dt,
                            double dt_prev, _SYSTEM_EQUATION* system, int32_t source_flag);
  // The nonlinear assembly: serial, secant (method 1, always serial),
  // parallel on the per-thread partial arrays, and the two asymmetric forms.
  NONLINEAR_ASSEMBLY assemble_non_linear_matrix;
  NONLINEAR_ASSEMBLY assemble_non_linear_matrix_2;
  NONLINEAR_ASSEMBLY assemble_non_linear_matrix_openmp;
  NONLINEAR_ASSEMBLY assemble_non_linear_asymmetric_matrix;
  NONLINEAR_ASSEMBLY assemble_non_linear_asymmetric_matrix_openmp;
  NONLINEAR_RESIDUAL non_linear_residual;
  NONLINEAR_RESIDUAL non_linear_residual_openmp;
  // The per-point store of the fixed-point mapping (method 3).
  void (*alloc_fix_point_store)();
  void (*reset_fix_point_cursor)();
  void (*free_fix_point_storage)();
  // The nonlinear AC terms at the complex iterate (`solution`) at angular
  // frequency w: the Jacobian into the complex matrix, the element vectors
  // out of the complex right-hand side; the residual terms; the harmonic
  // transform of `samples` phase points that both use.
  void (*assemble_non_linear_ac_matrix)(double w, _SPARSE_MATRIX* a, double* rhs);
  void (*non_linear_ac_residual)(double w, double* work, double* r);
  void (*prepare_ac_harmonics)(int32_t samples);
  void (*release_ac_harmonics)();
  // NON_LINEAR 2: the nonlinear surface-impedance terms at the complex
  // iterate into the complex matrix.
  void (*add_nonlinear_impedance_terms)(double w, _SPARSE_MATRIX* a, const double* iterate);
  // The per-thread partial arrays of the parallel assembly.
  void (*alloc_thread_partial_arrays)(int32_t threads, int32_t unknowns, int32_t entries,
                                      int32_t with_values, int32_t asymmetric);
  void (*free_thread_partial_arrays)();
};

extern _DRIVER_MATRIX_OPERATIONS driver_matrix_operations;
// The matrix subsystem's own operations (the table's start state).
_DRIVER_MATRIX_OPERATIONS matrix_subsystem_driver_operations();
