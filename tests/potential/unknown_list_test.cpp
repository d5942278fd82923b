/*
 * Exercises the lists that tie an edge or node to global unknowns: links to one unknown, triples
 * of three, and numbers shared between periodic partners. Lists are built by passing the returned
 * pointer back into the next call, because a call on a null list creates one. The partner tests
 * register the fixture's condition in the global mesh settings, relate nodes or edges through it,
 * number one side and then read the other side's list.
 */
#include "potential/unknown_list.h"

#include <gtest/gtest.h>

#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/partner_lists.h"
#include "support/job_fixture.h"

namespace {

class UnknownListTest : public JobFolderTest {
 protected:
  // The base fixture is set up first and torn down last, so the pools and settings live entirely
  // inside it.
  void SetUp() override {
    JobFolderTest::SetUp();
    create_mesh_pools();
    reset_mesh_settings();
  }
  void TearDown() override {
    free_unknown_list_pools();
    free_mesh_pools();
    reset_mesh_settings();
    JobFolderTest::TearDown();
  }
  // One periodic condition (index 0), anti-periodic when asked.
  void set_condition(int32_t symmetry) {
    // Clearing the whole condition lets one test call this repeatedly with another symmetry and
    // carry nothing over. The settings keep a pointer to the fixture's member, not a copy.
    condition = {};
    condition.symmetry = symmetry;
    mesh_settings.periodic_condition_count = 1;
    mesh_settings.periodic_conditions = &condition;
  }
  // Count and pointer are dropped together, so the global settings do not go on pointing into a
  // fixture that is about to be destroyed.
  void forget_condition() {
    mesh_settings.periodic_condition_count = 0;
    mesh_settings.periodic_conditions = nullptr;
  }
  _PERIODIC_CONDITION condition{};
};

TEST_F(UnknownListTest, MergeAddsToMatchingLinkOrAppends) {
  // A zero coefficient creates no list at all, and on this path the counter may be null.
  EXPECT_EQ(merge_unknown_link(nullptr, 3, 0.0, A_EDGE, nullptr), nullptr);
  int32_t added = 0;
  _UNKNOWN_LIST* list = merge_unknown_link(nullptr, 3, 1.0, A_EDGE, &added);
  list = merge_unknown_link(list, 3, 0.5, A_EDGE, &added);
  // A link matches on unknown and code together. Unknown 3 under A_EDGE sums to 1.0 + 0.5 = 1.5,
  // while the same unknown under PHI_NODE becomes a second link, so both count and added end at 2.
  list = merge_unknown_link(list, 3, 2.0, PHI_NODE, &added);
  EXPECT_EQ(merge_unknown_link(list, 3, 0.0, A_EDGE, &added), list);
  ASSERT_EQ(list->count, 2u);
  EXPECT_EQ(added, 2);
  EXPECT_DOUBLE_EQ(list->links[0].coefficient, 1.5);
  EXPECT_EQ(list->links[1].code, PHI_NODE);
  EXPECT_EQ(find_unknown_link(list, PHI_NODE), &list->links[1]);
  EXPECT_EQ(find_unknown_link(list, OMEGA_NODE), nullptr);
  EXPECT_EQ(find_unknown_link(nullptr, A_EDGE), nullptr);
}

TEST_F(UnknownListTest, ClearedSlotIsReusedBeforeTheListGrows) {
  // The argument order differs from merge_unknown_link: code, unknown, coefficient here, but
  // unknown, coefficient, code there.
  _UNKNOWN_LIST* list = add_unknown_link_entry(nullptr, REGULARIZATION_NODE, 4, 7.0);
  list = add_unknown_link_entry(list, A_EDGE, 5, 1.0);
  list = add_unknown_link_entry(list, REGULARIZATION_NODE, 6, 7.0);
  // Clearing marks slots 0 and 2 as FREE_SLOT in place. The list keeps its length of 3 and slot 1
  // does not move.
  clear_link_code(list, REGULARIZATION_NODE);
  int32_t added = 0;
  // The merge takes the first free slot, so 9 and -2.0 overwrite the old 4 and 7.0 at index 0. The
  // counter reports growth of the list, not links written, and therefore stays 0.
  list = merge_unknown_link(list, 9, -2.0, PHI_NODE, &added);
  EXPECT_EQ(list->count, 3u);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(list->links[0].unknown, 9);
  EXPECT_EQ(list->links[0].code, PHI_NODE);
  EXPECT_DOUBLE_EQ(list->links[0].coefficient, -2.0);
  EXPECT_EQ(list->links[2].code, FREE_SLOT);
}

TEST_F(UnknownListTest, AppendAndCopyKeepOrderAndScale) {
  _UNKNOWN_LIST* a = add_unknown_link_entry(nullptr, A_EDGE, 1, 1.0);
  a = add_unknown_link_entry(a, A_EDGE, 2, -1.0);
  _UNKNOWN_LIST* b = append_scaled_links(nullptr, a, 2.0);
  // Source and destination are the same list here, so the source length has to be taken before
  // growing. The coefficients 2, -2 become 2, -2, 2, -2.
  b = append_scaled_links(b, b, 1.0);  // a list appended to itself doubles
  ASSERT_EQ(b->count, 4u);
  EXPECT_DOUBLE_EQ(b->links[1].coefficient, -2.0);
  EXPECT_DOUBLE_EQ(b->links[3].coefficient, -2.0);
  EXPECT_EQ(append_scaled_links(nullptr, a, 0.0), nullptr);
  _UNKNOWN_LIST* c = copy_unknown_list(a);
  // The copy owns a separate link array, so a later change to one list does not show in the other.
  EXPECT_NE(c->links, a->links);
  EXPECT_EQ(c->links[1].unknown, 2);
  EXPECT_EQ(copy_unknown_list(nullptr), nullptr);
  // Growing a null list creates one whose new entries start with unknown 0.
  _UNKNOWN_LIST* g = grow_unknown_list(nullptr, 2);
  EXPECT_EQ(g->count, 2u);
  EXPECT_EQ(g->links[1].unknown, 0);
  double v[3] = {0, 0, 0};
  // Unknowns count from 1 and the vector from 0: unknown 1 adds 3.0 * 1.0 to v[0], unknown 2 adds
  // 3.0 * -1.0 to v[1].
  add_links_to_vector(v, a, 3.0);
  EXPECT_DOUBLE_EQ(v[0], 3.0);
  EXPECT_DOUBLE_EQ(v[1], -3.0);
}

TEST_F(UnknownListTest, NodeSharesTheUnknownOfItsAntiPeriodicImage) {
  set_condition(1);
  _NODE source{}, image{};
  // The fourth argument is 1 from source to image and 0 on the way back; the walk over partners
  // depends on it.
  node_add_related(&source, &image, &condition, 1, 0);
  node_add_related(&image, &source, &condition, 0, 0);
  image.unknowns = add_unknown_link_entry(nullptr, PHI_NODE, 7, 1.0);
  // The second argument is the last number in use. The image already holds 7, so the source takes
  // that with the sign -1 and the returned counter stays at 10.
  EXPECT_EQ(add_unknown_link(&source, 10, PHI_NODE), 10);
  ASSERT_NE(source.unknowns, nullptr);
  EXPECT_EQ(source.unknowns->links[0].unknown, 7);
  EXPECT_DOUBLE_EQ(source.unknowns->links[0].coefficient, -1.0);
  // Numbered first, the source hands a new number to its image.
  _NODE s2{}, i2{};
  node_add_related(&s2, &i2, &condition, 1, 0);
  node_add_related(&i2, &s2, &condition, 0, 0);
  EXPECT_EQ(add_unknown_link(&s2, 10, PHI_NODE), 11);
  EXPECT_DOUBLE_EQ(s2.unknowns->links[0].coefficient, 1.0);
  EXPECT_EQ(i2.unknowns->links[0].unknown, 11);
  EXPECT_DOUBLE_EQ(i2.unknowns->links[0].coefficient, -1.0);
  // The walk leads to images only: the image finds nothing on its source.
  _NODE s3{}, i3{};
  node_add_related(&s3, &i3, &condition, 1, 0);
  node_add_related(&i3, &s3, &condition, 0, 0);
  s3.unknowns = add_unknown_link_entry(nullptr, PHI_NODE, 4, 1.0);
  EXPECT_EQ(add_unknown_link(&i3, 20, PHI_NODE), 21);
  forget_condition();
}

// Edge a -> b with image a' -> b' (same sense) or b' -> a' (reversed).
TEST_F(UnknownListTest, EdgePartnerSignIsOrientationTimesPeriodicSign) {
  struct Case {
    int32_t symmetry;
    bool reversed;
    double expected;
  };
  // The expected value is the product of two signs, each -1 when its property holds. Reversed and
  // anti-periodic together give (-1) * (-1) = 1.
  for (const Case& c :
       {Case{0, false, 1.0}, Case{1, false, -1.0}, Case{0, true, -1.0}, Case{1, true, 1.0}}) {
    set_condition(c.symmetry);
    _NODE a{}, b{}, a2{}, b2{};
    // Relating the edges passes no orientation, so their relative sense has to come from the end
    // nodes, whose partners are registered first.
    node_add_related(&a, &a2, &condition, 1, 0);
    node_add_related(&b, &b2, &condition, 1, 0);
    _EDGE e{}, p{};
    e.start = &a;
    e.end = &b;
    p.start = c.reversed ? &b2 : &a2;
    p.end = c.reversed ? &a2 : &b2;
    edge_add_related(&e, &p, &condition);
    set_edge_link_with_partners(&e, 5, 1, A_EDGE);
    ASSERT_NE(p.unknowns, nullptr);
    EXPECT_EQ(p.unknowns->links[0].unknown, 5);
    EXPECT_DOUBLE_EQ(p.unknowns->links[0].coefficient, c.expected);
    // The other way round: the image was numbered first.
    e.unknowns = nullptr;
    int32_t sign = 1;
    const _UNKNOWN_LINK* found = find_edge_link_via_partners(&e, A_EDGE, &sign);
    ASSERT_NE(found, nullptr);
    // The partner's coefficient times the returned sign must give what e itself would hold. In the
    // anti-periodic case that is -1 * -1 = 1.
    EXPECT_EQ(sign * static_cast<int32_t>(found->coefficient), 1);
    forget_condition();
  }
}

TEST_F(UnknownListTest, CompactStorageRefusesMoreThanAllocated) {
  // Room for one list and two links in total. A request for zero links returns null and still
  // leaves room for the request of two.
  allocate_compact_link_storage(1, 2);
  EXPECT_EQ(next_compact_list(0, "potentials"), nullptr);
  _UNKNOWN_LIST* list = next_compact_list(2, "potentials");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 2u);
  EXPECT_THROW(next_compact_list(1, "potentials"), std::runtime_error);
  EXPECT_NE(check_text().find("file potentials holds more unknown links than its header"),
            std::string::npos);
  free_compact_link_storage();
}

}  // namespace

