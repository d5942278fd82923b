#include "mesh/mesh_definition.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/blocked_array.h"
#include "mesh/boundary_planes.h"
#include "mesh/edge_numbering.h"
#include "mesh/partner_lists.h"
#include "mesh_chain_fixture.h"
#include "support/native_grid.h"

namespace {

class MeshDefinitionTest : public MeshChainTest {
 protected:
  void read_grid(int32_t nx, int32_t ny, int32_t nz, bool tetra) {
    ASSERT_TRUE(write_native_grid(path("pre_geom"), nx, ny, nz, tetra));
    read(meshed_models);
  }
  static std::vector<_EDGE*> chain() {
    std::vector<_EDGE*> all;
    for (_EDGE* e = edges; e != nullptr; e = e->next) all.push_back(e);
    return all;
  }
  // Components of the node graph over the edges that pass the test.
  static std::vector<int32_t> components(const std::function<bool(const _EDGE*)>& use) {
    std::vector<int32_t> parent(static_cast<size_t>(no_nodes));
    std::iota(parent.begin(), parent.end(), 0);
    std::function<int32_t(int32_t)> find = [&](int32_t i) {
      return parent[i] == i ? i : parent[i] = find(parent[i]);
    };
    for (_EDGE* e : chain())
      if (use(e)) parent[find(int32_t(e->start - nodes))] = find(int32_t(e->end - nodes));
    std::vector<int32_t> label(static_cast<size_t>(no_nodes));
    for (int32_t i = 0; i < no_nodes; ++i) label[i] = find(i);
    return label;
  }
  static int32_t count_tree_edges() {
    int32_t n = 0;
    for (_EDGE* e : chain()) n += (e->flags & EDGE_TREE) != 0;
    return n;
  }
  static int32_t count_nodes(const std::function<bool(const _NODE&)>& test) {
    int32_t n = 0;
    for (int32_t i = 0; i < no_nodes; ++i) n += test(nodes[i]);
    return n;
  }
  static bool tree_is_forest() {
    // A forest has exactly nodes - components edges.
    const auto label = components([](const _EDGE* e) { return (e->flags & EDGE_TREE) != 0; });
    int32_t roots = 0;
    for (int32_t i = 0; i < no_nodes; ++i) roots += label[i] == i;
    return count_tree_edges() == no_nodes - roots;
  }
};

TEST_F(MeshDefinitionTest, HexahedralGridEdgesDirectionsAndTree) {
  const int32_t nx = 3, ny = 2, nz = 4;
  read_grid(nx, ny, nz, false);
  define_mesh(meshed_models);
  load_mesh_view(meshed_models);
  EXPECT_EQ(no_edges, grid_edge_count(nx, ny, nz, false));
  EXPECT_EQ(meshed_models->no_edges, no_edges);
  // Edges are numbered from the head of the chain, every number once.
  std::vector<int32_t> numbers;
  for (_EDGE* e : chain()) numbers.push_back(e->number);
  for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], int32_t(i + 1));
  // The direction bit of every element edge tells how it runs along the shared edge.
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    for (int32_t k = 0; k < e.type->edge_count; ++k) {
      _NODE* a = e.nodes[e.type->edge_nodes[k][0] - 1];
      _NODE* b = e.nodes[e.type->edge_nodes[k][1] - 1];
      const _EDGE* edge = e.edges[k];
      ASSERT_TRUE((edge->start == a && edge->end == b) || (edge->start == b && edge->end == a));
      EXPECT_EQ(bit_test(e.edge_directions, k) != 0, edge->start == a);
    }
    EXPECT_NE(e.center, nullptr);
  }
  // Centre of the first cell.
  EXPECT_DOUBLE_EQ(v_elements[0].center->x, 0.5);
  EXPECT_DOUBLE_EQ(v_elements[0].center->z, 0.5);
  // Outer nodes carry bnd; the outer boundary is merged before the tree, so
  // the tree has one edge per interior node and no outer edge.
  const int32_t interior = (nx - 1) * (ny - 1) * (nz - 1);
  EXPECT_EQ(count_nodes([](const _NODE& n) { return (n.flags & NODE_BND) != 0; }),
            no_nodes - interior);
  EXPECT_EQ(count_tree_edges(), interior);
  for (_EDGE* e : chain()) EXPECT_FALSE((e->flags & EDGE_TREE) && (e->flags & EDGE_BND));
  EXPECT_TRUE(tree_is_forest());
  EXPECT_EQ(no_s_elements, 0);
  const std::string check = check_text();
  for (const char* line :
       {"end of define_edges\n", "end of define_nodes\n", "end of define_surface\n",
        "end of define_v_elements\n", "end of set_potential_region_on_edges\n"})
    EXPECT_NE(check.find(line), std::string::npos) << line;
}

