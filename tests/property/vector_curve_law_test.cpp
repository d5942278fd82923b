// The two-dimensional vector law (kind 4) and the isotropic curve law
// (kind 1) through the material-law callbacks: H(B) against the tensor by
// finite differences, the table reproduced at its points, rotated frames,
// the zero-field and on-axis cases, and independence of the thread count.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <vector>

#include "fem/element_fixture.h"
#include "io/potential_gauge.h"
#include "property/aniso2d_law.h"
#include "property/bh_curve_fixture.h"
#include "property/mat_property.h"

namespace {

constexpr double HALF_PI = 1.5707963267948966;

// A vector curve over arrays the test owns, tabulated from a field model
// H(b, theta) given in the rolling/transverse axes and turned into the
// frame of B as the reader does.
class TestCurve2d {
 public:
  TestCurve2d(std::vector<double> b, int32_t n_theta,
              const std::function<void(double, double, double*, double*)>& model)
      : b_(std::move(b)),
        hr_(n_theta, std::vector<double>(b_.size())),
        ht_(n_theta, std::vector<double>(b_.size())) {
    const double step = HALF_PI / (n_theta - 1);
    for (int32_t k = 0; k < n_theta; ++k) {
      const double th = k * step, c = std::cos(th), s = std::sin(th);
      for (size_t j = 1; j < b_.size(); ++j) {
        double hx = 0, hy = 0;
        model(b_[j], th, &hx, &hy);
        hr_[k][j] = hx * c + hy * s;
        ht_[k][j] = (k == 0 || k == n_theta - 1) ? 0.0 : hy * c - hx * s;
      }
      hr_rows_.push_back(hr_[k].data());
      ht_rows_.push_back(ht_[k].data());
    }
    curve_.BH_2D_ID = 1;
    curve_.NO_B_DATA = static_cast<int32_t>(b_.size());
    curve_.NO_ANGLE_DATA = n_theta;
    curve_.angle_step = step;
    curve_.hr_table = hr_rows_.data();
    curve_.ht_table = ht_rows_.data();
    curve_.b_values = b_.data();
    curve_.nu_rolling_zero = hr_[0][1] / b_[1];
    curve_.nu_transverse_zero = hr_[n_theta - 1][1] / b_[1];
  }
  _BH_CURVE_2D* get() { return &curve_; }

 private:
  std::vector<double> b_;
  std::vector<std::vector<double>> hr_, ht_;
  std::vector<double*> hr_rows_, ht_rows_;
  _BH_CURVE_2D curve_{};
};

// Softer across the rolling axis: nu_x = 100 (1 + b^2), nu_y = 300 (1 + b^2),
// with a direction-dependent cross term so that H is not parallel to B.
void sheet_model(double b, double theta, double* hx, double* hy) {
  const double bx = b * std::cos(theta), by = b * std::sin(theta);
  *hx = 100 * (1 + b * b) * bx + 20 * bx * by * by;
  *hy = 300 * (1 + b * b) * by + 20 * by * bx * bx;
}

void expect_symmetric_positive(const double t[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) EXPECT_NEAR(t[3 * i + j], t[3 * j + i], 1e-9 * std::fabs(t[0]));
  const double m2 = t[0] * t[4] - t[1] * t[3];
  const double m3 = t[0] * (t[4] * t[8] - t[5] * t[7]) - t[1] * (t[3] * t[8] - t[5] * t[6]) +
                    t[2] * (t[3] * t[7] - t[4] * t[6]);
  EXPECT_GT(t[0], 0.0);
  EXPECT_GT(m2, 0.0);
  EXPECT_GT(m3, 0.0);
}

class VectorCurveLaw : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    material_.mat_id = 1;
    element_ = new TestElement(v_element_types[HEXA_N8E12], [](const double* r) {
      return MY_POINT{2.0 + 0.5 * r[0], 0.5 * r[1], 0.5 * r[2]};
    });
    element_->element.material.property = &material_;
    material_.magnetic = create_magnetic_property(MAGNETIC_VECTOR_2D);
    law_ = static_cast<_ANISO2D_PARAMETERS*>(material_.magnetic->payload);
    law_->coordinate = &global_coordinate;
    law_->curve_2d = curve_.get();
    law_->mu_z = MU0;
    matrix_asymmetric = 1;
  }
  void TearDown() override {
    matrix_asymmetric = 0;
    free_magnetic_property(material_.magnetic);
    std::free(material_.magnetic);
    delete element_;
    ElementLibraryTest::TearDown();
  }
  const _V_ELEMENT* e() const { return &element_->element; }
  void tensor(const double b[3], double h[3], double t[9]) {
    material_.magnetic->h_and_tensor(b, e(), 0.1, -0.2, 0.3, h, t);
  }

  TestCurve2d curve_{{0, 0.4, 0.8, 1.2, 1.6, 2.0}, 7, sheet_model};
  _MAT_PROPERTY material_{};
  TestElement* element_ = nullptr;
  _ANISO2D_PARAMETERS* law_ = nullptr;
};

