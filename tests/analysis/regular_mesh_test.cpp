// The tables of a regular-mesh region on small stacks of hexahedra: a ring
// that closes a full turn and a bar translated over one period, and the
// up-wind links built on them.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/regular_mesh_region.h"
#include "fem/element_types.h"
#include "io/initial_conditions.h"
#include "io/potential_gauge.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "mesh/partner_lists.h"
#include "potential/unknown_list.h"
#include "potential/upwind_links.h"
#include "property/mat_property.h"
#include "support/job_fixture.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// A stack of layers of a 2 x 2 grid of columns (a, b) in {0, 1}^2: layer l
// of column (a, b) at place(a, b, l). Hexahedra between consecutive layers,
// of material 1. The closing layer is layer 0 again (a full turn) or its own
// nodes, the images of layer 0 (sign bit set on the base node).
class RegularMeshTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    create_mesh_pools();
    hexahedron.node_count = 8;
    material.mat_id = 1;
    ids[0] = 1;
    region.material_ids = ids;
    region.material_count = 1;
    regular_mesh_regions = {1, &region};
  }
  void TearDown() override {
    std::free(region.nodes);
    std::free(region.parallel);
    std::free(region.transverse);
    regular_mesh_regions = {0, nullptr};
    no_nodes = no_edges = no_v_elements = 0;
    nodes = nullptr, edges = nullptr, v_elements = nullptr;
    mesh_settings.periodic_condition_count = 0;
    mesh_settings.periodic_conditions = nullptr;
    fixed_coordinate = 0;
    potential_without_phi = 1;
    phi_option = 1;
    free_unknown_list_pools();
    free_mesh_pools();
    JobFolderTest::TearDown();
  }

  // layers of hexahedra; closed: a full turn (no nodes of their own in the
  // last layer). Edges are given in an order that runs some of them against
  // the stack, so that the signs are exercised.
  template <typename PLACE>
  void make_stack(int32_t layers, bool closed, PLACE place) {
    const int32_t planes = closed ? layers : layers + 1;
    node_store.assign(static_cast<size_t>(4 * planes), _NODE{});
    for (int32_t l = 0; l < planes; ++l)
      for (int32_t c = 0; c < 4; ++c) {
        _NODE& node = node_store[static_cast<size_t>(4 * l + c)];
        node.position = place(c % 2, c / 2, l);
        node.number = 4 * l + c + 1;
      }
    const auto at = [&](int32_t l, int32_t c) { return &node_store[(4 * (l % planes) + c)]; };
    edge_store.clear();
    edge_store.reserve(static_cast<size_t>(8 * planes));
    const auto add = [&](_NODE* a, _NODE* b) {
      _EDGE e{};
      e.number = static_cast<int32_t>(edge_store.size()) + 1;
      e.start = a, e.end = b;
      edge_store.push_back(e);
    };
    const int32_t ring[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
    for (int32_t l = 0; l < planes; ++l)
      for (const auto& p : ring) add(at(l, p[0]), at(l, p[1]));
    for (int32_t l = 0; l < layers; ++l)
      for (int32_t c = 0; c < 4; ++c)
        // Column 1 runs against the stack.
        c == 1 ? add(at(l + 1, c), at(l, c)) : add(at(l, c), at(l + 1, c));
    element_nodes.assign(static_cast<size_t>(8 * layers), nullptr);
    element_store.assign(static_cast<size_t>(layers), _V_ELEMENT{});
    for (int32_t l = 0; l < layers; ++l) {
      for (int32_t c = 0; c < 4; ++c) {
        element_nodes[static_cast<size_t>(8 * l + c)] = at(l, c);
        element_nodes[static_cast<size_t>(8 * l + 4 + c)] = at(l + 1, c);
      }
      element_store[l].type = &hexahedron;
      element_store[l].nodes = &element_nodes[static_cast<size_t>(8 * l)];
      element_store[l].material.property = &material;
    }
    if (!closed)
      for (int32_t c = 0; c < 4; ++c)
        node_add_related(at(0, c), at(layers, c), &condition, 1, 0);
    nodes = node_store.data();
    no_nodes = static_cast<int32_t>(node_store.size());
    edges = edge_store.data();
    no_edges = static_cast<int32_t>(edge_store.size());
    v_elements = element_store.data();
    no_v_elements = layers;
    region.layers = layers;
    region.full_turn = closed ? 1 : 0;
    mesh_settings.periodic_condition_count = 1;
    mesh_settings.periodic_conditions = &condition;
  }
  // A ring between r = 1 and 2, z = 0 and 1, over a full turn.
  void make_ring(int32_t layers) {
    condition = {};
    condition.kind = 2;
    condition.angle = 2.0 * pi;
    region.rotation = 1;
    region.pitch = 2.0 * pi / layers;
    initial_phase = 0.0;
    make_stack(layers, true, [&](int32_t a, int32_t b, int32_t l) {
      const double t = l * region.pitch;
      return MY_POINT{(1.0 + a) * std::cos(t), (1.0 + a) * std::sin(t), double(b)};
    });
  }
  // A unit bar along x translated by (0, 0, 3) in layers of 1.
  void make_bar(int32_t layers) {
    condition = {};
    condition.kind = 1;
    condition.dz = 3.0;
    region.rotation = 0;
    region.direction[2] = 3.0;
    region.pitch = 3.0 / layers;
    make_stack(layers, false, [&](int32_t a, int32_t b, int32_t l) {
      return MY_POINT{double(a), double(b), l * region.pitch};
    });
  }
  std::string failure() {
    try {
      build_regular_mesh();
    } catch (const std::logic_error& e) {
      return e.what();
    }
    return "no failure";
  }
  const _NODE* node(int32_t l, int32_t j) const {
    return region.nodes[static_cast<size_t>(l) * region.nodes_per_layer + j];
  }
  const _REGULAR_EDGE_ENTRY& parallel(int32_t l, int32_t j) const {
    return region.parallel[static_cast<size_t>(l) * region.nodes_per_layer + j];
  }
  const _REGULAR_TRANSVERSE_ENTRY& transverse(int32_t l, int32_t i) const {
    return region.transverse[static_cast<size_t>(l) * region.transverse_per_layer + i];
  }
  // Every table entry against the geometry: parallel edges join the nodes of
  // one column in consecutive layers with the sign of their direction,
  // transverse edges of layer l lie over their base edge with its sign.
  void expect_consistent_tables() {
    const int32_t L = region.layers, n = region.nodes_per_layer, m = region.transverse_per_layer;
    for (int32_t l = 0; l < L; ++l)
      for (int32_t j = 0; j < n; ++j) {
        const _REGULAR_EDGE_ENTRY& p = parallel(l, j);
        ASSERT_NE(p.edge, nullptr) << l << " " << j;
        const _NODE* lower = p.sign > 0 ? p.edge->start : p.edge->end;
        const _NODE* upper = p.sign > 0 ? p.edge->end : p.edge->start;
        EXPECT_EQ(lower, node(l, j));
        EXPECT_EQ(upper, node(l + 1, j));
      }
    for (int32_t l = 0; l <= L - region.full_turn; ++l)
      for (int32_t i = 0; i < m; ++i) {
        const _REGULAR_TRANSVERSE_ENTRY& t = transverse(l, i);
        ASSERT_NE(t.edge, nullptr);
        const _NODE* first = t.sign > 0 ? t.edge->start : t.edge->end;
        const _NODE* second = t.sign > 0 ? t.edge->end : t.edge->start;
        EXPECT_EQ(first, node(l, t.first));
        EXPECT_EQ(second, node(l, t.second));
      }
  }

  _PERIODIC_CONDITION condition{};
  _V_ELEMENT_TYPE hexahedron{};
  _MAT_PROPERTY material{};
  int32_t ids[1] = {};
  _REGULAR_MESH_REGION region{};
  std::vector<_NODE> node_store;
  std::vector<_EDGE> edge_store;
  std::vector<_NODE*> element_nodes;
  std::vector<_V_ELEMENT> element_store;
};

