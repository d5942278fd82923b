/*
 * Checks the JSON document that is converted from a card input: its name, its place, the exactness
 * of its values and the error when it cannot be created. The tests fill the shared input_json and
 * echo_json themselves and hand them to write_converted_json with the name of the input. For an
 * input that is already JSON, the echo goes to the check output instead and no document is
 * written.
 */
#include "io/converted_json.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "controller/run_settings.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/json_input.h"
#include "support/input_fixture.h"

namespace {

class ConvertedJsonTest : public ControlInputTest {};

TEST_F(ConvertedJsonTest, NameReplacesTheExtensionOfTheFileNameOnly) {
  // Only a dot after the last slash or backslash starts an extension, so the dot of the folder
  // run.1 stays. Of several dots the last one counts, and ".hidden" is all extension, which leaves
  // just ".json".
  const std::pair<const char*, const char*> cases[] = {
      {"job.dat", "job.json"},
      {"job", "job.json"},
      {"job.r2.dat", "job.r2.json"},
      {"run.1/job", "run.1/job.json"},
      {"run.1\\job", "run.1\\job.json"},
      {"run.1/job.dat", "run.1/job.json"},
      {".hidden", ".json"},
  };
  for (const auto& c : cases) EXPECT_EQ(converted_json_name(c.first), c.second) << c.first;
}

// The card values of a block are entered into input_json, written out, and
// read back as a JSON input: every value comes back with its type and its
// exact value.
TEST_F(ConvertedJsonTest, CardValuesRoundTripThroughTheConvertedDocument) {
  // The values are hard to keep exactly: an integer near the lower limit of 32 bits, reals with no
  // exact binary form, a D exponent, and 1.0, which must not turn into an integer.
  _BLOCKED_FILE* cards =
      card_file("job.dat",
                "* BLOCK *\n3 -2147483647 0.1 0.3333333333333333 1.5D-300 6.02214076e23 "
                "R2025.11 1.0\n");
  _CARD_VALUES& v = card_values;
  std::string text;
  read_card_values(cards, "%d %d %lf %lf %lf %lf %s %lf", &v.ints[0], &v.ints[1], &v.reals[0],
                   &v.reals[1], &v.reals[2], &v.reals[3], &text, &v.reals[4]);
  Json::Value& block = input_json["7_Block"];
  block["N"] = v.ints[0];
  block["M"] = v.ints[1];
  const char* real_keys[] = {"A", "B", "C", "D", "E"};
  for (int k = 0; k < 5; ++k) block[real_keys[k]] = v.reals[k];
  block["RLS_NO"] = text;
  block["EXPR"] = "4*0.25";
  input_json["metaData"] = make_meta_data();

  write_converted_json(input_json, echo_json, "job.dat");
  // Both are copies because v and input_json refer to shared state that free_control_input
  // releases before the document is read back.
  const Json::Value written = input_json;
  const _CARD_VALUES read = card_values;
  free_control_input();

  Json::Value root;
  ASSERT_TRUE(load_json_input("job.json", root));
  // JsonCpp compares the type as well as the value, so a 1.0 that came back as the integer 1 would
  // fail here.
  EXPECT_EQ(root, written);
  const Json::Value& again = root["7_Block"];
  EXPECT_TRUE(again["N"].isInt() && again["M"].isInt());
  EXPECT_EQ(again["N"].asInt(), read.ints[0]);
  EXPECT_EQ(again["M"].asInt(), read.ints[1]);
  for (int k = 0; k < 5; ++k) {
    EXPECT_TRUE(again[real_keys[k]].isDouble()) << real_keys[k];
    EXPECT_EQ(json_expression_value(again, real_keys[k]), read.reals[k]) << real_keys[k];
  }
  EXPECT_EQ(read.reals[4], 1.0);
  EXPECT_EQ(again["RLS_NO"].asString(), "R2025.11");
  // The expression is stored as text and evaluated only when it is read: 4*0.25 gives 1.0.
  EXPECT_EQ(json_expression_value(again, "EXPR"), 1.0);
  // Blocks are listed in key order; no comments are written.
  const std::string file = read_text_file(path("job.json"));
  EXPECT_LT(file.find("\"7_Block\""), file.find("\"metaData\""));
  EXPECT_EQ(file.find("//"), std::string::npos);
}

TEST_F(ConvertedJsonTest, WrittenBesideTheInputInItsFolderAndOverwritten) {
  ASSERT_EQ(mkdir(path("run.1").c_str(), 0755), 0);
  input_json["a"] = 1;
  write_converted_json(input_json, echo_json, "run.1/job");
  input_json["a"] = 2;
  write_converted_json(input_json, echo_json, "run.1/job");
  EXPECT_NE(read_text_file(path("run.1/job.json")).find("\"a\" : 2"), std::string::npos);
  // This name would appear if the extension were cut at the dot of the folder instead of the file
  // name.
  EXPECT_TRUE(read_text_file(path("run.json")).empty());
  EXPECT_TRUE(read_text_file(path("run.1/job.json.part")).empty());
}

TEST_F(ConvertedJsonTest, UncreatableFileEndsTheJob) {
  input_json["a"] = 1;
  try {
    write_converted_json(input_json, echo_json, "nofolder/job.dat");
    ADD_FAILURE();
  } catch (const std::invalid_argument&) {
    // std::invalid_argument derives from std::logic_error, so this handler must come first; the
    // error expected here is a logic_error of another kind.
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), "file nofolder/job.json cannot be opened.");
  }
  EXPECT_NE(stderr_text().find("file nofolder/job.json cannot be opened."), std::string::npos);
}

TEST_F(ConvertedJsonTest, JsonInputListsTheEchoAndWritesNoFile) {
  write_text_file(path("in.json"), "{\"0_Release_Number\": {\"RLS_NO\": \"R2025.11\"}}");
  ASSERT_TRUE(load_json_input("in.json", input_json));
  echo_json["0_Release_Number"]["RLS_NO"] = "R2025.11";
  write_converted_json(input_json, echo_json, "in.json");
  Json::StyledWriter styled;
  EXPECT_EQ(check_text(), styled.write(echo_json) + "\n");
  // The converted name of in.json is in.json itself, so writing a document would replace the
  // user's input. The unchanged one-line text shows that this did not happen.
  EXPECT_EQ(read_text_file(path("in.json")), "{\"0_Release_Number\": {\"RLS_NO\": \"R2025.11\"}}");
}

}  // namespace
