// The magnet demagnetization curves, the kind-8 laws on a hand-made magnet
// element, the state store and the state file: the curve's own field
// strength along the magnetization (also at b = Br and below the second
// point), the tangent against finite differences, the recoil line after a
// commit below the knee, and the refusals of damaged state files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/gauss_points.h"
#include "mesh/mesh_records.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "source/magnet/demagnetization_file.h"
#include "source/magnet/magnet_bh_curve.h"
#include "source/magnet/magnet_input.h"
#include "source/magnet/magnet_states.h"
#include "source/magnet/nonlinear_magnet.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/json_input.h"
#include "property/material_input.h"
#include "support/input_fixture.h"
#include "support/job_fixture.h"

namespace {

constexpr double MU0 = 4e-7 * 3.14159265358979323846;

// A curve record over the given points (owned by the test's vectors).
struct Curve {
  std::vector<double> h, b, energy;
  _MAGNET_BH_CURVE record{};
  Curve(std::vector<double> hs, std::vector<double> bs, int32_t extend = 0)
      : h(std::move(hs)), b(std::move(bs)), energy(h.size(), 0.0) {
    record.curve_id = 1;
    record.no_data = static_cast<int32_t>(h.size());
    record.add_extend_point = extend;
    record.h_values = h.data();
    record.b_values = b.data();
    record.energy = energy.data();
  }
};

// Br 1.2 T, recoil mu_r 1.05 down to the knee at 0.8 T, then a steep fall.
const double kBr = 1.2, kMur = 1.05;
const double kHk = -(kBr - 0.8) / (MU0 * kMur);
Curve knee_curve() {
  return Curve({1.6 * kHk, 1.3 * kHk, 1.1 * kHk, kHk, 0.0}, {-0.6, 0.0, 0.5, 0.8, kBr});
}

TEST(MagnetCurve, ExtensionLiesOnTheShiftedRecoilLineAndEnergyIsTheTriangleSum) {
  // check_magnet_curve replaces the arrays it extends, and the table owns
  // its records: both come from the allocator.
  magnet_bh_curves = static_cast<_MAGNET_BH_CURVE*>(std::calloc(1, sizeof(_MAGNET_BH_CURVE)));
  magnet_bh_curve_count = 1;
  _MAGNET_BH_CURVE& c = magnet_bh_curves[0];
  c.curve_id = 3;
  c.no_data = 3;
  c.add_extend_point = 1;
  c.h_values = static_cast<double*>(std::calloc(3, sizeof(double)));
  c.b_values = static_cast<double*>(std::calloc(3, sizeof(double)));
  c.energy = static_cast<double*>(std::calloc(3, sizeof(double)));
  const double h[3] = {-8e5, -7e5, 0.0}, b[3] = {0.1, 0.35, 1.2};
  for (int k = 0; k < 3; ++k) {
    c.h_values[k] = h[k];
    c.b_values[k] = b[k];
  }
  check_magnet_curve(&c);
  const double mu_r = 0.85 / 7e5;
  EXPECT_DOUBLE_EQ(c.recoil_slope, mu_r);
  ASSERT_EQ(c.no_data, 5);
  EXPECT_DOUBLE_EQ(c.h_values[0], 2.0 * c.h_values[1]);
  for (int k : {0, 1}) EXPECT_NEAR(c.b_values[k], mu_r * c.h_values[k] - 1.2, 1e-12);
  // Point 1 is also on the line through the first two given points.
  const double s1 = 0.25 / 1e5;
  EXPECT_NEAR(c.b_values[1], 0.1 + s1 * (c.h_values[1] + 8e5), 1e-12);
  // energy[i] = energy[i+1] + dH dB / 2, from the remanence point down.
  double e = 0.0;
  for (int i = 3; i >= 0; --i) {
    e += (c.h_values[i + 1] - c.h_values[i]) * (c.b_values[i + 1] - c.b_values[i]) / 2.0;
    EXPECT_NEAR(c.energy[i], e, 1e-9 * e);
  }
  EXPECT_EQ(c.energy[4], 0.0);
  EXPECT_EQ(find_magnet_bh_curve(3), &c);
  EXPECT_THROW(find_magnet_bh_curve(4), std::invalid_argument);
  free_magnet_bh_curves();
  EXPECT_EQ(magnet_bh_curves, nullptr);
}

// The block in both forms: the same records, and the curves the laws
// could not evaluate refused naming the curve and what to fix.
class MagnetCurveInput : public ControlInputTest {
 protected:
  void SetUp() override {
    ControlInputTest::SetUp();
    analysis_type = _ANALYSIS_TYPE{};
    analysis_type.analysis_static = 1;
    analysis_type.analysis_non_linear = 1;
  }
  void TearDown() override {
    free_magnet_bh_curves();
    input_card_file = delete_file(input_card_file);
    ControlInputTest::TearDown();
  }
  int32_t non_linear = 1;
  void read_json(const std::string& curves) {
    free_magnet_bh_curves();
    free_control_input();
    write_text_file(path("in.json"), "{\"20_4_Magnet_BH_Curve\": " + curves + "}");
    ASSERT_TRUE(load_json_input("in.json"));
    analysis_type.analysis_non_linear = non_linear;
    read_magnetic_curves();
  }
  void read_cards(const std::string& cards) {
    free_magnet_bh_curves();
    free_control_input();
    set_echo_file(check_file->stream);
    analysis_type.analysis_non_linear = 1;
    input_card_file = delete_file(input_card_file);
    write_text_file(path("in.dat"), cards);
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    read_magnetic_curves();
  }
  static std::string table() {
    std::ostringstream out;
    for (int32_t i = 0; i < magnet_bh_curve_count; ++i) {
      const _MAGNET_BH_CURVE& c = magnet_bh_curves[i];
      out << c.curve_id << ":";
      for (int32_t k = 0; k < c.no_data; ++k) out << " " << c.h_values[k] << "," << c.b_values[k];
      out << "\n";
    }
    return out.str();
  }
};

TEST_F(MagnetCurveInput, BothFormsGiveTheSameCurvesAndBadCurvesAreRefused) {
  read_cards("0 0 0 2 0\n1 3 0\n-9e5 -0.5\n-3e5 0.8\n0 1.2\n2 2 0\n-1e6 0\n0 1.25\n");
  const std::string from_cards = table();
  EXPECT_EQ(from_cards, "1: -900000,-0.5 -300000,0.8 0,1.2\n2: -1e+06,0 0,1.25\n");
  read_json(R"([{"BH_MAGNET_CURVE_ID": 1, "data": {"H": [-9e5, -3e5, 0], "B": [-0.5, 0.8, 1.2]}},
               {"BH_MAGNET_CURVE_ID": 2, "data": {"H_B": [[-1e6, 0], [0, 1.25]]}}])");
  EXPECT_EQ(table(), from_cards);
  const struct {
    const char* json;
    const char* message;
  } rows[] = {
      {R"([{"data": {"H": [-1, 0], "B": [0, 1]}}])", "No BH_MAGNET_CURVE_ID key found."},
      {R"([{"BH_MAGNET_CURVE_ID": 0, "data": {"H": [-1, 0], "B": [0, 1]}}])",
       "check key BH_MAGNET_CURVE_ID"},
      {R"([{"BH_MAGNET_CURVE_ID": 1, "ADD_EXTEND_POINT": 2, "data": {"H": [-1, 0], "B": [0, 1]}}])",
       "check key ADD_EXTEND_POINT"},
      {R"([{"BH_MAGNET_CURVE_ID": 1}])", "No H & B or H_B key found."},
      {R"([{"BH_MAGNET_CURVE_ID": 1, "data": {"H": [-2, -1, 0], "B": [0, 1]}}])",
       "one value per value of H"},
      {R"([{"BH_MAGNET_CURVE_ID": 1, "data": {"H": [0], "B": [1]}}])", "at least two points"},
      {R"([{"BH_MAGNET_CURVE_ID": 4, "data": {"H": [-1, -2, 0], "B": [0, 0.5, 1]}}])",
       "BH_MAGNET_CURVE_ID 4: point 2 does not lie above"},
      {R"([{"BH_MAGNET_CURVE_ID": 4, "data": {"H": [-2, -1], "B": [0, 1]}}])",
       "the last point must be the remanence point"},
      {R"([{"BH_MAGNET_CURVE_ID": 4, "ADD_EXTEND_POINT": 1,
            "data": {"H": [-2, -1, 0], "B": [0, 0.5, 1]}}])",
       "ADD_EXTEND_POINT 1 finds no points"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    const std::string text = failure_of<std::invalid_argument>([&] { read_json(row.json); });
    EXPECT_NE(text.find(row.message), std::string::npos) << text;
  }
  // A linear analysis reads no magnet curve: the block is refused.
  non_linear = 0;
  EXPECT_NE(failure_of<std::invalid_argument>([&] {
              read_json(R"([{"BH_MAGNET_CURVE_ID": 1, "data": {"H": [-1, 0], "B": [0, 1]}}])");
            }).find("read in nonlinear analyses only"),
            std::string::npos);
  non_linear = 1;
  for (const char* cards : {"0 0 0 1 0\n1 1 0\n0 1\n", "0 0 0 1 0\n1 2 2\n-1 0\n0 1\n",
                            "0 0 0 1 0\n1 3 0\n-1 0\n0 1\n"}) {
    SCOPED_TRACE(cards);
    const std::string text = failure_of<std::invalid_argument>([&] { read_cards(cards); });
    EXPECT_NE(text.find("Error in card No."), std::string::npos) << text;
  }
}

