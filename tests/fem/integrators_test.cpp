// Tensor and adaptive integrators against closed-form integrals.
#include "fem/integrators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

void constant(double, double* out, void*) { out[0] = 3.0; }
void square(double t, double* out, void*) { out[0] = t * t; }
void exp_and_cos(double t, double* out, void*) {
  out[0] = std::exp(t);
  out[1] = std::cos(t);
}

TEST(AdaptiveIntegral, PattersonLevelsAndValues) {
  std::vector<double> work(131 * 2);
  double r[2];
  EXPECT_EQ(adaptive_patterson_integral(1, constant, -1, 1, 1e-10, r, work.data(), nullptr), 1);
  EXPECT_DOUBLE_EQ(r[0], 6.0);
  // 1-point sum 0, 3-point 2/3, 7-point 2/3: converged at level 2.
  EXPECT_EQ(adaptive_patterson_integral(1, square, -1, 1, 1e-10, r, work.data(), nullptr), 2);
  EXPECT_NEAR(r[0], 2.0 / 3.0, 1e-15);
  EXPECT_EQ(adaptive_patterson_integral(1, square, 0.5, 0.5, 1e-10, r, work.data(), nullptr), 1);
  EXPECT_EQ(r[0], 0.0);
  const int level =
      adaptive_patterson_integral(2, exp_and_cos, 0, 3, 1e-12, r, work.data(), nullptr);
  EXPECT_LE(level, 5);
  EXPECT_NEAR(r[0], std::exp(3.0) - 1.0, 1e-11);
  EXPECT_NEAR(r[1], std::sin(3.0), 1e-12);
}

// The accuracy does not depend on the integrand's units: 1/(1 + 100 t^2) on
// [-1, 1] scaled from 1 down to 1e-20 keeps the same relative error.
TEST(AdaptiveIntegral, SmallIntegrandsAreIntegratedAsAccuratelyAsLargeOnes) {
  static double scale = 1.0;
  auto peak = [](double t, double* out, void*) { out[0] = scale / (1 + 100 * t * t); };
  std::vector<double> work(131);
  const double exact = 2 * std::atan(10.0) / 10;
  for (double s : {1.0, 1e-9, 1e-12, 1e-15, 1e-20}) {
    scale = s;
    double r = 0;
    adaptive_patterson_integral(1, peak, -1, 1, 1e-10, &r, work.data(), nullptr);
    EXPECT_NEAR(r / s, exact, 1e-9 * exact) << s;
  }
}

TEST(AdaptiveIntegral, EveryPattersonLevelIsExactToItsDegree) {
  // Level k (2^(k+1) - 1 points) integrates t^d exactly for d <= 3 2^k - 2.
  // With tol 0 a level stops only once it reproduces the previous one within
  // 1e-12 of the first level's size, so high degrees run up to the last level
  // and check the whole table (level 7 to degree 382).
  static int degree = 0;
  auto power = [](double t, double* out, void*) { out[0] = 1e40 * std::pow(t, degree); };
  std::vector<double> work(131);
  double r;
  for (degree = 0; degree <= 380; degree += 20) {
    const int level = adaptive_patterson_integral(1, power, -1, 1, 0.0, &r, work.data(), nullptr);
    EXPECT_GE(3 * (1 << level) - 2, degree) << degree;
    EXPECT_NEAR(r / 1e40, 2.0 / (degree + 1), 1e-14) << degree;
  }
}

void box_polynomial(const MY_POINT* p, double* out) {
  out[0] = p->x * p->x * p->y + p->z * p->z * p->z;
  out[1] = 1.0;
}

void slice_function(const MY_POINT* p, double* out) { out[0] = std::exp(p->z) * (1 + p->x * p->y); }

TEST(BoxIntegral, TensorAndAdaptiveBoxIntegralsAgreeWithClosedForms) {
  const MY_POINT lo = {0, -1, 1}, hi = {2, 1, 3};
  double acc[2];
  gauss_integral_box(2, box_polynomial, &lo, &hi, 2, 1, 2, acc);
  // x^2 y integrates to 0 over y in [-1, 1]; z^3: 2 * 2 * (81 - 1)/4.
  EXPECT_NEAR(acc[0], 80.0, 1e-12);
  EXPECT_NEAR(acc[1], 8.0, 1e-14);

  double rect[2], scratch[2];
  gauss_integral_rectangle(2, box_polynomial, &lo, &hi, 2, 1, rect, scratch, 2.0);
  EXPECT_NEAR(rect[0], 4.0 * 8.0, 1e-12);

  double r = -1;
  EXPECT_EQ(adaptive_integral_2d(1, slice_function, &lo, &hi, 1e-10, 0, 2, 2, &r), 0);
  EXPECT_EQ(r, 0.0);
  const int level = adaptive_integral_2d(1, slice_function, &lo, &hi, 1e-10, 7, 2, 2, &r);
  EXPECT_GE(level, 2);
  EXPECT_NEAR(r, 4.0 * (std::exp(3.0) - std::exp(1.0)), 1e-8);
}

}  // namespace
