/*
 * Feeds small text files to the card reader and pins down the values, the line counter, the echoed
 * text and the messages of the exceptions. Most tests write their cards to one file object and
 * then call the readers in turn; each call takes up where the last one stopped, so the calls have
 * to follow the order of the lines in the text. Failures are compared by their message, and the
 * check output shows what was echoed or reported on the way. The last two tests cover the text
 * helpers and the plain stream reader, which need no card file.
 */
#include "io/card_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/input_fixture.h"

namespace {

class CardReaderTest : public ControlInputTest {
 protected:
  // The fixed name matters: the error reports and banners expected below quote box.dat.
  _BLOCKED_FILE* cards(const std::string& text) { return card_file("box.dat", text); }
  // Fixes the exception type to std::invalid_argument, so a test passes just the call and compares
  // the message.
  template <typename F>
  static std::string failure_of(F call) {
    return ControlInputTest::failure_of<std::invalid_argument>(call);
  }
};

TEST_F(CardReaderTest, SkipsCommentsCountsLinesAndEchoesTheValueCard) {
  _BLOCKED_FILE* file = cards("* heading\n* more\n1 0\n");
  // Starting from 7 shows that both values, the 0 included, were really stored.
  int32_t a = 7, b = 7;
  EXPECT_TRUE(read_card_values(file, "%d %d", &a, &b));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  // Comment lines count too: two comments and one value card make 3, though only the value card is
  // echoed.
  EXPECT_EQ(file->card_counter, 3);
  EXPECT_EQ(check_text(), "1 0\n");
}

TEST_F(CardReaderTest, TypedValuesMissingAndExtraTokens) {
  // Six lines for the six reads below, one line per read.
  _BLOCKED_FILE* file = cards("\n1 2 3\n5\n1\t2\n -4 +2.5e1 abc\n *x\n");
  int32_t i = 9, j = 9;
  double x = 9.0;
  std::string s = "old";
  read_card_values(file, "%d %lf %s", &i, &x, &s);  // empty card: all missing
  EXPECT_EQ(i, 0);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(s, "");
  read_card_values(file, "%d %d", &i, &j);  // the 3 is ignored
  EXPECT_EQ(i, 1);
  EXPECT_EQ(j, 2);
  read_card_values(file, "%d %lf", &i, &x);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(x, 0.0);
  read_card_values(file, "%d %d", &i, &j);  // tab separated
  EXPECT_EQ(i, 1);
  EXPECT_EQ(j, 2);
  float f = 0.0f;
  read_card_values(file, "%d %f %s", &i, &f, &s);
  EXPECT_EQ(i, -4);
  EXPECT_EQ(f, 25.0f);
  EXPECT_EQ(s, "abc");
  read_card_values(file, "%s", &s);  // a blank first: a value card
  EXPECT_EQ(s, "*x");
}

// A token that is not entirely a number of its kind is a bad card: the job
// ends, naming the line, and no earlier value is taken for it.
TEST_F(CardReaderTest, TokensThatDoNotConvertFullyAreCardErrors) {
  struct Case {
    const char* card;
    const char* format;
  };
  // The limits behind some entries: 3000000000 is above INT32_MAX, 1e400 overflows a double, and
  // 1e39 fits a double but not a float. The C library's strtod would take nan, inf and 0x10, so
  // the reader has to refuse them itself.
  const Case cases[] = {
      {"abc 2", "%d %d"}, {"12abc", "%d"}, {"1.5", "%d"},    {"3000000000", "%d"},
      {"1 yes", "%d %d"}, {"1.5x", "%lf"}, {"nan", "%lf"},   {"inf", "%lf"},
      {"0x10", "%lf"},    {"1e", "%lf"},   {"1e400", "%lf"}, {"1e39", "%f"},
      {".", "%lf"},       {"--1", "%d"},   {"1,5", "%lf"},   {"+", "%d"},
  };
  for (const Case& c : cases) {
    _BLOCKED_FILE* file = cards(std::string("* h\n") + c.card + "\n");
    int32_t i = 0;
    double x = 0.0;
    float f = 0.0f;
    // The pointers must match the letters of the format, so each format has its own call.
    const std::string text = failure_of([&] {
      if (std::string(c.format) == "%d %d")
        read_card_values(file, c.format, &i, &i);
      else if (std::string(c.format) == "%d")
        read_card_values(file, c.format, &i);
      else if (std::string(c.format) == "%f")
        read_card_values(file, c.format, &f);
      else
        read_card_values(file, c.format, &x);
    });
    EXPECT_EQ(text, "Error in card No.2 in file box.dat\n Job stops.\n") << c.card;
  }
  // The report follows the echo of the failing card in "check".
  EXPECT_NE(check_text().find("abc 2\nError in card No.2 in file box.dat\n Job stops.\n"),
            std::string::npos);
}

// A NUL byte would cut the card short and the values after it would read
// as 0: a value card holding one is a card error. A comment may hold one.
TEST_F(CardReaderTest, ValueCardWithANulByteIsACardError) {
  // The lengths are given because a std::string built from a bare literal would end at the first
  // NUL.
  for (const std::string& text : {std::string("1 2\0 3\n", 7), std::string("\0\n", 2),
                                 std::string("1 2 3\0\n", 7)}) {
    _BLOCKED_FILE* file = cards(std::string("* h\0eading\n", 11) + text);
    int32_t a = 0, b = 0, c = 0;
    EXPECT_EQ(failure_of([&] { read_card_values(file, "%d %d %d", &a, &b, &c); }),
              "Error in card No.2 in file box.dat\n Job stops.\n")
        << text.size();
  }
}

TEST_F(CardReaderTest, RealTokensAcceptDecimalAndFortranExponents) {
  // A D exponent reads like an E: 1.5D+03 is 1500. Underflow is accepted as 0 (1e-400), unlike the
  // overflow of 1e400 above.
  const std::pair<const char*, double> cases[] = {
      {"1.5D+03", 1500.0}, {"2d-1", 0.2}, {"-.5", -0.5}, {"7.", 7.0},
      {"1E2", 100.0},      {"+3e0", 3.0}, {"0.1", 0.1},  {"1e-400", 0.0},
  };
  for (const auto& c : cases) {
    double x = -1.0;
    EXPECT_TRUE(card_parse_real(c.first, &x)) << c.first;
    EXPECT_EQ(x, c.second) << c.first;
  }
  int32_t i = 0;
  EXPECT_TRUE(card_parse_int("-2147483648", &i));
  EXPECT_EQ(i, INT32_MIN);
  // One above INT32_MAX is refused and leaves the target alone, so i still holds INT32_MIN.
  EXPECT_FALSE(card_parse_int("2147483648", &i));
  EXPECT_EQ(i, INT32_MIN);
}

TEST_F(CardReaderTest, EndOfFileReportsTheLastLine) {
  std::string text;
  for (int k = 0; k < 12; ++k) text += "* comment\n";
  _BLOCKED_FILE* file = cards(text);
  int32_t i = 0;
  // The reader skips all 12 comments looking for a value card, and the report names the last line
  // it counted, not a 13th.
  EXPECT_EQ(failure_of([&] { read_card_values(file, "%d", &i); }),
            "Error in card No.12 in file box.dat\n Job stops.\n");
  std::string first;
  // At the end of the file read_card has its own message, which also goes to the check output.
  EXPECT_EQ(failure_of([&] { read_card(file, first); }), "input is insufficient.\n");
  EXPECT_NE(check_text().find("input is insufficient.\n"), std::string::npos);
}

TEST_F(CardReaderTest, LongLinesAreTakenInPieces) {
  _BLOCKED_FILE* file = cards(std::string(2500, '7') + "\n");
  std::string first;
  read_card(file, first);
  EXPECT_EQ(first.size(), 2000u);
  read_card(file, first);
  EXPECT_EQ(first.size(), 500u);
  // Each piece counts as a line, so this single line of 2500 characters moves the counter by 2.
  EXPECT_EQ(file->card_counter, 2);
}

TEST_F(CardReaderTest, FormatTemplateLetters) {
  set_card_format("%lf %ld %s");
  // lf gives d, ld gives i and s gives s; in the next template %e, %g, %x and %lx add no letter.
  EXPECT_EQ(card_format, "dis");
  set_card_format("%d, %f %e %g %x %lx");
  EXPECT_EQ(card_format, "if");
  EXPECT_EQ(card_token_pos, 0);
}

TEST_F(CardReaderTest, SingleTokenCardsAndBanners) {
  _BLOCKED_FILE* file = cards("name\n* c\na b\n");
  card_file_begin(file);
  std::string value;
  read_single_token_card(file, "* NAME *\n", value);
  EXPECT_EQ(value, "name");
  EXPECT_EQ(failure_of([&] { read_single_token_card(file, "", value); }),
            "Error in card No.3 in file box.dat\n Job stops.\n");
  // Set by hand to show that the closing banner prints the counter.
  file->card_counter = 20;
  card_file_end(file);
  EXPECT_EQ(check_text(),
            "* File box.dat start. *\n* NAME *\nname\nError in card No.3 in file box.dat\n"
            " Job stops.\n\n* File box.dat end *  20 cards are read.\n\n\n");
}

TEST_F(CardReaderTest, LookAheadLeavesThePositionAndCounter) {
  _BLOCKED_FILE* file = cards("1\n* only comments\n* follow\n");
  int32_t i = 0;
  EXPECT_TRUE(card_file_has_value_card(file));
  read_card_values(file, "%d", &i);
  EXPECT_EQ(i, 1);
  EXPECT_FALSE(card_file_has_value_card(file));
  // The look-ahead ran over both comments, yet the counter is back at 1; the real read below then
  // counts them and fails at 3.
  EXPECT_EQ(file->card_counter, 1);
  EXPECT_EQ(failure_of([&] { read_card_values(file, "%d", &i); }),
            "Error in card No.3 in file box.dat\n Job stops.\n");
}

TEST_F(CardReaderTest, TextHelpers) {
  EXPECT_EQ(trim_string(" \t a b \r\n"), "a b");
  EXPECT_EQ(trim_string(" \n\t"), "");
  EXPECT_EQ(split_card("  a\t b   c ", ' '), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(parse_int_list("[1, 2,3]"), (std::vector<int32_t>{1, 2, 3}));
  // Text before the bracket is dropped, and a list without brackets is taken whole.
  EXPECT_EQ(parse_int_list("x = [4]"), (std::vector<int32_t>{4}));
  EXPECT_EQ(parse_int_list("7"), (std::vector<int32_t>{7}));
  EXPECT_EQ(parse_int_list("[]"), (std::vector<int32_t>{}));
  // A trailing comma is allowed, but an empty item in the middle is not; likewise [] is an empty
  // list while an empty text is an error.
  EXPECT_EQ(parse_int_list("[5,]"), (std::vector<int32_t>{5}));
  EXPECT_EQ(failure_of([] { parse_int_list("[1,,2]"); }), "invalid stoi argument");
  EXPECT_EQ(failure_of([] { parse_int_list("[1a]"); }), "invalid stoi argument");
  EXPECT_EQ(failure_of([] { parse_int_list(""); }), "invalid stoi argument");
  EXPECT_EQ(failure_of([] { parse_int_list("[9999999999]"); }), "stoi argument out of range");
  EXPECT_TRUE(is_flag(0) && is_flag(1) && !is_flag(2) && !is_flag(-1));
}

TEST_F(CardReaderTest, ReadLineGrowsItsBuffer) {
  const std::string longer(1000, 'q');
  write_text_file(path("lines"), "* skip\n" + longer + "\nlast");
  FILE* stream = std::fopen(path("lines").c_str(), "r");
  // A null buffer with capacity 0 is a valid start: read_line allocates and grows it, and the
  // caller frees it.
  char* buffer = nullptr;
  size_t capacity = 0;
  EXPECT_EQ(read_line(&buffer, &capacity, stream), 7);
  // The length includes the newline, hence 1001; the capacity must also hold the closing NUL,
  // hence 1002.
  EXPECT_EQ(read_line(&buffer, &capacity, stream), 1001);
  EXPECT_EQ(std::string(buffer), longer + "\n");
  EXPECT_GE(capacity, 1002u);
  EXPECT_EQ(read_line(&buffer, &capacity, stream), 4);
  EXPECT_EQ(read_line(&buffer, &capacity, stream), -1);
  EXPECT_EQ(read_line(nullptr, &capacity, stream), -1);
  std::free(buffer);
  std::rewind(stream);
  char line[16];
  ASSERT_NE(read_noncomment_line(line, sizeof(line), stream), nullptr);
  EXPECT_EQ(line[0], 'q');
  std::fclose(stream);
}

}  // namespace
