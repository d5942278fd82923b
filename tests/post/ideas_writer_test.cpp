// The I-DEAS universal-file writer set: its datasets against the published
// record layout, checked by hand.
#include "post/ideas_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fem/element_types.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "post/post_writers.h"
#include "writer_text.h"

namespace {

// Runs the I-DEAS writer set on temporary streams and checks the datasets as exact text or line by
// line. Nodes, elements and results are each framed by a begin call and an end call, and rows may
// be held until the end call, so text is compared only after it. The element types and the format
// code are set before the writers are installed and released again after each test.
class IdeasWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_v_element_types(2, 1, 0);
    post_data_format = MESH_FORMAT_IDEAS;
    install_post_writers();
  }
  void TearDown() override {
    free_post_writers();
    free_v_element_types();
    post_data_format = 0;
  }
  // Gives 101, 102 and so on, so an id shows its place in the input: 109 is the ninth node. That
  // makes a reordering readable in the output.
  static std::vector<int32_t> numbered(int32_t count) {
    std::vector<int32_t> ids;
    for (int32_t k = 1; k <= count; ++k) ids.push_back(100 + k);
    return ids;
  }
};

TEST_F(IdeasWriterTest, HeaderNamesTheWriterAndTheDateOnLinesOfTheirOwn) {
  const auto lines = text_lines(written_text([](FILE* s) { post_writers.write_header(s, 1); }));
  ASSERT_EQ(lines.size(), 10u);
  // A line with -1 both opens and closes a dataset, and the dataset number follows the opening
  // one.
  EXPECT_EQ(lines[0], "    -1");
  EXPECT_EQ(lines[1], "   151");
  EXPECT_EQ(lines[2], "<NULL>");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[7], "Velquorant");
  EXPECT_EQ(lines[8].size(), 24u) << lines[8];  // asctime without its line end
  EXPECT_EQ(lines[9], "    -1");
}

TEST_F(IdeasWriterTest, NodesAndElementsFollowTheDescriptorLayout) {
  const std::vector<int32_t> hexa = numbered(20), tetra = numbered(4), quad = numbered(8);
  const int32_t line[2] = {7, 8};
  const std::string text = written_text([&](FILE* s) {
    const _POST_WRITERS& w = post_writers;
    w.begin_nodes(s);
    w.write_node(s, 12, {1.5, -2.0, 0.25});
    w.end_block(s);
    w.begin_elements(s);
    // The property, here 3, is expected in both the third and fourth columns of the element's
    // first row; the last column is the node count.
    w.write_solid_element(s, 1, find_volume_type(HEXA_N20E12), hexa.data(), 3, 1.0);
    w.write_solid_element(s, 2, find_volume_type(TETRA_N4E6), tetra.data(), 4, 1.0);
    w.write_surface_element(s, 3, find_surface_type(QUAD_N8E4), quad.data(), 9);
    // A line element has one more row than the others, "0 1 1", between its first row and its
    // nodes.
    w.write_line_element(s, 4, line, 5);
    w.end_block(s);
  });
  // Two -1 lines in a row are the end of the node dataset followed by the start of the element
  // dataset.
  const std::string expected =
      "    -1\n  2411\n"
      "        12         0         0        15\n"
      "       1.500000000000e+00      -2.000000000000e+00       2.500000000000e-01\n"
      "    -1\n    -1\n  2412\n"
      // The 20-node hexahedron in its I-DEAS order 1, 9, 2, 16, ..., 8 to a line.
      "         1       116         3         3        15        20\n"
      "       101       109       102       116       103       110       104       113\n"
      "       117       118       119       120       105       112       106       115\n"
      "       107       111       108       114\n"
      "         2       111         4         4        15         4\n"
      "       101       102       103       104\n"
      "         3        95         9         9        15         8\n"
      "       101       105       102       108       103       106       104       107\n"
      "         4        11         5         5        15         2\n"
      "         0         1         1\n"
      "         7         8\n"
      "    -1\n";
  EXPECT_EQ(text, expected);
}

// The 27-node hexahedron has the 20-node order: it is written as a 20-node
// hexahedron, never with numbers read past the order.
TEST_F(IdeasWriterTest, TwentySevenNodeHexahedronIsWrittenWithItsTwentyOrderedNodes) {
  // All 27 ids are supplied, so an id from 121 to 127 in the output would mean that the order was
  // overrun.
  const std::vector<int32_t> hexa = numbered(27);
  const auto lines = text_lines(written_text([&](FILE* s) {
    post_writers.write_solid_element(s, 1, find_volume_type(HEXA_N27E54), hexa.data(), 1, 1.0);
    post_writers.end_block(s);  // the kept rows go out when the block ends
  }));
  // One element row, twenty nodes in rows of 8, 8 and 4, and the closing -1 make five lines. No
  // opening lines appear because begin_elements was not called.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "         1       116         1         1        15        20");
  EXPECT_EQ(lines[3], "       107       111       108       114");
}

