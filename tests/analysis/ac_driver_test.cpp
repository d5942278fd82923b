// The AC driver on two unknowns: the stored H and C blocks become the
// complex system H + j w C, whose solution for the installed source is the
// single record of "solutions" with its convergence history; a source that
// is not a number ends the run with exit code 3 and writes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "analysis/driver_fixture.h"
#include "analysis/transient_driver.h"
#include "basic/allocation.h"
#include "controller/phase_drivers.h"
#include "controller/run_phases.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "io/time_axis.h"
#include "matrix/sparse_matrix.h"
#include "matrix/system_matrix_layout.h"
#include "potential/node_potentials.h"
#include "solver/unconverged_solve.h"

namespace {

using cplx = std::complex<double>;
constexpr double H[2][2] = {{4.0, -1.0}, {-1.0, 3.0}};
constexpr double C[2][2] = {{2.0, 0.5}, {0.5, 1.0}};
const cplx F[2] = {{1.0, 0.5}, {-2.0, 0.25}};
bool nan_source = false;
double source_scale = 1.0;

void prepare(int32_t) {}
void release() {}
void ac_source(double, int32_t n, double* rhs) {
  for (int32_t i = 0; i < n; ++i) {
    rhs[2 * i] = nan_source ? std::nan("") : source_scale * F[i].real();
    rhs[2 * i + 1] = source_scale * F[i].imag();
  }
}

class AcRun : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    nan_source = false;
    source_scale = 1.0;
    driver_matrix_operations.prepare_load_vectors = prepare;
    driver_matrix_operations.free_load_vectors = release;
    driver_matrix_operations.circuit_load_vector_complex = ac_source;
    analysis_type.analysis_ac = 1;
    saved_phi_option_ = phi_option;
    phi_option = 0;
    create_step_groups(1);
    frequency = QVX_CALLOC(_FREQUENCY, 1);
    *frequency = {50.0, 2.0 * M_PI * 50.0, 50.0, 0.0, 0};
    // The blocks the matrix phase writes behind the pattern: H, then C.
    const _SYSTEM_LAYOUT_FLAGS flags = current_system_layout_flags();
    open_file_replacing(system_matrices_file);
    write_pattern(system_matrices_file);
    write_system_layout_head(system_matrices_file, flags);
    const double h[3] = {H[0][0], H[1][0], H[1][1]}, c[3] = {C[0][0], C[1][0], C[1][1]};
    for (const _SYSTEM_BLOCK_ENTRY& entry : system_matrix_layout(flags))
      write_system_block(system_matrices_file, entry, 3, entry.block == BLOCK_H ? h : c, nullptr,
                         1.0);
    close_file_replacing(system_matrices_file);
  }
  void TearDown() override {
    phi_option = saved_phi_option_;
    DriverTest::TearDown();  // frees the frequency record with the time axis
  }
  int32_t saved_phi_option_ = 0;
};

TEST_F(AcRun, WritesTheSolutionOfTheComplexSystemAsItsOnlyRecord) {
  solve_equation();
  const double w = frequency->angular_frequency;
  cplx a[2][2];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) a[i][j] = cplx(H[i][j], w * C[i][j]);
  const cplx det = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  const cplx x[2] = {(a[1][1] * F[0] - a[0][1] * F[1]) / det,
                     (a[0][0] * F[1] - a[1][0] * F[0]) / det};

  const std::vector<DriverRecord> got = records(4);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].step, 0);
  EXPECT_EQ(got[0].time, 0.0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(got[0].x[2 * i], x[i].real(), 1e-10 * std::abs(x[i]));
    EXPECT_NEAR(got[0].x[2 * i + 1], x[i].imag(), 1e-10 * std::abs(x[i]));
  }
  EXPECT_EQ(no_total_unknowns, 2);
  const std::string history = read_text_file(path("convergence_history.json"));
  EXPECT_NE(history.find("[ true ]", history.find("\"convergence\"")), std::string::npos)
      << history;
}

