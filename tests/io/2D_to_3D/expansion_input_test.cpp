// The expansion description in both forms: boundary coordinates by graded
// division, twists, layer materials, surface creations, and the input each
// form refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "controller/run_settings.h"
#include "io/2D_to_3D/expansion_input.h"
#include "io/2D_to_3D/geometric_division.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "support/input_fixture.h"

namespace {

// Interval lengths form a geometric series scaled to fill 0 to 10: n 4 with ratio 2 weighs them 1,
// 2, 4, 8, so the first point is 10/15. A negative ratio runs the same series from the other end,
// so -2 starts with 80/15. Ratios 1 and 0 both divide evenly; n 0 gives the start point alone.
TEST(GeometricDivision, GradesTheIntervalsByTheRatio) {
  struct CASE {
    int32_t n;
    double r;
    std::vector<double> points;
  };
  const CASE cases[] = {{4, 2.0, {0.0, 10.0 / 15, 30.0 / 15, 70.0 / 15, 10.0}},
                        {4, 1.0, {0.0, 2.5, 5.0, 7.5, 10.0}},
                        {4, 0.0, {0.0, 2.5, 5.0, 7.5, 10.0}},
                        {4, -2.0, {0.0, 80.0 / 15, 120.0 / 15, 140.0 / 15, 10.0}},
                        {0, 2.0, {0.0}}};
  for (const CASE& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " r " + std::to_string(c.r));
    // One slot more than the expected points, preset to -1, which no point between 0 and 10 can
    // equal.
    std::vector<double> out(c.points.size() + 1, -1.0);
    geometric_division(0.0, 10.0, c.n, c.r, out.data());
    for (size_t i = 0; i < c.points.size(); ++i) EXPECT_NEAR(out[i], c.points[i], 1e-12);
    EXPECT_EQ(out[c.points.size()], -1.0);  // nothing beyond n + 1 points
  }
}

// Both input forms fill the global record expansion_2d_to_3d, which the tests then inspect. A test
// that reads twice frees it in between, and TearDown clears the globals so that the next test
// starts without them.
class ExpansionInputTest : public ControlInputTest {
 protected:
  void SetUp() override {
    ControlInputTest::SetUp();
    two_d_to_three_d_file = new_file("2D_to_3D", 0);
  }
  void TearDown() override {
    free_2d_to_3d_expansion();
    expansion_layer_count = 0;
    two_d_to_three_d_file = delete_file(two_d_to_three_d_file);
    ControlInputTest::TearDown();
  }
  // Wraps the bare block under its key. A failed ASSERT_TRUE returns from this helper only: the
  // reader is then not called, but the calling test goes on.
  void read_json(const std::string& block) {
    write_text_file(path("in.json"), "{\"2D_to_3D_expansion\": " + block + "}");
    input_file_name = "in.json";
    ASSERT_TRUE(load_json_input("in.json"));
    read_2d_to_3d_expansion();
  }
  // Writes the cards under the name two_d_to_three_d_file was created with, so the reader finds
  // them without a loading step as in read_json.
  void read_cards(const std::string& cards) {
    write_text_file(path("2D_to_3D"), cards);
    input_file_name = "in.dat";
    read_2d_to_3d_expansion();
  }
  // Turns the outcome into text: a reader that accepts bad input gives "no failure", which then
  // fails the comparison with the expected message.
  template <typename F>
  std::string refusal(F read) {
    try {
      read();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
  // The size is asserted before the loop indexes the record. The tolerance 1e-4 suits expected
  // values written to four decimals. TWIST is compared whole, with one entry per boundary and -1
  // for the lowest.
  static void expect_boundaries(const std::vector<double>& z, const std::vector<int32_t>& twist) {
    ASSERT_NE(expansion_2d_to_3d, nullptr);
    ASSERT_EQ(expansion_2d_to_3d->Z_COORDINATE.size(), z.size());
    for (size_t i = 0; i < z.size(); ++i)
      EXPECT_NEAR(expansion_2d_to_3d->Z_COORDINATE[i], z[i], 1e-4) << "boundary " << i;
    EXPECT_EQ(expansion_2d_to_3d->TWIST, twist);
  }
};

// Two layers from 0 to 10 and three from 10 to 40, the latter graded by the value put in for @R@.
// The material DIVISIONS must add up to the same five layers.
const char* const POSITIONS_JSON = R"({
  "1_Optional_parameters": {"COORD_ID": 0, "EX_DIRECT": 0},
  "2_Expansion_positions": {"Z_BASE_POSITION": 0, "DIVISIONS": [2, 3], "Z_POSITIONS": [10, 40],
                            "DIVISION_RATIO": [1, @R@]},
  "3_Expansion_of_materials": {"BASE_MAT_IDS": [1], "DIVISIONS": [5], "MAT_IDS": [[1]]}})";

