/*
 * Checks the lists that tie nodes and edges to their periodic partners, and the geometric tests of
 * nodes and edges against a line or ray. Node partners have to be entered before get_cyclic_edge
 * is asked for a sign, because it finds the direction by comparing the partner edge's ends with
 * the partners of the edge's own end nodes. The pools are created before each test and freed after
 * it, so the tests release no entries themselves.
 */
#include "mesh/partner_lists.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "mesh/mesh_pools.h"
#include "support/job_fixture.h"

namespace {

class PartnerListTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    create_mesh_pools();
    reset_mesh_settings();
    // Lookups take a condition's index, so it is made equal to the position in the array.
    for (int i = 0; i < 4; ++i) conditions[i].index = i;
  }
  void TearDown() override {
    free_mesh_pools();
    reset_mesh_settings();
    JobFolderTest::TearDown();
  }
  _PERIODIC_CONDITION conditions[4] = {};
};

TEST_F(PartnerListTest, OneEntryPerConditionUnlessForced) {
  _NODE a{}, b{}, c{};
  node_add_related(&a, &b, &conditions[0], 1, 0);
  // Dropped although its flag differs from the first entry's: the condition alone decides whether
  // an entry exists.
  node_add_related(&a, &c, &conditions[0], 0, 0);
  EXPECT_EQ(a.related->count, 1u);
  node_add_related(&a, &c, &conditions[1], 0, 0);
  // The last argument selects by the flag stored with the entry: 0 and 1 must match it, 2 accepts
  // either.
  EXPECT_EQ(node_find_related(&a, 1, 0), &c);
  EXPECT_EQ(node_find_related(&a, 1, 1), nullptr);
  EXPECT_EQ(node_find_related(&a, 1, 2), &c);
  // The final 1 forces a second entry under condition 0.
  node_add_related(&a, &c, &conditions[0], 0, 1);
  EXPECT_EQ(a.related->count, 3u);
  EXPECT_EQ(node_find_related(&a, 0, 2), &b);  // the first entry wins
}

TEST_F(PartnerListTest, EdgePartnersAreLimitedToThree) {
  _NODE n[2] = {};
  _EDGE e{}, p[4] = {};
  e.number = 17;
  e.start = &n[0];
  e.end = &n[1];
  for (int i = 0; i < 3; ++i) edge_add_related(&e, &p[i], &conditions[i]);
  edge_add_related(&e, &p[3], &conditions[0]);  // condition present: ignored
  EXPECT_EQ(edge_partner_count(&e), 3u);
  // No sign is requested, so it does not matter that these partner edges have no end nodes.
  EXPECT_EQ(get_cyclic_edge(&e, &conditions[2], nullptr), &p[2]);
  try {
    edge_add_related(&e, &p[3], &conditions[3]);
    FAIL();
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Edge 17 has more than 3 periodic partners.\n");
  }
}

TEST_F(PartnerListTest, CyclicEdgeSignFollowsNodePartners) {
  _NODE a{}, b{}, a2{}, b2{}, axis{};
  axis.position = {0, 0, 0.5};
  _EDGE e{}, forward{}, backward{};
  e.start = &a;
  e.end = &b;
  node_add_related(&a, &a2, &conditions[0], 1, 0);
  node_add_related(&b, &b2, &conditions[0], 1, 0);
  forward.start = &a2;
  forward.end = &b2;
  edge_add_related(&e, &forward, &conditions[0]);
  // The partners of a and b are a2 and b2, and forward runs from a2 to b2, hence +1.
  int32_t sign = 0;
  EXPECT_EQ(get_cyclic_edge(&e, &conditions[0], &sign), &forward);
  EXPECT_EQ(sign, 1);
  // An end node on the axis without a partner stands for itself.
  _EDGE f{};
  // The image of f runs from the axis node to b2, while backward runs from b2 to the axis node,
  // hence -1.
  f.start = &axis;
  f.end = &b;
  backward.start = &b2;
  backward.end = &axis;
  edge_add_related(&f, &backward, &conditions[0]);
  EXPECT_EQ(get_cyclic_edge(&f, &conditions[0], &sign), &backward);
  EXPECT_EQ(sign, -1);
  _EDGE g{}, wrong{};
  g.start = &a;
  g.end = &b;
  // The partner should join a2 and b2; this one ends on the axis node, so neither direction fits
  // and the call throws. The numbers 5 and 6 are set because the message prints them.
  wrong.start = &a2;
  wrong.end = &axis;
  a2.number = 5;
  b2.number = 6;
  edge_add_related(&g, &wrong, &conditions[0]);
  EXPECT_THROW(get_cyclic_edge(&g, &conditions[0], &sign), std::logic_error);
  EXPECT_NE(stderr_text().find("ERROR in get_cyclic_edge\n   start_node=5, end_node = 6"),
            std::string::npos);
}

TEST_F(PartnerListTest, LineAndRayTestsCompareLengthsAlike) {
  const double segment[6] = {1, 0, 0, 2, 0, 0};  // on the x axis
  _NODE beyond{}, behind{}, off{}, near_base{};
  beyond.position = {5, 0, 0};
  behind.position = {-3, 0, 0};
  off.position = {3, 0.01, 0};
  near_base.position = {1 - 5e-5, 5e-5, 0};
  // Mode 0 tests the endless line; mode 1 tests the ray from the first point through the second,
  // which also goes on past it. So x = 5 passes both, and x = -3 only the first.
  EXPECT_EQ(node_on_line(&beyond, segment, 0), 1);
  EXPECT_EQ(node_on_line(&behind, segment, 0), 1);
  EXPECT_EQ(node_on_line(&beyond, segment, 1), 1);
  EXPECT_EQ(node_on_line(&behind, segment, 1), 0);
  EXPECT_EQ(node_on_line(&off, segment, 1), 0);
  // Lies 5e-5 behind the base and 5e-5 to the side, within the tolerance.
  EXPECT_EQ(node_on_line(&near_base, segment, 1), 1);
  // A point 1 mm off a 1 m ray is off it whatever its distance along it.
  _NODE far_off{};
  far_off.position = {1000, 0.001, 0};
  EXPECT_EQ(node_on_line(&far_off, segment, 1), 0);
  _EDGE e{};
  e.start = &behind;
  e.end = &beyond;
  EXPECT_EQ(edge_direction_on_line(&e, segment, 0), 1);
  // The edge runs from behind to beyond, so the swapped pair gives -1; a pair that does not match
  // its ends gives 0.
  EXPECT_EQ(edge_orientation(&e, &beyond, &behind), -1);
  EXPECT_EQ(edge_orientation(&e, &beyond, &off), 0);
  EXPECT_DOUBLE_EQ(edge_length(&e), 8.0);
}

}  // namespace
