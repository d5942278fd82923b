// The tree gauge of sliding models: the edges taken are a forest that
// reaches every node next to the sliding face inside the sliding elements.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "mesh/interface_services.h"
#include "mesh/meshed_model.h"

namespace {

TEST(SlidingTree, IsAForestOfTheEdgesLeavingTheFace) {
  // An n x n x 3 grid of nodes; cubes of the lowest layer are sliding
  // elements and the plane z = 0 is the sliding face.
  const int n = 4;
  auto id = [&](int i, int j, int k) { return (k * n + j) * n + i; };
  std::vector<_NODE> node_table(static_cast<size_t>(n * n * 3));
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        _NODE& node = node_table[static_cast<size_t>(id(i, j, k))];
        node = _NODE{};
        node.position = {double(i), double(j), double(k)};
        node.sliding_face = k == 0 ? 1 : 0;
      }
  std::vector<_EDGE> edge_table;
  edge_table.reserve(static_cast<size_t>(3 * n * n * 3));
  std::vector<std::vector<int>> edge_at(node_table.size(), std::vector<int>(node_table.size(), -1));
  auto edge = [&](int a, int b) {
    if (edge_at[a][b] < 0) {
      _EDGE e = {};
      e.start = &node_table[static_cast<size_t>(a)];
      e.end = &node_table[static_cast<size_t>(b)];
      e.slide = node_table[a].sliding_face != 0 && node_table[b].sliding_face != 0 ? 1 : 0;
      edge_at[a][b] = static_cast<int>(edge_table.size());
      edge_table.push_back(e);
    }
    return edge_at[a][b];
  };
  _V_ELEMENT_TYPE cube = {};
  cube.edge_count = 12;
  std::vector<_V_ELEMENT> elements;
  std::vector<std::vector<int>> element_edges;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j + 1 < n; ++j)
      for (int i = 0; i + 1 < n; ++i) {
        std::vector<int> e;
        for (int a = 0; a < 2; ++a)
          for (int b = 0; b < 2; ++b) {
            e.push_back(edge(id(i, j + a, k + b), id(i + 1, j + a, k + b)));
            e.push_back(edge(id(i + a, j, k + b), id(i + a, j + 1, k + b)));
            e.push_back(edge(id(i + a, j + b, k), id(i + a, j + b, k + 1)));
          }
        element_edges.push_back(e);
      }
  // Two diagonals of the first cube: the first joins two components, the
  // second would close a loop.
  element_edges[0].push_back(edge(id(0, 0, 0), id(1, 0, 1)));
  element_edges[0].push_back(edge(id(1, 0, 0), id(0, 0, 1)));
  _V_ELEMENT_TYPE cube_with_diagonals = cube;
  cube_with_diagonals.edge_count = 14;
  std::vector<std::vector<_EDGE*>> refs;
  for (size_t c = 0; c < element_edges.size(); ++c) {
    std::vector<_EDGE*> r;
    for (int e : element_edges[c]) r.push_back(&edge_table[static_cast<size_t>(e)]);
    refs.push_back(r);
  }
  for (size_t c = 0; c < refs.size(); ++c) {
    _V_ELEMENT v = {};
    v.type = c == 0 ? &cube_with_diagonals : &cube;
    v.edges = refs[c].data();
    v.flags = c < static_cast<size_t>((n - 1) * (n - 1)) ? V_ELEMENT_SLIDE : 0u;
    elements.push_back(v);
  }
  for (size_t i = 1; i < edge_table.size(); ++i) edge_table[i - 1].next = &edge_table[i];
  for (_EDGE& e : edge_table) e.flags = EDGE_TREE;  // cleared first
  reset_mesh_view();
  nodes = node_table.data();
  no_nodes = static_cast<int32_t>(node_table.size());
  edges = edge_table.data();
  no_edges = static_cast<int32_t>(edge_table.size());
  v_elements = elements.data();
  no_v_elements = static_cast<int32_t>(elements.size());

  analysis_type.motion_sliding = 0;
  EXPECT_THROW(build_sliding_tree(), std::invalid_argument);
  analysis_type.motion_sliding = 1;
  build_sliding_tree();
  // No taken edge closes a loop; the taken edges are the n x n edges from
  // the face up into the sliding layer and the first diagonal.
  std::vector<int> parent(node_table.size());
  std::iota(parent.begin(), parent.end(), 0);
  std::function<int(int)> find = [&](int i) {
    return parent[i] == i ? i : parent[i] = find(parent[i]);
  };
  int taken = 0;
  for (const _EDGE& e : edge_table) {
    if ((e.flags & EDGE_TREE) == 0) continue;
    ++taken;
    EXPECT_EQ(e.start->sliding_face, 1);
    EXPECT_EQ(e.slide, 0);
    const int a = find(static_cast<int>(e.start - nodes)),
              b = find(static_cast<int>(e.end - nodes));
    EXPECT_NE(a, b);
    parent[b] = a;
  }
  EXPECT_EQ(taken, n * n + 1);
  EXPECT_NE(edge_table[static_cast<size_t>(edge_at[id(0, 0, 0)][id(1, 0, 1)])].flags & EDGE_TREE,
            0u);
  EXPECT_EQ(edge_table[static_cast<size_t>(edge_at[id(1, 0, 0)][id(0, 0, 1)])].flags & EDGE_TREE,
            0u);
  analysis_type = _ANALYSIS_TYPE{};
  reset_mesh_view();
}

}  // namespace
