/*
 * Prints small hand-built meshes to a temporary file and searches the text for exact rows, so
 * column widths and number formats are part of what is tested. The fixture prepares the element
 * types and a fixed material lookup, and text() returns what the printers wrote. The node and
 * element tests pass a local model to the printers, while the unknown-links test sets the global
 * mesh view instead.
 */
#include "mesh/mesh_listing.h"

#include <gtest/gtest.h>

#include <string>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "mesh/mesh_data_file.h"
#include "potential/unknown_list.h"
#include "potential/unknown_listing.h"
#include "support/job_fixture.h"

namespace {

// The material argument is ignored, so the element row can expect a 4 in its last column without a
// material table.
int32_t material_id(_V_MATERIAL_REF) { return 4; }

class MeshListingTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    create_gauss_integration(3, 7, 5);
    set_v_element_types(1, 1, 0);
    mesh_file_materials.volume_id = material_id;
    out = std::tmpfile();
  }
  // The unknown-links test leaves the global edges and nodes pointing at its own local arrays,
  // which are gone by now, so the view is reset here. Element types and Gauss data are released in
  // the reverse of their SetUp order.
  void TearDown() override {
    std::fclose(out);
    free_unknown_list_pools();
    reset_mesh_view();
    mesh_file_materials = material_table_positions();
    free_v_element_types();
    free_gauss_integration();
    JobFolderTest::TearDown();
  }
  // The stream is open for both writing and reading, and C requires a flush or a reposition
  // between the two. Reading from the start returns everything printed so far.
  std::string text() {
    std::fflush(out);
    std::rewind(out);
    std::string s;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) s.push_back(static_cast<char>(c));
    return s;
  }
  FILE* out = nullptr;
};

TEST_F(MeshListingTest, NodeRowsShowFlagsAndEveryPartner) {
  _NODE n[3] = {};
  n[0].number = 7;
  n[0].position = {1.0, 0.0, -0.5};
  n[0].material_flags = NODE_CND;
  n[0].Bn0 = 1;
  n[0].Ht0 = 2;
  // The interface field is shifted into place here and printed as the plain 3 that ends the flag
  // columns, just after the 1 for NODE_BND.
  n[0].flags = NODE_BND | (3u << NODE_INT_SHIFT);
  n[1].number = 8;
  n[2].number = 9;
  _RELATED_ENTRY entries[2] = {{&n[1], 0}, {&n[2], 1}};
  _RELATED_LIST related = {entries, 2};
  n[0].related = &related;
  _MESHED_MODEL model{};
  model.no_nodes = 3;
  model.nodes = n;
  print_nodes(out, &model);
  print_edges(out, &model);
  const std::string s = text();
  EXPECT_NE(s.find("number of nodes =      3"), std::string::npos);
  EXPECT_NE(
      s.find("         7:   1.00000e+00   0.00000e+00  -5.00000e-01       1    1    2    1    3"
             "        8        9\n"),
      std::string::npos);
  // A node with a null related list shows a dash where the partner numbers would stand.
  EXPECT_NE(
      s.find("         8:   0.00000e+00   0.00000e+00   0.00000e+00       0    0    0    0    0"
             "        - \n"),
      std::string::npos);
  // A model without edges still prints the edge table's title and headers.
  EXPECT_NE(s.find("Edges        no_edges =     0"), std::string::npos);
  EXPECT_NE(s.find("tree      related \n\n\n"), std::string::npos);
}

TEST_F(MeshListingTest, ElementEdgesAgainstTheirEdgeAreNegative) {
  _NODE n[8] = {};
  _NODE* node_refs[8];
  for (int i = 0; i < 8; ++i) {
    n[i].number = 11 + i;
    node_refs[i] = &n[i];
  }
  _EDGE e[12] = {};
  _EDGE* edge_refs[12];
  for (int i = 0; i < 12; ++i) {
    e[i].number = i + 1;
    // All twelve edges share the same two ends, whatever the element's local edges are, so the
    // expected signs rest on edge_directions alone.
    e[i].start = &n[0];
    e[i].end = &n[1];
    edge_refs[i] = &e[i];
  }
  _V_ELEMENT element{};
  element.number = 5;
  element.type = find_volume_type(HEXA_N8E12);
  element.nodes = node_refs;
  element.edges = edge_refs;
  // Local edge 0 is the top bit: 0xF7F is 1111 0111 1111, whose fifth bit is clear, so index 4,
  // edge number 5, is listed as -5.
  element.edge_directions[0] = 0xF7F00000u;  // every local edge forward but edge 4
  _MESHED_MODEL model{};
  model.no_v_elements = 1;
  model.v_elements = &element;
  print_v_elements(out, &model);
  const std::string s = text();
  EXPECT_NE(s.find("        5:       " + std::string(element.type->short_name) + "      0      4"),
            std::string::npos);
  EXPECT_NE(s.find("        5:      11      12      13      14      15      16      17      18\n"),
            std::string::npos);
  EXPECT_NE(
      s.find("        5:      1      2      3      4     -5      6      7      8      9     10"
             "     11     12\n"),
      std::string::npos);
}

TEST_F(MeshListingTest, UnknownLinksListNamesNumbersAndCoefficients) {
  _EDGE e[2] = {};
  e[0].number = 1;
  e[1].number = 2;
  e[1].unknowns = add_unknown_link_entry(nullptr, A_EDGE, 3, -1.0);
  _NODE n[1] = {};
  n[0].number = 4;
  n[0].unknowns = add_unknown_link_entry(nullptr, DOWNWIND, 12, 1.0);
  // print_unknown_links takes no model, so the arrays reach it through these globals.
  no_edges = 2;
  edges = e;
  no_nodes = 1;
  nodes = n;
  print_unknown_links(out);
  const std::string s = text();
  EXPECT_EQ(s.find("       1:"), std::string::npos);  // no links, no line
  EXPECT_NE(s.find("       2:  A_EDGE               3   -1.0 \n"), std::string::npos);
  EXPECT_NE(s.find("       4:  DOWNWIND              12    1.0 \n"), std::string::npos);
}

}  // namespace
