/*
 * Reads two-dimensional BH curves from cards and from JSON and checks the converted tables, the
 * printed echo and the error messages. Both inputs end in the same tables, indexed by direction
 * and then by B value: hr_table holds the part of H along B, ht_table the part across it. Card
 * input also leaves a JSON image in input_json, which lets one test send a card curve back through
 * the JSON path and compare the results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "property/bh_curve_2d.h"
#include "property/bh_curve_2d_fixture.h"

namespace {

// n_theta = 2, TYPE 0: H along the rolling axis 100, 1000 for B at 0
// degrees, along the transverse axis 300, 3000 for B at 90 degrees; the
// other components (5, 7) are dropped, since H is parallel to B there.
const char* const TWO_DIRECTIONS =
    "* heading\n1 3 2 0\n0 0 0\n1.0 100 5\n1.5 1000 5\n0 0 0\n1.0 7 300\n1.5 7 3000\n";

std::vector<double> row_of(double* const* table, int32_t n_theta, int32_t j) {
  // Collects one B value across the directions, since the table's first index is the direction.
  std::vector<double> row;
  for (int32_t k = 0; k < n_theta; ++k) row.push_back(table[k][j]);
  return row;
}

// One table row of n_theta + 1 values written over lines of the given sizes.
std::string row_lines(double b, double value, int32_t n_theta, const std::vector<int>& lines) {
  // The count runs on across the lines: the first value is B, the next n_theta are the given
  // value, and any surplus is written as 1.0. Sizes that add up to more than n_theta + 1 thus
  // produce a row that is too long.
  std::string text;
  int32_t written = 0;
  for (int n : lines) {
    for (int i = 0; i < n; ++i, ++written) {
      text += written == 0 ? std::to_string(b) : std::to_string(written <= n_theta ? value : 1.0);
      text += ' ';
    }
    text += '\n';
  }
  return text;
}

TEST_F(BhCurve2dTest, CardCurveConvertsTheAxesAndReadsBackFromItsImage) {
  read_cards(TWO_DIRECTIONS);
  ASSERT_EQ(no_2d_b_h, 1);
  const _BH_CURVE_2D* c = &bh_curves_2d[0];
  EXPECT_EQ(c->NO_B_DATA, 3);
  // Two directions span 90 degrees in one step, so the step is pi / 2.
  EXPECT_DOUBLE_EQ(c->angle_step, 1.5707963267948966);
  EXPECT_EQ(std::vector<double>(c->hr_table[0], c->hr_table[0] + 3),
            (std::vector<double>{0, 100, 1000}));
  // At 90 degrees the component along B is the transverse input. The conversion goes through
  // cosine and sine, so this value is compared with a tolerance while direction 0 is compared
  // exactly.
  EXPECT_NEAR(c->hr_table[1][2], 3000, 1e-9);
  for (int32_t j = 0; j < 3; ++j) {
    EXPECT_EQ(c->ht_table[0][j], 0.0);
    EXPECT_EQ(c->ht_table[1][j], 0.0);
  }
  // The values at zero field are the slopes of the first interval on each axis: 100 / 1.0 and 300
  // / 1.0.
  EXPECT_DOUBLE_EQ(c->nu_rolling_zero, 100.0);
  EXPECT_NEAR(c->nu_transverse_zero, 300.0, 1e-9);
  const std::string check = check_text();
  EXPECT_NE(check.find("* BH_2D_ID * NO_B_DATA * NO_ANGLE_DATA * TYPE *\n1 3 2 0\n"
                       "*  B(T)     * H_ROLLING(0deg)(A/m) **** H_ROLLING(90deg) *\n0 0 0\n"),
            std::string::npos);
  EXPECT_NE(check.find("*  B(T)     * H_TRANSVERSE(0deg)(A/m) **** H_TRANSVERSE(90deg) *\n"),
            std::string::npos);
  EXPECT_NE(
      check.find("**** Input B-Hr, Ht relations ********************\nHr\n\t0.0e+00\t9.0e+01\t\n"
                 "    0.00000e+00\t    0.00000e+00\t    0.00000e+00\t\n"),
      std::string::npos);
  EXPECT_NE(check.find("Htheta\n"), std::string::npos);

  const Json::Value image = input_json["20_3_Anisotropy2D_BH_Curve"][0];
  EXPECT_EQ(image["TYPE"].asInt(), 0);
  // The image keeps the values as entered, before conversion to the frame of B, so reading it
  // again repeats the same conversion.
  EXPECT_EQ(image["data"]["H_TRANSVERSE"][1][2].asDouble(), 3000.0);
  EXPECT_EQ(image["data"]["H_ROLLING"][0][1].asDouble(), 100.0);
  // The row is copied out because c points into the table that is freed next.
  const std::vector<double> hr1 = row_of(c->hr_table, 2, 1);
  free_bh_curve_2d_table();
  // The reader gets the same arguments for both kinds of input, so the card file must be gone
  // before the image can be read as JSON.
  input_card_file = delete_file(input_card_file);
  Json::StreamWriterBuilder w;
  read_json("[" + Json::writeString(w, image) + "]");
  // Exact equality requires that writing and parsing the image lose no digits.
  EXPECT_EQ(row_of(bh_curves_2d[0].hr_table, 2, 1), hr1);
  EXPECT_EQ(echo_json["20_3_Anisotropy2D_BH_Curve"][0]["data"]["H_ROLLING"],
            image["data"]["H_ROLLING"]);
}

TEST_F(BhCurve2dTest, MagnitudeAndAngleBecomeComponentsInTheFrameOfB) {
  // The header gives ID 2, two B values, three directions and TYPE 1. A table of magnitudes comes
  // first and a table of angles second.
  read_cards("2 2 3 1\n0 0 0 0\n1.0 100 100 100\n0 5 5 5\n1.0 0 0 90\n");
  const _BH_CURVE_2D* c = &bh_curves_2d[0];
  EXPECT_NEAR(c->hr_table[0][1], 100.0, 1e-9);
  // B points to 45 degrees and H, with magnitude 100, to 0 degrees. The part along B is 100 *
  // cos(-45) = 70.7107 and the part across it 100 * sin(-45) = -70.7107.
  EXPECT_NEAR(c->hr_table[1][1], 70.7107, 1e-4);
  EXPECT_NEAR(c->ht_table[1][1], -70.7107, 1e-4);
  EXPECT_NEAR(c->hr_table[2][1], 100.0, 1e-9);
  EXPECT_EQ(c->ht_table[2][1], 0.0);
  EXPECT_EQ(c->ht_table[1][0], 0.0);  // the first row's angles end up as 0
}

TEST_F(BhCurve2dTest, LongRowsContinueOnCardsOfTenValues) {
  const std::string head = "1 2 19 0\n";
  auto text = [&](const std::vector<int>& split, const std::string& between = "") {
    std::string rows = row_lines(0, 0, 19, split) + row_lines(1.0, 100, 19, split);
    // The extra card goes after the first line of the first row, which makes it card 3: the header
    // is card 1 and the row starts on card 2.
    if (!between.empty()) rows.insert(rows.find('\n') + 1, between);
    // The same rows serve as the rolling table and then as the transverse table.
    return head + rows + rows;
  };
  // A row of B and 19 values needs 20 numbers: B with ten values on the first card and nine on the
  // next. A comment card in between is skipped.
  read_cards(text({11, 9}, "* a comment inside a row\n"));
  EXPECT_EQ(bh_curves_2d[0].NO_ANGLE_DATA, 19);
  EXPECT_DOUBLE_EQ(bh_curves_2d[0].hr_table[0][1], 100.0);
  free_bh_curve_2d_table();
  // The first split has one value too many. The other two have the right total of 20 but break the
  // row in the wrong place.
  for (const auto& split :
       {std::vector<int>{11, 10}, std::vector<int>{10, 10}, std::vector<int>{5, 15}}) {
    EXPECT_EQ(card_failure(text(split)).rfind("Error in card No.", 0), 0u) << split[0];
  }
  // Unlike a comment, a blank card inside a row is an error, reported at its own position.
  EXPECT_EQ(card_failure(text({11, 9}, "\n")), "Error in card No.3 in file in.dat\n Job stops.\n");
  // Seven values and B fit on one card, so a row broken after five numbers already fails there.
  EXPECT_EQ(card_failure("1 2 7 0\n" + row_lines(0, 0, 7, {5, 3})).rfind("Error in card No.2", 0),
            0u);
}

TEST_F(BhCurve2dTest, CardTablesAreCheckedRowByRow) {
  // The number is the card the message must name. The first four cases break the header: ID 0, a
  // single B value, a single direction, TYPE 2. The later ones break a row, for instance with a
  // first B of 0.1, a repeated B, a negative H or an angle of 91. Where the input ends too early,
  // the last card present is named.
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"0 2 2 0\n", 1},
      {"1 1 2 0\n", 1},
      {"1 2 1 0\n", 1},
      {"1 2 2 2\n", 1},
      {"1 2 2 0\n0.1 0 0\n", 2},
      {"1 2 2 0\n0 1 0\n", 2},
      {"1 2 2 0\n0 0 0\n0 1 1\n", 3},
      {"1 2 2 0\n0 0 0\n1 -1 1\n", 3},
      {"1 3 2 0\n0 0 0\n1 1 1\n1 2 2\n0 0 0\n1 1 1\n1 2 2\n", 4},  // fine but for B below
      {"1 2 2 1\n0 0 0\n1 0 1\n", 3},
      {"1 2 2 1\n0 0 0\n1 1 1\n0 7 7\n1 0 91\n", 5},
      {"1 2 2 0\n0 0 0\n1 x 1\n", 3},
      {"1 2 2 0\n0 0 0\n1 1 1\n", 3},
      {"1 3 2 0\n0 0 0\n1 1 1\n1 2 2\n", 4},
  };
  // The ninth case is sound: drop its check by making its B fall.
  std::string ninth = cases[8].text;
  // The first match is card 4, where B then falls from 1 to 0.5.
  ninth.replace(ninth.find("1 2 2\n"), 6, "0.5 2 2\n");
  // The case borrows the string's buffer, so ninth must stay alive and unchanged until the loop is
  // done.
  cases[8].text = ninth.c_str();
  for (const Case& c : cases) {
    EXPECT_EQ(card_failure(c.text),
              "Error in card No." + std::to_string(c.line) + " in file in.dat\n Job stops.\n")
        << c.text;
    free_bh_curve_2d_table();
  }
}

TEST_F(BhCurve2dTest, JsonCurvesKeepTheirOwnSizesAndFindTakesTheFirst) {
  auto rolling = [](double b, double) { return 100 * b; };
  auto transverse = [](double b, double) { return 300 * b; };
  // Two curves with the same ID but different sizes, 3 B values by 10 directions and 4 by 2, show
  // that sizes are kept per curve and that a duplicate ID is accepted.
  read_json("[" + type0_curve(5, {0, 1, 2}, 10, rolling, transverse) + "," +
            type0_curve(5, {0, 0.5, 1, 1.5}, 2, rolling, transverse) + "]");
  ASSERT_EQ(no_2d_b_h, 2);
  EXPECT_EQ(find_bh_curve_2d(5), &bh_curves_2d[0]);
  EXPECT_EQ(bh_curves_2d[0].NO_ANGLE_DATA, 10);
  EXPECT_EQ(bh_curves_2d[1].NO_B_DATA, 4);
  // Ten directions over 90 degrees give steps of 90 / 9 = 10 degrees in the printed heading.
  EXPECT_NE(check_text().find("\t0.0e+00\t1.0e+01\t2.0e+01\t3.0e+01\t4.0e+01\t5.0e+01\t6.0e+01\t"
                              "7.0e+01\t8.0e+01\t9.0e+01\t\n"),
            std::string::npos);
  EXPECT_EQ(failure_of<std::invalid_argument>([] { find_bh_curve_2d(6); }),
            "B_H_curve2D No. 6 is not found.");
  free_bh_curve_2d_table();
  // After the table is freed, a lookup of an ID that existed before fails like one for an unknown
  // ID.
  EXPECT_EQ(failure_of<std::invalid_argument>([] { find_bh_curve_2d(5); }),
            "B_H_curve2D No. 5 is not found.");
}

TEST_F(BhCurve2dTest, JsonFaultsNameWhatIsWrong) {
  // Each curve is broken in one respect and the message needs to contain the given text. Several
  // cases leave out TYPE and still get as far as the rolling and transverse checks, so a missing
  // TYPE is read as 0.
  struct Case {
    const char* curves;
    const char* message;
  } cases[] = {
      {R"([{"data": {}}])", "No BH_CURVE_ID key found."},
      {R"([{"BH_CURVE_ID": 0}])", "check key BH_CURVE_ID"},
      {R"([{"BH_CURVE_ID": 1, "TYPE": 2}])", "check key TYPE"},
      {R"([{"BH_CURVE_ID": 1, "TYPE": 0}])", "No data key found."},
      {R"([{"BH_CURVE_ID": 1, "TYPE": 1, "data": {"B": [0, 1], "H_ABS": [[0, 1], [0, 1]]}}])",
       "No H_ABS or H_ANGLE key found."},
      {R"([{"BH_CURVE_ID": 1, "data": {"B": [0, 1], "H_ROLLING": [[0, 1]]}}])",
       "No H_ROLLING or H_TRANSVERSE key found."},
      {R"([{"BH_CURVE_ID": 1, "data": {"B": [0, 1], "H_ROLLING": [[0, 1], [0]],
           "H_TRANSVERSE": [[0, 1], [0, 1]]}}])",
       "one value per B"},
      {R"([{"BH_CURVE_ID": 1, "data": {"B": [0, 1], "H_ROLLING": [[0, 1], [0, 1]],
           "H_TRANSVERSE": [[0, 1]]}}])",
       "same number of directions"},
      {R"([{"BH_CURVE_ID": 1, "data": {"B": [0, 1], "H_ROLLING": [[0, 1]],
           "H_TRANSVERSE": [[0, 1]]}}])",
       "same number of directions, at least two"},
      {R"([{"BH_CURVE_ID": 1, "data": {"B": [0.1, 1], "H_ROLLING": [[0, 1], [0, 1]],
           "H_TRANSVERSE": [[0, 1], [0, 1]]}}])",
       "B must start at 0"},
      {R"([{"BH_CURVE_ID": 1, "data": {"B": [0, 1, 1], "H_ROLLING": [[0, 1, 2], [0, 1, 2]],
           "H_TRANSVERSE": [[0, 1, 2], [0, 1, 2]]}}])",
       "B must rise strictly"},
  };
  for (const Case& c : cases) {
    // The helper also releases the parsed input, so the next case does not see the faulty curve of
    // this one.
    const std::string message = json_failure(c.curves);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.curves << "\n" << message;
    free_bh_curve_2d_table();
  }
}

}  // namespace
