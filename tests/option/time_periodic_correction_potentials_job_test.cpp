// The potential correction of a sliding-mesh run: a rotor of three bars, at
// rest or turning, in a field that turns at 1 kHz, switched on at t = 0. The bars' run-in
// (their DC offset) decays over about a period per e-fold; the correction
// of their edge potentials takes it out within the first period, so the
// second period already is the steady period of a long uncorrected run.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

constexpr int32_t per_period = 24;
constexpr double pi = 3.14159265358979323846;

class RotorCorrectionTest : public JobFolderTest {
 protected:
  Json::Value job;
  bool windings = false;  // the stator's outer ring holds feed_by_circuit's windings

  // The rings of examples/sliding-rotor-correction over span degrees in
  // cells of 15 degrees; bars maps a cell of the bars' ring to its MAT_ID.
  // conforming: one mesh of both rings, their nodes shared at r = 40 mm.
  void write_meshes(double span, const std::map<int32_t, int32_t>& bars, bool conforming = false) {
    const int32_t cells = static_cast<int32_t>(span / 15.0 + 0.5);
    const bool whole = cells == 24;
    // Rings of the rotor (from the axis) and of the stator: their MAT_IDs.
    const auto ring_material = [&](int32_t ring, int32_t cell, bool rotor) {
      // The windings' belts of 60 degrees: A+ C- B+ A- C+ B- (MAT_IDs 21,
      // 26, 23, 22, 25, 24).
      static const int32_t belts[6] = {21, 26, 23, 22, 25, 24};
      if (!rotor) return ring == 0 ? 5 : windings ? belts[cell / 4] : 1;
      if (ring == 1 && bars.count(cell) != 0) return bars.at(cell);
      return ring == 0 ? 4 : 2;
    };
    const auto write = [&](const char* name, const std::vector<double>& radii, bool rotor) {
      const int32_t nr = static_cast<int32_t>(radii.size()) - 1, columns = whole ? cells : cells + 1;
      const auto node = [&](int32_t i, int32_t j, int32_t k) {
        return (k * columns + j % columns) * (nr + 1) + i + 1;
      };
      std::ostringstream out;
      out.precision(17);
      out << "GRID\n";
      for (int32_t k = 0; k < 2; ++k)
        for (int32_t j = 0; j < columns; ++j)
          for (int32_t i = 0; i <= nr; ++i) {
            const double a = j * pi / 12.0;
            out << node(i, j, k) << ' ' << radii[i] * std::cos(a) << ' ' << radii[i] * std::sin(a)
                << ' ' << 0.01 * k << '\n';
          }
      out << "-1\nCONC\n";
      int32_t e = 0;
      for (int32_t j = 0; j < cells; ++j)
        for (int32_t i = 0; i < nr; ++i) {
          const int32_t material = conforming ? (i < 3 ? ring_material(i, j, true)
                                                       : ring_material(i - 3, j, false))
                                              : ring_material(i, j, rotor);
          out << ++e << " 308 " << material;
          for (int32_t dk = 0; dk < 2; ++dk)
            for (const auto& d : {std::make_pair(0, 0), {1, 0}, {1, 1}, {0, 1}})
              out << ' ' << node(i + d.first, j + d.second, dk);
          out << '\n';
        }
      if (rotor && !conforming)
        out << ++e << " 102 9 " << node(nr, 0, 0) << ' ' << node(nr, 0, 1) << '\n';
      out << "-1\n";
      write_text_file(path(name), out.str());
    };
    if (conforming) {
      write("pre_geom", {0.020, 0.030, 0.035, 0.040, 0.045, 0.060}, true);
      return;
    }
    write("pre_geom", {0.040, 0.045, 0.060}, false);
    write("rotor_mesh", {0.020, 0.030, 0.035, 0.040}, true);
  }
  // The example's job at 1 kHz over periods periods; half: the pole pitch
  // (a half turn, antiperiodic) with the bars in cells 7, 11 and 3, so that
  // the image of bar 3 two bars on lies beyond the periodic face.
  void load(bool half, int32_t periods) {
    std::istringstream text(
        read_text_file(QVX_SOURCE_DIR "/examples/sliding-rotor-correction/job.json"));
    Json::CharReaderBuilder builder;
    ASSERT_TRUE(Json::parseFromStream(builder, text, &job, nullptr));
    Json::Value& s = job["8_Calculation_Step"];
    s["NO_STEPS"][0] = periods * per_period;
    s["DELTA_TIME"][0] = 1e-3 / per_period;
    s.removeMember("TP_EEC");
    job["9_Output_Step"]["OUTPUT_STEP_SET"][0][1] = periods * per_period;
    for (int32_t f = 0; f < 2; ++f) job["18_Time_Function"][f]["TCYCLE"] = 1e-3;
    Json::Value& periodic = job["14_Periodic_Boundary_Conditions"]["PERIODIC_CONDITION"][0];
    if (half) {
      periodic["ANGLE"] = 180;
      periodic["SYMMETRY"] = 1;
      periodic["SEPERATE_ANGLE"] = 90;
      periodic["SLIDE_CONDITION"][0]["SLIDE_NDIV"] = 12;
      write_meshes(180.0, {{7, 3}, {11, 6}, {3, 7}});
    } else {
      write_meshes(360.0, {{1, 3}, {9, 6}, {17, 7}});
    }
  }
  // The whole turn at rest as one conforming mesh: no sliding face, no
  // motion.
  void load_conforming(int32_t periods) {
    load(false, periods);
    job.removeMember("14_Periodic_Boundary_Conditions");
    job.removeMember("19_Motion");
    job["10_1_Input_Files"].removeMember("NO_MESH");
    write_meshes(360.0, {{1, 3}, {9, 6}, {17, 7}}, true);
  }
  // The field made by a winding of three phases in the stator's outer
  // ring, fed through a CIRCUIT, in place of the two driven coils: phase j
  // runs along z up its belt of 60 degrees at 120 j degrees and back down
  // the belt opposite, fed by 1 V at 1 kHz lagging by 120 j degrees through
  // 0.1 mOhm and 0.2 uH. Turned by 120 degrees the model maps each phase onto the next,
  // so the steady currents form a balanced set. Load the job with
  // windings set first.
  void feed_by_circuit() {
    Json::Value sources(Json::arrayValue), circuit;
    circuit["CONNECTION_MATRIX"]["IN_CON"] = 1;
    circuit["INDUCTANCE_MATRIX"]["IN_IND"] = 1;
    circuit["RESISTANCE_MATRIX"]["IN_RES"] = 1;
    Json::Value& functions = job["18_Time_Function"];
    Json::Value& materials = job["16_Material_Properties"]["16_1_3D_Element_Properties"];
    for (int32_t j = 0; j < 3; ++j) {
      const double a = 2.0 * pi * j / 3.0;
      Json::Value source;
      source["ELMCUR"]["SERIES_ID"] = j + 1;
      for (int32_t side = 0; side < 2; ++side) {
        Json::Value part;
        part["MAT_ID"] = 21 + 2 * j + side;
        part["IN_SURFACE"] = side == 0 ? 1 : 2;
        part["OUT_SURFACE"] = side == 0 ? 2 : 1;
        part["CURRENT"] = 1;
        part["SIGMA"] = 1e6;
        source["ELMCUR"]["data"].append(part);
        Json::Value material;
        material["MAT_ID"] = 21 + 2 * j + side;
        material["MagneticProperty"]["MU"] = 1;
        materials.append(material);
      }
      sources.append(source);
      circuit["SERIES_IDS"].append(j + 1);
      circuit["INDUCTANCE_MATRIX"]["MATRIX"].append(2e-7);
      circuit["RESISTANCE_MATRIX"]["MATRIX"].append(1e-4);
      Json::Value supply;
      supply["PS_ID"] = j + 1;
      supply["TYPE"] = 1;
      supply["TIME_ID"] = 11 + j;
      circuit["POWER_SUPPLIES"].append(supply);
      // sin(w t - a) = cos(a) sin(w t) - sin(a) cos(w t)
      Json::Value f;
      f["TIME_ID"] = 11 + j;
      f["OPTION"] = 0;
      f["C0"] = 0;
      f["C3"] = std::cos(a);
      f["C4"] = -std::sin(a);
      f["TCYCLE"] = 1e-3;
      f["TEXP"] = 0;
      functions.append(f);
    }
    Json::Value entry;
    entry["CIRCUIT"] = circuit;
    sources.append(entry);
    job["17_Field_Source"] = sources;
    // Bars of a tenth of the conductivity: their own run-in dies within a
    // few steps, the windings' offset decays with L / R of about 2 periods.
    for (Json::Value& m : materials)
      if (m.isMember("ElectricProperty")) m["ElectricProperty"]["conductivity"]["SIGMA"] = 3.5e6;
  }
  // The current of phase j (0-based) at every step, from "output_real_time".
  std::vector<double> phase_current(int32_t j) const {
    std::vector<double> values;
    std::istringstream in(read_text_file(path("output_real_time")));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream row(line);
      int32_t step = 0;
      double t = 0.0, v[6] = {};
      if (!(row >> step >> t)) continue;
      for (double& x : v) row >> x;
      values.push_back(v[2 * j]);
    }
    return values;
  }
  // The rotor turning by degrees_per_step.
  void turn(double degrees_per_step) {
    job["18_Time_Function"][2]["C1"] = degrees_per_step / (1e-3 / per_period);
  }
  void correct(int32_t option, int32_t source_correction, int32_t n_correct,
               const std::vector<int32_t>& ids, double frequency = 1000, int32_t n_back = 0) {
    Json::Value& tp = job["8_Calculation_Step"]["TP_EEC"];
    tp["N_CORRECT"] = n_correct;
    if (n_back != 0) tp["N_BACK"] = n_back;
    tp["TP_EEC_OPTION"] = option;
    tp["SOURCE_CORRECTION"] = source_correction;
    tp["MAX_NO_CORRECTION"] = 3;
    if (option >= 3) tp["FUNDAMENTAL_FREQUENCY"] = frequency;
    for (int32_t id : ids) {
      Json::Value row(Json::arrayValue);
      row.append(id);
      tp["MAT_IDS_IN_PHASE"].append(row);
    }
  }
  int run() {
    write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
    return run_batch_job(folder());
  }
  // The Joule heat of MAT_ID mat at every step listed in "output".
  std::vector<double> heat(int32_t mat) const {
    std::vector<double> values;
    std::istringstream in(read_text_file(path("output")));
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
      if (line.find("Total Joule heatin loss in regions") != std::string::npos) inside = true;
      int32_t id = 0;
      double q = 0.0;
      if (inside && std::sscanf(line.c_str(), "%d %lf", &id, &q) == 2 && id == mat) {
        values.push_back(q);
        inside = false;
      }
    }
    return values;
  }
};

