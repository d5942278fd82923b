// The DC work vector: the difference quotient of two stored vectors, made
// anew when a later call asks for another length; zero without sources.
#include "analysis/dc_work_vector.h"

#include <gtest/gtest.h>

#include <vector>

#include "source/field_sources.h"

namespace {

TEST(DcWorkVector, DifferenceQuotientOfEachLengthAndRelease) {
  for (int32_t n : {3, 7, 2}) {
    std::vector<double> old_values(n), new_values(n);
    for (int32_t i = 0; i < n; ++i) old_values[i] = i, new_values[i] = 3.0 * i + 1.0;
    double* const pair[2] = {old_values.data(), new_values.data()};
    dc_time_derivative(pair, 0.5, n);
    ASSERT_NE(dc_work_vector, nullptr);
    for (int32_t i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(dc_work_vector[i], (2.0 * i + 1.0) / 0.5) << n;
  }
  free_dc_work_vector();
  EXPECT_EQ(dc_work_vector, nullptr);
}

TEST(DcWorkVector, WithoutSourcesTheVectorIsZero) {
  ASSERT_EQ(field_sources.count, 0);
  dc_source_derivative_vector(0.1, 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(dc_work_vector[i], 0.0);
  free_dc_work_vector();
}

}  // namespace
