// The AC driver on two unknowns: the stored H and C blocks become the
// complex system H + j w C, whose solution for the installed source is the
// single record of "solutions" with its convergence history; a source that
// is not a number ends the run with exit code 3 and writes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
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
#include "io/potential_gauge.h"
#include "io/time_axis.h"
#include "matrix/system_matrix_layout.h"

namespace {

using cplx = std::complex<double>;
constexpr double H[2][2] = {{4.0, -1.0}, {-1.0, 3.0}};
constexpr double C[2][2] = {{2.0, 0.5}, {0.5, 1.0}};
const cplx F[2] = {{1.0, 0.5}, {-2.0, 0.25}};
bool nan_source = false;

void prepare(int32_t) {}
void release() {}
void ac_source(double, int32_t n, double* rhs) {
  for (int32_t i = 0; i < n; ++i) {
    rhs[2 * i] = nan_source ? std::nan("") : F[i].real();
    rhs[2 * i + 1] = F[i].imag();
  }
}

class AcRun : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    nan_source = false;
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
    open_file(system_matrices_file, "a");
    write_system_layout_head(system_matrices_file, flags);
    const double h[3] = {H[0][0], H[1][0], H[1][1]}, c[3] = {C[0][0], C[1][0], C[1][1]};
    for (const _SYSTEM_BLOCK_ENTRY& entry : system_matrix_layout(flags))
      write_system_block(system_matrices_file, entry, 3, entry.block == BLOCK_H ? h : c, nullptr, 1.0);
    close_file(system_matrices_file);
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
  const cplx x[2] = {(a[1][1] * F[0] - a[0][1] * F[1]) / det, (a[0][0] * F[1] - a[1][0] * F[0]) / det};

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
  EXPECT_NE(history.find("[ true ]", history.find("\"convergence\"")), std::string::npos) << history;
}

TEST_F(AcRun, SourceThatIsNotANumberEndsTheRunWithCodeThreeAndWritesNothing) {
  nan_source = true;
  int32_t code = 0;
  std::string message;
  try {
    solve_equation();
  } catch (...) {
    code = exit_code_of_current_exception(&message);
  }
  EXPECT_EQ(code, 3);
  EXPECT_NE(message.find("Residual has NaN"), std::string::npos) << message;
  EXPECT_TRUE(records(4).empty());
  EXPECT_TRUE(read_text_file(path("convergence_history.json")).empty());
}

}  // namespace
