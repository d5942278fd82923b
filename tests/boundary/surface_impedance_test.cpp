// The admittance factor F = j omega / Z of impedance faces: the linear
// factor, the nonlinear models, the peak of a complex vector and the
// per-frequency table that maps the face's vector potential to its curve
// point.
#include "boundary/surface_impedance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "property/bh_curve.h"
#include "property/surface_material.h"

namespace {

constexpr double MU0 = 4e-7 * M_PI;

TEST(SurfaceImpedance, LinearFactorIsTheClassicalSkinAdmittance) {
  struct CASE {
    double f, sigma, mu_r;
  };
  for (const CASE& c : {CASE{50, 5.8e7, 1}, CASE{1e4, 3.5e7, 1}, CASE{60, 2e6, 1000}}) {
    double F[2];
    const double omega = 2 * M_PI * c.f, mu = c.mu_r * MU0;
    linear_impedance_factor(c.sigma, mu, omega, F);
    const double expected = std::sqrt(M_PI * c.f * c.sigma / mu);
    EXPECT_NEAR(F[0], expected, 1e-12 * expected);
    EXPECT_EQ(F[0], F[1]);
    // F = j omega / Z with Z = (1 + j) / (sigma delta).
    const double delta = std::sqrt(2 / (omega * mu * c.sigma));
    EXPECT_NEAR(F[1], omega * c.sigma * delta / 2, 1e-12 * expected);
  }
}

TEST(SurfaceImpedance, PeakOfAComplexVectorIsTheEllipsesMajorSemiAxis) {
  const double re[3] = {3, 0, 4}, zero[3] = {0, 0, 0};
  EXPECT_DOUBLE_EQ(complex_vector_peak(re, zero), 5.0);
  const double x[3] = {2, 0, 0}, y[3] = {0, 2, 0};
  EXPECT_DOUBLE_EQ(complex_vector_peak(x, y), 2.0);  // circular
  // A general ellipse against the largest |re cos t - im sin t| over a period.
  const double a[3] = {1, 2, -1}, b[3] = {0.5, -1, 3};
  double largest = 0;
  for (int k = 0; k < 100000; ++k) {
    const double t = 2 * M_PI * k / 100000, c = std::cos(t), s = std::sin(t);
    double v2 = 0;
    for (int i = 0; i < 3; ++i) v2 += (a[i] * c - b[i] * s) * (a[i] * c - b[i] * s);
    largest = std::max(largest, std::sqrt(v2));
  }
  EXPECT_NEAR(complex_vector_peak(a, b), largest, 1e-8 * largest);
}

class NonlinearImpedance : public ::testing::Test {
 protected:
  void SetUp() override {
    create_bh_curve_table(1);
    _BH_CURVE& c = bh_curves[0];
    c.id = 4;
    c.count = 4;
    // The table owns its columns (freed with it).
    c.h = static_cast<double*>(std::malloc(4 * sizeof(double)));
    c.b = static_cast<double*>(std::malloc(4 * sizeof(double)));
    const double h[4] = {0, 100, 1000, 10000}, b[4] = {0, 1.0, 1.5, 1.8};
    std::copy(h, h + 4, c.h);
    std::copy(b, b + 4, c.b);
    p.sigma = 5e6;
    p.mu = 1000 * MU0;
    p.k = 0;
    p.hk = 200;
    p.agarwal = 1;
    p.imp_type = 1;
    p.curve.id = 4;
    p.curve.curve = &c;
  }
  void TearDown() override { free_bh_curve_table(); }
  // Z_lin = 1 / (sigma delta_lin) and 1 / (sigma delta_nl) at (B, H).
  double z_lin() const { return 1 / (p.sigma * std::sqrt(2 / (omega * p.sigma * p.mu))); }
  double z_nl(double b, double h) const {
    return 1 / (p.sigma * std::sqrt(2 * h / (omega * p.sigma * p.agarwal * b)));
  }
  const double omega = 2 * M_PI * 50;
  _NONLINEAR_IMPEDANCE p{};
};

TEST_F(NonlinearImpedance, ModelsAndTheirLinearLimit) {
  const double B = 1.5, H = 1000, c1 = 16 / (3 * M_PI);
  double Z[2];
  p.imp_type = 1;
  nonlinear_impedance_model(omega, &p, B, H, Z);
  EXPECT_NEAR(Z[0], c1 * z_nl(B, H), 1e-12 * Z[0]);
  EXPECT_NEAR(Z[1], Z[0] / 2, 1e-12 * Z[0]);
  p.imp_type = 2;
  nonlinear_impedance_model(omega, &p, B, H, Z);
  EXPECT_NEAR(Z[0], 1.786 * z_nl(B, H), 1e-12 * Z[0]);
  EXPECT_NEAR(Z[1], 4 / (3 * M_PI) * Z[0], 1e-12 * Z[0]);
  // Blends: K = 0 is the linear impedance (1 + j) Z_lin whatever the field;
  // with K > 0 a field far below HK / K tends to it, one far above to the
  // saturated model.
  for (const int type : {3, 4}) {
    SCOPED_TRACE(type);
    p.imp_type = type;
    p.k = 0;
    nonlinear_impedance_model(omega, &p, B, H, Z);
    EXPECT_NEAR(Z[0], z_lin(), 1e-12 * z_lin());
    EXPECT_NEAR(Z[1], z_lin(), 1e-12 * z_lin());
    p.k = 1;
    nonlinear_impedance_model(omega, &p, 1e-6 * 1000 * MU0, 1e-6, Z);
    EXPECT_NEAR(Z[0], z_lin(), 1e-6 * z_lin());
    EXPECT_NEAR(Z[1], z_lin(), 1e-6 * z_lin());
    double saturated[2];
    p.imp_type = type - 2;
    nonlinear_impedance_model(omega, &p, 1.8, 1e9, saturated);
    p.imp_type = type;
    nonlinear_impedance_model(omega, &p, 1.8, 1e9, Z);
    EXPECT_NEAR(Z[0], saturated[0], 1e-3 * saturated[0]);
    EXPECT_NEAR(Z[1], saturated[1], 1e-3 * saturated[1]);
  }
  p.imp_type = 5;
  nonlinear_impedance_model(omega, &p, B, H, Z);
  EXPECT_EQ(Z[0], 0.0);
  EXPECT_EQ(Z[1], 0.0);
}

// The table holds, per curve point, the amplitude of A at which the face
// works there: A = |Z| H / omega, so that H = F A. A field inside the first
// interval works at the first point after the origin; between points the
// curve point is interpolated, and beyond the last the last interval goes
// on.
TEST_F(NonlinearImpedance, TableMapsTheAmplitudeToTheCurvePoint) {
  build_nonlinear_impedance_table(omega, &p);
  const _BH_CURVE& c = bh_curves[0];
  ASSERT_NE(c.surface_impedance_table, nullptr);
  const double* a = c.surface_impedance_table;
  EXPECT_EQ(a[0], 0.0);
  auto F_at = [&](double b, double h, double F[2]) {
    double Z[2];
    nonlinear_impedance_model(omega, &p, b, h, Z);
    const double z2 = Z[0] * Z[0] + Z[1] * Z[1];
    F[0] = omega * Z[1] / z2;
    F[1] = omega * Z[0] / z2;
  };
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(a[i], a[i - 1]);
    double F[2];
    nonlinear_impedance_factor(omega, &p, a[i], F);
    // |F| a_i is the curve point's H.
    EXPECT_NEAR(std::hypot(F[0], F[1]) * a[i], c.h[i], 1e-9 * c.h[i]);
  }
  double F[2], first[2];
  F_at(c.b[1], c.h[1], first);
  nonlinear_impedance_factor(omega, &p, 0.3 * a[1], F);
  EXPECT_DOUBLE_EQ(F[0], first[0]);
  EXPECT_DOUBLE_EQ(F[1], first[1]);
  nonlinear_impedance_factor(omega, &p, 0.0, F);
  EXPECT_DOUBLE_EQ(F[0], first[0]);
  // A third of the way from point 2 to point 3.
  double third[2];
  F_at(c.b[2] + (c.b[3] - c.b[2]) / 3, c.h[2] + (c.h[3] - c.h[2]) / 3, third);
  nonlinear_impedance_factor(omega, &p, a[2] + (a[3] - a[2]) / 3, F);
  EXPECT_NEAR(F[0], third[0], 1e-12 * third[0]);
  EXPECT_NEAR(F[1], third[1], 1e-12 * third[1]);
  // Beyond the last point: the last interval extended.
  double beyond[2];
  F_at(c.b[3] + (c.b[3] - c.b[2]) / 2, c.h[3] + (c.h[3] - c.h[2]) / 2, beyond);
  nonlinear_impedance_factor(omega, &p, a[3] + (a[3] - a[2]) / 2, F);
  EXPECT_NEAR(F[0], beyond[0], 1e-12 * beyond[0]);
  // A second build for another frequency replaces the column in place.
  const double* column = c.surface_impedance_table;
  const double a3 = a[3];
  build_nonlinear_impedance_table(4 * omega, &p);
  EXPECT_EQ(c.surface_impedance_table, column);
  EXPECT_NE(a[3], a3);
}

}  // namespace
