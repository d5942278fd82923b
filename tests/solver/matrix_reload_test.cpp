// Reloads of the system matrices: fresh values clear the scaling and factor
// marks, and a second matrix that shares the main matrix's values makes the
// next load read T again.
#include <gtest/gtest.h>

#include <vector>

#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "solver/system_equation.h"
#include "support/job_fixture.h"

namespace {

class MatrixReloadTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    create_solver_settings();
    saved_ = analysis_type;
    analysis_type.analysis_transient = 1;
    potential_option_c = 0;
    system_t_matrix_file = new_file("system_t_matrix", 1);
    system_r_matrix_file = new_file("system_r_matrix", 1);
    write_values(system_t_matrix_file, {4.0, 5.0, 6.0});
    write_values(system_r_matrix_file, {-1.0, -2.0, -3.0});
    matrix_ = create_sparse_matrix(2, 3, 0, 0);
    system_ = create_system_equation_for(matrix_, 0);
  }
  void TearDown() override {
    if (system_->r_matrix != nullptr) {
      system_->r_matrix->values = nullptr;  // shared with the main matrix
      free_and_release(&system_->r_matrix);
    }
    free_system_equation(&system_);
    free_sparse_matrix(&matrix_);
    close_file(system_t_matrix_file);
    close_file(system_r_matrix_file);
    system_t_matrix_file = delete_file(system_t_matrix_file);
    system_r_matrix_file = delete_file(system_r_matrix_file);
    analysis_type = saved_;
    free_solver_settings();
    JobFolderTest::TearDown();
  }
  static void write_values(_BLOCKED_FILE* file, const std::vector<double>& v) {
    open_file(file, "w+b");
    blocked_fwrite(v.data(), sizeof(double), v.size(), file);
    std::fflush(file->stream);
  }
  static void free_and_release(_SPARSE_MATRIX** m) {
    std::free(*m);
    *m = nullptr;
  }
  std::vector<double> values() const {
    return {matrix_->values[0], matrix_->values[1], matrix_->values[2]};
  }

  _ANALYSIS_TYPE saved_{};
  _SPARSE_MATRIX* matrix_ = nullptr;
  _SYSTEM_EQUATION* system_ = nullptr;
};

TEST_F(MatrixReloadTest, FreshValuesDropTheScalingAndFactorMarks) {
  analysis_type.non_linear_any = 1;  // values change every solve
  load_system_matrix(system_);
  EXPECT_EQ(values(), (std::vector<double>{4.0, 5.0, 6.0}));
  matrix_->scaled = matrix_->factor_done = 1;
  load_system_matrix(system_);
  EXPECT_EQ(matrix_->scaled, 0);
  EXPECT_EQ(matrix_->factor_done, 0);
  // A linear run keeps the loaded values and their marks.
  analysis_type.non_linear_any = 0;
  matrix_->scaled = matrix_->factor_done = 1;
  load_system_matrix(system_);
  EXPECT_EQ(matrix_->factor_done, 1);
}

TEST_F(MatrixReloadTest, SharedStorageNeverSolvesWithRInPlaceOfT) {
  // The second matrix could get no values of its own: it shares T's array.
  system_->r_matrix = static_cast<_SPARSE_MATRIX*>(std::calloc(1, sizeof(_SPARSE_MATRIX)));
  *system_->r_matrix = *matrix_;
  system_->shared_storage = 1;
  load_system_matrix(system_);
  matrix_->scaled = matrix_->factor_done = 1;
  load_r_matrix(system_, 0.1);
  EXPECT_EQ(values(), (std::vector<double>{-1.0, -2.0, -3.0}));
  EXPECT_EQ(matrix_->loaded, 0);
  EXPECT_EQ(matrix_->factor_done, 0);
  load_system_matrix(system_);
  EXPECT_EQ(values(), (std::vector<double>{4.0, 5.0, 6.0}));
}

}  // namespace
