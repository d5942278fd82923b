// Temperature-dependent B-H curve sets: the blend of the bracketing curves
// with the weight of the BM table, the kind-5 laws of the materials (parallel
// equals serial), the JSON and card forms and their reports.
#include <gtest/gtest.h>

#include <omp.h>

#include <string>
#include <vector>

#include "basic/allocation.h"
#include "controller/run_settings.h"
#include "io/analysis_type.h"
#include "mesh/mesh_records.h"
#include "io/card_reader.h"
#include "io/converted_json.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/material_input.h"
#include "property/material_input_support.h"
#include "property/temperature_depend/temperature.h"
#include "property/temperature_depend/temperature_dependent_nonlinear.h"

namespace {

// Runs the temperature-dependent B-H tests on a single material whose curve ID is 3. A test calls
// read with the JSON of its curve sets, takes the linked set from set(), and then evaluates it
// directly.
class TdepBhTest : public MaterialInputTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp runs, so that the base already sees a nonlinear run.
    non_linear_ = 1;
    MaterialInputTest::SetUp();
    analysis_type.analysis_temp_depend = 1;
  }
  void TearDown() override {
    free_temperature_tables();
    MaterialInputTest::TearDown();
  }
  void read(const std::string& sets) {
    reset_tables();
    // Repeated after reset_tables, so the reading runs as temperature-dependent whatever the reset
    // leaves behind.
    analysis_type.analysis_temp_depend = 1;
    // Material 1 asks for curve set 3, so the sets passed in must define that ID. A well-formed
    // set under another ID still ends in the "is not found" report.
    read_json(R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"TEMP_DEPEND_BH_CURVE_ID": 3}}]},
      "20_2_TempDepend_BH_Curve": )" + sets + "}");
    read_magnetic_curves();
  }
  // Follows the first material's payload to the set it was linked to. Call it only after a read
  // that succeeded, and fetch the pointer again after another read, which rebuilds the tables.
  _TDEP_BH_CURVE* set() {
    const auto* ref = static_cast<const _TDEP_BH_REF*>(mat_properties[0].magnetic->payload);
    return static_cast<_TDEP_BH_CURVE*>(ref->set);
  }
};

// Curves at 20 and 100 on one H column; BM 1.5, 1.45, 1.3 at 20, 60, 100.
const char* const TYPE0 = R"([{"TYPE": 0, "BH_curve": {"BH_CURVE_ID": 3, "TEMPERATURE": [20, 100],
    "data": {"H": [0, 100, 1000, 10000], "B": [[0, 1.0, 1.5, 1.8], [0, 0.8, 1.3, 1.6]]}},
    "temp_data": {"HM": "5e3", "TEMPERATURE": [20, 60, 100], "BM": [1.5, 1.45, 1.3]}}])";

TEST_F(TdepBhTest, AtItsTemperaturesTheSetIsThatCurveAndBetweenItFollowsTheBmTable) {
  read(TYPE0);
  _TDEP_BH_CURVE* s = set();
  ASSERT_NE(s, nullptr);
  // A reference to the working curve, not a copy: each interpolation below overwrites the values
  // seen through w.
  const _BH_CURVE& w = s->working[0].curve;
  for (int32_t k = 0; k < 2; ++k) {
    // At 20 the weight is 0 and at 100 it is 1, so the comparison with the stored curves is exact.
    interpolate_bh_curve_at_temperature(s->temperatures[k], s, 0);
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(w.b[i], s->curves[k].b[i]);
      EXPECT_EQ(w.coenergy[i], s->curves[k].coenergy[i]);
    }
  }
  // At 60: w = (1.45 - 1.5) / (1.3 - 1.5) = 0.25, not the half-way blend.
  interpolate_bh_curve_at_temperature(60.0, s, 0);
  // For example b[1] = 0.75 x 1.0 + 0.25 x 0.8 = 0.95, where a half-way blend would give 0.9. The
  // coenergy must be blended with the same weight as B.
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(w.b[i], 0.75 * s->curves[0].b[i] + 0.25 * s->curves[1].b[i]);
    EXPECT_DOUBLE_EQ(w.coenergy[i], 0.75 * s->curves[0].coenergy[i] + 0.25 * s->curves[1].coenergy[i]);
  }
  // Beyond the last temperature the last pair extrapolates on the table's
  // last interval: BM(140) = 1.15, w = 1.75.
  interpolate_bh_curve_at_temperature(140.0, s, 0);
  // The interval from 60 to 100 drops BM by 0.15, so 40 degrees further it is 1.3 - 0.15 = 1.15.
  // Then w = (1.15 - 1.5) / (1.3 - 1.5) = 1.75, and b[1] = -0.75 + 1.4 = 0.65.
  EXPECT_DOUBLE_EQ(w.b[1], -0.75 * 1.0 + 1.75 * 0.8);
  // Equal BM at both curve temperatures: the lower curve.
  s->bm_table.bm[2] = 1.5;
  // The weight's divisor, the BM difference between 20 and 100, is now zero, while BM at 61 is
  // still about 1.451, so the quotient has no finite value. The expected 1.5 is the lower curve's
  // B; the upper one has 1.3.
  interpolate_bh_curve_at_temperature(61.0, s, 0);
  EXPECT_EQ(w.b[2], 1.5);
}