// Changes its own copy, so the template can be filled again. The mark must occur in the text,
// otherwise replace gets npos and throws std::out_of_range.
std::string with(std::string text, const std::string& mark, const std::string& value) {
  text.replace(text.find(mark), mark.size(), value);
  return text;
}

TEST_F(ExpansionInputTest, JsonPositionsGiveGradedBoundariesAndTwists) {
  read_json(with(POSITIONS_JSON, "@R@", "2"));
  EXPECT_EQ(expansion_layer_count, 5);
  // Ratio 2 splits the upper 30 as 1:2:4, so the first step is 30/7 and the boundary 14.2857. With
  // -2 the first step is 120/7, which gives 27.1429.
  expect_boundaries({0, 5, 10, 14.2857, 22.8571, 40}, {-1, 1, 1, 1, 1, 1});
  free_2d_to_3d_expansion();
  free_control_input();
  read_json(with(POSITIONS_JSON, "@R@", "-2"));
  expect_boundaries({0, 5, 10, 27.1429, 35.7143, 40}, {-1, 1, 1, 1, 1, 1});
  // The echo of the JSON form is listed in "check".
  EXPECT_NE(read_text_file(path("check")).find("Z_BASE_POSITION"), std::string::npos);
}

// The first card announces 5 layers, 1 base material, 1 layer group, 2 position intervals and 1
// surface. A position card names the layer starting there: 1, 3 and 6 mean two layers from 0,
// three from 10, and the top at 40. The group card then gives layers 1 to 5 material 7.
TEST_F(ExpansionInputTest, CardsGiveTheSameRecordAndTheirConvertedDocumentReadsBack) {
  read_cards(
      "* group 1\n5 1 1 2 0 1 0 0 0\n"
      "1 0 1 0\n3 10 2 0\n6 40 0 0\n"
      "1\n"
      "1 5 7\n"
      "1 9 -1\n");
  expect_boundaries({0, 5, 10, 14.2857, 22.8571, 40}, {-1, 1, 1, 1, 1, 1});
  EXPECT_EQ(expansion_2d_to_3d->MAT_IDS, std::vector<std::vector<int32_t>>(5, {7}));
  EXPECT_EQ(expansion_2d_to_3d->LAYER_POSITION, std::vector<int32_t>({-1}));
  // The converted document carries the block; read in the JSON form it
  // gives the same boundaries.
  const std::string converted = read_text_file(path("in.json"));
  ASSERT_NE(converted.find("2D_to_3D_expansion"), std::string::npos) << converted;
  free_2d_to_3d_expansion();
  free_control_input();
  input_file_name = "in.json";
  ASSERT_TRUE(load_json_input("in.json"));
  read_2d_to_3d_expansion();
  expect_boundaries({0, 5, 10, 14.2857, 22.8571, 40}, {-1, 1, 1, 1, 1, 1});
  EXPECT_EQ(expansion_2d_to_3d->MAT_IDS, std::vector<std::vector<int32_t>>(5, {7}));
}

