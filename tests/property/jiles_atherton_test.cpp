// The Jiles-Atherton kernel: a closed major loop with a positive area, the
// anhysteretic curve as the pinning goes to zero, the loop against an
// independent integration of the law, the sub-step count, the reversible
// tensor at the demagnetised state, and the breakdown of the B-driven form.
#include "property/jiles_atherton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double mu0 = 1.2566370614359173e-06;

// A soft-iron set of the usual magnitude, the same on both axes.
_JA_PARAMETERS iron(double k = 400.0, double alpha = 1e-4, double db_cal = 1e-3) {
  _JA_PARAMETERS p{};
  p.ms_x = p.ms_y = 1.6e6;
  p.k_x = p.k_y = k;
  p.c_x = p.c_y = 0.2;
  p.a_x = p.a_y = 1100.0;
  p.alpha_x = p.alpha_y = alpha;
  p.mu_z = mu0;
  p.db_cal = db_cal;
  return p;
}

struct LoopPoint {
  double b, h;
};

// Drives the point along B_x through the given extremes in steps of db and
// records (B, H) after each walk; fails the test on a breakdown.
std::vector<LoopPoint> drive(const _JA_PARAMETERS& p, _JA_STEP* s, const std::vector<double>& ends,
                             double db) {
  std::vector<LoopPoint> path;
  for (double end : ends) {
    const double start = s->b_x;
    const int n = static_cast<int>(std::ceil(std::fabs(end - start) / db));
    for (int i = 1; i <= n; ++i) {
      const double b[2] = {start + (end - start) * i / n, 0.0};
      double dmdb[4];
      EXPECT_EQ(jiles_atherton_advance(&p, b, s, dmdb, nullptr), JA_STEP_OK);
      path.push_back({s->b_x, s->h_x});
    }
  }
  return path;
}

// Loop area: the trapezoidal sum of H dB over a closed path.
double loop_area(const std::vector<LoopPoint>& path) {
  double area = 0.0;
  for (size_t i = 1; i < path.size(); ++i)
    area += 0.5 * (path[i].h + path[i - 1].h) * (path[i].b - path[i - 1].b);
  return area;
}

double langevin(double x) { return std::fabs(x) < 1e-4 ? x / 3.0 : 1.0 / std::tanh(x) - 1.0 / x; }

TEST(JilesAtherton, MajorLoopClosesWithPositiveArea) {
  const _JA_PARAMETERS p = iron();
  _JA_STEP s{};
  drive(p, &s, {1.5}, 0.01);
  const double h_top = s.h_x;
  const std::vector<LoopPoint> first = drive(p, &s, {-1.5, 1.5}, 0.01);
  const std::vector<LoopPoint> second = drive(p, &s, {-1.5, 1.5}, 0.01);
  // The first cycle ends where the initial curve reached; the loop repeats.
  EXPECT_NEAR(first.back().h, h_top, 1e-3 * std::fabs(h_top));
  for (size_t i = 0; i < first.size(); ++i)
    ASSERT_NEAR(second[i].h, first[i].h, 1e-4 * std::fabs(h_top));
  const double area = loop_area(first);
  EXPECT_GT(area, 0.0);
  // Coercive field: H at B = 0 on the falling branch is negative and the
  // rising branch mirrors it.
  const LoopPoint& falling_zero = first[first.size() / 4 - 1];
  const LoopPoint& rising_zero = first[3 * first.size() / 4 - 1];
  EXPECT_NEAR(falling_zero.b, 0.0, 1e-12);
  EXPECT_LT(falling_zero.h, 0.0);
  EXPECT_NEAR(rising_zero.h, -falling_zero.h, 1e-3 * std::fabs(falling_zero.h));
}