TEST_F(AcRun, SourceThatIsNotANumberEndsTheRunWithCodeThreeAndWritesNothing) {
  nan_source = true;
  std::string message;
  const int32_t code = exit_code_of_solve(&message);
  EXPECT_EQ(code, 3);
  EXPECT_NE(message.find("Residual has NaN"), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(path("solutions")));
  EXPECT_TRUE(read_text_file(path("convergence_history.json")).empty());
}

}  // namespace

namespace {

// The nonlinear AC run on the law (H + j w C) x + c |x|^2 x = s f, whose
// terms the test installs (the Jacobian as the real diagonal 2 c |x|^2); s
// makes |x| about 1, where the cubic term is a third of the linear one.
constexpr double CUBIC = 100.0;
constexpr double SCALE = 300.0;
int32_t samples_seen = 0;
bool nan_law = false;

void harmonics(int32_t samples) { samples_seen = samples; }
void no_harmonics() {}
cplx iterate_at(int32_t i) { return {solution[2 * i], solution[2 * i + 1]}; }
cplx law(int32_t i) {
  const cplx x = iterate_at(i);
  return nan_law ? cplx(std::nan(""), 0.0) : CUBIC * std::norm(x) * x;
}
void ac_terms(double, _SPARSE_MATRIX* a, double* rhs) {
  constexpr int32_t diagonal[2] = {0, 2};
  for (int32_t i = 0; i < 2; ++i) {
    a->values[2 * diagonal[i]] += 2.0 * CUBIC * std::norm(iterate_at(i));
    const cplx g = law(i);
    rhs[2 * i] -= g.real();
    rhs[2 * i + 1] -= g.imag();
  }
}
void ac_residual(double, double*, double* r) {
  for (int32_t i = 0; i < 2; ++i) {
    const cplx g = law(i);
    r[2 * i] -= g.real();
    r[2 * i + 1] -= g.imag();
  }
}

class NonlinearAcRun : public AcRun {
 protected:
  void SetUp() override {
    nan_law = false;
    samples_seen = 0;
    saved_phases_[0] = post_initial_phase;
    saved_phases_[1] = post_last_phase;
    saved_phases_[2] = post_phase_interval;
    post_initial_phase = 0.0;
    post_last_phase = 360.0;
    post_phase_interval = 30.0;
    analysis_type.analysis_non_linear = 1;
    analysis_type.non_linear_any = 1;
    AcRun::SetUp();
    source_scale = SCALE;
    _DRIVER_MATRIX_OPERATIONS& ops = driver_matrix_operations;
    ops.assemble_non_linear_ac_matrix = ac_terms;
    ops.non_linear_ac_residual = ac_residual;
    ops.prepare_ac_harmonics = harmonics;
    ops.release_ac_harmonics = no_harmonics;
    nonlinear_iteration->no_iterations = 60;
    nonlinear_iteration->non_linear_conv = 1e-10;
    nonlinear_iteration->iccg_conv_ratio = 1e-6;
    nonlinear_iteration->relaxation = 1.0;
  }
  void TearDown() override {
    post_initial_phase = saved_phases_[0];
    post_last_phase = saved_phases_[1];
    post_phase_interval = saved_phases_[2];
    AcRun::TearDown();
  }
  // max |(H + j w C) x + c |x|^2 x - s f| of the stored record.
  double law_residual() {
    const std::vector<DriverRecord> got = records(4);
    EXPECT_EQ(got.size(), 1u);
    if (got.empty()) return 1.0;
    const double w = 2.0 * M_PI * 50.0;
    const cplx x[2] = {{got[0].x[0], got[0].x[1]}, {got[0].x[2], got[0].x[3]}};
    double worst = 0.0;
    for (int i = 0; i < 2; ++i) {
      cplx r = CUBIC * std::norm(x[i]) * x[i] - source_scale * F[i];
      for (int j = 0; j < 2; ++j) r += cplx(H[i][j], w * C[i][j]) * x[j];
      worst = std::fmax(worst, std::abs(r));
    }
    return worst;
  }
  double saved_phases_[3] = {};
};

TEST_F(NonlinearAcRun, ConvergesWithAndWithoutLineSearchAndRecordsIt) {
  for (int32_t line_search : {0, 1}) {
    SCOPED_TRACE(line_search);
    nonlinear_iteration->line_search = line_search;
    solve_equation();
    EXPECT_EQ(samples_seen, 12);
    EXPECT_LT(law_residual(), 1e-7);
    EXPECT_EQ(read_text_file(path("output")).find("Max non_linear iteration."), std::string::npos);
    const std::string history = read_text_file(path("convergence_history.json"));
    const size_t nr = history.find("\"NR\"");
    ASSERT_NE(nr, std::string::npos) << history;
    EXPECT_EQ(history.find("false", nr), std::string::npos) << history;
  }
}

// The limit keeps the iterate and ends the job as a runtime error (exit
// code 3) once the run sequence reaches its end.
TEST_F(NonlinearAcRun, LimitIsReportedAndOtherMethodsPhasesAndNaNAreRefused) {
  nonlinear_iteration->no_iterations = 2;
  std::string limit;
  EXPECT_EQ(exit_code_of_solve(&limit), 3);
  EXPECT_EQ(limit.rfind("Runtime error: The nonlinear AC iteration did not converge: residual ", 0),
            0u)
      << limit;
  EXPECT_NE(limit.find(" after 2 iterations, tolerance "), std::string::npos) << limit;
  EXPECT_NE(read_text_file(path("output")).find("The nonlinear AC iteration did not converge"),
            std::string::npos);
  clear_unconverged_solve();
  EXPECT_GT(law_residual(), 1e-3);
  EXPECT_NE(read_text_file(path("output")).find("Max non_linear iteration.\n"), std::string::npos);
  EXPECT_NE(read_text_file(path("check"))
                .find("Non_linear AC iteration did not converge in 2 iterations."),
            std::string::npos);
  const std::string history = read_text_file(path("convergence_history.json"));
  EXPECT_NE(history.find("false", history.find("\"NR\"")), std::string::npos) << history;

  nonlinear_iteration->method = 1;
  EXPECT_THROW(solve_equation(), std::invalid_argument);
  nonlinear_iteration->method = 0;
  post_phase_interval = 25.0;  // 14 steps of 25 degrees miss the period
  EXPECT_THROW(solve_equation(), std::invalid_argument);
  post_phase_interval = 30.0;
  nan_law = true;
  std::string message;
  const int32_t code = exit_code_of_solve(&message);
  EXPECT_EQ(code, 3);
  EXPECT_NE(message.find("Residual has NaN"), std::string::npos) << message;
}

}  // namespace

