// The play-model parameters of a material: both input forms fill the same
// record and the converted document reads back to it; bad values are
// refused naming their key or card; the job-wide sub-step mode and loss
// threshold follow the materials; a job mixing the two hysteresis models,
// and the uses this build cannot serve, are refused once the input is read.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "material_input_support.h"
#include "property/material_input.h"
#include "property/play_model_law.h"

namespace {

class PlayModelInput : public MaterialInputTest {
 protected:
  void SetUp() override {
    non_linear_ = 1;
    MaterialInputTest::SetUp();
  }

  static std::string cards(const std::string& hysteresis) {
    return "* NO_MAT_IDS EXTEND_TOTAL NO_SMAT_IDS\n1 0 0\n"
           "5 0 0 0 1 0 5 0 0 0\n" +
           hysteresis;
  }
  static std::string json(const std::string& hysteresis) {
    return R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [
             {"MAT_ID": 5, "MagneticProperty": {"HYSTERESIS": )" +
           hysteresis + "}}]}}";
  }

  static const _PLAY_PARAMETERS* parameters_of_material_5() {
    const _MAT_PROPERTY* m = find_mat_property(5);
    if (m == nullptr || m->magnetic == nullptr || m->magnetic->kind != MAGNETIC_PLAY_MODEL)
      return nullptr;
    return static_cast<const _PLAY_PARAMETERS*>(m->magnetic->payload);
  }

  static void expect_parameters(const _PLAY_PARAMETERS* p, double db_factor) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->coordinate, find_coordinate(1));
    EXPECT_DOUBLE_EQ(p->mu_z, 1000.0 * 1.2566370614359173e-6);
    EXPECT_DOUBLE_EQ(p->db_cal, 0.01);
    EXPECT_EQ(p->play_id, 7);
    EXPECT_EQ(p->db_factor, db_factor);
  }
};

const char* const GOOD_CARDS = "* COORD_ID MU_Z DB_CAL PLAY_ID DB_FACTOR MATERIAL B_MIN\n"
                               "1 1000 0.01 7 4 12 -0.2\n";
const char* const GOOD_JSON = R"({"COORD_ID": 1, "MU_Z": 1000, "DB_CAL": 0.01,
    "Play_Model": {"PLAY_ID": 7, "DB_FACTOR": 4, "B_MIN_LOSS_CORRECTION": -0.2}})";

TEST_F(PlayModelInput, BothFormsFillTheSameParameterSet) {
  read_cards(cards(GOOD_CARDS));
  expect_parameters(parameters_of_material_5(), 4.0);
  EXPECT_EQ(parameters_of_material_5()->material, 12);
  // A negative threshold counts as 0; the converted document keeps -0.2.
  EXPECT_EQ(b_min_loss_correction, 0.0);
  EXPECT_EQ(play_model_db_mode, 0);
  EXPECT_EQ(play_model_used, 1);
  round_trip(cards(GOOD_CARDS));
  expect_parameters(parameters_of_material_5(), 4.0);
  reset_tables();
  read_json(json(GOOD_JSON));
  expect_parameters(parameters_of_material_5(), 4.0);
}

