/*
 * These tests drive the JSON form of a job's input from the choice of form by file name, through
 * parsing and the array readers, to the error texts and the echo. The document read, its echo and
 * the form in use are global state: once a load succeeds the job stays in JSON form until
 * free_control_input puts the start state back. Input faults surface as std::invalid_argument
 * whose text ends with the key or value to check. The array readers take the block as an argument,
 * so their tests need no loaded document.
 */
#include "io/json_input.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

#include "controller/run_settings.h"
#include "io/control_input.h"
#include "support/input_fixture.h"

namespace {

class JsonInputTest : public ControlInputTest {
 protected:
  // Uses EXPECT and not ASSERT because ASSERT returns without a value and fits only void
  // functions. After a failed parse the test therefore goes on with whatever the value holds.
  static Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors;
    return value;
  }
  template <typename F>
  static std::string invalid_argument_of(F call) {
    return failure_of<std::invalid_argument>(call);
  }
};

TEST_F(JsonInputTest, FormIsChosenByTheExactExtension) {
  // Near misses of the extension: upper case, a letter missing, no dot, and .json not at the end.
  // None of these files exists, yet no message matters here: the name alone decides, and root
  // stays null.
  for (const char* name : {"a.JSON", "a.jsn", "json", "a.js", "x.json.dat"}) {
    Json::Value root;
    EXPECT_FALSE(load_json_input(name, root)) << name;
    EXPECT_TRUE(root.isNull());
  }
  EXPECT_FALSE(is_json_input());
  // The shortest name that still counts, the bare extension. The file is written under the job
  // folder while the loader gets only the name, so the loader has to add the folder itself.
  write_text_file(path(".json"), "{\"0_Release_Number\": {\"RLS_NO\": \"R2025\"}}");
  Json::Value root;
  EXPECT_TRUE(load_json_input(".json", root));
  EXPECT_TRUE(is_json_input());
  EXPECT_EQ(root["0_Release_Number"]["RLS_NO"].asString(), "R2025");
  // Within a job the form stays; nothing more is read.
  Json::Value other;
  // other.json was never written. Had the loader tried to open it, the call would return false, so
  // true with a null value shows that it answers from the form already set.
  EXPECT_TRUE(load_json_input("other.json", other));
  EXPECT_TRUE(other.isNull());
  // A new job starts with the card form again.
  free_control_input();
  EXPECT_FALSE(is_json_input());
  EXPECT_TRUE(input_json.isNull());
}

TEST_F(JsonInputTest, UnopenableDocumentFallsBackToCardsWithAMessage) {
  Json::Value root;
  // A missing file is no exception: the caller gets false and can go on to the cards. The message
  // goes to stderr alone, and "check" stays empty.
  EXPECT_FALSE(load_json_input("gone.json", root));
  EXPECT_FALSE(is_json_input());
  EXPECT_EQ(stderr_text(), "Error opening file: " + path("gone.json") + " \n");
  EXPECT_TRUE(check_text().empty());
}

TEST_F(JsonInputTest, DocumentThatDoesNotParseStopsTheJob) {
  // Nesting beyond the reader's depth limit fails like any other document.
  const std::string deep = std::string(1100, '[') + std::string(1100, ']');
  // An empty text, an unclosed object, and 1100 nested arrays, which is above JsonCpp's default
  // limit of 1000. JsonCpp throws its own exception for the last one, so the loader must turn that
  // into the same std::invalid_argument.
  for (const std::string& text : {std::string(), std::string("{"), deep}) {
    write_text_file(path("bad.json"), text);
    Json::Value root;
    const std::string message = invalid_argument_of([&] { load_json_input("bad.json", root); });
    // ASSERT, because the offsets below are only valid when the prefix is present.
    ASSERT_EQ(message.rfind("ERROR: Failed to parse JSON: ", 0), 0u) << message;
    // The parser's text stands twice in the message: after the prefix and again after "check key".
    // This cuts out the first copy, whose length is the position of the separator less the prefix
    // length.
    const std::string errors = message.substr(
        std::string("ERROR: Failed to parse JSON: ").size(),
        message.find("\n check key ") - std::string("ERROR: Failed to parse JSON: ").size());
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(message.substr(message.find("\n check key ")), "\n check key " + errors);
    EXPECT_FALSE(is_json_input());
  }
}

