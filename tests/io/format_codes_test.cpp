/*
 * Checks that the format table and the map of format names agree, which codes are accepted as mesh
 * input or post output, and how a JSON value becomes a code. A value is first turned into a code
 * from a name, a digit string or an integer, and then put to the predicate passed by the caller.
 * The return value of the reader only tells whether the key is present; a refusal shows in the
 * message and leaves the caller's code as it was.
 */
#include "io/format_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "io/input_files.h"
#include "support/input_fixture.h"

namespace {

bool any_code(int32_t code) { return code >= 0; }
bool native_only(int32_t code) {
  return code == MESH_FORMAT_NATIVE || code == MESH_FORMAT_NATIVE_CSV;
}

TEST(FormatCodes, EveryCodeHasItsRowAndEveryNameItsCode) {
  // The table is indexed directly by code, so each row must stand at the position of its own code.
  for (int32_t code = 0; code < MESH_FORMAT_COUNT; ++code) EXPECT_EQ(format_table[code].code, code);
  EXPECT_EQ(format_codes.size(), 24u);
  for (const auto& [name, code] : format_codes) {
    // Fatal checks, because the code indexes the table right after them.
    ASSERT_GE(code, 0);
    ASSERT_LT(code, MESH_FORMAT_COUNT);
    EXPECT_NE(std::string(format_table[code].name), "") << name;
  }
  EXPECT_EQ(format_codes.at("hv"), 9);
  EXPECT_EQ(format_codes.at("gid_post"), 13);
  EXPECT_EQ(format_codes.at("nativecsv"), 15);
  EXPECT_EQ(format_codes.count("NATIVE"), 0u);
  // Reserved codes keep a row with an empty name and no routes, so the rows behind them stay in
  // place.
  for (int32_t reserved : {14, 16, 17, 18, 19, 20}) {
    EXPECT_EQ(std::string(format_table[reserved].name), "");
    EXPECT_EQ(format_table[reserved].mesh_input, MESH_INPUT_NO_ROUTE);
    EXPECT_EQ(format_table[reserved].post_output, POST_OUTPUT_NO_ROUTE);
  }
}

// Only formats with a registered reader or writer are accepted; in this
// build that is code 0 alone, in both roles, and never a negative code.
TEST(FormatCodes, AcceptanceFollowsTheRegistration) {
  // Runs one step past both ends of the table; row keeps the expectations below from indexing
  // outside it.
  for (int32_t code = -1; code <= MESH_FORMAT_COUNT; ++code) {
    const bool row = code >= 0 && code < MESH_FORMAT_COUNT;
    // Code 0 is accepted as input whatever its row says, whereas for post output it needs a built
    // route like the others.
    EXPECT_EQ(is_input_mesh_format(code),
              code == 0 || (row && format_table[code].mesh_input != MESH_INPUT_NO_ROUTE &&
                            format_table[code].mesh_input_built == 1));
    EXPECT_EQ(is_post_data_format(code),
              row && format_table[code].post_output != POST_OUTPUT_NO_ROUTE &&
                  format_table[code].post_output_built == 1);
  }
  EXPECT_TRUE(is_input_mesh_format(0));
  EXPECT_TRUE(is_post_data_format(0));
  EXPECT_TRUE(is_post_data_format(MESH_FORMAT_ABAQUS));  // 7, written by its own set
  EXPECT_FALSE(is_post_data_format(MESH_FORMAT_MARC));  // no writer set exists at all
  EXPECT_EQ(accepted_format_names(native_only), "NATIVE, NATIVE_CSV");
}

class FormatValueTest : public ControlInputTest {};

TEST_F(FormatValueTest, NamesDigitsAndIntegersGiveTheirCodes) {
  // Three refusals are told apart: a string that is neither a known name nor plain digits, a value
  // of the wrong type, and a code the predicate turns down. So the string "-1" is an unknown name,
  // while the integer -3 gets as far as the predicate. The eleven-digit string guards against
  // wrapping: cut to 32 bits it would be 1215752191, which any_code accepts.
  const struct {
    Json::Value value;
    int32_t code;        // -1: refused
    const char* reason;  // when refused
  } cases[] = {
      {" Gmsh ", 11, ""},
      {"gid-post", 13, ""},
      {"NATIVE CSV", 15, ""},
      {"Adventure-TetMesh", 26, ""},
      {"007", 7, ""},
      {"none", 0, ""},
      {26, 26, ""},
      {26.0, 26, ""},
      {"-1", -1,
       "Unknown K value. Use enum number or a known name (e.g. IDEAS, NATIVE, NASTRAN, ...)."},
      {"abc", -1,
       "Unknown K value. Use enum number or a known name (e.g. IDEAS, NATIVE, NASTRAN, ...)."},
      {"", -1,
       "Unknown K value. Use enum number or a known name (e.g. IDEAS, NATIVE, NASTRAN, ...)."},
      {2.5, -1, "K must be a string or integer."},
      {true, -1, "K must be a string or integer."},
      {-3, -1, "Unsupported K for this block."},
      {"99999999999", -1, "Unsupported K for this block."},
  };
  for (const auto& c : cases) {
    Json::Value object;
    object["K"] = c.value;
    // A marker no case expects, so a refused value that still wrote a code would show.
    int32_t code = 1234;
    std::string message;
    EXPECT_TRUE(read_format_value(object, "K", code, any_code, message));
    EXPECT_EQ(code, c.code == -1 ? 1234 : c.code) << c.value.toStyledString();
    EXPECT_EQ(message, c.reason) << c.value.toStyledString();
  }
  Json::Value object(Json::objectValue);
  int32_t code = 5;
  std::string message;
  // An absent key returns false, letting the caller keep its default.
  EXPECT_FALSE(read_format_value(object, "K", code, any_code, message));
  object["K"] = "NASTRAN";
  EXPECT_TRUE(read_format_value(object, "K", code, native_only, message));
  EXPECT_EQ(message, "Unsupported K for this block.");
  // Still 5 after both the missing key and the known name refused by native_only.
  EXPECT_EQ(code, 5);
}

}  // namespace