TEST_F(RegularMeshTest, FullTurnClosesLayerLastOnLayerZero) {
  make_ring(8);
  build_regular_mesh();
  EXPECT_EQ(region.nodes_per_layer, 4);
  EXPECT_EQ(region.transverse_per_layer, 4);
  for (int32_t j = 0; j < 4; ++j) {
    EXPECT_EQ(node(8, j), node(0, j));  // the last row repeats the base
    EXPECT_NEAR(std::atan2(node(3, j)->position.y, node(3, j)->position.x), 3 * pi / 4, 1e-12);
  }
  expect_consistent_tables();
  // The edge between layer 7 and layer 0, seen from layer 7: column 1 runs
  // from layer 0 back to layer 7, against the stack.
  EXPECT_EQ(parallel(7, 1).sign, -1);
  EXPECT_EQ(parallel(7, 0).sign, 1);
  EXPECT_EQ(parallel(7, 0).edge->end, node(0, 0));
}

TEST_F(RegularMeshTest, TranslationStacksTheImagesAsTheClosingLayer) {
  make_bar(3);
  build_regular_mesh();
  EXPECT_EQ(region.nodes_per_layer, 4);
  EXPECT_NE(node(3, 0), node(0, 0));
  EXPECT_DOUBLE_EQ(node(3, 2)->position.z, 3.0);
  expect_consistent_tables();
}

