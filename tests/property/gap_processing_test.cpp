// The cut of a mesh along its gap surfaces: which nodes each side gets a
// copy of, which stay shared, the conductor flag of the copies and the side
// data of the gap faces.
#include "property/gap_processing.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "../mesh/mesh_chain_fixture.h"
#include "fem/element_faces.h"
#include "basic/allocation.h"
#include "mesh/boundary_planes.h"
#include "mesh/mesh_definition.h"
#include "mesh/partner_lists.h"
#include "mesh/surface_definition.h"

namespace {

// A 2 x 2 x 2 grid of unit hexahedra, conducting (MAT_ID 2) for x < 1 and
// not (MAT_ID 1) for x > 1; node (i, j, k) is number 9k + 3j + i + 1. The
// gap faces (surface id 40) are the given cells (j, k) of the plane x = 1
// (or x = plane).
std::string split_cube(const std::vector<std::pair<int32_t, int32_t>>& gap_cells,
                       int32_t plane = 1) {
  auto node = [](int32_t i, int32_t j, int32_t k) { return 9 * k + 3 * j + i + 1; };
  std::ostringstream out;
  out << "GRID\n";
  for (int32_t k = 0; k <= 2; ++k)
    for (int32_t j = 0; j <= 2; ++j)
      for (int32_t i = 0; i <= 2; ++i)
        out << node(i, j, k) << " " << i << " " << j << " " << k << "\n";
  out << "-1\nCONC\n";
  int32_t e = 0;
  for (int32_t k = 0; k < 2; ++k)
    for (int32_t j = 0; j < 2; ++j)
      for (int32_t i = 0; i < 2; ++i) {
        out << ++e << " 308 " << (i == 0 ? 2 : 1);
        for (int32_t layer = 0; layer < 2; ++layer)
          out << " " << node(i, j, k + layer) << " " << node(i + 1, j, k + layer) << " "
              << node(i + 1, j + 1, k + layer) << " " << node(i, j + 1, k + layer);
        out << "\n";
      }
  for (const auto& [j, k] : gap_cells)
    out << ++e << " 204 40 " << node(plane, j, k) << " " << node(plane, j + 1, k) << " "
        << node(plane, j + 1, k + 1) << " " << node(plane, j, k + 1) << "\n";
  out << "-1\n";
  return out.str();
}

class GapProcessingTest : public MeshChainTest {
 protected:
  _MESHED_MODEL* cut(const std::vector<std::pair<int32_t, int32_t>>& gap_cells,
                     int32_t plane = 1) {
    read_text(split_cube(gap_cells, plane));
    _MESHED_MODEL* model = meshed_models;
    for (int32_t i = 0; i < model->no_input_s_elements; ++i)
      model->input_s_elements[i].kind = S_KIND_GAP;
    set_s_region(model);
    define_mesh(model);
    gap_processing(model);
    return model;
  }
  // The original of a node: itself, or the node it is a copy of.
  static const _NODE* original(const _MESHED_MODEL* model, const _NODE* node) {
    const ptrdiff_t k = node - model->extra_nodes;
    return k >= 0 && k < model->no_extra_nodes ? model->extra_node_refs[k] : node;
  }
  // The cube's faces x = 0 and 2 (axis 0) or y = 0 and 2 (axis 1) joined
  // by a periodic translation.
  static void join_periodically(int32_t axis) {
    mesh_settings.periodic_condition_count = 1;
    mesh_settings.periodic_conditions = QVX_CALLOC(_PERIODIC_CONDITION, 1);
    _PERIODIC_CONDITION& c = mesh_settings.periodic_conditions[0];
    c.kind = 1;
    (axis == 0 ? c.dx : c.dy) = 2;
  }
  // The face nodes of a side, read in its variant and start.
  static void side_nodes(const _S_REGION& region, bool side_a, _NODE** nodes) {
    const uint32_t f = region.faces;
    if (side_a)
      v_element_face_nodes(region.element_a, (f >> 2) & 7, (f >> 8) & 3, f & 1, nodes);
    else
      v_element_face_nodes(region.element_b, (f >> 5) & 7, (f >> 10) & 3, (f >> 1) & 1, nodes);
  }
};

// The whole plane x = 1 is a gap surface: its one inside node, the centre,
// gets a copy per side, the conducting side's keeping the conductor flag;
// the rim nodes on the outer faces stay shared; no element keeps the
// centre; both sides of every face are found, and their face nodes, read
// in each side's variant and start, are the face's nodes (or their copies).
TEST_F(GapProcessingTest, ClosedPlaneCopiesItsInsideNodesPerSide) {
  _MESHED_MODEL* model = cut({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
  ASSERT_EQ(model->no_extra_nodes, 2);
  const _NODE* centre = &model->nodes[13];
  std::set<const _NODE*> copies;
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    const _V_ELEMENT& e = model->v_elements[i];
    const bool conducting = e.material.id == CONDUCTING_MAT_ID;
    for (int32_t k = 0; k < e.type->node_count; ++k) {
      EXPECT_NE(e.nodes[k], centre);
      if (original(model, e.nodes[k]) != centre) continue;
      copies.insert(e.nodes[k]);
      EXPECT_EQ((e.nodes[k]->material_flags & NODE_CND) != 0, conducting);
      EXPECT_GT(e.nodes[k]->number, 27);
    }
  }
  EXPECT_EQ(copies.size(), 2u);
  for (int32_t r = 0; r < model->no_s_regions; ++r) {
    const _S_REGION& region = model->s_regions[r];
    ASSERT_NE(region.element_a, nullptr);
    ASSERT_NE(region.element_b, nullptr);
    EXPECT_NE(region.element_a->material.id, region.element_b->material.id);
    const uint32_t f = region.faces;
    _NODE* a[4];
    _NODE* b[4];
    v_element_face_nodes(region.element_a, (f >> 2) & 7, (f >> 8) & 3, f & 1, a);
    v_element_face_nodes(region.element_b, (f >> 5) & 7, (f >> 10) & 3, (f >> 1) & 1, b);
    for (int32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(original(model, a[k]), region.surface->nodes[k]) << k;
      EXPECT_EQ(original(model, b[k]), region.surface->nodes[k]) << k;
      // Only the centre is cut; the rim is the same node on both sides.
      EXPECT_EQ(a[k] == b[k], region.surface->nodes[k] != centre) << k;
    }
  }
}

// One face alone: every node is on its rim, so nothing is cut and no side
// is recorded; only its reluctance acts.
TEST_F(GapProcessingTest, IsolatedFaceIsAllRimAndCopiesNothing) {
  _MESHED_MODEL* model = cut({{0, 0}});
  EXPECT_EQ(model->no_extra_nodes, 0);
  ASSERT_EQ(model->no_s_regions, 1);
  EXPECT_EQ(model->s_regions[0].element_a, nullptr);
  EXPECT_EQ(model->s_regions[0].element_b, nullptr);
  for (int32_t i = 0; i < model->no_nodes; ++i)
    EXPECT_EQ(model->nodes[i].material_flags & NODE_CND,
              model->nodes[i].position.x < 1.5 ? NODE_CND : 0u)
        << i;
}

// Half the plane x = 1 (y < 1): on its own its nodes are all on its rim.
// With y = 0 a normal-B-zero plane, the surface runs on in the mirror
// image: the rim edges on the plane count as inside and the node between
// them, (1, 0, 1), is cut, keeping its Bn = 0 code on both sides.
TEST_F(GapProcessingTest, RimOnASymmetryPlaneIsInside) {
  const std::vector<std::pair<int32_t, int32_t>> half = {{0, 0}, {0, 1}};
  EXPECT_EQ(cut(half)->no_extra_nodes, 0);
  free_meshed_models_if_any();
  reset_mesh_view();
  meshed_models = create_meshed_models();
  mesh_settings.bn0_planes = add_plane(nullptr, 0, 1, 0, 0);
  _MESHED_MODEL* model = cut(half);
  ASSERT_EQ(model->no_extra_nodes, 2);
  for (int32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(model->extra_node_refs[k], &model->nodes[10]);
    EXPECT_EQ(model->extra_nodes[k].Bn0, 1);
  }
}

}  // namespace

namespace {

std::set<const _NODE*> element_nodes(const _MESHED_MODEL* model, bool conducting) {
  std::set<const _NODE*> used;
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    const _V_ELEMENT& e = model->v_elements[i];
    if ((e.material.id == CONDUCTING_MAT_ID) != conducting) continue;
    for (int32_t k = 0; k < e.type->node_count; ++k) used.insert(e.nodes[k]);
  }
  return used;
}

// The whole plane x = 1 is a gap surface and y = 0 and 2 are joined: the
// surface runs on across the boundary, so the nodes (1, 0, 1) and (1, 2, 1)
// on it are inside, as is the centre, and each side copies all three. The
// partner of a copy is the same side's copy of the partner (and back), so
// the periodic relation holds on each side and joins none across the gap.
TEST_F(GapProcessingTest, CopiesAcrossAPeriodicBoundaryArePartnersOnTheirOwnSide) {
  join_periodically(1);
  _MESHED_MODEL* model = cut({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
  ASSERT_EQ(model->no_extra_nodes, 6);
  const _NODE* low = &model->nodes[9 + 1];
  const _NODE* high = &model->nodes[9 + 6 + 1];
  int32_t linked = 0;
  for (const bool conducting : {true, false}) {
    const std::set<const _NODE*> side = element_nodes(model, conducting);
    for (const _NODE* node : side) {
      const _NODE* partner = node_find_related(node, 0, 2);
      if (original(model, node) != low && original(model, node) != high) continue;
      ASSERT_NE(partner, nullptr) << node->number;
      EXPECT_TRUE(side.count(partner)) << node->number << " -> " << partner->number;
      EXPECT_EQ(original(model, partner), original(model, node) == low ? high : low);
      EXPECT_EQ(node_find_related(partner, 0, 2), node);
      ++linked;
    }
  }
  EXPECT_EQ(linked, 4);
}

// The plane x = 0 (the source face of the periodic pair) or x = 2 (its
// image) is a gap surface in the boundary: the far side of each face is
// the element beyond the partner face, its face nodes the partners of the
// face's nodes; the copy of the centre on the near side and the partner of
// the centre on the far side lose their links, so nothing joins the two
// sides through the boundary.
TEST_F(GapProcessingTest, FaceInAPeriodicBoundaryFindsItsFarSideAndCutsTheLinks) {
  for (const int32_t plane : {0, 2}) {
    SCOPED_TRACE(plane);
    free_meshed_models_if_any();
    reset_mesh_view();
    reset_mesh_settings();
    mesh_settings.materials = {test_conducting, test_conducting, test_never, test_never};
    meshed_models = create_meshed_models();
    join_periodically(0);
    _MESHED_MODEL* model = cut({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, plane);
    ASSERT_EQ(model->no_extra_nodes, 1);
    const _NODE* centre = &model->nodes[9 + 3 + plane];
    const _NODE* far_centre = node_find_related(centre, 0, 2);
    ASSERT_NE(far_centre, nullptr);
    EXPECT_EQ(model->extra_node_refs[0], centre);
    for (int32_t r = 0; r < model->no_s_regions; ++r) {
      const _S_REGION& region = model->s_regions[r];
      ASSERT_NE(region.element_a, nullptr);
      ASSERT_NE(region.element_b, nullptr);
      EXPECT_NE(region.element_a->material.id, region.element_b->material.id);
      for (const bool side_a : {true, false}) {
        const _V_ELEMENT* element = side_a ? region.element_a : region.element_b;
        const bool near = (element->material.id == CONDUCTING_MAT_ID) == (plane == 0);
        _NODE* nodes[4];
        side_nodes(region, side_a, nodes);
        for (int32_t k = 0; k < 4; ++k) {
          const _NODE* face_node = region.surface->nodes[k];
          EXPECT_EQ(original(model, nodes[k]),
                    near ? face_node : node_find_related(face_node, 0, 2))
              << k;
          if (face_node == centre) {
            EXPECT_EQ(nodes[k]->related, nullptr) << side_a;
          }
        }
      }
    }
    EXPECT_EQ(far_centre->related, nullptr);
    EXPECT_EQ(model->extra_nodes[0].related, nullptr);
  }
}

}  // namespace