// The edge numbering against a plain reference: a map from node pairs walked
// in the same order (volume elements, then input surface elements), giving
// each new pair the next edge, oriented as first met. The last edge made is
// number 1; cnd comes from any conducting element; forward is the direction
// the last volume element gave. With one thread and with several.
TEST_F(MeshDefinitionTest, EdgeNumberingMatchesAPairMapWalkedInElementOrder) {
  const int32_t nx = 3, ny = 2, nz = 2;
  ASSERT_TRUE(write_native_grid(path("pre_geom"), nx, ny, nz, true));
  // A triangle on the bottom face, of a conducting (thin-conductor) kind,
  // over nodes also used by the tetrahedra.
  std::string text = read_text_file(path("pre_geom"));
  text.insert(text.rfind("-1"), "9999 203 5 1 2 6\n");
  write_text_file(path("pre_geom"), text);
  read(meshed_models);
  load_mesh_view(meshed_models);
  // Every third tetrahedron conducts; the triangle is a thin conductor.
  for (int32_t i = 0; i < no_v_elements; i += 3) v_elements[i].material.id = CONDUCTING_MAT_ID;
  input_s_elements[0].kind = S_KIND_THIN_CONDUCTOR;
  // The node table in a scattered order, as a mesh generator leaves it.
  std::vector<_NODE> moved(nodes, nodes + no_nodes);
  std::vector<int32_t> place(static_cast<size_t>(no_nodes));
  for (int32_t i = 0; i < no_nodes; ++i) place[i] = (i * 7) % no_nodes;  // 7 is prime to 36
  for (int32_t i = 0; i < no_nodes; ++i) moved[place[i]] = nodes[i];
  auto remap = [&](_NODE** list, int32_t n) {
    for (int32_t k = 0; k < n; ++k) list[k] = &nodes[place[list[k] - nodes]];
  };
  std::copy(moved.begin(), moved.end(), nodes);
  for (int32_t i = 0; i < no_v_elements; ++i)
    remap(v_elements[i].nodes, v_elements[i].type->node_count);
  remap(input_s_elements[0].nodes, input_s_elements[0].type->node_count);

  struct REF_EDGE {
    _NODE* start;
    _NODE* end;
    int32_t created;
    bool cnd;
    bool forward;
  };
  std::map<std::pair<_NODE*, _NODE*>, REF_EDGE> reference;
  auto visit = [&](_NODE* a, _NODE* b, bool cnd, bool volume) {
    auto key = std::make_pair(std::min(a, b), std::max(a, b));
    auto it = reference.find(key);
    if (it == reference.end())
      it = reference.emplace(key, REF_EDGE{a, b, int32_t(reference.size()), false, false}).first;
    it->second.cnd = it->second.cnd || cnd;
    if (volume) it->second.forward = it->second.start == a;
  };
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    for (int32_t k = 0; k < e.type->edge_count; ++k)
      visit(e.nodes[e.type->edge_nodes[k][0] - 1], e.nodes[e.type->edge_nodes[k][1] - 1],
            e.material.id == CONDUCTING_MAT_ID, true);
  }
  const _S_ELEMENT& s = input_s_elements[0];
  for (int32_t k = 0; k < s.type->edge_count; ++k)
    visit(s.nodes[s.type->edge_nodes[k][0] - 1], s.nodes[s.type->edge_nodes[k][1] - 1], true,
          false);

  // The serial walk and the threaded one give the same edges.
  const int32_t threads_before = omp_get_max_threads();
  for (int32_t threads : {1, 3}) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    // A mesh this small takes the serial walk in define_edges.
    if (threads == 1)
      define_edges();
    else
      define_edges_in_parallel();
    ASSERT_EQ(no_edges, int32_t(reference.size()));
    EXPECT_EQ(no_edges, grid_edge_count(nx, ny, nz, true));
    for (const auto& entry : reference) {
      const REF_EDGE& r = entry.second;
      _EDGE* edge = nullptr;
      // The element lists hold the edge; find it through a volume element or
      // the triangle that has both nodes.
      auto search = [&](_NODE* const* list, _EDGE* const* edge_list, const auto* type) {
        for (int32_t k = 0; k < type->edge_count; ++k) {
          _NODE* a = list[type->edge_nodes[k][0] - 1];
          _NODE* b = list[type->edge_nodes[k][1] - 1];
          if (std::min(a, b) == entry.first.first && std::max(a, b) == entry.first.second) {
            edge = edge_list[k];
          }
        }
      };
      for (int32_t i = 0; i < no_v_elements && edge == nullptr; ++i)
        search(v_elements[i].nodes, v_elements[i].edges, v_elements[i].type);
      if (edge == nullptr) search(s.nodes, s.edges, s.type);
      ASSERT_NE(edge, nullptr);
      EXPECT_EQ(edge->start, r.start);
      EXPECT_EQ(edge->end, r.end);
      EXPECT_EQ(edge->number, no_edges - r.created);
      EXPECT_EQ((edge->flags & EDGE_CND) != 0, r.cnd);
      EXPECT_EQ((edge->flags & EDGE_FORWARD) != 0, r.forward);
    }
    // Direction bits of every element: set where the element runs along the edge.
    for (int32_t i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT& e = v_elements[i];
      for (int32_t k = 0; k < e.type->edge_count; ++k)
        ASSERT_EQ(bit_test(e.edge_directions, k) != 0,
                  e.edges[k]->start == e.nodes[e.type->edge_nodes[k][0] - 1]);
    }
    for (int32_t k = 0; k < s.type->edge_count; ++k)
      EXPECT_EQ(bit_test(&s.edge_directions, k) != 0,
                s.edges[k]->start == s.nodes[s.type->edge_nodes[k][0] - 1]);
    // The chain runs from number 1 up.
    int32_t number = 0;
    for (_EDGE* e : chain()) ASSERT_EQ(e->number, ++number);
    EXPECT_EQ(number, no_edges);
  }
  omp_set_num_threads(threads_before);
}

