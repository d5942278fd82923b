// The interface grid of a sliding face: numbering of its unknowns, the
// links of each kind of mesh edge, and what a turn of the moving side by
// whole divisions does to them.
#include "boundary/sliding_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "basic/allocation.h"
#include "option/dynamic_motion/motion.h"
#include "potential/unknown_list.h"
#include "sliding_mesh_fixture.h"

namespace {

constexpr int32_t F = 4;                             // divisions of one period
constexpr double PERIOD = M_PI / 2, P = PERIOD / F;  // a quarter turn, its pitch

// One face between rows 0 and 1 (one strip); the stator covers every grid
// edge except the cross edges at the lines listed in `gaps`; the rotor's
// entries are set by each test.
class SlidingInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transform = rotation_condition(90.0);
    table.faces = nullptr;
    face = grow_sliding_faces(&table, 1);
    face->face_no = 1;
    face->transform = &transform;
    face->slide_ndiv = F;
    face->no_sliding_edges = 1;
    face->period = PERIOD;
    face->pitch = P;
    face->fitness = 0.01;
    face->first_row_active = face->last_row_active = 1;
    stator_motion.phi = 0.0;
    rotor_motion.phi_function = reinterpret_cast<_TIME_FUNCTION*>(&rotor_motion);
    stator.model.motion = &stator_motion;
    rotor.model.motion = &rotor_motion;
  }
  void TearDown() override { free_sliding_faces(&table); }

  void build_stator(const std::vector<int>& gaps = {}) {
    std::vector<_SLIDING_EDGE_ENTRY> entries;
    size_t edge = 0;
    for (int k = 0; k < F; ++k)
      for (int row = 0; row < 2; ++row)
        entries.push_back({&stator.edges[edge++], row, row, k * P, (k + 1) * P});
    for (int k = 0; k < F; ++k) {
      bool gap = false;
      for (int g : gaps) gap = gap || g == k;
      if (!gap) entries.push_back({&stator.edges[edge++], 0, 1, k * P, k * P});
    }
    face->sides[0] = side_of(&stator.model, entries);
  }
  static _SLIDING_SIDE* side_of(_MESHED_MODEL* model, const std::vector<_SLIDING_EDGE_ENTRY>& e) {
    _SLIDING_SIDE* s = QVX_CALLOC(_SLIDING_SIDE, 1);
    s->model = model;
    s->no_edges = static_cast<int32_t>(e.size());
    s->edges = QVX_CALLOC(_SLIDING_EDGE_ENTRY, e.size());
    for (size_t i = 0; i < e.size(); ++i) s->edges[i] = e[i];
    return s;
  }
  // The rotor's single edge linked at a turn of `turn` (radians).
  std::map<int32_t, double> rotor_links(const _SLIDING_EDGE_ENTRY& entry, double turn) {
    _SLIDING_EDGE_ENTRY e = entry;
    e.edge = &rotor.edges[0];
    free_sliding_side(face->sides[1]);
    face->sides[1] = side_of(&rotor.model, {e});
    rotor_motion.phi = turn * 180.0 / M_PI;
    setup_sliding_faces(100, &table, false, false, false);
    std::map<int32_t, double> out;
    const _UNKNOWN_LIST* list = rotor.edges[0].unknowns;
    for (uint32_t i = 0; list != nullptr && i < list->count; ++i)
      if (std::fabs(list->links[i].coefficient) > 1e-14)
        out[list->links[i].unknown] += list->links[i].coefficient;
    return out;
  }
  void expect_links(const std::map<int32_t, double>& got, const std::map<int32_t, double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [u, x] : want) {
      ASSERT_EQ(got.count(u), 1u) << u;
      EXPECT_NEAR(got.at(u), x, 1e-12) << u;
    }
  }

  _PERIODIC_CONDITION transform = {};
  _SLIDING_FACES table = {};
  _SLIDING_FACE* face = nullptr;
  _MOTION stator_motion = {}, rotor_motion = {};
  SLIDING_MESH stator{
      {{0.1, 0, 0}, {0.1, 0, 0.1}}, std::vector<std::pair<int, int>>(2 * F + F, {0, 1}), 0};
  SLIDING_MESH rotor{{{0.1, 0, 0}, {0.1, 0, 0.1}}, {{0, 1}}, 1};
};

