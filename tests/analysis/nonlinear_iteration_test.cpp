// The nonlinear iteration of a static step on two unknowns with the
// material law K x + c x^3 = f, whose assembly the test installs: Newton
// (with and without line search) and the secant method reach the root, a
// run cut short by its iteration limit says so in "output", "check" and the
// convergence history, and the refused method and the NaN exit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/driver_fixture.h"
#include "analysis/driver_services.h"
#include "analysis/transient_driver.h"
#include "controller/phase_drivers.h"
#include "controller/run_phases.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/solver_settings.h"
#include "io/theta_weights.h"
#include "io/time_axis.h"
#include "matrix/matrix_profile.h"
#include "matrix/sparse_matrix.h"
#include "mesh/mesh_data_file.h"
#include "mesh/meshed_model.h"
#include "post/convergence_history.h"
#include "post/solutions_file.h"
#include "potential/node_potentials.h"
#include "potential/potentials_file.h"

namespace {

constexpr double K[2][2] = {{4.0, -1.0}, {-1.0, 3.0}};
constexpr double F[2] = {10.0, 6.0};
constexpr double CUBIC = 0.5;
bool nan_law = false;

void prepare(int32_t) {}
void release() {}
// The source's factor at t = 1, 2, ...
std::vector<double> source_scale;
void load_at(double t, int32_t n, double* rhs) {
  const size_t step = static_cast<size_t>(t + 0.5) - 1;
  const double scale = step < source_scale.size() ? source_scale[step] : 1.0;
  for (int32_t i = 0; i < n; ++i) rhs[i] = scale * F[i];
}
// Diagonal entries of the 2 x 2 lower profile: positions 0 and 2.
constexpr int32_t DIAGONAL[2] = {0, 2};
double law(double x) { return nan_law ? std::nan("") : CUBIC * x * x * x; }
// Newton: the tangent 3 c x^2 into A, the law's value into b; the iterate
// is the one the field routines read.
void newton(_SPARSE_MATRIX* a, double* b, double*, double w, double w_rhs) {
  const double* x = solution;
  for (int i = 0; i < 2; ++i) {
    a->values[DIAGONAL[i]] += w * 3.0 * CUBIC * x[i] * x[i];
    b[i] += w_rhs * law(x[i]);
  }
}
// Secant: c x^2 into A; the right-hand side stays the full one.
void secant(_SPARSE_MATRIX* a, double*, double*, double w, double) {
  const double* x = solution;
  for (int i = 0; i < 2; ++i) a->values[DIAGONAL[i]] += w * CUBIC * x[i] * x[i];
}
void residual(double*, double* r) {
  const double* x = solution;
  for (int i = 0; i < 2; ++i) r[i] -= law(x[i]);
}

class NonlinearStep : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    nan_law = false;
    source_scale.clear();
    _DRIVER_MATRIX_OPERATIONS& ops = driver_matrix_operations;
    ops.prepare_load_vectors = prepare;
    ops.free_load_vectors = release;
    ops.load_vector_at_time = load_at;
    ops.assemble_non_linear_matrix = newton;
    ops.assemble_non_linear_matrix_openmp = newton;
    ops.assemble_non_linear_matrix_2 = secant;
    ops.non_linear_residual = residual;
    ops.non_linear_residual_openmp = residual;
    cg_iteration->iccg_conv = 1e-12;
    cg_iteration->max_iterations = 0;
    nonlinear_iteration->non_linear_conv = 1e-9;
    nonlinear_iteration->iccg_conv_ratio = 1e-6;
    nonlinear_iteration->no_iterations =
        300;  // the secant method gains about 0.8 per iteration here
    nonlinear_iteration->relaxation = 1.0;
    analysis_type.analysis_static = 1;
    analysis_type.analysis_non_linear = 1;
    analysis_type.non_linear_any = 1;
    theta = 1.0;
    initial_time = 0.0;
    create_step_groups(1);
    step_groups[0] = {1, 1.0};
    total_steps = 1;
    open_file_replacing(system_t_matrix_file);
    write_profile_values(system_t_matrix_file, K);
    close_file_replacing(system_t_matrix_file);
  }
  // The solution of step 1 in "solutions".
  std::vector<double> solved() {
    const std::vector<DriverRecord> got = records();
    EXPECT_EQ(got.size(), 1u);
    if (got.empty()) return {0.0, 0.0};
    EXPECT_EQ(got[0].step, 1);
    return {got[0].x[0], got[0].x[1]};
  }
};