TEST_F(JsonInputTest, ArraysTakeNumbersExactlyAndEvaluateTexts) {
  const Json::Value block = parse(
      "{\"A\": [1, \"2*3\", 2.9, -2.9], \"R\": [0.12345678901234567, \"sqrt(2)/2\", 1e300],"
      " \"M\": [[1, 2], [3]], \"S\": 7, \"E\": []}");
  std::vector<int32_t> ints;
  // Integers are cut toward zero, not rounded: 2.9 gives 2 and -2.9 gives -2. The text "2*3" is
  // evaluated to 6.
  EXPECT_EQ(json_int_array(block, "A", ints), (std::vector<int32_t>{1, 6, 2, -2}));
  std::vector<double> reals;
  EXPECT_EQ(json_double_array(block, "A", reals), (std::vector<double>{1, 6, 2.9, -2.9}));
  // Cleared so that the size check below counts the elements of R alone.
  reals.clear();
  json_double_array(block, "R", reals);
  ASSERT_EQ(reals.size(), 3u);
  EXPECT_EQ(reals[0], 0.12345678901234567);  // not rounded to 15 digits
  EXPECT_EQ(reals[1], std::sqrt(2.0) / 2.0);
  EXPECT_EQ(reals[2], 1e300);
  std::vector<std::vector<int32_t>> rows;
  // Rows may differ in length; the short row is not padded.
  EXPECT_EQ(json_int_array_2d(block, "M", rows), (std::vector<std::vector<int32_t>>{{1, 2}, {3}}));
  std::vector<std::vector<double>> real_rows;
  // A plain number under the key gives no rows here, whereas the one-dimensional readers refuse
  // it, as the next test shows with X.
  EXPECT_TRUE(json_double_array_2d(block, "S", real_rows).empty());
  std::vector<int32_t> none;
  EXPECT_TRUE(json_int_array(block, "absent", none).empty());
  EXPECT_TRUE(json_int_array(block, "E", none).empty());
  EXPECT_EQ(json_expression_value(block, "S"), 7.0);
  EXPECT_TRUE(check_text().empty());
}

TEST_F(JsonInputTest, BadArraysEndTheJobNamingTheKey) {
  // Gives the echo a recognisable entry, looked for in "check" at the end of this test.
  echo_json["0_Release_Number"]["RLS_NO"] = "R2025";
  const Json::Value block = parse(
      "{\"X\": 5, \"N\": [[1, 2], 3], \"BIG\": [3000000000], \"NAN\": [\"sqrt(-1)\"],"
      " \"NEG\": [-2147483649.5], \"INF\": [1, \"1e308*10\"], \"T\": \"-1e308*10\"}");
  std::vector<int32_t> ints;
  std::vector<double> reals;
  std::vector<std::vector<int32_t>> rows;
  // The texts are compared exactly: the real reader writes two blanks after the colon, the integer
  // reader one.
  EXPECT_EQ(invalid_argument_of([&] { json_double_array(block, "X", reals); }),
            "ERROR:  X is not array.\n check key X");
  EXPECT_EQ(invalid_argument_of([&] { json_int_array(block, "X", ints); }),
            "ERROR: X is not array.\n check key X");
  // The first row is a proper array and the second a bare number, so one bad row is enough to
  // refuse the whole key.
  EXPECT_EQ(invalid_argument_of([&] { json_int_array_2d(block, "N", rows); }),
            "ERROR: N is not array.\n check key N");
  // 3000000000 is above the largest int32_t, 2147483647.
  EXPECT_EQ(invalid_argument_of([&] { json_int_array(block, "BIG", ints); }),
            "ERROR: BIG holds a value outside the integer range.\n check key BIG");
  // Cutting off the fraction leaves -2147483649, one below the smallest int32_t, so the range has
  // to be checked before the conversion.
  EXPECT_EQ(invalid_argument_of([&] { json_int_array(block, "NEG", ints); }),
            "ERROR: NEG holds a value outside the integer range.\n check key NEG");
  EXPECT_EQ(invalid_argument_of([&] { json_double_array(block, "NAN", reals); }),
            "ERROR: NAN is not a number.\n check key NAN");
  // Infinities are refused as cards refuse them.
  EXPECT_EQ(invalid_argument_of([&] { json_double_array(block, "INF", reals); }),
            "ERROR: INF is not a finite number.\n check key INF");
  // T is a single text and not an array; the overflow to minus infinity is caught on this path
  // too.
  EXPECT_EQ(invalid_argument_of([&] { json_expression_value(block, "T"); }),
            "ERROR: T is not a finite number.\n check key T");
  // Each report lists the echo so far in "check" before its text.
  const std::string check = check_text();
  const std::string report = "ERROR:  X is not array.\n check key X";
  // Finds the first report, so that only what was printed before it is searched for the echo.
  const size_t at = check.find(report);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(check.substr(0, at).find("\"RLS_NO\" : \"R2025\""), std::string::npos);
  EXPECT_NE(stderr_text().find(report), std::string::npos);
}

