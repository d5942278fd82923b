/*
 * Checks the evaluation of a piecewise linear B-H curve against values worked out by hand from
 * small tables. The scalar forms come first, then the vector forms, which apply the same curve
 * along the direction of B, the inverse from H to B, the forms that take B squared, the check of a
 * raw table and the global list of curves. TestCurve owns the arrays behind its record and fills
 * the co-energy table in set, so those tests need no input file.
 */
#include "property/bh_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "property/bh_curve_fixture.h"
#include "support/job_fixture.h"

namespace {

// (0, 0), (100, 1.0), (1000, 1.5), (10000, 1.8): slopes 100, 1800, 30000.
class BhCurveTest : public ::testing::Test {
 protected:
  void SetUp() override { curve_.set({0, 100, 1000, 10000}, {0, 1.0, 1.5, 1.8}); }
  TestCurve curve_;
};

TEST_F(BhCurveTest, SegmentSearchFollowsTheTableBounds) {
  // The result is the index of a segment's upper point and stays within 1 to n - 1, so points i -
  // 1 and i both exist. A value on an inner point belongs to the segment above it (1.0 gives 2);
  // values outside the table take the nearest end segment.
  const double v[] = {0.0, 1.0, 1.5, 1.8};
  struct Case {
    double x;
    int32_t i;
  } cases[] = {{-1.0, 1}, {0.0, 1}, {0.5, 1}, {1.0, 2}, {1.49, 2}, {1.5, 3}, {1.8, 3}, {9.0, 3}};
  for (const Case& c : cases) EXPECT_EQ(find_table_interval(4, v, c.x), c.i) << c.x;
  EXPECT_EQ(find_table_interval(2, v, 5.0), 1);
  EXPECT_EQ(find_table_interval(2, v, -5.0), 1);
}

TEST_F(BhCurveTest, ScalarValuesMatchTheTableAndExtendTheLastSegment) {
  struct Case {
    // H is odd in B and its slope even: -0.5 gives -50 and 100. Past the last point the last slope
    // goes on, so 2.0 gives 10000 + 0.2 * 30000 = 16000.
    double b, h, dh_db;
  } cases[] = {
      {-0.5, -50.0, 100.0}, {0.0, 0.0, 100.0},     {1.0, 100.0, 1800.0},
      {1.5, 1000.0, 30000}, {1.8, 10000.0, 30000}, {2.0, 16000.0, 30000.0},
  };
  for (const Case& c : cases) {
    double h = 0, d = 0;
    bh_curve_scalar_h(curve_.get(), c.b, &h, &d);
    EXPECT_NEAR(h, c.h, 1e-9 * (1 + std::fabs(c.h))) << c.b;
    EXPECT_NEAR(d, c.dh_db, 1e-9 * c.dh_db) << c.b;
  }
}

TEST_F(BhCurveTest, CoenergyIsTheIntegralOfBdHAndEvenInB) {
  const _BH_CURVE* c = curve_.get();
  EXPECT_DOUBLE_EQ(c->coenergy[0], 0.0);
  EXPECT_DOUBLE_EQ(c->coenergy[1], 50.0);
  EXPECT_DOUBLE_EQ(c->coenergy[2], 1175.0);
  for (int32_t k = 0; k < c->count; ++k) {
    double h = 0, w = 0, hm = 0, wm = 0;
    bh_curve_scalar_h_and_coenergy(c, c->b[k], &h, &w);
    bh_curve_scalar_h_and_coenergy(c, -c->b[k], &hm, &wm);
    EXPECT_NEAR(w, c->coenergy[k], 1e-9 * (1 + w));
    EXPECT_DOUBLE_EQ(w, wm);
    EXPECT_DOUBLE_EQ(h, -hm);
  }
  // dW/dB = B dH/dB inside every segment: central differences.
  for (double b = 0.05; b < 2.2; b += 0.1) {
    // The samples lie about 0.05 or more from a table point, far more than this step, so both
    // sides stay in one segment. At b = 1.25 the expected slope is 1.25 * 1800 = 2250.
    const double e = 1e-6;
    double h = 0, wp = 0, wm = 0, d = 0;
    bh_curve_scalar_h_and_coenergy(c, b + e, &h, &wp);
    bh_curve_scalar_h_and_coenergy(c, b - e, &h, &wm);
    bh_curve_scalar_h(c, b, &h, &d);
    EXPECT_NEAR((wp - wm) / (2 * e), b * d, 1e-5 * b * d) << b;
  }
}

TEST_F(BhCurveTest, HIsMonotoneAndContinuousAcrossPoints) {
  const _BH_CURVE* c = curve_.get();
  double last = -1e300;
  for (double b = -2.5; b <= 2.5; b += 1e-3) {
    double h = 0, d = 0;
    bh_curve_scalar_h(c, b, &h, &d);
    EXPECT_GT(h, last) << b;
    last = h;
  }
  // Starts at 1 because the tolerance is relative to h[k], which is zero at the origin.
  for (int32_t k = 1; k < c->count; ++k) {
    double below = 0, above = 0, d = 0;
    bh_curve_scalar_h(c, c->b[k] - 1e-12, &below, &d);
    bh_curve_scalar_h(c, c->b[k] + 1e-12, &above, &d);
    EXPECT_NEAR(below, c->h[k], 1e-7 * c->h[k]);
    EXPECT_NEAR(above, c->h[k], 1e-7 * c->h[k]);
  }
}

// The tensor is the Jacobian of H(B): central differences on every segment
// and in directions off the axes.
TEST_F(BhCurveTest, TensorMatchesFiniteDifferencesOfH) {
  const _BH_CURVE* c = curve_.get();
  const double dirs[][3] = {{1, 0, 0}, {0.6, 0.8, 0}, {-0.3, 0.5, 0.81}, {0.2, -0.9, -0.4}};
  for (const auto& d0 : dirs) {
    const double len = std::sqrt(d0[0] * d0[0] + d0[1] * d0[1] + d0[2] * d0[2]);
    for (double beta : {0.3, 0.7, 1.2, 1.6, 2.1}) {
      // The magnitudes cover each segment and the extension past 1.8. None is on a table point,
      // where the slope jumps and a central difference would mix two segments.
      const double b[3] = {beta * d0[0] / len, beta * d0[1] / len, beta * d0[2] / len};
      double h[3];
      double t[9];
      bh_curve_h_and_tensor(c, b, h, t);
      for (int j = 0; j < 3; ++j) {
        // Over the three values of j this compares t[1] with t[3], t[5] with t[7] and t[6] with
        // t[2], which is every off-diagonal pair.
        EXPECT_DOUBLE_EQ(t[3 * j + (j + 1) % 3], t[3 * ((j + 1) % 3) + j]);
        const double e = 1e-7;
        double bp[3] = {b[0], b[1], b[2]}, bm[3] = {b[0], b[1], b[2]};
        bp[j] += e;
        bm[j] -= e;
        double hp[3], hm[3], tt[9];
        bh_curve_h_and_tensor(c, bp, hp, tt);
        bh_curve_h_and_tensor(c, bm, hm, tt);
        for (int i = 0; i < 3; ++i) {
          const double fd = (hp[i] - hm[i]) / (2 * e);
          EXPECT_NEAR(t[3 * i + j], fd, 1e-4 * (std::fabs(t[3 * i + j]) + 100)) << beta;
        }
      }
    }
  }
}

TEST_F(BhCurveTest, VectorFormsAtZeroAndAlongAnAxis) {
  const _BH_CURVE* c = curve_.get();
  const double zero[3] = {0, 0, 0};
  double h[3];
  // At B = 0 the ratio H/|B| is 0/0, so the initial slope 100 has to stand on the diagonal
  // instead. w starts at -1 so that a zero shows it was written.
  double t[9], nu[3], w = -1;
  bh_curve_h_and_tensor(c, zero, h, t);
  EXPECT_EQ(h[0], 0.0);
  EXPECT_EQ(t[0], 100.0);
  EXPECT_EQ(t[4], 100.0);
  EXPECT_EQ(t[1], 0.0);
  bh_curve_h_and_reluctivity(c, zero, h, nu);
  EXPECT_EQ(nu[2], 100.0);
  bh_curve_h_and_coenergy(c, zero, h, &w);
  EXPECT_EQ(w, 0.0);

  // Along the axis the tensor has the segment slope 1800, across it the ratio H/B = 460 / 1.2,
  // about 383.3.
  const double bx[3] = {1.2, 0, 0};
  bh_curve_h_and_tensor(c, bx, h, t);
  EXPECT_DOUBLE_EQ(h[0], 100 + 0.2 * 1800);
  EXPECT_DOUBLE_EQ(t[0], 1800.0);
  EXPECT_DOUBLE_EQ(t[4], h[0] / 1.2);
  EXPECT_DOUBLE_EQ(t[8], h[0] / 1.2);
  EXPECT_EQ(t[1], 0.0);
  bh_curve_h_and_differential_reluctivity(c, bx, h, nu);
  EXPECT_DOUBLE_EQ(nu[1], 1800.0);
}

TEST_F(BhCurveTest, InverseReturnsTheTablePointAndTheSegmentSlope) {
  const _BH_CURVE* c = curve_.get();
  const double h[3] = {0, 1000, 0};
  double b[3];
  double t[9];
  // The tensor is dH/dB at the B found, not its inverse. H = 1000 lies on a table point and takes
  // the slope of the segment above, 30000.
  bh_curve_b_and_reluctivity_tensor(c, h, b, t);
  EXPECT_NEAR(b[1], 1.5, 1e-12);
  EXPECT_NEAR(t[4], 30000.0, 1e-6);
  const double zero[3] = {0, 0, 0};
  bh_curve_b_and_reluctivity_tensor(c, zero, b, t);
  EXPECT_EQ(b[0], 0.0);
  EXPECT_DOUBLE_EQ(t[0], 100.0);
  // The forward map of the returned B gives back H.
  const double h2[3] = {300, -200, 50};
  bh_curve_b_and_reluctivity_tensor(c, h2, b, t);
  double back[3];
  double t2[9];
  bh_curve_h_and_tensor(c, b, back, t2);
  EXPECT_NEAR(back[0], 300, 1e-9);
  EXPECT_NEAR(back[1], -200, 1e-9);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(t[i], t2[i], 1e-9 * (1 + std::fabs(t[i])));
}

TEST(BhCurveClamps, SteepAndFlatSegmentsClampOnlyTheDifferential) {
  TestCurve steep;
  // The last segment rises by 10000 over 0.01, a slope of 1e6 against a vacuum value of about
  // 795775. H still follows the table, 10000 + 0.005 * 1e6 = 15000; the cap applies to the
  // derivative.
  steep.set({0, 100, 10000, 20000}, {0, 1.0, 1.8, 1.81});
  double h = 0, d = 0;
  bh_curve_scalar_h(steep.get(), 1.805, &h, &d);
  EXPECT_NEAR(h, 15000.0, 1e-6);
  EXPECT_EQ(d, BH_VACUUM_RELUCTIVITY);
  const double b[3] = {0, 0, 1.805};
  double hv[3], t[9];
  bh_curve_h_and_tensor(steep.get(), b, hv, t);
  EXPECT_DOUBLE_EQ(t[8], BH_VACUUM_RELUCTIVITY);
}

TEST(BhCurveClamps, ReluctivityOfB2) {
  TestCurve two;
  two.set({0, 100}, {0, 1.0});
  double nu = 0, dnu = 1;
  // q is B squared. One segment from the origin has the constant ratio 100, also past its end at q
  // = 4, where B = 2.
  for (double q : {0.0, 0.25, 4.0}) {
    bh_curve_reluctivity_of_b2(q, two.get(), &nu, &dnu);
    EXPECT_DOUBLE_EQ(nu, 100.0);
    EXPECT_EQ(dnu, 0.0);
  }
  TestCurve c;
  c.set({0, 100, 1000, 10000}, {0, 1.0, 1.5, 1.8});
  // d(nu q^(1/2))/dq^(1/2) = nu + 2 q dnu/dq = segment slope.
  bh_curve_reluctivity_of_b2(1.44, c.get(), &nu, &dnu);
  EXPECT_NEAR(nu + 2 * 1.44 * dnu, 1800.0, 1e-9);
  double h = 0, w = 0;
  bh_curve_h_and_coenergy_of_b2(1.5 * 1.5, c.get(), &h, &w);
  EXPECT_NEAR(h, 1000.0, 1e-9);
  EXPECT_NEAR(w, 1175.0, 1e-9);
}

TEST(BhTableFault, NamesTheFirstBadPoint) {
  // Points count from 1. Point 0 comes back both for a good table and for one too short to compare
  // points, so the fault text has to tell these apart. In the last row 1e308 / 1e-308 overflows,
  // which is a fault although both numbers are finite.
  struct Case {
    std::vector<double> h, b;
    int32_t point;
  } cases[] = {
      {{0, 100, 1000}, {0, 1, 1.5}, 0},
      {{0}, {0}, 0},
      {{1, 100}, {0, 1}, 1},
      {{0, 100, 100}, {0, 1, 1.5}, 3},
      {{0, 100, 200}, {0, 1, 1}, 3},
      {{0, 100, 200}, {0, 1, 0.5}, 3},
      {{0, NAN, 200}, {0, 1, 1.5}, 2},
      {{0, 100, 200}, {0, 1, INFINITY}, 3},
      {{0, 1e308, 1.7e308}, {0, 1e-308, 2e-308}, 2},
  };
  for (const Case& c : cases) {
    int32_t point = -1;
    const std::string fault =
        bh_table_fault(static_cast<int32_t>(c.h.size()), c.h.data(), c.b.data(), &point);
    EXPECT_EQ(point, c.point);
    EXPECT_EQ(fault.empty(), c.point == 0 && c.h.size() >= 2);
  }
}

class BhCurveTableTest : public JobFolderTest {};

TEST_F(BhCurveTableTest, FindReturnsTheFirstAndReportsAMissingId) {
  create_bh_curve_table(2);
  bh_curves[0].id = 4;
  bh_curves[1].id = 4;
  EXPECT_EQ(find_bh_curve(4), &bh_curves[0]);
  try {
    find_bh_curve(7);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "BH_Curve ID 7 is not found.");
  }
  EXPECT_NE(stderr_text().find("BH_Curve ID 7 is not found."), std::string::npos);
  // The surface-impedance levels are made once, at set-up, and freed with
  // the table.
  bh_curves[1].count = 3;
  double* levels = allocate_surface_impedance_table(&bh_curves[1]);
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ(allocate_surface_impedance_table(&bh_curves[1]), levels);
  EXPECT_EQ(levels[2], 0.0);
  free_bh_curve_table();
  // A second free finds nothing left and must keep the same empty state.
  free_bh_curve_table();
  EXPECT_EQ(bh_curve_count, 0);
  EXPECT_EQ(bh_curves, nullptr);
}

}  // namespace