TEST_F(RegularMeshTest, UpwindLinksFollowTheBuiltStack) {
  make_bar(3);
  build_regular_mesh();
  // Unknown k + 1 on edge k; nodes 100 + number.
  for (_EDGE& e : edge_store) e.unknowns = add_unknown_link_entry(nullptr, A_EDGE, e.number, 1.0);
  for (_NODE& n : node_store)
    n.unknowns = add_unknown_link_entry(nullptr, PHI_NODE, 100 + n.number, 1.0);
  potential_without_phi = 0;
  phi_option = 0;
  define_upwind_links();
  const auto link = [](const _UNKNOWN_LIST* list, int32_t code) {
    const _UNKNOWN_LINK* l = find_unknown_link(list, code);
    return l == nullptr ? std::make_pair(0, 0.0) : std::make_pair(l->unknown, l->coefficient);
  };
  // Parallel edge of layer 1, column 1 (against the stack): its up-wind is
  // the one of layer 0, also against it, so the signs cancel.
  const _REGULAR_EDGE_ENTRY& p = parallel(1, 1);
  EXPECT_EQ(link(p.edge->unknowns, UPWIND), std::make_pair(parallel(0, 1).edge->number, 1.0));
  // The first layer's up-wind closes over the period on the last layer.
  EXPECT_EQ(link(parallel(0, 2).edge->unknowns, UPWIND).first, parallel(2, 2).edge->number);
  // The extra layer's transverse edges lead down-wind to layer 1.
  EXPECT_EQ(link(transverse(3, 0).edge->unknowns, DOWNWIND).first, transverse(1, 0).edge->number);
  EXPECT_EQ(link(node(2, 3)->unknowns, DOWNWIND).first, 100 + node(3, 3)->number);
}