double law_residual(const std::vector<double>& x) {
  double worst = 0.0;
  for (int i = 0; i < 2; ++i)
    worst = std::fmax(
        worst, std::fabs(K[i][0] * x[0] + K[i][1] * x[1] + CUBIC * x[i] * x[i] * x[i] - F[i]));
  return worst;
}

TEST_F(NonlinearStep, MethodsReachTheRootOfTheLaw) {
  const struct {
    int32_t method;
    int32_t line_search;
  } cases[] = {{0, 0}, {0, 1}, {1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << " line search " << c.line_search);
    nonlinear_iteration->method = c.method;
    nonlinear_iteration->line_search = c.line_search;
    solve_equation();
    EXPECT_LT(law_residual(solved()), 1e-7);
    const std::string output = read_text_file(path("output"));
    EXPECT_NE(output.find("Non_linear iteration No.    1   error = "), std::string::npos);
    EXPECT_EQ(output.find("Max non_linear iteration."), std::string::npos);
    if (c.line_search) {
      EXPECT_NE(read_text_file(path("check")).find("searched tau= "), std::string::npos);
    }
    const std::string history = read_text_file(path("convergence_history.json"));
    EXPECT_NE(history.find("\"NR\""), std::string::npos);
    EXPECT_EQ(history.find("false"), std::string::npos) << history;
  }
}

// The limit keeps the best iterate, and the job ends as a runtime error
// (exit code 3) once the run sequence reaches its end.
TEST_F(NonlinearStep, IterationLimitIsReportedAndNeverClaimsConvergence) {
  nonlinear_iteration->method = 0;
  nonlinear_iteration->no_iterations = 2;
  std::string message;
  EXPECT_EQ(exit_code_of_solve(&message), 3);
  EXPECT_EQ(message.rfind("Runtime error: The nonlinear iteration of step 1 did not converge: "
                          "residual ",
                          0),
            0u)
      << message;
  EXPECT_NE(message.find(" after 2 iterations, tolerance 1.00000e-09.\nRaise NO_ITERATIONS"),
            std::string::npos)
      << message;
  EXPECT_NE(
      read_text_file(path("output")).find("The nonlinear iteration of step 1 did not converge"),
      std::string::npos);
  const std::vector<double> x = solved();
  EXPECT_GT(law_residual(x), 1e-3);
  EXPECT_GT(std::fabs(x[0]) + std::fabs(x[1]), 0.0);
  EXPECT_NE(read_text_file(path("output")).find("Max non_linear iteration.\n"), std::string::npos);
  EXPECT_NE(
      read_text_file(path("check")).find("Non_linear iteration did not converge in 2 iterations."),
      std::string::npos);
  const std::string history = read_text_file(path("convergence_history.json"));
  const size_t nr = history.find("\"NR\"");
  ASSERT_NE(nr, std::string::npos);
  EXPECT_NE(history.find("false", nr), std::string::npos) << history;
}

// A source that vanishes in the second step (a sine at its zero crossing
// leaves round-off, here 1e-18 of the amplitude): the residual there is
// judged against the field of the step's start value, so Newton takes the
// field to zero instead of taking the numerically zero right-hand side for
// a converged first step's field.
TEST_F(NonlinearStep, VanishingSourceTakesTheFieldToZero) {
  source_scale = {1.0, 1e-18};
  step_groups[0] = {2, 1.0};
  total_steps = 2;
  nonlinear_iteration->method = 0;
  std::string message;
  EXPECT_EQ(exit_code_of_solve(&message), 0) << message;
  const std::vector<DriverRecord> got = records();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_LT(law_residual({got[0].x[0], got[0].x[1]}), 1e-7);
  EXPECT_GT(std::fabs(got[0].x[0]), 1.0);
  EXPECT_LT(std::fabs(got[1].x[0]) + std::fabs(got[1].x[1]), 1e-8);
  const std::string output = read_text_file(path("output"));
  EXPECT_NE(output.find("Non_linear iteration No.    2"), std::string::npos) << output;
}

TEST_F(NonlinearStep, MethodTwoIsRefusedAndANaNLawEndsTheJobWithCodeThree) {
  nonlinear_iteration->method = 2;
  EXPECT_THROW(solve_equation(), std::invalid_argument);
  nonlinear_iteration->method = 0;
  nan_law = true;
  std::string message;
  const int32_t code = exit_code_of_solve(&message);
  EXPECT_EQ(code, 3);
  EXPECT_NE(message.find("Residual has NaN"), std::string::npos) << message;
}

}  // namespace
