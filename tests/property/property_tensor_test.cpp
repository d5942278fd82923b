// Products of property tensors: isotropic, per axis in rotated and
// cylindrical frames, real and complex.
#include "property/property_tensor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

_COORDINATE_SYSTEM frame(int32_t type, const double ex[3], const double ez[3]) {
  _COORDINATE_SYSTEM c{};
  c.coord_id = 1;
  c.type = type;
  EXPECT_TRUE(set_coordinate_axes(&c, ex, ez));
  return c;
}

_PROPERTY_TENSOR per_axis(_AXIS_PROPERTY* axes) {
  _PROPERTY_TENSOR P{};
  P.anisotropic = 1;
  P.value_type = PROPERTY_REAL;
  P.cylindrical = axes->coordinate->type == COORDINATE_CYLINDRICAL ? 1 : 0;
  P.axes = axes;
  return P;
}

}  // namespace

// A complex value a, b is the lossy mu = a - jb: 1/mu = (a + jb)/(a^2+b^2),
// so the imaginary inverse factor is +b/(a^2+b^2).
TEST(PropertyTensor, ComplexIsotropicFactorsPinTheLossySign) {
  _PROPERTY_TENSOR P{};
  P.value_type = PROPERTY_COMPLEX;
  P.value = 3.0;
  P.value_im = 4.0;
  const double v[3] = {1.0, -2.0, 0.5};
  double out[3];
  apply_material_tensor_inverse(&P, v, nullptr, out);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(out[k], v[k] * 3.0 / 25.0);
  apply_material_tensor_inverse_imag(&P, v, nullptr, out);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(out[k], v[k] * 4.0 / 25.0);
  apply_material_tensor_imag(&P, v, nullptr, out);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(out[k], v[k] * 4.0);
  // (a - jb) times (a + jb)/(a^2+b^2) is 1: the product of mu with its
  // inverse parts reproduces the vector.
  double re[3], im[3];
  apply_material_tensor_inverse(&P, v, nullptr, re);
  apply_material_tensor_inverse_imag(&P, v, nullptr, im);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(3.0 * re[k] + 4.0 * im[k], v[k], 1e-15);  // real part
    EXPECT_NEAR(3.0 * im[k] - 4.0 * re[k], 0.0, 1e-15);   // imaginary part
  }
}

TEST(PropertyTensor, RealTensorHasNoImaginaryPartAndZeroStaysIsotropic) {
  _PROPERTY_TENSOR P{};
  P.value_type = PROPERTY_REAL;
  P.value = 2.0;
  const double v[3] = {1.0, 2.0, 3.0};
  double out[3] = {9, 9, 9};
  apply_material_tensor_imag(&P, v, nullptr, out);
  for (double x : out) EXPECT_EQ(x, 0.0);
  apply_material_tensor_inverse_imag(&P, v, nullptr, out);
  for (double x : out) EXPECT_EQ(x, 0.0);
  apply_material_tensor_inverse(&P, v, nullptr, out);
  EXPECT_DOUBLE_EQ(out[2], 1.5);
}

TEST(PropertyTensor, GlobalAxesActAlongGlobalComponents) {
  _AXIS_PROPERTY axes{&global_coordinate, 2.0, 1.0, 0.0};
  _PROPERTY_TENSOR P = per_axis(&axes);
  const double v[3] = {1.0, 1.0, 1.0};
  double out[3];
  apply_material_tensor(&P, v, nullptr, out);
  EXPECT_DOUBLE_EQ(out[0], 2.0);
  EXPECT_DOUBLE_EQ(out[1], 1.0);
  EXPECT_DOUBLE_EQ(out[2], 0.0);
}

// A per-axis tensor rotated by 45 degrees is R^T diag R: symmetric, positive
// definite, with the eigenvalues it was given.
TEST(PropertyTensor, RotatedTensorIsSymmetricPositiveDefinite) {
  const double ex[3] = {1.0, 1.0, 0.0};
  const double ez[3] = {0.0, 0.0, 1.0};
  _COORDINATE_SYSTEM c = frame(COORDINATE_CARTESIAN, ex, ez);
  _AXIS_PROPERTY axes{&c, 1.0, 3.0, 1.0};
  _PROPERTY_TENSOR P = per_axis(&axes);
  double T[9];
  material_tensor_matrix(&P, nullptr, T);
  EXPECT_DOUBLE_EQ(T[0], 2.0);
  EXPECT_DOUBLE_EQ(T[4], 2.0);
  EXPECT_NEAR(T[1], -1.0, 1e-15);
  EXPECT_DOUBLE_EQ(T[1], T[3]);
  EXPECT_DOUBLE_EQ(T[8], 1.0);
  // The products agree with the matrix.
  const double v[3] = {0.3, -0.7, 2.0};
  double out[3];
  apply_material_tensor(&P, v, nullptr, out);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(out[i], T[3 * i] * v[0] + T[3 * i + 1] * v[1] + T[3 * i + 2] * v[2], 1e-14);
  // Inverse undoes the product.
  double back[3];
  apply_material_tensor_inverse(&P, out, nullptr, back);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], v[i], 1e-14);
}

TEST(PropertyTensor, CylindricalAxesTurnWithThePointIncludingOnTheAxis) {
  const double ex[3] = {1.0, 0.0, 0.0};
  const double ez[3] = {0.0, 0.0, 1.0};
  _COORDINATE_SYSTEM c = frame(COORDINATE_CYLINDRICAL, ex, ez);
  _AXIS_PROPERTY axes{&c, 2.0, 1.0, 1.0};  // radial 2, tangential 1, axial 1
  _PROPERTY_TENSOR P = per_axis(&axes);
  const double radial_at_x[3] = {1.0, 0.0, 0.0};
  double out[3];
  const double px[3] = {1.0, 0.0, 0.0};
  apply_material_tensor(&P, radial_at_x, px, out);
  EXPECT_NEAR(out[0], 2.0, 1e-15);
  EXPECT_NEAR(out[1], 0.0, 1e-15);
  const double py[3] = {0.0, 1.0, 0.0};  // a quarter turn on: the vector is tangential
  apply_material_tensor(&P, radial_at_x, py, out);
  EXPECT_NEAR(out[0], 1.0, 1e-15);
  EXPECT_NEAR(out[1], 0.0, 1e-15);
  const double on_axis[3] = {0.0, 0.0, 5.0};  // e1 is the radial direction there
  apply_material_tensor(&P, radial_at_x, on_axis, out);
  EXPECT_NEAR(out[0], 2.0, 1e-15);
  // The matrix stays symmetric positive definite at every point, the axis too.
  const double points[][3] = {{0.3, 0.4, 0.0}, {-1.0, 2.0, 1.0}, {0.0, 0.0, 0.0}};
  for (const auto& p : points) {
    double T[9];
    material_tensor_matrix(&P, p, T);
    EXPECT_NEAR(T[1], T[3], 1e-15);
    EXPECT_NEAR(T[2], T[6], 1e-15);
    EXPECT_NEAR(T[5], T[7], 1e-15);
    const double m1 = T[0];
    const double m2 = T[0] * T[4] - T[1] * T[3];
    const double m3 = T[0] * (T[4] * T[8] - T[5] * T[7]) - T[1] * (T[3] * T[8] - T[5] * T[6]) +
                      T[2] * (T[3] * T[7] - T[4] * T[6]);
    EXPECT_GT(m1, 0.0);
    EXPECT_GT(m2, 0.0);
    EXPECT_NEAR(m3, 2.0, 1e-14);  // the product of the axis values
  }
}