TEST_F(ExpansionInputTest, LayerGroupsOverwriteTheBaseMaterialsOfTheirLayers) {
  // Boundary cards (NO_Z_DATA 0): untwisted; group 2-3 takes 11, 12; a
  // group from 0 acts from 1, one to 99 stops at the top.
  read_cards("4 2 1 0 0 0 0 0 0\n0\n1\n2\n3\n4\n1 2\n2 3 11 12\n");
  expect_boundaries({0, 1, 2, 3, 4}, {-1, 0, 0, 0, 0});
  // Row 0 is layer 1, and each row has one column per base material. Layers 1 and 4 lie outside
  // the group and keep the base ids 1 and 2.
  EXPECT_EQ(expansion_2d_to_3d->MAT_IDS,
            std::vector<std::vector<int32_t>>({{1, 2}, {11, 12}, {11, 12}, {1, 2}}));
  free_2d_to_3d_expansion();
  read_cards("4 2 2 0 0 0 0 0 0\n0\n1\n2\n3\n4\n1\n2\n0 1 5 6\n4 99 7 8\n");
  EXPECT_EQ(expansion_2d_to_3d->MAT_IDS,
            std::vector<std::vector<int32_t>>({{5, 6}, {1, 2}, {1, 2}, {7, 8}}));
  // A record of 16 values over a first card of 12 and a second of 4.
  free_2d_to_3d_expansion();
  read_cards(
      "1 14 1 0 0 0 0 0 0\n0\n1\n1 2 3 4 5 6 7 8 9 10 11 12 13 14\n"
      "1 1 21 22 23 24 25 26 27 28 29 30\n31 32 33 34\n");
  // The first card spends two values on the layer range and carries materials 21 to 30; the second
  // adds 31 to 34. Index 13 is therefore the last value of the second card.
  EXPECT_EQ(expansion_2d_to_3d->MAT_IDS[0][13], 34);
}

// Cards are counted from 1. For "continuation of 5" the header, two boundaries and base ids are
// cards 1 to 4, the record starts on 5 and its overlong rest is 6. Where a card is missing, the
// last one present is named: the surface case has five cards and expects 5.
TEST_F(ExpansionInputTest, CardsThatTheRecordCannotHoldAreRefusedNamingTheCard) {
  struct CASE {
    const char* what;
    const char* cards;
    int card;
  };
  const CASE cases[] = {
      {"no layers", "0 1 1 0 0 0 0 0 0\n", 1},
      {"EX_DIREC 2", "1 1 1 0 0 0 2 0 0\n", 1},
      {"base LAYER_NO not 1", "2 1 1 1 0 0 0 0 0\n2 0 1 0\n3 1 0 0\n", 2},
      {"ratio 0 below the last position", "2 1 1 2 0 0 0 0 0\n1 0 1 0\n2 1 0 0\n3 2 0 0\n", 3},
      {"coordinates not rising", "2 1 1 1 0 0 0 0 0\n1 0 1 0\n3 0 1 0\n", 3},
      {"twist 2", "2 1 1 1 0 0 0 0 0\n1 0 1 2\n", 2},
      {"last position below the top", "3 1 1 1 0 0 0 0 0\n1 0 1 0\n3 1 1 0\n", 3},
      {"equal boundary cards", "2 1 1 0 0 0 0 0 0\n0\n1\n1\n", 4},
      {"too many base ids", "1 2 1 0 0 0 0 0 0\n0\n1\n1\n2 3\n", 5},
      {"base id 0", "1 1 1 0 0 0 0 0 0\n0\n1\n0\n", 4},
      {"first record card of 11", "1 14 1 0 0 0 0 0 0\n0\n1\n1 2 3 4 5 6 7 8 9 10 11 12 13 14\n"
                                  "1 1 21 22 23 24 25 26 27 28 29\n", 5},
      {"continuation of 5", "1 14 1 0 0 0 0 0 0\n0\n1\n1 2 3 4 5 6 7 8 9 10 11 12 13 14\n"
                            "1 1 21 22 23 24 25 26 27 28 29 30\n31 32 33 34 35\n", 6},
      {"TO below LAYER_FROM", "2 1 1 0 0 0 0 0 0\n0\n1\n2\n1\n2 1 1\n", 6},
      {"negative material", "1 1 1 0 0 0 0 0 0\n0\n1\n1\n1 1 -1\n", 5},
      {"LAYER_POSITION 0", "1 1 1 0 0 1 0 0 0\n0\n1\n1\n1 1 1\n1 1 0\n", 6},
      {"LAYER_POSITION above the top", "1 1 1 0 0 1 0 0 0\n0\n1\n1\n1 1 1\n1 1 3\n", 6},
      {"surface card missing", "1 1 1 0 0 1 0 0 0\n0\n1\n1\n1 1 1\n", 5},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    free_2d_to_3d_expansion();
    const std::string text = refusal([&] { read_cards(c.cards); });
    EXPECT_EQ(text, "Error in card No." + std::to_string(c.card) + " in file 2D_to_3D\n Job stops.\n");
    // The exception cuts the reading short, so the file is closed here before the next case
    // rewrites and reopens it.
    close_file(two_d_to_three_d_file);
  }
}

