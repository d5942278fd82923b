// Block "15_Block_Mesh_Generation" in card and JSON form: the record, the
// ratio arrays, the converted document, and the refused descriptions.
#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/mesh_input_settings.h"
#include "io/shape_function_order.h"
#include "mesh/block_mesh.h"
#include "support/input_fixture.h"

namespace {

// The sign of a division count marks a graded segment and its magnitude is the array length, so a
// count of -3 copies three values. A null array gives an empty vector.
std::vector<double> array_of(const double* a, int32_t count) {
  if (a == nullptr) return {};
  const int32_t n = count < 0 ? -count : count;
  return std::vector<double>(a, a + n);
}

// The record as text, so that two readings compare whole.
std::string record() {
  const _BLOCK_MESH_INPUT& b = block_mesh_input;
  std::ostringstream s;
  // Seventeen significant digits tell any two different doubles apart, so equal texts mean equal
  // values and not merely close ones.
  s.precision(17);
  s << b.ELEMENT_TYPE << b.DIVISION_TYPE << b.RATIO_TYPE << b.HYBRID;
  for (const _BLOCK_MESH_AXIS* a : {&b.X, &b.Y, &b.Z}) {
    s << " |" << a->AIR_LOWER << " " << a->MAT_LOWER << " " << a->MAT_UPPER << " " << a->AIR_UPPER;
    const int32_t counts[3] = {a->DIV_AIR_LOWER, a->DIV_MAT, a->DIV_AIR_UPPER};
    const double* arrays[3] = {a->DIV_AIR_LOWER_DIVISION, a->DIV_MAT_DIVISION,
                               a->DIV_AIR_UPPER_DIVISION};
    for (int32_t k = 0; k < 3; ++k) {
      s << " " << counts[k] << "[";
      for (double v : array_of(arrays[k], counts[k])) s << v << ",";
      s << "]";
    }
  }
  return s.str();
}

class BlockMeshInputTest : public ControlInputTest {
 protected:
  void SetUp() override {
    ControlInputTest::SetUp();
    input_mesh_format = 0;
    meshless = 0;
  }
  void TearDown() override {
    reset_block_mesh_input();
    input_mesh_format = 0;
    meshless = 0;
    node_order = 1;
    ControlInputTest::TearDown();
  }
  // Drops the record, the JSON document and the card file of an earlier read first, so one test
  // can read several inputs in a row.
  void read_cards(const std::string& text) {
    reset_block_mesh_input();
    free_json_input();
    input_card_file = delete_file(input_card_file);
    write_text_file(path("job.dat"), text);
    input_card_file = new_file("job.dat", 0);
    open_file(input_card_file, "r");
    clear_card_values();
    read_block_mesh_input();
  }
  // Loads the text as the input document, from which the same read_block_mesh_input takes the
  // block. ASSERT_TRUE returns only from this helper, so after a failed load the test body goes on
  // with the reset record.
  void read_json(const std::string& text) {
    reset_block_mesh_input();
    free_json_input();
    write_text_file(path("job.json"), text);
    ASSERT_TRUE(load_json_input("job.json", input_json));
    clear_card_values();
    read_block_mesh_input();
  }
  // Builds a block whose z division counts are cut out of counts at its first and last comma: "3,
  // -3, 1" gives 3, -3 and 1. extra is pasted after the last value, so it has to start with a
  // comma of its own or be empty.
  static std::string block(const std::string& extra, const std::string& counts = "3, -3, 1") {
    return R"({"15_Block_Mesh_Generation": {"X_AIR_LOWER": 0, "X_MAT_LOWER": 1, "X_MAT_UPPER": 2,
      "X_AIR_UPPER": 3, "Y_AIR_LOWER": 0, "Y_MAT_LOWER": 1, "Y_MAT_UPPER": 2, "Y_AIR_UPPER": 3,
      "Z_AIR_LOWER": 0, "Z_MAT_LOWER": 1, "Z_MAT_UPPER": 2, "Z_AIR_UPPER": 3,
      "XDIV_AIR_LOWER": 1, "XDIV_MAT": 1, "XDIV_AIR_UPPER": 1,
      "YDIV_AIR_LOWER": 1, "YDIV_MAT": 1, "YDIV_AIR_UPPER": 1, )" +
           std::string("\"ZDIV_AIR_LOWER\": ") + counts.substr(0, counts.find(',')) +
           ", \"ZDIV_MAT\": " +
           counts.substr(counts.find(',') + 1, counts.rfind(',') - counts.find(',') - 1) +
           ", \"ZDIV_AIR_UPPER\": " + counts.substr(counts.rfind(',') + 1) + extra + "}}";
  }
  static std::string invalid_argument_of(const std::function<void()>& call) {
    return failure_of<std::invalid_argument>(call);
  }
};

