// Temperature-dependent magnets: the curve sets of block
// "20_5_TempDepend_Magnet_BH_Curve" in both forms and both layouts with
// their refusals, and the kind-9 laws on a hand-made magnet element at a
// given temperature, against the kind-8 laws of each curve and the blend
// of the two curves around the temperature.
#include "source/magnet/tdep_magnet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/gauss_points.h"
#include "io/json_input.h"
#include "mesh/mesh_records.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/material_input.h"
#include "property/temperature_depend/tdep_magnet_curves.h"
#include "property/temperature_depend/temperature.h"
#include "source/magnet/magnet_bh_curve.h"
#include "source/magnet/magnet_input.h"
#include "source/magnet/magnet_states.h"
#include "source/magnet/nonlinear_magnet.h"
#include "support/input_fixture.h"
#include "support/job_fixture.h"

namespace {

constexpr double MU0 = 4e-7 * 3.14159265358979323846;

// Each read goes through the same reader, read_magnetic_curves, whether the sets come as JSON or
// as cards. The result lands in the global tdep_magnet_curves, and table() turns it into text, so
// two inputs are compared by one string comparison.
class MagnetSetInput : public ControlInputTest {
 protected:
  // Read by set_analysis at each read, so a test changes it before calling read_json or
  // read_cards.
  int32_t non_linear = 1;
  // Resets the whole analysis record before setting its flags, so nothing from an earlier read
  // stays in it. Both readers call it last before read_magnetic_curves, which accepts this block
  // in nonlinear analyses only.
  void set_analysis() {
    analysis_type = _ANALYSIS_TYPE{};
    analysis_type.analysis_static = 1;
    analysis_type.analysis_non_linear = non_linear;
    analysis_type.analysis_temp_depend = 1;
  }
  // The sets and the card file are globals that outlive the fixture, so they are released here,
  // before the base fixture takes down its own part.
  void TearDown() override {
    free_tdep_magnet_curves();
    input_card_file = delete_file(input_card_file);
    ControlInputTest::TearDown();
  }
  // The argument is the JSON value of the block alone; the document around it is added here. Sets
  // and control input of the previous read are freed first, which lets one test read many inputs
  // in turn. A failed ASSERT_TRUE returns from this helper only, not from the calling test.
  void read_json(const std::string& sets) {
    free_tdep_magnet_curves();
    free_control_input();
    write_text_file(path("in.json"), "{\"20_5_TempDepend_Magnet_BH_Curve\": " + sets + "}");
    ASSERT_TRUE(load_json_input("in.json"));
    set_analysis();
    read_magnetic_curves();
  }
  void read_cards(const std::string& cards) {
    free_tdep_magnet_curves();
    free_control_input();
    set_echo_file(check_file->stream);
    // A previous call may have left its file open, also when its read ended in an exception, so it
    // is released before in.dat is rewritten and opened again.
    input_card_file = delete_file(input_card_file);
    write_text_file(path("in.dat"), cards);
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    set_analysis();
    read_magnetic_curves();
  }
  // Every set: id, type, temperatures, remanences, then each curve's points.
  static std::string table() {
    // The stream keeps its default six significant digits, so -9e5 prints as -900000 and -1e6 as
    // -1e+06. Equal tables therefore mean values equal to that precision.
    std::ostringstream out;
    for (int32_t i = 0; i < tdep_magnet_curve_count; ++i) {
      const _TDEP_MAGNET_CURVE& s = tdep_magnet_curves[i];
      out << s.bh_curve_id << " type " << s.type << " T";
      for (int32_t k = 0; k < s.no_curves; ++k) out << " " << s.temperatures[k];
      out << " Br";
      for (int32_t k = 0; k < s.remanence_table.count; ++k)
        out << " " << s.remanence_table.remanence[k];
      out << "\n";
      for (int32_t k = 0; k < s.no_curves; ++k) {
        const _MAGNET_BH_CURVE& c = s.curves[k];
        out << " " << c.curve_id << ":";
        for (int32_t p = 0; p < c.no_data; ++p) out << " " << c.h_values[p] << "," << c.b_values[p];
        out << "\n";
      }
    }
    return out.str();
  }
};

TEST_F(MagnetSetInput, BothFormsAndBothLayoutsGiveTheSameSets) {
  // TYPE 1 with its own curves (the second with H_B pairs), TYPE 0 with one
  // H column.
  read_json(R"([{"TYPE": 1, "CURVE_ID": 5, "BH_curve": [
      {"TEMPERATURE": 20, "BH_CURVE_ID": 1, "data": {"H": [-9e5, -3e5, 0], "B": [-0.5, 0.8, 1.2]}},
      {"TEMPERATURE": 120, "BH_CURVE_ID": 2, "data": {"H_B": [[-8e5, -0.4], [0, 1.0]]}}]},
    {"TYPE": 0, "BH_curve": {"BH_CURVE_ID": 6, "TEMPERATURE": [10, 60, 110],
      "data": {"H": [-1e6, 0], "B": [[0, 1.3], [0.1, 1.2], [0.2, "1.0 + 0.1"]]}}}])");
  const std::string json = table();
  // A TYPE 1 set is named by CURVE_ID and its curves keep their own ids; a TYPE 0 set is named by
  // BH_CURVE_ID and its curves have id 0. Each inner B array of the TYPE 0 set belongs to one
  // temperature: [0.1, 1.2] with the shared H column gives the points of 60 degrees. The
  // expression "1.0 + 0.1" arrives as 1.1.
  EXPECT_EQ(json,
            "5 type 1 T 20 120 Br 1.2 1\n"
            " 1: -900000,-0.5 -300000,0.8 0,1.2\n"
            " 2: -800000,-0.4 0,1\n"
            "6 type 0 T 10 60 110 Br 1.3 1.2 1.1\n"
            " 0: -1e+06,0 0,1.3\n"
            " 0: -1e+06,0.1 0,1.2\n"
            " 0: -1e+06,0.2 0,1.1\n");
  // The lookup goes by id, not by position, and returns the entry of the global array itself; an
  // unknown id throws.
  EXPECT_EQ(find_tdep_magnet_curve(6), &tdep_magnet_curves[1]);
  EXPECT_THROW(find_tdep_magnet_curve(4), std::invalid_argument);
  // The same sets in cards: the curve-count card's fifth value, then per
  // set its card, the temperatures and the curves (TYPE 1) or rows (TYPE 0).
  read_cards(
      "0 0 0 0 2\n"
      "5 3 2 1\n20 120\n1 3 0\n-9e5 -0.5\n-3e5 0.8\n0 1.2\n2 2 0\n-8e5 -0.4\n0 1.0\n"
      "6 2 3 0\n10 60 110\n-1e6 0 0.1 0.2\n0 1.3 1.2 1.1\n");
  // In the cards, "6 2 3 0" stands for set 6 with 2 rows, 3 temperatures and TYPE 0. Its rows run
  // across the temperatures, where the JSON runs down each column: "-1e6 0 0.1 0.2" is one H
  // followed by the B of 10, 60 and 110 degrees.
  EXPECT_EQ(table(), json);
  // The converted document of the cards reads back to the same sets.
  const std::string converted = Json::writeString(
      Json::StreamWriterBuilder(), input_json_root()["20_5_TempDepend_Magnet_BH_Curve"]);
  // The converted text is already a copy of its own, so it survives the free_control_input in
  // read_json. With the card file gone, the next read can draw on in.json only.
  input_card_file = delete_file(input_card_file);
  read_json(converted);
  EXPECT_EQ(table(), json);
  // ADD_EXTEND_POINT adds two points but keeps the remanence of the curve
  // as read.
  read_json(R"([{"TYPE": 1, "CURVE_ID": 5, "BH_curve": [
      {"TEMPERATURE": 20, "BH_CURVE_ID": 1, "ADD_EXTEND_POINT": 1,
       "data": {"H": [-8e5, -7e5, 0], "B": [0.1, 0.35, 1.2]}},
      {"TEMPERATURE": 120, "BH_CURVE_ID": 2, "data": {"H": [-8e5, 0], "B": [-0.4, 1.0]}}]}])");
  // Three points read and two added make five.
  EXPECT_EQ(tdep_magnet_curves[0].curves[0].no_data, 5);
  // Compared exactly: the remanence has to be the 1.2 given at H = 0, not a value worked out again
  // from the extended curve.
  EXPECT_EQ(tdep_magnet_curves[0].remanence_table.remanence[0], 1.2);
}

