// The stored steps of "solutions" as post-processing reads them: a file of
// another model, without steps, with a value that is not a number or with
// steps out of order ends the job by name instead of listing results.
#include "post/stored_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/analysis_type.h"
#include "io/files.h"
#include "post/solutions_file.h"
#include "potential/node_potentials.h"
#include "potential/potentials_file.h"
#include "support/job_fixture.h"

namespace {

struct STORED_CASE {
  const char* name;
  int32_t unknowns;            // of the run that wrote the file
  std::vector<int32_t> steps;  // stored step numbers
  bool nan_in_second;          // a value of the second step is not a number
  const char* failure;         // "" when the steps read back
  bool logic;                  // a logic error (exit 2), else a runtime error
};

void PrintTo(const STORED_CASE& c, std::ostream* out) { *out << c.name; }

class StoredStepsTest : public JobFolderTest, public ::testing::WithParamInterface<STORED_CASE> {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    solutions_file = new_file("solutions", 1);
    analysis_type.analysis_transient = 1;
  }
  void TearDown() override {
    solutions_file = delete_file(solutions_file);
    free_analysis_type();
    reset_unknown_counts();
    JobFolderTest::TearDown();
  }
  void write_file(const STORED_CASE& c) {
    no_unknowns = no_unknowns_with_sliding = c.unknowns;
    open_file(solutions_file, "w");
    write_potentials_file(solutions_file);
    write_solution_header();
    std::vector<double> x(static_cast<size_t>(c.unknowns), 1.0);
    for (size_t k = 0; k < c.steps.size(); ++k) {
      x[0] = k == 1 && c.nan_in_second ? std::nan("") : 1.0 + k;
      write_solution_record(c.steps[k], 0.1 * c.steps[k], c.unknowns, x.data(), solutions_file);
    }
    close_file(solutions_file);
  }
};

