/*
 * Numbers the unknowns of a one-tetrahedron mesh and checks which edges and nodes get which
 * numbers. define_unknowns visits edges in element order, gives consecutive numbers from 1,
 * continues with the conductor nodes where scalar potentials are in use, and returns the last
 * number. Its input is global state: the mesh view, analysis type, far-boundary terms and
 * potential switches. Tests therefore change these before the call, and the fixture puts them back
 * afterwards. The last test works on its own ten-node tetrahedron and checks the elimination of
 * face functions.
 */
#include "potential/unknown_numbering.h"

#include <gtest/gtest.h>

#include <vector>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "mesh/partner_lists.h"
#include "potential/potentials_file.h"
#include "support/job_fixture.h"

namespace {

// Both switches are worded as negatives, so on stores 0. They are changed together to keep the
// input value and the working value equal.
void use_node_scalar_potentials(bool on) {
  potential_without_phi = on ? 0 : 1;
  potential_without_phi_input = on ? 0 : 1;
}

// One tetrahedron; its edge k joins the nodes given below, all forward.
class UnknownNumberingTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    create_gauss_integration(3, 7, 5);
    // The type table has to exist before find_volume_type can look up the element's type further
    // down.
    set_v_element_types(1, 1, 0);
    create_mesh_pools();
    reset_mesh_settings();
    mesh_settings.far_boundary_condition = 1;
    analysis_type.analysis_static = 1;
    const int ends[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {3, 1}};
    for (int i = 0; i < 4; ++i) {
      n[i].number = i + 1;
      node_refs[i] = &n[i];
    }
    for (int k = 0; k < 6; ++k) {
      e[k].number = k + 1;
      e[k].start = &n[ends[k][0]];
      e[k].end = &n[ends[k][1]];
      edge_refs[k] = &e[k];
    }
    element.type = find_volume_type(TETRA_N4E6);
    element.nodes = node_refs;
    element.edges = edge_refs;
    // One direction bit per edge, starting at the highest bit: the six leading ones of 0xFC000000
    // mark edges 0 to 5 as forward.
    element.edge_directions[0] = 0xFC000000u;
    no_nodes = 4;
    // The global mesh view borrows the fixture's arrays, so it must be reset before the fixture
    // object goes away.
    nodes = n;
    no_edges = 6;
    edges = e;
    no_v_elements = 1;
    v_elements = &element;
  }
  // Settings and mesh view point into this object and are cleared first; the pools, element types
  // and Gauss rules are released after that.
  void TearDown() override {
    mesh_settings.periodic_condition_count = 0;
    mesh_settings.periodic_conditions = nullptr;
    reset_mesh_settings();
    reset_mesh_view();
    free_unknown_list_pools();
    free_mesh_pools();
    analysis_type = _ANALYSIS_TYPE();
    far_boundary_terms = {0, 0, 0};
    use_node_scalar_potentials(false);
    free_v_element_types();
    free_gauss_integration();
    JobFolderTest::TearDown();
  }
  // The (unknown, coefficient) pairs of an edge's or node's list.
  static std::vector<std::pair<int32_t, double>> links(const _UNKNOWN_LIST* list, int32_t code) {
    // Entries keep their list order and other codes are skipped. A null list and a list without
    // the code both give an empty result, so tests that need a missing list compare the pointer
    // itself.
    std::vector<std::pair<int32_t, double>> out;
    if (list == nullptr) return out;
    for (uint32_t k = 0; k < list->count; ++k)
      if (list->links[k].code == code)
        out.push_back({list->links[k].unknown, list->links[k].coefficient});
    return out;
  }
  using Links = std::vector<std::pair<int32_t, double>>;

  _NODE n[4] = {};
  _NODE* node_refs[4] = {};
  _EDGE e[6] = {};
  _EDGE* edge_refs[6] = {};
  _V_ELEMENT element{};
};

TEST_F(UnknownNumberingTest, MagnetostaticRunNumbersEdgesOnly) {
  // Tree and BN0 edges take no number and leave no gap: the other four edges get 1, 2, 3 and 4 in
  // visiting order.
  e[2].flags |= EDGE_TREE;
  e[3].flags |= EDGE_BN0;
  // A conductor node is present, yet this static run must leave the nodes without lists.
  n[0].material_flags = NODE_CND;
  EXPECT_EQ(define_unknowns(), 4);
  EXPECT_EQ(no_unknowns, 4);
  const int32_t expected[6] = {1, 2, 0, 0, 3, 4};
  for (int k = 0; k < 6; ++k) {
    if (expected[k] == 0)
      EXPECT_EQ(e[k].unknowns, nullptr) << k;
    else
      EXPECT_EQ(links(e[k].unknowns, A_EDGE), (Links{{expected[k], 1.0}})) << k;
  }
  for (const _NODE& node : n) EXPECT_EQ(node.unknowns, nullptr);
}