TEST_F(VectorCurveLaw, KindFourInstallsItsThreeCallbacks) {
  EXPECT_EQ(material_.magnetic->h_and_tensor, aniso2d_h_and_tensor);
  EXPECT_EQ(material_.magnetic->h_and_reluctivity, aniso2d_h_and_reluctivity);
  EXPECT_EQ(material_.magnetic->b_and_tensor, nullptr);
  EXPECT_EQ(material_.magnetic->h_and_coenergy, aniso2d_h_and_coenergy);
}

TEST_F(VectorCurveLaw, FieldMatchesTheModelAtTablePointsInEveryQuadrant) {
  const double step = HALF_PI / 6;
  for (double b : {0.4, 1.2, 2.0}) {
    for (int k = 0; k < 7; ++k) {
      for (int q = 0; q < 4; ++q) {
        const double sx = (q & 1) ? -1 : 1, sy = (q & 2) ? -1 : 1;
        double mx = 0, my = 0;
        sheet_model(b, k * step, &mx, &my);
        const double bv[3] = {sx * b * std::cos(k * step), sy * b * std::sin(k * step), 0.3};
        double h[3], t[9];
        tensor(bv, h, t);
        EXPECT_NEAR(h[0], sx * mx, 1e-9 * (1 + std::fabs(mx))) << b << " " << k << " " << q;
        EXPECT_NEAR(h[1], sy * my, 1e-9 * (1 + std::fabs(my))) << b << " " << k << " " << q;
        EXPECT_NEAR(h[2], 0.3 / MU0, 1e-6);
      }
    }
  }
}

// The full (asymmetric) tensor is the Jacobian of H(B) inside each cell of
// the table, in all four quadrants and beyond the last tabulated B.
TEST_F(VectorCurveLaw, TensorMatchesFiniteDifferencesInEveryQuadrant) {
  for (double b : {0.13, 0.57, 1.05, 1.9, 2.3}) {
    for (double th : {0.11, 0.47, 0.83, 1.21, 1.49}) {
      for (int q = 0; q < 4; ++q) {
        const double sx = (q & 1) ? -1 : 1, sy = (q & 2) ? -1 : 1;
        const double bv[3] = {sx * b * std::cos(th), sy * b * std::sin(th), -0.7};
        double h[3], t[9];
        tensor(bv, h, t);
        const double eps = 1e-7;
        for (int j = 0; j < 3; ++j) {
          double bp[3] = {bv[0], bv[1], bv[2]}, bm[3] = {bv[0], bv[1], bv[2]};
          bp[j] += eps;
          bm[j] -= eps;
          double hp[3], hm[3], s[9];
          tensor(bp, hp, s);
          tensor(bm, hm, s);
          for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR((hp[i] - hm[i]) / (2 * eps), t[3 * i + j], 1e-5 * (1 + std::fabs(t[0])))
                << "b " << b << " theta " << th << " q " << q << " dH" << i << "/dB" << j;
          }
        }
      }
    }
  }
}

