// The NASTRAN bulk-data cards against their column layout, and a mesh of
// every element type read back by meshio with sound cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fem/element_types.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "post/nastran_writer.h"
#include "post/post_writers.h"
#include "post/result_mesh.h"
#include "support/job_fixture.h"

namespace {

// Points the shared post_writers table at the NASTRAN cards: the element type table and the format
// code are set before install_post_writers, and the tests then call the slots directly. post_wide,
// the format and the tables are globals, so TearDown puts them back; a test may therefore set
// post_wide = 1 and simply leave it, and the next test starts with small fields again.
class NastranWriterTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    set_v_element_types(2, 1, 0);
    post_data_format = MESH_FORMAT_NASTRAN;
    install_post_writers();
  }
  void TearDown() override {
    free_post_writers();
    free_v_element_types();
    post_data_format = 0;
    post_wide = 0;
    JobFolderTest::TearDown();
  }
};

// 100 is 2 * 36 + 28, and with A standing for 10 the digit 28 is S, hence "2S". The mark is
// right-aligned in six columns, and the largest int32 needs exactly six digits, so no non-negative
// id overflows the field. Id 0 gives a blank mark rather than "0".
TEST_F(NastranWriterTest, ContinuationMarksAreTheIdInBase36) {
  const struct {
    int32_t id;
    const char* mark;
  } cases[] = {{0, "      "}, {100, "    2S"}, {35, "     Z"}, {1679616, " 10000"}, {2147483647, "ZIK0ZJ"}};
  for (const auto& c : cases) {
    char mark[7];
    nastran_continuation_mark(c.id, mark);
    EXPECT_EQ(std::string(mark), c.mark) << c.id;
  }
}

// Ids equal to their position make the node order visible in the text. The first line of a
// small-field card holds id, property and six nodes, and later lines hold eight, so twenty nodes
// split as 6 + 8 + 6, each break carrying the same mark at the end of one line and the start of
// the next.
TEST_F(NastranWriterTest, ElementCardsBreakAfterTheirFieldsWithMatchingMarks) {
  int32_t ids[20];
  for (int32_t k = 0; k < 20; ++k) ids[k] = k + 1;
  const std::string hexa = stream_text([&](FILE* f) {
    post_writers.write_solid_element(f, 100, find_volume_type_by_code(320), ids, 3, 1.0);
    post_writers.end_block(f);
  });
  EXPECT_EQ(hexa,
            "CHEXA        100       3       1       2       3       4       5       6+E    2S\n"
            "+E    2S       7       8       9      16      10      13      17      18+E    2S\n"
            "+E    2S      19      20      12      15      11      14\n");
  // Six nodes fill the first line exactly. The card still ends in a mark and is followed by a
  // continuation line that holds nothing but that mark.
  const std::string prism = stream_text([&](FILE* f) {
    post_writers.write_solid_element(f, 100, find_volume_type_by_code(306), ids, 3, 1.0);
    post_writers.end_block(f);
  });
  EXPECT_EQ(prism, "CPENTA       100       3       1       2       3       4       5       6+E    2S\n+E    2S\n");
  // Wide fields are 16 columns, so only id, property and two nodes fit before the break, and the
  // marks begin with * instead of +.
  post_wide = 1;
  const std::string tetra = stream_text([&](FILE* f) {
    post_writers.write_solid_element(f, 7, find_volume_type_by_code(304), ids, 2, 1.0);
    post_writers.end_block(f);
  });
  EXPECT_EQ(tetra,
            "CTETRA*                7               2               1               2*E     7\n"
            "*E     7               3               4\n");
}

