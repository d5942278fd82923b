// The static and transient drivers on a system of two unknowns whose R and
// T matrices and right-hand side the test installs: "solutions" follows the
// theta recurrence T x_n = R x_(n-1) + f(t_n) through two step groups of
// different lengths, a static run solves K x = f(t) at every step, and a
// residual that is not a number ends the run with exit code 3 before the
// step writes anything.
#include "analysis/transient_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/driver_fixture.h"
#include "analysis/driver_services.h"
#include "controller/phase_drivers.h"
#include "controller/run_phases.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/initial_conditions.h"
#include "io/solver_settings.h"
#include "io/theta_weights.h"
#include "io/time_axis.h"
#include "matrix/matrix_profile.h"
#include "mesh/mesh_data_file.h"
#include "mesh/meshed_model.h"
#include "post/convergence_history.h"
#include "post/solutions_file.h"
#include "potential/potentials_file.h"
#include "solver/system_equation.h"

namespace {

// H and C of the two unknowns, full 2 x 2 symmetric, and the source.
constexpr double H[2][2] = {{4.0, -1.0}, {-1.0, 3.0}};
constexpr double C[2][2] = {{2.0, 0.5}, {0.5, 1.0}};
double source_at(double t, int32_t i) { return i == 0 ? std::sin(3.0 * t) + 1.0 : 2.0 * t; }

// The test's stand-ins for the matrix subsystem, and what they saw.
struct Seen {
  std::vector<double> rebuild_lengths;
  int32_t prepared = 0;
  double nan_from_time = std::numeric_limits<double>::infinity();
} seen;

void prepare(int32_t) { ++seen.prepared; }
void release() {}
void load_at(double t, int32_t n, double* rhs) {
  for (int32_t i = 0; i < n; ++i) rhs[i] = t >= seen.nan_from_time ? std::nan("") : source_at(t, i);
}
void complex_load(double, int32_t, double*) { FAIL() << "no AC source in a time-domain run"; }
void make_r_t(_BLOCKED_FILE*, const _MATRIX_PROFILE*, double*, double*, double dt) {
  seen.rebuild_lengths.push_back(dt);
  double r[2][2], t[2][2];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      r[i][j] = -(1.0 - theta) * H[i][j] + C[i][j] / dt;
      t[i][j] = theta * H[i][j] + C[i][j] / dt;
    }
  DriverTest::write_profile_values(system_r_matrix_file, r);
  DriverTest::write_profile_values(system_t_matrix_file, t);
}
void rhs(int32_t n, const double* x_prev, double* b, double t, double dt, double,
         _SYSTEM_EQUATION* s, int32_t) {
  _SPARSE_MATRIX* r = load_r_matrix(s, dt);
  matrix_vector_product_with_sliding(r, x_prev, b, nullptr, 1);
  for (int32_t i = 0; i < n; ++i) b[i] += t >= seen.nan_from_time ? std::nan("") : source_at(t, i);
}

// x = m^-1 b for a 2 x 2 matrix.
void solve2(const double m[2][2], const double b[2], double x[2]) {
  const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  x[0] = (m[1][1] * b[0] - m[0][1] * b[1]) / det;
  x[1] = (m[0][0] * b[1] - m[1][0] * b[0]) / det;
}

class SolvePhase : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    seen = Seen{};
    driver_matrix_operations.prepare_load_vectors = prepare;
    driver_matrix_operations.free_load_vectors = release;
    driver_matrix_operations.load_vector_at_time = load_at;
    driver_matrix_operations.circuit_load_vector_complex = complex_load;
    driver_matrix_operations.make_r_t_matrices = make_r_t;
    driver_matrix_operations.update_rhs_vector = rhs;
  }
  static void groups(std::initializer_list<std::pair<int32_t, double>> list) {
    create_step_groups(static_cast<int32_t>(list.size()));
    int32_t g = 0;
    total_steps = 0;
    for (const auto& group : list) {
      step_groups[g++] = {group.first, group.second};
      total_steps += group.first;
    }
  }
};

