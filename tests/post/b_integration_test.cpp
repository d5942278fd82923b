// B at a far point of a uniformly polarised brick: the field of a dipole
// of moment P V (a brick has no quadrupole moment, so the next term falls
// off as (size/distance)^4 relative to it).
#include "post/b_integration.h"

#include <gtest/gtest.h>

#include <cmath>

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
      EXPECT_NEAR(values[3 * k + s], dipole, 1e-4 * std::fabs(m[0] / (r * r * r)) + 1e-3 * std::fabs(dipole));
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

}  // namespace
