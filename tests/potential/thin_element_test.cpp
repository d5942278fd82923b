#include "option/thin_element.h"

#include <gtest/gtest.h>

#include "basic/blocked_array.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "mesh/mesh_data_file.h"
#include "potential/unknown_list.h"
#include "support/job_fixture.h"

namespace {

int32_t material_id(_V_MATERIAL_REF m) { return m.id; }

// A hexahedron 1 x 1 x 0.1: nodes 1-4 at z = 0, 5-8 at z = 0.1; the short
// edges 8-11 join the two faces. Every edge has an own unknown 1-12.
class ThinElementTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    create_gauss_integration(3, 7, 5);
    set_v_element_types(1, 1, 0);
    mesh_file_materials.volume_id = material_id;
    const double xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 8; ++i) {
      n[i].number = i + 1;
      n[i].position = {xy[i % 4][0], xy[i % 4][1], i < 4 ? 0.0 : 0.1};
    }
    const int ends[12][2] = {{1, 2}, {4, 3}, {8, 7}, {5, 6}, {1, 4}, {5, 8},
                             {6, 7}, {2, 3}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};
    for (int k = 0; k < 12; ++k) {
      e[k].number = k + 1;
      e[k].start = &n[ends[k][0] - 1];
      e[k].end = &n[ends[k][1] - 1];
      e[k].unknowns = add_unknown_link_entry(nullptr, A_EDGE, k + 1, 1.0);
    }
    for (int h = 0; h < 2; ++h) {
      element[h].type = find_volume_type(HEXA_N8E12);
      element[h].nodes = node_refs;
      element[h].edges = edge_refs[h];
      element[h].material.id = 3;
      element[h].edge_directions[0] = 0xFFF00000u;
    }
    for (int i = 0; i < 8; ++i) node_refs[i] = &n[i];
    for (int k = 0; k < 12; ++k) edge_refs[0][k] = &e[k];
    thin_criterion = 5.0;
    thin_element_mat_ids = static_cast<int32_t*>(std::malloc(sizeof(int32_t)));
    thin_element_mat_ids[0] = 3;
    thin_element_mat_id_count = 1;
  }
  void TearDown() override {
    free_thin_element_settings();
    free_unknown_list_pools();
    mesh_file_materials = material_table_positions();
    free_v_element_types();
    free_gauss_integration();
    JobFolderTest::TearDown();
  }
  // The class link of edge k (its second link), or null.
  const _UNKNOWN_LINK* class_link(int k) const {
    return e[k].unknowns->count > 1 ? &e[k].unknowns->links[1] : nullptr;
  }

  _NODE n[8] = {};
  _NODE* node_refs[8] = {};
  _EDGE e[12] = {};
  _EDGE* edge_refs[2][12] = {};
  _V_ELEMENT element[2] = {};
};

TEST_F(ThinElementTest, EachFaceEdgeIsTiedToTheEdgeOppositeIt) {
  EXPECT_EQ(merge_thin_element_edges(1, element, 12, e, 12), 16);
  const int expected_unknown[12] = {13, 14, 14, 13, 15, 15, 16, 16, 0, 0, 0, 0};
  for (int k = 0; k < 12; ++k) {
    const _UNKNOWN_LINK* link = class_link(k);
    if (expected_unknown[k] == 0) {
      EXPECT_EQ(link, nullptr) << k;
      continue;
    }
    ASSERT_NE(link, nullptr) << k;
    EXPECT_EQ(link->unknown, expected_unknown[k]) << k;
    EXPECT_EQ(link->code, A_EDGE);  // recoded from the class code
    EXPECT_DOUBLE_EQ(link->coefficient, 1.0);
    // The edge keeps its own unknown first.
    EXPECT_EQ(e[k].unknowns->links[0].unknown, k + 1);
  }
}

TEST_F(ThinElementTest, NothingIsTiedAboveTheCriterionOrWithoutMaterials) {
  thin_criterion = 20.0;
  EXPECT_EQ(merge_thin_element_edges(1, element, 12, e, 12), 12);
  thin_criterion = 5.0;
  element[0].material.id = 4;
  EXPECT_EQ(merge_thin_element_edges(1, element, 12, e, 12), 12);
  free_thin_element_settings();
  element[0].material.id = 3;
  EXPECT_EQ(merge_thin_element_edges(1, element, 12, e, 12), 12);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(class_link(k), nullptr);
}

// Two elements over the same edges whose ties join two classes; the edge
// directions make the join factor depend on the signs already given.
TEST_F(ThinElementTest, JoinedClassesKeepEveryTie) {
  bit_set(element[0].edge_directions, 1, 0);  // element 0 runs against edge 1
  const int order[12] = {2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  for (int k = 0; k < 12; ++k) edge_refs[1][k] = &e[order[k]];
  bit_set(element[1].edge_directions, 2, 0);  // element 1 runs against edge 1
  EXPECT_EQ(merge_thin_element_edges(2, element, 12, e, 12), 15);
  // Element 0: x3 = x0 and x2 = -x1; element 1: x1 = -x0 and x2 = x3.
  EXPECT_DOUBLE_EQ(class_link(0)->coefficient, 1.0);
  EXPECT_DOUBLE_EQ(class_link(3)->coefficient, 1.0);
  EXPECT_DOUBLE_EQ(class_link(1)->coefficient, -1.0);
  EXPECT_DOUBLE_EQ(class_link(2)->coefficient, 1.0);
  for (int k : {1, 2, 3}) EXPECT_EQ(class_link(k)->unknown, class_link(0)->unknown);
}

TEST_F(ThinElementTest, PrismTrianglePairsTieWithOppositeSense) {
  const double lengths[9] = {1, 1, 0.1, 1, 1, 1, 1, 1, 1};
  int32_t a = 0, b = 0;
  EXPECT_EQ(prism_thin_test(lengths, 0, &a, &b), -1);  // third edge short
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(prism_thin_test(lengths, 1, &a, &b), 0);
  EXPECT_EQ(prism_thin_test(lengths, 6, &a, &b), 0);
}

}  // namespace