// Small field: every coordinate in its 8 columns (no wider field shifts
// the card), the nearer of "%8.5f" and the exponent form; large field: the
// GRID* card on two lines joined by the *G marks.
TEST_F(NastranWriterTest, GridCardsKeepTheirColumnsAndDigits) {
  // These values fall on both sides of the choice: 0.01 is exact with five decimals, 1.5e-6 would
  // print as 0.00000, and -12.5 would need nine columns as -12.50000, so it takes the exponent
  // form.
  const double values[] = {0.0, 0.01, -12.5, 123.456, 1.5e-6, -2.5e-7, 0.123456};
  for (double v : values) {
    const std::string card = stream_text([&](FILE* f) {
      post_writers.write_node(f, 12, {v, -v, 1.0});
      post_writers.end_block(f);
    });
    SCOPED_TRACE(card);
    // 64 columns and the line end. A single coordinate that ran over its field would change this
    // length and move the columns cut out below.
    ASSERT_EQ(card.size(), 65u);
    std::string x = card.substr(24, 8);
    // The exponent form leaves out the E: "1.5000-6".
    const size_t sign = x.find_last_of("+-");
    // A sign in the first non-blank column belongs to the number itself and must stay alone; only
    // a later one starts the exponent. "-1.250+1" becomes "-1.250E+1", which strtod can read.
    if (sign != std::string::npos && sign > x.find_first_not_of(' ') && x[sign - 1] != 'E') x.insert(sign, "E");
    // The comparison yields 0 or 1, so the half unit of the fifth decimal is granted only from 0.1
    // upwards. Smaller values must be met to 1e-4 of their size, and 0.0 has to come back exactly.
    EXPECT_NEAR(std::strtod(x.c_str(), nullptr), v, 1e-4 * std::abs(v) + 5e-6 * (std::abs(v) >= 0.1));
    EXPECT_EQ(card.substr(40, 8), " 1.00000");
  }
  post_wide = 1;
  const std::string large = stream_text([&](FILE* f) {
    post_writers.write_node(f, 1, {1.0, 2.0, -3.0});
    post_writers.end_block(f);
  });
  EXPECT_EQ(large,
            "GRID*                  1               0   1.0000000e+00   2.0000000e+00*G     1\n"
            "*G     1  -3.0000000e+00               0\n");
}

// The printf form of the small-field real, which the fast form must match
// character for character.
std::string printf_real8(double v) {
  char fixed[64], exponent[64] = "";
  std::snprintf(fixed, sizeof fixed, "%8.5f", v);
  double exponent_value = 0.0;
  // Counts down from six decimals and keeps the first text that fits, so the field gets as many
  // digits as it can hold. For 123.456, six and five decimals give ten and nine characters; four
  // give "1.2346+2", which is eight.
  for (int32_t digits = 6; digits >= 0; --digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*E", digits, v);
    char* e = std::strchr(text, 'E');
    // Infinity and NaN print without an E. The exponent text then stays empty, and the fixed form,
    // "     inf" for example, is returned.
    if (e == nullptr) break;
    // The value has to be read before the E is overwritten below, since strtod would stop at a
    // sign that has no E in front of it.
    exponent_value = std::strtod(text, nullptr);
    const char sign = e[1];
    const int power = std::atoi(e + 2);
    std::snprintf(e, sizeof text - static_cast<size_t>(e - text), "%c%d", sign, power);
    if (std::strlen(text) <= 8) {
      std::snprintf(exponent, sizeof exponent, "%8s", text);
      break;
    }
  }
  const bool fixed_fits = std::strlen(fixed) <= 8;
  // A tie goes to the fixed form: 1.0 is exact either way and prints as " 1.00000".
  const bool use_fixed =
      exponent[0] == '\0' ||
      (fixed_fits && std::fabs(std::strtod(fixed, nullptr) - v) <= std::fabs(exponent_value - v));
  return use_fixed && fixed_fits ? fixed : exponent;
}