TEST_F(MeshDefinitionTest, TetrahedralGridSpanningTreeWithFarBoundary) {
  const int32_t nx = 3, ny = 3, nz = 2;
  mesh_settings.far_boundary_condition = 1;
  read_grid(nx, ny, nz, true);
  define_mesh(meshed_models);
  load_mesh_view(meshed_models);
  EXPECT_EQ(no_v_elements, 6 * nx * ny * nz);
  EXPECT_EQ(no_edges, grid_edge_count(nx, ny, nz, true));
  // Every interior face was matched: nothing is left but the outer faces,
  // whose nodes are exactly the outer nodes of the grid.
  EXPECT_EQ(count_nodes([](const _NODE& n) { return (n.flags & NODE_BND) != 0; }),
            no_nodes - (nx - 1) * (ny - 1) * (nz - 1));
  // With outer edges allowed in the tree it spans the whole (connected) mesh.
  EXPECT_EQ(count_tree_edges(), no_nodes - 1);
  EXPECT_TRUE(tree_is_forest());
}

TEST_F(MeshDefinitionTest, Bn0PlaneFixesItsFaceAndKeepsTheTreeOffIt) {
  mesh_settings.far_boundary_condition = 1;
  mesh_settings.bn0_planes = add_plane(nullptr, 1, 0, 0, 0);  // x = 0
  read_grid(2, 2, 2, false);
  define_mesh(meshed_models);
  load_mesh_view(meshed_models);
  for (int32_t i = 0; i < no_nodes; ++i)
    EXPECT_EQ(nodes[i].Bn0, nodes[i].position.x == 0 ? 1 : 0) << nodes[i].number;
  int32_t fixed = 0;
  for (_EDGE* e : chain()) {
    const bool on_plane = e->start->position.x == 0 && e->end->position.x == 0;
    EXPECT_EQ((e->flags & EDGE_BN0) != 0, on_plane);
    EXPECT_FALSE((e->flags & EDGE_TREE) && (e->flags & EDGE_BN0));
    fixed += on_plane;
  }
  EXPECT_EQ(fixed, 12);
  // The 9 plane nodes are one component: 27 - 9 + 1 components, one tree.
  EXPECT_EQ(count_tree_edges(), 27 - 9);
}

