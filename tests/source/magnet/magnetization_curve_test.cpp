// The magnetization curves of a magnetizing analysis: both input forms give
// the same table, the rate and recoil look-up at its edges (the cap at 1,
// negative rates, a recoil of 0, extrapolation, the first of two curves,
// no curve), and the refusals of curves that could not be evaluated or
// would be passed over.
#include "source/magnet/magnetization_curve.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "basic/xy_table.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/post_settings.h"
#include "property/curve_services.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/material_input.h"
#include "support/input_fixture.h"

namespace {

// Reads magnetization curves from cards or JSON into a global table, then checks the points, the
// look-up and the refusals. read_json and read_cards both free the earlier curves and control
// input, write a file, set the output mode and call the same reader, so a test can call them in
// turn. table() turns the curves into text for comparison, and read_cards keeps the converted
// document so that it can be read back.
class MagnetizationCurveInput : public ControlInputTest {
 protected:
  void SetUp() override {
    ControlInputTest::SetUp();
    analysis_type = _ANALYSIS_TYPE{};
    analysis_type.analysis_static = 1;
    analysis_type.analysis_non_linear = 1;
  }
  // The curves, the card file and the output mode are globals that outlive the fixture. They are
  // cleared before the base class takes down its own part, so that the next test starts without
  // them.
  void TearDown() override {
    free_magnetization_curves();
    input_card_file = delete_file(input_card_file);
    post_file_magnetization = 0;
    ControlInputTest::TearDown();
  }
  void read_json(const std::string& curves) {
    // Freed before anything can fail, so that a refused read leaves no curves of an earlier one
    // behind. The check for 0 curves after a refusal rests on this.
    free_magnetization_curves();
    free_control_input();
    write_text_file(path("in.json"), "{\"20_6_Magnetization_BH_Curve\": " + curves + "}");
    ASSERT_TRUE(load_json_input("in.json"));
    // Set after loading, so that the fixture's mode holds whatever the load did to it, and before
    // the reader, which refuses the block in other modes.
    post_file_magnetization = mode;
    read_magnetization_curves(input_json_root(), echo_json);
  }
  void read_cards(const std::string& cards) {
    free_magnetization_curves();
    free_control_input();
    set_echo_file(check_file->stream);
    // The card file of an earlier call is dropped first, so that the new text is read from its
    // first card.
    input_card_file = delete_file(input_card_file);
    write_text_file(path("in.dat"), cards);
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    post_file_magnetization = mode;
    Json::Value image;
    // The same document is passed for input and echo. It starts out null, and after the call it
    // holds the curves converted from the cards.
    read_magnetization_curves(image, image);
    converted = image;
  }
  static std::string table() {
    std::ostringstream out;
    for (int32_t i = 0; i < no_magnetization_curves; ++i) {
      const _MAGNETIZATION_CURVE& c = magnetization_curves[i];
      out << c.curve_id << "->" << c.bh_curve_id << ":";
      // One column of H serves both quantities: values[0] is the rate and values[1] the recoil
      // permeability.
      for (int32_t k = 0; k < c.table->points; ++k)
        out << " " << c.table->x[k] << "," << c.table->values[0][k] << "," << c.table->values[1][k];
      out << "\n";
    }
    return out.str();
  }
  Json::Value converted;
  // Both readers copy this into post_file_magnetization, so a test that wants another mode changes
  // it here and not in the global.
  int32_t mode = 4;  // MAGNETIZATION of "10_3_Post_Files"
};

TEST_F(MagnetizationCurveInput, BothFormsGiveTheSameCurvesAndTheLookUpKeepsItsEdges) {
  // After the number of curves, each curve has a card with its id, its number of points and its
  // B-H curve, then one card per point with H, the rate and the recoil permeability. "1 3 7" is
  // curve 1 with three points for B-H curve 7.
  read_cards("2\n1 3 7\n0 0 1.05\n1e5 0.5 1.1\n4e5 1.3 0\n2 2 9\n0 -0.5 0\n1e6 0.5 0\n");
  const std::string from_cards = table();
  // The stream's default six digits print 1e5 as 100000 but 1e6 as 1e+06.
  EXPECT_EQ(from_cards, "1->7: 0,0,1.05 100000,0.5,1.1 400000,1.3,0\n2->9: 0,-0.5,0 1e+06,0.5,0\n");
  // The converted document reads back as the same curves.
  const std::string image =
      Json::writeString(Json::StreamWriterBuilder(), converted["20_6_Magnetization_BH_Curve"]);
  read_json(image);
  EXPECT_EQ(table(), from_cards);
  // Curve 3 also names B-H curve 7, with a constant rate of 0.3. No row below expects 0.3 for
  // curve 7, so a look-up that took the later curve would fail.
  read_json(R"([{"BH_CURVE_ID": 1, "REF_BH_CURVE_ID": 7,
                 "data": {"H": [0, "1e5", 4e5], "RATE": [0, 0.5, 1.3], "RECOIL_MU": [1.05, 1.1, 0]}},
                {"BH_CURVE_ID": 2, "REF_BH_CURVE_ID": 9, "data": {"H": [0, 1e6], "RATE": [-0.5, 0.5]}},
                {"BH_CURVE_ID": 3, "REF_BH_CURVE_ID": 7, "data": {"H": [0, 1], "RATE": [0.3, 0.3]}}])");
  ASSERT_EQ(no_magnetization_curves, 3);
  // The look-up takes the length of the vector h. For {3e4, 4e4, 0} that is 5e4, halfway to 1e5,
  // so the recoil is (1.05 + 1.1) / 2 = 1.075. At 2.5e5, halfway from 1e5 to 4e5, the rate is (0.5
  // + 1.3) / 2 = 0.9. At 7e5 the recoil line runs on to 1.1 - 2 * 1.1 = -1.1, which stands: a
  // recoil of 0 becomes 1, a negative one does not.
  const struct {
    int32_t bh;
    double h[3];
    double rate, recoil;
  } rows[] = {
      {7, {3e4, 4e4, 0}, 0.25, 1.075},      // |H| = 5e4, mid first interval
      {7, {0, -2.5e5, 0}, 0.9, 0.55},       // second interval: rate 0.9, recoil halfway to 0
      {7, {3.9e5, 0, 0}, 1.0, 1.1 / 30},  // rate 1.26 capped; the recoil near its 0
      {7, {4e5, 0, 0}, 1.0, 1.0},           // RECOIL_MU 0 counts as 1
      {7, {7e5, 0, 0}, 1.0, -1.1},          // both extrapolated: rate 2.9 capped
      {9, {0, 0, 0}, -0.5, 1.0},            // a negative rate stands; no RECOIL_MU gives 1
      {9, {0, 0, -3e6}, 1.0, 1.0},          // 1.5 extrapolated, capped
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.h[0] + row.h[1] + row.h[2]);
    // A value that no row expects, so a look-up that leaves recoil unwritten is noticed.
    double recoil = -7.0;
    EXPECT_NEAR(magnetization_curve_rate(row.bh, row.h, &recoil), row.rate, 1e-12);
    EXPECT_NEAR(recoil, row.recoil, 1e-12);
  }
  // No curve for the id: 0, and the recoil is left as it was.
  double recoil = -7.0;
  const double h[3] = {1, 2, 3};
  EXPECT_EQ(magnetization_curve_rate(8, h, &recoil), 0.0);
  EXPECT_EQ(recoil, -7.0);
}

