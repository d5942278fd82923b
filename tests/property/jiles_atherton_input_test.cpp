// The Jiles-Atherton parameter set of a material: both input forms fill the
// same record and the converted document reads back to it; bad values are
// refused naming their key or card; and the uses of the material that this
// build cannot serve are refused once the input is read.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "io/card_reader.h"
#include "material_input_support.h"
#include "property/jiles_atherton.h"
#include "property/material_input.h"
#include "io/analysis_type.h"
#include "io/initial_conditions.h"
#include "io/post_settings.h"
#include "io/print_output.h"

namespace {

class JilesAthertonInput : public MaterialInputTest {
 protected:
  void SetUp() override {
    non_linear_ = 1;
    MaterialInputTest::SetUp();
  }

  static std::string cards(const std::string& hysteresis) {
    return "* NO_MAT_IDS EXTEND_TOTAL NO_SMAT_IDS\n1 0 0\n"
           "5 0 0 0 1 0 4 0 0 0\n" +
           hysteresis;
  }
  static std::string json(const std::string& hysteresis) {
    return R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [
             {"MAT_ID": 5, "MagneticProperty": {"HYSTERESIS": )" +
           hysteresis + "}}]}}";
  }

  static const _JA_PARAMETERS* parameters_of_material_5() {
    const _MAT_PROPERTY* m = find_mat_property(5);
    if (m == nullptr || m->magnetic == nullptr || m->magnetic->kind != MAGNETIC_JILES_ATHERTON)
      return nullptr;
    return static_cast<const _JA_PARAMETERS*>(m->magnetic->payload);
  }

  static void expect_parameters(const _JA_PARAMETERS* p) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->coordinate, find_coordinate(1));
    EXPECT_DOUBLE_EQ(p->mu_z, 2.0 * 1.2566370614359173e-6);
    EXPECT_DOUBLE_EQ(p->db_cal, 0.01);
    // Input order MS, K, C, A, ALPHA; X first.
    EXPECT_EQ(p->ms_x, 1.6e6);
    EXPECT_EQ(p->k_x, 400.0);
    EXPECT_EQ(p->c_x, 0.2);
    EXPECT_EQ(p->a_x, 1100.0);
    EXPECT_EQ(p->alpha_x, 1e-4);
    EXPECT_EQ(p->ms_y, 1.5e6);
    EXPECT_EQ(p->k_y, 500.0);
    EXPECT_EQ(p->c_y, 0.3);
    EXPECT_EQ(p->a_y, 1000.0);
    EXPECT_EQ(p->alpha_y, 2e-4);
  }
};

const char* const GOOD_CARDS =
    "* COORD_ID MU_Z DB_CAL\n1 2 0.01\n"
    "* X\n1.6e6 400 0.2 1100 1e-4\n"
    "* Y\n1.5e6 500 0.3 1000 2e-4\n";

const char* const GOOD_JSON = R"({"COORD_ID": 1, "MU_Z": 2, "DB_CAL": 0.01,
    "J_A_Model": {"MS": [1.6e6, "1.5e6", 9], "K": [400, 500], "C": [0.2, 0.3],
                  "A": ["1000 + 100", 1000], "ALPHA": [1e-4, 2e-4]}})";

TEST_F(JilesAthertonInput, BothFormsFillTheSameParameterSet) {
  read_cards(cards(GOOD_CARDS));
  expect_parameters(parameters_of_material_5());
  // The converted document carries the cards' values and reads back.
  round_trip(cards(GOOD_CARDS));
  expect_parameters(parameters_of_material_5());
  reset_tables();
  read_json(json(GOOD_JSON));
  expect_parameters(parameters_of_material_5());
}

