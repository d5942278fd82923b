/*
 * Feeds short card texts to read_xy_table and checks the table that comes back, its echo in the
 * check listing, the number of cards consumed and the values xy_table_value interpolates from it.
 * The fixture keeps the card file and the table, so a test can look at both after the read.
 * Rejected input is checked through the text of the exception, which names the card where reading
 * stopped.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "basic/xy_table.h"
#include "support/input_fixture.h"

namespace {

class XyTableReaderTest : public ControlInputTest {
 protected:
  void TearDown() override {
    free_xy_table(&table_);
    ControlInputTest::TearDown();
  }
  _BLOCKED_FILE* cards(const std::string& text) {
    cards_ = card_file("tab.dat", text);
    return cards_;
  }
  // The text of the invalid_argument that reading the table ends with.
  std::string failure_of(const std::string& text, int32_t points, int32_t columns) {
    // table_ is assigned only if the read returns, so a throw leaves it as it was.
    return ControlInputTest::failure_of<std::invalid_argument>(
        [&] { table_ = read_xy_table(cards(text), 1, points, "* X * Y *\n", columns); });
  }

  _BLOCKED_FILE* cards_ = nullptr;
  _XY_TABLE* table_ = nullptr;
};

std::string numbers(int from, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::to_string(from + i);
  return text + "\n";
}

}  // namespace

TEST_F(XyTableReaderTest, ReadsRowsSkippingCommentsAndInterpolates) {
  table_ = read_xy_table(cards("* H * B *\n0 0 1\n* mid\n1.0 2.0 1.5\n  3 6 2  \n"), 42, 3,
                         "* H * B * C *\n", 3);
  // The counter covers comment cards too: heading, three rows and "* mid" make 5.
  EXPECT_EQ(table_->id, 42);
  EXPECT_EQ(cards_->card_counter, 5);
  const std::string check = check_text();
  EXPECT_NE(check.find("* H * B * C *\n0 0 1\n1.0 2.0 1.5\n"), std::string::npos);
  EXPECT_EQ(check.find("* mid"), std::string::npos);
  EXPECT_EQ(table_->values[1][1], 1.5);
  int32_t hint = 0;
  double slope = 0.0;
  // Column 2 between x = 1 and x = 3: 2 + (2 - 1) * (6 - 2) / (3 - 1) = 4.
  EXPECT_DOUBLE_EQ(xy_table_value(table_, &hint, 2.0, &slope, 2), 4.0);
  EXPECT_EQ(slope, 2.0);
  // Below the first x the first segment is extended: 1 - 1 * 0.5 = 0.5.
  EXPECT_DOUBLE_EQ(xy_table_value(table_, &hint, -1.0, &slope, 3), 0.5);
}

TEST_F(XyTableReaderTest, LongRowsContinueOverCardsOfTen) {
  table_ = read_xy_table(cards(numbers(0, 10) + numbers(10, 2) + numbers(20, 10) + numbers(30, 2)),
                         7, 2, "", 12);
  EXPECT_EQ(table_->x[0], 0.0);
  EXPECT_EQ(table_->x[1], 20.0);
  // values is indexed by column without x, then by row, so values[9] is the eleventh number of a
  // row, the first on its continuation card.
  EXPECT_EQ(table_->values[9][0], 10.0);
  EXPECT_EQ(table_->values[10][1], 31.0);
  EXPECT_EQ(cards_->card_counter, 4);
}

TEST_F(XyTableReaderTest, BadTablesAreRefusedWhenRead) {
  struct Case {
    const char* what;
    std::string text;
    int32_t points, columns;
    int card;
  };
  // The last number is the card the message must name. A wrong point count gives 0, as no card has
  // been read by then.
  const Case cases[] = {
      {"9 + 3 tokens", numbers(0, 9) + numbers(9, 3), 2, 12, 1},
      {"one card of 13", numbers(0, 13), 2, 12, 1},
      {"10 + 3 tokens", numbers(0, 10) + numbers(10, 3), 2, 12, 2},
      {"blank line", "0 1\n\n2 3\n", 3, 2, 2},
      {"end of file", "0 1\n* c\n", 2, 2, 2},
      {"not a number", "0 1\nx 2\n", 2, 2, 2},
      {"number with a tail", "0 1\n1 1.5abc\n", 2, 2, 2},
      {"out of range", "0 1\n1 1e999\n", 2, 2, 2},
      {"equal x", "0 1\n1 2\n1 3\n", 3, 2, 3},
      {"falling x", "0 1\n2 2\n1 3\n", 3, 2, 3},
      {"one point", "0 1\n", 1, 2, 0},
      {"no points", "", 0, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of(c.text, c.points, c.columns),
              "Error in card No." + std::to_string(c.card) + " in file tab.dat\n Job stops.\n")
        << c.what;
    EXPECT_EQ(table_, nullptr);
  }
}