// A key the reader does not know is refused, both in the curve and in its data, so a misspelt name
// cannot pass unread.
TEST_F(MagnetizationCurveInput, CurvesThatCannotBeEvaluatedOrWouldBePassedOverAreRefused) {
  const struct {
    const char* json;
    const char* message;
  } rows[] = {
      {R"([{"REF_BH_CURVE_ID": 1, "data": {"H": [0, 1], "RATE": [0, 1]}}])",
       "No BH_CURVE_ID key found."},
      {R"([{"BH_CURVE_ID": 0, "REF_BH_CURVE_ID": 1, "data": {"H": [0, 1], "RATE": [0, 1]}}])",
       "check key BH_CURVE_ID"},
      {R"([{"BH_CURVE_ID": 1, "data": {"H": [0, 1], "RATE": [0, 1]}}])",
       "No REF_BH_CURVE_ID key found."},
      {R"([{"BH_CURVE_ID": 1, "REF_BH_CURVE_ID": 0, "data": {"H": [0, 1], "RATE": [0, 1]}}])",
       "check key REF_BH_CURVE_ID"},
      {R"([{"BH_CURVE_ID": 1, "REF_BH_CURVE_ID": 1}])", "No data key with H and RATE found."},
      {R"([{"BH_CURVE_ID": 1, "REF_BH_CURVE_ID": 1, "data": {"H": [0], "RATE": [0]}}])",
       "needs at least two points"},
      {R"([{"BH_CURVE_ID": 1, "REF_BH_CURVE_ID": 1, "data": {"H": [0, 1], "RATE": [0]}}])",
       "RATE must hold one value per value of H"},
      {R"([{"BH_CURVE_ID": 1, "REF_BH_CURVE_ID": 1,
            "data": {"H": [0, 1], "RATE": [0, 1], "RECOIL_MU": [1]}}])",
       "RECOIL_MU must hold one value per value of H"},
      {R"([{"BH_CURVE_ID": 2, "REF_BH_CURVE_ID": 1, "data": {"H": [0, 2, 1], "RATE": [0, 1, 1]}}])",
       "BH_CURVE_ID 2: the values of H must rise"},
      {R"([{"BH_CURVE_ID": 1, "REF_BH_CURVE_ID": 1, "TYPE": 2, "data": {"H": [0, 1], "RATE": [0, 1]}}])",
       "TYPE is not a key of a magnetization curve"},
      {R"([{"BH_CURVE_ID": 1, "REF_BH_CURVE_ID": 1, "data": {"H": [0, 1], "RATE": [0, 1], "B": [1, 2]}}])",
       "B is not a key of the data"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    const std::string text = failure_of<std::invalid_argument>([&] { read_json(row.json); });
    EXPECT_NE(text.find(row.message), std::string::npos) << text;
  }
  // In order: a negative number of curves, a curve id of 0, a single point, a B-H curve of 0, an H
  // that falls from 1 to 0, and three points announced with two given.
  for (const char* cards : {"-1\n", "1\n0 2 1\n0 0 0\n1 1 0\n", "1\n1 1 1\n0 0 0\n",
                            "1\n1 2 0\n0 0 0\n1 1 0\n", "1\n1 2 1\n1 0 0\n0 1 0\n",
                            "1\n1 3 1\n0 0 0\n1 1 0\n"}) {
    SCOPED_TRACE(cards);
    const std::string text = failure_of<std::invalid_argument>([&] { read_cards(cards); });
    EXPECT_NE(text.find("Error in card No."), std::string::npos) << text;
  }
  // With any other MAGNETIZATION nothing reads the block.
  mode = 1;
  EXPECT_NE(failure_of<std::invalid_argument>([&] {
              read_json(R"([{"BH_CURVE_ID": 1, "REF_BH_CURVE_ID": 1,
                             "data": {"H": [0, 1], "RATE": [0, 1]}}])");
            }).find("is read only with MAGNETIZATION 4"),
            std::string::npos);
  EXPECT_EQ(no_magnetization_curves, 0);
}