// One magnet element of kind 8 along +y in the global frame.
class MagnetLaw : public ::testing::Test {
 protected:
  Curve curve = knee_curve();
  _MAGNET_INPUT part{};
  _NONLINEAR_MAGNET_PARAMETERS law{};
  _MAGNETIC_PROPERTY property{};
  _MAT_PROPERTY material{};
  double u[2] = {0.25, 0.5}, v[2] = {0.25, 0.125}, w[2] = {0.25, 0.125}, weights[2] = {1, 1};
  _GAUSS_RULE rule{3, 2, {u, v, w}, weights};
  _GAUSS_RULE* slot = &rule;
  double centre[3] = {0.25, 0.25, 0.25};
  _V_ELEMENT_TYPE type{};
  _V_ELEMENT elements[2] = {};

  void SetUp() override {
    check_magnet_curve(&curve.record);
    part.input_type = MAGNET_NONLINEAR;
    part.vector[1] = 3.0;  // only its direction counts
    law.magnet_part = &part;
    law.curve_id = 1;
    law.curve = &curve.record;
    law.permeability = MU0 * kMur;
    property.kind = MAGNETIC_NONLINEAR_MAGNET;
    property.payload = &law;
    nonlinear_magnet_callbacks(&property);
    material.mat_id = 7;
    material.magnetic = &property;
    type.gauss_rule = &slot;
    for (int k = 0; k < 3; ++k) type.center[k] = centre[k];
    for (int i = 0; i < 2; ++i) {
      elements[i].number = i + 1;
      elements[i].type = &type;
      elements[i].material.property = &material;
    }
    init_nonlinear_magnet_direction(&law, 7);
  }
  void TearDown() override {
    free_magnet_states();
    mat_points = 0;
  }

