// The time-function table: value and derivative of every kind, one-sided limits at jumps,
// periodic folding, extension outside a table, lookup and the table's life cycle.
#include "time_function/time_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "basic/allocation.h"
#include "parser/formula.h"
#include "support/job_fixture.h"

namespace {

// Functions are built directly in the global table, without the input reader, and then evaluated
// at times whose results follow by hand. The fixture's builders append a record, set its kind and
// attach parameters from the project's allocators; time_function_value and
// time_function_derivative then choose the formula by kind. Because no input check runs, the tests
// can also cover states the reader refuses, such as a table of one point. Each test starts and
// ends with an empty table.
const double kPi = 3.141592653589793;

class TimeFunctionTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    free_time_functions(&time_functions.time_function_count);
  }
  void TearDown() override {
    free_time_functions(&time_functions.time_function_count);
    JobFolderTest::TearDown();
  }
  // Coefficients come in the order C0 to C6, TEXP, TCYCLE and one more; those left out become 0.
  // The tests finish with a returned pointer before they add another record, an order to keep,
  // since the records lie in one array that grows.
  static _TIME_FUNCTION* analytic(int32_t id, std::vector<double> c) {
    // All ten places are read below, so a shorter list has to be padded first.
    c.resize(10, 0.0);
    _TIME_FUNCTION* f = add_time_function();
    f->time_id = id;
    f->kind = TIME_ANALYTIC;
    f->parameters.analytic = QVX_CALLOC(_TIME_ANALYTIC, 1);
    *f->parameters.analytic = {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]};
    return f;
  }
  // There must be at least as many values as times, because the loop runs over the times and reads
  // both lists. The epsilon is given here directly, whereas the reader derives it from the
  // smallest step.
  static _TIME_FUNCTION* table(int32_t id, const std::vector<double>& times,
                               const std::vector<double>& values, double cycle,
                               double epsilon = 1e-10) {
    _TIME_FUNCTION* f = add_time_function();
    f->time_id = id;
    f->kind = TIME_TABLE;
    _TIME_TABLE* t = QVX_CALLOC(_TIME_TABLE, 1);
    t->point_count = static_cast<int32_t>(times.size());
    t->times = double_calloc(times.size(), __FILE__, __LINE__);
    t->values = double_calloc(values.size(), __FILE__, __LINE__);
    for (size_t k = 0; k < times.size(); ++k) {
      t->times[k] = times[k];
      t->values[k] = values[k];
    }
    t->CYCLE = cycle;
    t->time_epsilon = epsilon;
    f->parameters.table = t;
    return f;
  }
  // Checks a derivative without using its formula. It holds only where the function is smooth
  // within 1e-6 of t, so not at a jump or a kink.
  static double central_difference(const _TIME_FUNCTION* f, double t) {
    const double h = 1e-6;
    return (time_function_value(t + h, f, 0) - time_function_value(t - h, f, 0)) / (2 * h);
  }
};

// Looking up ID 0 gives a null function, so an item without a time function evaluates to zero
// instead of failing.
TEST_F(TimeFunctionTest, UnboundFunctionIsZero) {
  for (int side : {-1, 0, 1}) EXPECT_EQ(time_function_value(3.0, nullptr, side), 0.0);
  EXPECT_EQ(time_function_derivative(3.0, nullptr), 0.0);
}

// The terms that would divide by TEXP or TCYCLE have zero coefficients and must be left out;
// computed anyway, they could turn 2 + 3*1.5 = 6.5 into no number.
TEST_F(TimeFunctionTest, AnalyticLineIgnoresUnusedDivisors) {
  const _TIME_FUNCTION* f = analytic(1, {2.0, 3.0});  // TEXP and TCYCLE 0
  EXPECT_EQ(time_function_value(1.5, f, 0), 6.5);
  EXPECT_EQ(time_function_derivative(1.5, f), 3.0);
}