TEST_F(TdepBhTest, TypeOneSamplesTheUpperCurveAtTheLowerCurvesPoints) {
  read(R"([{"TYPE": 1, "CURVE_ID": 3, "BH_curve": [
      {"BH_CURVE_ID": 31, "TEMPERATURE": 0, "data": {"H": [0, 100, 1000, 4000], "B": [0, 1.0, 1.5, 1.7]}},
      {"BH_CURVE_ID": 32, "TEMPERATURE": 100, "data": {"H_B": [[0, 0], [200, 1.0], [2000, 1.4]]}}],
    "temp_data": {"HM": 1000, "TEMPERATURE": [0, 100], "BM": [1.5, 1.3]}}])");
  _TDEP_BH_CURVE* s = set();
  const _BH_CURVE& w = s->working[0].curve;
  interpolate_bh_curve_at_temperature(50.0, s, 0);  // w = 0.5
  // The blend keeps the four H points of the lower curve, although the upper curve has only three
  // of its own.
  ASSERT_EQ(w.count, 4);
  EXPECT_EQ(w.h[3], 4000.0);
  // H = 100 lies half-way between the upper curve's points at 0 and 200, which gives 0.5 there, so
  // the blend is 0.75.
  EXPECT_DOUBLE_EQ(w.b[1], 0.5 * 1.0 + 0.5 * 0.5);
  // The upper curve extended beyond its last point: 1.4 + 2000 x (0.4 / 1800).
  EXPECT_DOUBLE_EQ(w.b[3], 0.5 * 1.7 + 0.5 * (1.4 + 2000.0 * 0.4 / 1800.0));
}

// All 400 elements share one material and one curve set, so threads interpolate the same set at
// different temperatures at the same time. A working curve shared between threads would mix those
// temperatures.
TEST_F(TdepBhTest, ParallelEvaluationsEqualSerialOnesAtEveryTemperature) {
  read(TYPE0);
  const int32_t n = 400;
  temperature_table = QVX_CALLOC(_TEMPERATURE_TABLE, 1);
  temperature_table->table_type = TEMPERATURE_ELEMENT_TABLE;
  std::vector<double> pairs(2 * n);
  std::vector<_V_ELEMENT> elements(n);
  for (int32_t i = 0; i < n; ++i) {
    // Temperatures run from 10 to 118 in steps of 3, which includes extrapolation below 20 and
    // above 100.
    pairs[2 * i] = 10.0 + (i % 37) * 3.0;
    elements[i].material.property = &mat_properties[0];
    // Points into the pairs vector, which must therefore not be resized while the elements are in
    // use.
    elements[i].temperature = &pairs[2 * i];
  }
  auto evaluate = [&](std::vector<double>& out) {
#pragma omp parallel for schedule(dynamic, 3)
    // Small dynamic chunks make the temperatures a thread meets vary from run to run. Each
    // iteration writes only its own four entries of out, so the loop needs no lock.
    for (int32_t i = 0; i < n; ++i) {
      // The first component grows from 0.3 to about 1.5, taking the field magnitude across the
      // curve points near B = 1.
      const double B[3] = {0.3 + 0.003 * i, 0.2, -0.1};
      double H[3], T[9], W = 0.0, H2[3];
      tdep_bh_h_and_tensor(B, &elements[i], 0, 0, 0, H, T);
      tdep_bh_h_and_coenergy(B, &elements[i], 0, 0, 0, H2, &W);
      out[static_cast<size_t>(i) * 4] = H[0];
      out[static_cast<size_t>(i) * 4 + 1] = T[0];
      // An off-diagonal entry, so the coupling between components is compared as well as the
      // diagonal.
      out[static_cast<size_t>(i) * 4 + 2] = T[5];
      out[static_cast<size_t>(i) * 4 + 3] = W;
    }
  };
  std::vector<double> serial(4 * n), parallel(4 * n);
  const int32_t threads = omp_get_max_threads();
  omp_set_num_threads(1);
  evaluate(serial);
  // At least four threads, even where the default is fewer, or the parallel pass could repeat the
  // serial one. The earlier setting is put back afterwards because it would carry over into later
  // tests.
  omp_set_num_threads(std::max(threads, 4));
  evaluate(parallel);
  omp_set_num_threads(threads);
  // Exact equality, with no tolerance: a result may not depend on the thread or on the temperature
  // evaluated before it.
  EXPECT_EQ(serial, parallel);
}