namespace {

// NON_LINEAR 2: the same law as impedance terms, c |x|^2 added to the
// diagonal at the iterate, so that each solve gives the next iterate and
// the fixed point is the solution of the cubic law.
double impedance_factor = CUBIC;
void impedance_terms(double, _SPARSE_MATRIX* a, const double* iterate) {
  constexpr int32_t diagonal[2] = {0, 2};
  EXPECT_EQ(iterate, solution);
  for (int32_t i = 0; i < 2; ++i)
    a->values[2 * diagonal[i]] += impedance_factor * (iterate[2 * i] * iterate[2 * i] +
                                                      iterate[2 * i + 1] * iterate[2 * i + 1]);
}

class ImpedanceAcRun : public NonlinearAcRun {
 protected:
  void SetUp() override {
    NonlinearAcRun::SetUp();
    impedance_factor = CUBIC;
    analysis_type.analysis_non_linear = 2;
    analysis_type.non_linear_any = 2;
    driver_matrix_operations.add_nonlinear_impedance_terms = impedance_terms;
    // The impedances need no phase samples: a range that misses the period
    // must not stop the run.
    post_phase_interval = 25.0;
    // A quarter of the drive keeps the cubic term small enough for the
    // plain substitution of the impedance iteration to contract.
    source_scale = SCALE / 4.0;
  }
  std::complex<double> stored(int32_t i) {
    const std::vector<DriverRecord> got = records(4);
    return got.size() == 1 ? cplx(got[0].x[2 * i], got[0].x[2 * i + 1]) : cplx(0.0, 0.0);
  }
};

// Every method and the line search leave the impedance iteration as it is:
// it has no increment to search along or to damp.
TEST_F(ImpedanceAcRun, ConvergesToTheSolutionOfTheLawWhateverTheMethod) {
  for (int32_t method : {0, 1, 3}) {
    SCOPED_TRACE(method);
    nonlinear_iteration->method = method;
    nonlinear_iteration->line_search = 1;
    solve_equation();
    EXPECT_EQ(samples_seen, 0);
    EXPECT_LT(law_residual(), 1e-7);
    EXPECT_EQ(read_text_file(path("output")).find("Max non_linear iteration."), std::string::npos);
    const std::string history = read_text_file(path("convergence_history.json"));
    EXPECT_EQ(history.find("false", history.find("\"NR\"")), std::string::npos) << history;
  }
}

// The stiffening term makes the response grow with the drive, but less
// than in proportion.
TEST_F(ImpedanceAcRun, ResponseGrowsWithTheDriveLessThanInProportion) {
  solve_equation();
  const double low[2] = {std::abs(stored(0)), std::abs(stored(1))};
  source_scale *= 2.0;
  solve_equation();
  EXPECT_LT(law_residual(), 1e-7);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_GT(std::abs(stored(i)), low[i]);
    EXPECT_LT(std::abs(stored(i)), 2.0 * low[i]);
  }
}

