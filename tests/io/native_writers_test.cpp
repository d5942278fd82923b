// The native mesh and result writers: record layouts of every width and
// the comma form, and the wide element record against its printf form.
#include "io/native_writers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "fem/element_types.h"
#include "io/post_settings.h"
#include "post/post_writers.h"

namespace {

// Runs a writer on a temporary file and returns the bytes it wrote. The position after writing
// gives the size, and the rewind is also what the C library requires between writing and reading
// on one stream.
std::string written(const std::function<void(FILE*)>& write) {
  FILE* f = std::tmpfile();
  write(f);
  std::string text(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  const size_t n = std::fread(&text[0], 1, text.size(), f);
  std::fclose(f);
  text.resize(n);
  return text;
}

// Lengths leave out the newline, and text after the last newline is not counted, so a line that
// was never ended does not show up.
std::vector<size_t> line_lengths(const std::string& text) {
  std::vector<size_t> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      out.push_back(i - start);
      start = i + 1;
    }
  return out;
}

class NativeWritersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The writers read width and format from these globals, so a value left behind would change
    // the records of later tests.
    post_wide = 0;
    post_data_format = 0;
  }
};

TEST_F(NativeWritersTest, ElementRecordLines) {
  int32_t ids[20];
  for (int32_t k = 0; k < 20; ++k) ids[k] = k + 1;
  post_wide = 2;
  // Fields are 12 wide. The first line holds number, code, material and 5 nodes, 8 * 12 = 96; the
  // next holds 8 nodes, again 96; the last 7 nodes take 84. The node count is the last two digits
  // of the code, here 20.
  EXPECT_EQ(line_lengths(written([&](FILE* f) { write_native_element(f, 1, 320, ids, 3); })),
            (std::vector<size_t>{96, 96, 84}));
  post_wide = 0;
  EXPECT_EQ(line_lengths(written([&](FILE* f) { write_native_element(f, 1, 305, ids, 3); })),
            (std::vector<size_t>{64}));
  // Fields are 8 wide, so three leading numbers and five nodes fill 64 columns and the sixth node
  // goes to a line of its own.
  EXPECT_EQ(line_lengths(written([&](FILE* f) { write_native_element(f, 1, 306, ids, 3); })),
            (std::vector<size_t>{64, 8}));
  // With no nodes the line is not ended either.
  EXPECT_EQ(written([&](FILE* f) { write_native_element(f, 1, 300, ids, 3); }),
            "       1     300       3");
  post_data_format = 15;
  EXPECT_EQ(written([&](FILE* f) { write_native_element(f, 7, 304, ids, 2); }),
            "7, 304, 2,1, 2, 3, 4, \n");
}

TEST_F(NativeWritersTest, NodesStepsAndValues) {
  const MY_POINT p = {1.5, -2.0, 0.25};
  // One field of 8 and three of 13 make 47 columns, as the GRID header states.
  EXPECT_EQ(line_lengths(written([&](FILE* f) { write_native_node(f, 12, &p); })),
            (std::vector<size_t>{47}));
  EXPECT_EQ(written([&](FILE* f) { write_native_node_wide(f, 12, &p); }),
            "          12  1.50000000e+00 -2.00000000e+00  2.50000000e-01\n");
  // The step header takes a file record and not a stream, so a zeroed record is given the
  // temporary stream.
  _BLOCKED_FILE record{};
  const std::string step = written([&](FILE* f) {
    record.stream = f;
    write_native_step_header(&record, 4, 99, 0.5);
  });
  // The 99 passed in does not appear in this form; the second number printed is 1.
  EXPECT_EQ(step, "STEP    (2I5,E11.0)\n    4    1  5.000e-01\n");
  // With a count of 0 only the number is written, and the null pointer is not read.
  EXPECT_EQ(written([&](FILE* f) { write_native_values(f, 9, 0, nullptr); }), "       9\n");
  // Width 3: narrow ids, but 8-digit mantissas in values.
  post_wide = 3;
  const double v[2] = {1.0, -1.0};
  EXPECT_EQ(written([&](FILE* f) { write_native_values(f, 9, 2, v); }),
            "       9  1.00000000e+00 -1.00000000e+00\n");
  EXPECT_EQ(written([&](FILE* f) { write_native_node_header(f); }), "GRID    (I8,3E13.5)\n");
  // The width is still 3 here: the comma form takes precedence over it.
  post_data_format = 15;
  EXPECT_EQ(written([&](FILE* f) { write_native_eval_header(f, 2); }), "EVAL, 2,\n");
}

// The converters' hand-formatted record is the "%12d" record.
TEST_F(NativeWritersTest, WideElementEqualsItsFormattedForm) {
  // A fixed seed, so a failure repeats with the same numbers.
  std::mt19937 random(7);
  // The full range includes INT32_MIN, whose 11 characters still leave one blank in a field of 12.
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  for (int32_t code : {101, 102, 203, 304, 310, 315, 320}) {
    int32_t ids[20];
    for (int32_t& id : ids) id = any(random);
    const int32_t id = any(random), mat = any(random);
    std::string expected;
    char field[16];
    for (int32_t v : {id, code, mat}) {
      std::snprintf(field, sizeof field, "%12d", v);
      expected += field;
    }
    for (int32_t k = 1; k <= code % 100; ++k) {
      std::snprintf(field, sizeof field, "%12d", ids[k - 1]);
      expected += field;
      // Lines break after node 5, after node 13 and at the end. For code 315 that gives 5, 8 and 2
      // nodes; for 101 the only break is the end.
      if (k == 5 || k == 13 || k == code % 100) expected += "\n";
    }
    EXPECT_EQ(written([&](FILE* f) { write_native_element_wide(f, id, code, ids, mat); }),
              expected);
  }
}

// The post formats native, native_csv and native_tovra write through the
// table; the table's own record writers follow the format in force.
TEST_F(NativeWritersTest, InstalledForTheNativePostFormats) {
  const MY_POINT p = {1.0, 2.0, 3.0};
  const int32_t ids[4] = {1, 2, 3, 4};
  // Positions count from 1, and this order leaves the nodes as they are in ids.
  static const int32_t order[4] = {1, 2, 3, 4};
  _V_ELEMENT_TYPE tetra{};
  tetra.file_node_count = 4;
  tetra.native_node_order = order;
  for (int32_t format : {2, 15, 25}) {
    post_data_format = format;
    // Installed anew on each pass, after the format has been changed.
    install_post_writers();
    const std::string node = written([&](FILE* f) { post_writers.write_node(f, 5, p); });
    EXPECT_EQ(node, written([&](FILE* f) { write_native_node(f, 5, &p); })) << format;
    const std::string element =
        written([&](FILE* f) { post_writers.write_solid_element(f, 8, &tetra, ids, 2, 0.5); });
    // Only the start of the record is compared: number, code and material. The code 304 ends in
    // the four nodes of the type.
    EXPECT_EQ(element.find(format == 15 ? "8, 304, 2," : "       8     304       2"), 0u)
        << element;
    EXPECT_EQ(written([&](FILE* f) { post_writers.begin_element_results(f, 3, 0, 0.0, "", 1); }),
              format == 15 ? "EVAL, 3,\n" : "EVAL   3(I8,6E13.0)\n");
  }
  // The table is global, so it is released before other tests use it.
  free_post_writers();
}

}  // namespace