namespace {

TEST_F(UnknownListTest, TriplesMergeByComponentAndShareAcrossAntiPeriodicImages) {
  const double a[3] = {1, 2, 3};
  const double b[3] = {0.5, 0.5, 0.5};
  _UNKNOWN_LIST* list = add_unknown_triple_entry(nullptr, DEFORM_NODE, 4, a);
  // The numbers overlap those of the first triple, but its first unknown is 2, not 4, so it must
  // stay a separate entry.
  list = add_unknown_triple_entry(list, DEFORM_NODE, 2, b);  // unknowns 2, 3, 4: a new entry
  int32_t added = 0;
  // The merge adds component by component: the third coefficient of the first triple becomes 3 +
  // 0.5 = 3.5, and the list does not grow.
  list = merge_unknown_triple(list, 4, b, DEFORM_NODE, &added);  // adds to the first
  ASSERT_EQ(list->count, 2u);
  EXPECT_EQ(added, 0);
  EXPECT_DOUBLE_EQ(list->triples[0].coefficient[2], 3.5);
  EXPECT_EQ(list->triples[1].unknown[2], 4);
  EXPECT_EQ(find_unknown_link(list, DEFORM_NODE), nullptr);  // a triple list has no links

  set_condition(1);
  _NODE source{}, image{};
  node_add_related(&source, &image, &condition, 1, 0);
  node_add_related(&image, &source, &condition, 0, 0);
  // No partner has a triple yet, so the counter moves from 7 to 8. The image receives the triple
  // starting at 8 with all three coefficients negated.
  EXPECT_EQ(add_unknown_triple(&source, 7, DEFORM_NODE), 8);
  const _UNKNOWN_TRIPLE* t = find_unknown_triple(image.unknowns, DEFORM_NODE);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->unknown[0], 8);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(t->coefficient[k], -1.0);
  forget_condition();
}

}  // namespace
