// The magnetic-law callbacks: H(B) against the tensor dH/dB by finite
// differences, symmetry and positivity of the tensor in rotated and
// cylindrical frames, the per-component reluctivities and the co-energy.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "bh_curve_fixture.h"
#include "fem/element_fixture.h"
#include "property/mat_property.h"
#include "property/packing.h"

namespace {

void expect_symmetric_positive(const double T[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) EXPECT_NEAR(T[3 * i + j], T[3 * j + i], 1e-9 * std::fabs(T[0]));
  const double m2 = T[0] * T[4] - T[1] * T[3];
  const double m3 = T[0] * (T[4] * T[8] - T[5] * T[7]) - T[1] * (T[3] * T[8] - T[5] * T[6]) +
                    T[2] * (T[3] * T[7] - T[4] * T[6]);
  EXPECT_GT(T[0], 0.0);
  EXPECT_GT(m2, 0.0);
  EXPECT_GT(m3, 0.0);
}

// dH_i/dB_j by central differences against column j of the tensor.
void expect_tensor_is_derivative(MAGNETIC_LAW law, const _V_ELEMENT* e, double u, double v,
                                 double w, const double B[3], double tolerance = 1e-6) {
  double H[3], T[9];
  law(B, e, u, v, w, H, T);
  expect_symmetric_positive(T);
  const double h = 1e-6;
  for (int j = 0; j < 3; ++j) {
    double Bp[3] = {B[0], B[1], B[2]}, Bm[3] = {B[0], B[1], B[2]};
    Bp[j] += h;
    Bm[j] -= h;
    double Hp[3], Hm[3], scratch[9];
    law(Bp, e, u, v, w, Hp, scratch);
    law(Bm, e, u, v, w, Hm, scratch);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR((Hp[i] - Hm[i]) / (2 * h), T[3 * i + j], tolerance * std::fabs(T[0]) + 1e-6)
          << "dH" << i << "/dB" << j;
  }
}

class MaterialLaw : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    material_.mat_id = 1;
    // A unit cube centred on the global z axis: its centre is on the axis.
    element_ = new TestElement(v_element_types[HEXA_N8E12], [](const double* r) {
      return MY_POINT{0.5 * r[0], 0.5 * r[1], 0.5 * r[2]};
    });
    element_->element.material.property = &material_;
  }
  void TearDown() override {
    if (material_.magnetic != nullptr) {
      free_magnetic_property(material_.magnetic);
      std::free(material_.magnetic);
    }
    delete element_;
    ElementLibraryTest::TearDown();
  }
  _ORTHOTROPIC_BH* orthotropic(const _COORDINATE_SYSTEM* c, double mx, double my, double mz) {
    material_.magnetic = create_magnetic_property(MAGNETIC_ORTHOTROPIC);
    auto* law = static_cast<_ORTHOTROPIC_BH*>(material_.magnetic->payload);
    law->coordinate = c;
    law->mu_x = mx * MU0;
    law->mu_y = my * MU0;
    law->mu_z = mz * MU0;
    return law;
  }
  const _V_ELEMENT* e() const { return &element_->element; }

  _MAT_PROPERTY material_{};
  TestElement* element_ = nullptr;
};

}  // namespace

TEST_F(MaterialLaw, KindsOutsideZeroToNineAreRefusedWithTheirNumber) {
  for (int32_t kind : {10, 11, -1}) {
    try {
      create_magnetic_property(kind);
      FAIL() << kind;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()),
                "MagneticProperty type " + std::to_string(kind) + " is not allowed\n");
    }
  }
}

TEST_F(MaterialLaw, LinearLawGivesBOverMuAndItsCoenergy) {
  material_.magnetic = create_magnetic_property(MAGNETIC_LINEAR);
  auto* mu = static_cast<_PROPERTY_TENSOR*>(material_.magnetic->payload);
  mu->value_type = PROPERTY_REAL;
  mu->value = 500.0 * MU0;
  EXPECT_EQ(material_.magnetic->h_and_tensor, nullptr);
  const double B[3] = {0.3, -1.2, 0.4};
  double H[3], w = 0.0;
  material_.magnetic->h_and_coenergy(B, e(), 0, 0, 0, H, &w);
  double b2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(H[i], B[i] / (500.0 * MU0));
    b2 += B[i] * B[i];
  }
  EXPECT_NEAR(w, b2 / (2.0 * 500.0 * MU0), 1e-12 * w);
}

