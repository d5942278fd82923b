/*
 * Checks that number_by_first_visits numbers edges and nodes in the order in which a plain walk
 * over the elements first meets them, whatever the thread count. The fixture builds a small
 * tetrahedral mesh in its own arrays and points the global mesh view at them. One test compares
 * the links with numbers worked out serially; the other expects a refusal that leaves the counter
 * and the edges as they were. Results hang on the nodes and edges themselves, and a list already
 * in place causes a refusal, so clear_lists has to run between calls.
 */
#include "potential/first_visit_numbering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/analysis_type.h"
#include "io/thread_settings.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_numbering.h"
#include "support/job_fixture.h"

namespace {

// A block of n x n x n cubes of six tetrahedra each, the elements in a
// scattered order, as the view of a mesh read back from its work file:
// node, edge and element tables as arrays.
class FirstVisitNumberingTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    create_gauss_integration(3, 7, 5);
    set_v_element_types(1, 1, 0);
    create_mesh_pools();
    reset_mesh_settings();
    mesh_settings.far_boundary_condition = 1;
    analysis_type.analysis_ac = 1;
    const int32_t n = 5, side = n + 1;
    // The table gets its full size, 6 x 6 x 6 = 216 nodes, before pointers into it are taken; a
    // later resize could leave edges and elements pointing at old storage.
    node_table.resize(static_cast<size_t>(side * side * side));
    for (int32_t i = 0; i < int32_t(node_table.size()); ++i) node_table[i].number = i + 1;
    auto at = [side](int32_t x, int32_t y, int32_t z) { return x + side * (y + side * z); };
    // The six tetrahedra of a cube around its diagonal 0-7.
    const int32_t kuhn[6][4] = {{0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7},
                                {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7}};
    std::vector<std::vector<int32_t>> tetra;
    for (int32_t z = 0; z < n; ++z)
      for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
          int32_t corner[8];
          // Bits 0, 1 and 2 of c are the steps in x, y and z: corner 5 (binary 101) is at x + 1,
          // y, z + 1.
          for (int32_t c = 0; c < 8; ++c) corner[c] = at(x + (c & 1), y + (c >> 1 & 1), z + (c >> 2));
          for (const auto& t : kuhn)
            tetra.push_back({corner[t[0]], corner[t[1]], corner[t[2]], corner[t[3]]});
        }
    // Scatters the 750 tetrahedra by swaps, so none is lost or doubled and the order is the same
    // in every run: i = 21 swaps with 777 % 750 = 27.
    for (size_t i = 0; i < tetra.size(); ++i) std::swap(tetra[i], tetra[(i * 37) % tetra.size()]);
    _V_ELEMENT_TYPE* type = find_volume_type(TETRA_N4E6);
    std::map<std::pair<int32_t, int32_t>, int32_t> pairs;
    std::vector<std::pair<int32_t, int32_t>> ends;
    for (const auto& t : tetra)
      for (int32_t k = 0; k < 6; ++k) {
        // edge_nodes counts an element's nodes from 1, hence the - 1.
        const int32_t a = t[type->edge_nodes[k][0] - 1], b = t[type->edge_nodes[k][1] - 1];
        // The key is the sorted node pair, so tetrahedra that share an edge find the same entry.
        // Only a new pair is added to ends, and its value is the index it gets there. The edge
        // keeps the direction of the tetrahedron that met it first.
        if (pairs.emplace(std::make_pair(std::min(a, b), std::max(a, b)), int32_t(ends.size())).second)
          ends.push_back({a, b});
      }
    edge_table.resize(ends.size());
    for (size_t i = 0; i < ends.size(); ++i) {
      edge_table[i].number = int32_t(i + 1);
      edge_table[i].start = &node_table[ends[i].first];
      edge_table[i].end = &node_table[ends[i].second];
    }
    element_table.resize(tetra.size());
    node_refs.resize(4 * tetra.size());
    edge_refs.resize(6 * tetra.size());
    for (size_t i = 0; i < tetra.size(); ++i) {
      _V_ELEMENT& e = element_table[i];
      e.number = int32_t(i + 1);
      e.type = type;
      // The element holds no storage of its own: its 4 node and 6 edge pointers are slices of the
      // two shared arrays.
      e.nodes = &node_refs[4 * i];
      e.edges = &edge_refs[6 * i];
      for (int32_t k = 0; k < 4; ++k) e.nodes[k] = &node_table[tetra[i][k]];
      for (int32_t k = 0; k < 6; ++k) {
        const int32_t a = tetra[i][type->edge_nodes[k][0] - 1], b = tetra[i][type->edge_nodes[k][1] - 1];
        e.edges[k] = &edge_table[pairs[{std::min(a, b), std::max(a, b)}]];
      }
    }
    // The global view only borrows the fixture's vectors, which must keep their size until
    // TearDown resets it.
    nodes = node_table.data();
    no_nodes = int32_t(node_table.size());
    edges = edge_table.data();
    no_edges = int32_t(edge_table.size());
    v_elements = element_table.data();
    no_v_elements = int32_t(element_table.size());
  }
  void TearDown() override {
    parallel_threads = 1;
    reset_mesh_settings();
    reset_mesh_view();
    free_unknown_list_pools();
    free_mesh_pools();
    analysis_type = _ANALYSIS_TYPE();
    free_v_element_types();
    free_gauss_integration();
    JobFolderTest::TearDown();
  }
  // Only detaches the lists from the tables; their memory is not released here.
  void clear_lists() {
    for (_EDGE& e : edge_table) e.unknowns = nullptr;
    for (_NODE& n : node_table) n.unknowns = nullptr;
  }
  // (unknown, code) of the one link of a list; {0, -1} for no list.
  static std::pair<int32_t, int32_t> link_of(const _UNKNOWN_LIST* list) {
    if (list == nullptr) return {0, -1};
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion can only stand in a function
    // that returns void.
    EXPECT_EQ(list->count, 1u);
    EXPECT_EQ(list->links[0].coefficient, 1.0);
    return {list->links[0].unknown, list->links[0].code};
  }

  std::vector<_NODE> node_table;
  std::vector<_EDGE> edge_table;
  std::vector<_V_ELEMENT> element_table;
  std::vector<_NODE*> node_refs;
  std::vector<_EDGE*> edge_refs;
};

