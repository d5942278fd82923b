// The drivers' table of matrix operations as the matrix subsystem provides
// them.
#include "analysis/driver_services.h"
#include "boundary/surface_impedance_terms.h"
#include "matrix/ac_non_linear_matrix.h"
#include "matrix/assemble_non_linear_matrix.h"
#include "matrix/calculate_load_vector.h"
#include "matrix/make_r_t_matrices.h"
#include "matrix/update_rhs_vector.h"
#include "mesh/meshed_model.h"
#include "option/fix_point.h"

namespace {

// The parallel forms work on the per-thread slices of the run.
void assemble_openmp(_SPARSE_MATRIX* a, double* b, double* work, double w, double w_rhs) {
  // The table's assembly slot takes five arguments, so the per-thread arrays come from the globals
  // here. They are read at each call, so arrays allocated after the table was filled are still the
  // ones used, but they must exist before the first parallel assembly.
  assemble_non_linear_matrix_openmp(a, b, work, w, w_rhs, thread_partial_vectors.rhs,
                                    thread_partial_vectors.unknowns, thread_partial_vectors.values,
                                    thread_partial_vectors.entries);
}
void assemble_asymmetric_openmp(_SPARSE_MATRIX* a, double* b, double* work, double w,
                                double w_rhs) {
  // Matrix values go to separate lower and upper slices here; the right-hand side, unknowns and
  // entries slices are the same ones the symmetric form uses.
  assemble_non_linear_asymmetric_matrix_openmp(
      a, b, work, w, w_rhs, thread_partial_vectors.rhs, thread_partial_vectors.unknowns,
      thread_partial_asymmetric_values.lower, thread_partial_asymmetric_values.upper,
      thread_partial_vectors.entries);
}
// Fixes the mode to the nonlinear terms. The AC iteration calls this after each reload of the
// matrix, so the terms of the previous iterate do not pile up.
void add_nonlinear_impedance_terms(double w, _SPARSE_MATRIX* a, const double* iterate) {
  add_surface_impedance_terms(w, a, IMPEDANCE_TERMS_NONLINEAR, iterate);
}
// The store holds one slot per integration point of the run's elements.
void alloc_fix_point_store_of_run() { alloc_fix_point_store(no_v_elements, v_elements); }

}  // namespace

_DRIVER_MATRIX_OPERATIONS matrix_subsystem_driver_operations() {
  // Zeroed first: a member added to the table but not assigned below stays null, and a driver
  // calling it would jump through a null pointer.
  _DRIVER_MATRIX_OPERATIONS ops{};
  ops.prepare_load_vectors = prepare_load_vectors;
  ops.free_load_vectors = free_load_vectors;
  ops.load_vector_at_time = load_vector_at_time;
  ops.circuit_load_vector_complex = circuit_load_vector_complex;
  ops.make_r_t_matrices = make_r_t_matrices;
  ops.update_rhs_vector = update_rhs_vector;
  ops.assemble_non_linear_matrix = assemble_non_linear_matrix;
  ops.assemble_non_linear_matrix_2 = assemble_non_linear_matrix_2;
  ops.assemble_non_linear_matrix_openmp = assemble_openmp;
  ops.assemble_non_linear_asymmetric_matrix = assemble_non_linear_asymmetric_matrix;
  ops.assemble_non_linear_asymmetric_matrix_openmp = assemble_asymmetric_openmp;
  ops.non_linear_residual = non_linear_residual;
  ops.non_linear_residual_openmp = non_linear_residual_openmp;
  ops.alloc_fix_point_store = alloc_fix_point_store_of_run;
  ops.reset_fix_point_cursor = reset_fix_point_cursor;
  ops.free_fix_point_storage = free_fix_point_storage;
  ops.assemble_non_linear_ac_matrix = assemble_non_linear_ac_matrix;
  ops.non_linear_ac_residual = non_linear_ac_residual;
  // The AC iteration calls this before the first Jacobian or residual, and pairs it with the
  // release below through its own flag.
  ops.prepare_ac_harmonics = prepare_ac_harmonics;
  ops.release_ac_harmonics = release_ac_harmonics;
  ops.add_nonlinear_impedance_terms = add_nonlinear_impedance_terms;
  ops.alloc_thread_partial_arrays = alloc_thread_partial_arrays;
  ops.free_thread_partial_arrays = free_thread_partial_arrays;
  return ops;
}

// Filled during static initialisation with function addresses only, so no mesh or thread array
// need exist yet. Static initialisers in other source files must not rely on it being filled.
_DRIVER_MATRIX_OPERATIONS driver_matrix_operations = matrix_subsystem_driver_operations();
