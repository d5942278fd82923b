// The starting values of the interface unknowns, the FFT values of the
// moving-side edges and their own unknowns, the release of the models'
// sliding arrays and the rotor's slip.
#include "boundary/sliding_face_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "boundary/sliding_faces.h"
#include "mesh/meshed_model.h"
#include "option/dynamic_motion/motion_block.h"
#include "potential/unknown_list.h"

namespace {

_SLIDING_SIDE* new_side(int32_t edges, int32_t nodes) {
  auto* side = static_cast<_SLIDING_SIDE*>(std::calloc(1, sizeof(_SLIDING_SIDE)));
  side->no_edges = edges;
  side->no_nodes = nodes;
  side->edges = static_cast<_SLIDING_EDGE_ENTRY*>(std::calloc(static_cast<size_t>(edges) + 1, sizeof(_SLIDING_EDGE_ENTRY)));
  if (nodes > 0)
    side->nodes = static_cast<_SLIDING_NODE_ENTRY*>(std::calloc(static_cast<size_t>(nodes), sizeof(_SLIDING_NODE_ENTRY)));
  return side;
}

// One face of 8 row-edge variables (SLIDE_NDIV 4, one sliding edge with
// both end rows active) and 8 segment-edge variables, with a fixed side.
struct FILL_FACE {
  _SLIDING_FACES table = {};
  FILL_FACE() {
    _SLIDING_FACE* f = grow_sliding_faces(&table, 1);
    f->slide_ndiv = 4;
    f->no_sliding_edges = 1;
    f->first_row_active = f->last_row_active = 1;
    f->no_interface_unknowns = f->no_interface_variables = 16;
    f->disconnected = static_cast<int32_t*>(std::calloc(16, sizeof(int32_t)));
    f->sides[0] = new_side(0, 0);
    table.no_added_unknowns = 16;
  }
  ~FILL_FACE() { free_sliding_faces(&table); }
};

}  // namespace

// Segment-edge variables 8 .. 15 in x[3 ..]: a zero variable between
// non-zero neighbours is placed on the line through them (a linear row is
// reproduced, whatever the distances), its row windows are evened out to
// their means, and runs reaching the face end or below the segment block,
// and disconnected variables, are handled as stated.
TEST(SlidingFaceHelpers, ZeroInterfaceValuesAreFilledFromTheirNeighbours) {
  struct CASE {
    const char* name;
    std::vector<int32_t> zeros;  // face-local variables set to 0
    std::vector<int32_t> disconnected;
    std::vector<std::pair<int32_t, double>> expected;  // face-local variable, value
  };
  // Row block 0 .. 7 holds 1 .. 8, the segment block x_j = 10 + 3 j.
  auto line = [](int32_t j) { return 10.0 + 3.0 * j; };
  const std::vector<CASE> cases = {
      {"distance 1 on both sides: the mean", {10}, {}, {{10, line(10)}, {1, 2.5}, {2, 2.5}, {5, 6.5}, {6, 6.5}}},
      {"distances 1 before and 2 after", {10, 11}, {}, {{10, line(10)}, {11, line(11)}}},
      {"a run that reaches the face end keeps its zeros", {14, 15}, {}, {{14, 0.0}, {15, 0.0}}},
      {"a row-edge variable is not settled", {3}, {}, {{3, 0.0}, {2, 3.0}}},
      {"a disconnected non-zero variable becomes 0", {}, {12}, {{12, 0.0}, {11, line(11)}}},
      {"a disconnected zero stays 0", {12}, {12}, {{12, 0.0}, {4, 5.0}}},
  };
  for (const CASE& c : cases) {
    FILL_FACE face;
    const int32_t first = 3;
    std::vector<double> x(3 + 16 + 2, 99.0);
    for (int32_t j = 0; j < 8; ++j) x[first + j] = j + 1.0;
    for (int32_t j = 8; j < 16; ++j) x[first + j] = line(j);
    for (int32_t j : c.zeros) x[first + j] = 0.0;
    for (int32_t j : c.disconnected) face.table.faces[0].disconnected[j] = 1;
    fill_zero_sliding_values(&face.table, first, x.data());
    for (const auto& e : c.expected) EXPECT_DOUBLE_EQ(x[first + e.first], e.second) << c.name << " " << e.first;
    EXPECT_EQ(x[0], 99.0) << c.name;  // nothing outside the interface block
    EXPECT_EQ(x[first + 16], 99.0) << c.name;
  }
}

