#include "fem/tree_gauge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

#include "basic/blocked_array.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "mesh/partner_lists.h"
#include "support/job_fixture.h"

namespace {

// A structured n x n x n grid of nodes joined by axis-parallel edges, built
// straight into the mesh view.
class TreeGaugeTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    create_mesh_pools();
    reset_mesh_settings();
  }
  void TearDown() override {
    reset_mesh_view();
    free_mesh_pools();
    reset_mesh_settings();
    free_potential_gauge();
    free_analysis_type();
    JobFolderTest::TearDown();
  }
  int32_t id(int i, int j, int k) const { return (k * n_ + j) * n_ + i; }
  void build_grid(int n) {
    n_ = n;
    table_.assign(static_cast<size_t>(n * n * n), _NODE());
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          _NODE& node = table_[id(i, j, k)];
          node.number = id(i, j, k) + 1;
          node.position = {double(i), double(j), double(k)};
        }
    reset_mesh_view();
    nodes = table_.data();
    no_nodes = n * n * n;
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          if (i + 1 < n) add_edge(id(i, j, k), id(i + 1, j, k));
          if (j + 1 < n) add_edge(id(i, j, k), id(i, j + 1, k));
          if (k + 1 < n) add_edge(id(i, j, k), id(i, j, k + 1));
        }
  }
  _EDGE* add_edge(int a, int b) {
    _EDGE* e = static_cast<_EDGE*>(blocked_array_alloc(mesh_pools.edges, 1));
    e->start = &nodes[a];
    e->end = &nodes[b];
    e->next = edges;
    e->number = ++no_edges;
    edges = e;
    return e;
  }
  std::vector<_EDGE*> tree_edges() const {
    std::vector<_EDGE*> tree;
    for (_EDGE* e = edges; e != nullptr; e = e->next)
      if (e->flags & EDGE_TREE) tree.push_back(e);
    return tree;
  }
  // Component label of every node over the tree edges alone.
  std::vector<int32_t> tree_components() const {
    std::vector<int32_t> parent(static_cast<size_t>(no_nodes));
    std::iota(parent.begin(), parent.end(), 0);
    std::function<int32_t(int32_t)> find = [&](int32_t i) {
      return parent[i] == i ? i : parent[i] = find(parent[i]);
    };
    for (_EDGE* e : tree_edges())
      parent[find(int32_t(e->start - nodes))] = find(int32_t(e->end - nodes));
    std::vector<int32_t> label(static_cast<size_t>(no_nodes));
    for (int32_t i = 0; i < no_nodes; ++i) label[i] = find(i);
    return label;
  }
  int n_ = 0;
  std::vector<_NODE> table_;
};

TEST_F(TreeGaugeTest, SpanningTreeHasNodesMinusOneEdgesWithoutCycles) {
  build_grid(4);
  mesh_settings.far_boundary_condition = 1;
  identify_tree();
  EXPECT_EQ(tree_edges().size(), static_cast<size_t>(no_nodes - 1));
  const auto label = tree_components();
  for (int32_t i = 1; i < no_nodes; ++i) EXPECT_EQ(label[i], label[0]);
  tree_gauge = -1;
  identify_tree();
  EXPECT_TRUE(tree_edges().empty());
}

TEST_F(TreeGaugeTest, Bn0AndOuterEdgesAreMergedFirst) {
  build_grid(4);
  mesh_settings.far_boundary_condition = 1;
  // The face z = 0 is a Bn0 boundary.
  for (_EDGE* e = edges; e != nullptr; e = e->next)
    if (e->start->position.z == 0 && e->end->position.z == 0) e->flags |= EDGE_BN0;
  identify_tree();
  // One component after the merge: tree edges = nodes - 16 + 1 - 1.
  EXPECT_EQ(tree_edges().size(), static_cast<size_t>(no_nodes - 16));
  for (_EDGE* e : tree_edges()) EXPECT_FALSE(e->flags & EDGE_BN0);
  for (_EDGE* e : tree_edges()) EXPECT_FALSE(e->start->position.z == 0 && e->end->position.z == 0);
  // Outer-boundary edges stay out of the tree unless the boundary is natural.
  for (_EDGE* e = edges; e != nullptr; e = e->next)
    if (e->start->position.x == 3 && e->end->position.x == 3) e->flags |= EDGE_BND;
  mesh_settings.far_boundary_condition = 0;
  identify_tree();
  for (_EDGE* e : tree_edges()) EXPECT_FALSE(e->flags & EDGE_BND);
  mesh_settings.far_boundary_condition = 1;
  identify_tree();
  size_t boundary_tree_edges = 0;
  for (_EDGE* e : tree_edges()) boundary_tree_edges += (e->flags & EDGE_BND) != 0;
  EXPECT_GT(boundary_tree_edges, 0u);
}