// As the pinning K goes to zero the loop collapses onto the anhysteretic
// curve M = ms L((H + alpha M) / a): the largest distance from it and the
// loop area fall with K.
TEST(JilesAtherton, AnhystereticCurveIsTheLimitOfVanishingPinning) {
  double last_gap = 1e300, last_area = 1e300;
  for (double k : {100.0, 10.0, 1.0}) {
    const _JA_PARAMETERS p = iron(k, 0.0, 1e-4);
    _JA_STEP s{};
    drive(p, &s, {1.2}, 0.002);
    const std::vector<LoopPoint> loop = drive(p, &s, {-1.2, 1.2}, 0.002);
    double gap = 0.0;
    for (const LoopPoint& q : loop) {
      const double m = q.b / mu0 - q.h;
      gap = std::fmax(gap, std::fabs(m - p.ms_x * langevin(q.h / p.a_x)) / p.ms_x);
    }
    const double area = loop_area(loop);
    EXPECT_LT(gap, 0.5 * last_gap) << "K = " << k;
    EXPECT_LT(area, 0.5 * last_area) << "K = " << k;
    last_gap = gap;
    last_area = area;
  }
  EXPECT_LT(last_gap, 2e-3);
}

// The law as stated, along one axis, integrated in B with the classical
// fourth-order Runge-Kutta rule: dM/dB = X / (mu0 (1 + (1 - alpha) X)), with
// X = |Man - M| / k + c chi while the pinning term points along the change
// and c chi alone otherwise (no (1 - c) factor, the total M in Man - M).
double reference_slope(const _JA_PARAMETERS& p, double b, double m, double sign) {
  const double h = b / mu0 - m;
  const double he = h + p.alpha_x * m;
  double man, chi;
  if (std::fabs(he) / p.a_x < 0.001) {
    man = p.ms_x * he / (3.0 * p.a_x);
    chi = p.ms_x / (3.0 * p.a_x);
  } else {
    const double x = std::fabs(he) / p.a_x;
    const double coth = 1.0 / std::tanh(x);
    man = p.ms_x * (coth - 1.0 / x) * (he > 0 ? 1.0 : -1.0);
    chi = p.ms_x / p.a_x * (1.0 / (x * x) + 1.0 - coth * coth);
  }
  const double d = (man - m) / p.k_x;
  double x = p.c_x * chi;
  if (d * sign > 0.0) x += std::fabs(d);
  return x / (mu0 * (1.0 + (1.0 - p.alpha_x) * x));
}

// Errors of the kernel's loop (sub-steps of db_cal) against the reference
// integrated with 20 times finer steps, for the same B path.
double loop_error_against_reference(double db_cal) {
  const _JA_PARAMETERS p = iron(400.0, 1e-4, db_cal);
  _JA_STEP s{};
  double m = 0.0, b = 0.0, worst = 0.0;
  for (double end : {1.4, -1.4, 1.4}) {
    const double sign = end > b ? 1.0 : -1.0;
    const int n = static_cast<int>(std::lround(std::fabs(end - b) / 0.01));
    const double db = (end - b) / n;
    for (int i = 0; i < n; ++i) {
      const int fine = 20 * static_cast<int>(std::lround(0.01 / db_cal));
      const double hb = db / fine;
      for (int j = 0; j < fine; ++j) {
        const double k1 = reference_slope(p, b, m, sign);
        const double k2 = reference_slope(p, b + hb / 2, m + hb / 2 * k1, sign);
        const double k3 = reference_slope(p, b + hb / 2, m + hb / 2 * k2, sign);
        const double k4 = reference_slope(p, b + hb, m + hb * k3, sign);
        m += hb / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
        b += hb;
      }
      const double target[2] = {b, 0.0};
      double dmdb[4];
      EXPECT_EQ(jiles_atherton_advance(&p, target, &s, dmdb, nullptr), JA_STEP_OK);
      worst = std::fmax(worst, std::fabs(s.h_x - (b / mu0 - m)));
    }
  }
  return worst;
}

TEST(JilesAtherton, LoopMatchesAnIndependentIntegrationAtFirstOrder) {
  const double coarse = loop_error_against_reference(1e-3);
  const double fine = loop_error_against_reference(2.5e-4);
  // Explicit steps: the error falls with the step (ratio 4 for a 4 times
  // smaller step) and stays at a few A/m against fields of some 1000 A/m.
  EXPECT_LT(fine, 2.0) << coarse;
  EXPECT_GT(coarse / fine, 2.5);
  EXPECT_LT(coarse / fine, 6.0);
}

