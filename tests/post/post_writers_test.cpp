// The output-writer table: the empty set of post format 0, the shared
// value-line writer, and the mesh-input conversion settings.
#include "post/post_writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "io/mesh_input_settings.h"
#include "io/post_settings.h"

namespace {

// The writer table and the settings that select it are globals, so each test must hand them back
// cleared; the first test relies on this when it expects a null slot before the install.
class PostWritersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    free_post_writers();
    post_data_format = 0;
    post_wide = 0;
    input_mesh_format = 0;
    mesh_unit = 0;
  }
  // What call writes to a stream.
  template <typename F>
  static std::string written(F call) {
    FILE* stream = std::tmpfile();
    call(stream);
    // The stream starts empty, so the position after the call is the number of bytes written.
    std::string text(static_cast<size_t>(std::ftell(stream)), '\0');
    // C requires a repositioning between writing and reading the same stream; this also takes the
    // reading back to the start.
    std::rewind(stream);
    const size_t got = std::fread(&text[0], 1, text.size(), stream);
    std::fclose(stream);
    text.resize(got);
    return text;
  }
};

TEST_F(PostWritersTest, FormatZeroHasOnlyEmptyOperationsAndTheValueLine) {
  post_data_format = 0;
  EXPECT_EQ(post_writers.write_value_line, nullptr);
  // The install fills the table even for format 0, so callers can go through its slots without
  // testing them for null.
  install_post_writers();
  EXPECT_EQ(post_writers.write_value_line, write_value_line);
  const double values[3] = {1.0, 2.0, 3.0};
  const int32_t nodes[2] = {1, 2};
  const MY_POINT p = {1, 2, 3};
  // A whole record and a mesh through the table: no output, no failure.
  const std::string text = written([&](FILE* s) {
    const _POST_WRITERS& w = post_writers;
    w.write_header(s, 1);
    w.begin_nodes(s);
    w.write_node(s, 1, p);
    w.end_block(s);
    w.begin_elements(s);
    w.write_solid_element(s, 1, nullptr, nodes, 1, 1.0);
    w.write_surface_element(s, 2, nullptr, nodes, 1);
    w.write_line_element(s, 3, nodes, 1);
    w.alloc_step_buffers(1, 3, 1, 3);
    // The null file here, like the null element types above, shows that the empty operations get
    // by without their arguments.
    w.begin_step(nullptr, 1, 3, 0.0);
    w.begin_element_results(s, 1, 3, 0.0, "BMAG", 3);
    w.write_values_with_property(s, 1, 3, values, 308);
    w.end_result_block(s);
    w.begin_node_results(s, 1, 4, 0.0, "BMAG", 3);
    w.write_values(s, 1, 3, values);
    w.begin_displacements(s, 1, 10, 0.0, "DISP", 3);
    w.write_node_vector(s, 1, p);
    w.end_geometry(s);
    w.write_step(nullptr, 1, "BMAG", 30, 2, 0.0);
    w.finish_file(nullptr);
  });
  EXPECT_EQ(text, "");
}

// The cases show that width 1 widens the values from 14 to 17 characters, while width 2 also
// widens the two integer columns, from 8 and 9 to 12 and 13. With the comma flag a comma follows
// each field, the last included. A row of zeros or with no values writes nothing, but a NaN counts
// as nonzero and keeps its row.
TEST_F(PostWritersTest, ValueLinesFollowTheWidthAndSkipZeroRows) {
  const double nan = std::nan("");
  const struct {
    int32_t wide;
    int32_t comma;
    std::vector<double> values;
    const char* line;
  } cases[] = {
      {0, 0, {1.5, 0, -2}, "      12        3   1.50000e+00   0.00000e+00  -2.00000e+00\n"},
      {0, 1, {1.5}, "      12,        3,   1.50000e+00,\n"},
      {1, 0, {0.25}, "      12        3   2.50000000e-01\n"},
      {2, 0, {0.25}, "          12            3   2.50000000e-01\n"},
      {2, 1, {1}, "          12,            3,   1.00000000e+00,\n"},
      {0, 0, {0, 0, 0}, ""},
      {0, 0, {}, ""},
      {0, 0, {0, nan}, "      12        3   0.00000e+00           nan\n"},
  };
  for (const auto& c : cases) {
    post_wide = c.wide;
    EXPECT_EQ(written([&](FILE* s) {
                write_value_line(s, 12, 3, static_cast<int32_t>(c.values.size()),
                                 c.values.data(), c.comma);
              }),
              c.line)
        << c.wide << " " << c.comma;
  }
  // Twenty values stay on one line.
  const std::vector<double> many(20, 1.0);
  const std::string line = written([&](FILE* s) { write_value_line(s, 1, 2, 20, many.data(), 0); });
  // The first newline is the last character, so the line is not broken anywhere.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  // The two integer columns take 8 + 9 = 17 characters, the values 20 * 14 = 280 and the newline
  // 1, 298 in all.
  EXPECT_EQ(line.size(), 17u + 20 * 14 + 1);
}

TEST_F(PostWritersTest, MeshInputSettingsFollowTheMeshFormat) {
  const struct {
    int32_t format;
    const char* extension;
    int32_t prefix;
  } cases[] = {{2, "", 0}, {11, ".msh", 0}, {4, ".dvk", 1}, {9, ".nas", 0}, {15, ".csv", 0},
               {0, "", 0}};
  for (const auto& c : cases) {
    // Clears what the previous case installed, so each format is checked from the same starting
    // state.
    free_post_writers();
    input_mesh_format = c.format;
    mesh_unit = 1;
    install_post_writers();
    EXPECT_STREQ(mesh_file_extension, c.extension) << c.format;
    EXPECT_EQ(mesh_dir_prefix, c.prefix) << c.format;
    // The native formats need none; every other format has its converter.
    EXPECT_EQ(mesh_converter == nullptr, c.format == 0 || c.format == 2 || c.format == 15)
        << c.format;
    // The install takes its own copy of the unit, whatever the mesh format.
    EXPECT_EQ(mesh_unit_copy, 1);
  }
  free_post_writers();
  EXPECT_STREQ(mesh_file_extension, "");
  // The copy was 1 after the last case, so the 0 comes from the release and not from a value that
  // was never set.
  EXPECT_EQ(mesh_unit_copy, 0);
  EXPECT_EQ(post_writers.write_value_line, nullptr);
}

}  // namespace
