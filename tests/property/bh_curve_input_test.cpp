/*
 * Checks how one B-H curve of the control input, given as cards, as JSON points or as an encrypted
 * table, becomes a record in the global curve table. A helper writes the input text, makes a table
 * of one curve and calls the reader; the tests then look at bh_curves[0], the converted
 * input_json, echo_json and the check listing. The table, the documents and the card file are
 * globals, so a test that reads more than once has to release what the earlier read set up.
 */
#include "property/bh_curve_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/bh_table_encrypt.h"
#include "support/input_fixture.h"

namespace {

class BhCurveInputTest : public ControlInputTest {
 protected:
  void TearDown() override {
    free_bh_curve_table();
    ControlInputTest::TearDown();
  }
  // Card input: the text is the rest of the control-input card file.
  void read_card_curve(const std::string& text) {
    write_text_file(path("in.dat"), text);
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    create_bh_curve_table(1);
    read_bh_curves(&bh_curves[0], input_json["20_BH_Curve"][0], echo_json["20_BH_Curve"][0]);
  }
  // JSON input: curve is the text of one object of "20_BH_Curve".
  void read_json_curve(const std::string& curve) {
    write_text_file(path("in.json"), "{\"20_BH_Curve\": [" + curve + "]}");
    ASSERT_TRUE(load_json_input("in.json", input_json));
    create_bh_curve_table(1);
    read_bh_curves(&bh_curves[0], input_json["20_BH_Curve"][0], echo_json["20_BH_Curve"][0]);
  }
  // Copies a column so that whole columns compare as vectors. The length comes from the first
  // curve, so v has to be one of that curve's arrays.
  std::vector<double> column(const double* v) const {
    return std::vector<double>(v, v + bh_curves[0].count);
  }
  // A failed read leaves the table and the card file behind, so a loop over bad texts must clear
  // both before the next call.
  std::string card_failure(const std::string& text) {
    return failure_of<std::invalid_argument>([&] { read_card_curve(text); });
  }
  std::string json_failure(const std::string& text) {
    return failure_of<std::invalid_argument>([&] { read_json_curve(text); });
  }
};

const std::vector<double> H3 = {0, 100, 1000}, B3 = {0, 1.0, 1.5};

TEST_F(BhCurveInputTest, CardCurveIsListedAndEnteredIntoTheDocument) {
  read_card_curve("1 3\n0 0\n* comment\n100 1.0\n1000 1.5\n");
  EXPECT_EQ(bh_curves[0].id, 1);
  EXPECT_EQ(column(bh_curves[0].h), H3);
  EXPECT_EQ(column(bh_curves[0].b), B3);
  // Trapezoids of B over H: 100 * 1.0 / 2 = 50, then 50 + 900 * (1.0 + 1.5) / 2 = 1175.
  EXPECT_EQ(column(bh_curves[0].coenergy), (std::vector<double>{0, 50, 1175}));
  EXPECT_EQ(bh_curves[0].surface_impedance_table, nullptr);
  EXPECT_EQ(check_text(),
            "* BH_CURVE_ID * NO_DATA *\n1 3\n*   H_AT/M     *      B_T    *\n0 0\n100 1.0\n"
            "1000 1.5\n");
  const Json::Value& image = input_json["20_BH_Curve"][0];
  EXPECT_EQ(image["BH_CURVE_ID"].asInt(), 1);
  EXPECT_TRUE(image["data"]["B"][1].isDouble());
  EXPECT_EQ(image["data"]["H"][2].asDouble(), 1000.0);
}

TEST_F(BhCurveInputTest, ConvertedCardCurveReadsBackAsTheSameRecord) {
  read_card_curve("4 3\n\n100 1.0\n1000 1.5\n");  // a blank first card is (0, 0)
  // A copy rather than a reference, because read_json_curve loads another document into
  // input_json.
  const Json::Value image = input_json["20_BH_Curve"][0];
  free_bh_curve_table();
  input_card_file = delete_file(input_card_file);
  Json::StreamWriterBuilder w;
  read_json_curve(Json::writeString(w, image));
  EXPECT_EQ(bh_curves[0].id, 4);
  EXPECT_EQ(column(bh_curves[0].h), H3);
  EXPECT_EQ(column(bh_curves[0].b), B3);
}

// The expected line is the card at which the reader gives up, counted from 1 with the header card
// included. A blank card counts as (0, 0), so as a second point it does not rise; when the file
// ends early the last card present is named; and 1e300 over 1e-300 is a slope too large for a
// double.
TEST_F(BhCurveInputTest, CardTablesMustRiseFromTheOrigin) {
  // Line of the bad card in each text.
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"0 2\n0 0\n100 1\n", 1},          {"1 1\n0 0\n", 1},
      {"1 2\n0 0.001\n100 1\n", 2},      {"1 2\n1 0\n100 1\n", 2},
      {"1 3\n0 0\n0 0.5\n100 1\n", 3},   {"1 2\n0 0\n\n", 3},
      {"1 3\n0 0\n100 1\n100 1.5\n", 4}, {"1 3\n0 0\n100 1\n200 1\n", 4},
      {"1 3\n0 0\n100 1\n200 0.5\n", 4}, {"1 3\n0 0\n100 1\n", 3},  // the file ends
      {"1 2\n0 0\n100 x\n", 3},          {"1 3\n0 0\n1e300 1e-300\n2e300 2e-300\n", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(card_failure(c.text),
              "Error in card No." + std::to_string(c.line) + " in file in.dat\n Job stops.\n")
        << c.text;
    free_bh_curve_table();
    input_card_file = delete_file(input_card_file);
  }
}