// The later blocks meet the length and sum rules so that their own check is reached. In the short
// row case there are two ids, two DIVISIONS and two rows, and both sums are 2; only the row [1]
// lacks an entry for the second id.
TEST_F(ExpansionInputTest, JsonThatTheRecordCannotHoldIsRefusedNamingTheKey) {
  const std::string good_materials =
      R"("3_Expansion_of_materials": {"BASE_MAT_IDS": [1], "DIVISIONS": [2], "MAT_IDS": [[1]]})";
  struct CASE {
    const char* what;
    std::string block;
    const char* expected;
  };
  const CASE cases[] = {
      {"EX_DIRECT 2", R"({"1_Optional_parameters": {"EX_DIRECT": 2}})", "check key EX_DIRECT"},
      {"COORD_ID -1", R"({"1_Optional_parameters": {"COORD_ID": -1}})", "check key COORD_ID"},
      {"position arrays of two lengths",
       R"({"2_Expansion_positions": {"DIVISIONS": [2], "Z_POSITIONS": [1, 2], "DIVISION_RATIO": [1]}})",
       "Number of DIVISIONS, Z_POSITIONS, DIVISION_RATIO should be the same."},
      {"material arrays of two lengths",
       R"({"3_Expansion_of_materials": {"BASE_MAT_IDS": [1, 2], "DIVISIONS": [2], "MAT_IDS": [[1]]}})",
       "Number of BASE_MAT_IDS, DIVISIONS, MAT_IDS should be the same."},
      {"surface arrays of two lengths",
       R"({"4_Surface_creation": {"BASE_MAT_IDS": [1], "SURFACE_MAT_IDS": [], "LAYER_POSITIONS": [1]}})",
       "Number of BASE_MAT_IDS, SURFACE_MAT_IDS, LAYER_POSITIONS should be the same."},
      {"sums differ",
       R"({"2_Expansion_positions": {"DIVISIONS": [3], "Z_POSITIONS": [1], "DIVISION_RATIO": [1]}, )" +
           good_materials + "}",
       "Sum of DIVISION of 2_Expansion_positions and 3_Expansion_of_materials should be the same."},
      {"no layers", "{}", "check key DIVISIONS"},
      {"falling positions",
       R"({"2_Expansion_positions": {"Z_BASE_POSITION": 1, "DIVISIONS": [2], "Z_POSITIONS": [0], "DIVISION_RATIO": [1]}, )" +
           good_materials + "}",
       "check key Z_POSITIONS"},
      {"short material row",
       R"({"2_Expansion_positions": {"DIVISIONS": [2], "Z_POSITIONS": [1], "DIVISION_RATIO": [1]},
          "3_Expansion_of_materials": {"BASE_MAT_IDS": [1, 2], "DIVISIONS": [1, 1], "MAT_IDS": [[1], [1, 2]]}})",
       "check key MAT_IDS"},
      {"surface at position 0",
       R"({"2_Expansion_positions": {"DIVISIONS": [2], "Z_POSITIONS": [1], "DIVISION_RATIO": [1]}, )" +
           good_materials +
           R"(, "4_Surface_creation": {"BASE_MAT_IDS": [1], "SURFACE_MAT_IDS": [5], "LAYER_POSITIONS": [0]}})",
       "check key LAYER_POSITIONS"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    free_2d_to_3d_expansion();
    free_control_input();
    const std::string text = refusal([&] { read_json(c.block); });
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
}

}  // namespace
