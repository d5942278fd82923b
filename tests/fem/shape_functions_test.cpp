// Nodal shape functions of every type: Kronecker delta, partition of unity,
// derivatives against finite differences, known centre values.
#include "fem/shape_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "element_fixture.h"

namespace {

// Interior sample points of each volume shape (pyramids away from the apex).
std::vector<std::vector<double>> interior_points(const _V_ELEMENT_TYPE* t) {
  // Picks points by reference shape: six faces mean a hexahedron on [-1, 1], four a tetrahedron,
  // whose coordinates must add up to less than 1. The default takes the five-faced prisms and
  // pyramids.
  switch (t->face_count) {
    case 6:
      return {{0.3, -0.2, 0.5}, {-0.7, 0.9, -0.1}, {0, 0, 0}};
    case 4:
      return {{0.1, 0.2, 0.3}, {0.6, 0.1, 0.05}, {0.25, 0.25, 0.25}};
    default:
      // Prisms and pyramids have equal face counts, so the first node tells them apart: a pyramid
      // lists its apex first, at z = 1. Its cross-section shrinks towards the apex, so the point
      // at z = 0.8 stays within 0.05 of the axis.
      if (t->node_coords[0][2] == 1) return {{0.1, -0.2, 0.3}, {-0.3, 0.4, 0.5}, {0.05, 0.02, 0.8}};
      return {{0.2, 0.3, -0.4}, {0.6, 0.1, 0.7}, {1.0 / 3, 1.0 / 3, 0}};
  }
}

using ShapeFunctions = ElementLibraryTest;

TEST_F(ShapeFunctions, VolumeTypesKroneckerPartitionAndDerivatives) {
  for (int i = 0; i < v_element_type_count; i++) {
    const _V_ELEMENT_TYPE* t = v_element_types[i];
    const int n = t->node_count;
    // Derivatives are stored node by node, three per node: entry 3 * k + s is the derivative of
    // node k's function along axis s.
    std::vector<double> N(n), dN(3 * n), Np(n), Nm(n);
    for (int j = 0; j < n; j++) {
      const double* p = t->node_coords[j];
      t->shape_functions(p[0], p[1], p[2], N.data());
      for (int k = 0; k < n; k++)
        EXPECT_NEAR(N[k], j == k ? 1.0 : 0.0, 1e-14) << t->name << " node " << j + 1;
    }
    for (const auto& x : interior_points(t)) {
      t->shape_functions(x[0], x[1], x[2], N.data());
      // The functions must add up to 1 at any point, otherwise a constant nodal field would not be
      // interpolated as a constant.
      double sum = 0;
      for (double v : N) sum += v;
      EXPECT_NEAR(sum, 1.0, 1e-14) << t->name;
      t->shape_derivatives(x[0], x[1], x[2], dN.data());
      // With this step the central difference has a truncation error near h^2 = 1e-12 and a
      // rounding error near 1e-16 / h = 1e-10, both well below the 1e-8 tolerance. A much smaller
      // step would let rounding dominate.
      const double h = 1e-6;
      for (int s = 0; s < 3; s++) {
        // Both points are copied afresh for each axis, so only coordinate s is shifted.
        double xp[3] = {x[0], x[1], x[2]}, xm[3] = {x[0], x[1], x[2]};
        xp[s] += h;
        xm[s] -= h;
        t->shape_functions(xp[0], xp[1], xp[2], Np.data());
        t->shape_functions(xm[0], xm[1], xm[2], Nm.data());
        for (int k = 0; k < n; k++)
          EXPECT_NEAR(dN[3 * k + s], (Np[k] - Nm[k]) / (2 * h), 1e-8)
              << t->name << " node " << k + 1 << " d" << s;
      }
    }
    // Compares the function pointers themselves: geometry and field must use the same functions in
    // each volume type.
    EXPECT_EQ(t->geometry_shape_functions, t->shape_functions);
  }
}

TEST_F(ShapeFunctions, SurfaceTypesKroneckerPartitionAndDerivatives) {
  for (int i = 0; i < s_element_type_count; i++) {
    const _S_ELEMENT_TYPE* t = s_element_types[i];
    const int n = t->node_count;
    // Surface types have two reference coordinates, so dN holds two entries per node, at 2 * k +
    // s.
    std::vector<double> N(n), dN(2 * n), Np(n), Nm(n);
    for (int j = 0; j < n; j++) {
      t->shape_functions(t->node_coords[j][0], t->node_coords[j][1], N.data());
      for (int k = 0; k < n; k++) EXPECT_NEAR(N[k], j == k ? 1.0 : 0.0, 1e-14) << t->name;
    }
    const double points[3][2] = {{0.1, 0.2}, {0.6, 0.3}, {-0.4, 0.05}};
    for (const auto& x : points) {
      // The point with x = -0.4 lies inside the reference square but outside the reference
      // triangle, so three-cornered types skip it.
      if (t->corner_count == 3 && x[0] < 0) continue;
      t->shape_functions(x[0], x[1], N.data());
      double sum = 0;
      for (double v : N) sum += v;
      EXPECT_NEAR(sum, 1.0, 1e-14) << t->name;
      t->shape_derivatives(x[0], x[1], dN.data());
      const double h = 1e-6;
      for (int s = 0; s < 2; s++) {
        double xp[2] = {x[0], x[1]}, xm[2] = {x[0], x[1]};
        xp[s] += h;
        xm[s] -= h;
        t->shape_functions(xp[0], xp[1], Np.data());
        t->shape_functions(xm[0], xm[1], Nm.data());
        for (int k = 0; k < n; k++)
          EXPECT_NEAR(dN[2 * k + s], (Np[k] - Nm[k]) / (2 * h), 1e-8) << t->name;
      }
    }
  }
}

TEST_F(ShapeFunctions, CentreValuesOfTheFamilies) {
  struct Case {
    int type;
    std::vector<double> expected;  // per node
  };
  const double c8 = 1.0 / 8, c4 = 1.0 / 4;
  std::vector<double> hexa27(27, 0.0);
  // The 27th node sits at the centre, so by the Kronecker property its function is 1 there and the
  // others vanish.
  hexa27[26] = 1.0;
  // Each list adds up to 1, a quick check when adding a row: for HEXA_N20E12, 8 * (-1/4) + 12 *
  // 1/4 = 1.
  const Case cases[] = {
      {HEXA_N8E12, std::vector<double>(8, c8)},
      {HEXA_N20E12,
       {-c4, -c4, -c4, -c4, -c4, -c4, -c4, -c4, c4, c4, c4, c4, c4, c4, c4, c4, c4, c4, c4, c4}},
      {HEXA_N27E54, hexa27},
      {TETRA_N10E18, {-c8, -c8, -c8, -c8, c4, c4, c4, c4, c4, c4}},
      {PRISM_N15E9,
       {-2.0 / 9, -2.0 / 9, -2.0 / 9, -2.0 / 9, -2.0 / 9, -2.0 / 9, 2.0 / 9, 2.0 / 9, 2.0 / 9,
        2.0 / 9, 2.0 / 9, 2.0 / 9, 1.0 / 3, 1.0 / 3, 1.0 / 3}},
      {PYRAMID_N5E8, {1.0 / 3, 1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 6}},
      {PYRAMID_N13E8,
       {-1.0 / 9, -5.0 / 18, -5.0 / 18, -5.0 / 18, -5.0 / 18, 1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0 / 3,
        2.0 / 9, 2.0 / 9, 2.0 / 9, 2.0 / 9}},
  };
  for (const Case& c : cases) {
    const _V_ELEMENT_TYPE* t = find_volume_type(c.type);
    std::vector<double> N(t->node_count);
    t->shape_functions(t->center[0], t->center[1], t->center[2], N.data());
    for (int k = 0; k < t->node_count; k++)
      EXPECT_NEAR(N[k], c.expected[k], 1e-14) << t->name << " node " << k + 1;
  }
}

TEST_F(ShapeFunctions, PyramidsAreFiniteAtTheApex) {
  for (int type : {PYRAMID_N5E8, PYRAMID_N13E8}) {
    const _V_ELEMENT_TYPE* t = find_volume_type(type);
    std::vector<double> N(t->node_count), dN(3 * t->node_count);
    t->shape_functions(0, 0, 1, N.data());
    t->shape_derivatives(0, 0, 1, dN.data());
    // Exact comparison also catches a 0/0 at the apex, because NaN is unequal to everything. Node
    // index 0 is the apex.
    for (int k = 0; k < t->node_count; k++) EXPECT_EQ(N[k], k == 0 ? 1.0 : 0.0);
    for (double d : dN) EXPECT_TRUE(std::isfinite(d));
  }
  // Five nodes with three derivatives each; entries 0 to 2 belong to the apex and 3 to 5 to the
  // first base corner.
  double dN[15];
  pyramid5_derivatives(0, 0, 1, dN);
  EXPECT_EQ(dN[2], 1.0);
  EXPECT_EQ(dN[3], -0.25);  // corner 2: a_i / 4
  EXPECT_EQ(dN[4], -0.25);  // b_i / 4
  // The z-derivatives of all five functions must cancel: 1 from the apex against four times -0.25
  // from the base corners.
  EXPECT_EQ(dN[5], -0.25);
}

}  // namespace