// Without curves an orthotropic law is a per-axis linear one; at 45 degrees
// the per-axis reluctivities (1, 3, 1)/mu0 are a tensor whose diagonal is
// (2, 2, 1)/mu0, never a rotated vector with a negative entry.
TEST_F(MaterialLaw, OrthotropicLawRotatesReluctivityAsATensor) {
  const double ex[3] = {1.0, 1.0, 0.0};
  const double ez[3] = {0.0, 0.0, 1.0};
  _COORDINATE_SYSTEM c{};
  c.type = COORDINATE_CARTESIAN;
  ASSERT_TRUE(set_coordinate_axes(&c, ex, ez));
  orthotropic(&c, 1.0, 1.0 / 3.0, 1.0);
  const _MAGNETIC_PROPERTY* p = material_.magnetic;
  const double B[3] = {0.4, -0.9, 0.25};
  double H[3], nu[3], T[9], w;
  p->h_and_reluctivity(B, e(), 0, 0, 0, H, nu);
  EXPECT_NEAR(nu[0] * MU0, 2.0, 1e-12);
  EXPECT_NEAR(nu[1] * MU0, 2.0, 1e-12);
  EXPECT_NEAR(nu[2] * MU0, 1.0, 1e-12);
  p->h_and_tensor(B, e(), 0, 0, 0, H, T);
  EXPECT_NEAR(T[0] * MU0, 2.0, 1e-12);
  EXPECT_NEAR(T[1] * MU0, -1.0, 1e-12);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(H[i], T[3 * i] * B[0] + T[3 * i + 1] * B[1] + T[3 * i + 2] * B[2],
                1e-9 * std::fabs(T[0]));
  expect_tensor_is_derivative(p->h_and_tensor, e(), 0, 0, 0, B);
  p->h_and_coenergy(B, e(), 0, 0, 0, H, &w);
  EXPECT_NEAR(w, 0.5 * (B[0] * H[0] + B[1] * H[1] + B[2] * H[2]), 1e-9 * w);
}

TEST_F(MaterialLaw, OrthotropicLawInACylindricalFrameStaysSymmetricPositiveOnTheAxis) {
  const double ex[3] = {1.0, 0.0, 0.0};
  const double ez[3] = {0.0, 0.0, 1.0};
  _COORDINATE_SYSTEM c{};
  c.type = COORDINATE_CYLINDRICAL;
  ASSERT_TRUE(set_coordinate_axes(&c, ex, ez));
  orthotropic(&c, 1000.0, 10.0, 1.0);
  const double B[3] = {0.7, 0.2, -0.3};
  // The centre of the element is on the cylinder axis; the other points
  // lie at several angles around it.
  const double points[][3] = {{0, 0, 0}, {0.6, 0.2, 0}, {-0.5, 0.7, 0.1}, {0.0, -0.9, -0.4}};
  for (const auto& uvw : points) {
    expect_tensor_is_derivative(material_.magnetic->h_and_tensor, e(), uvw[0], uvw[1], uvw[2], B);
    double H[3], nu[3];
    material_.magnetic->h_and_reluctivity(B, e(), uvw[0], uvw[1], uvw[2], H, nu);
    for (double x : nu) EXPECT_GT(x, 0.0);
  }
  // A flux density along the radius at (0.25, 0, 0) meets the radial mu.
  const double Br[3] = {1.0, 0.0, 0.0};
  double H[3], T[9];
  material_.magnetic->h_and_tensor(Br, e(), 0.5, 0.0, 0.0, H, T);
  EXPECT_NEAR(H[0], 1.0 / (1000.0 * MU0), 1e-9 * H[0]);
  EXPECT_NEAR(H[1], 0.0, 1e-9 * H[0]);
}

TEST_F(MaterialLaw, ReluctivityMinusTermIsHMinusNuB) {
  const double B[3] = {1, 2, 3}, H[3] = {10, 10, 10}, nu[3] = {1, 2, 3};
  double out[3];
  h_minus_reluctivity_times_b(3, B, H, nu, out);
  EXPECT_EQ(out[0], 9.0);
  EXPECT_EQ(out[1], 6.0);
  EXPECT_EQ(out[2], 1.0);
}

namespace {

// A saturating curve: B at points strictly inside segments keeps the finite
// differences away from the kinks of the piecewise-linear H(B).
void iron(TestCurve* curve, int32_t id) {
  curve->set({0, 100, 200, 400, 1000, 5000, 20000}, {0, 0.8, 1.2, 1.45, 1.6, 1.8, 2.0}, id);
}

const double FLUX[][3] = {{0.3, 0.2, -0.1}, {0.9, -0.5, 0.4}, {0.2, 1.1, 0.9}, {1.2, 0.6, 0.7}};

}  // namespace