TEST_F(MagnetSetInput, SetsTheLawsCannotEvaluateAreRefused) {
  // A fragment without braces, spliced into the rows below. It ends at H = 0 with B = 1.2, a valid
  // remanence, so a row that uses it is refused for its other keys.
  const std::string good_curve = R"("data": {"H": [-1e6, 0], "B": [0, 1.2]})";
  const struct {
    std::string json;
    const char* message;
  } rows[] = {
      {R"([{"TYPE": 2}])", "check key TYPE"},
      {R"([{"TYPE": "1"}])", "No TYPE key found"},
      {R"([{"TYPE": 1, "BH_curve": []}])", "check key CURVE_ID"},
      {R"([{"TYPE": 1, "CURVE_ID": 3, "BH_curve": [{"TEMPERATURE": 20, "BH_CURVE_ID": 1, )" +
           good_curve + "}]}]",
       "needs curves at two temperatures"},
      {R"([{"TYPE": 1, "CURVE_ID": 3, "BH_curve": [{"TEMPERATURE": 80, "BH_CURVE_ID": 1, )" +
           good_curve + R"(}, {"TEMPERATURE": 20, "BH_CURVE_ID": 2, )" + good_curve + "}]}]",
       "must rise strictly"},
      {R"([{"TYPE": 1, "CURVE_ID": 3, "BH_curve": [{"BH_CURVE_ID": 1, )" + good_curve +
           R"(}, {"TEMPERATURE": 20, "BH_CURVE_ID": 2, )" + good_curve + "}]}]",
       "check key TEMPERATURE"},
      {R"([{"TYPE": 1, "CURVE_ID": 3, "BH_curve": [{"TEMPERATURE": 20, )" + good_curve +
           R"(}, {"TEMPERATURE": 80, "BH_CURVE_ID": 2, )" + good_curve + "}]}]",
       "No BH_CURVE_ID key found."},
      {R"([{"TYPE": 1, "CURVE_ID": 3, "BH_curve": [{"TEMPERATURE": 20, "BH_CURVE_ID": 1, )"
       R"("data": {"H": [-1e6, -1e5], "B": [0, 1.2]}}, {"TEMPERATURE": 80, "BH_CURVE_ID": 2, )" +
           good_curve + "}]}]",
       "set BH_CURVE_ID 3, curve 1 (temperature 20.000000): the last point must be the remanence"},
      {R"([{"TYPE": 1, "CURVE_ID": 3, "BH_curve": [{"TEMPERATURE": 20, "BH_CURVE_ID": 1, )"
       R"("MU": 1, )" +
           good_curve + R"(}, {"TEMPERATURE": 80, "BH_CURVE_ID": 2, )" + good_curve + "}]}]",
       "MU is not a key of a magnet curve of a set"},
      {R"([{"TYPE": 0, "BH_curve": {"BH_CURVE_ID": 1, "TEMPERATURE": [20, 80],
           "data": {"H": [-1e6, 0], "B": [[0, 1.2]]}}}])",
       "one column of flux densities per temperature"},
      {R"([{"TYPE": 0, "BH_curve": {"BH_CURVE_ID": 1, "TEMPERATURE": [20, 80],
           "data": {"H": [-1e6, 0], "B": [[0, 1.2], [0.2, 0.1]]}}}])",
       "curve 2 (temperature 80.000000): point 2 does not lie above"},
  };
  // The message needs to occur only somewhere in the exception text. The first rows lack nearly
  // all keys, so they also fix that TYPE is checked before the rest, and that a TYPE given as a
  // string counts as missing. In the last row the second column falls from 0.2 to 0.1 as H rises,
  // hence curve 2, point 2.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    const std::string text = failure_of<std::invalid_argument>([&] { read_json(row.json); });
    EXPECT_NE(text.find(row.message), std::string::npos) << text;
  }
  // Cards: twelve temperatures need a card of ten before the rest; equal
  // or non-positive temperatures, a TYPE 0 row split over cards, a bad
  // TYPE or a curve card with NO_DATA 1.
  const std::string twelve_rows = [] {
    // Two rows of thirteen values, H and then twelve flux densities. Each row stays on one line,
    // since only the temperatures are split into cards of ten.
    std::string r;
    for (int i = 0; i < 2; ++i) {
      r += i == 0 ? "-1e6" : "0";
      for (int k = 0; k < 12; ++k) r += i == 0 ? " 0" : " 1.2";
      r += "\n";
    }
    return r;
  }();
  for (const std::string& cards :
       std::vector<std::string>{"0 0 0 0 1\n1 2 12 0\n1 2 3 4 5 6 7 8 9\n10 11 12\n" + twelve_rows,
                                "0 0 0 0 1\n1 2 2 0\n20 20\n-1e6 0 0\n0 1.2 1.1\n",
                                "0 0 0 0 1\n1 2 2 0\n0 20\n-1e6 0 0\n0 1.2 1.1\n",
                                std::string("0 0 0 0 1\n1 2 2 0\n20 80\n-1e6 0\n0\n0 1.2 1.1\n"),
                                std::string("0 0 0 0 1\n1 2 2 2\n20 80\n"),
                                std::string("0 0 0 0 1\n1 2 2 1\n20 80\n1 1 0\n0 1.2\n")}) {
    SCOPED_TRACE(cards);
    const std::string text = failure_of<std::invalid_argument>([&] { read_cards(cards); });
    // Only the common start of the card errors is looked for, not the reason of each refusal.
    EXPECT_NE(text.find("Error in card No."), std::string::npos) << text;
  }
  // Twelve temperatures as ten and two are read.
  read_cards("0 0 0 0 1\n1 2 12 0\n1 2 3 4 5 6 7 8 9 10\n11 12\n" + twelve_rows);
  ASSERT_EQ(tdep_magnet_curve_count, 1);
  EXPECT_EQ(tdep_magnet_curves[0].no_curves, 12);
  // The last temperature comes from the second card, which shows that the two cards were joined in
  // order.
  EXPECT_EQ(tdep_magnet_curves[0].temperatures[11], 12.0);
  // A linear analysis has no temperature-dependent magnets: the block is
  // refused rather than passed over.
  non_linear = 0;
  // The set has the form of an accepted TYPE 0 set, so the refusal comes from the analysis type.
  EXPECT_NE(failure_of<std::invalid_argument>([&] {
              read_json(R"([{"TYPE": 0, "BH_curve": {"BH_CURVE_ID": 1, "TEMPERATURE": [20, 80],
                 "data": {"H": [-1e6, 0], "B": [[0, 1.2], [0, 1.1]]}}}])");
            }).find("read in nonlinear analyses only"),
            std::string::npos);
}