TEST_F(TdepBhTest, JsonReportsNameTheKeyToFix) {
  struct Case {
    const char* sets;
    const char* report;
  } cases[] = {
      {R"([{"TYPE": 2}])", "check key TYPE"},
      {R"([{"TYPE": "1"}])", "No TYPE key found in 20_2_TempDepend_BH_Curve."},
      {R"([{"TYPE": 1, "CURVE_ID": 0}])", "check key CURVE_ID"},
      {R"([{"TYPE": 1, "CURVE_ID": 3, "BH_curve": [{"TEMPERATURE": 1}, {}]}])", "No BH_CURVE_ID key found."},
      {R"([{"TYPE": 0, "BH_curve": {"BH_CURVE_ID": 3, "TEMPERATURE": [20, 100],
          "data": {"H": [0, 100], "B": [[0, 1], [0, 1]]}}, "temp_data": {"TEMPERATURE": [1, 2]}}])", "No HM key found."},
      {R"([{"TYPE": 0, "BH_curve": {"BH_CURVE_ID": 3, "TEMPERATURE": [20, 100],
          "data": {"H": [0, 100], "B": [[0, 1], [0, 1]]}}, "temp_data": {"HM": 1, "TEMPERATURE": [1, 2]}}])", "No HM_TEMPERATURE or BM key found."},
      {R"([{"TYPE": 0, "BH_curve": {"BH_CURVE_ID": 3, "TEMPERATURE": [100, 20],
          "data": {"H": [0, 100], "B": [[0, 1], [0, 1]]}}, "temp_data": {"HM": 1, "TEMPERATURE": [1, 2], "BM": [1, 1]}}])", "check key TEMPERATURE"},
      {R"([{"TYPE": 0, "BH_curve": {"BH_CURVE_ID": 3, "TEMPERATURE": [20, 100],
          "data": {"H": [0, 100], "B": [[0, 1], [0.1, 1]]}}, "temp_data": {"HM": 1, "TEMPERATURE": [1, 2], "BM": [1, 1]}}])", "check key BH_curve"},
      {R"([{"TYPE": 0, "BH_curve": {"BH_CURVE_ID": 4, "TEMPERATURE": [20, 100],
          "data": {"H": [0, 100], "B": [[0, 1], [0, 1]]}}, "temp_data": {"HM": 1, "TEMPERATURE": [1, 2], "BM": [1, 1]}}])", "Temparature_Dependent_BH_curve ID 3 is not found\n"},
  };
  for (const Case& c : cases) {
    // read covers both the JSON input and read_magnetic_curves, so a case may fail in either step.
    const std::string report = failure_of<std::invalid_argument>([&] { read(c.sets); });
    EXPECT_NE(report.find(c.report), std::string::npos) << c.sets << "\n" << report;
  }
}

