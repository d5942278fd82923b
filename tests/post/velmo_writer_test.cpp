// The VELMO writer set: its fixed-column lines checked by hand against the
// format's layout.
#include "post/velmo_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "fem/element_types.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "io/shape_function_order.h"
#include "post/post_writers.h"
#include "writer_text.h"

namespace {

// The tests reach the writers through the global post_writers table. The format is set before
// install_post_writers runs, and TearDown resets post_wide and node_order as well, because single
// tests change them.
class VelmoWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_v_element_types(2, 1, 0);
    post_data_format = MESH_FORMAT_VELMO;
    install_post_writers();
  }
  void TearDown() override {
    free_post_writers();
    free_velmo_writer();
    free_v_element_types();
    post_data_format = 0;
    post_wide = 0;
    node_order = 1;
  }
  // Returns the text of one step record. The rows must already be in the step buffers; write_step
  // takes a _BLOCKED_FILE, so the memory stream is wrapped in one, and written_text closes the
  // stream.
  static std::string record_text(const char* record) {
    return written_text([&](FILE* s) {
      _BLOCKED_FILE file{};
      file.stream = s;
      post_writers.write_step(&file, 1, record, 0, 2, 0.0);
    });
  }
};

TEST_F(VelmoWriterTest, ThreeComponentNodeRowsGiveFourBlocksTheLastOfMagnitudes) {
  post_writers.alloc_step_buffers(0, 0, 4, 3);
  // The stream is null here, so the rows can only be kept until write_step prints them.
  for (int32_t k = 1; k <= 4; ++k)
    post_writers.write_node_vector(nullptr, k, {3.0 * k, 4.0 * k, 0.0});
  const auto lines = text_lines(record_text("BMAG"));
  // Per block: the header, ceil(4 / 3) = 2 lines of pairs, the empty line.
  ASSERT_EQ(lines.size(), 16u);
  const char* labels[] = {"B-X     ", "B-Y     ", "B-Z     ", "B-SQR   "};
  for (int32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(lines[4 * c], std::string(labels[c]) + "        10  0.00000e+00");
    EXPECT_EQ(lines[4 * c + 3], "");
  }
  // A pair takes 8 columns for the node number and 13 for the value. Three pairs fill a line, so
  // node 4 opens the next one.
  EXPECT_EQ(lines[1], "       1  3.00000e+00       2  6.00000e+00       3  9.00000e+00");
  EXPECT_EQ(lines[2], "       4  1.20000e+01");
  // |(3k, 4k, 0)| = 5k
  EXPECT_EQ(lines[13], "       1  5.00000e+00       2  1.00000e+01       3  1.50000e+01");
  EXPECT_EQ(lines[14], "       4  2.00000e+01");
}

TEST_F(VelmoWriterTest, FiveComponentElementRowsGiveFiveLabelledBlocksAndNoNodeBlocks) {
  post_writers.alloc_step_buffers(1, 5, 0, 0);
  const double row[5] = {1, 2, 3, 4, 5};
  post_writers.write_values_with_property(nullptr, 9, 5, row, 308);
  const auto lines = text_lines(record_text("CURR"));
  ASSERT_EQ(lines.size(), 15u);
  const char* labels[] = {"J-X", "J-Y", "J-Z", "J-SQR", "Q"};
  for (int32_t c = 0; c < 5; ++c) {
    char header[64];
    // The label is padded to 8 columns and 11 is right-aligned in the next 10. The node record has
    // 10 in that place.
    std::snprintf(header, sizeof header, "%-8s        11  0.00000e+00", labels[c]);
    EXPECT_EQ(lines[3 * c], header);
    char pair[32];
    std::snprintf(pair, sizeof pair, "       9%13.5e", row[c]);
    EXPECT_EQ(lines[3 * c + 1], pair);
  }
  // The buffers are released: the next record without rows writes nothing.
  EXPECT_EQ(record_text("CURR"), "");
}

