// The SOLVER code table, the work sizes and the lifecycle of a record.
#include "solver/system_equation.h"

#include <gtest/gtest.h>

#include "io/solver_settings.h"

namespace {

TEST(SolverCodes, InputToInternalCode) {
  struct Row {
    int32_t input, asymmetric, complex_values, code, restart, reduced;
  };
  const Row rows[] = {
      {1, 0, 0, 12, 0, 0}, {0, 0, 0, 0, 0, 0},  {3, 0, 0, 3, 0, 0},   {1, 1, 0, 5, 0, 0},
      {2, 1, 0, 7, 0, 0},  {3, 1, 0, 8, 0, 0},  {4, 1, 0, 16, 60, 0}, {0, 1, 0, 6, 0, 0},
      {9, 1, 1, 6, 0, 0},  {2, 0, 1, 0, 0, 0},  {3, 0, 1, 13, 0, 0},  {10, 0, 1, 0, 0, 1},
      {11, 0, 1, 12, 0, 1}, {-3, 0, 1, 0, 0, 0},
  };
  for (const Row& r : rows) {
    int32_t restart = 0, reduced = 0;
    EXPECT_EQ(internal_solver_code(r.input, r.asymmetric, r.complex_values, &restart, &reduced), r.code)
        << r.input << " " << r.asymmetric << " " << r.complex_values;
    EXPECT_EQ(restart, r.restart);
    EXPECT_EQ(reduced, r.reduced);
  }
}

TEST(SolverCodes, WorkSizes) {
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
  double* rhs = s->rhs_work;
  allocate_solver_work(s);
  EXPECT_EQ(s->rhs_work, rhs);
  free_system_equation(&s);
  EXPECT_EQ(s, nullptr);
  free_sparse_matrix(&m);  // the record borrowed it
  free_solver_settings();
}

}  // namespace
