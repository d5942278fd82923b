// The DRAVK writer set: its records checked by hand against the format's
// fixed columns.
#include "post/dravk_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <utility>

#include "fem/element_types.h"
#include "io/dravk_to_native.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/native_geom_scan.h"
#include "io/post_settings.h"
#include "fem/output_node_order.h"
#include "post/post_writers.h"
#include "writer_text.h"

namespace {

// Drives the DRAVK entries of the global post_writers table and compares the text they give with
// literal columns, from mesh blocks and result records to the closing line, then sends a whole
// mesh through the converter and back to native text. The fixture selects the format and installs
// the table before a test and undoes both afterwards. The writer holds rows back: element rows go
// out when the block or the geometry ends, result rows when write_step runs, so a test makes those
// calls before it reads the text.
class DravkWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_v_element_types(2, 1, 0);
    // install_post_writers takes no argument, so the format has to stand in post_data_format
    // before the call.
    post_data_format = MESH_FORMAT_DRAVK;
    install_post_writers();
    // Switches for the element and node result blocks; with node_out at 0 the HEAT case below
    // expects -E- blocks alone.
    elem_out = 1;
    node_out = 1;
  }
  void TearDown() override {
    // The table, the type lists and these settings are globals that outlive a test, so they are
    // released and put back to 0 for the next one.
    free_post_writers();
    free_dravk_writer();
    free_v_element_types();
    post_data_format = 0;
    elem_out = 0;
    node_out = 0;
  }
  static std::vector<int32_t> numbered(int32_t count) {
    std::vector<int32_t> ids;
    for (int32_t k = 1; k <= count; ++k) ids.push_back(k);
    return ids;
  }
  static std::string solid_text(int32_t index) {
    // Each node number equals its local position, so the expected text shows the output order
    // directly. Every type gets 27 numbers and the writer takes only as many as the type has.
    const std::vector<int32_t> nodes = numbered(27);
    return written_text([&](FILE* s) {
      post_writers.write_solid_element(s, 7, find_volume_type(index), nodes.data(), 3, 1.0);
      post_writers.end_geometry(s);  // the kept rows go out when the mesh ends
    });
  }
};

// Six nodes on the first line, nine on each continuation line after eight
// blanks; the nodes in the I-DEAS order.
TEST_F(DravkWriterTest, ElementRecordsBreakAfterTheSixthAndFifteenthNode) {
  EXPECT_EQ(solid_text(TETRA_N4E6),
            "         7   304       3       3       1       2       3       4\n");
  // The code is 300 plus the node count and the material fills two columns; eight nodes split as 6
  // + 2.
  EXPECT_EQ(solid_text(HEXA_N8E12),
            "         7   308       3       3       1       2       3       4       5       6\n"
            "               7       8\n");
  // Twenty nodes split as 6 + 9 + 5. Corners and edge nodes alternate round the face of nodes 1 to
  // 4, then come 17 to 20, then the face of nodes 5 to 8 alternates likewise.
  EXPECT_EQ(solid_text(HEXA_N20E12),
            "         7   320       3       3       1       9       2      16       3      10\n"
            "               4      13      17      18      19      20       5      12       6\n"
            "              15       7      11       8      14\n");
  // Fifteen nodes fill 6 + 9 exactly, so no third line may follow, not even a blank one.
  const auto prism = text_lines(solid_text(PRISM_N15E9));
  ASSERT_EQ(prism.size(), 2u);
  EXPECT_EQ(prism[1],
            "              13      14      15       4      10       5      11       6      12");
  // Ten columns of number, six of code and eight fields of eight (material twice, six nodes) make
  // 80.
  EXPECT_EQ(prism[0].size(), 80u);
}

