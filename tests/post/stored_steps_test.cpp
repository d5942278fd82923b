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
    open_stored_steps(&steps);
    while (next_stored_step(&steps) == 1) read.push_back(steps.step);
  } catch (const std::runtime_error& e) {
    failure = e.what();
  } catch (const std::logic_error& e) {
    failure = e.what();
    logic = true;
  }
  EXPECT_EQ(failure, c.failure);
  EXPECT_EQ(logic, c.logic);
  if (failure.empty()) EXPECT_EQ(read, c.steps);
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

}  // namespace