// DB_FACTOR 0 is stored as 1 and, like a negative factor, switches the
// coarse sub-steps off for the whole job; the material read last sets the
// loss threshold.
TEST_F(PlayModelInput, SubStepModeAndThresholdAreJobWide) {
  const struct {
    const char* factor;
    double stored;
    int32_t mode;
  } rows[] = {{"0", 1.0, -1}, {"-4.7", -4.7, -1}, {"1", 1.0, 0}, {"2.5", 2.5, 0}};
  for (const auto& row : rows) {
    reset_tables();
    read_json(json(std::string(R"({"COORD_ID": 1, "MU_Z": 1000, "DB_CAL": 0.01,
        "Play_Model": {"PLAY_ID": 7, "B_MIN_LOSS_CORRECTION": 0.3, "DB_FACTOR": )") +
                   row.factor + "}}"));
    expect_parameters(parameters_of_material_5(), row.stored);
    EXPECT_EQ(play_model_db_mode, row.mode) << row.factor;
    EXPECT_EQ(b_min_loss_correction, 0.3);
  }
}

TEST_F(PlayModelInput, BadValuesAreRefusedNamingTheirKey) {
  const char* const base = R"("Play_Model": {"PLAY_ID": 1, "DB_FACTOR": 1, "B_MIN_LOSS_CORRECTION": 0})";
  const struct {
    std::string hysteresis;
    const char* message;
  } rows[] = {
      {std::string(R"({"COORD_ID": -1, "MU_Z": 2, "DB_CAL": 0.01, )") + base + "}",
       "check key COORD_ID"},
      {std::string(R"({"COORD_ID": 0, "MU_Z": 0.99, "DB_CAL": 0.01, )") + base + "}",
       "check key MU_Z"},
      {std::string(R"({"COORD_ID": 0, "MU_Z": 1, "DB_CAL": 0, )") + base + "}", "check key DB_CAL"},
      {std::string(R"({"COORD_ID": "1", "MU_Z": 1, "DB_CAL": 0.01, )") + base + "}",
       "No HYSTERESIS key found."},
      {R"({"COORD_ID": 0, "MU_Z": 1, "DB_CAL": 0.01})", "No J_A_Model key found."},
      {R"({"COORD_ID": 0, "MU_Z": 1, "DB_CAL": 0.01, "Play_Model": {"PLAY_ID": -1,
          "DB_FACTOR": 1, "B_MIN_LOSS_CORRECTION": 0}})",
       "check key PLAY_ID"},
      // A negative factor counts sub-steps: one of magnitude below 1 none.
      {R"({"COORD_ID": 0, "MU_Z": 1, "DB_CAL": 0.01, "Play_Model": {"PLAY_ID": 1,
          "DB_FACTOR": -0.5, "B_MIN_LOSS_CORRECTION": 0}})",
       "check key DB_FACTOR"},
      {R"({"COORD_ID": 0, "MU_Z": 1, "DB_CAL": 0.01, "Play_Model": {"PLAY_ID": 1,
          "DB_FACTOR": 1}})",
       "No Play_Model key found."},
  };
  for (const auto& row : rows) {
    reset_tables();
    const std::string text =
        failure_of<std::invalid_argument>([&] { read_json(json(row.hysteresis)); });
    EXPECT_NE(text.find(row.message), std::string::npos) << row.hysteresis << "\n" << text;
  }
  // Cards: MU_Z below 1, PLAY_ID 0 (JSON takes it, the shape file decides),
  // a fractional negative DB_FACTOR, a word, and a deck that ends early.
  const char* const card_rows[] = {"0 0.99 0.01 1\n", "0 1 0.01 0\n", "0 1 0.01 1 -0.5\n",
                                   "0 1 0.01 one\n", "* only a comment\n"};
  for (const char* row : card_rows) {
    reset_tables();
    const std::string text = failure_of<std::invalid_argument>([&] { read_cards(cards(row)); });
    EXPECT_NE(text.find("in file"), std::string::npos) << row << "\n" << text;
  }
  // A card of four values: DB_FACTOR 0 (as 1), MATERIAL 0, threshold 0.
  reset_tables();
  read_cards(cards("1 1000 0.01 7\n"));
  expect_parameters(parameters_of_material_5(), 1.0);
  EXPECT_EQ(play_model_db_mode, -1);
}

// The uses the play model cannot serve yet are refused like those of the
// Jiles-Atherton model, naming the material; both models in one job are
// refused.
TEST_F(PlayModelInput, UnservedUsesAreRefusedOnceTheInputIsRead) {
  read_json(json(GOOD_JSON));
  EXPECT_EQ(refuse_hysteresis_materials(), 0);
  struct Restore {
    ~Restore() {
      analysis_type.analysis_ac = 0;
      print_output.b_integ = 0;
      post_fft = 0;
      jiles_atherton_used = 0;
    }
  } restore;
  analysis_type.analysis_ac = 1;
  std::string text = failure_of<std::logic_error>([] { refuse_hysteresis_materials(); });
  EXPECT_NE(text.find("Material 5 uses play-model hysteresis"), std::string::npos) << text;
  analysis_type.analysis_ac = 0;
  // The post quantities of the stored steps take their states; the FFT
  // pass over them does not.
  print_output.b_integ = 1;
  EXPECT_EQ(refuse_hysteresis_materials(), 0);
  print_output.b_integ = 0;
  post_fft = 1;
  text = failure_of<std::logic_error>([] { refuse_hysteresis_materials(); });
  EXPECT_NE(text.find("Material 5 uses play-model hysteresis"), std::string::npos) << text;
  EXPECT_NE(text.find("Set FFT_TYPE 0"), std::string::npos) << text;
  post_fft = 0;
  jiles_atherton_used = 1;
  text = failure_of<std::logic_error>([] { refuse_hysteresis_materials(); });
  EXPECT_NE(text.find("mix Jiles-Atherton hysteresis"), std::string::npos) << text;
}

}  // namespace
