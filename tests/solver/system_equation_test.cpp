// The SOLVER code table, the work sizes and the lifecycle of a record.
#include "solver/system_equation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "io/files.h"
#include "io/solver_settings.h"
#include "matrix/matrix_profile.h"
#include "support/job_fixture.h"

namespace {

// Compares the solver code mapping and work sizes with literal tables, then follows solver records
// and matrices from creation to release, and at the end checks the sliding products and blocks.
// Tests that build a record or matrix call create_solver_settings first and free_solver_settings
// last, with the objects released in between. matrix_of carries a LowerMatrix into the solver's
// own matrix type, which lets the product test compare against dense_product.
TEST(SolverCodes, InputToInternalCode) {
  struct Row {
    int32_t input, asymmetric, complex_values, code, restart, reduced;
  };
  // Columns follow Row: {4, 1, 0, 16, 60, 0} says that input 4 on an asymmetric real system
  // becomes code 16 with restart 60.
  const Row rows[] = {
      {1, 0, 0, 12, 0, 0},  {0, 0, 0, 0, 0, 0},  {3, 0, 0, 3, 0, 0},   {1, 1, 0, 5, 0, 0},
      {2, 1, 0, 7, 0, 0},   {3, 1, 0, 8, 0, 0},  {4, 1, 0, 16, 60, 0}, {0, 1, 0, 6, 0, 0},
      {9, 1, 1, 6, 0, 0},   {2, 0, 1, 0, 0, 0},  {3, 0, 1, 13, 0, 0},  {10, 0, 1, 0, 0, 1},
      {11, 0, 1, 12, 0, 1}, {-3, 0, 1, 0, 0, 0},
  };
  for (const Row& r : rows) {
    int32_t restart = 0, reduced = 0;
    EXPECT_EQ(internal_solver_code(r.input, r.asymmetric, r.complex_values, &restart, &reduced),
              r.code)
        << r.input << " " << r.asymmetric << " " << r.complex_values;
    EXPECT_EQ(restart, r.restart);
    EXPECT_EQ(reduced, r.reduced);
  }
}

TEST(SolverCodes, WorkSizes) {
  // Code 0 takes 8 values per unknown, 8 x 100 = 800; complex code 12 takes 16 and code 7 takes
  // 14.
  EXPECT_EQ(solver_work_size(0, 100, 0, 0), 800);
  EXPECT_EQ(solver_work_size(12, 100, 0, 1), 1600);
  EXPECT_EQ(solver_work_size(7, 10, 0, 0), 140);
  // Restarted solver, m = 60: 60 + 126 n + 1; complex doubles the n part.
  EXPECT_EQ(solver_work_size(16, 10, 60, 0), 60 + 1260 + 1);
  EXPECT_EQ(solver_work_size(16, 10, 60, 1), 60 + 2520 + 1);
  EXPECT_EQ(solver_work_size(10, 100, 0, 0), 0);
  EXPECT_EQ(solver_work_size(-1, 100, 0, 0), 0);
}

TEST(SystemEquation, RecordAroundAMatrixAllocatesOnceAndFreesClean) {
  create_solver_settings();
  _SPARSE_MATRIX* m = create_sparse_matrix(5, 9, 0, 0);
  _SYSTEM_EQUATION* s = create_system_equation_for(m, 10);
  EXPECT_EQ(s->work, nullptr);  // code 10 solves nothing: no work
  ASSERT_NE(s->rhs_work, nullptr);
  // Kept to show that a further allocate_solver_work leaves the buffer in place.
  double* rhs = s->rhs_work;
  allocate_solver_work(s);
  EXPECT_EQ(s->rhs_work, rhs);
  free_system_equation(&s);
  EXPECT_EQ(s, nullptr);
  free_sparse_matrix(&m);  // the record borrowed it
  free_solver_settings();
}

class SystemEquationFile : public JobFolderTest {};

// A "system_matrices" whose pattern names a column outside the matrix: the
// record under construction is released before the failure leaves
// (LeakSanitizer in the sanitizer build holds it to that), and the failure
// names the file.
TEST_F(SystemEquationFile, DamagedPatternLeavesNothingAllocated) {
  create_solver_settings();
  create_work_files();
  open_file(check_file, "w");
  _MATRIX_PROFILE* profile = create_matrix_profile(2);
  const int32_t row_start[3] = {0, 1, 3};
  profile->columns = static_cast<int32_t*>(std::calloc(3, sizeof(int32_t)));
  std::memcpy(profile->row_start, row_start, sizeof row_start);
  profile->columns[0] = 1;
  // Row 2 owns entries 1 and 2, columns 5 and 2. Column 5 lies outside the 2 x 2 matrix, while the
  // row starts, nnz = 3 and the diagonal in last place stay consistent.
  profile->columns[1] = 5;
  profile->columns[2] = 2;
  profile->nnz = 3;
  // Written whole and sealed, so that only the reader of the pattern can
  // find the fault.
  open_file_replacing(system_matrices_file);
  write_matrix_profile(system_matrices_file, profile, 0);
  close_file_replacing(system_matrices_file);
  free_matrix_profile(&profile);
  open_file(system_matrices_file, "r");
  try {
    _SYSTEM_EQUATION* s = create_system_equation(2, 3);
    free_system_equation(&s);
    ADD_FAILURE() << "a cut pattern was read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("system_matrices"), std::string::npos) << e.what();
  }
  finish_work_files();
  free_solver_settings();
}

}  // namespace

