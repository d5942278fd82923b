// The materials of the electro-static, conduction and heat analyses: the
// tensor each analysis weights by, the defaults, the axes, the refusals and
// the card form with its converted document.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "io/analysis_type.h"
#include "io/converted_json.h"
#include "basic/allocation.h"
#include "io/json_input.h"
#include "io/time_axis.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "property/material_input_support.h"

namespace {

class ScalarMaterialTest : public MaterialInputTest {
 protected:
  // Reads the volume materials for the analysis STATIC statik.
  void read(int32_t statik, const std::string& materials) {
    reset_tables();
    analysis_type.analysis_electric = statik == 4 ? 0 : statik - 1;
    analysis_type.analysis_thermal = statik == 4 ? 1 : 0;
    read_json(R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [)" + materials + "]}}");
  }
  // Cards of STATIC statik, then their converted document read back: both
  // dumps equal. (round_trip resets the analysis with the control input.)
  std::string cards_round_trip(int32_t statik, const std::string& cards) {
    reset_tables();
    analysis_type.analysis_electric = statik == 4 ? 0 : statik - 1;
    analysis_type.analysis_thermal = statik == 4 ? 1 : 0;
    read_cards(cards);
    const std::string from_cards = dump();
    write_converted_json(input_json, echo_json, "in.dat");
    const std::string converted = read_text_file(path("in.json"));
    reset_tables();
    analysis_type.analysis_electric = statik == 4 ? 0 : statik - 1;
    analysis_type.analysis_thermal = statik == 4 ? 1 : 0;
    read_json(converted);
    EXPECT_EQ(dump(), from_cards) << converted;
    return from_cards;
  }
  void TearDown() override {
    analysis_type.analysis_electric = 0;
    analysis_type.analysis_thermal = 0;
    MaterialInputTest::TearDown();
  }
};

TEST_F(ScalarMaterialTest, EachAnalysisWeightsByItsOwnTensor) {
  read(2, R"({"MAT_ID": 1}, {"MAT_ID": 2, "ElectricProperty": {"permittivity": {"EPS": 0}}},
             {"MAT_ID": 3, "ElectricProperty": {"permittivity": {"EPS": 1}}},
             {"MAT_ID": 4, "ElectricProperty": {"permittivity": {"EPS": "2*2"},
                                                "conductivity": {"SIGMA": 5}}})");
  ASSERT_EQ(no_mat_ids, 4);
  // No EPS, EPS 0 and EPS 1 are the vacuum, and do not mark the material.
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(mat_properties[i].permittivity->value, EPS0);
    EXPECT_EQ(mat_properties[i].conductivity, nullptr);
    EXPECT_EQ(mat_properties[i].flags, 0u);
  }
  // The electro-static analysis builds no conductivity, yet SIGMA marks it.
  EXPECT_DOUBLE_EQ(mat_properties[3].permittivity->value, 4 * EPS0);
  EXPECT_EQ(mat_properties[3].conductivity, nullptr);
  EXPECT_EQ(mat_properties[3].flags, MAT_ACTIVE);

  read(3, R"({"MAT_ID": 1, "ElectricProperty": {"conductivity": {"SIGMA": 0}}},
             {"MAT_ID": 2, "ElectricProperty": {"conductivity": {"SIGMA": 2,
                "SIGMA_XYZ": {"COORD_ID": 0, "FACTOR_XYZ": [1, 1, 3]}}}})");
  EXPECT_EQ(mat_properties[0].conductivity, nullptr);  // SIGMA 0: no part in the solve
  ASSERT_NE(mat_properties[1].conductivity, nullptr);
  ASSERT_EQ(mat_properties[1].conductivity->anisotropic, 1);
  EXPECT_DOUBLE_EQ(mat_properties[1].conductivity->axes->z, 6.0);

  read(4, R"({"MAT_ID": 7}, {"MAT_ID": 8, "thermal_properties": {"THERMAL_CONDUCTIVITY": 15}})");
  EXPECT_EQ(mat_properties[0].mat_id, 7);
  EXPECT_EQ(mat_properties[0].permittivity->value, 0.0);
  EXPECT_EQ(mat_properties[1].permittivity->value, 15.0);
  EXPECT_EQ(mat_properties[1].magnetic, nullptr);
}

TEST_F(ScalarMaterialTest, RefusesWhatNoAnalysisReads) {
  const struct {
    int32_t statik;
    const char* material;
    const char* message;
  } rows[] = {
      {2, R"({"ElectricProperty": {}})", "No MAT_ID keys found."},
      {2, R"({"MAT_ID": 0})", "check key MAT_ID"},
      {2, R"({"MAT_ID": 1, "ElectricProperty": {"permittivity": {"EPS": -1}}})", "check key EPS"},
      {3, R"({"MAT_ID": 1, "ElectricProperty": {"conductivity": {"SIGMA": -1}}})", "check key SIGMA"},
      {3, R"({"MAT_ID": 1, "ElectricProperty": {"conductivity": {"TEMP_DEPEND_SIGMA_ID": 2.5}}})",
       "check key TEMP_DEPEND_SIGMA_ID"},
      {4, R"({"MAT_ID": 1, "thermal_properties": {"THERMAL_CONDUCTIVITY": -1}})",
       "check key THERMAL_CONDUCTIVITY"},
      {4, R"({"MAT_ID": 1, "thermal_properties": {"THERMAL_CONDUCTIVITY": 2,
             "THERMAL_CONDUCTIVITY_XYZ": {"COORD_ID": 0}}})",
       "No linear anisotropy key found."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.material);
    EXPECT_NE(failure_of<std::invalid_argument>([&] { read(row.statik, row.material); })
                  .find(row.message),
              std::string::npos);
  }
  for (const char* card : {"0 1 0 0 0\n", "1 1 0 -1 0\n", "1 1 0 0 2\n", "1 x 0 0 0\n"}) {
    SCOPED_TRACE(card);
    reset_tables();
    analysis_type.analysis_electric = 2;
    EXPECT_NE(failure_of<std::invalid_argument>([&] {
                read_cards(std::string("* NO_MAT_IDS EXTEND_TOTAL NO_SMAT_IDS\n1 1 0\n") + card);
              }).find("Error in card No."),
              std::string::npos);
  }
}