TEST_F(MaterialLaw, IsotropicCurveLawAgreesWithFiniteDifferences) {
  TestCurve curve;
  iron(&curve, 3);
  material_.magnetic = create_magnetic_property(MAGNETIC_BH_CURVE);
  static_cast<_CURVE_REF*>(material_.magnetic->payload)->curve = curve.get();
  for (const auto& B : FLUX) {
    expect_tensor_is_derivative(material_.magnetic->h_and_tensor, e(), 0, 0, 0, B);
    double H[3], T[9], B2[3];
    material_.magnetic->h_and_tensor(B, e(), 0, 0, 0, H, T);
    // The inverse law gives B back.
    material_.magnetic->b_and_tensor(H, e(), 0, 0, 0, B2, T);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(B2[i], B[i], 1e-12);
  }
}

TEST_F(MaterialLaw, OrthotropicAxisCurveAgreesWithFiniteDifferencesInARotatedFrame) {
  TestCurve curve;
  iron(&curve, 5);
  const double ex[3] = {1.0, 2.0, 0.5};
  const double ez[3] = {-0.3, 0.4, 1.0};
  _COORDINATE_SYSTEM c{};
  c.type = COORDINATE_CARTESIAN;
  ASSERT_TRUE(set_coordinate_axes(&c, ex, ez));
  _ORTHOTROPIC_BH* law = orthotropic(&c, 1.0, 50.0, 2.0);
  law->curve_x = {5, curve.get()};
  for (const auto& B : FLUX) {
    expect_tensor_is_derivative(material_.magnetic->h_and_tensor, e(), 0, 0, 0, B);
    double H[3], w;
    material_.magnetic->h_and_coenergy(B, e(), 0, 0, 0, H, &w);
    EXPECT_GT(w, 0.0);
  }
}

// Laminated iron: the effective law is consistent with its tensor in a
// tilted sheet frame and in a cylindrical one whose normal is radial
// (also at the axis, where the radial direction is e1).
TEST_F(MaterialLaw, PackingLawAgreesWithFiniteDifferences) {
  TestCurve curve;
  iron(&curve, 7);
  material_.magnetic = create_magnetic_property(MAGNETIC_PACKING);
  auto* P = static_cast<_PACKING*>(material_.magnetic->payload);
  P->factor = 0.95;
  P->curve = {7, curve.get()};
  double normal[3] = {1.0, 1.0, 1.0};
  const double norm = std::sqrt(3.0);
  for (double& x : normal) x /= norm;
  for (int i = 0; i < 3; ++i) P->direction[i] = normal[i];
  P->coordinate = frame_for_direction(&global_coordinate, normal);
  P->owns_coordinate = 1;
  for (const auto& B : FLUX)
    expect_tensor_is_derivative(material_.magnetic->h_and_tensor, e(), 0, 0, 0, B, 1e-4);
  free_packing(P);

  const double ex[3] = {1.0, 0.0, 0.0};
  const double ez[3] = {0.0, 0.0, 1.0};
  _COORDINATE_SYSTEM c{};
  c.type = COORDINATE_CYLINDRICAL;
  ASSERT_TRUE(set_coordinate_axes(&c, ex, ez));
  P->coordinate = &c;
  P->direction[0] = 1.0;
  P->direction[1] = P->direction[2] = 0.0;
  const double points[][3] = {{0, 0, 0}, {0.6, 0.2, 0}, {-0.5, 0.7, 0.1}};
  for (const auto& uvw : points)
    for (const auto& B : FLUX)
      expect_tensor_is_derivative(material_.magnetic->h_and_tensor, e(), uvw[0], uvw[1], uvw[2], B,
                                  1e-4);
  // d = 1: the sheets are solid iron, the law is the curve's.
  P->factor = 1.0;
  double H[3], nu[3];
  const double B[3] = {0.0, 0.0, 1.0};
  material_.magnetic->h_and_reluctivity(B, e(), 0.6, 0.2, 0, H, nu);
  double h = 0.0, chord = 0.0;
  bh_curve_scalar_reluctivity(curve.get(), 1.0, &h, &chord);
  EXPECT_NEAR(H[2], h, 1e-9 * h);
  P->coordinate = nullptr;
}
