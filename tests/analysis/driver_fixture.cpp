// Test support for the analysis drivers.
#include "analysis/driver_fixture.h"

#include <cstdlib>
#include <cstring>

#include "controller/phase_drivers.h"
#include "controller/run_phases.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/solver_settings.h"
#include "io/theta_weights.h"
#include "io/time_axis.h"
#include "io/work_file_seal.h"
#include "matrix/matrix_profile.h"
#include "mesh/mesh_data_file.h"
#include "mesh/meshed_model.h"
#include "post/convergence_history.h"
#include "post/solutions_file.h"
#include "potential/potentials_file.h"
#include "solver/unconverged_solve.h"

void DriverTest::SetUp() {
  JobFolderTest::SetUp();
  // Kept before a derived fixture installs its own operations, so that TearDown can put them back
  // and no test's operations reach the next one.
  saved_operations_ = driver_matrix_operations;
  create_work_files();  // a fresh "check" record among them
  open_file(check_file, "w");
  open_file(output_file, "w");
  create_solver_settings();
  cg_iteration->iccg_conv = 1e-13;
  cg_iteration->div_factor = 10.0;
  cg_iteration->div_iterations = 1000;
  cg_iteration->accel_factor = 1.0;
  cg_iteration->max_iterations = 50;
  execution_control.execute_solve_equation = 1;
  // The empty mesh and the unknown lists that step 0 reloads compactly.
  meshed_models = create_meshed_models();
  open_file_replacing(mesh_data_file);
  write_mesh_data(mesh_data_file, meshed_models);
  close_file_replacing(mesh_data_file);
  // The mesh is empty, so the size of the system comes from these counts alone. They are globals,
  // which TearDown resets.
  no_unknowns = no_unknowns_with_sliding = 2;
  open_file_replacing(potentials_file);
  write_potentials_file(potentials_file);
  close_file_replacing(potentials_file);
  // "system_matrices" as the matrix phase starts it: the pattern.
  open_file_replacing(system_matrices_file);
  write_pattern(system_matrices_file);
  close_file_replacing(system_matrices_file);
}

void DriverTest::write_pattern(_BLOCKED_FILE* file) {
  _MATRIX_PROFILE* profile = create_matrix_profile(2);
  // Row i owns the entries from row_start[i] up to, but not including, row_start[i + 1], and the
  // column numbers count from 1. Row 0 holds column 1 and row 1 holds columns 1 and 2, the lower
  // triangle with its diagonal.
  const int32_t row_start[3] = {0, 1, 3};
  const int32_t columns[3] = {1, 1, 2};
  profile->columns = static_cast<int32_t*>(std::calloc(3, sizeof(int32_t)));
  std::memcpy(profile->row_start, row_start, sizeof row_start);
  std::memcpy(profile->columns, columns, sizeof columns);
  profile->nnz = 3;
  write_matrix_profile(file, profile, 0);
  free_matrix_profile(&profile);
}

void DriverTest::TearDown() {
  driver_matrix_operations = saved_operations_;
  free_time_axis();
  free_analysis_type();
  free_solver_settings();
  free_meshed_models(&meshed_models);
  clear_convergence_history();
  reset_unknown_counts();
  theta = 0.0;
  JobFolderTest::TearDown();
}

void DriverTest::write_profile_values(_BLOCKED_FILE* file, const double m[2][2]) {
  // m[0][1] is not read, so the matrix must be symmetric: {{4, -1}, {-1, 3}} is stored as 4, -1,
  // 3, with the diagonal at positions 0 and 2.
  const double v[3] = {m[0][0], m[1][0], m[1][1]};
  blocked_rewind(file);
  blocked_fwrite(v, sizeof(double), 3, file);
  std::fflush(file->stream);
}

std::vector<DriverRecord> DriverTest::records(int32_t values_per_record) {
  _BLOCKED_FILE* file = new_file("solutions", 1);
  file->role = WORK_FILE_SOLUTIONS;
  open_file(file, "r");
  // The block and the header precede the records and must be passed in this order before the first
  // record is read.
  int32_t first = 0;
  skip_potential_block(file, &first);
  read_solution_header(file);
  std::vector<DriverRecord> out;
  DriverRecord r{};
  // Any result other than 1 ends the loop, so callers check the number of records. With two values
  // per record, x[2] and x[3] stay zero.
  while (read_solution_record(&r.step, &r.time, values_per_record, r.x, file) == 1)
    out.push_back(r);
  delete_file(file);
  return out;
}

int32_t DriverTest::exit_code_of_solve(std::string* message) {
  try {
    solve_equation();
    end_job_if_a_solve_did_not_converge();
  } catch (...) {
    // This must run inside the handler, where the exception is still current. On success message
    // is left as it was.
    return exit_code_of_current_exception(message);
  }
  return 0;
}
