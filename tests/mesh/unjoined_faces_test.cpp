// Two blocks of cells side by side at x = 1 whose faces there do not match
// must be refused when the mesh is defined, naming a face: left open, the
// faces would become walls and the blocks would be solved apart. Blocks that
// match, or that only touch along an edge, or stand apart, must pass.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "io/shape_function_order.h"
#include "io/thread_settings.h"
#include "mesh/mesh_definition.h"
#include "mesh/quad_tri_joints.h"
#include "mesh/unjoined_faces.h"
#include "mesh_chain_fixture.h"

namespace {

// A native mesh built cell by cell. Nodes are shared by position unless a
// cell asks for nodes of its own.
class MESH_TEXT {
 public:
  int node(double x, double y, double z, bool own = false) {
    const auto key = std::make_tuple(x, y, z);
    if (!own) {
      const auto it = shared_.find(key);
      if (it != shared_.end()) return it->second;
    }
    nodes_ << ++node_count_ << ' ' << x << ' ' << y << ' ' << z << '\n';
    if (!own) shared_[key] = node_count_;
    return node_count_;
  }
  // A hexahedron from (x, y, z) with edge length s.
  void hexa(double x, double y, double z, double s, bool own = false) {
    int c[8];
    for (int k = 0; k < 8; ++k) {
      const int i = (k == 1 || k == 2 || k == 5 || k == 6) ? 1 : 0;
      const int j = (k == 2 || k == 3 || k == 6 || k == 7) ? 1 : 0;
      c[k] = node(x + s * i, y + s * j, z + s * (k / 4), own);
    }
    elements_ << ++element_count_ << " 308 1";
    for (int k : c) elements_ << ' ' << k;
    elements_ << '\n';
  }
  // A unit cell from (x, y, z) as six tetrahedra round the diagonal from
  // the corner picked by flip (per axis: start at 1 instead of 0).
  void tetra_cell(double x, double y, double z, std::array<int, 3> flip = {0, 0, 0}) {
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& o : orders) {
      std::array<std::array<int, 3>, 4> c{};
      for (int s = 0; s < 3; ++s) {
        c[s + 1] = c[s];
        c[s + 1][o[s]] = 1;
      }
      for (auto& p : c)
        for (int a = 0; a < 3; ++a) p[a] = flip[a] ? 1 - p[a] : p[a];
      auto d = [&](int a, int b) { return c[a][b] - c[0][b]; };
      const int det = d(1, 0) * (d(2, 1) * d(3, 2) - d(2, 2) * d(3, 1)) -
                      d(1, 1) * (d(2, 0) * d(3, 2) - d(2, 2) * d(3, 0)) +
                      d(1, 2) * (d(2, 0) * d(3, 1) - d(2, 1) * d(3, 0));
      if (det < 0) std::swap(c[2], c[3]);
      elements_ << ++element_count_ << " 304 3";
      for (const auto& p : c) elements_ << ' ' << node(x + p[0], y + p[1], z + p[2]);
      elements_ << '\n';
    }
  }
  std::string text() const { return "GRID\n" + nodes_.str() + "-1\nCONC\n" + elements_.str() + "-1\n"; }

 private:
  std::map<std::tuple<double, double, double>, int> shared_;
  std::ostringstream nodes_, elements_;
  int node_count_ = 0, element_count_ = 0;
};

struct CASE {
  const char* name;
  int quad_tri;
  std::string mesh;
  const char* refusal;  // nullptr: the mesh is defined
};

std::vector<CASE> cases() {
  std::vector<CASE> list;
  {
    MESH_TEXT m;
    m.hexa(0, 0, 0, 1);
    m.tetra_cell(1, 0, 0);
    list.push_back({"hexahedron against two triangles", 0, m.text(), "set QUAD_TRI 1"});
    list.push_back({"the same joined by QUAD_TRI 1", 1, m.text(), nullptr});
  }
  {
    // The right cell's diagonal on x = 1 runs the other way.
    MESH_TEXT m;
    m.tetra_cell(0, 0, 0);
    m.tetra_cell(1, 0, 0, {0, 1, 0});
    list.push_back({"triangles split the other way", 0, m.text(), "Mesh the parts with matching"});
    list.push_back({"the same with QUAD_TRI 1", 1, m.text(), "Mesh the parts with matching"});
  }
  {
    MESH_TEXT m;
    m.hexa(0, 0, 0, 1);
    for (double y : {0.0, 0.5})
      for (double z : {0.0, 0.5}) m.hexa(1, y, z, 0.5);
    list.push_back({"one face against four", 0, m.text(), "Mesh the parts with matching"});
  }
  {
    MESH_TEXT m;
    m.hexa(0, 0, 0, 1);
    m.hexa(1, 0, 0, 1, true);
    list.push_back({"nodes given twice", 0, m.text(), "Mesh the parts with matching"});
  }
  {
    // Two blocks of 2 x 2 cells, one of hexahedra, one of tetrahedra above it.
    MESH_TEXT m;
    for (double x : {0.0, 1.0})
      for (double y : {0.0, 1.0}) {
        m.hexa(x, y, 0, 1);
        m.tetra_cell(x, y, 3);
      }
    list.push_back({"matching faces", 0, m.text(), nullptr});
  }
  for (const double gap : {0.0, 0.01}) {
    // A 3 x 3 grid of faces under a 2 x 2 one shifted by 0.1: no corner of
    // one lies on a corner of the other.
    MESH_TEXT m;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m.hexa(i / 3.0, j / 3.0, 0, 1 / 3.0);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) m.hexa(0.1 + 0.5 * i, 0.1 + 0.5 * j, 1 / 3.0 + gap, 0.5);
    if (gap == 0.0)
      list.push_back({"faces without a corner in common", 1, m.text(), "Mesh the parts with matching"});
    else
      list.push_back({"the same a gap apart", 0, m.text(), nullptr});
  }
  {
    MESH_TEXT m;
    m.hexa(0, 0, 0, 1);
    m.hexa(1, 1, 0, 1);
    list.push_back({"cells that share an edge only", 0, m.text(), nullptr});
  }
  {
    MESH_TEXT m;
    m.hexa(0, 0, 0, 1);
    m.hexa(1.01, 0, 0, 1);
    list.push_back({"cells a gap apart", 0, m.text(), nullptr});
  }
  return list;
}