TEST_F(SolvePhase, TransientRecordsFollowTheThetaRecurrenceAcrossGroups) {
  analysis_type.analysis_transient = 1;
  theta = 2.0 / 3.0;
  initial_time = 0.5;
  groups({{3, 0.1}, {0, 9.0}, {2, 0.25}});
  solve_equation();

  // R and T are formed in the first step of each group, for its length.
  EXPECT_EQ(seen.rebuild_lengths, (std::vector<double>{0.1, 0.25}));
  EXPECT_EQ(seen.prepared, 1);
  const std::vector<DriverRecord> got = records();
  ASSERT_EQ(got.size(), 6u);
  double x[2] = {0.0, 0.0}, t = initial_time;
  EXPECT_EQ(got[0].step, 0);
  EXPECT_EQ(got[0].time, t);
  for (size_t k = 1; k < got.size(); ++k) {
    const double dt = k <= 3 ? 0.1 : 0.25;
    t += dt;
    double r[2][2], tm[2][2];
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        r[i][j] = -(1.0 - theta) * H[i][j] + C[i][j] / dt;
        tm[i][j] = theta * H[i][j] + C[i][j] / dt;
      }
    const double b[2] = {r[0][0] * x[0] + r[0][1] * x[1] + source_at(t, 0),
                         r[1][0] * x[0] + r[1][1] * x[1] + source_at(t, 1)};
    solve2(tm, b, x);
    EXPECT_EQ(got[k].step, static_cast<int32_t>(k));
    EXPECT_NEAR(got[k].time, t, 1e-14);
    for (int i = 0; i < 2; ++i)
      EXPECT_NEAR(got[k].x[i], x[i], 1e-10 * (1.0 + std::fabs(x[i]))) << k;
  }
  const std::string history = read_text_file(path("convergence_history.json"));
  EXPECT_NE(history.find("\"convergence\""), std::string::npos);
  EXPECT_NE(read_text_file(path("output")).find("----- Time step     5  Time "), std::string::npos);
}

TEST_F(SolvePhase, StaticRunSolvesTheStoredSystemWithTheSourcesOfEachStep) {
  analysis_type.analysis_static = 1;
  theta = 1.0;
  initial_time = 0.0;
  groups({{2, 1.0}});
  // The static system values of "system_t_matrix", as the matrix phase
  // stores them.
  open_file_replacing(system_t_matrix_file);
  write_profile_values(system_t_matrix_file, H);
  close_file_replacing(system_t_matrix_file);
  solve_equation();

  EXPECT_TRUE(seen.rebuild_lengths.empty());
  const std::vector<DriverRecord> got = records();
  ASSERT_EQ(got.size(), 2u);  // no record of step 0 in a static run
  for (size_t k = 0; k < got.size(); ++k) {
    const double t = static_cast<double>(k + 1);
    const double f[2] = {source_at(t, 0), source_at(t, 1)};
    double x[2];
    solve2(H, f, x);
    EXPECT_EQ(got[k].step, static_cast<int32_t>(k + 1));
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(got[k].x[i], x[i], 1e-10);
  }
}

TEST_F(SolvePhase, ResidualThatIsNotANumberEndsTheRunWithExitCodeThree) {
  analysis_type.analysis_transient = 1;
  theta = 0.5;
  initial_time = 0.0;
  groups({{4, 0.1}});
  seen.nan_from_time = 0.25;  // the source of step 3 is not a number
  std::string message;
  const int32_t code = exit_code_of_solve(&message);
  EXPECT_EQ(code, 3);
  EXPECT_NE(message.find("Residual has NaN"), std::string::npos) << message;
  // Steps 0, 1 and 2 stay in the part file; a later post-processing never
  // takes them for the run's whole result.
  EXPECT_FALSE(std::filesystem::exists(path("solutions")));
  EXPECT_TRUE(std::filesystem::exists(path("solutions.part")));
  // The run's records are released: a second job starts clean.
  EXPECT_EQ(system_equation, nullptr);
  EXPECT_EQ(load_buffer, nullptr);
}

}  // namespace

namespace {

// A run that continues stored steps (DATA_TYPE 3) takes each start value
// from "old_solutions"; a step that file does not hold ends the job instead
// of solving from a stale start.
TEST_F(SolvePhase, ContinuationStopsAtAStepThatOldSolutionsDoesNotHold) {
  analysis_type.analysis_transient = 1;
  theta = 0.5;
  initial_time = 0.0;
  groups({{2, 0.1}});
  solve_equation();  // stores steps 0, 1 and 2
  write_text_file(path("old_solutions"), read_text_file(path("solutions")));

  struct Restore {
    ~Restore() {
      data_type = 0;
      initial_step = -1;
    }
  } restore;
  data_type = 3;
  initial_step = 0;
  solve_equation();  // steps 1 and 2 start from stored steps 1 and 2
  EXPECT_EQ(records().size(), 3u);

  initial_step = 1;
  groups({{2, 0.1}});
  std::string message;
  try {
    solve_equation();  // step 1 starts from stored step 2; stored step 3 is missing
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "Step 3 of file old_solutions cannot be read.\n");
}

}  // namespace
