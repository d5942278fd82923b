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

  // The rings of examples/sliding-rotor-correction over span degrees in
  // cells of 15 degrees; bars maps a cell of the bars' ring to its MAT_ID.
  void write_meshes(double span, const std::map<int32_t, int32_t>& bars) {
    const int32_t cells = static_cast<int32_t>(span / 15.0 + 0.5);
    const bool whole = cells == 24;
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
          int32_t material = rotor ? (i == 0 ? 4 : 2) : (i == 0 ? 5 : 1);
          if (rotor && i == 1 && bars.count(j) != 0) material = bars.at(j);
          out << ++e << " 308 " << material;
          for (int32_t dk = 0; dk < 2; ++dk)
            for (const auto& d : {std::make_pair(0, 0), {1, 0}, {1, 1}, {0, 1}})
              out << ' ' << node(i + d.first, j + d.second, dk);
          out << '\n';
        }
      if (rotor) out << ++e << " 102 9 " << node(nr, 0, 0) << ' ' << node(nr, 0, 1) << '\n';
      out << "-1\n";
      write_text_file(path(name), out.str());
    };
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
