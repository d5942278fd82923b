/*
 * Checks interval search, linear interpolation and the tables built on them. The search returns
 * interval i, meaning x[i - 1] to x[i], and stores it in the hint, so the next look-up starts
 * where the last one ended. Values outside the table use the nearest end interval, which makes
 * interpolation continue in a straight line. The hint may hold an arbitrary start value, but at a
 * knot it decides which neighbouring interval is chosen.
 */
#include "basic/interpolation.h"

#include <gtest/gtest.h>

#include <vector>

#include "basic/xy_table.h"

TEST(Interpolation, SearchAlwaysBracketsFromAnyHint) {
  const std::vector<double> x = {0.0, 1.0, 2.5, 3.0, 4.0, 7.0, 9.0};
  const int32_t n = static_cast<int32_t>(x.size());
  // 0.125 is exact in binary, so v lands precisely on the knots as well as between and beyond
  // them.
  for (double v = -0.5; v <= 9.5; v += 0.125) {
    // Starts 0, n and n + 1 are not valid intervals and must be brought back into range.
    for (int32_t start = 0; start <= n + 1; ++start) {
      int32_t hint = start;
      const int32_t i = search_table_interval(n, x.data(), v, &hint);
      ASSERT_GE(i, 1);
      ASSERT_LE(i, n - 1);
      EXPECT_EQ(hint, i);
      if (v < x[0]) {
        EXPECT_EQ(i, 1);
      } else if (v > x[n - 1]) {
        EXPECT_EQ(i, n - 1);
      } else {
        // Both bounds are inclusive because a value on a knot belongs to two intervals and either
        // may be returned.
        EXPECT_LE(x[i - 1], v) << v << " from " << start;
        EXPECT_LE(v, x[i]) << v << " from " << start;
      }
    }
  }
}

TEST(Interpolation, KnotIntervalDependsOnWhereTheSearchStarts) {
  // y = |x - 2| has a kink at the knot x = 2 (index 2): the value is the same
  // from every hint, the slope that of interval 3 from hints >= 2 and of
  // interval 2 from hints below.
  const double x[] = {0.0, 1.0, 2.0, 3.0, 4.0};
  const double y[] = {2.0, 1.0, 0.0, 1.0, 2.0};
  struct Case {
    int32_t hint, interval;
    double slope;
  };
  for (const Case& c : {Case{0, 2, -1.0}, Case{1, 2, -1.0}, Case{2, 3, 1.0}, Case{3, 3, 1.0},
                        Case{4, 3, 1.0}, Case{9, 3, 1.0}}) {
    int32_t hint = c.hint;
    double slope = 0.0;
    EXPECT_DOUBLE_EQ(linear_interpolate(5, x, y, 2.0, &hint, &slope), 0.0);
    EXPECT_EQ(hint, c.interval) << "hint " << c.hint;
    EXPECT_EQ(slope, c.slope) << "hint " << c.hint;
  }
}

TEST(Interpolation, EndIntervalsExtendLinearly) {
  const double x[] = {1.0, 2.0, 4.0};
  const double y[] = {10.0, 20.0, 30.0};
  int32_t hint = 0;
  double slope = 0.0;
  // Interval 1 has slope 10, so two units left of x = 1 the value is 10 - 2 * 10 = -10.
  EXPECT_DOUBLE_EQ(linear_interpolate(3, x, y, -1.0, &hint, &slope), -10.0);
  EXPECT_EQ(hint, 1);
  EXPECT_EQ(slope, 10.0);
  // Interval 2 has slope 10 / 2 = 5, giving 30 + 4 * 5 = 50. The null slope means the caller does
  // not want it.
  EXPECT_DOUBLE_EQ(linear_interpolate(3, x, y, 8.0, &hint, nullptr), 50.0);
  EXPECT_EQ(hint, 2);
  EXPECT_DOUBLE_EQ(linear_interpolate(3, x, y, 3.0, &hint, &slope), 25.0);
  EXPECT_EQ(slope, 5.0);
}

TEST(Interpolation, OnePointTableHasNoIntervalAndIsConstant) {
  const double x[] = {3.0};
  const double y[] = {7.0};
  int32_t hint = 5;
  // Interval 0 means there is none; the hint is reset as well, so the stale 5 does not survive.
  EXPECT_EQ(search_table_interval(1, x, 1.0, &hint), 0);
  EXPECT_EQ(hint, 0);
  double slope = 1.0;
  EXPECT_EQ(linear_interpolate(1, x, y, 100.0, &hint, &slope), 7.0);
  EXPECT_EQ(slope, 0.0);
}

TEST(Interpolation, AscendingCheckRefusesShortAndNonIncreasingAbscissae) {
  const double good[] = {0.0, 1.0, 2.0};
  const double equal[] = {0.0, 1.0, 1.0};
  const double falling[] = {0.0, 2.0, 1.0};
  EXPECT_TRUE(abscissae_are_ascending(3, good));
  // One point is refused here although interpolation accepts it, so the check is stricter than the
  // look-up.
  EXPECT_FALSE(abscissae_are_ascending(1, good));
  EXPECT_FALSE(abscissae_are_ascending(0, good));
  EXPECT_FALSE(abscissae_are_ascending(3, equal));
  EXPECT_FALSE(abscissae_are_ascending(3, falling));
}

TEST(XyTable, CreatedTableInterpolatesEveryValueColumn) {
  _XY_TABLE* table = create_xy_table(12, 3, 3);
  EXPECT_EQ(table->id, 12);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(table->x[i], 0.0);
    table->x[i] = i;
    table->values[0][i] = 2.0 * i;  // column 2: 2x
    table->values[1][i] = 5.0 - i;  // column 3: 5 - x
  }
  int32_t hint = 0;
  double slope = 0.0;
  // Columns count from 1 with x as the first, so column c reads values[c - 2].
  EXPECT_DOUBLE_EQ(xy_table_value(table, &hint, 1.5, &slope, 2), 3.0);
  EXPECT_EQ(slope, 2.0);
  // x = 3 lies past the last knot at 2, and the extended line gives 5 - 3 = 2.
  EXPECT_DOUBLE_EQ(xy_table_value(table, &hint, 3.0, &slope, 3), 2.0);
  EXPECT_EQ(slope, -1.0);
  EXPECT_THROW(xy_table_value(table, &hint, 1.0, nullptr, 4), std::logic_error);
  // Column 1 is x itself and has no entry in values, so it is refused like a column past the end.
  EXPECT_THROW(xy_table_value(table, &hint, 1.0, nullptr, 1), std::logic_error);
  free_xy_table(&table);
  EXPECT_EQ(table, nullptr);
  free_xy_table(&table);
}
