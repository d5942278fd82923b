/*
 * Drives the residual monitor with two recorder functions hooked in where a chart would be, and
 * compares what reached them with the history copied back. The recorders write to one global
 * record; the fixture clears it and the history before each test, and takes the hooks out again
 * afterwards. Setup leaves monitor_enabled alone, so each test sets it before adding values. The
 * last test runs without hooks and copies the history on a second thread while the main one
 * appends.
 */
#include "io/residual_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "controller/gui_bridge.h"
#include "controller/run_settings.h"

namespace {

struct ChartCalls {
  int inits = 0;
  int32_t decades = -1;
  int updates = 0;
  int32_t count = 0;
  // The pointer as it was passed, not a copy: it lets a test check that the array stays in place
  // across a reset.
  const float* values = nullptr;
};
ChartCalls calls;

void record_init(int32_t decades) {
  calls.inits += 1;
  calls.decades = decades;
}

int32_t record_update(int32_t count, const float* values) {
  calls.updates += 1;
  calls.count = count;
  calls.values = values;
  // Differs from the 0 of a switched-off monitor, so a test can tell that the hook's result is
  // handed back to the caller.
  return 7;
}

class ResidualMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_residual_monitor();
    calls = {};
    _GUI_HOOKS hooks = {};
    hooks.init_residual_chart = record_init;
    hooks.update_residual_chart = record_update;
    gui_install_hooks(&hooks);
  }
  void TearDown() override {
    gui_install_hooks(nullptr);
    monitor_enabled = 0;
    reset_residual_monitor();
  }
  static std::vector<float> history() {
    std::vector<float> copy(RESIDUAL_HISTORY_CAPACITY);
    // The buffer has full capacity for the copy and is then cut to the number of values returned,
    // which is 0 after a reset.
    copy.resize(monitor_copy_history(copy.data(), RESIDUAL_HISTORY_CAPACITY));
    return copy;
  }
};

}  // namespace

TEST_F(ResidualMonitorTest, OffWithoutTheOptionAndTouchesNothing) {
  monitor_enabled = 0;
  EXPECT_EQ(monitor_add(1.0e-3f), 0);
  EXPECT_EQ(monitor_add_with_tolerance(1.0e-3f, 1.0e-6), 0);
  EXPECT_EQ(calls.inits, 0);
  EXPECT_EQ(calls.updates, 0);
  EXPECT_TRUE(history().empty());
}

TEST_F(ResidualMonitorTest, SlidingHistoryOfTheLast2000Logarithms) {
  monitor_enabled = 1;
  for (int i = 1; i <= 2001; ++i)
    EXPECT_EQ(monitor_add_with_tolerance(static_cast<float>(i), 1.0e-6), 7);
  EXPECT_EQ(calls.inits, 1);
  EXPECT_EQ(calls.decades, 6);  // -log10(1e-6 / 2) = 6.3
  EXPECT_EQ(calls.updates, 2001);
  EXPECT_EQ(calls.count, 2000);
  const std::vector<float> h = history();
  ASSERT_EQ(h.size(), 2000u);
  EXPECT_EQ(h.front(), std::log10(2.0f));  // the first value was dropped
  EXPECT_EQ(h.back(), std::log10(2001.0f));
  EXPECT_EQ(calls.values[1999], h.back());

  // The chart range stays as the first value of the run set it; a reset
  // starts the history and the chart afresh in the same array.
  const float* array = calls.values;
  // Carries no tolerance, and the chart is already set up, so the count of inits has to stay at 1.
  monitor_add(10.0f);
  EXPECT_EQ(calls.inits, 1);
  reset_residual_monitor();
  EXPECT_TRUE(history().empty());
  monitor_add_with_tolerance(1.0f, 1.0e-3);
  EXPECT_EQ(calls.inits, 2);
  // -log10(1e-3 / 2) = 3.3, which gives 3 decades.
  EXPECT_EQ(calls.decades, 3);
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(calls.values, array);
}

TEST_F(ResidualMonitorTest, ZeroAndNegativeResidualsPassUnchanged) {
  monitor_enabled = 1;
  monitor_add_with_tolerance(0.0f, 1.0e-6);
  monitor_add_with_tolerance(-1.0f, 1.0e-6);
  const std::vector<float> h = history();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_TRUE(std::isinf(h[0]) && h[0] < 0);
  // A NaN compares unequal even to itself, so an EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(h[1]));
  EXPECT_EQ(calls.count, 2);
}

TEST_F(ResidualMonitorTest, ReaderThreadAlwaysSeesAConsistentHistory) {
  monitor_enabled = 1;
  gui_install_hooks(nullptr);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    std::vector<float> copy(RESIDUAL_HISTORY_CAPACITY);
    while (!done) {
      const int32_t n = monitor_copy_history(copy.data(), RESIDUAL_HISTORY_CAPACITY);
      // Residuals 1, 2, 3, ... were appended: a consistent snapshot holds
      // consecutive integers.
      for (int32_t k = 1; k < n; ++k)
        if (std::lround(std::pow(10.0, copy[k])) != std::lround(std::pow(10.0, copy[k - 1])) + 1)
          bad += 1;
    }
  });
  for (int i = 1; i <= 20000; ++i) monitor_add_with_tolerance(static_cast<float>(i), 1.0e-6);
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  const std::vector<float> h = history();
  // The history holds float logarithms, so the integer comes back only after rounding: near 4.3 a
  // float is off by up to 2.4e-7, which is about 0.01 at 20000, far below one half.
  EXPECT_EQ(std::lround(std::pow(10.0, h.back())), 20000);
}