TEST_F(TimeFunctionTest, AnalyticHarmonicAndDampedTerms) {
  // The period is 0.02, so t = 0.005 is the crest of the sine, and the slope at 0 is the angular
  // frequency itself.
  const _TIME_FUNCTION* sine = analytic(1, {0, 0, 0, 1, 0, 0, 0, 0, 0.02});
  EXPECT_NEAR(time_function_value(0.005, sine, 0), 1.0, 1e-15);
  EXPECT_NEAR(time_function_derivative(0.0, sine), 2 * kPi / 0.02, 1e-12);
  // Every term at once against its closed form and a central difference.
  const _TIME_FUNCTION* all = analytic(2, {1, -2, 3, 0.5, -0.7, 1.1, 0.9, 0.01, 0.02});
  const double t = 0.0123, w = 2 * kPi / 0.02, e = std::exp(-t / 0.01);
  const double expected = 1 - 2 * t + 3 * e + 0.5 * std::sin(w * t) - 0.7 * std::cos(w * t) +
                          1.1 * e * std::sin(w * t) + 0.9 * e * std::cos(w * t);
  EXPECT_NEAR(time_function_value(t, all, 0), expected, 1e-14);
  EXPECT_NEAR(time_function_derivative(t, all), central_difference(all, t), 1e-5);
}

// Outside the table the nearest segment goes on: slope 10 before the start, slope 0 after the end.
// The derivative follows the same rule, so value and slope agree out there.
TEST_F(TimeFunctionTest, TableExtendsItsEndSegmentsLinearly) {
  const _TIME_FUNCTION* f = table(1, {0, 1, 2}, {0, 10, 10}, 0);
  EXPECT_EQ(time_function_value(-1, f, 0), -10.0);
  EXPECT_EQ(time_function_value(0.25, f, 0), 2.5);
  EXPECT_EQ(time_function_value(3, f, 0), 10.0);
  EXPECT_EQ(time_function_derivative(0.5, f), 10.0);
  EXPECT_EQ(time_function_derivative(-3, f), 10.0);
  EXPECT_EQ(time_function_derivative(5, f), 0.0);
}

// At the jump itself, side 0 behaves like the left side. At 1.001 the time is far more than the
// epsilon past it, so even side 0 gives 5, and away from a jump the side changes nothing.
TEST_F(TimeFunctionTest, JumpGivesEachSideItsLimit) {
  const _TIME_FUNCTION* f = table(1, {0, 1, 1, 2}, {0, 0, 5, 5}, 0, 1e-10);
  EXPECT_EQ(time_function_value(1, f, 0), 0.0);
  EXPECT_EQ(time_function_value(1, f, -1), 0.0);
  EXPECT_EQ(time_function_value(1, f, 1), 5.0);
  EXPECT_EQ(time_function_value(1.001, f, 0), 5.0);
  EXPECT_EQ(time_function_value(0.5, f, 1), 0.0);
}

// Times -0.5 and 1.5 fold to the same place, where the segment from 4 down to 2 gives 3 and slope
// -2. Start and end values differ on purpose (0 and 2), so that each multiple of the period is
// itself a jump.
TEST_F(TimeFunctionTest, PeriodicTableFoldsTimeIntoOnePeriod) {
  const _TIME_FUNCTION* f = table(1, {0, 1, 2}, {0, 4, 2}, 2.0, 1e-10);
  EXPECT_EQ(time_function_value(-0.5, f, 0), time_function_value(1.5, f, 0));
  EXPECT_EQ(time_function_value(2, f, 0), 2.0);  // the end of the period stays there
  EXPECT_EQ(time_function_value(4, f, 0), 2.0);
  EXPECT_EQ(time_function_value(4.5, f, 0), time_function_value(0.5, f, 0));
  EXPECT_EQ(time_function_derivative(4.5, f), 4.0);
  EXPECT_EQ(time_function_derivative(-0.5, f), -2.0);
  // At a multiple of the period the right-hand limit is the start, the left-hand the end.
  EXPECT_NEAR(time_function_value(4, f, 1), 0.0, 1e-9);
  EXPECT_NEAR(time_function_value(4, f, -1), 2.0, 1e-9);
  // Late times fold at once; an infinite time gives no number rather than a hang.
  EXPECT_NEAR(time_function_value(1e15 + 0.5, f, 0), 2.0, 1e-9);
  EXPECT_FALSE(std::isfinite(time_function_value(INFINITY, f, 0)));
}

// The last segment has no length, so its slope would be 0/0. The last value is held instead, with
// slope 0, and a single point is treated the same way.
TEST_F(TimeFunctionTest, EqualTimesInTheSegmentUseTheLatestSample) {
  const _TIME_FUNCTION* f = table(1, {0, 1, 1}, {0, 1, 5}, 0);
  EXPECT_EQ(time_function_value(2, f, 0), 5.0);
  EXPECT_EQ(time_function_derivative(2, f), 0.0);
  const _TIME_FUNCTION* single = table(2, {0.5}, {7}, 0);
  EXPECT_EQ(time_function_value(3, single, 0), 7.0);
  EXPECT_EQ(time_function_derivative(3, single), 0.0);
}

