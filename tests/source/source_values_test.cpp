// The range-checked JSON values and the one-line cards of the field-source
// block.
#include "source/source_values.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <stdexcept>
#include <string>

#include "io/card_reader.h"
#include "support/input_fixture.h"

namespace {

// Runs the value readers on small in-memory JSON objects and on one-card files. The readers put
// numbers in the shared card_values slots, so the tests clear or seed those slots first to tell a
// stored value from a leftover one.
class SourceValuesTest : public ControlInputTest {
 protected:
  static Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errors));
    return v;
  }
  // The card of text taken as read_card takes it.
  _BLOCKED_FILE* card(const std::string& text) {
    _BLOCKED_FILE* file = card_file("c.dat", text + "\n");
    std::string keyword;
    // Takes the keyword off the card first; the line readers under test then work on the card this
    // call has read.
    read_card(file, keyword);
    return file;
  }
};

TEST_F(SourceValuesTest, JsonValuesAreStoredThenRangeChecked) {
  const Json::Value o =
      parse(R"({"A": 2.0, "S": "3", "Z": 0, "N": -1, "F": 2, "H": 0.5, "R": 1, "B": true})");
  clear_card_values();
  // The result tells whether a value was stored: 1 here, as 2.0 has no fraction and counts as an
  // integer, but 0 for a string, a boolean or an absent key, none of which is an error.
  EXPECT_EQ(json_read_positive_int(o, "A"), 1);
  EXPECT_EQ(card_values.ints[0], 2);
  // A string is not an integer: the slot keeps its value.
  EXPECT_EQ(json_read_positive_int(o, "S"), 0);
  EXPECT_EQ(json_read_positive_int(o, "B"), 0);
  EXPECT_EQ(json_read_positive_int(o, "absent"), 0);
  EXPECT_EQ(card_values.ints[0], 2);
  EXPECT_EQ(failure_of<std::invalid_argument>([&] { json_read_positive_int(o, "Z"); }),
            "ERROR: in input json file.\n check key Z");
  EXPECT_EQ(card_values.ints[0], 0);  // stored before the check
  json_read_nonnegative_int_3(o, "Z");
  json_read_int_4(o, "A");
  EXPECT_EQ(card_values.ints[3], 2);
  EXPECT_NE(failure_of<std::invalid_argument>([&] { json_read_int_4(o, "N"); }), "no failure");
  // A flag is refused on both sides of its range: 2 is too large and -1 too small.
  EXPECT_NE(failure_of<std::invalid_argument>([&] { json_read_flag_5(o, "F"); }), "no failure");
  EXPECT_NE(failure_of<std::invalid_argument>([&] { json_read_flag_5(o, "N"); }), "no failure");
  EXPECT_NE(failure_of<std::invalid_argument>([&] { json_read_positive_int_2(o, "Z"); }),
            "no failure");
  EXPECT_EQ(json_read_factor_1(o, "R"), 1);
  EXPECT_EQ(card_values.reals[0], 1.0);
  EXPECT_EQ(json_read_factor_2(o, "F"), 1);
  EXPECT_EQ(card_values.reals[1], 2.0);
  EXPECT_EQ(json_read_factor_2(o, "S"), 0);
  // The same reader took 1.0 above; 0.5 is a proper number but out of range, so it throws instead
  // of returning 0.
  EXPECT_EQ(failure_of<std::invalid_argument>([&] { json_read_factor_1(o, "H"); }),
            "ERROR: in input json file.\n check key H");
}

TEST_F(SourceValuesTest, CardLinesReadMissingValuesAsZeroAndEchoTheirHeading) {
  std::string keyword;
  clear_card_values();
  // A leftover in the third slot: the card gives only two values, so the reader must overwrite the
  // 9 with 0.
  card_values.ints[2] = 9;
  read_wgmode_line(card("WGMODE 3 4"), keyword);
  EXPECT_EQ(keyword, "WGMODE");
  EXPECT_EQ(card_values.ints[0], 3);
  EXPECT_EQ(card_values.ints[1], 4);
  EXPECT_EQ(card_values.ints[2], 0);
  card_values.reals[1] = 5.0;
  read_network_line(card("NETWORK 2.5"), keyword);
  EXPECT_EQ(card_values.reals[0], 2.5);
  EXPECT_EQ(card_values.reals[1], 0.0);
  std::string name = "old";
  read_iter_line(card("ITER"), keyword, name);
  EXPECT_EQ(name, "");
  // A long name is taken whole.
  const std::string long_name(1500, 'x');
  // The keyword comes back in the card's own case, here lower case.
  read_iter_line(card("iter " + long_name), keyword, name);
  EXPECT_EQ(keyword, "iter");
  EXPECT_EQ(name, long_name);
  read_end_of_source_line(card("END"), keyword);
  read_circuit_line(card("CIRCUIT"), keyword);
  EXPECT_EQ(keyword, "CIRCUIT");
  std::fflush(check_file->stream);
  const std::string check = read_text_file(path("check"));
  EXPECT_NE(check.find("*WGMODE  *SERIES_ID * SMAT_ID * COORD_ID * TYPE * MATCHING *\nWGMODE 3 4\n"),
            std::string::npos);
  EXPECT_NE(check.find("*END of SOURCE *\nEND\n"), std::string::npos);
}

TEST_F(SourceValuesTest, TokensThatAreNoNumbersEndTheCard) {
  std::string keyword;
  // One case per way to fail: a letter, a fraction where an integer is due, an exponent without
  // digits, nan, and a number too large for 32 bits.
  for (const char* text : {"WGMODE 1 x", "WGMODE 1 2.5", "NETWORK 1e", "NETWORK nan 1",
                           "WGMODE 99999999999"}) {
    SCOPED_TRACE(text);
    clear_card_values();
    const std::string failure = failure_of<std::invalid_argument>([&] {
      _BLOCKED_FILE* file = card(text);
      // The first letter alone picks the reader, so a card of another keyword added to the list
      // needs its own branch.
      if (text[0] == 'W') {
        read_wgmode_line(file, keyword);
      } else {
        read_network_line(file, keyword);
      }
    });
    // rfind from position 0 can match only at the start, so further text may follow the card
    // number and file name.
    EXPECT_EQ(failure.rfind("Error in card No.1 in file c.dat", 0), 0u) << failure;
  }
}

}  // namespace