// A quarter turn in 3 layers of prisms about the axis: the two axis nodes
// (z = 0, 1) and the axis edge between them stand in every layer, the rim
// nodes (r = 1) turn, and the rim's base nodes lie on the first periodic
// face.
TEST_F(RegularMeshTest, NodesAndEdgesOnTheAxisStandInEveryLayer) {
  const int32_t L = 3;
  condition = {};
  condition.kind = 2;
  condition.angle = pi / 2;
  region.rotation = 1;
  region.pitch = pi / 2 / L;
  region.layers = L;
  region.full_turn = 0;
  node_store.assign(2 + 2 * (L + 1), _NODE{});
  node_store[1].position = {0.0, 0.0, 1.0};
  for (int32_t l = 0; l <= L; ++l)
    for (int32_t z = 0; z < 2; ++z) {
      const double t = l * region.pitch;
      node_store[2 + 2 * l + z].position = {std::cos(t), std::sin(t), double(z)};
    }
  for (size_t i = 0; i < node_store.size(); ++i) node_store[i].number = int32_t(i) + 1;
  const auto rim = [&](int32_t l, int32_t z) { return &node_store[2 + 2 * l + z]; };
  edge_store.clear();
  const auto add = [&](_NODE* a, _NODE* b) {
    _EDGE e{};
    e.number = static_cast<int32_t>(edge_store.size()) + 1;
    e.start = a, e.end = b;
    edge_store.push_back(e);
  };
  add(&node_store[0], &node_store[1]);
  for (int32_t l = 0; l <= L; ++l) {
    add(&node_store[0], rim(l, 0));
    add(rim(l, 1), &node_store[1]);
    add(rim(l, 0), rim(l, 1));
  }
  for (int32_t l = 0; l < L; ++l)
    for (int32_t z = 0; z < 2; ++z) add(rim(l, z), rim(l + 1, z));
  element_nodes.clear();
  for (int32_t l = 0; l < L; ++l)
    for (_NODE* p : {&node_store[0], rim(l, 0), rim(l + 1, 0), &node_store[1], rim(l, 1),
                     rim(l + 1, 1)})
      element_nodes.push_back(p);
  _V_ELEMENT_TYPE prism{};
  prism.node_count = 6;
  element_store.assign(L, _V_ELEMENT{});
  for (int32_t l = 0; l < L; ++l) {
    element_store[l].type = &prism;
    element_store[l].nodes = &element_nodes[static_cast<size_t>(6 * l)];
    element_store[l].material.property = &material;
  }
  for (int32_t z = 0; z < 2; ++z) node_add_related(rim(0, z), rim(L, z), &condition, 1, 0);
  nodes = node_store.data();
  no_nodes = static_cast<int32_t>(node_store.size());
  edges = edge_store.data();
  no_edges = static_cast<int32_t>(edge_store.size());
  v_elements = element_store.data();
  no_v_elements = L;
  mesh_settings.periodic_condition_count = 1;
  mesh_settings.periodic_conditions = &condition;

  build_regular_mesh();
  ASSERT_EQ(region.nodes_per_layer, 4);
  ASSERT_EQ(region.transverse_per_layer, 4);
  for (int32_t l = 0; l <= L; ++l) {
    EXPECT_EQ(node(l, 0), &node_store[0]);
    EXPECT_EQ(node(l, 1), &node_store[1]);
    EXPECT_EQ(node(l, 2), rim(l, 0));
    EXPECT_EQ(transverse(l, 0).edge, &edge_store[0]);  // the axis edge
  }
  for (int32_t l = 0; l < L; ++l) {
    EXPECT_EQ(parallel(l, 0).edge, nullptr);  // no parallel edges on the axis
    EXPECT_EQ(parallel(l, 3).edge->end, rim(l + 1, 1));
  }
  // Layer 2's edge from the rim down to the axis top runs as its base edge.
  const _REGULAR_TRANSVERSE_ENTRY& spoke = transverse(2, 2);
  EXPECT_EQ(spoke.edge->start, rim(2, 1));
  EXPECT_EQ(spoke.sign, 1);

  // The axis edge and nodes are their own up-wind neighbours: the layers
  // of a still axis differ by nothing.
  for (_EDGE& e : edge_store) e.unknowns = add_unknown_link_entry(nullptr, A_EDGE, e.number, 1.0);
  for (_NODE& nd : node_store)
    nd.unknowns = add_unknown_link_entry(nullptr, PHI_NODE, 100 + nd.number, 1.0);
  potential_without_phi = 0;
  phi_option = 0;
  define_upwind_links();
  const _UNKNOWN_LINK* up = find_unknown_link(edge_store[0].unknowns, UPWIND);
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->unknown, 1);
  EXPECT_EQ(up->coefficient, 1.0);
  EXPECT_EQ(find_unknown_link(node_store[1].unknowns, DOWNWIND)->unknown, 102);
}

TEST_F(RegularMeshTest, RefusesAMeshThatIsNoStackOfItsLayers) {
  make_ring(8);
  region.layers = 4;  // the mesh has 8
  region.pitch = 2.0 * pi / 4;
  EXPECT_NE(failure().find("Regular-mesh region 1"), std::string::npos);

  make_ring(8);
  node_store[9].position.z += 0.3;  // off its column
  EXPECT_NE(failure().find("node 10 lies above none of its base nodes"), std::string::npos);

  make_bar(3);
  node_store[0].related = nullptr;  // base node 1 lost its partner
  EXPECT_NE(failure().find("node 1"), std::string::npos);
}

TEST_F(RegularMeshTest, SharedBaseNodesMarkTheirParallelEdges) {
  make_bar(3);
  // A second region of the same elements shares every base node; with
  // FIXED_COORDINATE the edges are left alone.
  _REGULAR_MESH_REGION both[2] = {region, region};
  regular_mesh_regions = {2, both};
  build_regular_mesh();
  fixed_coordinate = 1;
  connect_regular_mesh_regions();
  for (const _EDGE& e : edge_store) EXPECT_EQ(e.flags & EDGE_LAYERED, 0u);
  fixed_coordinate = 0;
  connect_regular_mesh_regions();
  int32_t marked = 0;
  for (const _EDGE& e : edge_store) marked += (e.flags & EDGE_LAYERED) != 0;
  EXPECT_EQ(marked, 12);  // the parallel edges: 3 layers of 4
  for (_REGULAR_MESH_REGION& r : both) {
    std::free(r.nodes);
    std::free(r.parallel);
    std::free(r.transverse);
  }
  regular_mesh_regions = {1, &region};
}

}  // namespace