TEST_F(UnknownNumberingTest, AntiPeriodicPartnerEdgesShareOneNumber) {
  _PERIODIC_CONDITION condition{};
  condition.symmetry = 1;
  mesh_settings.periodic_condition_count = 1;
  mesh_settings.periodic_conditions = &condition;
  // Nodes 1 and 2 have the images 4 and 3: edge 1-2 maps onto edge 4-3.
  node_add_related(&n[0], &n[3], &condition, 1, 0);
  node_add_related(&n[1], &n[2], &condition, 1, 0);
  _EDGE image{};
  image.number = 7;
  // The image runs from the image of node 1 to the image of node 2, the same sense as edge 1-2.
  // The orientation sign is thus +1 and the coefficient -1 comes from the anti-periodic condition
  // alone.
  image.start = &n[3];
  image.end = &n[2];
  edge_refs[4] = &image;  // the element's fifth edge is the image
  edge_add_related(&e[0], &image, &condition);
  // The image reuses number 1 when it is visited fifth, so the sixth edge gets 5 and the total is
  // 5 instead of 6.
  EXPECT_EQ(define_unknowns(), 5);
  EXPECT_EQ(links(e[0].unknowns, A_EDGE), (Links{{1, 1.0}}));
  EXPECT_EQ(links(image.unknowns, A_EDGE), (Links{{1, -1.0}}));
  EXPECT_EQ(links(e[5].unknowns, A_EDGE), (Links{{5, 1.0}}));
}

TEST_F(UnknownNumberingTest, FarBoundaryEdgeTakesOneNumberPerTerm) {
  mesh_settings.far_boundary_condition = 2;
  far_boundary_terms.no_be_terms = 3;
  e[0].flags |= EDGE_BND;
  // The far-boundary edge takes 1 to 3, one for each term, and the five ordinary edges follow: 3 +
  // 5 = 8.
  EXPECT_EQ(define_unknowns(), 8);
  EXPECT_EQ(links(e[0].unknowns, A_EDGE), (Links{{1, 1.0}, {2, 1.0}, {3, 1.0}}));
  EXPECT_EQ(links(e[1].unknowns, A_EDGE), (Links{{4, 1.0}}));
}

