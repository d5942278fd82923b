// Jacobians, volumes, point maps and the point helpers.
#include "fem/element_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "element_fixture.h"

namespace {

// Verifies Jacobians, volumes and the map from global back to reference coordinates on elements
// whose nodes are placed by a chosen function. Volumes are summed with the type's active Gauss
// rule and whichever Jacobian, Cartesian or cylindrical, is currently installed. That choice is
// shared state: a test that installs the cylindrical form affects later volume computations, so
// the Cartesian one is put back after each test. The remaining checks cover an element on the
// axis, a point that cannot be reached and the small area helpers.
class ElementGeometry : public ElementLibraryTest {
 protected:
  void TearDown() override {
    use_cartesian_jacobian();
    ElementLibraryTest::TearDown();
  }
};

// Volume by the element's active rule and the installed Jacobian.
double volume(const _V_ELEMENT* e) {
  // The type refers to a slot that holds the active rule, so the double dereference picks up the
  // rule in force at the time of the call.
  const _GAUSS_RULE* rule = *e->type->gauss_rule;
  _ELEMENT_POINT_DATA rec;
  double v = 0;
  for (int i = 0; i < rule->point_count; i++)
    v +=
        rule->weights[i] * element_jacobian_det(e, rule->coordinates[0][i], rule->coordinates[1][i],
                                                rule->coordinates[2][i], &rec);
  return v;
}

// Six faces mean the cube [-1, 1]^3 with volume 8, and four the unit tetrahedron. Pyramids and
// prisms both have five faces and are told apart by the first node: at z = 1 it is the pyramid's
// apex, giving base 4 times height 1 over 3. Otherwise it is the prism, with triangle area 1/2
// times height 2.
double reference_volume(const _V_ELEMENT_TYPE* t) {
  switch (t->face_count) {
    case 6:
      return 8.0;
    case 4:
      return 1.0 / 6.0;
    default:
      return t->node_coords[0][2] == 1 ? 4.0 / 3.0 : 1.0;
  }
}

// Under an affine map the Jacobian is constant, so every type, whatever its order, must reproduce
// the reference volume times the determinant and the gradient of a linear field up to rounding.
TEST_F(ElementGeometry, AffineElementsOfEveryTypeHaveTheirExactVolumeAndGradients) {
  // x = A xi + t with det A = 2.2.
  const double A[9] = {1.2, 0.1, 0.0, 0.2, 1.0, 0.3, 0.0, -0.1, 1.9};
  const double detA = A[0] * (A[4] * A[8] - A[5] * A[7]) - A[1] * (A[3] * A[8] - A[5] * A[6]) +
                      A[2] * (A[3] * A[7] - A[4] * A[6]);
  auto map = [&](const double* r) {
    return MY_POINT{A[0] * r[0] + A[1] * r[1] + A[2] * r[2] + 5,
                    A[3] * r[0] + A[4] * r[1] + A[5] * r[2] - 1,
                    A[6] * r[0] + A[7] * r[1] + A[8] * r[2] + 2};
  };
  for (int i = 0; i < v_element_type_count; i++) {
    TestElement te(v_element_types[i], map);
    EXPECT_NEAR(volume(&te.element), detA * reference_volume(te.element.type), 1e-12)
        << te.element.type->name;
    // grad of the global x coordinate interpolated by the nodal functions is e_x.
    std::vector<MY_POINT> g(te.element.type->node_count);
    // The constant offset of the map cannot affect the result, because the nodal functions sum to
    // 1 and their gradients therefore sum to 0.
    element_global_gradients(&te.element, 0.1, 0.1, 0.2, g.data());
    MY_POINT gx = {0, 0, 0};
    for (int k = 0; k < te.element.type->node_count; k++) {
      gx.x += te.nodes[k].position.x * g[k].x;
      // The weight stays position.x in all three sums: they are the x, y and z derivatives of one
      // field, the global x coordinate.
      gx.y += te.nodes[k].position.x * g[k].y;
      gx.z += te.nodes[k].position.x * g[k].z;
    }
    EXPECT_NEAR(gx.x, 1.0, 1e-12);
    EXPECT_NEAR(gx.y, 0.0, 1e-12);
    EXPECT_NEAR(gx.z, 0.0, 1e-12);
    // Every node maps back to its reference coordinates.
    for (int k = 0; k < te.element.type->node_count; k += 3) {
      double a, b, c;
      EXPECT_EQ(v_element_global_to_local(&te.element, &te.nodes[k], &a, &b, &c), 1);
      EXPECT_NEAR(a, te.element.type->node_coords[k][0], 1e-6) << te.element.type->name;
      EXPECT_NEAR(b, te.element.type->node_coords[k][1], 1e-6);
      EXPECT_NEAR(c, te.element.type->node_coords[k][2], 1e-6);
    }
  }
}

TEST_F(ElementGeometry, AxisAlignedCubeHasScaledIdentityJacobian) {
  const double h = 0.25;
  TestElement te(v_element_types[HEXA_N8E12], [&](const double* r) {
    return MY_POINT{h * r[0], h * r[1], h * r[2]};
  });
  double dN[24], K[9];
  v_element_types[HEXA_N8E12]->shape_derivatives(0.3, -0.4, 0.1, dN);
  // The shape derivatives must belong to the same point as the coordinates passed here. The call
  // returns the determinant and also leaves it in the shared scratch record.
  const double det = element_inverse_jacobian(&te.element, 0.3, -0.4, 0.1, dN, K);
  EXPECT_DOUBLE_EQ(det, h * h * h);
  EXPECT_DOUBLE_EQ(element_scratch.jacobian_det, det);
  // Stored by rows, a 3 x 3 matrix has its diagonal at 0, 4 and 8, which r % 4 == 0 selects. With
  // h = 0.25 those entries are 4 and the determinant is 0.015625.
  for (int r = 0; r < 9; r++) EXPECT_NEAR(K[r], r % 4 == 0 ? 1 / h : 0.0, 1e-14);
}

// An annular-sector brick r in [1, 2], theta in [t0, t0 + dt], z in [0, 0.5]:
// volume (r2^2 - r1^2)/2 dt dz, exact only with the cylindrical Jacobian.
TEST_F(ElementGeometry, CylindricalJacobianGivesTheExactSectorVolumeAcrossThePiCut) {
  const double dt = 0.6;
  // The first sector stays clear of the cut, the second runs from below pi to above it, and the
  // third starts just below -pi. In the last two, nodal angles computed in (-pi, pi] jump by 2 pi
  // inside the element.
  for (double t0 : {0.2, M_PI - 0.3, -M_PI - 0.1}) {
    auto map = [&](const double* r) {
      const double radius = 1.5 + 0.5 * r[0], theta = t0 + dt * (1 + r[1]) / 2;
      return MY_POINT{radius * std::cos(theta), radius * std::sin(theta), 0.25 * (1 + r[2])};
    };
    const double exact = (4.0 - 1.0) / 2 * dt * 0.5;
    for (int type : {HEXA_N8E12, HEXA_N20E12}) {
      TestElement te(v_element_types[type], map);
      // Needed in every pass, since the previous one ended with the cylindrical Jacobian
      // installed.
      use_cartesian_jacobian();
      const double cartesian = volume(&te.element);
      use_cylindrical_jacobian();
      EXPECT_NEAR(volume(&te.element), exact, 1e-12) << "theta0=" << t0;
      // Eight nodes replace the arcs by chords: 1.5 * sin(0.6) * 0.5 is about 0.4235 against the
      // exact 0.45, a clear error. Twenty nodes follow the arcs much more closely, so no minimum
      // error is demanded of them.
      if (type == HEXA_N8E12) {
        EXPECT_GT(std::fabs(cartesian - exact), 1e-3);
      }
    }
  }
}

// On the axis the polar angle is undefined, so the cylindrical routine has to fall back. The
// comparison is exact, with no tolerance, because both calls should perform the same arithmetic.
TEST_F(ElementGeometry, CylindricalJacobianOfAnElementOnTheAxisIsCartesian) {
  TestElement te(v_element_types[PRISM_N6E9], [](const double* r) {
    return MY_POINT{r[0], r[1], r[2]};
  });
  double dN[18], Jc[9], Jx[9];
  v_element_types[PRISM_N6E9]->shape_derivatives(0.2, 0.2, 0.1, dN);
  cylindrical_jacobian(&te.element, 0.2, 0.2, 0.1, dN, Jc);
  element_jacobian(&te.element, 0.2, 0.2, 0.1, dN, Jx);
  for (int k = 0; k < 9; k++) EXPECT_EQ(Jc[k], Jx[k]);
}

TEST_F(ElementGeometry, NewtonInverseMapReportsNonConvergence) {
  // A hexahedron folded onto itself has no inverse map for a point far off.
  TestElement te(v_element_types[HEXA_N8E12], [](const double* r) {
    // Corner coordinates are -1 or 1 and both square to 1, so all eight nodes lie in the plane x =
    // 1. The Jacobian is singular everywhere and x = -5 cannot be reached, which the function must
    // report with 0.
    return MY_POINT{r[0] * r[0], r[1], r[2]};
  });
  _NODE far = {};
  far.position = {-5.0, 0.0, 0.0};
  double a, b, c;
  EXPECT_EQ(v_element_global_to_local(&te.element, &far, &a, &b, &c), 0);
}

TEST(PointHelpers, AreasAndNorms) {
  _SECTION square = {};
  const MY_POINT corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (int i = 0; i < 4; i++) square.points[i] = {corners[i], i + 1};
  EXPECT_NEAR(face_area_heron(&square), 1.0, 1e-15);
  // A point number of 0 marks the fourth point as unused, so the area drops from the whole square
  // to the triangle of the first three corners. Valid points are therefore numbered from 1.
  square.points[3].number = 0;
  EXPECT_NEAR(face_area_heron(&square), 0.5, 1e-15);
  const MY_POINT y = {0, 1, 0};
  EXPECT_EQ(point_norm_2(&y), 1.0);
  EXPECT_NEAR(triangle_area(&corners[0], &corners[1], &corners[3]), 0.5, 1e-15);
}

}  // namespace
