// Lamination matrices: the stiffness is the Jacobian of the residual vector
// (checked by finite differences where T_xx and T_yy differ), and the mass
// and Laplace forms are those of a linear two-node element.
#include <gtest/gtest.h>

#include <cmath>

#include "matrix/lamination_matrices.h"
#include "property/bh_curve_fixture.h"

namespace {

// f(u) with B_y = (u3 - u1)/d and B_x = (u4 - u2)/d.
void residual(const _BH_CURVE* curve, const double u[4], double d, double f[4]) {
  const double B[3] = {(u[3] - u[1]) / d, (u[2] - u[0]) / d, 0.0};
  double K[10];
  lamination_stiffness_for_curve(curve, 0, B, d, K, f, 10, 1.0);
}

double packed(const double* K, int r, int c) { return r >= c ? K[r * (r + 1) / 2 + c] : K[c * (c + 1) / 2 + r]; }

}  // namespace

TEST(Lamination, StiffnessIsTheJacobianOfTheResidual) {
  TestCurve curve;
  curve.set({0.0, 100.0, 400.0, 2000.0, 20000.0}, {0.0, 0.8, 1.3, 1.6, 1.9});
  const double d = 2e-4;
  // B along x only: T_xx = nu_d differs from T_yy = nu, the cross terms vanish.
  const double u[4] = {0.0, 0.0, 0.0, 1.1 * d};
  const double B[3] = {(u[3] - u[1]) / d, (u[2] - u[0]) / d, 0.0};
  double K[10], f[4];
  lamination_stiffness_for_curve(curve.get(), 0, B, d, K, f, 10, 1.0);
  EXPECT_NE(packed(K, 0, 0), packed(K, 1, 1));
  for (int j = 0; j < 4; ++j) {
    const double h = 1e-7 * d;
    double up[4], um[4], fp[4], fm[4];
    for (int k = 0; k < 4; ++k) up[k] = um[k] = u[k];
    up[j] += h;
    um[j] -= h;
    residual(curve.get(), up, d, fp);
    residual(curve.get(), um, d, fm);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR((fp[i] - fm[i]) / (2 * h), packed(K, i, j), 1e-5 * std::fabs(packed(K, 1, 1))) << i << " " << j;
  }
}

TEST(Lamination, LinearSegmentGivesTheTwoNodeLaplaceMatrix) {
  TestCurve curve;
  curve.set({0.0, 1000.0, 2000.0}, {0.0, 1.0, 2.0});  // nu = 1000 everywhere
  const double B[3] = {0.3, 0.4, 0.0}, d = 0.5;
  double K[10], f[4] = {7, 7, 7, 7};
  lamination_stiffness_for_curve(curve.get(), 1, B, d, K, f, 10, 0.0);
  const double expected[10] = {2000, 0, 2000, -2000, 0, 2000, 0, -2000, 0, 2000};
  for (int k = 0; k < 10; ++k) EXPECT_NEAR(K[k], expected[k], 1e-9);
  EXPECT_EQ(f[0], 7.0);  // vector flag 0: f untouched
}