  void eval(double by, double H[3], double T[9], double bx = 0.0) {
    const double B[3] = {bx, by, 0.1};
    property.h_and_tensor(B, &elements[0], centre[0], centre[1], centre[2], H, T);
  }
  // The curve's own H at b (piecewise linear, extended at the ends).
  double curve_h(double b) {
    const int32_t i = magnet_curve_segment(&curve.record, b);
    double nu = 0.0;
    return magnet_curve_h(&curve.record, i, b, &nu);
  }
};

TEST_F(MagnetLaw, ReversibleMagnetWorksOnItsCurveAlongAndWithMuAcross) {
  EXPECT_DOUBLE_EQ(law.direction[1], 1.0);
  EXPECT_DOUBLE_EQ(part.vector[1], kBr);
  // On every segment, below the second point, beyond both ends and at the
  // remanence point itself (the chord's 0/0).
  for (double b : {-0.9, -0.2, 0.3, 0.7, 0.95, kBr, 1.3}) {
    double H[3], T[9];
    eval(b, H, T, 0.4);
    SCOPED_TRACE(b);
    EXPECT_NEAR(H[1], curve_h(b), 1e-9 * std::fabs(kHk));
    EXPECT_DOUBLE_EQ(H[0], 0.4 / (MU0 * kMur));
    EXPECT_DOUBLE_EQ(H[2], 0.1 / (MU0 * kMur));
    // The tangent along y against a central difference inside a segment.
    if (b != kBr) {
      double Hp[3], Hm[3], Tp[9];
      const double d = 1e-6;
      eval(b + d, Hp, Tp, 0.4);
      eval(b - d, Hm, Tp, 0.4);
      EXPECT_NEAR(T[4], (Hp[1] - Hm[1]) / (2 * d), 1e-6 * T[4]);
    }
    EXPECT_EQ(T[1], 0.0);
    EXPECT_DOUBLE_EQ(T[0], 1.0 / (MU0 * kMur));
  }
}