// Cards "MAT_ID EPS SIGMA SIGMA_DEPEND IOP" (a negative value followed by its
// anisotropy card) and "MAT_ID K DENSITY SPECIFIC_HEAT": the converted
// document reads back to the same tensors.
TEST_F(ScalarMaterialTest, CardsAndTheirConvertedDocumentGiveTheSameTensors) {
  const char* electric =
      "* NO_MAT_IDS EXTEND_TOTAL NO_SMAT_IDS\n2 1 0\n1 -4 2e6 0 0\n0 1 1 2\n2 0 -3 0 0\n0 1 2 3\n";
  const std::string from_cards = cards_round_trip(3, electric);
  ASSERT_EQ(no_mat_ids, 2);
  ASSERT_EQ(mat_properties[0].permittivity->anisotropic, 1);
  EXPECT_DOUBLE_EQ(mat_properties[0].permittivity->axes->z, 8 * EPS0);
  ASSERT_NE(mat_properties[0].conductivity, nullptr);
  EXPECT_DOUBLE_EQ(mat_properties[0].conductivity->value, 2e6);
  EXPECT_EQ(mat_properties[1].permittivity->value, EPS0);
  ASSERT_EQ(mat_properties[1].conductivity->anisotropic, 1);
  EXPECT_DOUBLE_EQ(mat_properties[1].conductivity->axes->y, 6.0);
  EXPECT_FALSE(from_cards.empty());

  cards_round_trip(4, "* NO_MAT_IDS EXTEND_TOTAL NO_SMAT_IDS\n1 1 0\n5 15 7800 -1\n");
  EXPECT_EQ(mat_properties[0].mat_id, 5);
  EXPECT_EQ(mat_properties[0].permittivity->value, 15.0);
  for (const char* card : {"5 -1 0 0\n", "5 1 -1 0\n"}) {
    SCOPED_TRACE(card);
    reset_tables();
    EXPECT_NE(failure_of<std::invalid_argument>([&] {
                read_cards(std::string("* NO_MAT_IDS EXTEND_TOTAL NO_SMAT_IDS\n1 1 0\n") + card);
              }).find("Error in card No."),
              std::string::npos);
  }
}

// IOP 1 gives SIGMA in units of omega eps0: at 50 kHz the card
// "1 2 s 0 1" is the card "1 2 s omega eps0 0", anisotropic axes included,
// and its converted document (which has no IOP) reads back to the same
// conductivity. Without a frequency there is nothing to scale by.
TEST_F(ScalarMaterialTest, IopOneScalesSigmaByTheAngularFrequency) {
  const double omega = 2.0 * M_PI * 5e4, scale = omega * 8.854187817e-12;
  // The cards of STATIC 3 at that frequency (the reset frees the record).
  const auto read_at_frequency = [&](const std::string& cards) {
    reset_tables();
    analysis_type.analysis_electric = 2;
    frequency = QVX_CALLOC(_FREQUENCY, 1);
    frequency->frequency = 5e4;
    frequency->angular_frequency = omega;
    read_cards("* NO_MAT_IDS EXTEND_TOTAL NO_SMAT_IDS\n2 1 0\n" + cards);
    return dump();
  };
  const std::string scaled = read_at_frequency("1 2 3.5 0 1\n2 1 -0.5 0 1\n0 1 1 4\n");
  const double iso = mat_properties[0].conductivity->value;
  const double axis_z = mat_properties[1].conductivity->axes->z;
  EXPECT_NEAR(iso, 3.5 * scale, 1e-15 * iso);
  EXPECT_NEAR(axis_z, 4 * 0.5 * scale, 1e-15 * axis_z);
  write_converted_json(input_json, echo_json, "in.dat");
  const std::string converted = read_text_file(path("in.json"));
  reset_tables();
  analysis_type.analysis_electric = 2;
  read_json(converted);
  EXPECT_EQ(dump(), scaled) << converted;

  char plain[256];
  std::snprintf(plain, sizeof plain, "1 2 %.17g 0 0\n2 1 %.17g 0 0\n0 1 1 4\n", 3.5 * scale,
                -0.5 * scale);
  read_at_frequency(plain);
  EXPECT_NEAR(mat_properties[0].conductivity->value, iso, 1e-15 * iso);
  EXPECT_NEAR(mat_properties[1].conductivity->axes->z, axis_z, 1e-15 * axis_z);

  reset_tables();
  analysis_type.analysis_electric = 2;
  EXPECT_NE(failure_of<std::invalid_argument>([&] {
              read_cards("* NO_MAT_IDS EXTEND_TOTAL NO_SMAT_IDS\n2 1 0\n1 2 3.5 0 1\n2 1 1 0 0\n");
            }).find("Material 1: IOP 1 scales SIGMA by the angular frequency of an AC analysis"),
            std::string::npos);
}

}  // namespace
