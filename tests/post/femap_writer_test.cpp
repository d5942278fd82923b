// The FEMAP neutral blocks against the layout of the neutral file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fem/element_types.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "post/femap_writer.h"
#include "post/post_writers.h"
#include "post/result_mesh.h"

namespace {

// Checks the text of the FEMAP writer block by block: element records, output sets and vectors,
// and properties. The fixture puts the format in a global, installs the matching post_writers
// table and releases it after the test. Element rows and step values are kept inside the writer
// until end_block or write_step, so the tests call these before they compare.
class FemapWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_v_element_types(2, 1, 0);
    post_data_format = MESH_FORMAT_FEMAP;
    install_post_writers();
  }
  void TearDown() override {
    free_post_writers();
    free_femap_writer();
    free_v_element_types();
    post_data_format = 0;
  }
};

// The lines that close an element record after its two lines of node slots, the same for the solid
// and line elements below.
const char* kTail = "0.,0.,0.,\n0.,0.,0.,\n0.,0.,0.,\n0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\n";

// The node slots of a tetrahedron (1, 2, 3 and 5), a prism (1-3, 5-7) and
// the element types of the 6-node triangle and the 8-node quadrilateral.
// An element record alone: the kept rows go out when the block ends, whose
// end mark is left off.
template <class WRITE>
std::string element_text(const WRITE& write) {
  const std::string text = stream_text([&](FILE* f) {
    write(f);
    post_writers.end_block(f);
  });
  const std::string mark = "   -1\n";
  // The length is tested first: for a text shorter than the mark the unsigned difference would
  // wrap and compare would throw.
  return text.size() >= mark.size() && text.compare(text.size() - mark.size(), mark.size(), mark) == 0
             ? text.substr(0, text.size() - mark.size())
             : text;
}

TEST_F(FemapWriterTest, ElementRecordsFillTheTopologysNodeSlots) {
  const int32_t ids[8] = {11, 12, 13, 14, 15, 16, 17, 18};
  // The fourth node goes to slot 5 and slot 4 stays 0; the fifth field is 6 for this shape and 7
  // for the prism.
  EXPECT_EQ(element_text([&](FILE* f) { post_writers.write_solid_element(f, 3, find_volume_type_by_code(304), ids, 2, 1.0); }),
            std::string("3,124,2,25,6,1,0,0,\n11,12,13,0,14,0,0,0,0,0,\n0,0,0,0,0,0,0,0,0,0,\n") + kTail);
  EXPECT_EQ(element_text([&](FILE* f) { post_writers.write_solid_element(f, 4, find_volume_type_by_code(306), ids, 2, 1.0); }),
            std::string("4,124,2,25,7,1,0,0,\n11,12,13,0,14,15,16,0,0,0,\n0,0,0,0,0,0,0,0,0,0,\n") + kTail);
  for (int32_t i = 0; i < s_element_type_count; ++i) {
    const _S_ELEMENT_TYPE* t = s_element_types[i];
    // The eight numbers in ids are enough for these two node counts.
    if (t->node_count != 6 && t->node_count != 8) continue;
    const std::string record = element_text([&](FILE* f) { post_writers.write_surface_element(f, 5, t, ids, 7); });
    // Twelve characters reach just through the fifth field, which tells the triangle (3) from the
    // quadrilateral (5).
    EXPECT_EQ(record.substr(0, 12), t->node_count == 6 ? "5,124,7,18,3" : "5,124,7,18,5") << t->name;
  }
  EXPECT_EQ(element_text([&](FILE* f) { post_writers.write_line_element(f, 6, ids, 9); }),
            std::string("6,124,9,1,0,1,0,0,\n11,12,0,0,0,0,0,0,0,0,\n0,0,0,0,0,0,0,0,0,0,\n") + kTail);
}