TEST_F(MagnetLaw, DemagnetizableMagnetRecoilsWithTheRemanenceItLost) {
  law.type = MAGNET_DEMAGNETIZABLE;
  mat_points = 1;
  allocate_magnet_states(2, elements);
  ASSERT_EQ(magnet_state_store.count, 4);  // two points per element
  EXPECT_EQ(magnet_state_record(&elements[1], u[1], v[1], w[1]), &magnet_state_store.states[3]);
  EXPECT_EQ(magnet_state_record(&elements[0], 0.3, 0.3, 0.3), nullptr);
  auto at = [&](double b, double H[3], int32_t update) {
    set_magnet_update_mode(update);
    const double B[3] = {0.0, b, 0.0};
    double T[9];
    property.h_and_tensor(B, &elements[0], u[0], v[0], w[0], H, T);
    set_magnet_update_mode(0);
    return T[4];
  };
  double H[3];
  // Never committed: on the curve, also far below the knee.
  at(0.3, H, 0);
  EXPECT_NEAR(H[1], curve_h(0.3), 1e-6);
  // A commit on the recoil part of the curve loses nothing.
  at(1.0, H, 1);
  EXPECT_NEAR(magnet_state_store.states[0].remanence_loss, 0.0, 1e-12);
  EXPECT_NEAR(H[1], curve_h(1.0), 1e-6);
  // Driven below the knee: the recoil line through (Hc, b) meets H = 0 at
  // b - Hc mu_r, and a later, higher b stays on that line.
  const double b = 0.3, hc = curve_h(0.3), mu_r = MU0 * kMur;
  at(b, H, 1);
  const _MAGNET_STATE& s = magnet_state_store.states[0];
  EXPECT_NEAR(s.remanence_loss, kBr - (b - hc * mu_r), 1e-12);
  EXPECT_DOUBLE_EQ(s.knee, b);
  at(b, H, 0);
  EXPECT_NEAR(H[1], hc, 1e-6);  // the same point, now on its recoil line
  const double tangent = at(0.9, H, 0);
  EXPECT_NEAR(H[1], (0.9 - (kBr - s.remanence_loss)) / mu_r, 1e-6);
  EXPECT_DOUBLE_EQ(tangent, 1.0 / mu_r);
  // At zero field the magnet keeps only the lowered remanence.
  EXPECT_LT(kBr - s.remanence_loss, 0.8);
  // Below the new knee it moves down the curve again.
  at(0.1, H, 0);
  EXPECT_NEAR(H[1], curve_h(0.1), 1e-6);
  // The other points were left alone.
  for (int k = 1; k < 4; ++k) EXPECT_EQ(magnet_state_store.states[k].knee, MAGNET_STATE_UNSET);
}