TEST_F(JilesAthertonInput, BadValuesAreRefusedNamingTheirKey) {
  const struct {
    const char* hysteresis;
    const char* message;
  } rows[] = {
      {R"({"COORD_ID": -1, "MU_Z": 2, "DB_CAL": 0.01, "J_A_Model": {}})", "check key COORD_ID"},
      {R"({"COORD_ID": 0, "MU_Z": 0.5, "DB_CAL": 0.01, "J_A_Model": {}})", "check key MU_Z"},
      {R"({"COORD_ID": 0, "MU_Z": 1, "DB_CAL": 0, "J_A_Model": {}})", "check key DB_CAL"},
      // A text, even a valid expression, is not a number here.
      {R"({"COORD_ID": 0, "MU_Z": "2", "DB_CAL": 0.01, "J_A_Model": {}})",
       "No HYSTERESIS key found."},
      {R"({"COORD_ID": 0, "MU_Z": 2})", "No HYSTERESIS key found."},
      {R"({"COORD_ID": 0, "MU_Z": 2, "DB_CAL": 0.01})", "No J_A_Model key found."},
      {R"({"COORD_ID": 0, "MU_Z": 2, "DB_CAL": 0.01, "J_A_Model": {"MS": [1, 1], "K": [1, 1],
          "C": [1, 1], "A": [1, 1]}})",
       "No J_A_Model key found."},
      {R"({"COORD_ID": 0, "MU_Z": 2, "DB_CAL": 0.01, "J_A_Model": {"MS": [1], "K": [1, 1],
          "C": [1, 1], "A": [1, 1], "ALPHA": [0, 0]}})",
       "J_A_Model / MS needs two values"},
      {R"({"COORD_ID": 0, "MU_Z": 2, "DB_CAL": 0.01, "J_A_Model": {"MS": [1, 1], "K": [1, 0],
          "C": [1, 1], "A": [1, 1], "ALPHA": [0, 0]}})",
       "check key K"},
      {R"({"COORD_ID": 0, "MU_Z": 2, "DB_CAL": 0.01, "J_A_Model": {"MS": [1, 1], "K": [1, 1],
          "C": [1, 1], "A": [-1, 1], "ALPHA": [0, 0]}})",
       "check key A"},
  };
  for (const auto& row : rows) {
    reset_tables();
    const std::string text =
        failure_of<std::invalid_argument>([&] { read_json(json(row.hysteresis)); });
    EXPECT_NE(text.find(row.message), std::string::npos) << row.hysteresis << "\n" << text;
  }
  // Cards: the first card without DB_CAL, MU_Z below 1, a negative COORD_ID,
  // a zero K on the X card, and a deck that ends early.
  const struct {
    const char* hysteresis;
    const char* card;
  } card_rows[] = {
      {"0 1\n", "card No.4"},
      {"0 0.5 0.01\n", "card No.4"},
      {"-1 2 0.01\n", "card No.4"},
      {"* first\n0 2 0.01\n* X\n1 0 3 4 5\n", "card No.7"},
      {"0 2 0.01\n1 2 3 4 5\n", "card No.5"},
  };
  for (const auto& row : card_rows) {
    reset_tables();
    const std::string text =
        failure_of<std::invalid_argument>([&] { read_cards(cards(row.hysteresis)); });
    EXPECT_NE(text.find(row.card), std::string::npos) << row.hysteresis << "\n" << text;
  }
}

// Outside a nonlinear run a hysteresis model would be passed over (JSON)
// or its cards read as the next material (cards): both are refused.
TEST_F(JilesAthertonInput, LinearRunRefusesHysteresis) {
  non_linear_ = 0;
  reset_tables();
  EXPECT_NE(failure_of<std::invalid_argument>([&] {
              read_json(json(GOOD_JSON));
            }).find("HYSTERESIS needs a nonlinear analysis"),
            std::string::npos);
  reset_tables();
  EXPECT_NE(
      failure_of<std::invalid_argument>([&] { read_cards(cards(GOOD_CARDS)); }).find("card No.3"),
      std::string::npos);
}

// A static or transient job takes the material, also with the post
// quantities that evaluate the states of the stored steps; an AC job and a
// start from an AC solution are refused, each naming the material and what
// to change.
TEST_F(JilesAthertonInput, UnservedUsesAreRefusedOnceTheInputIsRead) {
  EXPECT_EQ(refuse_hysteresis_materials(), 0);
  read_json(json(GOOD_JSON));
  EXPECT_EQ(refuse_hysteresis_materials(), 0);
  struct Restore {
    ~Restore() {
      analysis_type.analysis_ac = 0;
      data_type = 0;
      initial_step = -1;
      post_fft = 0;
      print_output.magnetic_energy = print_output.force_nodal = print_output.b_integ = 0;
    }
  } restore;
  print_output.magnetic_energy = print_output.force_nodal = print_output.b_integ = 1;
  EXPECT_EQ(refuse_hysteresis_materials(), 0);
  const struct {
    void (*set)();
    const char* says;
  } rows[] = {
      {[] { analysis_type.analysis_ac = 1; }, "not in AC runs"},
      {[] { data_type = 1, initial_step = 2; }, "DATA_TYPE 0 or 3"},
      {[] { post_fft = -1; }, "POST_FFT"},
  };
  for (const auto& row : rows) {
    Restore each;
    row.set();
    const std::string text = failure_of<std::logic_error>([] { refuse_hysteresis_materials(); });
    EXPECT_NE(text.find("Material 5"), std::string::npos) << text;
    EXPECT_NE(text.find(row.says), std::string::npos) << text;
  }
}

}  // namespace
