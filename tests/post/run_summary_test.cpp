// The run and mesh summary of one model: totals, per-type lines only for
// types with elements, region and boundary counts.
#include <gtest/gtest.h>

#include <string>

#include "field_fixture.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "mesh/mesh_listing.h"
#include "mesh/meshed_model.h"
#include "property/mat_property.h"

namespace {

using namespace field_fixture;

// Builds a mesh model by hand around one element, prints its summary and compares the text with
// the expected lines. print_run_summary is given only the model and writes to the shared
// output_file, so SetUp opens that file before a test runs and TearDown closes the cycle by
// releasing it together with the analysis settings and unknown lists. The tests set flags,
// material or analysis type first, then print, flush and read the file back by its path.
class RunSummaryTest : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    output_file = new_file("output", 0);
    open_file(output_file, "w");
  }
  void TearDown() override {
    output_file = delete_file(output_file);
    free_analysis_type();
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }
};

TEST_F(RunSummaryTest, CountsOfOneBrick) {
  FieldElement f(v_element_types[HEXA_N8E12]);
  _MAT_PROPERTY copper{};
  copper.flags = MAT_CONDUCTOR;
  f.element.material.property = &copper;
  f.nodes[0].Bn0 = 1;
  f.nodes[1].flags |= NODE_BND;
  f.edges[3].flags |= EDGE_TREE | EDGE_CND;
  char name[] = "Global Mesh";
  _MESHED_MODEL model{};
  model.name = name;
  // The model only points at the arrays of f and at name, so both must outlive the call that
  // prints.
  model.no_nodes = 8, model.nodes = f.nodes.data();
  model.no_edges = 12, model.edges = f.edges.data();
  model.no_v_elements = 1, model.v_elements = &f.element;
  print_run_summary(&model);
  // The file is read back through its path while the stream is still open; without the flush,
  // lines left in the stream's buffer would be missing from text.
  std::fflush(output_file->stream);
  const std::string text = read_text_file(path("output"));
  // Matches a whole line, with indent, label padded to 40 characters, number in six columns and
  // line end. A count of 1 therefore cannot be found inside 12 or 21.
  auto has = [&](const std::string& label, int value) {
    char line[128];
    std::snprintf(line, sizeof line, "                         %-40s= %6d\n", label.c_str(), value);
    return text.find(line) != std::string::npos;
  };
  EXPECT_NE(text.find("*************************************** Global Mesh ****"), std::string::npos);
  EXPECT_TRUE(has("total number of nodes", 8));
  EXPECT_TRUE(has("total number of edges", 12));
  EXPECT_TRUE(has("HEXA_N8E12", 1)) << text;
  EXPECT_EQ(text.find("TETRA_N4E6"), std::string::npos);
  EXPECT_TRUE(has("on Bn = 0 planes", 1));
  EXPECT_TRUE(has("on far boundaries", 1));
  EXPECT_TRUE(has("in conductors", 1));
  EXPECT_TRUE(has("in air regions", 0));
  EXPECT_TRUE(has("in reduced potential regions", 0));
  EXPECT_TRUE(has("number of tree edges", 1));
  EXPECT_EQ(text.find("on sliding_face"), std::string::npos);
  EXPECT_EQ(text.find("on dielectric"), std::string::npos);
}

TEST_F(RunSummaryTest, ElectricAnalysisCountsNoVolumeRegions) {
  // Has to be set before printing, since the summary depends on it: the dielectric line that the
  // brick test expects to be absent is expected here.
  analysis_type.analysis_electric = 1;
  FieldElement f(v_element_types[TETRA_N4E6]);
  char name[] = "Global Mesh";
  _MESHED_MODEL model{};
  model.name = name;
  model.no_nodes = 4, model.nodes = f.nodes.data();
  model.no_edges = 6, model.edges = f.edges.data();
  model.no_v_elements = 1, model.v_elements = &f.element;
  print_run_summary(&model);
  std::fflush(output_file->stream);
  const std::string text = read_text_file(path("output"));
  EXPECT_NE(text.find("in air regions                          =      0"), std::string::npos);
  EXPECT_NE(text.find("in reduced potential regions            =      1"), std::string::npos);
  EXPECT_NE(text.find("on dielectric"), std::string::npos);
}

}  // namespace