// A node record of width 3 (vector kind 2, code 30) gives vectors 31-33
// and a fourth, 34, of the magnitudes that names 31-33 as its components;
// an element record of width 4 (code 10) gives 60011-60014. Without rows
// the block is empty.
TEST_F(FemapWriterTest, OutputVectorsOfARecord) {
  _BLOCKED_FILE file{};
  char* data = nullptr;
  size_t size = 0;
  // The memory stream allocates data itself; pointer and size are valid only after a flush or
  // close, and the caller frees the buffer.
  file.stream = open_memstream(&data, &size);
  post_writers.alloc_step_buffers(1, 4, 1, 3);
  post_writers.begin_step(&file, 2, 3, 0.5);
  const double e[4] = {1.0, 2.0, 3.0, 4.0};
  post_writers.write_values_with_property(nullptr, 9, 4, e, 304);
  // Chosen for a whole magnitude: sqrt(9 + 0 + 16) = 5, the value expected in the fourth node
  // vector.
  post_writers.write_node_vector(nullptr, 5, {3.0, 0.0, 4.0});
  post_writers.write_step(&file, 2, "BMAG", 10, 2, 0.5);
  // Replaces the buffers by empty ones, so the next write_step has no rows to put out.
  post_writers.alloc_step_buffers(0, 0, 0, 0);
  post_writers.write_step(&file, 3, "BMAG", 10, 2, 0.5);
  std::fclose(file.stream);
  const std::string text(data, size);
  std::free(data);
  EXPECT_EQ(text.substr(0, 63), "   -1\n   450\n2,\nSTEP:2 Time: 5.00000e-01\n0,3,\n 5.00000e-01,\n1,\n");
  for (int32_t i = 1; i <= 4; ++i) {
    // Both records are written with code 10, so column i of the element rows becomes vector 60000
    // + 10 + i and column i of the node rows 10 + i.
    const std::string n = std::to_string(60010 + i);
    // Element 9 holds 1 to 4, so vector i carries the single value i; the row starting with -1
    // ends the data. The 8 in "0,0,3,8" marks element values, where the node vectors have 7.
    EXPECT_NE(text.find("2, " + n + ",1,\nBMAG-elem-" + std::to_string(i) + "\n0.,-1.,0.,\n" + n +
                        ",0,0,0,0,0,0,0,0,0,\n0,0,0,0,0,0,0,0,0,0,\n0,0,3,8,\n0,1,1,\n9,   " +
                        std::to_string(i) + ".00000e+00,\n-1,0.,\n"),
              std::string::npos)
        << i << text;
  }
  EXPECT_NE(text.find("2, 13,1,\nBMAG-node-3\n"), std::string::npos);
  // The magnitude names 11, 12 and 13 as its components.
  EXPECT_NE(text.find("2, 14,1,\nBMAG-node-4\n0.,-1.,0.,\n11,12,13,0,0,0,0,0,0,0,\n0,0,0,0,0,0,0,0,0,0,\n"
                      "0,0,3,7,\n0,1,1,\n5,   5.00000e+00,\n-1,0.,\n"),
            std::string::npos)
      << text;
  // These 19 characters are the second, empty step: the block's opening, its number and its end
  // mark.
  EXPECT_EQ(text.substr(text.size() - 19), "   -1\n   451\n   -1\n");
}

TEST_F(FemapWriterTest, PropertiesOncePerNumberVolumesFirst) {
  // Each pair is a property number and a dimension: 3 gives a Solid, 2 a Plate and 1 a Rod, so the
  // pairs come out in the order 1, 7, 8.
  const std::string text = stream_text([](FILE* f) { femap_write_properties(f, {{8, 1}, {7, 2}, {1, 3}}); });
  const size_t block = text.find("   402\n");
  ASSERT_NE(block, std::string::npos);
  EXPECT_EQ(text.substr(0, 13), "   -1\n   601\n");
  const std::string tail = "0,0,0,0,\n8,\n0,0,0,0,0,0,0,0,\n5,\n0.,0.,0.,0.,0.,\n";
  // The 7 skips the block number line itself, "   402" and its line break.
  EXPECT_EQ(text.substr(block + 7), "1,24,1,25,1,0,\nSolid\n" + tail + "7,24,1,17,1,0,\nPlate\n" + tail +
                                        "8,24,1,1,1,0,\nRod\n" + tail + "   -1\n");
  // 10, 25, 200, 50 and 70 zeros in lines of ten.
  EXPECT_NE(text.find("200,\n" + std::string("0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,\n")), std::string::npos);
  // 25 zeros break as 10 + 10 + 5, and the next count starts a new line straight after the short
  // one.
  EXPECT_NE(text.find("25,\n0,0,0,0,0,0,0,0,0,0,\n0,0,0,0,0,0,0,0,0,0,\n0,0,0,0,0,\n200,\n"), std::string::npos);
}

}  // namespace