TEST_F(SlidingInterfaceTest, NumbersRowsAndClosingEntries) {
  struct ROW {
    int32_t symmetry, end_periodicity, last_active;
    int32_t added;
    double closing;  // coefficient of the closing cross entry
  };
  const ROW rows[] = {{0, 0, 1, 12, 1.0},
                      {1, 0, 1, 12, -1.0},
                      {0, 1, 1, 8, 1.0},
                      {1, -1, 1, 8, -1.0},
                      {0, 0, 0, 8, 1.0}};
  for (const ROW& row : rows) {
    transform.symmetry = row.symmetry;
    face->end_periodicity = row.end_periodicity;
    face->last_row_active = row.last_active;
    EXPECT_EQ(update_sliding_interface(100, &table), 100 + row.added);
    EXPECT_EQ(table.no_added_unknowns, row.added);
    EXPECT_EQ(face->s_edge_rows[0].links[0].unknown, 101);
    const _UNKNOWN_LIST& cross = face->cross_edge_rows[0];
    ASSERT_EQ(cross.count, static_cast<uint32_t>(F + 1));
    EXPECT_EQ(cross.links[F].unknown, cross.links[0].unknown);
    EXPECT_EQ(cross.links[F].coefficient, row.closing);
    if (row.last_active == 0) {
      EXPECT_EQ(face->s_edge_rows[1].count, 0u);
    } else if (row.end_periodicity != 0) {
      EXPECT_EQ(face->s_edge_rows[1].links[2].unknown, 103);
      EXPECT_EQ(face->s_edge_rows[1].links[2].coefficient, row.end_periodicity);
    } else {
      EXPECT_EQ(face->s_edge_rows[1].links[0].unknown, 105);
    }
  }
}

// Unknowns: s-edge row 0 101..104, row 1 105..108, strip 109..112.
TEST_F(SlidingInterfaceTest, EdgesLinkByTheirCoverAndTurnWithTheRotor) {
  build_stator();
  update_sliding_interface(100, &table);
  setup_sliding_faces(100, &table, true, false, false);
  for (int32_t k = 0; k < face->no_interface_variables; ++k)
    EXPECT_EQ(face->disconnected[k], k < 12 ? 0 : 1) << k;  // slots past the unknowns
  // An s-edge from 0.3 to 1.3 pitches covers 0.7 of division 0, 0.3 of 1.
  const _SLIDING_EDGE_ENTRY s_edge = {nullptr, 0, 0, 0.3 * P, 1.3 * P};
  expect_links(rotor_links(s_edge, 0.0), {{101, 0.7}, {102, 0.3}});
  // A turn by exactly one pitch shifts it by one division.
  expect_links(rotor_links(s_edge, P), {{102, 0.7}, {103, 0.3}});
  // Past the period it comes back on division 0, with the sign of the
  // periodic condition.
  expect_links(rotor_links(s_edge, 3 * P), {{104, 0.7}, {101, 0.3}});
  transform.symmetry = 1;
  update_sliding_interface(100, &table);
  expect_links(rotor_links(s_edge, 3 * P), {{104, 0.7}, {101, -0.3}});
  // Against the moving direction the sign turns.
  const _SLIDING_EDGE_ENTRY back = {nullptr, 1, 1, 1.3 * P, 0.3 * P};
  expect_links(rotor_links(back, 0.0), {{105, -0.7}, {106, -0.3}});
  // A cross edge a quarter into division 0 splits 3/4, 1/4 between the grid
  // edges at the lines; reversed, both negate.
  expect_links(rotor_links({nullptr, 0, 1, 0.25 * P, 0.25 * P}, 0.0), {{109, 0.75}, {110, 0.25}});
  expect_links(rotor_links({nullptr, 1, 0, 0.25 * P, 0.25 * P}, 2 * P),
               {{111, -0.75}, {112, -0.25}});
}

TEST_F(SlidingInterfaceTest, ObliqueEdgeSharesItsLengthAndItsCrossing) {
  build_stator();
  update_sliding_interface(100, &table);
  setup_sliding_faces(100, &table, true, false, false);
  // From cross point 0 at 0.5 pitch to cross point 1 at 1.5 pitches.
  const std::map<int32_t, double> got = rotor_links({nullptr, 0, 1, 0.5 * P, 1.5 * P}, 0.0);
  double along = 0.0, across = 0.0;
  for (const auto& [u, x] : got) (u <= 108 ? along : across) += x;
  EXPECT_NEAR(along, 1.0, 1e-12);   // one division along the moving direction
  EXPECT_NEAR(across, 1.0, 1e-12);  // and once across the strip
  // Its first half lies nearer row 0, its second nearer row 1.
  EXPECT_NEAR(got.at(101), 0.5 * 0.75, 1e-12);
  EXPECT_NEAR(got.at(106), 0.5 * 0.75, 1e-12);
}

TEST_F(SlidingInterfaceTest, CrossEdgeOnAnUnusedLineIsInterpolatedFromItsNeighbours) {
  // No stator cross edge on lines 1 and 2: a rotor cross edge on line 1 lies
  // one entry from line 0 and two from line 3.
  build_stator({1, 2});
  update_sliding_interface(100, &table);
  setup_sliding_faces(100, &table, true, false, false);
  EXPECT_EQ(face->disconnected[9], 1);
  EXPECT_EQ(face->disconnected[10], 1);
  expect_links(rotor_links({nullptr, 0, 1, P, P}, 0.0), {{109, 2.0 / 3.0}, {112, 1.0 / 3.0}});
}

}  // namespace
