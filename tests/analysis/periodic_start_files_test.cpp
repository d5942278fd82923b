// The two work files of the periodic start value: each step of a period
// reads the solution the same step of the period before wrote, from the
// file that period filled, and a record that is not that step's ends the
// job.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/periodic_start_files.h"
#include "io/solver_settings.h"
#include "io/time_axis.h"
#include "support/job_fixture.h"

namespace {

class PeriodicStartFilesTest : public JobFolderTest {
 protected:
  _CG_ITERATION settings{};
  _CG_ITERATION* saved = nullptr;
  void SetUp() override {
    JobFolderTest::SetUp();
    saved = cg_iteration;
    cg_iteration = &settings;
  }
  void TearDown() override {
    close_periodic_start_files();
    cg_iteration = saved;
    tp_step = 0;
    tp_step_option = 0;
    JobFolderTest::TearDown();
  }
  const double* start_vector() const { return settings.periodic_start_vector; }
  // Steps 1 .. last as the time loop takes them, step k solving 100 + k;
  // the start value each step read, or -1 when it read none.
  std::vector<double> loop(int32_t period, int32_t option, int32_t last) {
    tp_step = period;
    tp_step_option = option;
    open_periodic_start_files(2);
    std::vector<double> read;
    double x[2] = {0.0, 0.0};
    for (int32_t step = 1; step <= last; ++step) {
      swap_periodic_start_files(step - 1);
      read_periodic_start_value(step);
      read.push_back(start_vector()[0]);
      x[0] = 100.0 + step;
      x[1] = -x[0];
      write_periodic_start_value(step, step * 1e-3, x);
    }
    return read;
  }
};

TEST_F(PeriodicStartFilesTest, EachStepReadsTheSameStepOfThePeriodBefore) {
  // TP_STEP 4: steps 5 .. 12 read steps 1 .. 8; before step 5 nothing.
  const std::vector<double> read = loop(4, 1, 12);
  for (int32_t step = 1; step <= 4; ++step) EXPECT_EQ(read[step - 1], 0.0) << step;
  for (int32_t step = 5; step <= 12; ++step) EXPECT_EQ(read[step - 1], 100.0 + step - 4) << step;
  EXPECT_EQ(start_vector()[1], -(100.0 + 8));
  close_periodic_start_files();
  // TP_STEP_OPTION 2: two periods run before the first start value.
  const std::vector<double> later = loop(3, 2, 9);
  for (int32_t step = 1; step <= 6; ++step) EXPECT_EQ(later[step - 1], 0.0) << step;
  for (int32_t step = 7; step <= 9; ++step) EXPECT_EQ(later[step - 1], 100.0 + step - 3) << step;
}

TEST_F(PeriodicStartFilesTest, ARecordOfAnotherStepEndsTheJob) {
  tp_step = 2;
  tp_step_option = 1;
  open_periodic_start_files(1);
  const double x = 1.0;
  swap_periodic_start_files(0);
  write_periodic_start_value(1, 1e-3, &x);
  write_periodic_start_value(1, 1e-3, &x);  // step 2 stored as 1
  swap_periodic_start_files(2);
  read_periodic_start_value(3);
  try {
    read_periodic_start_value(4);
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "file tp_initial_solution2 does not hold the solution of step 2"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