// The largest difference between period p (1-based) of v and the steady
// period of the long run, as a fraction of the steady peak.
double period_error(const std::vector<double>& v, const std::vector<double>& steady, int32_t p) {
  double peak = 0.0, error = 0.0;
  for (int32_t k = 0; k < per_period; ++k) {
    peak = std::max(peak, steady[k]);
    error = std::max(error, std::abs(v[(p - 1) * per_period + k] - steady[k]));
  }
  return error / peak;
}

TEST_F(RotorCorrectionTest, ABarRotorReachesItsSteadyPeriodWithinTheFirstPeriod) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  const struct {
    const char* name;
    bool half;
    int32_t option, source_correction, n_correct;
    std::vector<int32_t> ids;
    double degrees_per_step, frequency, settled;
    int32_t n_back;
  } cases[] = {
      // dq: the bars 120 degrees apart round the turn, a correction every
      // 30 degrees.
      {"dq", false, 3, 0, 2, {3, 6, 7}, 0.0, 1000, 1e-3, 0},
      // The rotor turning at half the field's speed sees it at 500 Hz.
      {"dq turning", false, 3, 0, 2, {3, 6, 7}, 7.5, 500, 1e-2, 0},
      // Polyphase: the bars 60 degrees apart over the pole pitch, a cycle of
      // 1/6 period; the image of bar 3 by two bars is minus bar 7.
      {"polyphase", true, -3, 0, -4, {3, 6, 7}, 0.0, 1000, 1e-3, 0},
      // The same bars interleaved: 0, 120 (beyond the face, minus bar 7) and
      // 60 degrees reversed (minus bar 6) make a balanced set.
      {"dq interleaved", true, 3, -1, 2, {3, 7, 6}, 0.0, 1000, 1e-3, 0},
      // The roll-back: the change of the cycle added to the solution one
      // step before its end, that step solved again.
      {"dq rolled back", false, 3, 0, 2, {3, 6, 7}, 0.0, 1000, 1e-3, 1},
      {"polyphase rolled back", true, -3, 0, -4, {3, 6, 7}, 0.0, 1000, 1e-3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.half, 14);
    turn(c.degrees_per_step);
    job["9_Output_Step"]["OUTPUT_STEP_SET"][0][0] = 12 * per_period + 1;
    ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
    std::map<int32_t, std::vector<double>> steady;
    for (int32_t mat : {3, 6, 7}) steady[mat] = heat(mat);
    load(c.half, 6);
    turn(c.degrees_per_step);
    ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
    std::map<int32_t, std::vector<double>> plain;
    for (int32_t mat : {3, 6, 7}) plain[mat] = heat(mat);
    correct(c.option, c.source_correction, c.n_correct, c.ids, c.frequency, c.n_back);
    ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
    const std::string check = read_text_file(path("check"));
    EXPECT_NE(check.find("\npotential_index0 No.=8\n4\n4\n4\n"), std::string::npos);
    // Each of the three corrections solves the steps it rolls back again.
    size_t solved = 0;
    for (size_t at = check.find("----- Time step"); at != std::string::npos;
         at = check.find("----- Time step", at + 1))
      ++solved;
    EXPECT_EQ(solved, 6u * per_period + 3u * static_cast<size_t>(c.n_back));
    for (int32_t mat : {3, 6, 7}) {
      SCOPED_TRACE(mat);
      const std::vector<double> corrected = heat(mat);
      ASSERT_EQ(steady[mat].size(), 2u * per_period);
      ASSERT_EQ(corrected.size(), 6u * per_period);
      // The last step lists its heat by a one-sided difference.
      const std::vector<double> reference(steady[mat].begin(), steady[mat].begin() + per_period);
      EXPECT_GT(period_error(plain[mat], reference, 2), 1e-2);
      EXPECT_LT(period_error(corrected, reference, 2), c.settled);
      // The listing's five digits: 1e-4 of the peak.
      EXPECT_LT(period_error(corrected, reference, 5), 2e-4);
    }
  }
}

