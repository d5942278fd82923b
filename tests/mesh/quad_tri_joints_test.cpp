// Quadrilateral/triangle joints: a hexahedron beside a cube split into six
// tetrahedra. The diagonal's tie must reproduce the edge values of a
// uniform field exactly and give each triangle half the quadrilateral's
// flux whatever the quadrilateral's edge values.
#include "mesh/quad_tri_joints.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "io/shape_function_order.h"
#include "mesh/mesh_definition.h"
#include "mesh_chain_fixture.h"

namespace {

// Cube [0,1]^3 as a hexahedron, cube [1,2]x[0,1]^2 as six tetrahedra round
// its diagonal; the x = 1 face is a quadrilateral on one side and two
// triangles on the other.
std::string hexa_beside_tetra() {
  auto id = [](int i, int j, int k) { return 1 + i + 3 * j + 6 * k; };
  std::ostringstream out;
  out << "GRID\n";
  for (int k = 0; k <= 1; ++k)
    for (int j = 0; j <= 1; ++j)
      for (int i = 0; i <= 2; ++i) out << id(i, j, k) << ' ' << i << ' ' << j << ' ' << k << '\n';
  out << "-1\nCONC\n1 308 1 " << id(0, 0, 0) << ' ' << id(1, 0, 0) << ' ' << id(1, 1, 0) << ' '
      << id(0, 1, 0) << ' ' << id(0, 0, 1) << ' ' << id(1, 0, 1) << ' ' << id(1, 1, 1) << ' '
      << id(0, 1, 1) << '\n';
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  int number = 1;
  for (const auto& o : orders) {
    std::array<std::array<int, 3>, 4> c{};
    for (int s = 0; s < 3; ++s) {
      c[s + 1] = c[s];
      c[s + 1][o[s]] = 1;
    }
    // Even orders of the axes give a positive volume.
    const bool odd = (o[0] == 0 && o[1] == 2) || (o[0] == 1 && o[1] == 0) || (o[0] == 2 && o[1] == 1);
    if (odd) std::swap(c[2], c[3]);
    out << ++number << " 304 2";
    for (const auto& p : c) out << ' ' << id(1 + p[0], p[1], p[2]);
    out << '\n';
  }
  out << "-1\n";
  return out.str();
}

class QuadTriJointsTest : public MeshChainTest {
 protected:
  void TearDown() override {
    quad_tri = 0;
    clear_quad_tri_joints();
    MeshChainTest::TearDown();
  }
  _EDGE* edge_between(const MY_POINT& a, const MY_POINT& b) {
    for (_EDGE* e = edges; e != nullptr; e = e->next) {
      const MY_POINT& s = e->start->position;
      const MY_POINT& t = e->end->position;
      auto same = [](const MY_POINT& p, const MY_POINT& q) {
        return p.x == q.x && p.y == q.y && p.z == q.z;
      };
      if ((same(s, a) && same(t, b)) || (same(s, b) && same(t, a))) return e;
    }
    ADD_FAILURE() << "no edge";
    return nullptr;
  }
};

// The line integral of A = B x r / 2 (uniform B) along the edge.
double uniform_field_value(const _EDGE* e, const MY_POINT& b) {
  const MY_POINT& s = e->start->position;
  const MY_POINT& t = e->end->position;
  const double m[3] = {0.5 * (s.x + t.x), 0.5 * (s.y + t.y), 0.5 * (s.z + t.z)};
  const double a[3] = {0.5 * (b.y * m[2] - b.z * m[1]), 0.5 * (b.z * m[0] - b.x * m[2]),
                       0.5 * (b.x * m[1] - b.y * m[0])};
  return a[0] * (t.x - s.x) + a[1] * (t.y - s.y) + a[2] * (t.z - s.z);
}

TEST_F(QuadTriJointsTest, TheDiagonalCarriesAUniformFieldAndHalfTheFlux) {
  write_text_file(path("pre_geom"), hexa_beside_tetra());
  read(meshed_models);
  quad_tri = 1;
  define_mesh(meshed_models);
  load_mesh_view(meshed_models);
  ASSERT_EQ(quad_tri_joint_count(), 1);
  const _NONCONFORMAL_EDGE& j = quad_tri_joints()[0];
  const _EDGE* d = j.inside_edge;
  EXPECT_EQ(d->start->position.x, 1.0);
  EXPECT_EQ(d->end->position.x, 1.0);
  EXPECT_NE(d->flags & EDGE_NONCONFORMAL_INSIDE, 0u);
  EXPECT_EQ(d->flags & (EDGE_BND | EDGE_TREE), 0u);
  // Uniform fields in several directions: exact to round-off.
  for (const MY_POINT& b : {MY_POINT{1, 0, 0}, MY_POINT{0.3, -1.7, 0.4}, MY_POINT{0, 0, 2}}) {
    double tied = 0;
    for (int k = 0; k < 4; ++k) tied += 0.5 * j.master_signs[k] * uniform_field_value(j.master_edges[k], b);
    EXPECT_NEAR(tied, uniform_field_value(d, b), 1e-15);
  }
  // Any values on the quadrilateral's edges: circulation around each
  // triangle, in the quadrilateral's sense, is half the quadrilateral's, so
  // the flux leaving the hexahedron enters the tetrahedra (div B = 0 across
  // the joint).
  const MY_POINT q[4] = {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}};
  std::vector<std::pair<const _EDGE*, double>> values;
  for (int k = 0; k < 4; ++k) values.push_back({j.master_edges[k], 0.37 + 1.9 * k - 0.6 * k * k});
  double dv = 0;
  for (int k = 0; k < 4; ++k) dv += 0.5 * j.master_signs[k] * values[k].second;
  values.push_back({d, dv});
  auto circulation = [&](const std::vector<MY_POINT>& cycle) {
    double c = 0;
    for (size_t i = 0; i < cycle.size(); ++i) {
      const MY_POINT& a = cycle[i];
      const MY_POINT& b = cycle[(i + 1) % cycle.size()];
      const _EDGE* e = edge_between(a, b);
      double v = 0;
      bool found = false;
      for (const auto& p : values)
        if (p.first == e) v = p.second, found = true;
      EXPECT_TRUE(found);
      const bool along = e->start->position.x == a.x && e->start->position.y == a.y &&
                         e->start->position.z == a.z;
      c += along ? v : -v;
    }
    return c;
  };
  const double whole = circulation({q[0], q[1], q[2], q[3]});
  // The diagonal runs between two opposite corners; the triangles are the
  // two halves on either side of it.
  int first = 0;
  while (!(q[first].y == d->start->position.y && q[first].z == d->start->position.z)) ++first;
  const int a = first, c = (first + 2) % 4;
  const double t1 = circulation({q[a], q[(a + 1) % 4], q[c]});
  const double t2 = circulation({q[c], q[(c + 1) % 4], q[a]});
  EXPECT_NEAR(t1, 0.5 * whole, 1e-14);
  EXPECT_NEAR(t2, 0.5 * whole, 1e-14);
  EXPECT_NE(whole, 0.0);
}

TEST_F(QuadTriJointsTest, HigherOrderElementsAreRefused) {
  write_text_file(path("pre_geom"), hexa_beside_tetra());
  read(meshed_models);
  quad_tri = 1;
  edge_order = 2;
  std::string report;
  try {
    define_mesh(meshed_models);
  } catch (const std::invalid_argument& e) {
    report = e.what();
  }
  edge_order = 1;
  EXPECT_NE(report.find("first-order elements only"), std::string::npos) << report;
}

}  // namespace