TEST_P(StoredStepsTest, ReadsTheRunsStepsOrEndsByName) {
  const STORED_CASE& c = GetParam();
  write_file(c);
  // The model of this run, as its "potentials" gave it: 2 unknowns.
  no_unknowns = no_unknowns_with_sliding = 2;
  std::vector<int32_t> read;
  std::string failure;
  bool logic = false;
  try {
    _STORED_STEPS steps;
    open_stored_steps(&steps, STORED_LATEST);
    while (next_stored_step(&steps) == 1) read.push_back(steps.step);
  } catch (const std::runtime_error& e) {
    failure = e.what();
  } catch (const std::logic_error& e) {
    failure = e.what();
    logic = true;
  }
  EXPECT_EQ(failure, c.failure);
  EXPECT_EQ(logic, c.logic);
  if (failure.empty()) {
    EXPECT_EQ(read, c.steps);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, StoredStepsTest,
    ::testing::Values(
        STORED_CASE{"whole", 2, {0, 1, 2}, false, "", false},
        STORED_CASE{"without_steps",
                    2,
                    {},
                    false,
                    "file solutions holds no stored step; rerun the solve (SOLVE_EQUATION 1).\n",
                    false},
        STORED_CASE{"value_not_a_number",
                    2,
                    {0, 1, 2},
                    true,
                    "file solutions holds a value that is not a number in the record of step 1.",
                    false},
        STORED_CASE{"steps_out_of_order",
                    2,
                    {0, 2, 1},
                    false,
                    "file solutions holds step 1 after step 2; rerun the solve (SOLVE_EQUATION "
                    "1).\n",
                    false},
        STORED_CASE{"another_model",
                    3,
                    {0, 1},
                    false,
                    "file solutions holds a solution of 3 unknowns, the model has 2; rerun the "
                    "solve (SOLVE_EQUATION 1).\n",
                    true}),
    [](const ::testing::TestParamInfo<STORED_CASE>& info) { return std::string(info.param.name); });

// The state of each TIME_DIFF scheme over steps 0-3 at uneven times, with
// x0 = t^2 and x1 = 5 t: a linear field has its exact rate in every scheme,
// the quadratic one the difference quotients of its window (the rate of
// t^2 over [a, b] is a + b); the central scheme reports the last step with
// its backward difference.
class StoredStepSchemesTest : public StoredStepsTest {};

TEST_F(StoredStepSchemesTest, EachSchemeGivesTheStateOfItsWindow) {
  const double t[] = {0.0, 0.1, 0.3, 0.6};
  auto write_steps = [&](const std::vector<int32_t>& steps) {
    no_unknowns = no_unknowns_with_sliding = 2;
    open_file(solutions_file, "w");
    write_potentials_file(solutions_file);
    write_solution_header();
    for (int32_t n : steps) {
      const double x[2] = {t[n] * t[n], 5.0 * t[n]};
      write_solution_record(n, t[n], 2, x, solutions_file);
    }
    close_file(solutions_file);
  };
  struct STATE {
    int32_t step;
    double time, dt, value, rate;
  };
  const struct {
    int32_t scheme;
    std::vector<STATE> want;
  } cases[] = {
      {STORED_LATEST,
       {{0, 0.0, 0.0, 0.0, 0.0},
        {1, 0.1, 0.1, 0.01, 0.1},
        {2, 0.3, 0.2, 0.09, 0.4},
        {3, 0.6, 0.3, 0.36, 0.9}}},
      {STORED_BACKWARD,
       {{1, 0.1, 0.1, 0.01, 0.1}, {2, 0.3, 0.2, 0.09, 0.4}, {3, 0.6, 0.3, 0.36, 0.9}}},
      {STORED_MEAN,
       {{1, 0.05, 0.0, 0.005, 0.1}, {2, 0.2, 0.0, 0.05, 0.4}, {3, 0.45, 0.0, 0.225, 0.9}}},
      {STORED_CENTRAL,
       {{1, 0.1, 0.2, 0.01, 0.25}, {2, 0.3, 0.3, 0.09, 0.65}, {3, 0.6, 0.3, 0.36, 0.9}}},
  };
  write_steps({0, 1, 2, 3});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme);
    std::vector<STATE> got;
    _STORED_STEPS steps;
    open_stored_steps(&steps, c.scheme);
    while (next_stored_step(&steps) == 1) {
      if (!steps.ready) continue;
      build_stored_state(&steps);
      EXPECT_NEAR(solution[1], 5.0 * steps.time, 1e-14);
      if (steps.step > 0) {
        EXPECT_NEAR(second_solution[1], 5.0, 1e-12);
      }
      got.push_back({steps.step, steps.time, steps.dt, solution[0], second_solution[0]});
    }
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].step, c.want[k].step) << k;
      EXPECT_NEAR(got[k].time, c.want[k].time, 1e-15) << k;
      EXPECT_NEAR(got[k].dt, c.want[k].dt, 1e-15) << k;
      EXPECT_NEAR(got[k].value, c.want[k].value, 1e-15) << k;
      EXPECT_NEAR(got[k].rate, c.want[k].rate, 1e-12) << k;
    }
  }

  // Without step 2 a difference would span two steps: every scheme that
  // differentiates refuses the window, naming the step it lacks.
  write_steps({0, 1, 3});
  for (int32_t scheme : {STORED_BACKWARD, STORED_MEAN, STORED_CENTRAL}) {
    _STORED_STEPS steps;
    open_stored_steps(&steps, scheme);
    std::string failure;
    try {
      while (next_stored_step(&steps) == 1)
        if (steps.ready) build_stored_state(&steps);
    } catch (const std::logic_error& e) {
      failure = e.what();
    }
    EXPECT_NE(failure.find("file solutions lacks step 2, which the time derivative of step "),
              std::string::npos)
        << scheme << failure;
    EXPECT_NE(failure.find("(TIME_DIFF " + std::to_string(scheme) + ")"), std::string::npos);
  }
}

}  // namespace