class UnjoinedFacesTest : public MeshChainTest {
 protected:
  void TearDown() override {
    quad_tri = 0;
    clear_quad_tri_joints();
    MeshChainTest::TearDown();
  }
};

TEST_F(UnjoinedFacesTest, FacesThatLieOnEachOtherWithoutMatchingAreRefused) {
  for (const CASE& c : cases()) {
    SCOPED_TRACE(c.name);
    free_meshed_models_if_any();
    reset_mesh_view();
    free_mesh_pools();
    create_mesh_pools();
    clear_quad_tri_joints();
    meshed_models = create_meshed_models();
    read_text(c.mesh);
    quad_tri = c.quad_tri;
    std::string report;
    try {
      define_mesh(meshed_models);
    } catch (const std::invalid_argument& e) {
      report = e.what();
    }
    if (c.refusal == nullptr) {
      EXPECT_EQ(report, "");
      continue;
    }
    EXPECT_NE(report.find(c.refusal), std::string::npos) << report;
    // Both faces are named by their nodes and elements.
    EXPECT_NE(report.find("the face with nodes"), std::string::npos) << report;
    EXPECT_NE(report.find("lies on the face with nodes"), std::string::npos) << report;
  }
}

// A grid of thousands of open faces, so that the team looks at them: two
// triangles lie on grid faces, sharing their corners or shifted inside
// them; the lowest face with a partner is named with its lowest partner,
// the same on every team.
TEST(UnjoinedFacesTeamTest, TheFirstFaceWithAPartnerIsFoundOnEveryTeam) {
  const int32_t side = 70;
  const int32_t threads_before = parallel_threads;
  for (const double shift : {0.0, 0.2}) {
    SCOPED_TRACE(shift);
    std::vector<_NODE> points;
    points.reserve(static_cast<size_t>((side + 1) * (side + 1) + 6));
    for (int32_t y = 0; y <= side; ++y)
      for (int32_t x = 0; x <= side; ++x) {
        _NODE n{};
        n.number = int32_t(points.size()) + 1;
        n.position = {double(x), double(y), 0.0};
        points.push_back(n);
      }
    auto at = [&](int32_t x, int32_t y) { return &points[static_cast<size_t>(x + (side + 1) * y)]; };
    std::vector<_QUAD_TRI_FACE> faces;
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x)
        faces.push_back({{at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)}, 4, nullptr, 0});
    // Facing down onto grid faces 3000 (first in the list) and 100.
    for (const int32_t under : {3000, 100}) {
      const double x = under % side + shift, y = under / side + shift, d = shift > 0 ? 0.5 : 1.0;
      _NODE* corner[3];
      const MY_POINT place[3] = {{x, y, 0.0}, {x, y + d, 0.0}, {x + d, y, 0.0}};
      for (int32_t k = 0; k < 3; ++k) {
        _NODE n{};
        n.number = int32_t(points.size()) + 1;
        n.position = place[k];
        points.push_back(n);
        corner[k] = &points.back();
      }
      faces.push_back({{corner[0], corner[1], corner[2], nullptr}, 3, nullptr, 0});
    }
    const int32_t second = side * side + 1;
    for (const int32_t threads : {1, 4, 7}) {
      SCOPED_TRACE(threads);
      parallel_threads = threads;
      const _UNJOINED_FACES found = find_unjoined_faces(faces);
      EXPECT_EQ(found.first, 100);
      EXPECT_EQ(found.second, second);
    }
  }
  parallel_threads = threads_before;
}

}  // namespace