TEST_F(VectorCurveLaw, RotatedFrameGivesASymmetricPositiveTensorAndPositiveReluctivities) {
  // Rolling axis along global y, transverse along -x: a 90-degree frame.
  _COORDINATE_SYSTEM frame{};
  frame.type = COORDINATE_CARTESIAN;
  const double ex[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
  ASSERT_TRUE(set_coordinate_axes(&frame, ex, ez));
  law_->coordinate = &frame;
  matrix_asymmetric = 0;
  for (double b : {0.0, 0.03, 0.3, 1.1, 1.7}) {
    for (double th : {0.0, 0.35, 0.8, 1.2, HALF_PI, 2.5, -0.6}) {
      const double bv[3] = {b * std::cos(th), b * std::sin(th), 0.2};
      double h[3], t[9], nu[3], hl[3];
      tensor(bv, h, t);
      expect_symmetric_positive(t);
      material_.magnetic->h_and_reluctivity(bv, e(), 0, 0, 0, hl, nu);
      for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(nu[i])) << b << " " << th;
        EXPECT_GT(nu[i], 0.0) << b << " " << th << " component " << i;
        EXPECT_DOUBLE_EQ(hl[i], h[i]);
      }
      // The same sheet in global axes with B turned into it: H turns back.
      const double local_b[3] = {bv[1], -bv[0], bv[2]};
      double h_local[3], t_local[9];
      law_->coordinate = &global_coordinate;
      tensor(local_b, h_local, t_local);
      law_->coordinate = &frame;
      EXPECT_NEAR(h[0], -h_local[1], 1e-9 * (1 + std::fabs(h_local[1])));
      EXPECT_NEAR(h[1], h_local[0], 1e-9 * (1 + std::fabs(h_local[0])));
    }
  }
  // Along the rolling axis the global x reluctivity is the transverse one.
  const double along_y[3] = {0, 0.8, 0};
  double h[3], nu[3];
  material_.magnetic->h_and_reluctivity(along_y, e(), 0, 0, 0, h, nu);
  EXPECT_NEAR(nu[1], h[1] / 0.8, 1e-9 * nu[1]);
  EXPECT_NEAR(nu[0], std::fabs(h[1]) / 0.8, 1e-9 * nu[1]);  // the in-plane chord
}

TEST_F(VectorCurveLaw, ZeroAndWeakFieldsAndTheNormalAxis) {
  const _BH_CURVE_2D* c = curve_.get();
  const double bz[3] = {0, 0, 0.5};
  double h[3], t[9], nu[3], w = -1;
  tensor(bz, h, t);
  EXPECT_EQ(h[0], 0.0);
  EXPECT_EQ(h[1], 0.0);
  EXPECT_DOUBLE_EQ(t[0], c->nu_rolling_zero);
  EXPECT_DOUBLE_EQ(t[4], c->nu_transverse_zero);
  EXPECT_EQ(t[1], 0.0);
  EXPECT_DOUBLE_EQ(h[2], 0.5 * BH_VACUUM_RELUCTIVITY);
  EXPECT_DOUBLE_EQ(t[8], BH_VACUUM_RELUCTIVITY);
  material_.magnetic->h_and_reluctivity(bz, e(), 0, 0, 0, h, nu);
  EXPECT_DOUBLE_EQ(nu[0], c->nu_rolling_zero);
  EXPECT_DOUBLE_EQ(nu[1], c->nu_transverse_zero);
  EXPECT_DOUBLE_EQ(nu[2], BH_VACUUM_RELUCTIVITY);

  const double weak[3] = {0.03, -0.025, 0};
  tensor(weak, h, t);
  EXPECT_EQ(t[1], 0.0);
  EXPECT_EQ(t[3], 0.0);
  EXPECT_GE(t[0], 0.0);
  EXPECT_GE(t[4], 0.0);

  // A normal-axis curve replaces the constant permeability.
  TestCurve z;
  z.set({0, 100, 1000}, {0, 1.0, 1.5});
  law_->curve_z = {7, z.get()};
  const double b3[3] = {0.1, 0.2, -1.2};
  tensor(b3, h, t);
  EXPECT_DOUBLE_EQ(h[2], -(100 + 0.2 * 1800));
  EXPECT_DOUBLE_EQ(t[8], 1800.0);
  material_.magnetic->h_and_coenergy(b3, e(), 0, 0, 0, h, &w);
  EXPECT_EQ(w, 0.0);
  EXPECT_DOUBLE_EQ(h[2], -(100 + 0.2 * 1800));
}

TEST_F(VectorCurveLaw, MirrorImagesAndTheTransverseAxis) {
  const double b[3] = {0.7, 0.9, 0.1}, mb[3] = {-0.7, -0.9, -0.1}, fb[3] = {0.7, -0.9, 0.1};
  double h[3], mh[3], fh[3], t[9];
  tensor(b, h, t);
  tensor(mb, mh, t);
  tensor(fb, fh, t);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(mh[i], -h[i], 1e-9 * (1 + std::fabs(h[i])));
  EXPECT_NEAR(fh[0], h[0], 1e-9 * std::fabs(h[0]));
  EXPECT_NEAR(fh[1], -h[1], 1e-9 * std::fabs(h[1]));
  // B = (-b, 0, 0) folds to 0 degrees; exactly 90 degrees is the last
  // direction interval at its end.
  const double back[3] = {-1.2, 0, 0}, up[3] = {0, 1.2, 0};
  tensor(back, h, t);
  double mx = 0, my = 0;
  sheet_model(1.2, 0, &mx, &my);
  EXPECT_NEAR(h[0], -mx, 1e-9 * mx);
  EXPECT_NEAR(h[1], 0.0, 1e-9 * mx);
  tensor(up, h, t);
  sheet_model(1.2, HALF_PI, &mx, &my);
  EXPECT_NEAR(h[1], my, 1e-9 * my);
  EXPECT_NEAR(h[0], 0.0, 1e-9 * my);
}

