// The point locator against a direct barycentric test of every element: a
// block of tetrahedra stretched along x (grid cells far from cubes), points
// inside, on faces and nodes, and outside the mesh.
#include "mesh/point_locator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fem/element_fixture.h"
#include "support/tetra_mesh.h"

namespace {

constexpr double H = 0.01;

double det3(const MY_POINT& a, const MY_POINT& b, const MY_POINT& c) {
  return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) +
         a.z * (b.x * c.y - b.y * c.x);
}

// The smallest barycentric coordinate of p in the tetrahedron of the
// element's four corners.
double smallest_barycentric(const _V_ELEMENT& e, const MY_POINT& p) {
  MY_POINT d[4];
  for (int k = 0; k < 4; ++k) point_difference(&e.nodes[k]->position, &p, &d[k]);
  const double total = det3(d[1], d[2], d[3]) - det3(d[0], d[2], d[3]) + det3(d[0], d[1], d[3]) -
                       det3(d[0], d[1], d[2]);
  const double part[4] = {det3(d[1], d[2], d[3]), -det3(d[0], d[2], d[3]), det3(d[0], d[1], d[3]),
                          -det3(d[0], d[1], d[2])};
  double low = 1.0;
  for (double v : part) low = std::min(low, v / total);
  return low;
}

class PointLocatorTest : public ElementLibraryTest {
 protected:
  void TearDown() override {
    clear_tetra_mesh_view();
    ElementLibraryTest::TearDown();
  }
};

TEST_F(PointLocatorTest, FindsTheElementsThatHoldAPoint) {
  TetraMesh mesh;
  build_tetra_mesh(&mesh, 3, 2, 4, H);
  for (_NODE& n : mesh.nodes) n.position.x *= 7.0;
  _POINT_LOCATOR grid;
  build_point_locator(mesh.elements.data(), static_cast<int32_t>(mesh.elements.size()), &grid);
  std::vector<int32_t> holders;
  int32_t inside = 0;
  for (int i = -2; i <= 2 * 3 * 3 + 2; ++i)
    for (int j = -1; j <= 2 * 2 + 1; ++j)
      for (int k = -1; k <= 2 * 4 + 1; ++k) {
        // Steps of a third of a cell land inside, on faces and on nodes.
        const MY_POINT p{7.0 * H * i / 6.0, H * j / 2.0, H * k / 2.0};
        elements_holding_point(grid, p, &holders);
        for (size_t e = 0; e < mesh.elements.size(); ++e) {
          const double low = smallest_barycentric(mesh.elements[e], p);
          const bool held =
              std::find(holders.begin(), holders.end(), static_cast<int32_t>(e)) != holders.end();
          if (low > 1e-6) {
            EXPECT_TRUE(held) << e << " " << p.x << " " << p.y << " " << p.z;
          }
          if (held) {
            EXPECT_GT(low, -2e-3) << e;
          }
        }
        inside += !holders.empty();
        const double t = 1e-9;
        const bool in_block = p.x >= -t && p.x <= 21 * H + t && p.y >= -t && p.y <= 2 * H + t &&
                              p.z >= -t && p.z <= 4 * H + t;
        EXPECT_EQ(!holders.empty(), in_block) << p.x << " " << p.y << " " << p.z;
      }
  EXPECT_GT(inside, 100);
}

}  // namespace
