// The foreign-file tokenizer and the fixed-column field readers.
#include "io/foreign_tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The tokenizer's free functions share one current reader, so each test hands it a stream and must
// release it afterwards.
class TokenizerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The reader is released before its stream is closed, so it is not left holding a closed file.
    free_token_reader();
    if (stream_ != nullptr) std::fclose(stream_);
  }
  // A new reading; the last line of an earlier one would be read first.
  void open_text(const std::string& text) {
    free_token_reader();
    stream_ = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), stream_);
    // Back to the start, since the position is behind the text just written; the C library also
    // requires a repositioning between writing and reading.
    std::rewind(stream_);
    set_token_file(stream_);
  }
  std::vector<std::string> tokens(int32_t n) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < n; ++i) out.push_back(next_token());
    return out;
  }
  FILE* stream_ = nullptr;
};

TEST_F(TokenizerTest, SeparatorsCommasAndLines) {
  struct CASE {
    const char* text;
    int32_t count;
    std::vector<std::string> expected;
  };
  // Touching commas enclose an empty token, as in "a,,b", but a blank beside or between them
  // absorbs it: "a ,,b" and "a, ,b" both give two tokens. A tab stays part of its token, while a
  // carriage return before the line end does not.
  const CASE cases[] = {
      {",,a\n", 2, {"", "a"}},
      {",,,a\n", 3, {"", "", "a"}},
      {"a,,b\n", 3, {"a", "", "b"}},
      {"a ,,b\n", 2, {"a", "b"}},
      {"a, ,b\n", 2, {"a", "b"}},
      {"1 2\n3\n", 3, {"1", "2", "3"}},
      {"1\t2\r\n+x $y\n", 3, {"1\t2", "+x", "$y"}},
      {"last\n", 3, {"last", "", ""}},  // the end of the file gives empty tokens
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    open_text(c.text);
    EXPECT_EQ(tokens(c.count), c.expected);
    std::fclose(stream_);
    // Cleared so that TearDown does not close the same stream again after the last case.
    stream_ = nullptr;
  }
  open_text("1 2\n3\n");
  EXPECT_EQ(next_token_int(), 1);
  EXPECT_EQ(next_token_int(), 2);
  EXPECT_EQ(next_token_int(), 3);
  EXPECT_EQ(token_line_count(), 2);
}

// A line is read whole: a token across any column stays one token and the
// fields after it keep their places.
TEST_F(TokenizerTest, LongLinesAreOneLine) {
  const std::string long_token(150, '7');
  open_text(std::string(130, ' ') + long_token + " 42\nnext\n");
  const char* line = read_token_line();
  ASSERT_NE(line, nullptr);
  // The 4 is the blank, "42" and the line end, which the returned line keeps.
  EXPECT_EQ(std::string(line).size(), 130 + 150 + 4u);
  EXPECT_EQ(next_token_string(), long_token);
  EXPECT_EQ(next_token_int(), 42);
  // With the line used up, next_token moves to the next one by itself.
  EXPECT_STREQ(next_token(), "next");
  EXPECT_EQ(read_token_line(), nullptr);
}

TEST_F(TokenizerTest, TokensOnTheCurrentLineOnly) {
  open_text("   \nA, B,,C\n");
  ASSERT_NE(read_token_line(), nullptr);
  // A blank line gives an empty token instead of moving on, unlike next_token.
  EXPECT_STREQ(next_token_on_line(), "");
  ASSERT_NE(read_token_line(), nullptr);
  EXPECT_STREQ(next_token_on_line(), "A");
  EXPECT_STREQ(next_token_on_line(), "B");
  EXPECT_STREQ(next_token_on_line(), "");
  EXPECT_STREQ(next_token_on_line(), "C");
  // The end of the line looks the same as the empty field between two commas.
  EXPECT_STREQ(next_token_on_line(), "");
  reset_token_position();
  EXPECT_STREQ(next_token_on_line(), "A");
  EXPECT_DOUBLE_EQ(next_token_real(), 0.0);  // "B" is no number
}

TEST(FieldReaders, FixedColumns) {
  EXPECT_EQ(field_int("GRID    \n", 8, 8), 0);
  EXPECT_EQ(field_int("GRID \n", 8, 8), 0);
  EXPECT_EQ(field_int("GRID         123    ", 8, 8), 123);
  // Reading stops at the first character that cannot continue the number.
  EXPECT_EQ(field_int("GRID    -45abc", 8, 8), -45);
  EXPECT_DOUBLE_EQ(field_real("1.23D+2", 0, 8), 123.0);
  // An exponent may be a bare sign and digits: 1.5-3 is 1.5e-3.
  EXPECT_DOUBLE_EQ(field_real(" 1.5-3", 0, 8), 0.0015);
  // Column 40 lies beyond the five characters, which counts as an empty field and gives zero.
  EXPECT_DOUBLE_EQ(field_real("short", 40, 8), 0.0);
}

}  // namespace