TEST_F(DravkWriterTest, MeshBlocksAndHeader) {
  const int32_t line[2] = {5, 6};
  const std::string text = written_text([&](FILE* s) {
    const _POST_WRITERS& w = post_writers;
    w.write_header(s, 1);
    w.begin_nodes(s);
    w.write_node(s, 5, {1.0, 0.0, -2.5});
    w.end_block(s);
    w.begin_elements(s);
    w.write_line_element(s, 9, line, 4);
    w.end_block(s);
  });
  const auto lines = text_lines(text);
  // Six header lines, then three for each block: its opening number, one row and the end mark.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], " 1");
  // Date and time change with the run, so only the fixed start and the length of the line are
  // compared.
  EXPECT_EQ(lines[1].rfind("VERSION   9.8 DATE ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[1].size(), std::string("VERSION   9.8 DATE 2026/12/19 TIME 13:17:23").size());
  EXPECT_EQ(lines[3], " ***** Velquorant Results *****");
  EXPECT_EQ(lines[5], " ");
  EXPECT_EQ(lines[6], "12");
  EXPECT_EQ(lines[7],
            "         5       0       0  000000         1.00000e+00  0.00000e+00 -2.50000e+00");
  EXPECT_EQ(lines[8], "-1");
  EXPECT_EQ(lines[10], "         9   102       4       4       5       6");
}

// The blocks of a BMAG record from its buffers: element vectors, node
// vectors; the node scalars of column 4 only when the rows have that column.
TEST_F(DravkWriterTest, RecordBlocksFollowTheRecordTable) {
  // One element row and one node row, each four values wide.
  post_writers.alloc_step_buffers(1, 4, 1, 4);
  const double b[4] = {1.0, 2.0, 3.0, 4.0};
  // The stream may be null because the values go into the step buffers; write_step is what puts
  // them in a file.
  post_writers.write_values_with_property(nullptr, 11, 4, b, 304);
  post_writers.write_values(nullptr, 21, 4, b);
  const std::string text = written_text([&](FILE* s) {
    _BLOCKED_FILE file{};
    file.stream = s;
    post_writers.write_step(&file, 1, "BMAG", 30, 2, 0.5);
  });
  // Each block has a title line, a line that stays "1 4" for step 2 in the next test as well, the
  // time, the rows and -1. Only the first three values are printed; 4.0 appears in neither block.
  EXPECT_EQ(text,
            "95       3 B -E-\n         1     4\n    5.00000e-01\n"
            "        11   304              1.00000e+00  2.00000e+00  3.00000e+00\n-1\n"
            "93       4 B -N-\n         1     4\n    5.00000e-01\n"
            "        21       1.00000e+00  2.00000e+00  3.00000e+00\n-1\n");
}

TEST_F(DravkWriterTest, EmptyBufferGivesTitleLinesThenTheBlockEnd) {
  node_out = 0;
  // No rows, but a width of 2: both HEAT blocks still get their titles.
  post_writers.alloc_step_buffers(0, 2, 0, 0);
  const std::string text = written_text([&](FILE* s) {
    _BLOCKED_FILE file{};
    file.stream = s;
    post_writers.write_step(&file, 2, "HEAT", 130, 0, 1.0);
  });
  EXPECT_EQ(text,
            "94      13 Joule Heat -E-\n         1     4\n    1.00000e+00\n-1\n"
            "94     105 Qvol -E-\n         1     4\n    1.00000e+00\n-1\n");
}

TEST_F(DravkWriterTest, RecordWithoutBlocksEndsTheJobNamingIt) {
  post_writers.alloc_step_buffers(1, 2, 0, 0);
  try {
    // The file can be null since the refusal has to come before anything is written.
    post_writers.write_step(nullptr, 1, "TEMP", 210, 2, 0.0);
    ADD_FAILURE() << "no refusal";
  } catch (const std::logic_error& e) {
    EXPECT_NE(
        std::string(e.what()).find("The TEMP record has no result block in post format DRAVK"),
        std::string::npos)
        << e.what();
  }
}

TEST_F(DravkWriterTest, SecondCloseOfAFileWritesNothing) {
  _BLOCKED_FILE* file = new_file("dravk_close", 0);
  const std::string path = testing::TempDir() + "dravk_close";
  file->stream = std::fopen(path.c_str(), "w");
  file->state = FILE_WRITING;
  post_writers.finish_file(file);
  // The first call has already ended the file, so this one must not add a second 99.
  post_writers.finish_file(file);
  delete_file(file);
  FILE* in = std::fopen(path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  // Sixteen bytes leave room for a repeated closing line, which would give six bytes instead of
  // three and fail the comparison.
  char buffer[16] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer, in);
  std::fclose(in);
  EXPECT_EQ(std::string(buffer, n), "99\n");
}

// One element of every type through the writer, converted back by the
// mesh converter and read as native text: the same nodes, numbers,
// materials and node lists in the native order.
TEST_F(DravkWriterTest, MeshOfEveryTypeConvertsBackToTheSameNativeModel) {
  const std::string dvk = testing::TempDir() + "every_type.dvk";
  const std::string native = testing::TempDir() + "every_type";
  struct SENT {
    int32_t id, code, mat;
    std::vector<int32_t> nodes;
  };
  std::vector<SENT> sent;
  std::vector<std::pair<int32_t, MY_POINT>> sent_nodes;
  FILE* out = std::fopen(dvk.c_str(), "w");
  ASSERT_NE(out, nullptr);
  const _POST_WRITERS& w = post_writers;
  w.write_header(out, 1);
  w.begin_nodes(out);
  // Every type gets its own 27 nodes, and all of them are written, even those its element does not
  // use, so the node count read back must match in full.
  for (int32_t k = 1; k <= 27 * (v_element_type_count + s_element_type_count); ++k) {
    const MY_POINT p{0.001 * k, -0.5 + 1e-4 * k, 12.5 - 0.25 * k};
    w.write_node(out, 1000 + k, p);
    sent_nodes.push_back({1000 + k, p});
  }
  w.end_block(out);
  w.begin_elements(out);
  // Runs on through both loops without a reset: the first type takes 1001 to 1027, the second
  // starts at 1028.
  int32_t first = 1001;
  for (int32_t i = 0; i < v_element_type_count; ++i, first += 27) {
    const _V_ELEMENT_TYPE* t = v_element_types[i];
    std::vector<int32_t> ids(27), written(27);
    for (int32_t k = 0; k < 27; ++k) ids[static_cast<size_t>(k)] = first + k;
    w.write_solid_element(out, 1 + i, t, ids.data(), 2 + i, 1.0);
    // The writer gets the local order; what should come back is the output order, cut below from
    // 27 to the type's own count.
    volume_output_nodes(t, ids.data(), written.data());
    written.resize(static_cast<size_t>(volume_output_count(t)));
    sent.push_back({1 + i, 300 + volume_output_count(t), 2 + i, written});
  }
  for (int32_t i = 0; i < s_element_type_count; ++i, first += 27) {
    const _S_ELEMENT_TYPE* t = s_element_types[i];
    std::vector<int32_t> ids(27), written(27);
    for (int32_t k = 0; k < 27; ++k) ids[static_cast<size_t>(k)] = first + k;
    // Numbers from 100 and materials from 50 keep the surface elements apart from the volumes,
    // which start at 1 and 2.
    w.write_surface_element(out, 100 + i, t, ids.data(), 50 + i);
    surface_output_nodes(t, ids.data(), written.data());
    written.resize(static_cast<size_t>(surface_output_count(t)));
    sent.push_back({100 + i, 200 + surface_output_count(t), 50 + i, written});
  }
  w.end_block(out);
  _BLOCKED_FILE file{};
  file.stream = out;
  file.state = FILE_WRITING;
  file.name = const_cast<char*>("every_type.dvk");
  // Must come before the conversion, which opens the same path by name and needs the complete
  // text.
  w.finish_file(&file);

  char line[112] = {};
  // Starts at -1 so that the 0 checked below can only come from the converter.
  int32_t error = -1;
  read_dravk_mesh(dvk.c_str(), native.c_str(), &error, line);
  ASSERT_EQ(error, 0);
  FILE* in = std::fopen(native.c_str(), "r");
  ASSERT_NE(in, nullptr);
  _NATIVE_MESH_LISTS lists;
  scan_native_geom_file(in, "every_type", 1.0, 0, nullptr, nullptr, &lists);
  std::fclose(in);
  ASSERT_EQ(lists.nodes.size(), sent_nodes.size());
  for (size_t k = 0; k < sent_nodes.size(); ++k) {
    EXPECT_EQ(lists.nodes[k].number, sent_nodes[k].first);
    const MY_POINT& p = sent_nodes[k].second;
    // Five decimals in the exponent form round by up to 5e-6 of the value, within the 1e-5
    // allowed. The absolute part covers a coordinate of zero, such as z at k = 50.
    EXPECT_NEAR(lists.nodes[k].x, p.x, 1e-5 * std::fabs(p.x) + 1e-12);
    EXPECT_NEAR(lists.nodes[k].y, p.y, 1e-5 * std::fabs(p.y) + 1e-12);
    EXPECT_NEAR(lists.nodes[k].z, p.z, 1e-5 * std::fabs(p.z) + 1e-12);
  }
  ASSERT_EQ(lists.elements.size(), sent.size());
  for (size_t e = 0; e < sent.size(); ++e) {
    const _NATIVE_ELEMENT_ENTRY& got = lists.elements[e];
    EXPECT_EQ(got.number, sent[e].id);
    EXPECT_EQ(got.code, sent[e].code) << sent[e].id;
    EXPECT_EQ(got.mat_id, sent[e].mat);
    // All node lists lie end to end in one array, and first_node is where this element's part
    // begins.
    const std::vector<int32_t> nodes(lists.element_node_numbers.begin() + got.first_node,
                                     lists.element_node_numbers.begin() + got.first_node +
                                         static_cast<int32_t>(sent[e].nodes.size()));
    EXPECT_EQ(nodes, sent[e].nodes) << sent[e].id;
  }
}

}  // namespace