TEST_F(BhCurveInputTest, ShallowSegmentsAreAcceptedWithOneWarningEach) {
  // The slopes are 100, 1800, 990000 and 9.9e7. The last two exceed the vacuum reluctivity of
  // about 795775, which means a relative permeability below 1.
  read_card_curve("1 5\n0 0\n100 1.0\n1000 1.5\n100000 1.6\n10000000 1.7\n");
  const std::string check = check_text();
  size_t count = 0;
  for (size_t at = check.find("Warning:Differential relative permeability is less than 1.\n");
       at != std::string::npos;
       at = check.find("Warning:Differential relative permeability", at + 1))
    ++count;
  EXPECT_EQ(count, 2u);
}

TEST_F(BhCurveInputTest, JsonFormsGiveTheSameCurveAndEchoWhatWasUsed) {
  // A number may be given as an expression in a string: 2*0.5 is read as 1.0, while the echo keeps
  // the string itself.
  read_json_curve(R"({"BH_CURVE_ID": 3, "data": {"H_B": [[0, 0], [100, "2*0.5"], [1000, 1.5]]}})");
  EXPECT_EQ(column(bh_curves[0].h), H3);
  EXPECT_EQ(column(bh_curves[0].b), B3);
  EXPECT_EQ(echo_json["20_BH_Curve"][0]["data"]["H_B"][1][1].asString(), "2*0.5");
  EXPECT_FALSE(echo_json["20_BH_Curve"][0]["data"].isMember("H"));
  free_bh_curve_table();
  free_json_input();
  // data takes precedence over encrypted_data: the number 5 would be refused as cipher text, yet
  // the curve is read, and the echo leaves the unused key out.
  read_json_curve(
      R"({"BH_CURVE_ID": 2, "data": {"H": [0, 100], "B": [0, 1]}, "encrypted_data": 5})");
  EXPECT_EQ(bh_curves[0].count, 2);
  const Json::Value& echo = echo_json["20_BH_Curve"][0];
  EXPECT_EQ(echo["BH_CURVE_ID"].asInt(), 2);
  EXPECT_EQ(echo["data"]["B"].size(), 2u);
  EXPECT_FALSE(echo.isMember("encrypted_data"));
  EXPECT_EQ(check_text().find("BH"), std::string::npos);  // JSON curves are not listed
}