// The team's numbers against the plain walk: each element's edges, then its
// nodes, a new number at each first visit of an edge with an unknown or a
// marked node; for several team sizes, after numbers already given.
TEST_F(FirstVisitNumberingTest, NumbersEqualTheElementWalkOnEveryTeam) {
  for (size_t i = 0; i < edge_table.size(); i += 5) edge_table[i].flags |= EDGE_BN0;
  std::vector<int32_t> marks(node_table.size(), 0);
  for (size_t i = 0; i < marks.size(); i += 3) marks[i] = 1;
  const int32_t given = 17;
  // Keyed by address, so edges and nodes share one map, just as they share one sequence of
  // numbers.
  std::map<const void*, std::pair<int32_t, int32_t>> expected;
  int32_t last = given;
  for (const _V_ELEMENT& e : element_table) {
    for (int32_t k = 0; k < 6; ++k)
      if (edge_has_unknown(e.edges[k]) && expected.count(e.edges[k]) == 0)
        expected[e.edges[k]] = {++last, A_EDGE};
    // The pointer difference gives the node's index in node_table, which is also its index in
    // marks.
    for (int32_t k = 0; k < 4; ++k)
      if (marks[e.nodes[k] - nodes] != 0 && expected.count(e.nodes[k]) == 0)
        expected[e.nodes[k]] = {++last, PHI_NODE};
  }
  for (int32_t threads : {1, 2, 4, 7}) {
    SCOPED_TRACE(threads);
    parallel_threads = threads;
    clear_lists();
    // Each team starts again from 17, so the first number given is 18 and the counter must end at
    // the last number of the serial walk.
    int32_t next = given;
    ASSERT_TRUE(number_by_first_visits(&next, true, marks.data()));
    EXPECT_EQ(next, last);
    for (const _EDGE& e : edge_table) {
      const auto it = expected.find(&e);
      // An edge the walk did not number must have no list at all, which link_of reports as {0,
      // -1}.
      EXPECT_EQ(link_of(e.unknowns), it == expected.end() ? std::make_pair(0, -1) : it->second);
    }
    for (const _NODE& n : node_table) {
      const auto it = expected.find(&n);
      EXPECT_EQ(link_of(n.unknowns), it == expected.end() ? std::make_pair(0, -1) : it->second);
    }
  }
}

// Tables the walk would share or change numbers in are left to the serial
// pass untouched.
TEST_F(FirstVisitNumberingTest, PartnersOrListsInPlaceLeaveTheTablesAlone) {
  // Its content stays zero; the cases only need a pointer that is not null.
  _RELATED_LIST related{};
  struct CASE {
    const char* what;
    std::function<void()> set;
  };
  const CASE cases[] = {
      {"a node with a partner", [&] { node_table[3].related = &related; }},
      {"an edge with a partner", [&] { edge_table[8].related = &related; }},
      {"a node numbered before", [&] { node_table[5].unknowns = new_unknown_list(1); }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the case before, so that each refusal comes from the one condition that c.set() puts
    // in place.
    clear_lists();
    for (_NODE& n : node_table) n.related = nullptr;
    for (_EDGE& e : edge_table) e.related = nullptr;
    c.set();
    int32_t last = 4;
    EXPECT_FALSE(number_by_first_visits(&last, true, nullptr));
    EXPECT_EQ(last, 4);
    for (const _EDGE& e : edge_table) EXPECT_EQ(e.unknowns, nullptr);
  }
  // related is local to this test, so the pointers to it are removed before it goes out of scope.
  for (_NODE& n : node_table) n.related = nullptr;
  for (_EDGE& e : edge_table) e.related = nullptr;
}

}  // namespace