// A curve must name the B-H curve of a material with a B-H curve law.
TEST_F(MagnetizationCurveInput, ACurveOfNoMaterialsBHCurveIsRefused) {
  // One material on the stack takes the place of the material table. Its law refers to B-H curve
  // 5, so curve 1 below passes and curve 2, which names 6, is the one refused.
  _CURVE_REF ref{5, nullptr};
  _MAGNETIC_PROPERTY law{};
  law.kind = MAGNETIC_BH_CURVE;
  law.payload = &ref;
  _MAT_PROPERTY material{};
  material.mat_id = 3;
  material.magnetic = &law;
  _MAT_PROPERTY* const saved = mat_properties;
  const int32_t saved_count = no_mat_ids;
  mat_properties = &material;
  no_mat_ids = 1;
  read_json(R"([{"BH_CURVE_ID": 1, "REF_BH_CURVE_ID": 5, "data": {"H": [0, 1], "RATE": [0, 1]}},
                {"BH_CURVE_ID": 2, "REF_BH_CURVE_ID": 6, "data": {"H": [0, 1], "RATE": [0, 1]}}])");
  // The message is caught into a string first, so that the globals, which point at a local object,
  // are restored before anything is judged and before that object goes out of scope.
  const std::string text =
      failure_of<std::invalid_argument>([] { check_magnetization_curve_materials(); });
  mat_properties = saved;
  no_mat_ids = saved_count;
  EXPECT_NE(text.find("Magnetization curve BH_CURVE_ID 2: REF_BH_CURVE_ID 6 is the B-H curve of "
                      "no material"),
            std::string::npos)
      << text;
}

}  // namespace