TEST(NastranReal8, MatchesThePrintfFormOverHardAndRandomValues) {
  // Chosen where rounding changes the width or the choice of form: carries just below a power of
  // ten, halves of the fifth decimal, both signed zeros, subnormals and the non-finite values.
  std::vector<double> values = {0.0,      -0.0,     1.0,       -1.0,      0.5,        99.99999, 99.999995,
                                999.99999, 9.999995, 0.000005,  -0.000005, 0.0000049999, 1e-5,  9.9999995e-6,
                                1e7,      -1e7,     12345678.0, 99999999.5, 1e100,    -1e-100,   1e308,
                                4.9e-324, 2.2e-308, -2.2250738585072014e-308, 123.456,  0.123456, 1.5e-6,
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  // Covers the whole exponent range of a double. The mantissas just below 10 carry into the next
  // power when rounded, and the ends of the range run into subnormals and infinity.
  for (int p = -320; p <= 308; ++p)
    for (double m : {1.0, 9.9999995, 9.99999949, 5.5, -3.25, 1.0000005})
      values.push_back(m * std::pow(10.0, p));
  // A fixed seed, so that a mismatch shows up again on the next run.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> power(-12, 9);
  for (int k = 0; k < 200000; ++k) values.push_back(mantissa(random) * std::pow(10.0, power(random)));
  int32_t mismatches = 0;
  for (double v : values) {
    char out[9];
    nastran_real8(v, out);
    // Every mismatch is counted, but only the first nine are printed.
    if (printf_real8(v) != out && ++mismatches < 10) ADD_FAILURE() << v << ": \"" << out << "\" against \"" << printf_real8(v) << "\"";
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(NastranWriterTest, PropertiesVolumesFirstThenSurfaces) {
  // The pairs are given out of order and the cards come out ascending. A second number of 3 yields
  // PSOLID and 2 yields PSHELL, while property 9, with 1, gets its material card only.
  const std::string cards = stream_text([](FILE* f) { nastran_write_properties(f, {{9, 1}, {7, 2}, {3, 3}, {1, 3}}); });
  EXPECT_EQ(cards,
            "MAT1           1\nMAT1           3\nMAT1           7\nMAT1           9\n"
            "PSOLID         1       1\nPSOLID         3       3\nPSHELL         7       7\n");
  post_data_format = MESH_FORMAT_GMSH;
  EXPECT_EQ(stream_text([](FILE* f) { nastran_write_properties(f, {{1, 3}}); }), "");
}

TEST_F(NastranWriterTest, EveryElementTypeHasSoundCellsInMeshio) {
  if (!python_has("meshio, numpy")) GTEST_SKIP() << "meshio is not installed (Debian package python3-meshio)";
  // send_result_mesh passes a null stream; the cards need one, so the
  // slots are wrapped.
  char* data = nullptr;
  size_t size = 0;
  // The stream and the inner table are static because lambdas stored in plain function pointers
  // cannot capture locals.
  static FILE* stream = nullptr;
  stream = open_memstream(&data, &size);
  _POST_WRITERS nastran = post_writers;
  static _POST_WRITERS inner;
  // The copy must be taken before the slots are replaced; otherwise each wrapper would call itself
  // without end.
  inner = nastran;
  post_writers.write_node = [](FILE*, int32_t n, MY_POINT p) { inner.write_node(stream, n, p); };
  post_writers.write_solid_element = [](FILE*, int32_t e, const _V_ELEMENT_TYPE* t, const int32_t* n, int32_t m,
                                        double v) { inner.write_solid_element(stream, e, t, n, m, v); };
  post_writers.write_surface_element = [](FILE*, int32_t e, const _S_ELEMENT_TYPE* t, const int32_t* n,
                                          int32_t m) { inner.write_surface_element(stream, e, t, n, m); };
  std::fputs("BEGIN BULK\n", stream);
  send_result_mesh(true, true);
  inner.end_block(stream);  // the cards of a block are written when it ends
  std::fputs("ENDDATA\n", stream);
  // open_memstream guarantees data and size only after a flush or close, so the stream is closed
  // before they are used. The buffer then belongs to the caller and is freed after the copy.
  std::fclose(stream);
  write_text_file(path("post_geom.nas"), std::string(data, size));
  std::free(data);
  std::string out;
  ASSERT_EQ(run_tool("cd / && /usr/bin/python3 " + std::string(QVX_SOURCE_DIR) + "/tests/post/check_cells.py " +
                         path("post_geom.nas") + " 1",
                     &out),
            0)
      << out << read_text_file(path("post_geom.nas"));
  // The blank after each name keeps "tetra10 " from passing as "tetra ".
  for (const char* type : {"hexahedron ", "hexahedron20 ", "wedge ", "wedge15 ", "tetra ", "tetra10 ", "pyramid ",
                           "pyramid13 ", "quad ", "quad8 ", "triangle ", "triangle6 "})
    EXPECT_NE(out.find(type), std::string::npos) << type << " missing in\n" << out;
}

}  // namespace