TEST_F(MeshDefinitionTest, RegionInterfaceGivesOneGeneratedFaceFromTheRegionZeroSide) {
  read_grid(2, 1, 1, false);
  _V_ELEMENT* v = meshed_models->v_elements;
  v[1].flags |= 2u << V_ELEMENT_RGN_SHIFT;  // second cube in region 2
  define_mesh(meshed_models);
  load_mesh_view(meshed_models);
  ASSERT_EQ(no_s_elements, 1);
  const _S_ELEMENT* s = s_elements;
  EXPECT_EQ(s->material.code, 2);
  EXPECT_EQ(s->number, 1);
  for (int32_t k = 0; k < s->type->node_count; ++k) {
    EXPECT_DOUBLE_EQ(s->nodes[k]->position.x, 1.0);
    EXPECT_EQ((s->nodes[k]->flags & NODE_INT_MASK) >> NODE_INT_SHIFT, 2u);
  }
  int32_t int_edges = 0;
  for (_EDGE* e : chain()) int_edges += ((e->flags & EDGE_INT_MASK) >> EDGE_INT_SHIFT) == 2;
  EXPECT_EQ(int_edges, 4);
  // The region-2 element has an interface edge and the int bit.
  EXPECT_EQ((v_elements[1].flags & V_ELEMENT_INT_MASK) >> V_ELEMENT_INT_SHIFT, 1u);
  EXPECT_EQ(v_elements[0].flags & V_ELEMENT_INT_MASK, 0u);
  // Region-0 edges carry total, those of the region-2 cube alone do not.
  for (_EDGE* e : chain())
    EXPECT_EQ((e->flags & EDGE_TOTAL) != 0, e->start->position.x <= 1 && e->end->position.x <= 1);
}

TEST_F(MeshDefinitionTest, PeriodicPairsAreMergedBeforeTheTree) {
  const int32_t nx = 3, ny = 2, nz = 2;
  mesh_settings.far_boundary_condition = 1;
  mesh_settings.periodic_condition_count = 1;
  mesh_settings.periodic_conditions = QVX_CALLOC(_PERIODIC_CONDITION, 1);
  _PERIODIC_CONDITION& c = mesh_settings.periodic_conditions[0];
  c.index = 0;
  c.kind = 1;
  c.dx = nx;
  read_grid(nx, ny, nz, false);
  // A rounding difference on the image side disappears.
  meshed_models->nodes[nx].position.x += 1e-6;
  define_mesh(meshed_models);
  load_mesh_view(meshed_models);

  int32_t sources = 0;
  for (int32_t i = 0; i < no_nodes; ++i) {
    const _NODE& n = nodes[i];
    if (n.position.x != 0) continue;
    ++sources;
    _NODE* image = node_find_related(&n, 0, 1);
    ASSERT_NE(image, nullptr) << n.number;
    EXPECT_EQ(image->position.x, double(nx));
    EXPECT_EQ(image->position.y, n.position.y);
    EXPECT_EQ(node_find_related(image, 0, 0), &n);
  }
  EXPECT_EQ(sources, (ny + 1) * (nz + 1));
  // Partner edges on the source face, none in the tree; no tree path joins
  // a node to its periodic image.
  int32_t partnered = 0;
  for (_EDGE* e : chain()) {
    if (e->related == nullptr || (e->related->count & 3u) == 0) continue;
    ++partnered;
    EXPECT_FALSE(e->flags & EDGE_TREE);
  }
  EXPECT_EQ(partnered, ny * (nz + 1) + nz * (ny + 1));
  const auto tree = components([](const _EDGE* e) { return (e->flags & EDGE_TREE) != 0; });
  for (int32_t i = 0; i < no_nodes; ++i) {
    _NODE* image = node_find_related(&nodes[i], 0, 1);
    if (image == nullptr) continue;
    EXPECT_NE(tree[i], tree[image - nodes]) << nodes[i].number;
  }
  EXPECT_EQ(count_tree_edges(), no_nodes - sources - 1);
  EXPECT_TRUE(tree_is_forest());
}

TEST_F(MeshDefinitionTest, TotalRegionGrowsByOneLayerWithExtendTotal) {
  read_grid(3, 1, 1, false);
  _V_ELEMENT* v = meshed_models->v_elements;
  v[1].flags |= 2u << V_ELEMENT_RGN_SHIFT;
  v[2].flags |= 2u << V_ELEMENT_RGN_SHIFT;
  mesh_settings.extend_total = 1;
  load_mesh_view(meshed_models);
  trim_element_region_flags();
  EXPECT_EQ(v[1].flags & V_ELEMENT_RGN_MASK, 0u);
  EXPECT_EQ((v[2].flags & V_ELEMENT_RGN_MASK) >> V_ELEMENT_RGN_SHIFT, 2u);
  for (int32_t k = 0; k < 8; ++k) EXPECT_TRUE(v[1].nodes[k]->flags & NODE_TOTAL);
  // Without EXTEND_TOTAL and thin conductors only the marks are cleared.
  mesh_settings.extend_total = 0;
  v[1].flags |= 2u << V_ELEMENT_RGN_SHIFT;
  trim_element_region_flags();
  EXPECT_EQ((v[1].flags & V_ELEMENT_RGN_MASK) >> V_ELEMENT_RGN_SHIFT, 2u);
  for (int32_t i = 0; i < no_nodes; ++i) EXPECT_FALSE(nodes[i].flags & NODE_TOTAL);
}

