/*
 * Checks the values computed at a node from its unknown links, where each link holds a code, a
 * 1-based unknown number and a coefficient. The fixture points the global solution vectors at
 * small arrays of its own. Each test hangs links on local nodes, sets the analysis globals and
 * compares the results with sums worked out by hand. The functions under test read those globals,
 * so they must be set before a call and cleared afterwards.
 */
#include "potential/node_potentials.h"

#include <gtest/gtest.h>

#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "potential/unknown_list.h"
#include "support/job_fixture.h"

namespace {

class NodePotentialTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    solution = first;
    second_solution = second;
    given_potentials = given;
  }
  // The globals point into this object's arrays, so they are nulled before it goes away.
  void TearDown() override {
    solution = second_solution = given_potentials = nullptr;
    output_step_vectors = {0, nullptr};
    analysis_type = _ANALYSIS_TYPE();
    phi_option = 1;
    free_unknown_list_pools();
    JobFolderTest::TearDown();
  }
  // The vectors differ by factors of ten, so a result shows which one was read: unknown 2 is 2 in
  // first, 20 in second and 200 in given.
  double first[4] = {1.0, 2.0, 4.0, 8.0};
  double second[4] = {10.0, 20.0, 40.0, 80.0};
  double given[2] = {100.0, 200.0};
};

TEST_F(NodePotentialTest, NodeWithoutLinksIsZeroEverywhere) {
  _NODE node{};
  analysis_type.analysis_steady_current = 1;
  EXPECT_EQ(node_scalar_potential(&node, 1.0), 0.0);
  EXPECT_EQ(node_potential_value(&node), 0.0);
  EXPECT_EQ(omega_node_value(&node), 0.0);
  EXPECT_EQ(gauge_node_value(&node) + gauge_node_value_2(&node) + charge_node_value(&node), 0.0);
  // Both start at 1, so a zero afterwards shows that the function wrote them even without links.
  double re = 1, im = 1;
  node_potential_complex(50.0, nullptr, &node, &re, &im);
  EXPECT_EQ(re, 0.0);
  EXPECT_EQ(im, 0.0);
}

TEST_F(NodePotentialTest, VelocitySignChoosesTheLayerNeighbour) {
  _NODE node{};
  node.unknowns = add_unknown_link_entry(nullptr, PHI_NODE, 1, 1.0);
  node.unknowns = add_unknown_link_entry(node.unknowns, UPWIND, 2, 1.0);
  node.unknowns = add_unknown_link_entry(node.unknowns, DOWNWIND, 3, 1.0);
  analysis_type.analysis_steady_current = 1;
  phi_option = 0;
  // V = v (phi - phi_image), the shift rate's sign included, as the
  // up-wind assembly couples the potentials per layer.
  EXPECT_DOUBLE_EQ(node_scalar_potential(&node, 2.0), 2.0 * (1.0 - 2.0));
  // The negative rate takes the DOWNWIND link, unknown 3 with value 4, giving -2 (1 - 4) = 6; the
  // positive one took UPWIND, unknown 2.
  EXPECT_DOUBLE_EQ(node_scalar_potential(&node, -2.0), -2.0 * (1.0 - 4.0));
  EXPECT_DOUBLE_EQ(node_scalar_potential(&node, 0.0), 0.0);
  analysis_type.analysis_transient = 1;
  EXPECT_DOUBLE_EQ(node_scalar_potential(&node, 0.0), 10.0);  // only the transient term
  phi_option = 1;
  // With phi_option 1 the velocity no longer scales the difference, but its sign still picks the
  // neighbour: 1 - 2 + 10 = 9, not -0.5 + 10.
  EXPECT_DOUBLE_EQ(node_scalar_potential(&node, 0.5), 1.0 - 2.0 + 10.0);
}

