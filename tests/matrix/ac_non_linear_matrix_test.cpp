// The nonlinear AC element routines on the tetrahedra of one cube: a linear
// law gives the element vector K a of the complex edge values a, whatever
// the first output phase; a saturating odd-symmetric law gives a Jacobian
// at least as stiff as its initial slope (the mean of dH/dB over the
// period; its first harmonic is zero for such a law).
#include "matrix/ac_non_linear_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fem/element_fixture.h"
#include "io/gauss_points.h"
#include "io/post_settings.h"
#include "matrix/non_linear_element_matrix.h"
#include "potential/node_potentials.h"
#include "potential/unknown_list.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "support/tetra_mesh.h"

namespace {

constexpr double NU = 1000.0;
// A global because the signature of law has no room for a parameter; SetUp puts it back to 0, the
// linear law.
double saturation = 0.0;  // k of H = nu (1 + k |B|^2) B

// Fills T, row by row, with the exact derivative dH/dB: g on the diagonal plus 2 nu k B_r B_c,
// since the derivative of |B|^2 by B_c is 2 B_c. With k = 0 it is nu times the identity.
void law(const double B[3], const _V_ELEMENT*, double, double, double, double H[3], double T[9]) {
  const double b2 = B[0] * B[0] + B[1] * B[1] + B[2] * B[2];
  const double g = NU * (1.0 + saturation * b2);
  for (int r = 0; r < 3; ++r) {
    H[r] = g * B[r];
    for (int c = 0; c < 3; ++c)
      T[3 * r + c] = (r == c ? g : 0.0) + 2.0 * NU * saturation * B[r] * B[c];
  }
}

class AcNonLinearMatrix : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    build_tetra_mesh(&mesh_, 1, 1, 1, 0.1);
    magnetic_.kind = MAGNETIC_BH_CURVE;
    magnetic_.h_and_tensor = law;
    material_.magnetic = &magnetic_;
    for (_V_ELEMENT& e : mesh_.elements) e.material.property = &material_;
    // Two numbers per edge, real part then imaginary part.
    values_.resize(2 * mesh_.edges.size());
    for (size_t k = 0; k < values_.size(); ++k) values_[k] = 1e-3 * std::sin(1.7 * k + 0.3);
    // Points into values_, so that vector must not be resized while a test runs; TearDown clears
    // the pointer.
    solution = values_.data();
    saved_ = {post_initial_phase, post_last_phase, post_phase_interval};
    saved_mat_points_ = mat_points;
    saturation = 0.0;
  }
  void TearDown() override {
    release_ac_harmonics();
    solution = nullptr;
    post_initial_phase = saved_[0];
    post_last_phase = saved_[1];
    post_phase_interval = saved_[2];
    mat_points = saved_mat_points_;
    clear_tetra_mesh_view();
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }
  // Sets one full period from the first phase and prepares the harmonics for its steps: 12 for an
  // interval of 30 degrees, 36 for 10. Both tests call it before the element routine.
  void phases(double first, double interval) {
    post_initial_phase = first;
    post_phase_interval = interval;
    post_last_phase = first + 360.0;
    prepare_ac_harmonics(static_cast<int32_t>(std::lround(360.0 / interval)));
  }
  // Signed complex edge values of element e.
  void edge_values(const _V_ELEMENT& e, double* re, double* im) {
    for (int32_t i = 0; i < e.type->edge_count; ++i) {
      // Edge 0 has its direction in the top bit, edge 1 in the next one down; a set bit means +1,
      // a clear one -1.
      const double s = (e.edge_directions[0] >> (31 - i)) & 1u ? 1.0 : -1.0;
      const int32_t u = e.edges[i]->unknowns->links[0].unknown;
      // Unknowns count from 1: unknown 3 has its real part at index 4 and its imaginary part at 5.
      re[i] = s * values_[2 * (u - 1)];
      im[i] = s * values_[2 * (u - 1) + 1];
    }
  }
  TetraMesh mesh_;
  _MAGNETIC_PROPERTY magnetic_{};
  _MAT_PROPERTY material_{};
  std::vector<double> values_;
  std::vector<double> saved_;
  int32_t saved_mat_points_ = 0;
};

// Entry (j, k) of a symmetric matrix stored as its lower triangle row by row: (2, 1) is at 2 * 3 /
// 2 + 1 = 4, and (1, 2) is swapped to the same place.
double packed(const double* Ke, int32_t j, int32_t k) {
  return j >= k ? Ke[j * (j + 1) / 2 + k] : Ke[k * (k + 1) / 2 + j];
}

TEST_F(AcNonLinearMatrix, LinearLawGivesStiffnessTimesPhasorAtAnyFirstPhase) {
  const double w = 2.0 * M_PI * 50.0;
  for (int32_t points : {0, 1})
    for (double first : {0.0, 45.0}) {
      SCOPED_TRACE(testing::Message() << "MAT_POINTS " << points << " first phase " << first);
      mat_points = points;
      phases(first, 30.0);
      for (const _V_ELEMENT& e : mesh_.elements) {
        double Ke[NON_LINEAR_PACKED_BUFFER], fe[2 * NON_LINEAR_EDGE_LIMIT], re[12], im[12];
        int32_t size = 0;
        non_linear_ac_element_matrix(w, &e, Ke, fe, &size);
        const int32_t n = e.type->edge_count;
        ASSERT_EQ(size, n * (n + 1) / 2);
        edge_values(e, re, im);
        for (int32_t j = 0; j < n; ++j) {
          double kr = 0.0, ki = 0.0, scale = 0.0;
          for (int32_t k = 0; k < n; ++k) {
            kr += packed(Ke, j, k) * re[k];
            ki += packed(Ke, j, k) * im[k];
            // Sums the sizes of the terms, so the tolerance still fits the rounding error when the
            // terms cancel and the result is close to zero.
            scale += std::fabs(packed(Ke, j, k)) * (std::fabs(re[k]) + std::fabs(im[k]));
          }
          EXPECT_NEAR(fe[2 * j], kr, 1e-12 * scale);
          EXPECT_NEAR(fe[2 * j + 1], ki, 1e-12 * scale);
        }
        // A matrix and vector of zeros would pass the comparisons above; this rules it out.
        EXPECT_GT(packed(Ke, 0, 0), 0.0);
      }
    }
}

TEST_F(AcNonLinearMatrix, SaturatingLawStiffensTheJacobian) {
  const double w = 2.0 * M_PI * 50.0;
  mat_points = 1;
  phases(0.0, 10.0);
  const _V_ELEMENT& e = mesh_.elements[0];
  double linear[NON_LINEAR_PACKED_BUFFER], Ke[NON_LINEAR_PACKED_BUFFER],
      fe[2 * NON_LINEAR_EDGE_LIMIT];
  int32_t size = 0;
  // The saturation is still 0 here, so this is the matrix of the initial slope. The edge values
  // stay the same for the second call, and only the law changes.
  non_linear_ac_element_matrix(w, &e, linear, fe, &size);
  // With |B| = 0.1 the factor 1 + k |B|^2 is 1 + 1e4 * 0.01 = 101.
  saturation = 1e4;  // |B| about 0.1 T here: the law is far from linear
  non_linear_ac_element_matrix(w, &e, Ke, fe, &size);
  // The saturating part of the tensor, nu k (|B|^2 I + 2 B B^T), is positive definite wherever B
  // is not zero, so it can only raise the diagonal entries; 1.5 asks for a clear rise.
  for (int32_t j = 0; j < e.type->edge_count; ++j)
    EXPECT_GT(packed(Ke, j, j), 1.5 * packed(linear, j, j)) << j;
}

}  // namespace