// A second element visits the same edges in the opposite order: every edge
// keeps the number of its first visit, held once with coefficient 1 (a
// revisit that merged again would double it or add a term).
TEST_F(UnknownNumberingTest, RevisitedEdgesKeepTheirFirstLinksUnchanged) {
  _EDGE* reversed[6];
  for (int k = 0; k < 6; ++k) reversed[k] = &e[5 - k];
  // Both copies share the type and nodes of the fixture's element. Replacing the edge table of the
  // second is enough to reverse its visiting order.
  _V_ELEMENT pair[2] = {element, element};
  pair[1].edges = reversed;
  struct Case {
    const char* name;
    // A plain function pointer, so the setups cannot capture anything and receive the edge and
    // node arrays as arguments.
    void (*setup)(_EDGE* e, _NODE* n);
    int32_t total;
    Links first_edge;
  };
  // The totals follow from six edges: 6 - 1 = 5 without the tree edge, 3 + 5 = 8 with three terms
  // on one edge, and 6 + 4 = 10 with four conductor nodes.
  const Case cases[] = {
      {"tree edge without unknown",
       [](_EDGE* e, _NODE*) { e[2].flags |= EDGE_TREE; },
       5,
       {{1, 1.0}}},
      {"far-boundary edge of three terms",
       [](_EDGE* e, _NODE*) {
         mesh_settings.far_boundary_condition = 2;
         far_boundary_terms.no_be_terms = 3;
         e[0].flags |= EDGE_BND;
       },
       8,
       {{1, 1.0}, {2, 1.0}, {3, 1.0}}},
      {"conductor nodes after the edges",
       [](_EDGE*, _NODE* n) {
         analysis_type.analysis_static = 0;
         analysis_type.analysis_transient = 1;
         use_node_scalar_potentials(true);
         for (int i = 0; i < 4; ++i) n[i].material_flags = NODE_CND;
       },
       10,
       {{1, 1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so whatever an earlier setup changed is put back before the
    // next one runs. The old unknown lists stay attached, which means define_unknowns has to start
    // afresh by itself.
    for (_EDGE& edge : e) edge.flags = 0;
    for (_NODE& node : n) node.material_flags = 0;
    mesh_settings.far_boundary_condition = 1;
    far_boundary_terms = {0, 0, 0};
    analysis_type = _ANALYSIS_TYPE();
    analysis_type.analysis_static = 1;
    use_node_scalar_potentials(false);
    c.setup(e, n);
    v_elements = pair;
    no_v_elements = 2;
    EXPECT_EQ(define_unknowns(), c.total);
    EXPECT_EQ(links(e[0].unknowns, A_EDGE), c.first_edge);
    // Numbering continues after the links of the first edge. With three terms next starts at 3, so
    // edge 1 must hold 4 and edge 5 must hold 8; a skipped tree edge does not advance it.
    int32_t next = static_cast<int32_t>(c.first_edge.size());
    for (int k = 1; k < 6; ++k) {
      if ((e[k].flags & EDGE_TREE) != 0) {
        EXPECT_EQ(e[k].unknowns, nullptr) << k;
        continue;
      }
      EXPECT_EQ(links(e[k].unknowns, A_EDGE), (Links{{++next, 1.0}})) << k;
    }
    // The total of 10 singles out the conductor case, where the nodes hold 7 to 10 after the six
    // edges.
    for (int i = 0; i < 4 && c.total == 10; ++i)
      EXPECT_EQ(links(n[i].unknowns, PHI_NODE), (Links{{7 + i, 1.0}})) << i;
  }
}

TEST_F(UnknownNumberingTest, ConductorNodesGetScalarPotentialsAfterTheElementEdges) {
  analysis_type.analysis_static = 0;
  analysis_type.analysis_transient = 1;
  use_node_scalar_potentials(true);
  for (_NODE& node : n) node.material_flags = NODE_CND;
  // A node with Bn0 set gets no scalar potential although it is a conductor, hence 6 + 3 = 9.
  n[3].Bn0 = 1;
  EXPECT_EQ(define_unknowns(), 9);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(links(e[k].unknowns, A_EDGE), (Links{{k + 1, 1.0}}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(links(n[i].unknowns, PHI_NODE), (Links{{7 + i, 1.0}}));
  EXPECT_EQ(n[3].unknowns, nullptr);

  // The separate-node mode puts every node number after the edge side.
  const int32_t edge_side = define_unknowns_separate();
  EXPECT_EQ(edge_side, 6);
  EXPECT_EQ(n[0].unknowns, nullptr);
  // The argument is the last number already taken. Passing 8 leaves 7 and 8 to the caller, so the
  // three nodes get 9, 10 and 11.
  EXPECT_EQ(define_node_unknowns(edge_side + 2), 11);
  EXPECT_EQ(links(n[0].unknowns, PHI_NODE), (Links{{9, 1.0}}));
}

TEST_F(UnknownNumberingTest, EachTetrahedronFaceLosesOneOfItsOwnFunctions) {
  _V_ELEMENT_TYPE* type = find_volume_type(TETRA_N10E24);
  ASSERT_EQ(type->edge_count, 24);
  _NODE tn[10] = {};
  _NODE* tn_refs[10];
  // The numbers are deliberately not in local order, so a choice made by local position would
  // differ from one made by node number.
  const int32_t numbers[10] = {1, 2, 3, 4, 57, 12, 33, 8, 91, 40};
  for (int i = 0; i < 10; ++i) {
    tn[i].number = numbers[i];
    tn_refs[i] = &tn[i];
  }
  _EDGE te[24] = {};
  _EDGE* te_refs[24];
  // The edges have neither end nodes nor numbers; the choice has to come from the node numbers of
  // the element.
  for (int k = 0; k < 24; ++k) te_refs[k] = &te[k];
  _V_ELEMENT tet{};
  tet.type = type;
  tet.nodes = tn_refs;
  tet.edges = te_refs;
  // The switch is global and TearDown does not restore it, so it is put back straight after the
  // call, before an expectation can end the test.
  const int32_t saved = eliminate_higher_order_edges;
  eliminate_higher_order_edges = 1;
  eliminate_higher_order_edge_functions(&tet);
  eliminate_higher_order_edges = saved;
  // Edges 0 to 11 must stay untouched. The face functions follow in threes, face f owning 12 + 3f
  // to 14 + 3f, so the last face ends at 23.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(te[k].extra_flags & EDGE_ELIMINATED, 0) << k;
  for (int face = 0; face < 4; ++face) {
    int eliminated = 0;
    for (int j = 0; j < 3; ++j)
      eliminated += (te[12 + 3 * face + j].extra_flags & EDGE_ELIMINATED) != 0;
    EXPECT_EQ(eliminated, 1) << face;
  }
  // Face (5, 6, 8) has numbers 57, 12, 8: p is largest, so f3 goes.
  EXPECT_NE(te[14].extra_flags & EDGE_ELIMINATED, 0);
}

}  // namespace