// Two curves a hand-made set holds: at 20 degrees Br 1.2 T with its knee
// at 0.8 T, at 120 degrees Br 1.0 T, a lower knee and other slopes.
struct OwnCurve {
  std::vector<double> h, b, energy;
  // The energies are sized from the member h, not from hs, which has been moved from by then. This
  // relies on h being declared before energy.
  OwnCurve(std::vector<double> hs, std::vector<double> bs)
      : h(std::move(hs)), b(std::move(bs)), energy(h.size(), 0.0) {}
  // The record only points into the vectors, so the OwnCurve must outlive it and must not be
  // resized. Fields not set here, such as recoil_slope, start at zero.
  _MAGNET_BH_CURVE record(int32_t id) {
    _MAGNET_BH_CURVE c{};
    c.curve_id = id;
    c.no_data = static_cast<int32_t>(h.size());
    c.h_values = h.data();
    c.b_values = b.data();
    c.energy = energy.data();
    return c;
  }
};

// One element of kind 9 and one of kind 8 on either curve of the set, all
// magnetized along +y of the global frame.
class TemperatureMagnetLaw : public ::testing::Test {
 protected:
  // The knees lie at different flux densities, 0.8 and 0.65 T, and the slopes above them differ
  // too: 0.4 / 3.05e5 = 1.31e-6 against 0.35 / 2.2e5 = 1.59e-6. A law that took only one of the
  // curves would show in the blend tests.
  OwnCurve cold{{-6e5, -4e5, -3.05e5, 0.0}, {-0.6, 0.5, 0.8, 1.2}};
  OwnCurve hot{{-5e5, -3.5e5, -2.2e5, 0.0}, {-0.5, 0.2, 0.65, 1.0}};
  double temperatures[2] = {20.0, 120.0};
  // Must repeat the last B of cold and hot, since no reader fills the remanence table here.
  double remanence[2] = {1.2, 1.0};
  _MAGNET_BH_CURVE curves[2] = {};
  _TDEP_MAGNET_CURVE set{};
  _MAGNET_INPUT part{};
  _TDEP_MAGNET_PARAMETERS law{};
  _NONLINEAR_MAGNET_PARAMETERS plain[2] = {};
  _MAGNET_INPUT plain_part[2] = {};
  _MAGNETIC_PROPERTY property{}, plain_property[2] = {};
  _MAT_PROPERTY material{}, plain_material[2] = {};
  _V_ELEMENT_TYPE type{};
  _V_ELEMENT element{}, plain_element[2] = {};
  _TEMPERATURE_TABLE table{};
  double pair[2] = {20.0, 20.0};
  // Relative permeability across the magnetization, shared by both kinds of law: B_x = 0.3 has to
  // give H_x = 0.3 / (MU0 * 1.1).
  const double mu = 1.1;