TEST_F(TimeFunctionTest, SimulatorLinkIsTheLineThroughItsSamples) {
  _TIME_FUNCTION* f = add_time_function();
  f->time_id = 1;
  f->kind = TIME_PSIM_LINK;
  f->parameters.psim = QVX_CALLOC(_TIME_PSIM_LINK, 1);
  // Before any sample both times are 0: the latest sample, not 0/0.
  EXPECT_EQ(time_function_value(0.3, f, 0), 0.0);
  EXPECT_EQ(time_function_derivative(0.3, f), 0.0);
  *f->parameters.psim = {2, 0, 2.0, 1.0, 7.0, 3.0, 0.0};
  EXPECT_EQ(time_function_value(1.5, f, 0), 5.0);
  EXPECT_EQ(time_function_value(3.0, f, 0), 11.0);
  EXPECT_EQ(time_function_derivative(1.5, f), 4.0);
  EXPECT_EQ(find_psim_time_function(2), f);
  EXPECT_EQ(find_psim_time_function(3), nullptr);
  EXPECT_EQ(find_psim_time_function(0), nullptr);
}

TEST_F(TimeFunctionTest, FormulaGivesValueAndDerivative) {
  _TIME_FUNCTION* f = add_time_function();
  f->time_id = 1;
  f->kind = TIME_FORMULA;
  f->parameters.formula =
      parse_function_definition_text("f(t) = 3*t**2 + sin(t);;", "t", nullptr, nullptr, nullptr);
  // At t = 2 the square term gives 12 for the value (3*4) and for the derivative (6*2); only sine
  // and cosine tell the two apart.
  EXPECT_DOUBLE_EQ(time_function_value(2, f, 1), 12 + std::sin(2.0));
  EXPECT_DOUBLE_EQ(time_function_derivative(2, f), 12 + std::cos(2.0));
}

// A repeated ID is not an error here: the first record wins. ID 0 quietly gives null, while an
// unknown ID throws and writes the same text to the check output.
TEST_F(TimeFunctionTest, LookupByIdFindsTheFirstAndReportsUnknownIds) {
  analytic(5, {1.0});
  analytic(5, {2.0});
  EXPECT_EQ(find_time_function(0), nullptr);
  EXPECT_EQ(find_time_function(5)->parameters.analytic->C0, 1.0);
  try {
    find_time_function(9);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Time Evolution ID 9 is not found.");
  }
  EXPECT_EQ(check_text(), "Time Evolution ID 9 is not found.\n");
}

// The first record gets nonzero fields and eight more follow, so leftovers in newly added memory
// or values carried over from a neighbour would show.
TEST_F(TimeFunctionTest, GrownRecordsStartZeroed) {
  _TIME_FUNCTION* first = analytic(1, {1.0});
  first->amplitude = 3;
  first->phase = 1;
  first->angular_frequency = 2;
  for (int i = 0; i < 8; ++i) {
    const _TIME_FUNCTION* f = add_time_function();
    EXPECT_EQ(f->amplitude, 0.0);
    EXPECT_EQ(f->angular_frequency, 0.0);
    EXPECT_EQ(f->phase, 0.0);
    EXPECT_EQ(f->parameters.table, nullptr);
  }
}

TEST_F(TimeFunctionTest, FreeingRestoresTheStartState) {
  table(1, {0, 1}, {0, 1}, 0);
  analytic(2, {1.0});
  // The builders do not count links, so the counters and the coupling flag are set by hand to
  // prove that freeing resets them along with the records.
  time_functions.psim_input_links = 2;
  time_functions.psim_output_links = 1;
  psim_coupling = 1;
  free_time_functions(&time_functions.time_function_count);
  EXPECT_EQ(time_functions.time_function_count, 0);
  EXPECT_EQ(time_functions.functions, nullptr);
  EXPECT_EQ(time_functions.psim_input_links, 0);
  EXPECT_EQ(time_functions.psim_output_links, 0);
  EXPECT_EQ(psim_coupling, 0);
  // A second job sees the same results as the first.
  const _TIME_FUNCTION* again = table(1, {0, 1}, {0, 1}, 0);
  EXPECT_EQ(time_function_value(0.5, again, 0), 0.5);
}

}  // namespace
