// Definition blocks read from the card input: joining lines, comments, limits, the JSON echo
// and the count of lines read.
#include <gtest/gtest.h>
#include <json/value.h>

#include <string>

#include "io/files.h"
#include "parser/formula_fixture.h"

namespace {

// Writes card files, lets the parser read a definition block from them, and checks the echoed
// text, the count of lines, the resulting values and where in the file reading stopped.
// read_block() can be called repeatedly in one test; each call replaces the card file and the
// compiled set, after which the inherited evaluation helpers work on the new set.
class FormulaReaderTest : public FormulaTest {
 protected:
  void TearDown() override {
    card_ = delete_file(card_);
    FormulaTest::TearDown();
  }
  // Compiles the block at the start of a card file with the given text.
  void read_block(const std::string& cards) {
    write_text_file(path("cards"), cards);
    // Releases the file of an earlier call before its pointer is overwritten; on the first call
    // the pointer is still null.
    card_ = delete_file(card_);
    card_ = new_file("cards", 0);
    open_file(card_, "r");
    free_parsed_functions(&set_);
    set_ = parse_function_definitions(card_, "t", nullptr, nullptr, nullptr, &lines_read_, &echo_,
                                      "MATH_EQ");
  }
  // Reads on from the parser's own stream, so it shows which card the parser left unread. The line
  // keeps its newline.
  std::string next_card() {
    char line[256] = {};
    if (std::fgets(line, sizeof line, card_->stream) == nullptr) return "<end>";
    return line;
  }

  _BLOCKED_FILE* card_ = nullptr;
  Json::Value echo_;
  int32_t lines_read_ = 0;
};

TEST_F(FormulaReaderTest, LinesJoinWithoutSeparatorsAndTheTextIsEchoed) {
  read_block("* FUNCTION f(t) *\nf(t) =\n      t * 2;;\nnext card\n");
  // The line break and the indentation of the second line vanish, so "=" and "t" meet without a
  // space.
  EXPECT_EQ(echo_["MATH_EQ"].asString(), "f(t) =t * 2;;");
  EXPECT_EQ(value_at(1.5), 3.0);
  EXPECT_EQ(derivative_at(1.5), 2.0);
  EXPECT_EQ(lines_read_, 3);  // two lines read (the '*' line is not counted), plus one
  EXPECT_EQ(next_card(), "next card\n");
}

TEST_F(FormulaReaderTest, CommentsAreRemovedAndTextAfterTheLastSemicolonDropped) {
  read_block("f(t) = t #note# + 1;; trailing\n");
  // Only the text from "#" to "#" goes; the blanks on either side stay, which leaves two before
  // the "+".
  EXPECT_EQ(echo_["MATH_EQ"].asString(), "f(t) = t  + 1;;");
  EXPECT_EQ(value_at(2), 3.0);
  read_block("a = 3;#one##two#\nf(t) = a*t;;\n");
  EXPECT_EQ(echo_["MATH_EQ"].asString(), "a = 3;f(t) = a*t;;");
  EXPECT_EQ(value_at(2), 6.0);
}

TEST_F(FormulaReaderTest, ReadErrorsStopWithTheirMessage) {
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "a" + std::to_string(i) + " = 1;\n";
  // rfind with position 0 can match only at the start, so the result 0 means "begins with this
  // text".
  EXPECT_EQ(
      logic_error_of([&] { read_block(fifty); })
          .rfind("\n*** Parser input error: Error when reading function definition lines: \n\t Too "
                 "many definition lines or not found concluding line ('...;;')\n Read: 'a0 = 1;a1",
                 0),
      0u);
  EXPECT_EQ(logic_error_of([&] { read_block(""); }),
            "\n*** Parser input error: Error when reading function definition lines: \n\t Empty "
            "definition.\n Read: ''\n");
  std::string long_text;
  // Each line has 4 + 95 + 1 = 100 characters, so ten of them make 1000, and the last line brings
  // the text to 1010.
  for (int i = 0; i < 10; ++i) long_text += "a = " + std::string(95, '1') + ";\n";
  EXPECT_EQ(logic_error_of([&] {
              read_block(long_text + "f(t) = t;;\n");
            }).rfind("\nParser error: Definition too long: \n\t\t\ta = 111", 0),
            0u);
  EXPECT_EQ(logic_error_of([&] { read_block("f(t) = t # open;;\n"); }),
            "\n*** Parser error: Unbalanced comment symbol '#' in expression:\n\t\t\tf(t) = t # "
            "open;;\n");
}

TEST_F(FormulaReaderTest, NineHundredNinetyNineCharactersAreAccepted) {
  // 9 lines of 110 characters and a last one of 9: 999 in all.
  std::string cards;
  // "a0=" has 3 characters, the zeros 105 and "1;" 2, which makes 110. Leading zeros lengthen the
  // line while the constant stays 1. Newlines don't count toward the 999.
  for (int i = 0; i < 9; ++i)
    cards += "a" + std::to_string(i) + "=" + std::string(105, '0') + "1;\n";
  cards += "f(t) =t;;\n";
  read_block(cards);
  EXPECT_EQ(echo_["MATH_EQ"].asString().size(), 999u);
  EXPECT_EQ(value_at(4), 4.0);
}

}  // namespace