  void SetUp() override {
    curves[0] = cold.record(1);
    curves[1] = hot.record(2);
    // Taken by reference because the check completes the records in place; the recoil slopes used
    // by the demagnetization test come from it. It has to run before a law uses the curves.
    for (_MAGNET_BH_CURVE& c : curves) check_magnet_curve(&c);
    set.bh_curve_id = 4;
    set.no_curves = 2;
    set.temperatures = temperatures;
    set.curves = curves;
    set.remanence_table = {2, temperatures, remanence};
    set.type = 1;
    part.input_type = MAGNET_TEMPERATURE;
    part.vector[1] = 3.0;
    law.magnet_part = &part;
    law.curve = &set;
    law.permeability = MU0 * mu;
    property.kind = MAGNETIC_TDEP_MAGNET;
    property.payload = &law;
    tdep_magnet_callbacks(&property);
    material.magnetic = &property;
    // The vector (0, 3, 0) gives a direction only. Its length 3 is returned, and must not scale
    // the magnetization, which the tests expect to equal the remanence.
    EXPECT_EQ(init_temperature_dependent_magnet_direction(&law, 1), 3.0);
    EXPECT_EQ(part.vector[1], 3.0);  // the part's vector stays as read
    for (int k = 0; k < 2; ++k) {
      plain_part[k].input_type = MAGNET_NONLINEAR;
      plain_part[k].vector[1] = 1.0;
      plain[k].magnet_part = &plain_part[k];
      plain[k].curve = &curves[k];
      plain[k].permeability = MU0 * mu;
      plain_property[k].kind = MAGNETIC_NONLINEAR_MAGNET;
      plain_property[k].payload = &plain[k];
      nonlinear_magnet_callbacks(&plain_property[k]);
      plain_material[k].magnetic = &plain_property[k];
      init_nonlinear_magnet_direction(&plain[k], 1);
      plain_element[k].type = &type;
      plain_element[k].material.property = &plain_material[k];
    }
    element.type = &type;
    element.material.property = &material;
    element.temperature = pair;
    table.table_type = TEMPERATURE_ELEMENT_TABLE;
    // The global points at a member of this fixture, so TearDown has to clear it before the
    // fixture is destroyed.
    temperature_table = &table;
  }
  void TearDown() override { temperature_table = nullptr; }