// A value that is no expression is an input error naming the key and the
// value; a block outside the loaded document has no place to name.
TEST_F(JsonInputTest, ExpressionElementsThatDoNotParseAreInputErrors) {
  const Json::Value block = parse("{\"A\": [null], \"B\": [\"2*pi\"], \"C\": [true]}");
  // The second member is the value as JSON spells it, so a text keeps its quotes in the message.
  // "2*pi" fails because pi is a name.
  const struct {
    const char* key;
    const char* shown;
  } rows[] = {{"A", "null"}, {"B", "\"2*pi\""}, {"C", "true"}};
  for (const auto& row : rows) {
    std::vector<double> reals;
    EXPECT_EQ(invalid_argument_of([&] { json_double_array(block, row.key, reals); }),
              std::string("ERROR: ") + row.key + " is " + row.shown +
                  ", which is neither a number nor an expression: write the value alone, in SI "
                  "units (no unit and no name is taken).\n check key " +
                  row.key);
  }
}

TEST_F(JsonInputTest, FatalReportTexts) {
  EXPECT_EQ(invalid_argument_of([] { json_block_error("ICCG_CONV"); }),
            "ERROR: in input json file.\n check key ICCG_CONV");
  Json::Value value;
  value["a"] = 1;
  // toStyledString already ends with a newline and the report adds another, so the message ends
  // with a blank line.
  EXPECT_EQ(invalid_argument_of([&] { json_fatal_error("No 'X' key found in JSON.\n", value); }),
            "ERROR: No 'X' key found in JSON.\n\n check below\n " + value.toStyledString() + "\n");
  // A key holding format directives is written literally.
  EXPECT_EQ(invalid_argument_of([] { json_key_error("%s is bad.", "%n%s"); }),
            "ERROR: %n%s is bad.\n check key %n%s");
  // In card mode the printed echo is the null value.
  EXPECT_EQ(check_text().rfind("null\n\n", 0), 0u);
}

TEST_F(JsonInputTest, EchoHelpersCopyWhatWasRead) {
  input_json = parse("{\"5_Block\": {\"A\": \"4*0.25\", \"B\": 2}, \"6_Block\": {\"C\": 1}}");
  // The expression is copied as written: the echo holds "4*0.25" and not 1.
  echo_json_key("5_Block", "A");
  echo_json_key("5_Block", "missing");
  echo_json_block("6_Block");
  echo_json_block("7_Block");
  // The whole values are compared, so a null member left behind for the missing key or for 7_Block
  // would fail. Indexing a non-const Json::Value creates such members, which is why the helpers
  // have to look before they copy.
  EXPECT_EQ(echo_json, parse("{\"5_Block\": {\"A\": \"4*0.25\"}, \"6_Block\": {\"C\": 1}}"));
}

TEST_F(JsonInputTest, MetaDataCarriesTheReleaseAndAClockTime) {
  const Json::Value meta = make_meta_data();
  EXPECT_EQ(meta["VelquorantVersion"].asString(), "2025.11.2");
  EXPECT_EQ(meta["releaseDate"].asString(), "January 5, 2026");
  EXPECT_EQ(meta["comments"].asString(), "This file is converted from the Velquorant input data.");
  const std::string created = meta["creationDate"].asString();
  // 24 characters is the length of a ctime text without its newline; the digit at the end shows
  // that the newline is gone.
  EXPECT_EQ(created.size(), 24u);
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(created.back())));
  EXPECT_EQ(meta.size(), 4u);
}

TEST_F(JsonInputTest, FreeRestoresTheStartState) {
  // The three accessors return references to shared lists, so entries left here would reach the
  // next job unless the free call empties them.
  rigid_material_ids().push_back(3);
  deform_material_ids().push_back(4);
  dynamic_force_material_ids().push_back(5);
  input_json["x"] = 1;
  echo_json["x"] = 1;
  free_control_input();
  EXPECT_TRUE(rigid_material_ids().empty() && deform_material_ids().empty() &&
              dynamic_force_material_ids().empty());
  EXPECT_TRUE(input_json.isNull() && echo_json.isNull());
}

}  // namespace