#include <algorithm>

#include "io/theta_weights.h"
#include "solver/sparse_fixture.h"

namespace {

// The result is the caller's to free. extra_entries asks for room beyond the stored nnz:
// tridiagonal(3, 2.0, -1.0) has 5 values, so 2 extra make 7, the size the two-entry sliding views
// below are created with.
_SPARSE_MATRIX* matrix_of(const LowerMatrix& a, int32_t extra_entries) {
  _SPARSE_MATRIX* m =
      create_sparse_matrix(a.n, static_cast<int32_t>(a.values.size()) + extra_entries, 0, 0);
  m->nnz = static_cast<int32_t>(a.values.size());
  std::copy(a.rowptr.begin(), a.rowptr.end(), m->profile->row_start);
  std::copy(a.cols.begin(), a.cols.end(), m->profile->columns);
  std::copy(a.counts.begin(), a.counts.end(), m->profile->row_counts);
  std::copy(a.values.begin(), a.values.end(), m->values);
  return m;
}

TEST(SlidingProducts, WithoutAViewTheMaskedProductOfTheMatrix) {
  create_solver_settings();
  const LowerMatrix a = laplacian_3d(3, 2, 2);
  _SPARSE_MATRIX* m = matrix_of(a, 0);
  // The 5.0 in y would show up in the result if the first product, called with a last argument of
  // 1, added to y instead of overwriting it.
  std::vector<double> x(static_cast<size_t>(a.n)), y(x.size(), 5.0);
  std::vector<unsigned char> mask(x.size());
  for (int32_t i = 0; i < a.n; ++i)
    x[static_cast<size_t>(i)] = 1.0 + i, mask[static_cast<size_t>(i)] = i % 2;
  std::vector<double> masked(x);
  for (size_t i = 0; i < x.size(); ++i) masked[i] *= mask[i];
  matrix_vector_product_with_sliding(m, x.data(), y.data(), mask.data(), 1);
  EXPECT_LT(max_difference(y, dense_product(a, masked)), 1e-13);
  // Accumulating form on the non-symmetric path with equal triangles.
  m->upper_values = m->values;
  asymmetric_matrix_vector_product_with_sliding(m, x.data(), y.data(), nullptr, 0);
  // y now holds the masked product plus the full one, since a null mask passes x whole.
  std::vector<double> twice = dense_product(a, masked), ax = dense_product(a, x);
  for (size_t i = 0; i < x.size(); ++i) twice[i] += ax[i];
  EXPECT_LT(max_difference(y, twice), 1e-12);
  // Drops the alias, so the matrix does not hold one array under two names when it is freed.
  m->upper_values = nullptr;
  free_sparse_matrix(&m);
  free_solver_settings();
}

TEST(SlidingBlocks, ThetaComplementIsAddedOnce) {
  create_solver_settings();
  const LowerMatrix a = tridiagonal(3, 2.0, -1.0);
  _SPARSE_MATRIX* ma = matrix_of(a, 2);
  _SPARSE_MATRIX* mb = matrix_of(a, 2);
  for (_SPARSE_MATRIX* m : {ma, mb}) {
    _SPARSE_MATRIX* v = create_sparse_sub_matrix(m, m->nnz + 2, 0, 1, 1);
    v->nnz = 2;
    v->values[0] = 1.0, v->values[1] = 2.0;
    v->applied_factor = 1.0;
  }
  // theta is global, so it is put back at the end; 0.75 makes the complement 1 - theta = 0.25.
  const double saved = theta;
  theta = 0.75;
  add_theta_complement_sliding_block(ma, mb);
  // The repeat must change nothing: a second subtraction would leave 1 - 0.5 = 0.5 in the first
  // entry instead of 0.75.
  add_theta_complement_sliding_block(ma, mb);
  EXPECT_DOUBLE_EQ(mb->sliding_view->values[0], 1.0 - 0.25 * 1.0);
  EXPECT_DOUBLE_EQ(mb->sliding_view->values[1], 2.0 - 0.25 * 2.0);
  EXPECT_EQ(ma->sliding_view->values[0], 1.0);  // a's own values stay
  theta_combine_sliding_blocks(ma, mb);
  // 0.75 times a's 1.0 plus b's already reduced 0.75, hence 1.5.
  EXPECT_DOUBLE_EQ(ma->sliding_view->values[0], 0.75 + 0.75);
  theta = saved;
  free_sparse_matrix(&ma);
  free_sparse_matrix(&mb);
  free_solver_settings();
}

}  // namespace