// The nodes stand in VELMO's order, the order the VELMO mesh input reads
// back (the 20-node hexahedron: its top corners first).
TEST_F(VelmoWriterTest, ElementsWriteTheirCodesAndNodeLinesOfNine) {
  // Node k has the number k, so the printed numbers show the reordering itself: the first one
  // printed, 5, is the fifth node passed in.
  std::vector<int32_t> hexa;
  for (int32_t k = 1; k <= 20; ++k) hexa.push_back(k);
  const int32_t tri[3] = {4, 5, 6}, line[2] = {7, 8};
  const std::string text = written_text([&](FILE* s) {
    post_writers.write_solid_element(s, 1, find_volume_type(HEXA_N20E12), hexa.data(), 2, 1.0);
    post_writers.write_surface_element(s, 2, find_surface_type(TRIANGLE_N3E3), tri, 10);
    post_writers.write_line_element(s, 3, line, 11);
    post_writers.end_geometry(s);  // the kept rows go out when the mesh ends
  });
  // Twenty nodes break into lines of 9, 9 and 2. The first line of an element ends in the number
  // passed after its nodes: 2, 10 and 11.
  EXPECT_EQ(text,
            "       1    3200       2\n"
            "       5       6       7       8       1       2       3       4      12\n"
            "      15      11      14       9      16      10      13      17      18\n"
            "      19      20\n"
            "       2    2030      10\n"
            "       4       5       6\n"
            "       3    1020      11\n"
            "       7       8\n");
}

TEST_F(VelmoWriterTest, WideOptionWidensTitleAndNodes) {
  // This is set after SetUp installed the writers, so they have to read the option when they
  // write, not when they are installed.
  post_wide = 1;
  const std::string text = written_text([](FILE* s) {
    post_writers.write_header(s, 1);
    post_writers.write_node(s, 5, {1.0, -0.5, 0.25});
    post_writers.write_header(s, 3);  // no title in any other file
  });
  const auto lines = text_lines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 80u);
  EXPECT_EQ(lines[0].substr(0, 15), "ORBAL7-Q OUTPUT");
  EXPECT_EQ(lines[0].substr(76), "EX8D");
  // The number takes 8 columns and each coordinate 24, so the line is 8 + 3 x 24 = 80 wide, like
  // the title.
  EXPECT_EQ(lines[1],
            "       5   1.000000000000000e+00  -5.000000000000000e-01   2.500000000000000e-01");
}

// The header record counts what the file holds once it is written.
TEST_F(VelmoWriterTest, MeshFileHeaderRecordCountsItsNodesAndElements) {
  node_order = 2;
  _BLOCKED_FILE file{};
  // tmpfile opens for writing and reading, so the same stream can be rewound below. It must still
  // be open after velmo_end_mesh_file.
  file.stream = std::tmpfile();
  file.name = const_cast<char*>("boundary_surface");
  const int32_t quad[4] = {1, 2, 3, 4};
  velmo_begin_mesh_file(&file);
  for (int32_t k = 1; k <= 4; ++k) post_writers.write_node(file.stream, k, {1.0 * k, 0.0, 0.0});
  post_writers.write_surface_element(file.stream, 1, find_surface_type(QUAD_N4E4), quad, 3);
  post_writers.write_surface_element(file.stream, 2, find_surface_type(QUAD_N4E4), quad, 3);
  velmo_end_mesh_file(&file);
  std::rewind(file.stream);
  char line[128];
  ASSERT_NE(std::fgets(line, sizeof line, file.stream), nullptr);
  EXPECT_STREQ(line, "       4       2      27     999       0       2       1\n");
  int32_t lines = 1;
  while (std::fgets(line, sizeof line, file.stream) != nullptr) ++lines;
  // The count starts at 1 for the header already read; then come 4 node lines and 2 lines for each
  // quadrilateral.
  EXPECT_EQ(lines, 1 + 4 + 2 * 2);
  std::fclose(file.stream);
}

TEST_F(VelmoWriterTest, ValueRecordAndSeparatorLines) {
  EXPECT_EQ(written_text([](FILE* s) {
              // The number and value have the widths of a pair in a step record; the columns after
              // them do not depend on these arguments.
              write_velmo_value_record(s, 12, 0.025);
              write_velmo_separator(s);
            }),
            "      12  2.50000e-02       0       2  0.00000e+00\n!\n");
}

}  // namespace