TEST_F(MeshDefinitionTest, PotentialOptionBLeavesNonzeroRegionsWithoutEdges) {
  potential_option_b = 1;
  potential_without_phi = 1;
  read_grid(2, 1, 1, false);
  meshed_models->v_elements[1].flags |= 1u << V_ELEMENT_RGN_SHIFT;
  define_mesh(meshed_models);
  load_mesh_view(meshed_models);
  EXPECT_EQ(v_elements[1].edges, nullptr);
  EXPECT_EQ(no_edges, 12);
}

TEST_F(MeshDefinitionTest, FarBoundaryModesTwoAndThree) {
  for (int32_t mode : {2, 3}) {
    free_meshed_models_if_any();
    meshed_models = create_meshed_models();
    mesh_settings.far_boundary_condition = mode;
    read_grid(2, 1, 1, false);
    define_mesh(meshed_models);
    load_mesh_view(meshed_models);
    // Ten outer faces; the face between the cubes is interior.
    if (mode == 2) {
      EXPECT_EQ(no_s_elements, 0);
      EXPECT_EQ(no_global_s_elements, 10);
      int32_t chained = 0;
      for (_S_ELEMENT* s = global_s_elements; s != nullptr; s = s->next) ++chained;
      EXPECT_EQ(chained, 10);
    } else {
      EXPECT_EQ(no_s_elements, 10);
      for (int32_t i = 0; i < no_nodes; ++i)
        EXPECT_EQ((nodes[i].flags & NODE_INT_MASK) >> NODE_INT_SHIFT, 1u);
    }
    for (int32_t i = 0; i < no_nodes; ++i) EXPECT_TRUE(nodes[i].flags & NODE_BND);
  }
}

TEST_F(MeshDefinitionTest, A0LineAndHt0PlaneWithExemptedSurface) {
  // An A0 line given by two points on the z axis acts on the whole line.
  mesh_settings.a0_line_count = 1;
  mesh_settings.a0_lines = QVX_CALLOC(double, 6);
  mesh_settings.a0_lines[5] = 0.5;  // (0, 0, 0) -> (0, 0, 0.5)
  // Ht0 plane z = 0, except where a surface element of id 9 covers it.
  mesh_settings.ht0_planes = add_plane(nullptr, 0, 0, 1, 0);
  mesh_settings.bn0_ids_count = 1;
  mesh_settings.bn0_ids_of_ht0_block = QVX_CALLOC(int32_t, 1);
  mesh_settings.bn0_ids_of_ht0_block[0] = 9;
  // Two cubes along x; the bottom face of the second carries surface id 9.
  write_text_file(path("pre_geom"),
                  "GRID\n1 0 0 0\n2 1 0 0\n3 2 0 0\n4 0 1 0\n5 1 1 0\n6 2 1 0\n"
                  "7 0 0 1\n8 1 0 1\n9 2 0 1\n10 0 1 1\n11 1 1 1\n12 2 1 1\n-1\n"
                  "CONC\n1 308 1 1 2 5 4 7 8 11 10\n2 308 1 2 3 6 5 8 9 12 11\n"
                  "3 204 9 2 3 6 5\n-1\n");
  read(meshed_models);
  define_mesh(meshed_models);
  load_mesh_view(meshed_models);
  // Nodes 1 and 7 lie on the z axis; node 7 beyond the given segment.
  EXPECT_EQ(nodes[0].Bn0, 1);
  EXPECT_EQ(nodes[6].Bn0, 1);
  int32_t axis_edges = 0;
  for (_EDGE* e : chain()) {
    const bool on_axis = e->start->position.x == 0 && e->start->position.y == 0 &&
                         e->end->position.x == 0 && e->end->position.y == 0;
    EXPECT_TRUE(!on_axis || (e->flags & EDGE_BN0));
    axis_edges += on_axis;
  }
  EXPECT_EQ(axis_edges, 1);
  // Bottom of the first cube: Ht0 (code 1); bottom of the second: Bn0 1.
  EXPECT_EQ(nodes[3].Ht0, 1);  // (0, 1, 0)
  EXPECT_EQ(nodes[2].Bn0, 1);  // (2, 0, 0)
  EXPECT_EQ(nodes[2].Ht0, 0);
  EXPECT_EQ(nodes[5].Bn0, 1);  // (2, 1, 0)
}

}  // namespace
