// B at a far point of a uniformly polarised brick: the field of a dipole
// of moment P V (a brick has no quadrupole moment, so the next term falls
// off as (size/distance)^4 relative to it).
#include "post/b_integration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "field_fixture.h"
#include "io/print_output.h"
#include "mesh/meshed_model.h"
#include "potential/node_potentials.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"

namespace {

using namespace field_fixture;

MY_POINT cube(const double* x) { return {0.005 * x[0], 0.005 * x[1], 0.005 * x[2]}; }

class BIntegrationTest : public ElementLibraryTest {
 protected:
  void TearDown() override {
    b_integ_points = {};
    v_elements = nullptr, no_v_elements = 0;
    solution = nullptr;
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }
};

TEST_F(BIntegrationTest, FarFieldOfAUniformlyPolarisedBrickIsADipole) {
  FieldElement f(v_element_types[HEXA_N8E12], cube);
  _MAT_PROPERTY iron{};
  iron.mat_id = 7;
  iron.flags = MAT_MAGNETIC;
  iron.magnetic = create_magnetic_property(MAGNETIC_LINEAR);
  const double mu_r = 100.0;
  static_cast<_PROPERTY_TENSOR*>(iron.magnetic->payload)->value = mu_r * MU0;
  f.element.material.property = &iron;
  v_elements = &f.element, no_v_elements = 1;
  solution = f.x.data();
  int32_t ids[1] = {7};
  MY_POINT points[2] = {{0.2, 0.05, -0.1}, {0.0, 0.0, 0.3}};
  b_integ_points.point_count = 2;
  b_integ_points.points = points;
  b_integ_points.mat_count = 1;
  b_integ_points.mat_ids = ids;
  double values[6];
  B_by_v_element_integration(values);
  const double volume = 0.01 * 0.01 * 0.01;
  double m[3];
  for (int s = 0; s < 3; s++) m[s] = B0[s] * (1.0 - 1.0 / mu_r) * volume;
  for (int k = 0; k < 2; k++) {
    const double R[3] = {points[k].x, points[k].y, points[k].z};
    const double r = std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
    const double mr = (m[0] * R[0] + m[1] * R[1] + m[2] * R[2]) / r;
    for (int s = 0; s < 3; s++) {
      const double dipole = (3.0 * mr * R[s] / r - m[s]) / (4.0 * M_PI * r * r * r);
      EXPECT_NEAR(values[3 * k + s], dipole,
                  1e-4 * std::fabs(m[0] / (r * r * r)) + 1e-3 * std::fabs(dipole));
    }
  }
  // Materials not in the list contribute nothing.
  ids[0] = 8;
  B_by_v_element_integration(values);
  for (double v : values) EXPECT_EQ(v, 0.0);
  b_integ_points.points = nullptr, b_integ_points.mat_ids = nullptr;
  free_magnetic_property(iron.magnetic);
  std::free(iron.magnetic);
}

// A brick off the symmetry planes and axes, polarised as above.
MY_POINT shifted_cube(const double* x) {
  return {0.03 + 0.005 * x[0], 0.02 + 0.005 * x[1], 0.01 + 0.005 * x[2]};
}

// The field at p of a dipole of moment m at c.
void add_dipole(const double c[3], const double m[3], const MY_POINT& p, double B[3]) {
  const double R[3] = {p.x - c[0], p.y - c[1], p.z - c[2]};
  const double r = std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
  const double mr = (m[0] * R[0] + m[1] * R[1] + m[2] * R[2]) / r;
  for (int s = 0; s < 3; s++) B[s] += (3.0 * mr * R[s] / r - m[s]) / (4.0 * M_PI * r * r * r);
}

struct SYMMETRY_CASE {
  const char* name;
  _PERIODIC_OUTPUT_EXPANSION symmetry;
  // The images besides the part: each a diagonal point map (mirrors), a
  // quarter turn count about z and the sign of its polarization image.
  int images;
  double axes[3][3];
  int turns[3];
  double signs[3];
};

void PrintTo(const SYMMETRY_CASE& test, std::ostream* out) { *out << test.name; }

class BIntegrationSymmetryTest : public BIntegrationTest,
                                 public ::testing::WithParamInterface<SYMMETRY_CASE> {
 protected:
  void TearDown() override {
    periodic_output_expansion = {};
    BIntegrationTest::TearDown();
  }
};

// The field of the part with its images is the sum of the dipoles of the
// part and of every image brick: a mirror through x = 0 with value 1 (the
// normal field cancels on the plane) images a moment m at c as M m at M c,
// with -1 as -M m; a turn R about z as R m at R c, negated in every second
// sector of an antiperiodic count.
TEST_P(BIntegrationSymmetryTest, PartAndImagesGiveTheDipolesOfTheWholeModel) {
  const SYMMETRY_CASE& test = GetParam();
  FieldElement f(v_element_types[HEXA_N8E12], shifted_cube);
  _MAT_PROPERTY iron{};
  iron.mat_id = 7;
  iron.flags = MAT_MAGNETIC;
  iron.magnetic = create_magnetic_property(MAGNETIC_LINEAR);
  const double mu_r = 100.0;
  static_cast<_PROPERTY_TENSOR*>(iron.magnetic->payload)->value = mu_r * MU0;
  f.element.material.property = &iron;
  v_elements = &f.element, no_v_elements = 1;
  solution = f.x.data();
  int32_t ids[1] = {7};
  MY_POINT points[2] = {{0.2, 0.05, -0.1}, {0.0, 0.0, 0.3}};
  b_integ_points.point_count = 2;
  b_integ_points.points = points;
  b_integ_points.mat_count = 1;
  b_integ_points.mat_ids = ids;
  periodic_output_expansion = test.symmetry;
  double values[6];
  B_by_v_element_integration(values);
  const double c[3] = {0.03, 0.02, 0.01}, volume = 0.01 * 0.01 * 0.01;
  double m[3];
  for (int s = 0; s < 3; s++) m[s] = B0[s] * (1.0 - 1.0 / mu_r) * volume;
  for (int k = 0; k < 2; k++) {
    double expected[3] = {0.0, 0.0, 0.0};
    add_dipole(c, m, points[k], expected);
    for (int i = 0; i < test.images; i++) {
      double ci[3], mi[3];
      for (int s = 0; s < 3; s++)
        ci[s] = test.axes[i][s] * c[s], mi[s] = test.signs[i] * test.axes[i][s] * m[s];
      for (int t = 0; t < test.turns[i]; t++) {  // (x, y) -> (-y, x)
        const double cx = ci[0], mx = mi[0];
        ci[0] = -ci[1], ci[1] = cx;
        mi[0] = -mi[1], mi[1] = mx;
      }
      add_dipole(ci, mi, points[k], expected);
    }
    const double scale = std::fabs(m[2]) / (4.0 * M_PI * 0.2 * 0.2 * 0.2);
    for (int s = 0; s < 3; s++)
      EXPECT_NEAR(values[3 * k + s], expected[s], 2e-3 * scale)
          << "point " << k << " component " << s;
  }
  b_integ_points.points = nullptr, b_integ_points.mat_ids = nullptr;
  free_magnetic_property(iron.magnetic);
  std::free(iron.magnetic);
}

INSTANTIATE_TEST_SUITE_P(
    Images, BIntegrationSymmetryTest,
    ::testing::Values(
        SYMMETRY_CASE{"x_mirror_normal_field_zero", {1, 0, 0, 1, 0}, 1, {{-1, 1, 1}}, {0}, {1}},
        SYMMETRY_CASE{
            "x_mirror_tangential_field_zero", {-1, 0, 0, 1, 0}, 1, {{-1, 1, 1}}, {0}, {-1}},
        SYMMETRY_CASE{"y_and_z_mirrors",
                      {0, 1, -1, 1, 0},
                      3,
                      {{1, -1, 1}, {1, 1, -1}, {1, -1, -1}},
                      {0, 0, 0},
                      {1, -1, -1}},
        SYMMETRY_CASE{"four_sectors",
                      {0, 0, 0, 4, 0},
                      3,
                      {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
                      {1, 2, 3},
                      {1, 1, 1}},
        SYMMETRY_CASE{"four_antiperiodic_sectors",
                      {0, 0, 0, -4, 0},
                      3,
                      {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
                      {1, 2, 3},
                      {-1, 1, -1}}),
    [](const ::testing::TestParamInfo<SYMMETRY_CASE>& info) {
      return std::string(info.param.name);
    });

}  // namespace