// The file's records go back into the store of the same model; another
// model, a cut file and states no magnet can be in are refused.
class DemagnetizationFile : public JobFolderTest {
 protected:
  Curve curve = knee_curve();
  _NONLINEAR_MAGNET_PARAMETERS law{};
  _MAGNETIC_PROPERTY property{};
  _MAT_PROPERTY material{};
  _V_ELEMENT_TYPE type{};
  _V_ELEMENT elements[3] = {};

  void SetUp() override {
    JobFolderTest::SetUp();
    law.type = MAGNET_DEMAGNETIZABLE;
    property.kind = MAGNETIC_NONLINEAR_MAGNET;
    property.payload = &law;
    material.magnetic = &property;
    for (int i = 0; i < 3; ++i) {
      elements[i].number = i + 1;
      elements[i].type = &type;
      elements[i].material.property = i == 1 ? nullptr : &material;
    }
    allocate_magnet_states(3, elements);
  }
  void TearDown() override {
    free_magnet_states();
    close_file(demagnetization_solution_file);
    demagnetization_solution_file = delete_file(demagnetization_solution_file);
    JobFolderTest::TearDown();
  }
  std::string written() {
    demagnetization_solution_file = new_file("states", 1);
    open_demagnetization_file(demagnetization_solution_file, 0.0);
    magnet_state_store.states[1] = {0.4, 0.35, 0.25};
    write_magnet_states(demagnetization_solution_file, 4, 2.5);
    close_file_replacing(demagnetization_solution_file);
    return read_text_file(path("states"));
  }
  void read_back(const std::string& bytes, int32_t step, double* time) {
    write_text_file(path("states"), bytes);
    open_file(demagnetization_solution_file, "r");
    read_demagnetization_layout(demagnetization_solution_file);
    read_magnet_states(demagnetization_solution_file, step, time);
  }
};

TEST_F(DemagnetizationFile, RoundTripAndRefusals) {
  ASSERT_EQ(magnet_state_store.count, 2);
  const std::string bytes = written();
  // Head 4 + 4 + 4 + 4 + 8 + 2 x (4 + 4), then two records of 4 + 8 + 2 x 24.
  ASSERT_EQ(bytes.size(), 40u + 2 * 60u);
  magnet_state_store.states[1] = {MAGNET_STATE_UNSET, MAGNET_STATE_UNSET, 0.0};
  double time = 0.0;
  read_back(bytes, 4, &time);
  EXPECT_EQ(time, 2.5);
  EXPECT_EQ(magnet_state_store.states[1].remanence_loss, 0.25);
  EXPECT_EQ(magnet_state_store.states[1].knee, 0.35);
  close_file(demagnetization_solution_file);

  struct Damage {
    const char* what;
    std::string bytes;
    int32_t step;
    const char* message;
  };
  std::string nan = bytes;
  const double not_a_number = std::nan("");
  std::memcpy(&nan[bytes.size() - 8], &not_a_number, 8);
  std::string other = bytes;
  other[8] = 4;  // four magnet elements
  const Damage cases[] = {
      {"cut inside a record", bytes.substr(0, bytes.size() - 5), 4, "cut short"},
      {"cut inside the head", bytes.substr(0, 10), 4, "cut short"},
      {"another model", other, 4, "another model"},
      {"a step it lacks", bytes, 7, "Step 7"},
      {"a state that is not a number", nan, 4, "no magnet can be in"},
      {"not a state file", std::string(64, 'x'), 4, "not a file of magnet states"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    magnet_state_store.states[1] = {1.0, 1.0, 0.0};
    try {
      read_back(d.bytes, d.step, &time);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(d.message), std::string::npos) << e.what();
    }
    close_file(demagnetization_solution_file);
    EXPECT_EQ(magnet_state_store.states[1].remanence_loss, 0.0);
  }
}

}  // namespace
