// The drivers' table of matrix operations as the matrix subsystem provides
// them. What that subsystem has not built yet is a stand-in naming it.
#include <string>

#include "analysis/driver_services.h"
#include "basic/failure.h"
#include "matrix/calculate_load_vector.h"
#include "matrix/make_r_t_matrices.h"
#include "matrix/update_rhs_vector.h"

namespace {

[[noreturn]] void missing(const char* what) {
  fail_logic_error(std::string(what) + " is not available in this build.\n");
}

void assembly_missing(_SPARSE_MATRIX*, double*, double*, double, double) {
  missing("The nonlinear assembly (assemble_non_linear_matrix)");
}
void residual_missing(double*, double*) { missing("The nonlinear residual (non_linear_residual)"); }
void fix_point_missing() { missing("The fixed-point store of NON_LINEAR_METHOD 3 (alloc_fix_point_store)"); }
void partial_arrays_missing(int32_t, int32_t, int32_t, int32_t, int32_t) {
  missing("The per-thread arrays of the nonlinear assembly (alloc_thread_partial_arrays)");
}
// Nothing to release: the allocation above never succeeds in this build.
void partial_arrays_release() {}

}  // namespace

_DRIVER_MATRIX_OPERATIONS matrix_subsystem_driver_operations() {
  _DRIVER_MATRIX_OPERATIONS ops{};
  ops.prepare_load_vectors = prepare_load_vectors;
  ops.free_load_vectors = free_load_vectors;
  ops.load_vector_at_time = load_vector_at_time;
  ops.circuit_load_vector_complex = circuit_load_vector_complex;
  ops.make_r_t_matrices = make_r_t_matrices;
  ops.update_rhs_vector = update_rhs_vector;
  ops.assemble_non_linear_matrix = assembly_missing;
  ops.assemble_non_linear_matrix_2 = assembly_missing;
  ops.assemble_non_linear_matrix_openmp = assembly_missing;
  ops.assemble_non_linear_asymmetric_matrix = assembly_missing;
  ops.assemble_non_linear_asymmetric_matrix_openmp = assembly_missing;
  ops.non_linear_residual = residual_missing;
  ops.non_linear_residual_openmp = residual_missing;
  ops.alloc_fix_point_store = fix_point_missing;
  ops.reset_fix_point_cursor = fix_point_missing;
  ops.free_fix_point_storage = fix_point_missing;
  ops.alloc_thread_partial_arrays = partial_arrays_missing;
  ops.free_thread_partial_arrays = partial_arrays_release;
  return ops;
}

_DRIVER_MATRIX_OPERATIONS driver_matrix_operations = matrix_subsystem_driver_operations();
