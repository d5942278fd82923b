/*
 * Checks a stopwatch that counts completed start and stop pairs, lap times measured from the
 * previous call, and the text form of the date.
 */
#include "basic/clock.h"

#include <gtest/gtest.h>

#include <cstring>

#include "basic/allocation.h"

TEST(Clock, StopWithoutStartAddsNothing) {
  _CLOCK* clock = create_clock();
  EXPECT_GT(clock->created, 0.0);
  clock_stop(clock);
  EXPECT_EQ(clock_elapsed(clock), 0.0);
  EXPECT_EQ(clock->stops, 0);
  clock_start(clock);
  clock_stop(clock);
  EXPECT_GE(clock_elapsed(clock), 0.0);
  EXPECT_LT(clock_elapsed(clock), 5.0);
  EXPECT_EQ(clock->stops, 1);
  free_and_null(&clock);
}

TEST(Clock, LapsSumToWallTimeAndStimeIsZero) {
  reset_lap_time();
  // Starting s at 1.0 makes the later zero check prove that lap_time wrote it.
  double u = 0.0, s = 1.0;
  lap_time(&u, &s);  // first lap of a run: seconds since the epoch
  EXPECT_GT(u, 1.0e9);
  EXPECT_EQ(s, 0.0);
  const double start = wall_seconds();
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    lap_time(&u, &s);
    sum += u;
  }
  EXPECT_NEAR(sum, wall_seconds() - start, 1.0);
}

TEST(Clock, DateStringHasAsctimeShape) {
  char buffer[32];
  date_string(buffer);
  // 24 characters of date plus the newline, as asctime lays them out.
  EXPECT_EQ(std::strlen(buffer), 25u);
  EXPECT_EQ(buffer[24], '\n');
}