// The simplified correction (TP_EEC_OPTION 1) of the rotor at rest: the
// whole field, the rotor's in its own frame included, reverses its sign
// every half period, so the half difference of the solutions a half period
// apart takes out most of the bars' offset at each of the three cycle ends.
// A rotor that turns sees its field at another frequency: refused.
TEST_F(RotorCorrectionTest, TheSimplifiedCorrectionTakesOutTheRunInOfALockedRotor) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  load(false, 14);
  job["9_Output_Step"]["OUTPUT_STEP_SET"][0][0] = 12 * per_period + 1;
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  std::map<int32_t, std::vector<double>> steady;
  for (int32_t mat : {3, 6, 7}) steady[mat] = heat(mat);
  load(false, 6);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  std::map<int32_t, std::vector<double>> plain;
  for (int32_t mat : {3, 6, 7}) plain[mat] = heat(mat);
  Json::Value& tp = job["8_Calculation_Step"]["TP_EEC"];
  tp["N_CORRECT"] = -per_period / 2;
  tp["TP_EEC_OPTION"] = 1;
  tp["MAX_NO_CORRECTION"] = 3;
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  for (int32_t mat : {3, 6, 7}) {
    SCOPED_TRACE(mat);
    const std::vector<double> corrected = heat(mat);
    ASSERT_EQ(corrected.size(), 6u * per_period);
    const std::vector<double> reference(steady[mat].begin(), steady[mat].begin() + per_period);
    EXPECT_LT(period_error(corrected, reference, 2), 0.8 * period_error(plain[mat], reference, 2));
    EXPECT_GT(period_error(plain[mat], reference, 3), 1e-2);
    EXPECT_LT(period_error(corrected, reference, 3), 2e-3);
    EXPECT_LT(period_error(corrected, reference, 5), 3e-4);
  }

  turn(7.5);
  EXPECT_EQ(run(), 1);
  EXPECT_NE(read_text_file(path("stderr"))
                .find("the angle of SLIDE_MOTION 1 is 0.000000 at time 0.000000 and 90.000000 12 "
                      "steps later"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

// The full correction (TP_EEC_OPTION 0) of the rotor at rest: the
// correction system takes the interface rows of the step beside the
// regular ones, so the sliding mesh is corrected as the same rings meshed
// as one conforming body are, linear or with a saturating yoke, and the
// second period is already close to the steady one. Read scaled as the
// step's solve leaves them, the interface rows gave other corrections
// (bar 3: 22.77 W against 20.67 W after the first). A rotor that turns is
// refused.
TEST_F(RotorCorrectionTest, TheFullCorrectionOfALockedRotorIsThatOfTheConformingMesh) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  load(false, 14);
  job["9_Output_Step"]["OUTPUT_STEP_SET"][0][0] = 12 * per_period + 1;
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  std::map<int32_t, std::vector<double>> steady;
  for (int32_t mat : {3, 6, 7}) steady[mat] = heat(mat);
  const auto full = [&] {
    Json::Value& tp = job["8_Calculation_Step"]["TP_EEC"];
    tp["N_CORRECT"] = -per_period / 2;
    tp["TP_EEC_OPTION"] = 0;
  };
  load(false, 4);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  std::map<int32_t, std::vector<double>> plain;
  for (int32_t mat : {3, 6, 7}) plain[mat] = heat(mat);
  full();
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  EXPECT_NE(read_text_file(path("output")).find("*** TP-EEC calculation ***"), std::string::npos);
  std::map<int32_t, std::vector<double>> corrected;
  for (int32_t mat : {3, 6, 7}) corrected[mat] = heat(mat);
  load_conforming(4);
  full();
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  for (int32_t mat : {3, 6, 7}) {
    SCOPED_TRACE(mat);
    const std::vector<double> body = heat(mat);
    ASSERT_EQ(corrected[mat].size(), 4u * per_period);
    ASSERT_EQ(body.size(), corrected[mat].size());
    const std::vector<double> reference(steady[mat].begin(), steady[mat].begin() + per_period);
    double peak = 0.0;
    for (double q : reference) peak = std::max(peak, q);
    // The listing's five digits.
    for (size_t k = 0; k < body.size(); ++k)
      EXPECT_NEAR(corrected[mat][k], body[k], 2e-5 * peak) << k + 1;
    EXPECT_GT(period_error(plain[mat], reference, 2), 3e-2);
    EXPECT_LT(period_error(corrected[mat], reference, 2), 2.5e-3);
    EXPECT_GT(period_error(plain[mat], reference, 3), 1e-2);
    EXPECT_LT(period_error(corrected[mat], reference, 3), 2e-4);
  }

  // With the roll-back (N_BACK 2) every half period's last two steps are
  // solved again from the corrected field.
  load(false, 4);
  full();
  job["8_Calculation_Step"]["TP_EEC"]["N_BACK"] = 2;
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::string check = read_text_file(path("check"));
  size_t solved = 0;
  for (size_t at = check.find("----- Time step"); at != std::string::npos;
       at = check.find("----- Time step", at + 1))
    ++solved;
  // A cycle starts again from the step it rolled back to: its ends at
  // steps 12, 22, ..., 92 roll back.
  EXPECT_EQ(solved, 4u * per_period + 9u * 2u);
  for (int32_t mat : {3, 6, 7}) {
    SCOPED_TRACE(mat);
    const std::vector<double> rolled = heat(mat);
    ASSERT_EQ(rolled.size(), 4u * per_period);
    const std::vector<double> reference(steady[mat].begin(), steady[mat].begin() + per_period);
    EXPECT_LT(period_error(rolled, reference, 2), 5e-4);
  }

  // A saturating yoke (NON_LINEAR 1): the correction matrix takes the
  // Jacobian of every step of the cycle beside the interface rows, as the
  // conforming mesh's takes it.
  const auto saturating = [&] {
    job["2_Analysis_Type"]["NON_LINEAR"] = 1;
    Json::Value& nonlinear = job["5_Convergence_Conditions"]["5_2_Nonlinear_Convergence_Condition"];
    nonlinear["NON_LINEAR_CONV"] = 1e-8;
    nonlinear["NO_ITERATIONS"] = 50;
    nonlinear["NON_LINEAR_METHOD"] = 0;
    for (Json::Value& m : job["16_Material_Properties"]["16_1_3D_Element_Properties"])
      if (m["MAT_ID"].asInt() == 4) m["MagneticProperty"] = Json::Value(Json::objectValue),
                                    m["MagneticProperty"]["BH_CURVE_ID"] = 1;
    std::istringstream curve(R"([{"BH_CURVE_ID": 1, "data": {
        "H": [0, 20, 50, 100, 300, 1000, 5000, 100000],
        "B": [0, 0.1, 0.2, 0.3, 0.5, 0.8, 1.2, 1.5]}}])");
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), curve, &job["20_BH_Curve"], nullptr));
    full();
  };
  load(false, 1);
  saturating();
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  EXPECT_NE(read_text_file(path("output")).find("*** TP-EEC calculation ***"), std::string::npos);
  for (int32_t mat : {3, 6, 7}) corrected[mat] = heat(mat);
  load_conforming(1);
  saturating();
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  for (int32_t mat : {3, 6, 7}) {
    SCOPED_TRACE(mat);
    const std::vector<double> body = heat(mat);
    ASSERT_EQ(corrected[mat].size(), 1u * per_period);
    ASSERT_EQ(body.size(), corrected[mat].size());
    double peak = 0.0;
    for (double q : body) peak = std::max(peak, q);
    for (size_t k = 0; k < body.size(); ++k)
      EXPECT_NEAR(corrected[mat][k], body[k], 2e-5 * peak) << k + 1;
  }

  load(false, 1);
  full();
  turn(7.5);
  EXPECT_EQ(run(), 1);
  EXPECT_NE(read_text_file(path("stderr"))
                .find("which holds for a rotor at rest: the angle of SLIDE_MOTION 1 is 0.000000 "
                      "at time 0.000000 and 7.500000 at time 0.000042"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

// The windings of a CIRCUIT round the rotor at rest: the source correction
// (SOURCE_CORRECTION 1, the dq correction of the winding currents every 2
// steps, at most 3 times) takes out most of the offsets of the switch-on
// (which decay by about e a period), and the sliding mesh is corrected as
// the conforming one, by it and by the full correction. The bars' own
// run-in, left to itself, dies within a few steps.
TEST_F(RotorCorrectionTest, CircuitWindingsAreCorrectedAsOnTheConformingMesh) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  windings = true;
  struct RESULT {
    std::map<int32_t, std::vector<double>> heat, current;
  };
  const auto results = [&] {
    RESULT r;
    for (int32_t mat : {3, 6, 7}) r.heat[mat] = heat(mat);
    for (int32_t j = 0; j < 3; ++j) r.current[j] = phase_current(j);
    return r;
  };
  load(false, 14);
  feed_by_circuit();
  job["9_Output_Step"]["OUTPUT_STEP_SET"][0][0] = 12 * per_period + 1;
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const RESULT steady = results();
  load(false, 4);
  feed_by_circuit();
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const RESULT plain = results();
  correct(3, 1, 2, {1, 2, 3});
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  EXPECT_NE(read_text_file(path("check")).find("Simplified dq-TP-EEC norm2"), std::string::npos);
  const RESULT corrected = results();
  load_conforming(4);
  feed_by_circuit();
  correct(3, 1, 2, {1, 2, 3});
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const RESULT body = results();
  for (int32_t mat : {3, 6, 7}) {
    SCOPED_TRACE(mat);
    const std::vector<double>& q = corrected.heat.at(mat);
    ASSERT_EQ(q.size(), 4u * per_period);
    ASSERT_EQ(body.heat.at(mat).size(), q.size());
    const std::vector<double> reference(steady.heat.at(mat).begin(),
                                        steady.heat.at(mat).begin() + per_period);
    double peak = 0.0;
    for (double v : reference) peak = std::max(peak, v);
    for (size_t k = 0; k < q.size(); ++k) EXPECT_NEAR(q[k], body.heat.at(mat)[k], 2e-5 * peak) << k + 1;
    EXPECT_LT(period_error(q, reference, 2), 1e-2);
    EXPECT_LT(period_error(q, reference, 2), 0.9 * period_error(plain.heat.at(mat), reference, 2));
  }
  // The currents against the steady period of the long run, as a fraction
  // of their amplitude.
  const auto current_error = [&](const std::vector<double>& i, int32_t j, int32_t period) {
    // "output_real_time" lists every step: the long run's period 13.
    const double* s = steady.current.at(j).data() + 12 * per_period;
    double amplitude = 0.0, error = 0.0;
    for (int32_t k = 0; k < per_period; ++k) {
      amplitude = std::max(amplitude, std::abs(s[k]));
      error = std::max(error, std::abs(i[static_cast<size_t>((period - 1) * per_period + k)] - s[k]));
    }
    return error / amplitude;
  };
  for (int32_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    ASSERT_EQ(steady.current.at(j).size(), 14u * per_period);
    ASSERT_EQ(corrected.current.at(j).size(), 4u * per_period);
    for (size_t k = 0; k < corrected.current.at(j).size(); ++k)
      // The listing's six digits of currents of some 600 A.
      EXPECT_NEAR(corrected.current.at(j)[k], body.current.at(j)[k], 1e-5 * 600.0) << k + 1;
    EXPECT_GT(current_error(plain.current.at(j), j, 2), 1.5e-2);
    EXPECT_LT(current_error(corrected.current.at(j), j, 2), 1e-2);
    EXPECT_LT(current_error(corrected.current.at(j), j, 3), 1.5e-3);
    EXPECT_LT(current_error(corrected.current.at(j), j, 3),
              0.5 * current_error(plain.current.at(j), j, 3));
  }

  // The full correction (TP_EEC_OPTION 0) takes the windings' circuit rows
  // beside the interface rows: period 2 within 7.1e-3 of the amplitude
  // (9.3e-2 uncorrected), as the conforming mesh.
  std::vector<double> full[2];
  for (const bool conforming : {false, true}) {
    if (conforming)
      load_conforming(2);
    else
      load(false, 2);
    feed_by_circuit();
    job["8_Calculation_Step"]["TP_EEC"]["N_CORRECT"] = -per_period / 2;
    job["8_Calculation_Step"]["TP_EEC"]["TP_EEC_OPTION"] = 0;
    ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
    full[conforming] = phase_current(0);
  }
  ASSERT_EQ(full[0].size(), 2u * per_period);
  ASSERT_EQ(full[1].size(), full[0].size());
  for (size_t k = 0; k < full[0].size(); ++k) {
    EXPECT_NEAR(full[0][k], full[1][k], 1e-5 * 600.0) << k + 1;  }
  EXPECT_LT(current_error(full[0], 0, 2), 1e-2);

  // The rotor turning at half the field's speed (half a turn a period, its
  // run periodic over two): the correction of the currents alone still
  // takes out their offsets (period 3: 4.0e-4 of the amplitude, 9.9e-3
  // uncorrected, against period 7 of an 8-period run).
  load(false, 8);
  feed_by_circuit();
  turn(7.5);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> turning = phase_current(0);
  load(false, 3);
  feed_by_circuit();
  turn(7.5);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> turning_plain = phase_current(0);
  correct(3, 1, 2, {1, 2, 3});
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> turning_corrected = phase_current(0);
  ASSERT_EQ(turning.size(), 8u * per_period);
  ASSERT_EQ(turning_corrected.size(), 3u * per_period);
  double amplitude = 0.0, plain_error = 0.0, error = 0.0;
  for (size_t k = 0; k < per_period; ++k) {
    const double s = turning[6 * per_period + k];
    amplitude = std::max(amplitude, std::abs(s));
    plain_error = std::max(plain_error, std::abs(turning_plain[2 * per_period + k] - s));
    error = std::max(error, std::abs(turning_corrected[2 * per_period + k] - s));
  }
  EXPECT_GT(plain_error, 5e-3 * amplitude);
  EXPECT_LT(error, 1e-3 * amplitude);
}

// A corrected run of the turning rotor restarted from a stored step goes on
// as the run that stored it: the start state takes the correction added
// after that step, and the corrections the stored run applied count
// against MAX_NO_CORRECTION (from step 4, the third one at step 6 is the
// last; from step 24, none is left).
TEST_F(RotorCorrectionTest, ARestartGoesOnAsTheCorrectedRun) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  const double dt = 1e-3 / per_period;
  const int32_t steps = 2 * per_period;
  load(false, 2);
  turn(7.5);
  correct(3, 0, 2, {3, 6, 7}, 500);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  std::map<int32_t, std::vector<double>> whole;
  for (int32_t mat : {3, 6, 7}) whole[mat] = heat(mat);
  ASSERT_EQ(whole[3].size(), static_cast<size_t>(steps));
  const std::string solutions = read_text_file(path("solutions"));
  const std::string corrections = read_text_file(path("time_correction_solutions"));
  for (const int32_t from : {4, 24}) {
    SCOPED_TRACE(from);
    write_text_file(path("old_solutions"), solutions);
    write_text_file(path("old_time_correction_solutions"), corrections);
    job["7_Initial_Conditions"]["INITIAL_STEP"] = from;
    job["7_Initial_Conditions"]["DATA_TYPE"] = 0;
    job["8_Calculation_Step"]["INITIAL_TIME"] = from * dt;
    job["8_Calculation_Step"]["NO_STEPS"][0] = steps - from;
    job["9_Output_Step"]["OUTPUT_STEP_SET"][0][1] = steps - from;
    ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
    for (int32_t mat : {3, 6, 7}) {
      SCOPED_TRACE(mat);
      const std::vector<double> continued = heat(mat);
      ASSERT_EQ(continued.size(), static_cast<size_t>(steps - from));
      double peak = 0.0;
      for (double q : whole[mat]) peak = std::max(peak, q);
      // The listing's five digits; the last step of both lists its heat by
      // a one-sided difference.
      for (size_t k = 0; k < continued.size(); ++k)
        EXPECT_NEAR(continued[k], whole[mat][static_cast<size_t>(from) + k], 2e-5 * peak) << from + 1 + k;
    }
  }
}