TEST(JilesAtherton, SubStepsAreNoLongerThanTheLimit) {
  const _JA_PARAMETERS p = iron(400.0, 1e-4, 0.01);
  struct Case {
    double db;
    int steps;
  } cases[] = {{0.025, 3}, {0.01, 2}, {0.0, 0}, {0.004, 1}};
  for (const Case& c : cases) {
    _JA_STEP s{};
    const double b[2] = {0.6 * c.db, 0.8 * c.db};
    double dmdb[4];
    int steps = -1;
    EXPECT_EQ(jiles_atherton_advance(&p, b, &s, dmdb, &steps), JA_STEP_OK);
    EXPECT_EQ(steps, c.steps) << "|dB| = " << c.db;
    if (c.steps > 0) {
      EXPECT_NEAR(s.db_x, 0.6 * c.db / c.steps, 1e-15);
      EXPECT_NEAR(s.b_y, 0.8 * c.db, 1e-15);
    }
  }
}

// At the demagnetised state with no change the tensor is the reversible one
// of the small-argument anhysteretic form, and the reluctivity follows.
TEST(JilesAtherton, DemagnetisedStateGivesTheReversibleTensor) {
  _JA_PARAMETERS p = iron();
  p.c_y = 0.5;
  p.a_y = 2000.0;
  _JA_STEP s{};
  const double b[2] = {0.0, 0.0};
  double dmdb[4], nu[4];
  ASSERT_EQ(jiles_atherton_advance(&p, b, &s, dmdb, nullptr), JA_STEP_OK);
  const double cc[2] = {p.c_x * p.ms_x / (3 * p.a_x), p.c_y * p.ms_y / (3 * p.a_y)};
  for (int i = 0; i < 2; ++i) {
    const double t = cc[i] / (mu0 * (1.0 + (1.0 - p.alpha_x) * cc[i]));
    EXPECT_NEAR(dmdb[3 * i], t, 1e-12 * t);
  }
  EXPECT_EQ(dmdb[1], 0.0);
  EXPECT_EQ(dmdb[2], 0.0);
  jiles_atherton_in_plane_reluctivity(dmdb, true, nu);
  EXPECT_NEAR(nu[0], 1.0 / mu0 - dmdb[0], 1e-9);
  EXPECT_EQ(s.h_x, 0.0);
  EXPECT_EQ(s.h_y, 0.0);
}

// Reversing B after magnetising leaves only the reversible tensor, and the
// symmetric form of the reluctivity averages the off-diagonal entries.
TEST(JilesAtherton, ReversalSwitchesToTheReversibleTensor) {
  const _JA_PARAMETERS p = iron();
  _JA_STEP s{};
  double dmdb[4];
  const double up[2] = {0.6, 0.4};
  ASSERT_EQ(jiles_atherton_advance(&p, up, &s, dmdb, nullptr), JA_STEP_OK);
  EXPECT_NE(dmdb[1], 0.0);
  double nu[4];
  jiles_atherton_in_plane_reluctivity(dmdb, true, nu);
  EXPECT_EQ(nu[1], nu[2]);
  const double back[2] = {0.59, 0.39};
  ASSERT_EQ(jiles_atherton_advance(&p, back, &s, dmdb, nullptr), JA_STEP_OK);
  EXPECT_EQ(dmdb[1], 0.0);
  EXPECT_EQ(dmdb[2], 0.0);
}

// A strong coupling makes H fall while B rises on the initial curve: the
// kernel says so instead of returning a field, and the failure names the
// material and what to change.
TEST(JilesAtherton, BreakdownOfTheBDrivenFormIsReported) {
  const _JA_PARAMETERS p = iron(50.0, 0.01, 1e-3);
  _JA_STEP s{};
  int code = JA_STEP_OK;
  for (int i = 1; i <= 150 && code == JA_STEP_OK; ++i) {
    const double b[2] = {0.01 * i, 0.0};
    double dmdb[4];
    code = jiles_atherton_advance(&p, b, &s, dmdb, nullptr);
  }
  ASSERT_EQ(code, JA_STEP_NO_ROOT);
  try {
    fail_jiles_atherton_no_root(12, &s);
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("Material 12"), std::string::npos) << text;
    EXPECT_NE(text.find("ALPHA"), std::string::npos) << text;
  }
}

}  // namespace
