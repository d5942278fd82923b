// The curve section of block 20 as the driver reads it: the isotropic and
// vector curves, in JSON (one table encrypted) and in cards, bound to the
// materials that name them, evaluated through the materials' laws, and
// freed so that a second job starts clean.
#include <gtest/gtest.h>

#include <string>

#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/aniso2d_law.h"
#include "property/bh_table_encrypt.h"
#include "property/material_input.h"
#include "property/material_input_support.h"

namespace {

class CurveSectionTest : public MaterialInputTest {
 protected:
  void SetUp() override {
    non_linear_ = 1;
    MaterialInputTest::SetUp();
  }
  std::string deck() const {
    const std::string secret =
        encrypt_bh_table("[[0, 0], [200, 1.0], [2000, 1.6]]", TEST_PASS_PHRASE);
    return R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"BH_CURVE_ID": 6}},
      {"MAT_ID": 2, "MagneticProperty": {"ANISOTROPY2D":
        {"COORD_ID": 1, "BH_XY": 4, "BH_Z": 5, "MU_Z": 1}}}]},
     "20_BH_Curve": [
      {"BH_CURVE_ID": 5, "data": {"H": [0, 100, 1000], "B": [0, 1.0, 1.5]}},
      {"BH_CURVE_ID": 6, "encrypted_data": ")" +
           secret + R"("}],
     "20_3_Anisotropy2D_BH_Curve": [
      {"BH_CURVE_ID": 4, "TYPE": 1, "data": {"B": [0, 1, 2],
        "H_ABS": [[0, 100, 1000], [0, 150, 1500], [0, 300, 3000]],
        "H_ANGLE": [[0, 0, 0], [0, 40, 42], [0, 90, 90]]}}]})";
  }
};

TEST_F(CurveSectionTest, JsonCurvesBindToTheirMaterialsAndAreFreedForTheNextJob) {
  PassPhraseGuard phrase(TEST_PASS_PHRASE);
  const std::string text = deck();
  for (int job = 0; job < 2; ++job) {
    reset_tables();
    read_json(text);
    read_magnetic_curves();
    ASSERT_EQ(bh_curve_count, 2);
    ASSERT_EQ(no_2d_b_h, 1);
    const auto* iso = static_cast<const _CURVE_REF*>(mat_properties[0].magnetic->payload);
    EXPECT_EQ(iso->curve, find_bh_curve(6));
    EXPECT_EQ(iso->curve->h[2], 2000.0);
    const auto* law = static_cast<const _ANISO2D_PARAMETERS*>(mat_properties[1].magnetic->payload);
    EXPECT_EQ(law->curve_2d, find_bh_curve_2d(4));
    EXPECT_EQ(law->curve_z.curve, find_bh_curve(5));
    // The echo keeps the cipher text and no table of curve 6.
    const Json::Value& echo = echo_json["20_BH_Curve"][1];
    EXPECT_TRUE(echo.isMember("encrypted_data"));
    EXPECT_FALSE(echo.isMember("data"));
    // The rotated sheet through its material law: symmetric and positive.
    {
      const double b[3] = {0.3, 1.1, 1.2};
      double h[3], t[9];
      aniso2d_h_and_tensor_at(law, b, nullptr, h, t);
      EXPECT_NEAR(t[1], t[3], 1e-9 * t[0]);
      EXPECT_GT(t[0], 0.0);
      EXPECT_GT(t[0] * t[4] - t[1] * t[3], 0.0);
      EXPECT_DOUBLE_EQ(t[8], 1800.0);  // the normal axis follows curve 5
    }
    free_material_tables();
    EXPECT_EQ(bh_curve_count, 0);
    EXPECT_EQ(bh_curves, nullptr);
    EXPECT_EQ(no_2d_b_h, 0);
    EXPECT_EQ(bh_curves_2d, nullptr);
  }
}

TEST_F(CurveSectionTest, WithoutThePassPhraseTheJobSaysSo) {
  PassPhraseGuard phrase(nullptr);
  reset_tables();
  read_json(deck());
  const std::string message = failure_of<std::invalid_argument>([] { read_magnetic_curves(); });
  EXPECT_NE(message.find("pass phrase of encrypted B-H tables is not set"), std::string::npos)
      << message;
  EXPECT_NE(message.find("BH_CURVE_ID 6"), std::string::npos);
}

TEST_F(CurveSectionTest, CardSectionReadsBothKindsInOrderAndEntersTheConvertedDocument) {
  reset_tables();
  write_text_file(path("in.dat"),
                  "* NO_CURVES * NO_T_DEPEND_CURVES * NO_2D_B_H * NO_B_H_MAGNET_CURVES * "
                  "NO_T_DEPEND_B_H_MAGNET_CURVES *\n1 0 1 0 0\n"
                  "5 3\n0 0\n100 1.0\n1000 1.5\n"
                  "4 2 2 0\n0 0 0\n1.0 100 5\n0 0 0\n1.0 7 300\n");
  input_card_file = delete_file(input_card_file);
  input_card_file = new_file("in.dat", 0);
  open_file(input_card_file, "r");
  read_magnetic_curves();
  EXPECT_EQ(find_bh_curve(5)->coenergy[2], 1175.0);
  EXPECT_NEAR(find_bh_curve_2d(4)->nu_transverse_zero, 300.0, 1e-9);
  EXPECT_EQ(input_json["20_BH_Curve"][0]["data"]["H"][2].asDouble(), 1000.0);
  EXPECT_EQ(input_json["20_3_Anisotropy2D_BH_Curve"][0]["data"]["H_TRANSVERSE"][1][1].asDouble(),
            300.0);
  EXPECT_FALSE(echo_json.isMember("20_BH_Curve") && echo_json["20_BH_Curve"].size() > 0 &&
               echo_json["20_BH_Curve"][0].isMember("data"));
}

// A count on a card sizes nothing: a section that ends early is a bad card,
// whatever count it announced.
TEST_F(CurveSectionTest, AnAnnouncedCountBeyondTheCurvesIsABadCard) {
  reset_tables();
  write_text_file(path("in.dat"), "2000000000 0 2000000000 0 0\n5 2\n0 0\n100 1.0\n");
  input_card_file = delete_file(input_card_file);
  input_card_file = new_file("in.dat", 0);
  open_file(input_card_file, "r");
  EXPECT_EQ(failure_of<std::invalid_argument>([] { read_magnetic_curves(); }),
            "Error in card No.4 in file in.dat\n Job stops.\n");
  EXPECT_EQ(bh_curve_count, 1);
}

}  // namespace