// Two faces of 3 and 4 moving-side edges take the unknowns first + 1 .. + 7
// in face and entry order; a face without a moving side is passed over; the
// node entries keep their links; the FFT values then are the solution's.
TEST(SlidingFaceHelpers, MovingEdgesTakeUnknownsOfTheirOwn) {
  _SLIDING_FACES table = {};
  grow_sliding_faces(&table, 3);
  std::vector<_EDGE> edges(7);
  std::vector<_NODE> nodes(1);
  table.faces[0].sides[1] = new_side(3, 1);
  table.faces[2].sides[1] = new_side(4, 0);
  for (int32_t k = 0; k < 3; ++k) table.faces[0].sides[1]->edges[k].edge = &edges[k];
  for (int32_t k = 0; k < 4; ++k) table.faces[2].sides[1]->edges[k].edge = &edges[3 + k];
  // The first face's node holds two links inside the side's array.
  _SLIDING_SIDE* s = table.faces[0].sides[1];
  s->link_lists = static_cast<_UNKNOWN_LIST*>(std::calloc(4, sizeof(_UNKNOWN_LIST)));
  s->links = static_cast<_UNKNOWN_LINK*>(std::calloc(2, sizeof(_UNKNOWN_LINK)));
  s->links[0] = {0.25, 4, PHI_NODE};
  s->links[1] = {0.75, 5, PHI_NODE};
  s->link_lists[3] = _UNKNOWN_LIST{2, s->links, nullptr, 0, 0, nullptr, nullptr};
  s->nodes[0].node = &nodes[0];
  nodes[0].unknowns = &s->link_lists[3];

  EXPECT_EQ(assign_sliding_edge_unknowns(&table, 100), 7);
  for (int32_t k = 0; k < 7; ++k) {
    ASSERT_NE(edges[k].unknowns, nullptr);
    ASSERT_EQ(edges[k].unknowns->count, 1u);
    EXPECT_EQ(edges[k].unknowns->links[0].unknown, 101 + k);
    EXPECT_EQ(edges[k].unknowns->links[0].coefficient, 1.0);
    EXPECT_EQ(edges[k].unknowns->links[0].code, A_EDGE);
  }
  ASSERT_EQ(nodes[0].unknowns->count, 2u);
  EXPECT_EQ(nodes[0].unknowns->links[0].unknown, 4);
  EXPECT_EQ(nodes[0].unknowns->links[1].coefficient, 0.75);

  std::vector<double> solution(107);
  for (int32_t i = 0; i < 107; ++i) solution[i] = 0.5 * i;
  std::vector<double> out(14, -1.0);
  EXPECT_EQ(sliding_edge_values(&table, solution.data(), 107, out.data(), 2), 7);
  for (int32_t k = 0; k < 7; ++k) {
    EXPECT_EQ(out[2 * k], solution[100 + k]);
    EXPECT_EQ(out[2 * k + 1], -1.0);
  }
  // An edge without a list takes no slot; a link past the vector is refused.
  edges[1].unknowns = nullptr;
  EXPECT_EQ(sliding_edge_values(&table, solution.data(), 107, out.data(), 1), 6);
  EXPECT_EQ(out[1], solution[102]);
  EXPECT_THROW(sliding_edge_values(&table, solution.data(), 106, out.data(), 1), std::logic_error);
  free_sliding_faces(&table);
}

TEST(SlidingFaceHelpers, ModelsReleaseTheirSlidingArrays) {
  _MESHED_MODEL models[2] = {};
  models[0].next = &models[1];
  for (_MESHED_MODEL& m : models)
    for (void*& a : m.sliding_links) a = std::malloc(16);
  free_sliding_mesh_data(&models[0]);
  for (const _MESHED_MODEL& m : models) {
    EXPECT_EQ(m.sliding_links[0], nullptr);
    EXPECT_EQ(m.sliding_links[1], nullptr);
  }
  free_sliding_mesh_data(nullptr);
}

TEST(SlidingFaceHelpers, SlipOfTheFirstSlidingMotion) {
  _MOTION motions[2] = {};
  _MOTION* list[2] = {&motions[0], &motions[1]};
  _MOTION** saved = sliding_motions;
  const int32_t saved_count = sliding_motion_count;
  sliding_motions = nullptr;
  sliding_motion_count = 0;
  EXPECT_THROW(first_sliding_motion_slip(), std::logic_error);
  sliding_motions = list;
  sliding_motion_count = 2;
  motions[0].suberi = 0.05;
  motions[1].suberi = 0.5;
  EXPECT_EQ(first_sliding_motion_slip(), 0.05);
  motions[0].suberi = 0.0;
  EXPECT_THROW(first_sliding_motion_slip(), std::logic_error);
  sliding_motions = saved;
  sliding_motion_count = saved_count;
}
