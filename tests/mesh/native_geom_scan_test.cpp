/*
 * Feeds short mesh texts to scan_native_geom_file and checks the node and element lists, or the
 * error, that come back. A text goes through a real file in the job folder, since the scanner
 * reads from an open stream; scan returns the filled lists and lets exceptions pass, and
 * expect_card_error builds on it to check the reported line. The duplicate test needs no file: it
 * works on a node table, which check_duplicate_nodes has to sort before find_node_index can search
 * it.
 */
#include "io/native_geom_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "io/native_geom_reader.h"
#include "support/job_fixture.h"

namespace {

class NativeScanTest : public JobFolderTest {
 protected:
  // Closes the stream on both paths and rethrows the exception unchanged, because the callers tell
  // errors apart by type and text.
  _NATIVE_MESH_LISTS scan(const std::string& text, double unit = 1.0, int32_t nodes_only = 0,
                          LINE_ELEMENT_FILTER keep = nullptr) {
    write_text_file(path("pre_geom"), text);
    FILE* stream = std::fopen(path("pre_geom").c_str(), "r");
    _NATIVE_MESH_LISTS lists;
    try {
      scan_native_geom_file(stream, "pre_geom", unit, nodes_only, keep, nullptr, &lists);
    } catch (...) {
      std::fclose(stream);
      throw;
    }
    std::fclose(stream);
    return lists;
  }
  // Line numbers count from 1 and include blank lines. An exception of another type is not caught
  // here and fails the test that called.
  void expect_card_error(const std::string& text, int line) {
    try {
      scan(text);
      FAIL() << "no error for:\n" << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()),
                "Error in card No." + std::to_string(line) + " in file pre_geom\n Job stops.\n");
    }
  }
};

TEST_F(NativeScanTest, PlainLayoutWithBlankLinesAndContinuedElements) {
  // Text before GRID and the rest of the GRID line are skipped. Code 304 takes four nodes, so
  // element 10 is read on over two more lines until it has them, and whatever follows the fourth
  // is ignored.
  const auto lists = scan(
      "comment line\n"
      "GRID    (I8,3E13.5)\n"
      "       1  0.0 0.0 0.0\n"
      "\n"
      "       2  1.0 0.0 0.0\n"
      "       3  0.0 1.0 0.0\n"
      "       4  0.0 0.0 1.0\n"
      "      -1\n"
      "\n"
      "CONC\n"
      "  10 304 7 1 2\n"
      "  3\n"
      "  4 trailing text 99\n"
      "  11 203 5 1 2 3\n"
      "  12 102 5 1 2\n"
      "  13 101 1 4\n"
      "  14 1000 1\n"
      "  -1\n");
  ASSERT_EQ(lists.nodes.size(), 4u);
  EXPECT_DOUBLE_EQ(lists.nodes[1].x, 1.0);
  ASSERT_EQ(lists.elements.size(), 2u);  // 102 unwanted, 101 and 1000 dropped
  EXPECT_EQ(lists.elements[0].code, 304);
  EXPECT_EQ(lists.elements[0].mat_id, 7);
  EXPECT_EQ(lists.elements[0].line, 11);
  // The node numbers of the elements share one array, and first_node is the index where this
  // element's run begins.
  const int32_t* n = &lists.element_node_numbers[lists.elements[0].first_node];
  EXPECT_EQ(n[0], 1);
  EXPECT_EQ(n[3], 4);
  EXPECT_EQ(lists.elements[1].number, 11);
}

TEST_F(NativeScanTest, CommaFormCarriesIntoConcAndUnitLines) {
  // The comma after GRID selects the comma form, which still holds under a keyword line without
  // one. The "unit mm" line replaces the factor 1.0 passed in, so 3.0 is stored as 0.003. The
  // filter accepts material 3, which keeps the line element 102 that a null filter drops.
  const auto lists = scan(
      "unit mm\n"
      "GRID,\n"
      "1, 1.0, 2.0, 3.0,\n"
      "2 , 4.0 , 5.0 , 6.0\n"
      "-1,\n"
      "conc\n"
      "5, 102, 3, 1, 2,\n"
      "-1,\n",
      1.0, 0, [](int32_t mat, void*) { return static_cast<int32_t>(mat == 3); });
  EXPECT_EQ(lists.comma_form, 1);
  ASSERT_EQ(lists.nodes.size(), 2u);
  EXPECT_DOUBLE_EQ(lists.nodes[0].z, 0.003);
  EXPECT_DOUBLE_EQ(lists.nodes[1].x, 0.004);
  ASSERT_EQ(lists.elements.size(), 1u);
  EXPECT_EQ(lists.elements[0].code, 102);
}