  // Both entries get the same value, so the law sees t whichever of them it reads.
  void at(double t) { pair[0] = pair[1] = t; }
  // B_x and B_z stay fixed and nonzero, so the transverse part of the law is exercised at every
  // call. T is a 3 by 3 tensor stored flat, with dH_y/dB_y at index 4.
  static void eval(const _V_ELEMENT& e, double by, double H[3], double T[9]) {
    const double B[3] = {0.3, by, -0.2};
    e.material.property->magnetic->h_and_tensor(B, &e, 0.25, 0.25, 0.25, H, T);
  }
  static double curve_h(const _MAGNET_BH_CURVE& c, double b) {
    double nu = 0.0;
    return magnet_curve_h(&c, magnet_curve_segment(&c, b), b, &nu);
  }
};

// The values cover both curves from below their first points (-0.8) to above both remanences
// (1.3), with 0.7 between the two knees.
const double kFluxDensities[] = {-0.8, -0.3, 0.4, 0.7, 0.9, 1.0, 1.1, 1.2, 1.3};

TEST_F(TemperatureMagnetLaw, AtACurveTemperatureTheLawIsThatCurvesLaw) {
  for (int k = 0; k < 2; ++k) {
    at(temperatures[k]);
    for (double b : kFluxDensities) {
      SCOPED_TRACE(std::to_string(k) + " " + std::to_string(b));
      double H[3], T[9], Hp[3], Tp[9];
      eval(element, b, H, T);
      eval(plain_element[k], b, Hp, Tp);
      // The absolute 1e-9 is needed where H vanishes: on the cold curve B = 1.2 gives H = 0, and a
      // purely relative tolerance would shrink to nothing.
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(H[a], Hp[a], 1e-12 * std::fabs(Hp[1]) + 1e-9);
      // The tolerance is relative only, so entries that are zero in the plain law must be exactly
      // zero here.
      for (int a = 0; a < 9; ++a) EXPECT_NEAR(T[a], Tp[a], 1e-12 * std::fabs(Tp[a]));
    }
    double M[3];
    temperature_dependent_magnetization(&element, M);
    EXPECT_EQ(M[1], remanence[k]);
    EXPECT_EQ(M[0], 0.0);
  }
}