// An identifier of the wrong type, such as "1" or 1.5, counts as absent, whereas 0 is found and
// refused as a value. The identifier is checked before the data, so the rows with an empty data
// object still report the identifier. Points in messages count from 1, so point 3 is index 2.
TEST_F(BhCurveInputTest, JsonFaultsEndTheJobWithTheirKey) {
  struct Case {
    const char* curve;
    const char* message;
  } cases[] = {
      {R"({"data": {"H": [0, 1], "B": [0, 1]}})", "No BH_CURVE_ID key found."},
      {R"({"BH_CURVE_ID": "1", "data": {}})", "No BH_CURVE_ID key found."},
      {R"({"BH_CURVE_ID": 1.5, "data": {}})", "No BH_CURVE_ID key found."},
      {R"({"BH_CURVE_ID": 0, "data": {}})", "in input json file.\n check key BH_CURVE_ID"},
      {R"({"BH_CURVE_ID": 1, "data": {"H": []}})", "No H & B or H_B key found."},
      {R"({"BH_CURVE_ID": 1, "data": 7})", "No H & B or H_B key found."},
      {R"({"BH_CURVE_ID": 1})", "No data or encrypted_data key found."},
      {R"({"BH_CURVE_ID": 1, "data": {"H": [0, 1, 2], "B": [0, 1]}})", "differ in length"},
      {R"({"BH_CURVE_ID": 1, "data": {"H_B": [[0, 0], [1]]}})", "Every row of H_B"},
      {R"({"BH_CURVE_ID": 1, "data": {"H": [10, 100], "B": [0.1, 1]}})", "origin"},
      {R"({"BH_CURVE_ID": 1, "data": {"H": [0], "B": [0]}})", "at least two points"},
      {R"({"BH_CURVE_ID": 1, "data": {"H": [0, 100, 100], "B": [0, 1, 2]}})",
       "H does not rise above the point before (point 3)"},
      {R"({"BH_CURVE_ID": 1, "data": {"H": [0, 100, 200], "B": [0, 1, 0.9]}})",
       "B does not rise above the point before (point 3)"},
  };
  for (const Case& c : cases) {
    const std::string message = json_failure(c.curve);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.curve << "\n" << message;
    free_bh_curve_table();
    free_json_input();
  }
}

TEST_F(BhCurveInputTest, EncryptedCurveIsBuiltAndNeverEchoedInClear) {
  PassPhraseGuard phrase(TEST_PASS_PHRASE);
  const std::string secret =
      encrypt_bh_table("[[0, 0], [100, 1.0], [1000, 1.5]]", TEST_PASS_PHRASE);
  // Base64 has no character that JSON must escape, so the cipher text can stand between the quotes
  // as it is.
  read_json_curve(R"({"BH_CURVE_ID": 9, "encrypted_data": ")" + secret + "\"}");
  EXPECT_EQ(column(bh_curves[0].h), H3);
  EXPECT_EQ(column(bh_curves[0].b), B3);
  EXPECT_EQ(column(bh_curves[0].coenergy), (std::vector<double>{0, 50, 1175}));
  const Json::Value& echo = echo_json["20_BH_Curve"][0];
  EXPECT_EQ(echo["encrypted_data"].asString(), secret);
  EXPECT_FALSE(echo.isMember("data"));
}

TEST_F(BhCurveInputTest, EncryptedFaultsNameTheCurveButNoValues) {
  PassPhraseGuard phrase(TEST_PASS_PHRASE);
  // A table with a repeated point, and one under a missing phrase.
  const std::string bad =
      encrypt_bh_table("[[0, 0], [123.25, 1.0], [123.25, 1.5]]", TEST_PASS_PHRASE);
  // The number 123.25 enters only through the encrypted table, so finding it in the message, on
  // stderr or in the listing would mean that a decrypted value got out.
  std::string message = json_failure(R"({"BH_CURVE_ID": 9, "encrypted_data": ")" + bad + "\"}");
  EXPECT_NE(message.find("H does not rise above the point before (point 3)"), std::string::npos);
  EXPECT_NE(message.find("BH_CURVE_ID 9"), std::string::npos);
  EXPECT_EQ(message.find("123.25"), std::string::npos);
  EXPECT_EQ(stderr_text().find("123.25"), std::string::npos);
  EXPECT_EQ(check_text().find("123.25"), std::string::npos);
  free_bh_curve_table();
  free_json_input();
  // This inner guard ends before the outer one: it puts the test phrase back, and the outer guard
  // then restores the value from before the test.
  PassPhraseGuard none(nullptr);
  message = json_failure(R"({"BH_CURVE_ID": 9, "encrypted_data": ")" + bad + "\"}");
  EXPECT_NE(message.find("pass phrase of encrypted B-H tables is not set"), std::string::npos);
  EXPECT_NE(stderr_text().find("is not set"), std::string::npos);
}

}  // namespace