TEST_F(VectorCurveLaw, CylindricalFrameUsesThePointOfTheElement) {
  _COORDINATE_SYSTEM frame{};
  frame.type = COORDINATE_CYLINDRICAL;
  const double ex[3] = {1, 0, 0}, ez[3] = {0, 0, 1};
  ASSERT_TRUE(set_coordinate_axes(&frame, ex, ez));
  law_->coordinate = &frame;
  // The element lies around (2, 0, 0): radial is x, tangential is y there.
  const double bv[3] = {0.5, 0.9, 0.1};
  double h[3], t[9], expect_h[3], expect_t[9];
  double p[3];
  magnetic_law_point(e(), 0.1, -0.2, 0.3, p);
  tensor(bv, h, t);
  aniso2d_h_and_tensor_at(law_, bv, p, expect_h, expect_t);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(h[i], expect_h[i]);
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(t[i], expect_t[i]);
  law_->coordinate = &global_coordinate;
  double hg[3];
  tensor(bv, hg, t);
  EXPECT_NE(hg[0], h[0]);  // the point turned the frame
}

// Evaluations keep no shared state: every thread count gives the same bits.
TEST_F(VectorCurveLaw, ParallelEvaluationEqualsSerial) {
  const int n = 4000;
  std::vector<double> serial(9 * n), parallel(9 * n);
  auto field = [](int i, double b[3]) {
    b[0] = 2.2 * std::cos(0.37 * i);
    b[1] = 2.2 * std::sin(0.91 * i);
    b[2] = 0.01 * (i % 17);
  };
  for (int i = 0; i < n; ++i) {
    double b[3], h[3];
    field(i, b);
    aniso2d_h_and_tensor(b, e(), 0, 0, 0, h, &serial[9 * i]);
  }
#pragma omp parallel for num_threads(4) schedule(dynamic, 7)
  for (int i = n - 1; i >= 0; --i) {
    double b[3], h[3];
    field(i, b);
    aniso2d_h_and_tensor(b, e(), 0, 0, 0, h, &parallel[9 * i]);
  }
  EXPECT_EQ(serial, parallel);
}

// Kind 1 driven by a curve of the table: the material law's tensor is the
// derivative of its H on every segment, and the inverse law undoes it.
TEST_F(VectorCurveLaw, IsotropicCurveLawPassesItsFiniteDifferenceCheck) {
  free_magnetic_property(material_.magnetic);
  std::free(material_.magnetic);
  material_.magnetic = create_magnetic_property(MAGNETIC_BH_CURVE);
  TestCurve curve;
  curve.set({0, 100, 1000, 10000}, {0, 1.0, 1.5, 1.8});
  *static_cast<_CURVE_REF*>(material_.magnetic->payload) = {1, curve.get()};
  for (double beta : {0.4, 1.3, 1.65, 2.2}) {
    const double b[3] = {0.48 * beta, -0.6 * beta, 0.64 * beta};
    double h[3], t[9];
    material_.magnetic->h_and_tensor(b, e(), 0, 0, 0, h, t);
    expect_symmetric_positive(t);
    const double eps = 1e-7;
    for (int j = 0; j < 3; ++j) {
      double bp[3] = {b[0], b[1], b[2]}, bm[3] = {b[0], b[1], b[2]};
      bp[j] += eps;
      bm[j] -= eps;
      double hp[3], hm[3], s[9];
      material_.magnetic->h_and_tensor(bp, e(), 0, 0, 0, hp, s);
      material_.magnetic->h_and_tensor(bm, e(), 0, 0, 0, hm, s);
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR((hp[i] - hm[i]) / (2 * eps), t[3 * i + j], 1e-5 * t[0]) << beta;
    }
    double back[3], tb[9];
    material_.magnetic->b_and_tensor(h, e(), 0, 0, 0, back, tb);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], b[i], 1e-12);
  }
}

}  // namespace