TEST_F(TemperatureMagnetLaw, BetweenTheCurvesEachQuantityBlendsTheTwoCurves) {
  // 45 degrees lies a quarter of the way; 170 degrees half an interval
  // beyond the last curve, -30 half an interval below the first.
  for (double t : {45.0, 170.0, -30.0}) {
    at(t);
    // The weight is not limited to 0..1: the three temperatures give 0.25, 1.5 and -0.5, and so
    // remanences of 1.15, 0.9 and 1.3 T. Beyond the set the same formula extrapolates.
    const double w = (t - 20.0) / 100.0;
    double M[3];
    temperature_dependent_magnetization(&element, M);
    EXPECT_NEAR(M[1], (1 - w) * 1.2 + w * 1.0, 1e-15);
    for (double b : kFluxDensities) {
      SCOPED_TRACE(std::to_string(t) + " " + std::to_string(b));
      double H[3], T[9];
      eval(element, b, H, T);
      const double expected = (1 - w) * curve_h(curves[0], b) + w * curve_h(curves[1], b);
      // An absolute bound of 3e-4 A/m, because H passes through zero near the remanence.
      EXPECT_NEAR(H[1], expected, 1e-9 * 3e5);
      EXPECT_DOUBLE_EQ(H[0], 0.3 / (MU0 * mu));
      EXPECT_DOUBLE_EQ(H[2], -0.2 / (MU0 * mu));
      double Hu[3], Hd[3], Tu[9];
      const double d = 1e-6;
      eval(element, b + d, Hu, Tu);
      // The tensor of both shifted calls goes to the same scratch array; only the fields are used,
      // for a central difference.
      eval(element, b - d, Hd, Tu);
      // At a corner of a curve the difference would average two slopes, while the tensor holds
      // one, so flux densities close to these corners are left out.
      if (std::fabs(b - 0.8) > 1e-3 && std::fabs(b - 0.65) > 1e-3 && std::fabs(b - 0.5) > 1e-3) {
        EXPECT_NEAR(T[4], (Hu[1] - Hd[1]) / (2 * d), 1e-6 * T[4]);
      }
    }
  }
}

TEST_F(TemperatureMagnetLaw, DemagnetizedPointRecoilsOnTheBlendedRecoilLine) {
  law.type = MAGNET_DEMAGNETIZABLE;
  material.source_kind = MATERIAL_SOURCE_MAGNET;
  mat_points = 0;
  type.center[0] = type.center[1] = type.center[2] = 0.25;
  // The states are set up from the law type, the source kind and the element's centre, so these
  // are assigned first. One element with mat_points 0 gets one state.
  allocate_magnet_states(1, &element);
  ASSERT_EQ(magnet_state_store.count, 1);
  at(70.0);
  const double w = 0.5;
  double H[3], T[9];
  // The loss is recorded by an evaluation in update mode. Mode 0 follows at once, so that the
  // later evaluation uses the state without changing it.
  set_magnet_update_mode(1);
  eval(element, 0.3, H, T);
  set_magnet_update_mode(0);
  const double hc = (1 - w) * curve_h(curves[0], 0.3) + w * curve_h(curves[1], 0.3);
  const double mu_r = (1 - w) * curves[0].recoil_slope + w * curves[1].recoil_slope;
  // The recoil line through (hc, 0.3) with slope mu_r meets H = 0 at 0.3 - hc * mu_r, above 0.3
  // since hc is negative. The loss is what this lacks of the remanence at 70 degrees, (1.2 + 1.0)
  // / 2 = 1.1.
  const double loss = 1.1 - (0.3 - hc * mu_r);
  EXPECT_NEAR(magnet_state_store.states[0].remanence_loss, loss, 1e-12);
  // Above the knee the point stays on the recoil line of remanence
  // Br(T) - loss.
  eval(element, 0.6, H, T);
  // The same line solved for H at B = 0.6, with the remanence lowered to 1.1 - loss; its slope
  // gives the constant 1 / mu_r checked next.
  EXPECT_NEAR(H[1], (0.6 - (1.1 - loss)) / mu_r, 1e-6);
  EXPECT_NEAR(T[4], 1.0 / mu_r, 1e-9 / mu_r);
  free_magnet_states();
}

}  // namespace