TEST_F(TreeGaugeTest, NoTreePathJoinsPeriodicPartners) {
  build_grid(4);
  mesh_settings.far_boundary_condition = 1;
  _PERIODIC_CONDITION condition{};
  condition.kind = 1;
  condition.dx = 3;
  // Nodes of x = 0 pair with x = 3, both ways, as the surface pairing does.
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j) {
      node_add_related(&nodes[id(0, j, k)], &nodes[id(3, j, k)], &condition, 1, 0);
      node_add_related(&nodes[id(3, j, k)], &nodes[id(0, j, k)], &condition, 0, 0);
    }
  // Edges of the x = 0 face have partners on x = 3.
  std::vector<_EDGE*> all;
  for (_EDGE* e = edges; e != nullptr; e = e->next) all.push_back(e);
  for (_EDGE* e : all) {
    if (e->start->position.x != 0 || e->end->position.x != 0) continue;
    for (_EDGE* f : all)
      if (f->start->position.x == 3 && f->end->position.x == 3 &&
          f->start->position.y == e->start->position.y &&
          f->start->position.z == e->start->position.z &&
          f->end->position.y == e->end->position.y && f->end->position.z == e->end->position.z)
        edge_add_related(e, f, &condition);
  }
  identify_tree();
  // Components after merging the 16 pairs: 64 - 16; tree edges one fewer.
  EXPECT_EQ(tree_edges().size(), static_cast<size_t>(no_nodes - 16 - 1));
  const auto label = tree_components();
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j) EXPECT_NE(label[id(0, j, k)], label[id(3, j, k)]);
  for (_EDGE* e : tree_edges()) EXPECT_EQ(edge_partner_count(e), 0u);
}

TEST_F(TreeGaugeTest, AxisTreeKeepsEdgesWithinFifteenDegrees) {
  const double pi = std::acos(-1.0);
  const double w10 = tree_axis_weight(std::sin(pi / 18), 0, std::cos(pi / 18), 2);
  const double w20 = tree_axis_weight(std::sin(pi / 9), 0, std::cos(pi / 9), 2);
  EXPECT_NEAR(w10, 0.970, 1e-3);
  EXPECT_NEAR(w20, 0.883, 1e-3);
  EXPECT_GE(w10, TREE_AXIS_WEIGHT_MIN);
  EXPECT_LT(w20, TREE_AXIS_WEIGHT_MIN);
  build_grid(3);
  mesh_settings.far_boundary_condition = 1;
  tree_gauge = 3;
  identify_tree();
  // Only z edges: a forest of one chain per (x, y) column.
  EXPECT_EQ(tree_edges().size(), 9u * 2u);
  for (_EDGE* e : tree_edges()) EXPECT_NE(e->start->position.z, e->end->position.z);
}

TEST_F(TreeGaugeTest, ConductorEdgesAreTakenFirst) {
  build_grid(2);
  mesh_settings.far_boundary_condition = 1;
  std::vector<_EDGE*> all;
  for (_EDGE* e = edges; e != nullptr; e = e->next) all.push_back(e);
  // Three conducting edges of the face y = 1 that close no loop.
  for (_EDGE* e : all) {
    const bool top = e->start->position.z == 1 && e->end->position.z == 1;
    if (e->start->position.y == 1 && e->end->position.y == 1 && !top) e->flags |= EDGE_CND;
  }
  identify_tree();
  for (_EDGE* e : all) {
    if (e->flags & EDGE_CND) {
      EXPECT_TRUE(e->flags & EDGE_TREE) << e->number;
    }
  }
}

