// The averaging intervals of the first output step set.
#include "post/heat_averaging.h"

#include <gtest/gtest.h>

#include "post/output_step.h"

namespace {

TEST(HeatAveragingTest, IntervalsFollowTheFirstOutputSet) {
  const struct {
    _OUTPUT_STEP_SET set;
    int32_t average;
    _AVERAGING_INTERVALS want;
  } cases[] = {
      {{1, 8, 4}, 1, {1, 4, 4, 2}},     // two whole periods
      {{1, 8, 4}, -1, {1, 4, 2, 2}},    // their first halves
      {{3, 10, 4}, 1, {3, 4, 4, 2}},    // 3-6, 7-10
      {{3, 9, 4}, 1, {3, 4, 4, 1}},     // 7-10 passes LAST_STEP
      {{3, 9, 4}, -1, {3, 4, 2, 2}},    // 3-4, 7-8
      {{1, 1, 5}, 1, {1, 5, 5, 1}},     // the first period is always taken
      {{2, 20, 1}, -1, {2, 1, 1, 19}},  // half of one step is still one
      {{1, 20, 5}, -1, {1, 5, 2, 4}},   // half of an odd period rounds down
  };
  for (const auto& c : cases) {
    create_output_step_sets(1);
    output_step_sets.sets[0] = c.set;
    const _AVERAGING_INTERVALS r = averaging_intervals(c.average);
    EXPECT_EQ(r.first_step, c.want.first_step);
    EXPECT_EQ(r.period, c.want.period);
    EXPECT_EQ(r.length, c.want.length) << c.set.step_interval << " " << c.average;
    EXPECT_EQ(r.count, c.want.count) << c.set.initial_step << "-" << c.set.last_step;
  }
  free_output_steps();
}

TEST(HeatAveragingTest, StepsOutsideEveryIntervalBelongToNone) {
  const _AVERAGING_INTERVALS r{3, 4, 2, 2};  // steps 3-4 and 7-8
  const int32_t want[] = {-1, -1, -1, 0, 0, -1, -1, 1, 1, -1, -1, -1};
  for (int32_t step = 0; step < 12; ++step) EXPECT_EQ(averaging_interval_of(r, step), want[step]) << step;
}

}  // namespace