// The card form of a TYPE 0 set with 12 temperatures: rows of 11 + 2 values.
TEST_F(TdepBhTest, CardSetsReadAsTheirJsonImageReadsBack) {
  std::string temperatures = "10 20 30 40 50 60 70 80 90 100\n110 120\n";
  std::string rows = "0 0 0 0 0 0 0 0 0 0 0\n0 0\n";
  rows += "100 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0\n0.9 0.8\n";
  // This row puts all 13 values, H and twelve B, on one card, while the rows above break after the
  // eleventh. Both layouts must be accepted.
  rows += "1000 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.4 1.3\n";
  reset_tables();
  analysis_type.analysis_temp_depend = 1;
  input_card_file = delete_file(input_card_file);
  // After the rows come the BM count 3 and HM 5000, then the three temperatures over two cards and
  // the three BM values.
  write_text_file(path("in.dat"), "3 3 12 0\n" + temperatures + rows + "3 5000\n20 60\n100\n1.5 1.45 1.3\n");
  input_card_file = new_file("in.dat", 0);
  open_file(input_card_file, "r");
  read_temperature_dependent_bh_curves(1, Json::Value(), echo_json["20_2_TempDepend_BH_Curve"]);
  ASSERT_EQ(tdep_bh_curve_count, 1);
  const _TDEP_BH_CURVE& s = tdep_bh_curves[0];
  EXPECT_EQ(s.no_curves, 12);
  // This value comes from the second card of a split row, the next one from the end of the
  // single-card row.
  EXPECT_EQ(s.curves[11].b[1], 0.8);
  EXPECT_EQ(s.curves[11].b[2], 1.3);
  EXPECT_EQ(s.bm_table.no_bm_data, 3);
  // The image read as JSON gives the same set.
  const Json::Value image = input_json["20_2_TempDepend_BH_Curve"];
  input_card_file = delete_file(input_card_file);
  // Copied out before free_tdep_bh_curves, because s refers to the storage freed there and must
  // not be used after it.
  std::vector<double> from_cards(s.curves[5].b, s.curves[5].b + 3);
  Json::Value echo;
  free_tdep_bh_curves();
  input_json = Json::Value(Json::objectValue);
  write_text_file(path("in.json"), "{}");
  input_file_name = "in.json";
  // The loaded document is empty and the card file is gone, so the curves can only come from the
  // image argument.
  ASSERT_TRUE(load_json_input("in.json", input_json));
  read_temperature_dependent_bh_curves(1, image, echo);
  ASSERT_EQ(tdep_bh_curve_count, 1);
  EXPECT_EQ(std::vector<double>(tdep_bh_curves[0].curves[5].b, tdep_bh_curves[0].curves[5].b + 3), from_cards);
  EXPECT_EQ(tdep_bh_curves[0].bm_table.hm, 5000.0);

  // Cards that break the layout: 9 + 3 temperatures, a row card of 12 then
  // 1, a first row off the origin, two equal temperatures.
  struct Case {
    // The first layout has the right total of twelve temperatures and the second the right
    // thirteen row values; only the place of the card break is wrong.
    std::string temperatures, rows;
  } cases[] = {{"10 20 30 40 50 60 70 80 90\n100 110 120\n", rows},
               {temperatures, "0 0 0 0 0 0 0 0 0 0 0 0\n0\n"},
               {temperatures, "0 0 0 0 0 0 0 0 0 0 0 0.1 0\n"},
               {"10 20 30 40 50 60 70 80 90 90\n110 120\n", rows}};
  for (const Case& c : cases) {
    free_tdep_bh_curves();
    input_card_file = delete_file(input_card_file);
    write_text_file(path("in.dat"), "3 3 12 0\n" + c.temperatures + c.rows + "3 5000\n20 60\n100\n1.5 1.45 1.3\n");
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    input_file_name = "in.dat";
    // Drops the JSON document loaded above, so that each case is read from its cards again.
    free_json_input();
    const std::string report = failure_of<std::invalid_argument>(
        [&] { read_temperature_dependent_bh_curves(1, Json::Value(), echo); });
    EXPECT_NE(report.find("Error in card No."), std::string::npos) << c.temperatures << c.rows << report;
  }
  input_card_file = delete_file(input_card_file);
}

}  // namespace