TEST_F(NativeScanTest, UnitOfInputKeptUnlessMillimetreLine) {
  // "UNIT M" leaves the caller's factor in force: 2 * 0.001 = 0.002.
  auto lists = scan("UNIT M\nGRIDDATA\n1 1 2 3\n-1\n", 0.001);
  EXPECT_DOUBLE_EQ(lists.nodes[0].y, 0.002);
  // With nodes_only set, the element section adds nothing to the lists.
  lists = scan("GRID\n1 1 2 3\n-1\nCONC\n1 304 1 1 1 1 1\n-1\n", 1.0, 1);
  EXPECT_EQ(lists.nodes.size(), 1u);
  EXPECT_TRUE(lists.elements.empty());
}

TEST_F(NativeScanTest, MalformedLinesNameTheLine) {
  expect_card_error("GRID\n1 0.0 0.0 0.0\n2 0.0 x 0.0\n-1\n", 3);
  expect_card_error("GRID\n1 0.0 0.0\n-1\n", 2);
  expect_card_error("GRID\n1 0.0 0.0 0.0\n-1\nCONC\n1 304 1 1 1 1 1\n2 450 1 1\n-1\n", 6);
  // The file ends while element 1 still lacks its fourth node.
  expect_card_error("GRID\n1 0.0 0.0 0.0\n-1\nCONC\n1 304 1 1 1\n", 5);
  // GRID came without a comma, so a comma after the coordinates is an error in this form.
  expect_card_error("GRID\n1 0.0 0.0 0.0,\n-1\n", 2);
  expect_card_error("GRID\n1.5 0.0 0.0 0.0\n-1\n", 2);
  // Surface and volume codes without an element type would leave a hole in
  // the model: reported on the line of the element number, also when the
  // element runs on over the next line.
  expect_card_error("GRID\n1 0.0 0.0 0.0\n-1\nCONC\n1 304 1 1 1 1 1\n2 307 1 1 1 1 1\n1 1 1\n-1\n",
                    6);
  expect_card_error("GRID\n1 0.0 0.0 0.0\n-1\nCONC\n2 205 1 1 1 1 1 1\n-1\n", 5);
  expect_card_error("GRID\n1 0.0 0.0 0.0\n-1\nCONC\n2 300 1\n-1\n", 5);
}

// Whole-number fields take what strtol takes whole: a sign, then decimal
// digits, within the 32-bit range.
TEST_F(NativeScanTest, WholeNumbersTakeASignAndDigitsInTheIntRange) {
  // The value is what is limited, not the number of digits: thirteen characters that amount to 7
  // are accepted, as are both ends of the 32-bit range.
  const std::pair<const char*, int32_t> accepted[] = {{"+7", 7},
                                                      {"-0", 0},
                                                      {"0000000000007", 7},
                                                      {"2147483647", INT32_MAX},
                                                      {"-2147483648", INT32_MIN}};
  for (const auto& c : accepted) {
    const _NATIVE_MESH_LISTS lists = scan(std::string("GRID\n") + c.first + " 0 0 0\n-1\n");
    ASSERT_EQ(lists.nodes.size(), 1u) << c.first;
    EXPECT_EQ(lists.nodes[0].number, c.second) << c.first;
  }
  // Includes the first value past either end, and one too large even for 64 bits.
  for (const char* bad :
       {"+", "-", "2147483648", "-2147483649", "99999999999999999999", "7x", "0x7", "--7"})
    expect_card_error(std::string("GRID\n") + bad + " 0 0 0\n-1\n", 2);
}

TEST_F(NativeScanTest, KeptElementNeedsMaterial) {
  try {
    scan("GRID\n1 0 0 0\n-1\nCONC\n8 203 0 1 1 1\n-1\n");
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "mat_id is not defined in element No. 8");
  }
}

TEST_F(NativeScanTest, DuplicateCheckSortsAndNamesFirstRepeat) {
  _NODE table[4] = {};
  const int32_t numbers[4] = {30, 10, 20, 5};
  for (int i = 0; i < 4; ++i) table[i].number = numbers[i];
  // Marks node 30 so that the check after sorting shows the whole record moved, not just its
  // number.
  table[0].position.x = 3.0;
  check_duplicate_nodes(table, 4);
  EXPECT_EQ(table[0].number, 5);
  EXPECT_EQ(table[3].number, 30);
  EXPECT_DOUBLE_EQ(table[3].position.x, 3.0);
  // Both bounds are included. For a number that is absent the result is the index of the next
  // higher one, here 20 for 11, so a caller must compare the number found; -1 means that the whole
  // range lies below.
  EXPECT_EQ(find_node_index(table, 0, 3, 20), 2);
  EXPECT_EQ(find_node_index(table, 0, 3, 11), 2);  // first not below
  EXPECT_EQ(find_node_index(table, 0, 3, 31), -1);
  // Both 7 and 9 occur twice, and the error names 7.
  const int32_t repeated[4] = {7, 9, 7, 9};
  for (int i = 0; i < 4; ++i) table[i].number = repeated[i];
  try {
    check_duplicate_nodes(table, 4);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Node No.7 is input in double");
  }
}

}  // namespace
