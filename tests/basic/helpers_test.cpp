/*
 * Checks small independent helpers: polynomials, periodic matching of points and edges, segment
 * crossing in the xy plane, text comparison and number parsing, and integer sorting and searching.
 * The tests share no state; two small builders supply the periodic mappings. Expected values are
 * worked by hand, with the weight on limits such as empty text, extreme integers and parallel
 * segments.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "basic/geometry.h"
#include "basic/int_sort.h"
#include "basic/polynomial.h"
#include "basic/text_helpers.h"

TEST(Polynomial, HornerValueAndDerivative) {
  _POLYNOMIAL* p = create_polynomial(2);
  // New coefficients start at zero, so a caller may set just the ones it needs.
  EXPECT_EQ(p->coefficients[2], 0.0);
  p->coefficients[0] = 1.0;  // 1 + 2x + 3x^2
  p->coefficients[1] = 2.0;
  p->coefficients[2] = 3.0;
  // By Horner from the top: 3 * 2 + 2 = 8, then 8 * 2 + 1 = 17. The derivative is 2 + 6 * 2 = 14.
  EXPECT_EQ(polynomial_value(p, 2.0), 17.0);
  EXPECT_EQ(polynomial_derivative(p, 2.0), 14.0);
  free_polynomial(&p);
  EXPECT_EQ(p, nullptr);

  _POLYNOMIAL* constant = create_polynomial(0);
  constant->coefficients[0] = 4.5;
  EXPECT_EQ(polynomial_value(constant, 10.0), 4.5);
  // Degree 0 has no higher coefficient to read, so the derivative must be zero without looking
  // past the array.
  EXPECT_EQ(polynomial_derivative(constant, 10.0), 0.0);
  free_polynomial(&constant);
}

namespace {

_PERIODIC_MAPPING translation_along_x(double dx) {
  _PERIODIC_MAPPING map = {};
  map.kind = PERIODIC_TRANSLATION;
  map.shift[0] = dx;
  // The y and z shifts are large and differ from dx, so using the wrong component cannot match by
  // chance.
  map.shift[1] = 5.0;
  map.shift[2] = 7.0;
  map.tolerance = 1.0e-4;
  map.has_x = 1;
  return map;
}

_PERIODIC_MAPPING rotation(double angle, int has_phi) {
  _PERIODIC_MAPPING map = {};
  map.kind = PERIODIC_ROTATION;
  map.angle = angle;
  map.tolerance = 1.0e-4;
  map.has_phi = has_phi;
  return map;
}

}  // namespace

TEST(PeriodicMatch, PointsCoincideDirectlyOrThroughTheMapping) {
  const double origin[3] = {0, 0, 0};
  const double shifted[3] = {0.1, 0, 0};
  const _PERIODIC_MAPPING along_x = translation_along_x(0.1);
  EXPECT_EQ(same_point_periodic(origin, origin, &along_x), 1);
  EXPECT_EQ(same_point_periodic(origin, shifted, &along_x), 1);
  // The second point must be the first one moved by +0.1; here it would have to lie at 0.2.
  EXPECT_EQ(same_point_periodic(shifted, origin, &along_x), 0);  // mapping goes one way

  // The axis follows the motion: y when it has no x function.
  _PERIODIC_MAPPING along_y = translation_along_x(0.1);
  along_y.has_x = 0;
  along_y.has_y = 1;
  const double up[3] = {0, 5.0, 0};
  // With y as the axis, the x shift of 0.1 is ignored, so this pair is 0.1 apart and far outside
  // the tolerance of 1e-4.
  EXPECT_EQ(same_point_periodic(origin, shifted, &along_y), 0);
  EXPECT_EQ(same_point_periodic(origin, up, &along_y), 1);

  // Rotation by 90 degrees: (0, 1) maps back onto (1, 0).
  const double on_x[3] = {1, 0, 2};
  const double on_y[3] = {0, 1, 2};
  const _PERIODIC_MAPPING quarter = rotation(M_PI / 2, 1);
  EXPECT_EQ(same_point_periodic(on_x, on_y, &quarter), 1);
  const _PERIODIC_MAPPING no_phi = rotation(M_PI / 2, 0);
  EXPECT_EQ(same_point_periodic(on_x, on_y, &no_phi), 0);
  // A mapping without phi still accepts points that coincide directly, because that needs no
  // rotation.
  EXPECT_EQ(same_point_periodic(on_x, on_x, &no_phi), 1);
}

TEST(PeriodicMatch, EdgesReportOrientation) {
  const _PERIODIC_MAPPING map = translation_along_x(1.0);
  const double a0[3] = {0, 0, 0}, a1[3] = {0, 1, 0};
  const double b0[3] = {1, 0, 0}, b1[3] = {1, 1, 0};  // a shifted by +1 in x
  const double c1[3] = {0, 2, 0};
  struct Case {
    const double *e0, *e1, *f0, *f1;
    int expected;
  };
  // Edges that coincide directly give +1 in the same order and -1 when reversed. Through the
  // mapping the signs swap, so b0, b1 in the same order gives -1. In the last case one end
  // coincides and the other needs the shift, which also counts as mapped.
  for (const Case& c :
       {Case{a0, a1, a0, a1, 1}, Case{a0, a1, a1, a0, -1}, Case{a0, a1, a0, c1, 0},
        Case{a0, a1, b0, b1, -1}, Case{a0, a1, b1, b0, 1}, Case{a0, a1, a0, b1, -1}})
    EXPECT_EQ(same_edge_periodic(c.e0, c.e1, c.f0, c.f1, &map), c.expected);

  // A pair that needs a rotation the motion cannot make ends the test at once.
  const _PERIODIC_MAPPING no_phi = rotation(M_PI / 2, 0);
  EXPECT_EQ(same_edge_periodic(a0, a1, a0, a1, &no_phi), 1);
  EXPECT_EQ(same_edge_periodic(a0, a1, b0, a1, &no_phi), 0);
}

TEST(SegmentIntersection, CrossingTouchingAndParallelSegments) {
  double a0[3] = {0, 0, 0}, a1[3] = {2, 0, 4};
  const double b0[3] = {1, -1, 0}, b1[3] = {1, 3, 0};
  double out[3];
  // The crossing is found from x and y alone. It lies halfway along a, at parameter 1/2, so z = 0
  // + 0.5 * 4 = 2, although b stays at z = 0.
  ASSERT_TRUE(segment_intersection_xy(a0, a1, b0, b1, out));
  EXPECT_DOUBLE_EQ(out[0], 1.0);
  EXPECT_DOUBLE_EQ(out[1], 0.0);
  EXPECT_DOUBLE_EQ(out[2], 2.0);  // z interpolated along a

  // An end point a hair away from b's end is snapped onto it and still meets.
  double c0[3] = {0, 0, 0}, c1[3] = {1.0 + 1e-9, 1.0, 0};
  const double d0[3] = {1, 1, 0}, d1[3] = {2, 0, 0};
  ASSERT_TRUE(segment_intersection_xy(c0, c1, d0, d1, out));
  // Snapping writes into the caller's first segment, which is why its end points are not const; x
  // changes from 1 + 1e-9 to exactly 1.
  EXPECT_EQ(c1[0], 1.0);
  EXPECT_DOUBLE_EQ(out[0], 1.0);
  EXPECT_DOUBLE_EQ(out[1], 1.0);

  double e0[3] = {0, 0, 0}, e1[3] = {1, 0, 0};
  const double f0[3] = {0, 1, 0}, f1[3] = {1, 1, 0};
  EXPECT_FALSE(segment_intersection_xy(e0, e1, f0, f1, out));  // parallel
  const double g0[3] = {2, -1, 0}, g1[3] = {2, 1, 0};
  // The lines do cross, at x = 2, but the first segment ends at x = 1.
  EXPECT_FALSE(segment_intersection_xy(e0, e1, g0, g1, out));  // beyond the end of a
}

TEST(TextHelpers, CaseInsensitiveComparison) {
  EXPECT_EQ(string_equal_nocase("coordinate", "COORDINATE"), 1);
  EXPECT_EQ(string_equal_nocase("abc", "ABCD"), 0);
  EXPECT_EQ(string_equal_nocase("", ""), 1);
  EXPECT_EQ(string_equal_nocase_n("coordinate", "COORDxx", 4), 1);
  EXPECT_EQ(string_equal_nocase_n("coordinate", "COORDINATE", 5), 1);
  // Both strings agree for two letters, then the end of one meets 'C' within the limit of 3, so
  // they differ.
  EXPECT_EQ(string_equal_nocase_n("ab", "ABC", 3), 0);  // differs at the terminator
  EXPECT_EQ(string_equal_nocase_n("ab", "AB", 10), 1);  // both end within n
  EXPECT_EQ(string_equal_nocase_n("x", "y", 0), 1);
  EXPECT_EQ(string_equal_nocase_n("x", "y", -3), 1);
}

TEST(TextHelpers, DigitsAndCardStyleReals) {
  EXPECT_EQ(digits_to_long("12345"), 12345);
  EXPECT_EQ(digits_to_long(""), 0);
  // One character that is not a digit makes the whole result 0; the leading 12 is not kept.
  EXPECT_EQ(digits_to_long("12a"), 0);
  EXPECT_EQ(digits_to_long("-1"), 0);
  // A number too large for long is held at the largest value and does not wrap around.
  EXPECT_EQ(digits_to_long("99999999999999999999999"), LONG_MAX);

  struct Case {
    const char* text;
    double value;
  };
  // A sign after the digits starts an exponent without a letter: -2.5-1 is -2.5 * 10^-1 = -0.25. D
  // works like E, blanks inside the number are skipped, and a second exponent, as in 1.0e-5-3, is
  // ignored.
  for (const Case& c :
       {Case{"  1.0E-5  ", 1.0e-5}, Case{"-2.5-1", -0.25}, Case{"1.5-3", 1.5e-3},
        Case{"2.0D+02", 200.0}, Case{"3.0d2", 300.0}, Case{"+4.", 4.0}, Case{"1 . 2 5", 1.25},
        Case{"7.5+1", 75.0}, Case{"abc", 0.0}, Case{"", 0.0}, Case{"1.0e-5-3", 1.0e-5}})
    EXPECT_DOUBLE_EQ(fortran_atof(c.text), c.value) << c.text;
}

TEST(IntSort, SortsExtremeValuesAndSearches) {
  // The extremes guard the comparison: 5 - INT32_MIN does not fit in 32 bits, so ordering by the
  // sign of a difference would fail.
  std::vector<int32_t> v = {5, INT32_MIN, 1, INT32_MAX, -7, 0, 1, INT32_MIN + 1};
  sort_ints(static_cast<int32_t>(v.size()), v.data());
  EXPECT_EQ(v, (std::vector<int32_t>{INT32_MIN, INT32_MIN + 1, -7, 0, 1, 1, 5, INT32_MAX}));
  for (int32_t key : {INT32_MIN, -7, 5, INT32_MAX}) {
    const int32_t at = binary_search_int(static_cast<int32_t>(v.size()), v.data(), key);
    ASSERT_GE(at, 0);
    EXPECT_EQ(v[at], key);
  }
  EXPECT_EQ(binary_search_int(static_cast<int32_t>(v.size()), v.data(), 2), -1);
  EXPECT_EQ(binary_search_int(0, v.data(), 1), -1);
  // A count below one must return before the array is read, since the pointer is null here.
  EXPECT_EQ(binary_search_int(-1, nullptr, 1), -1);

  const int32_t keys[] = {30, INT32_MIN, 10, INT32_MAX, 20};
  std::vector<int32_t> index = {0, 1, 2, 3, 4};
  sort_indices_by_value(5, index.data(), keys);
  // The keys stay in place and the indices move: position 1 holds the smallest key, then 10 at 2,
  // 20 at 4, 30 at 0 and the largest at 3.
  EXPECT_EQ(index, (std::vector<int32_t>{1, 2, 4, 0, 3}));
}