// Without impedance terms the first solve is already the answer: the
// second iteration confirms it and the result is the linear AC solution.
TEST_F(ImpedanceAcRun, LinearSurfacesGiveTheLinearSolutionInTwoIterations) {
  impedance_factor = 0.0;
  solve_equation();
  const double w = frequency->angular_frequency;
  cplx a[2][2];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) a[i][j] = cplx(H[i][j], w * C[i][j]);
  const cplx det = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  const cplx f[2] = {source_scale * F[0], source_scale * F[1]};
  const cplx x[2] = {(a[1][1] * f[0] - a[0][1] * f[1]) / det,
                     (a[0][0] * f[1] - a[1][0] * f[0]) / det};
  for (int32_t i = 0; i < 2; ++i) EXPECT_LT(std::abs(stored(i) - x[i]), 1e-8 * std::abs(x[i]));
  const std::string output = read_text_file(path("output"));
  EXPECT_NE(output.find("Non_linear iteration No.    2"), std::string::npos) << output;
  EXPECT_EQ(output.find("Non_linear iteration No.    3"), std::string::npos) << output;
}

// A negative CHECK_B asks for the flux-density criterion, which has nothing
// to measure here: the residual still decides, so the limit is not taken
// for convergence.
TEST_F(ImpedanceAcRun, LimitEndsTheJobWithCodeThreeWhateverCheckB) {
  nonlinear_iteration->no_iterations = 2;
  nonlinear_iteration->check_b = 0.01;
  nonlinear_iteration->check_b_negative = 1;
  std::string message;
  EXPECT_EQ(exit_code_of_solve(&message), 3);
  EXPECT_EQ(
      message.rfind("Runtime error: The nonlinear AC iteration did not converge: residual ", 0), 0u)
      << message;
  clear_unconverged_solve();
  EXPECT_NE(read_text_file(path("output")).find("Max non_linear iteration.\n"), std::string::npos);
}

}  // namespace