// An eddy-current solve without a scalar potential keeps the unknowns of
// the conductor edges, so its gauge may only fix air edges that close no
// loop once each conductor counts as one node. The conductor: a U of a z
// edge, two x edges and a z edge at y = 0; the air x edges below it close
// the U. The x-axis tree takes the U's x edges but not its z edges.
TEST_F(TreeGaugeTest, AirTreeClosesNoLoopThroughAConductor) {
  for (int32_t option : {0, 1, 3}) {
    SCOPED_TRACE(option);
    build_grid(3);
    mesh_settings.far_boundary_condition = 1;
    tree_gauge = option;
    const auto u_edge = [&](const _EDGE* e) {
      const MY_POINT &a = e->start->position, &b = e->end->position;
      if (a.y != 0 || b.y != 0) return false;
      if (a.z == 1 && b.z == 1) return true;
      return a.x == b.x && (a.x == 0 || a.x == 2) && a.z + b.z == 1;
    };
    for (_EDGE* e = edges; e != nullptr; e = e->next)
      if (u_edge(e)) e->flags |= EDGE_CND;
    identify_tree();
    std::vector<int32_t> parent(static_cast<size_t>(no_nodes));
    std::iota(parent.begin(), parent.end(), 0);
    std::function<int32_t(int32_t)> find = [&](int32_t i) {
      return parent[i] == i ? i : parent[i] = find(parent[i]);
    };
    for (_EDGE* e = edges; e != nullptr; e = e->next)
      if (e->flags & EDGE_CND) parent[find(int32_t(e->start - nodes))] = find(int32_t(e->end - nodes));
    for (_EDGE* e : tree_edges()) {
      if (e->flags & EDGE_CND) continue;
      const int32_t a = find(int32_t(e->start - nodes)), b = find(int32_t(e->end - nodes));
      EXPECT_NE(a, b) << "air tree edge " << e->number << " closes a loop";
      parent[a] = b;
    }
  }
}

// With the electric scalar potential in the dielectric too (an analysis
// variant with node potentials), the potential is held at 0 on both planes
// of B . n = 0, z = 0 and z = 3, which no edge joins: a tree path from one
// to the other would fix the line integral of E between two nodes of the
// same potential. Edge unknowns alone leave each plane its own constant.
TEST_F(TreeGaugeTest, HeldPotentialsAreOneNodeForTheTree) {
  struct CASE {
    int32_t variant, potential_input;
    size_t tree_edges;  // the 32 free nodes joined to one or two held sets
  };
  for (const CASE& c : {CASE{2, 0, 32}, CASE{5, 0, 32}, CASE{0, 0, 33}, CASE{2, 1, 33}}) {
    SCOPED_TRACE(testing::Message() << "variant " << c.variant << ", without phi " << c.potential_input);
    build_grid(4);
    mesh_settings.far_boundary_condition = 1;
    analysis_type.analysis_variant = c.variant;
    analysis_type.analysis_ac = 1;
    potential_without_phi_input = c.potential_input;
    for (int32_t i = 0; i < no_nodes; ++i) {
      nodes[i].material_flags |= NODE_DIELECTRIC;
      if (nodes[i].position.z == 0 || nodes[i].position.z == 3) nodes[i].Bn0 = 1;
    }
    for (_EDGE* e = edges; e != nullptr; e = e->next)
      if (e->start->Bn0 != 0 && e->end->Bn0 != 0 && e->start->position.z == e->end->position.z)
        e->flags |= EDGE_BN0;
    identify_tree();
    EXPECT_EQ(tree_edges().size(), c.tree_edges);
  }
}

}  // namespace

// The edges of a coil region's faces (source-region code set) hold the whole
// potential beside the region's reduced one: no tree takes them, not even
// the conductor pass for a conductor's surface under POTENTIAL 2 (node
// potentials in the conductor, whose tree edges lose their unknowns), and
// the tree still spans every node through the edges that leave the face.
// Under a scalar-potential region (POTENTIAL 1) the coil has no such edges.
TEST_F(TreeGaugeTest, CoilRegionFacesStayOutOfTheTree) {
  build_grid(4);
  mesh_settings.far_boundary_condition = 1;
  potential_without_phi = 0;
  // The face z = 1 between the coil's region and a conductor.
  std::vector<_EDGE*> face;
  for (_EDGE* e = edges; e != nullptr; e = e->next)
    if (e->start->position.z == 1 && e->end->position.z == 1) {
      e->flags |= EDGE_CND | (1u << EDGE_INT_SHIFT);
      face.push_back(e);
    }
  identify_tree();
  EXPECT_EQ(tree_edges().size(), static_cast<size_t>(no_nodes - 1));
  const auto label = tree_components();
  for (int32_t i = 1; i < no_nodes; ++i) EXPECT_EQ(label[i], label[0]);
  for (_EDGE* e : face) EXPECT_FALSE(e->flags & EDGE_TREE) << e->number;
  potential_option_b = 1;
  EXPECT_FALSE(coil_interface_edge(face[0]));
  potential_option_b = 0;
  EXPECT_TRUE(coil_interface_edge(face[0]));
  potential_without_phi = 1;
}