TEST_F(NodePotentialTest, GivenValuesAndFirstOmegaLink) {
  _NODE node{};
  node.unknowns = add_unknown_link_entry(nullptr, PHI_NODE, 2, 0.5);
  node.unknowns = add_unknown_link_entry(node.unknowns, PHI_NODE_GIVEN, 2, -1.0);
  node.unknowns = add_unknown_link_entry(node.unknowns, OMEGA_NODE, 3, 2.0);
  node.unknowns = add_unknown_link_entry(node.unknowns, OMEGA_NODE, 4, 1.0);
  EXPECT_DOUBLE_EQ(node_potential_value(&node), 0.5 * 2.0 + 200.0);  // given value unscaled
  EXPECT_DOUBLE_EQ(omega_node_value(&node), 8.0);
  // Other runs read the second vector for V.
  EXPECT_DOUBLE_EQ(node_scalar_potential(&node, 0.0), 0.5 * 20.0 - 20.0);
  double a = 0, b = 0;
  omega_node_value_and_rate(10.0, nullptr, &node, &a, &b);
  // Both OMEGA_NODE links count here, 8 + 8 = 16, whereas omega_node_value above stopped at the
  // first, 2 x 4 = 8.
  EXPECT_DOUBLE_EQ(a, 2.0 * 4.0 + 8.0);
  EXPECT_DOUBLE_EQ(b, (2.0 * 40.0 + 80.0) / -10.0);
  // Real and imaginary parts alternate, so unknown 2 sits at indices 2 and 3 as 3 + 5j.
  const double pairs[8] = {0, 0, 3.0, 5.0, 0, 0, 0, 0};
  double re = 0, im = 0;
  // The unknown is V: its part of the time integral of -E is V / (j w).
  phi_option = 1;
  node_potential_complex(10.0, pairs, &node, &re, &im);
  EXPECT_DOUBLE_EQ(re, (0.5 - 1.0) * 5.0 / 10.0);
  EXPECT_DOUBLE_EQ(im, -(0.5 - 1.0) * 3.0 / 10.0);
}

TEST_F(NodePotentialTest, OutputStepModeThreeAveragesTheTwoLinkSets) {
  _NODE node{};
  node.unknowns = add_unknown_link_entry(nullptr, PHI_NODE, 1, 1.0);
  _UNKNOWN_LINK second_set[1] = {{2.0, 2, PHI_NODE}};
  node.unknowns->second_links = second_set;
  node.unknowns->second_count = 1;
  const double v1[2] = {3.0, 0.0};
  const double v2[2] = {0.0, 5.0};
  const double* vectors[3] = {nullptr, v1, v2};
  output_step_vectors = {3, vectors};
  // The node's own list gives 1 x 3 from v1 and the second set 2 x 5 from v2, so the mean is 6.5.
  EXPECT_DOUBLE_EQ(node_potential_for_output(&node, 0.0), (2.0 * 5.0 + 3.0) / 2.0);
  output_step_vectors.mode = 2;
  EXPECT_DOUBLE_EQ(node_potential_for_output(&node, 0.0), 3.0);
  output_step_vectors.mode = 1;
  EXPECT_DOUBLE_EQ(node_potential_for_output(&node, 0.0), 0.0);
}

}  // namespace

#include <cstdio>
#include <string>

#include "mesh/meshed_model.h"
#include "potential/unknown_listing.h"

namespace {

TEST_F(NodePotentialTest, NodeTablesPrintNonzeroValuesFivePerLine) {
  _NODE table[7] = {};
  for (int i = 0; i < 7; ++i) {
    table[i].number = i + 1;
    if (i != 2) table[i].unknowns = add_unknown_link_entry(nullptr, PHI_NODE, 1, i + 1.0);
    // The gauge link is read from the first vector, hence 2.0 at every node, node 3 included.
    table[i].unknowns = add_unknown_link_entry(table[i].unknowns, GAUGE_NODE, 2, 1.0);
  }
  no_nodes = 7;
  nodes = table;
  analysis_type.analysis_variant = 3;
  FILE* out = std::tmpfile();
  print_node_potentials(out, 2);
  std::rewind(out);
  std::string s;
  for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) s.push_back(static_cast<char>(c));
  std::fclose(out);
  // nodes points at the local table, so the view is dropped before the table ends.
  reset_mesh_view();
  // V = c x 10 from the second vector; node 3 has none and is left out.
  EXPECT_NE(s.find("    1:  1.0000e+01     2:  2.0000e+01     4:  4.0000e+01     5:  5.0000e+01"
                   "     6:  6.0000e+01 \n    7:  7.0000e+01 \n\n\n"),
            std::string::npos);
  // The gauge table starts its own count of five.
  EXPECT_NE(s.find("    1:  2.0000e+00     2:  2.0000e+00     3:  2.0000e+00     4:  2.0000e+00"
                   "     5:  2.0000e+00 \n    6:  2.0000e+00     7:  2.0000e+00 \n\n\n"),
            std::string::npos);
}

}  // namespace
