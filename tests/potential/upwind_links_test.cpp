/*
 * Checks that define_upwind_links gives edges and nodes links to their counterparts one layer
 * before and after, under the codes UPWIND and DOWNWIND. The fixture builds a small layered region
 * in which the unknown's number reveals its owner, so an expected pair shows both which neighbour
 * was chosen and with what sign. Tests adjust the region, the periodic condition or
 * fixed_coordinate first, call define_upwind_links once, and then read the lists.
 */
#include "potential/upwind_links.h"

#include <gtest/gtest.h>

#include "analysis/regular_mesh_region.h"
#include "io/potential_gauge.h"
#include "mesh/mesh_settings.h"
#include "potential/unknown_list.h"
#include "support/job_fixture.h"

namespace {

// Two layers closed by an extra layer (not a full turn), two nodes per
// layer: parallel edge k*2+i carries A_EDGE 10+k*2+i, transverse edge k
// (between positions 0 and 1) A_EDGE 20+k, node l*2+i PHI_NODE 30+l*2+i.
class UpwindLinkTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    reset_mesh_settings();
    // Two layers of two nodes give four parallel edges. Transverse edges and nodes also exist on
    // the extra layer, hence three and six of them.
    for (int k = 0; k < 4; ++k) {
      parallel_edges[k].unknowns = add_unknown_link_entry(nullptr, A_EDGE, 10 + k, 1.0);
      parallel[k] = {&parallel_edges[k], 1};
    }
    for (int k = 0; k < 3; ++k) {
      transverse_edges[k].unknowns = add_unknown_link_entry(nullptr, A_EDGE, 20 + k, 1.0);
      // After the edge come its sign and the positions of its two end nodes within the layer.
      transverse[k] = {&transverse_edges[k], 1, 0, 1};
    }
    for (int i = 0; i < 6; ++i) {
      node_table[i].unknowns = add_unknown_link_entry(nullptr, PHI_NODE, 30 + i, 1.0);
      node_refs[i] = &node_table[i];
    }
    region = _REGULAR_MESH_REGION{};
    region.layers = 2;
    region.nodes_per_layer = 2;
    region.transverse_per_layer = 1;
    region.full_turn = 0;
    region.nodes = node_refs;
    region.parallel = parallel;
    region.transverse = transverse;
    regular_mesh_regions = {1, &region};
    potential_without_phi = 0;
    phi_option = 0;
  }
  void TearDown() override {
    // The region table points into the fixture, so it is emptied before the fixture is destroyed.
    regular_mesh_regions = {0, nullptr};
    mesh_settings.periodic_condition_count = 0;
    mesh_settings.periodic_conditions = nullptr;
    potential_without_phi = 1;
    phi_option = 1;
    fixed_coordinate = 0;
    free_unknown_list_pools();
    JobFolderTest::TearDown();
  }
  void anti_periodic() {
    condition.symmetry = 1;
    mesh_settings.periodic_condition_count = 1;
    mesh_settings.periodic_conditions = &condition;
  }
  static std::pair<int32_t, double> link(const _UNKNOWN_LIST* list, int32_t code) {
    // The first link of the code counts. A missing list or link gives (0, 0.0), which cannot be
    // mistaken for a real link because the unknowns used here start at 10.
    const _UNKNOWN_LINK* l = find_unknown_link(list, code);
    return l == nullptr ? std::make_pair(0, 0.0) : std::make_pair(l->unknown, l->coefficient);
  }
  using Link = std::pair<int32_t, double>;

  _PERIODIC_CONDITION condition{};
  _EDGE parallel_edges[4] = {};
  _EDGE transverse_edges[3] = {};
  _NODE node_table[6] = {};
  _NODE* node_refs[6] = {};
  _REGULAR_EDGE_ENTRY parallel[4] = {};
  _REGULAR_TRANSVERSE_ENTRY transverse[3] = {};
  _REGULAR_MESH_REGION region{};
};