TEST_F(IdeasWriterTest, ElementWithoutAnIdeasTypeEndsTheJobNamingIt) {
  const std::vector<int32_t> prism = numbered(15);
  // The stream is opened here rather than through written_text, so that it can be closed after the
  // exception has been caught.
  FILE* s = std::tmpfile();
  try {
    // The refusal has to come from this call itself, as no end_block follows that could raise it
    // later.
    post_writers.write_solid_element(s, 77, find_volume_type(PRISM_N15E9), prism.data(), 1, 1.0);
    ADD_FAILURE() << "no refusal";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Element 77 of type PRISM_N15E9 has no I-DEAS"),
              std::string::npos)
        << e.what();
  }
  std::fclose(s);
}

TEST_F(IdeasWriterTest, ResultDatasetsPadRowsToSixValues) {
  const double b[4] = {1.0, -2.0, 3.0, 4.0};
  const double seven[7] = {1, 2, 3, 4, 5, 6, 7};
  const std::string text = written_text([&](FILE* s) {
    const _POST_WRITERS& w = post_writers;
    // The step 3 and the 7 after it return in reverse order, as "7 3" at the end of the second
    // number row.
    w.begin_element_results(s, 3, 7, 0.5, "ELEMENT - BX, BY, BZ, |B|", 4);
    // Four values are filled up with two zeros; the property 304 does not appear in the dataset.
    w.write_values_with_property(s, 21, 4, b, 304);
    // With width 0 nothing of b may be printed, but the element still gets its row of six zeros.
    w.write_values_with_property(s, 22, 0, b, 304);
    w.write_values_with_property(s, 23, 7, seven, 304);
    w.end_result_block(s);
    w.begin_node_results(s, 3, 8, 0.5, "NODE - BX", 1);
    // The block was begun with one column, yet all three components are written and then padded
    // with three zeros.
    w.write_node_vector(s, 5, {1.0, 2.0, 3.0});
    w.end_result_block(s);
  });
  const std::string expected =
      "    -1\n    56\nELEMENT - BX, BY, BZ, |B|\nElement Data \n\n\n\n"
      "         1         4         3         8         2         6\n"
      "         2         1         7         3\n"
      "  5.00000e-01\n"
      "        21         6\n"
      "  1.00000e+00 -2.00000e+00  3.00000e+00  4.00000e+00  0.00000e+00  0.00000e+00\n"
      "        22         6\n"
      "  0.00000e+00  0.00000e+00  0.00000e+00  0.00000e+00  0.00000e+00  0.00000e+00\n"
      "        23         6\n"
      "  1.00000e+00  2.00000e+00  3.00000e+00  4.00000e+00  5.00000e+00  6.00000e+00  "
      "7.00000e+00\n"
      "    -1\n"
      "    -1\n    55\nNODE - BX\nNode Data\n\n\n\n"
      "         1         4         3         8         2         6\n"
      "         2         1         8         3\n"
      "  5.00000e-01\n"
      "         5         6\n"
      "  1.00000e+00  2.00000e+00  3.00000e+00  0.00000e+00  0.00000e+00  0.00000e+00\n"
      "    -1\n";
  EXPECT_EQ(text, expected);
}

TEST_F(IdeasWriterTest, SurfaceForceDatasetsCarryUnitsFrameAndNodalForces) {
  // The fourth value is the length of the vector: the square root of 1 + 4 + 4 is 3.
  const double f[4] = {1.0, 2.0, -2.0, 3.0};
  const std::string text = written_text([&](FILE* s) {
    ideas_write_units_cs(s);
    ideas_begin_result(s, 4, 9, 0.25, "NODE - FX, FY, FZ, |F| - NODAL");
    ideas_write_node_vector(s, 17, 4, f);
    post_writers.end_result_block(s);
  });
  const auto lines = text_lines(text);
  // The fixed indices below depend on this count, so the test stops here if it is wrong.
  ASSERT_EQ(lines.size(), 35u) << text;
  EXPECT_EQ(lines[1], "   164");
  EXPECT_EQ(lines[2], "         1SI                           1");
  EXPECT_EQ(lines[7], "  2420");
  // Four rows of three columns, each column 25 characters wide, give 75.
  for (size_t k = 12; k < 16; ++k) EXPECT_EQ(lines[k].size(), 75u) << lines[k];
  EXPECT_EQ(lines[12],
            "   1.0000000000000000e+00   0.0000000000000000e+00   0.0000000000000000e+00");
  EXPECT_EQ(lines[16], "    -1");
  EXPECT_EQ(lines[18], "  2414");
  EXPECT_EQ(lines[20], "NODE - FX, FY, FZ, |F| - NODAL");
  EXPECT_EQ(lines[22], "time          =   2.5000000e-01");
  // The step number 4 is expected again in the seventh column of a later row, and the time 0.25
  // likewise appears twice, in two number formats.
  EXPECT_EQ(lines[23], "step number   =4");
  EXPECT_EQ(lines[28],
            "         0         0         0         0         0         0         4         0");
  EXPECT_EQ(lines[30],
            "  2.50000e-01          0.0          0.0          0.0          0.0          0.0");
  EXPECT_EQ(lines.end()[-3], "        17");
  // Four values were passed, but only the three components are written; the length is left out.
  EXPECT_EQ(lines.end()[-2], "  1.00000e+00  2.00000e+00 -2.00000e+00");
  EXPECT_EQ(lines.end()[-1], "    -1");
}

}  // namespace