// What the phases of the potential correction cannot be made of ends the
// job before the first step, naming it.
TEST_F(RotorCorrectionTest, SectorsThatAreNoImagesOfEachOtherAreRefused) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  const struct {
    const char* fault;
    std::vector<int32_t> ids;
    int32_t option, source_correction, poles, exit_code;
    const char* message;
  } cases[] = {
      {"air at the sliding face", {2, 6, 7}, 3, 0, 0, 1, "touches a sliding face"},
      {"unequal sectors", {3, 6, 4}, 3, 0, 0, 2, "elements in properties are not polynominal."},
      // Four poles: sectors 60 degrees apart, where no bar stands.
      {"no images", {3, 6, 7}, 3, 0, 4, 2, "potentials in elements are not polynomial.[0]: 4 != [1] :0"},
      {"interleaved polyphase", {3, 6, 7}, -3, -1, 0, 1, "which only the dq correction of three phases"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    load(false, 1);
    correct(c.option, c.source_correction, c.option < 0 ? -4 : 2, c.ids);
    if (c.poles != 0) job["8_Calculation_Step"]["TP_EEC"]["NO_POLES_IN_MESH"] = c.poles;
    EXPECT_EQ(run(), c.exit_code);
    EXPECT_NE(read_text_file(path("stderr")).find(c.message), std::string::npos)
        << read_text_file(path("stderr"));
  }
}

}  // namespace