TEST_F(UpwindLinkTest, AntiPeriodicClosingFlipsTheLinksAcrossThePeriod) {
  anti_periodic();
  parallel[1].sign = -1;  // edge 1 of layer 0 runs against the stack
  define_upwind_links();
  // With two layers, layer 1 lies on both sides of layer 0. Going upwind crosses the period and
  // gives -1; going downwind stays inside it and gives +1.
  EXPECT_EQ(link(parallel_edges[0].unknowns, UPWIND), (Link{12, -1.0}));  // from layer 1, w_p
  EXPECT_EQ(link(parallel_edges[0].unknowns, DOWNWIND), (Link{12, 1.0}));
  EXPECT_EQ(link(parallel_edges[2].unknowns, DOWNWIND), (Link{10, -1.0}));    // to layer 0, w_p
  // The neighbour is inside the period, so the minus comes from the opposite signs of the two edge
  // entries: -1 * 1.
  EXPECT_EQ(link(parallel_edges[1].unknowns, DOWNWIND), (Link{13, -1.0}));    // s = -1
  // The extra layer is layer 0 seen one period further on, so its downwind neighbour is layer 1,
  // reached with the anti-periodic sign.
  EXPECT_EQ(link(transverse_edges[2].unknowns, DOWNWIND), (Link{21, -1.0}));  // extra layer
  EXPECT_EQ(link(transverse_edges[0].unknowns, UPWIND), (Link{21, -1.0}));
  EXPECT_EQ(link(node_table[4].unknowns, DOWNWIND), (Link{32, -1.0}));  // extra layer to layer 1
  EXPECT_EQ(link(node_table[0].unknowns, UPWIND), (Link{32, -1.0}));
  EXPECT_EQ(link(node_table[2].unknowns, UPWIND), (Link{30, 1.0}));
}

TEST_F(UpwindLinkTest, ExistingLinksStayAndMissingNeighboursAddNothing) {
  parallel_edges[0].unknowns = add_unknown_link_entry(parallel_edges[0].unknowns, UPWIND, 99, 0.5);
  parallel_edges[3].unknowns = nullptr;  // a tree edge: no A_EDGE link
  define_upwind_links();
  // An existing UPWIND link is neither replaced nor added to.
  EXPECT_EQ(link(parallel_edges[0].unknowns, UPWIND), (Link{99, 0.5}));
  // Edge 3 is the neighbour of edge 1 in layer 1. It has no A_EDGE link to pass on, so no DOWNWIND
  // link appears.
  EXPECT_EQ(link(parallel_edges[1].unknowns, DOWNWIND), (Link{0, 0.0}));
}

TEST_F(UpwindLinkTest, SingleFullTurnLayerLinksToItself) {
  region.layers = 1;
  region.full_turn = 1;
  anti_periodic();
  define_upwind_links();
  // Previous and next layer are both the layer itself, and either way crosses the period, so both
  // links carry edge 0's own unknown with -1.
  EXPECT_EQ(link(parallel_edges[0].unknowns, UPWIND), (Link{10, -1.0}));
  EXPECT_EQ(link(parallel_edges[0].unknowns, DOWNWIND), (Link{10, -1.0}));
}

TEST_F(UpwindLinkTest, FixedCoordinateRepeatsOwnUnknownsAndAddsParallelTerms) {
  fixed_coordinate = 1;
  define_upwind_links();
  // Edge 2 links to its own unknown 12 on both sides instead of to layer 0.
  EXPECT_EQ(link(parallel_edges[2].unknowns, UPWIND), (Link{12, 1.0}));
  EXPECT_EQ(link(parallel_edges[2].unknowns, DOWNWIND), (Link{12, 1.0}));
  // Transverse edge of layer 1: its neighbour of layer 0 and the parallel
  // edges of layer 0 at its two ends.
  const _UNKNOWN_LIST* list = transverse_edges[1].unknowns;
  int32_t upwind = 0;
  for (uint32_t k = 0; k < list->count; ++k) upwind += list->links[k].code == UPWIND;
  // One link to transverse unknown 20 plus the two parallel edges 10 and 11 of layer 0. The lookup
  // below returns 20 because the transverse link comes first in the list.
  EXPECT_EQ(upwind, 3);
  EXPECT_EQ(link(list, UPWIND), (Link{20, 1.0}));
}

}  // namespace