// The cards run in a fixed order: the four flags, the x, y and z bounds, the x, y and z division
// counts, then a ratio list for each negative count. Here -3 in x takes 1 2 3 from two cards with
// a comment between them, and -2 in z takes 4 5.
const char* const CARDS =
    "* comment before the first card\n"
    "2 0 0 0\n"
    "0 1 2 3\n"
    "-1 0 0.5 2\n"
    "* z bounds\n"
    "0 0.25 1 1.5\n"
    "1 -3 1\n"
    "2 1 1\n"
    "1 1 -2\n"
    "1 2\n"
    "* the rest of the x material list\n"
    "3\n"
    "4 5\n";

TEST_F(BlockMeshInputTest, CardsAndTheirConvertedDocumentGiveOneRecord) {
  node_order = 1;
  read_cards(CARDS);
  const std::string from_cards = record();
  EXPECT_EQ(block_mesh_input.ELEMENT_TYPE, 2);
  EXPECT_EQ(array_of(block_mesh_input.X.DIV_MAT_DIVISION, -3), (std::vector<double>{1, 2, 3}));
  // A positive count has no ratio card: 2 divisions simply become the ratios 1, 1.
  EXPECT_EQ(array_of(block_mesh_input.Y.DIV_AIR_LOWER_DIVISION, 2), (std::vector<double>{1, 1}));
  EXPECT_EQ(array_of(block_mesh_input.Y.DIV_AIR_UPPER_DIVISION, 1), (std::vector<double>{1}));
  EXPECT_EQ(array_of(block_mesh_input.Z.DIV_AIR_UPPER_DIVISION, -2), (std::vector<double>{4, 5}));
  // A copy is taken here because read_json below frees the input document that the card reader
  // filled.
  const Json::Value converted = input_json["15_Block_Mesh_Generation"];
  EXPECT_EQ(converted["Z_AIR_UPPER"].asDouble(), 1.5);
  EXPECT_EQ(converted["XDIV_MAT_DIVISION"].size(), 3u);
  EXPECT_FALSE(converted.isMember("YDIV_AIR_LOWER_DIVISION"));
  EXPECT_NE(check_text().find("* Z_AIR_LOWER  * Z_MAT_LOWER * Z_MAT_UPPER * YZAIR_UPPER *"),
            std::string::npos);
  Json::Value document;
  document["15_Block_Mesh_Generation"] = converted;
  read_json(document.toStyledString());
  EXPECT_EQ(record(), from_cards);
}

TEST_F(BlockMeshInputTest, PowerRatiosAndExpressions) {
  // Four divisions have three steps between them, so a last to first ratio of 8 gives the factor
  // 8^(1/3) = 2 and the ratios 1, 2, 4, 8.
  read_json(block(R"(, "RATIO_TYPE": 1, "DIVISION_POW_RATIO": 8)", "1, -4, 1"));
  EXPECT_EQ(array_of(block_mesh_input.Z.DIV_MAT_DIVISION, -4), (std::vector<double>{1, 2, 4, 8}));
  read_json(block(R"(, "ZDIV_MAT_DIVISION": ["2*0.5", 3, 1])"));
  EXPECT_EQ(array_of(block_mesh_input.Z.DIV_MAT_DIVISION, -3), (std::vector<double>{1, 3, 1}));
  // Cards: each graded segment has its own power-ratio card, stored under
  // the segment's key.
  read_cards("0 0 1 0\n0 1 2 3\n0 1 2 3\n0 1 2 3\n1 -4 1\n1 1 1\n1 1 -1\n8\n5\n");
  // The 8 belongs to the x material segment with -4 divisions and the 5 to the upper z air segment
  // with -1.
  EXPECT_EQ(array_of(block_mesh_input.X.DIV_MAT_DIVISION, -4), (std::vector<double>{1, 2, 4, 8}));
  EXPECT_EQ(array_of(block_mesh_input.Z.DIV_AIR_UPPER_DIVISION, -1), (std::vector<double>{1}));
  EXPECT_EQ(input_json["15_Block_Mesh_Generation"]["XDIV_MAT_DIVISION"].asDouble(), 8.0);
}

TEST_F(BlockMeshInputTest, RunsWithAMeshFileReadNothing) {
  input_mesh_format = 2;
  read_cards("not a block mesh card\n");
  EXPECT_EQ(record(), (reset_block_mesh_input(), record()));
  input_mesh_format = 0;
  meshless = 1;
  read_json(R"({"15_Block_Mesh_Generation": {"ELEMENT_TYPE": 9}})");
  EXPECT_TRUE(echo_json.isNull() || !echo_json.isMember("15_Block_Mesh_Generation"));
}

TEST_F(BlockMeshInputTest, RefusedDescriptions) {
  const std::string key = "ERROR: in input json file.\n check key ";
  const std::string wrong = "ERROR: Wrong 15_Block_Mesh_Generation key found.";
  struct CASE {
    std::string json;  // empty: cards
    std::string cards;
    std::string report;  // start of the message; "card" for a card error
  };
  const std::string good_tail = "0 1 2 3\n0 1 2 3\n0 1 2 3\n";
  // The texts replaced in block("") are counted exactly: "X_MAT_LOWER": 1 has 16 characters and
  // "XDIV_MAT": 1 has 13, so a change to the block's spacing needs these numbers changed as well.
  // In the last case 4000 by 1002 by 1002 divisions make about 4.0e9 cells, more than a signed
  // 32-bit integer holds.
  const std::vector<CASE> cases = {
      {R"({"1": {}})", "", "ERROR: No 15_Block_Mesh_Generation key found."},
      {block(R"(, "ELEMENT_TYPE": 4)"), "", key + "ELEMENT_TYPE"},
      {block(R"(, "HYBRID": 2)"), "", key + "HYBRID"},
      {block("").replace(block("").find("\"X_MAT_LOWER\": 1"), 16, "\"X_MAT_LOWER\": -1"), "",
       wrong},
      {block("").replace(block("").find("\"XDIV_MAT\": 1"), 13, "\"XDIV_MAT\": 1.5"), "", wrong},
      {block(R"(, "ZDIV_MAT_DIVISION": [1, 2])"), "", wrong},
      {block(R"(, "ZDIV_MAT_DIVISION": [1, -2, 3])"), "", key + "ZDIV_MAT_DIVISION"},
      {block(R"(, "RATIO_TYPE": 1)"), "", key + "DIVISION_POW_RATIO"},
      {block(R"(, "RATIO_TYPE": 1, "DIVISION_POW_RATIO": -2)"), "", key + "DIVISION_POW_RATIO"},
      // A segment with length needs divisions, and divisions need a length.
      {block("", "0, 1, 1"), "", key + "ZDIV_AIR_LOWER"},
      {block("", "3, 1000001, 1"), "", key + "ZDIV_MAT"},
      {"", "-1 0 0 0\n", "card"},
      {"", "0 0 0 2\n", "card"},
      {"", "0 0 0 0\n0 1 2 3\n0 1 2 -3\n", "card"},
      {"", "0 0 0 0\n" + good_tail + "1 1 0\n", "card"},
      {"", "0 0 0 0\n" + good_tail + "1 1 1\n1 1 1\n1 1 -3\n1 2 3 4\n", "card"},
      {"", "0 0 0 0\n" + good_tail + "1 1 1\n1 1 1\n1 1 -3\n1 0 2\n", "card"},
      {"", "0 0 1 0\n" + good_tail + "1 1 1\n1 1 1\n1 1 -3\n0\n", "card"},
      {"", "0 0 0 0\n" + good_tail + "1 1 1\n1 1 1\n1 1 -3\n1 2\n", "card"},
      {"", "0 0 0 1\n" + good_tail + "1 1 1\n1 1 1\n1 1 1\n",
       "HYBRID 1 of 15_Block_Mesh_Generation joins"},
      {"", "0 0 0 0\n0 1 2 3\n0 1 2 3\n0 1 2 3\n2000 1000 1000\n1000 1 1\n1000 1 1\n",
       "The divisions of 15_Block_Mesh_Generation give more than"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.json.empty() ? c.cards : c.json);
    const std::string what = invalid_argument_of([&] {
      if (c.json.empty())
        read_cards(c.cards);
      else
        read_json(c.json);
    });
    // Card errors carry the card number, so only their common part is searched for; other messages
    // must begin with the expected text, which may stop before the details that vary.
    if (c.report == "card")
      EXPECT_NE(what.find("Error in card No."), std::string::npos) << what;
    else
      EXPECT_EQ(what.substr(0, c.report.size()), c.report) << what;
    free_json_input();
  }
}

TEST_F(BlockMeshInputTest, BlankCardsMeanZeroAndPrismsMayBeHybrid) {
  // Seven blank cards stand for the flags, three bounds and three counts. Counts of zero are not
  // negative, so no ratio card is asked for.
  read_cards("\n\n\n\n\n\n\n");
  EXPECT_EQ(record(), (reset_block_mesh_input(), record()));
  // HYBRID 1 is accepted with ELEMENT_TYPE 1, while the table of refusals has the same flag with
  // ELEMENT_TYPE 0.
  read_cards("1 0 0 1\n0 1 2 3\n0 1 2 3\n0 1 2 3\n1 1 1\n1 1 1\n1 1 1\n");
  EXPECT_EQ(block_mesh_input.HYBRID, 1);
}

}  // namespace
