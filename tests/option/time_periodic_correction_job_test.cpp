// Whole jobs started from zero under a sinusoidal source: with the
// time-periodic correction they reach the periodic steady state in fewer
// periods than without it, at the same state, and post-processing lists
// the corrected field exactly as the solve did step by step.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/job_fixture.h"
#include "support/listed_results.h"

namespace {

class CorrectedRunTest : public JobFolderTest {
 protected:
  Json::Value job;

  void load(const char* example) {
    const std::string from = std::string(QVX_SOURCE_DIR "/examples/") + example + "/";
    write_text_file(path("pre_geom"), read_text_file(from + "pre_geom"));
    std::istringstream text(read_text_file(from + "job.json"));
    Json::CharReaderBuilder builder;
    ASSERT_TRUE(Json::parseFromStream(builder, text, &job, nullptr));
  }
  // The plate of "transient-step" beside its busbar, which a current
  // supply drives with 1 A sin(2 pi 2500 t).
  void load_plate() {
    load("transient-step");
    job["17_Field_Source"].append(Json::Value());
    std::istringstream circuit(R"({"CIRCUIT": {"SERIES_IDS": [1], "INDUCTANCE_MATRIX": {"IN_IND": 2},
        "RESISTANCE_MATRIX": {"IN_RES": 2}, "CONNECTION_MATRIX": {"IN_CON": 1},
        "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1}]}})");
    std::istringstream sine(
        R"({"TIME_ID": 1, "OPTION": 0, "C0": 0, "C3": 1, "TEXP": 0, "TCYCLE": 0.0004})");
    Json::CharReaderBuilder builder;
    ASSERT_TRUE(Json::parseFromStream(builder, circuit, &job["17_Field_Source"][1], nullptr));
    ASSERT_TRUE(Json::parseFromStream(builder, sine, &job["18_Time_Function"][0], nullptr));
  }
  // Output steps: all, or the last alone when only the solve's table counts.
  void steps(int32_t count, double dt, int32_t n_correct, bool output_all = true,
             int32_t option = 1) {
    Json::Value& s = job["8_Calculation_Step"];
    s["NO_STEPS"][0] = count;
    s["DELTA_TIME"][0] = dt;
    s["TP_EEC"]["N_CORRECT"] = n_correct;
    s["TP_EEC"]["TP_EEC_OPTION"] = option;
    job["9_Output_Step"]["OUTPUT_STEP_SET"][0][0] = output_all ? 1 : count;
    job["9_Output_Step"]["OUTPUT_STEP_SET"][0][1] = count;
  }
  // Runs the job; exit code.
  int run() {
    write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
    const std::string command =
        "cd '" + folder() + "' && '" + std::getenv("QVX_BATCH") + "' -f job.json > console 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Column col of every step line of "output_real_time".
  std::vector<double> real_time_column(int32_t col) const {
    std::vector<double> values;
    std::istringstream in(read_text_file(path("output_real_time")));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string s; words >> s;) w.push_back(s);
      if (w.size() > static_cast<size_t>(col) && std::isdigit(static_cast<unsigned char>(w[0][0])))
        values.push_back(std::stod(w[col]));
    }
    return values;
  }
  // The busbar of "transient-step" (CURRENT 1 per ampere) fed by the
  // NETWORK network (a JSON object), its source 1 mV sin(2 pi 2500 t),
  // trapezoidal steps; the AC run of the same job then lists Re I at phase 0
  // and -Im I at 90 degrees of the first "Network elements" row, its result.
  std::vector<double> load_network(const char* network) {
    load("transient-step");
    Json::Value& convergence = job["5_Convergence_Conditions"];
    convergence["THETA"] = 0.5;
    convergence["THETA_NETWORK"] = 0.5;
    // The trapezoidal rule carries every solve's error on undamped: at the
    // default tolerance 60 periods differ by 4e-5 between thread counts.
    convergence["ICCG_CONV"] = 1e-10;
    job["17_Field_Source"][0]["PHICOIL"]["data"][0]["CURRENT"] = 1;
    std::istringstream loop(network);
    std::istringstream sine(
        R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1e-3, "PHASE": -90, "TCYCLE": 0.0004})");
    Json::CharReaderBuilder builder;
    job["17_Field_Source"].append(Json::Value());
    EXPECT_TRUE(Json::parseFromStream(builder, loop, &job["17_Field_Source"][1], nullptr));
    EXPECT_TRUE(Json::parseFromStream(builder, sine, &job["18_Time_Function"][0], nullptr));
    const Json::Value transient = job;
    job["2_Analysis_Type"] = Json::Value(Json::objectValue);
    job["2_Analysis_Type"]["AC"] = 1;
    job.removeMember("8_Calculation_Step");
    std::istringstream frequency(
        R"({"FREQUENCY": 2500, "INITIAL_PHASE": 0, "LAST_PHSE": 90, "PHASE_INTERVAL": 90})");
    EXPECT_TRUE(
        Json::parseFromStream(builder, frequency, &job["8_2_Calculation_Frequency"], nullptr));
    job["9_Output_Step"]["OUTPUT_STEP_SET"][0][0] = 1;
    job["9_Output_Step"]["OUTPUT_STEP_SET"][0][1] = 2;
    EXPECT_EQ(run(), 0) << read_text_file(path("stderr"));
    const std::vector<double> ac = network_currents();
    job = transient;
    return ac;
  }
  std::vector<double> network_currents() const { return listed("***  Network elements", 1, 2); }
  // Word word of the line skip lines after every occurrence of heading in
  // "output".
  std::vector<double> listed(const std::string& heading, int32_t word, int32_t skip = 1) const {
    std::vector<double> values;
    const std::string text = read_text_file(path("output"));
    for (size_t at = text.find(heading); at != std::string::npos; at = text.find(heading, at + 1)) {
      size_t line = at;
      for (int32_t i = 0; i < skip; ++i) line = text.find('\n', line) + 1;
      std::istringstream words(text.substr(line, text.find('\n', line) - line));
      std::string w;
      for (int32_t i = 0; i <= word; ++i) words >> w;
      values.push_back(std::stod(w));
    }
    return values;
  }
};

// The first period p (1-based) whose values differ from those of the period
// before by less than tol times the last period's amplitude; 0 for none.
int32_t periodic_from(const std::vector<double>& v, int32_t per_period, double tol) {
  double amplitude = 0.0;
  for (size_t k = v.size() - per_period; k < v.size(); ++k)
    amplitude = std::max(amplitude, std::abs(v[k]));
  for (size_t p = 1; (p + 1) * per_period <= v.size(); ++p) {
    double worst = 0.0;
    for (int32_t k = 0; k < per_period; ++k)
      worst = std::max(worst, std::abs(v[p * per_period + k] - v[(p - 1) * per_period + k]));
    if (worst < tol * amplitude) return static_cast<int32_t>(p + 1);
  }
  return 0;
}

// The R-L circuit of the example: a DC offset decaying with L / R = 11 ms,
// 20 steps of 0.1 ms a period.
TEST_F(CorrectedRunTest, AnRlCircuitReachesItsSteadyStateInFewerPeriods) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  load("transient-periodic-correction");
  steps(1200, 1e-4, 0, false);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> plain = real_time_column(2);
  ASSERT_EQ(plain.size(), 1200u);
  steps(400, 1e-4, -10);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> corrected = real_time_column(2);
  ASSERT_EQ(corrected.size(), 400u);

  // Measured: 29 periods without, 5 with the correction (1e-3), 43 and 6
  // (1e-4).
  const int32_t without = periodic_from(plain, 20, 1e-3), with = periodic_from(corrected, 20, 1e-3);
  EXPECT_GT(without, 20);
  EXPECT_LE(with, 6);
  EXPECT_GT(with, 0);
  EXPECT_LT(periodic_from(corrected, 20, 1e-4), periodic_from(plain, 20, 1e-4) / 4);
  // The same state: the last period of both runs.
  for (int32_t k = 0; k < 20; ++k)
    EXPECT_NEAR(corrected[380 + k], plain[1180 + k], 1e-4 * 40.0) << k;

  // Post-processing carries the stored steps over to the corrected field:
  // its circuit values are those the solve listed, also at and right after
  // every correction (steps 10, 11, 20, 21, ...).
  const std::vector<double> current = listed("Amplitude(Current)", 1);
  const std::vector<double> voltage = listed("Amplitude(Current)", 2);
  const std::vector<double> solve_current = real_time_column(4), solve_voltage = real_time_column(5);
  ASSERT_EQ(current.size(), 400u);
  for (size_t k = 0; k < 400; ++k) {
    EXPECT_NEAR(current[k], solve_current[k], 1e-5 * std::abs(solve_current[k]) + 1e-9) << k + 1;
    EXPECT_NEAR(voltage[k], solve_voltage[k], 1e-5 * std::abs(solve_voltage[k]) + 1e-9) << k + 1;
  }

  // Post-processing alone with the correction taken out of the input would
  // list the stored steps without their corrections: refused.
  job["1_Execution_Control"]["PRE_PROCESSING"] = 0;
  job["1_Execution_Control"]["MAKE_SYSTEM_MATRICES"] = 0;
  job["1_Execution_Control"]["SOLVE_EQUATION"] = 0;
  job["8_Calculation_Step"]["TP_EEC"]["N_CORRECT"] = 0;
  EXPECT_EQ(run(), 2);
  EXPECT_NE(read_text_file(path("stderr")).find("with the time-periodic correction (N_CORRECT)"),
            std::string::npos);
  job["8_Calculation_Step"]["TP_EEC"]["N_CORRECT"] = -10;
  EXPECT_EQ(run(), 0) << read_text_file(path("stderr"));

  // The full correction (TP_EEC_OPTION 0) solves for the decaying part
  // instead of halving it: periodic to 1e-3 from period 4 on (5 with the
  // simplified one), to 1e-5 from period 5 (8 simplified, 56 without).
  job["1_Execution_Control"]["PRE_PROCESSING"] = 1;
  job["1_Execution_Control"]["MAKE_SYSTEM_MATRICES"] = 1;
  job["1_Execution_Control"]["SOLVE_EQUATION"] = 1;
  steps(400, 1e-4, -10, false, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> full = real_time_column(2);
  ASSERT_EQ(full.size(), 400u);
  EXPECT_LE(periodic_from(full, 20, 1e-3), 4);
  EXPECT_GT(periodic_from(full, 20, 1e-3), 0);
  EXPECT_LT(periodic_from(full, 20, 1e-5), periodic_from(corrected, 20, 1e-5));
  for (int32_t k = 0; k < 20; ++k) EXPECT_NEAR(full[380 + k], plain[1180 + k], 1e-4 * 40.0) << k;
  EXPECT_NE(read_text_file(path("output")).find("*** TP-EEC calculation ***"), std::string::npos);
}

// The R-L circuit with the roll-back (N_BACK 2: the last two steps of every
// half period are solved again from the corrected field) reaches the
// steady state in fewer periods, and the periodic start value (TP_STEP -10:
// minus the solution half a period before as a start value of each solve)
// saves the solver's iterations once the run is periodic; both end at the
// state of the full correction alone, which the test above holds to the
// uncorrected run's.
TEST_F(CorrectedRunTest, TheRollBackAndThePeriodicStartValueReachTheSameStateSooner) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  load("transient-periodic-correction");
  const int32_t count = 200;
  steps(count, 1e-4, -10, false, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> full = real_time_column(2);
  const int32_t full_iterations = solve_iterations(read_text_file(path("convergence_history.json")));
  ASSERT_EQ(full.size(), static_cast<size_t>(count));
  // Measured: 4 / 4 / 5 periods to 1e-3 / 1e-4 / 1e-5 without N_BACK, 3 /
  // 4 / 4 with it; 5 / 6 / 8 and 4 / 5 / 6 for the simplified correction.
  const struct {
    int32_t option, at_1e3, at_1e5;
  } variants[] = {{0, 3, 4}, {1, 4, 6}};
  for (const auto& v : variants) {
    steps(count, 1e-4, -10, true, v.option);
    job["8_Calculation_Step"]["TP_EEC"]["N_BACK"] = 2;
    ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
    job["8_Calculation_Step"]["TP_EEC"].removeMember("N_BACK");
    const std::vector<double> back = real_time_column(2);
    ASSERT_EQ(back.size(), static_cast<size_t>(count)) << v.option;
    EXPECT_GT(periodic_from(back, 20, 1e-3), 0) << v.option;
    EXPECT_LE(periodic_from(back, 20, 1e-3), v.at_1e3) << v.option;
    EXPECT_LE(periodic_from(back, 20, 1e-5), v.at_1e5) << v.option;
    for (int32_t k = 0; k < 20; ++k)
      EXPECT_NEAR(back[count - 20 + k], full[count - 20 + k], 1e-5 * 40.0) << k;
    // Every step is stored once, in order, and post-processing lists it as
    // the solve did: the steps after a roll-back start from the corrected
    // field, the stored step it goes back to from the field as solved.
    const std::vector<double> current = listed("Amplitude(Current)", 1);
    const std::vector<double> solve_current = real_time_column(4);
    const std::vector<double> step = real_time_column(0);
    ASSERT_EQ(current.size(), static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
      EXPECT_EQ(step[k], k + 1);
      EXPECT_NEAR(current[k], solve_current[k], 1e-5 * std::abs(solve_current[k]) + 1e-9) << k + 1;
    }
  }

  // The start value does not change the solution beyond the solver's
  // tolerance (two solves stopped there from other starts: 1.2e-5 of the
  // amplitude at most) but once the run is periodic the solves start at it
  // and need none: measured 442 iterations against 2256 over 200 steps, 442
  // against 4516 over 400.
  steps(count, 1e-4, -10, false, 0);
  job["8_Calculation_Step"]["TP_EEC"]["TP_STEP"] = -10;
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> started = real_time_column(2);
  ASSERT_EQ(started.size(), static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) EXPECT_NEAR(started[k], full[k], 2.5e-5 * 40.0) << k + 1;
  const int32_t started_iterations =
      solve_iterations(read_text_file(path("convergence_history.json")));
  std::cout << "iterations: " << full_iterations << " without TP_STEP, " << started_iterations
            << " with it\n";
  EXPECT_GT(started_iterations, 0);
  EXPECT_LT(started_iterations, full_iterations / 3);
  EXPECT_NE(read_text_file(path("output")).find("*** set periodic initial value ***"),
            std::string::npos);
  // With the roll-back the start values of the steps solved again would be
  // those of the discarded ones.
  job["8_Calculation_Step"]["TP_EEC"]["N_BACK"] = 2;
  EXPECT_EQ(run(), 2);
  EXPECT_NE(read_text_file(path("stderr")).find("together with the roll-back of N_BACK"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

// An eddy-current plate beside a busbar carrying 1 A sin(2 pi 2500 t), 20
// steps a period: the Joule loss listed by post-processing (from the
// corrected stored field and its rate) settles in fewer periods, to the
// same values. (At 50 Hz the plate's run-in dies within half a period, and
// the correction, which halves what it does not remove, would slow it.)
TEST_F(CorrectedRunTest, AnEddyCurrentPlateReachesItsSteadyStateInFewerPeriods) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  load_plate();
  steps(800, 2e-5, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> plain = listed("Total Joule heatin loss", 1, 2);
  steps(400, 2e-5, -10);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> corrected = listed("Total Joule heatin loss", 1, 2);
  ASSERT_EQ(plain.size(), 800u);
  ASSERT_EQ(corrected.size(), 400u);
  // Measured: 9 periods without, 5 with (1e-3); 18 and 7 (1e-4).
  const int32_t without = periodic_from(plain, 20, 1e-3), with = periodic_from(corrected, 20, 1e-3);
  EXPECT_GT(with, 0);
  EXPECT_LE(with, 6);
  EXPECT_GE(without, 8);
  EXPECT_LT(periodic_from(corrected, 20, 1e-4), periodic_from(plain, 20, 1e-4) / 2);
  // The loss is listed with five digits.
  for (int32_t k = 0; k < 20; ++k)
    EXPECT_NEAR(corrected[380 + k], plain[780 + k], 1e-4 * plain[780 + k] + 1e-12) << k;

  // The full correction (TP_EEC_OPTION 0), to the same state.
  steps(400, 2e-5, -10, true, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> full = listed("Total Joule heatin loss", 1, 2);
  ASSERT_EQ(full.size(), 400u);
  const int32_t with_full = periodic_from(full, 20, 1e-3);
  std::cout << "periods to 1e-3 / 1e-4: without " << without << " / "
            << periodic_from(plain, 20, 1e-4) << ", simplified " << with << " / "
            << periodic_from(corrected, 20, 1e-4) << ", full " << with_full << " / "
            << periodic_from(full, 20, 1e-4) << "\n";
  EXPECT_GT(with_full, 0);
  EXPECT_LE(with_full, with);
  for (int32_t k = 0; k < 20; ++k)
    EXPECT_NEAR(full[380 + k], plain[780 + k], 1e-4 * plain[780 + k] + 1e-12) << k;
}

// The busbar of "transient-step" beside its plate, fed through a NETWORK:
// a voltage source 1 mV sin(2 pi 2500 t), a resistor of 2 uOhm and the
// busbar (the FEM element of series 1, about 7.5 nH) in one loop,
// trapezoidal steps (THETA and THETA_NETWORK 0.5). The loop current's
// offset decays over about three periods, the plate's eddy currents with
// it. The full correction, whose matrix carries the network's rows,
// reaches the periodic state in fewer periods than the plain run (measured:
// 3 against 22 to 1e-3, 3 against 31 to 1e-4), at the state of 60 plain
// periods (to the six printed digits). The model being linear, that state is
// the AC solution of the same loop up to the trapezoidal rule's phase error
// (w dt)^2 / 12: 2.06e-3 of the amplitude at 40 steps a period (2.056e-3
// expected), a quarter of it at 80. A network whose switch changes its
// resistance within the cycle is refused.
TEST_F(CorrectedRunTest, ANetworkFedBusbarReachesItsAcSteadyStateInFewerPeriods) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  const std::vector<double> ac = load_network(R"({"NETWORK": {"REGION_FACTOR": 1, "data": [
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 2e-6},
      {"type": "FEM", "ID": 3, "START": 3, "END": 1, "SERIES_ID": 1}]}})");
  ASSERT_EQ(ac.size(), 2u);
  const Json::Value transient = job;
  const auto loop_current = [&] { return network_currents(); };
  const double period = 4e-4, pi = 3.14159265358979323846;
  Json::CharReaderBuilder builder;
  // The largest difference over the last period from the AC current at the
  // step times k period / per_period, relative to the amplitude.
  const auto from_ac = [&](const std::vector<double>& v, int32_t per_period) {
    const double amplitude = std::hypot(ac[0], ac[1]);
    double worst = 0.0;
    for (int32_t k = 1; k <= per_period; ++k) {
      const double angle = 2.0 * pi * k / per_period;
      worst = std::max(worst, std::abs(v[v.size() - per_period + k - 1] -
                                       ac[0] * std::cos(angle) - ac[1] * std::sin(angle)));
    }
    return worst / amplitude;
  };

  int32_t per_period = 40;
  steps(60 * per_period, period / per_period, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> plain = loop_current();
  steps(8 * per_period, period / per_period, -per_period / 2, true, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> full = loop_current();
  ASSERT_EQ(plain.size(), 60u * per_period);
  ASSERT_EQ(full.size(), 8u * per_period);

  const int32_t without = periodic_from(plain, per_period, 1e-3),
                with = periodic_from(full, per_period, 1e-3);
  std::cout << "periods to 1e-3 / 1e-4: without " << without << " / "
            << periodic_from(plain, per_period, 1e-4) << ", full " << with << " / "
            << periodic_from(full, per_period, 1e-4) << "\n";
  EXPECT_GT(with, 0);
  EXPECT_LE(with, 4);
  EXPECT_GT(without, 4 * with);
  EXPECT_GT(periodic_from(full, per_period, 1e-4), 0);
  EXPECT_LE(periodic_from(full, per_period, 1e-4), 5);
  const double amplitude = std::hypot(ac[0], ac[1]);
  for (int32_t k = 0; k < per_period; ++k)
    EXPECT_NEAR(full[full.size() - per_period + k], plain[plain.size() - per_period + k],
                3e-6 * amplitude)
        << k;
  const double step_error = std::pow(2.0 * pi / per_period, 2) / 12.0;
  const double coarse = from_ac(full, per_period);
  EXPECT_NEAR(coarse / step_error, 1.0, 0.1);

  per_period = 80;
  steps(8 * per_period, period / per_period, -per_period / 2, true, 0);
  job["9_Output_Step"]["OUTPUT_STEP_SET"][0][0] = 7 * per_period + 1;
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> fine = loop_current();
  ASSERT_EQ(fine.size(), static_cast<size_t>(per_period));
  const double finer = from_ac(fine, per_period);
  EXPECT_NEAR(finer / (step_error / 4.0), 1.0, 0.1);
  std::cout << "from AC: " << coarse << " at 40 steps a period, " << finer
            << " at 80 (phase errors " << step_error << ", " << step_error / 4.0 << ")\n";

  // A switch changes its resistance within the cycle.
  job = transient;
  std::istringstream with_switch(
      R"({"type": "SWITCH", "ID": 4, "START": 1, "END": 1, "ON_RES": 1e-9, "OFF_RES": 1,
          "ON_TIME": [0], "OFF_TIME": [1]})");
  Json::Value& elements = job["17_Field_Source"][1]["NETWORK"]["data"];
  ASSERT_TRUE(Json::parseFromStream(builder, with_switch, &elements[3], nullptr));
  elements[3]["START"] = 3;
  elements[3]["END"] = 4;
  elements[2]["START"] = 4;
  steps(40, period / 40, -20, false, 0);
  EXPECT_EQ(run(), 2);
  EXPECT_NE(read_text_file(path("stderr"))
                .find("The full time-periodic correction (TP_EEC_OPTION 0) of a NETWORK with "
                      "switches, variable resistors or nonlinear elements"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

// The same loop with the busbar fed by a voltage-driven CIRCUIT supply
// (1 mV sin(2 pi 2500 t) behind 2 uOhm): the supply's row in the
// correction matrix is scaled as the network's loop rows are, so the step's
// symmetric solver takes it (unscaled, the non-symmetric solve did not
// converge: exit 3). The run reaches the state of 60 plain periods in as
// few periods as the network-fed one, and that state is the network's AC
// solution: the same loop.
TEST_F(CorrectedRunTest, ACircuitFedBusbarReachesTheSameAcSteadyStateInFewerPeriods) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  const std::vector<double> ac = load_network(R"({"NETWORK": {"REGION_FACTOR": 1, "data": [
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 2e-6},
      {"type": "FEM", "ID": 3, "START": 3, "END": 1, "SERIES_ID": 1}]}})");
  ASSERT_EQ(ac.size(), 2u);
  std::istringstream circuit(R"({"CIRCUIT": {"SERIES_IDS": [1], "INDUCTANCE_MATRIX": {"IN_IND": 2},
      "RESISTANCE_MATRIX": {"IN_RES": 1, "MATRIX": [2e-6]}, "CONNECTION_MATRIX": {"IN_CON": 1},
      "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 1, "TIME_ID": 1}]}})");
  Json::CharReaderBuilder builder;
  ASSERT_TRUE(Json::parseFromStream(builder, circuit, &job["17_Field_Source"][1], nullptr));
  const int32_t per_period = 40;
  const double period = 4e-4;
  const auto current = [&] { return listed("Amplitude(Current)", 1); };
  steps(60 * per_period, period / per_period, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> plain = current();
  steps(8 * per_period, period / per_period, -per_period / 2, true, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> full = current();
  ASSERT_EQ(plain.size(), 60u * per_period);
  ASSERT_EQ(full.size(), 8u * per_period);
  const int32_t without = periodic_from(plain, per_period, 1e-3),
                with = periodic_from(full, per_period, 1e-3);
  std::cout << "periods to 1e-3: without " << without << ", full " << with << "\n";
  EXPECT_GT(with, 0);
  EXPECT_LE(with, 4);
  EXPECT_GT(without, 4 * with);
  const double amplitude = std::hypot(ac[0], ac[1]);
  double largest = 0.0;
  for (int32_t k = 0; k < per_period; ++k) {
    const double last = full[full.size() - per_period + k];
    largest = std::max(largest, std::abs(last));
    EXPECT_NEAR(last, plain[plain.size() - per_period + k], 3e-6 * amplitude) << k;
  }
  // The peak over 40 samples of the period lies within 1 - cos(pi / 40)
  // below the amplitude.
  EXPECT_NEAR(largest / amplitude, 1.0, 4e-3);
}

// A run started from a stored step after which the stored run added a
// correction (step 20, a cycle end) takes that correction from
// "old_time_correction_solutions" and goes on exactly as the stored run
// did: the plate's induced voltage, step by step; without the file, or with
// one altered after its run, it is refused.
// A run of the R-L circuit started from its stored step 10 (DATA_TYPE 0:
// the values come over through their links) goes on as the stored run did:
// the voltage-driven supply's branch current is part of the state the next
// step's circuit equation starts from.
TEST_F(CorrectedRunTest, ARestartOfTheRlCircuitTakesOverTheBranchCurrent) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  load("transient-periodic-correction");
  job["8_Calculation_Step"].removeMember("TP_EEC");
  job["8_Calculation_Step"]["NO_STEPS"][0] = 20;
  job["9_Output_Step"]["OUTPUT_STEP_SET"][0][1] = 20;
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> whole = listed("Power Sources", 1, 2);
  ASSERT_EQ(whole.size(), 20u);
  write_text_file(path("old_solutions"), read_text_file(path("solutions")));
  job["7_Initial_Conditions"]["INITIAL_STEP"] = 10;
  job["7_Initial_Conditions"]["DATA_TYPE"] = 0;
  job["8_Calculation_Step"]["INITIAL_TIME"] = 10 * 1e-4;
  job["8_Calculation_Step"]["NO_STEPS"][0] = 10;
  job["9_Output_Step"]["OUTPUT_STEP_SET"][0][1] = 10;
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> continued = listed("Power Sources", 1, 2);
  ASSERT_EQ(continued.size(), 10u);
  // Listed with six digits.
  for (size_t k = 0; k < 10; ++k) EXPECT_NEAR(continued[k] / whole[10 + k], 1.0, 2e-6) << k + 11;
}

TEST_F(CorrectedRunTest, ARestartFromACorrectedStepGoesOnAsTheStoredRun) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  load_plate();
  steps(40, 2e-5, -10, false, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> whole = real_time_column(3);
  ASSERT_EQ(whole.size(), 40u);
  write_text_file(path("old_solutions"), read_text_file(path("solutions")));

  job["7_Initial_Conditions"]["INITIAL_STEP"] = 20;
  job["7_Initial_Conditions"]["DATA_TYPE"] = 0;
  job["8_Calculation_Step"]["INITIAL_TIME"] = 20 * 2e-5;
  steps(20, 2e-5, -10, false, 0);
  EXPECT_EQ(run(), 2);
  EXPECT_NE(read_text_file(path("stderr"))
                .find("copy that run's time_correction_solutions to "
                      "old_time_correction_solutions"),
            std::string::npos)
      << read_text_file(path("stderr"));

  const std::string corrections = read_text_file(path("time_correction_solutions"));
  write_text_file(path("old_time_correction_solutions"), corrections);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> continued = real_time_column(3);
  ASSERT_EQ(continued.size(), 20u);
  double amplitude = 0.0;
  for (double v : whole) amplitude = std::max(amplitude, std::abs(v));
  // Listed with six digits.
  for (size_t k = 0; k < 20; ++k)
    EXPECT_NEAR(continued[k], whole[20 + k], 2e-6 * amplitude) << k;

  // A damaged file is refused before it is used: cut short, its head
  // overwritten, one bit flipped in a correction, or empty.
  const size_t size = corrections.size();
  const struct {
    const char* what;
    size_t keep, flip;  // bytes kept; byte whose bit 4 flips (size: none)
  } damages[] = {{"cut short", size - 5, size}, {"head", size, 3},
                 {"bit", size, size - 3}, {"empty", 0, size}};
  for (const auto& d : damages) {
    std::string damaged = corrections.substr(0, d.keep);
    if (d.flip < damaged.size()) damaged[d.flip] = static_cast<char>(damaged[d.flip] ^ 0x10);
    write_text_file(path("old_time_correction_solutions"), damaged);
    EXPECT_NE(run(), 0) << d.what;
    EXPECT_NE(read_text_file(path("stderr")).find("old_time_correction_solutions"),
              std::string::npos)
        << d.what << ": " << read_text_file(path("stderr"));
  }
}

// The full correction of a rod whose conductivity follows its temperature,
// 70 degrees from "temperature.dat" on a curve from 3.5e7 S/m at 20 to
// 2.5e7 at 120: the step's conductivity terms stand in the correction
// matrix and on both sides of the cycle, so the run is the one of the
// constant 3.0e7 S/m (periodic to 1e-3 from period 4 on, 29 without the
// correction), at the state of 60 uncorrected periods.
TEST_F(CorrectedRunTest, TheFullCorrectionTakesTheConductivityOfTheTemperatures) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  load("transient-full-periodic-correction");
  Json::Value& conductivity =
      job["16_Material_Properties"]["16_1_3D_Element_Properties"][2]["ElectricProperty"]["conductivity"];
  conductivity["SIGMA"] = 3.0e7;
  steps(1200, 1e-4, 0, false, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> plain = real_time_column(2);
  steps(200, 1e-4, -10, true, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> constant = real_time_column(2);

  conductivity["SIGMA"] = 3.5e7;
  conductivity["TEMP_DEPEND_SIGMA_ID"] = 1;
  std::istringstream curve(
      R"([{"SIGMA_CURVE_ID": 1, "data": {"TEMPERATURE": [20, 120], "SIGMA": [3.5e7, 2.5e7]}}])");
  Json::CharReaderBuilder builder;
  ASSERT_TRUE(Json::parseFromStream(builder, curve, &job["21_TempDepend_Sigma_Curve"], nullptr));
  write_text_file(path("temperature.dat"), "1 1 1 0 0 0\n3\n0.0 70.0\n");
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> curved = real_time_column(2);

  ASSERT_EQ(plain.size(), 1200u);
  ASSERT_EQ(curved.size(), 200u);
  ASSERT_EQ(constant.size(), curved.size());
  for (size_t k = 0; k < curved.size(); ++k)
    EXPECT_NEAR(curved[k], constant[k], 1e-5 * 40.0) << k + 1;
  EXPECT_GT(periodic_from(plain, 20, 1e-3), 20);
  EXPECT_LE(periodic_from(curved, 20, 1e-3), 4);
  EXPECT_GT(periodic_from(curved, 20, 1e-3), 0);
  for (int32_t k = 0; k < 20; ++k) EXPECT_NEAR(curved[180 + k], plain[1180 + k], 1e-4 * 40.0) << k;
  // Post-processing lists the corrected circuit current of every step.
  const std::vector<double> current = listed("Amplitude(Current)", 1);
  const std::vector<double> solve_current = real_time_column(4);
  ASSERT_EQ(current.size(), 200u);
  for (size_t k = 0; k < current.size(); ++k)
    EXPECT_NEAR(current[k], solve_current[k], 1e-5 * std::abs(solve_current[k]) + 1e-9) << k + 1;
}

// The loop of the test before with two coupled inductors in series (2 and
// 1 nH, mutual 1 nH) and a shunt across the busbar of 0.1 mOhm and 1 F in
// series (a second loop, with a capacitor voltage unknown): every kind of
// network term of the correction matrix. The offset decays over many
// periods (the plain run is periodic to 1e-3 after 31 periods); the
// corrected one after 4 (measured), at the state of 60 plain periods
// (4e-5 of the amplitude, the plain run's own remaining offset) and of the
// AC run within the trapezoidal rule's phase error (6e-4 measured).
TEST_F(CorrectedRunTest, ACoupledNetworkWithACapacitorBranchReachesItsAcSteadyStateSooner) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  // The first listed row is inductor 4, which carries the main loop's current.
  const std::vector<double> ac = load_network(R"({"NETWORK": {"REGION_FACTOR": 1, "data": [
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 2e-6},
      {"type": "L", "ID": 4, "START": 3, "END": 4, "INDUCTANCE": 2e-9},
      {"type": "L", "ID": 5, "START": 4, "END": 5, "INDUCTANCE": 1e-9},
      {"type": "M", "ID": 6, "L1_ID": 4, "L2_ID": 5, "MUTUAL_INDUCTANCE": 1e-9},
      {"type": "FEM", "ID": 3, "START": 5, "END": 1, "SERIES_ID": 1},
      {"type": "R", "ID": 8, "START": 5, "END": 6, "RESISTANCE": 1e-4},
      {"type": "C", "ID": 7, "START": 6, "END": 1, "CAPACITANCE": 1}]}})");
  ASSERT_EQ(ac.size(), 2u);
  const auto loop_current = [&] { return network_currents(); };
  const int32_t per_period = 40;
  const double pi = 3.14159265358979323846;
  const double amplitude = std::hypot(ac[0], ac[1]);

  steps(60 * per_period, 1e-5, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> plain = loop_current();
  steps(8 * per_period, 1e-5, -per_period / 2, true, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> full = loop_current();
  ASSERT_EQ(plain.size(), 60u * per_period);
  ASSERT_EQ(full.size(), 8u * per_period);
  const int32_t without = periodic_from(plain, per_period, 1e-3),
                with = periodic_from(full, per_period, 1e-3);
  std::cout << "periods to 1e-3: without " << without << ", full " << with << "\n";
  EXPECT_GT(with, 0);
  EXPECT_LE(with, 5);
  EXPECT_GT(without, 4 * with);
  const double step_error = std::pow(2.0 * pi / per_period, 2) / 12.0;
  for (int32_t k = 1; k <= per_period; ++k) {
    const double at = full[full.size() - per_period + k - 1];
    EXPECT_NEAR(at, plain[plain.size() - per_period + k - 1], 1e-4 * amplitude) << k;
    const double angle = 2.0 * pi * k / per_period;
    EXPECT_NEAR(at, ac[0] * std::cos(angle) + ac[1] * std::sin(angle), step_error * amplitude)
        << k;
  }
}

// The rod heated by its own eddy currents (DENSITY and HEAT_CAPACITY give
// rho c = 8 J/(m3 K), the conductivity falls from 3.5e7 S/m at 20 degrees
// by 1e5 S/m per degree): over 60 periods the rod warms by 74 degrees on
// average, its rim by 251, so the steady state the correction aims at moves
// all the time. The full correction follows it: after 60 periods the
// current equals that of the plain run within 1e-4 of its amplitude (the
// plain run's own offset is 8e-5 there) and the mean warming within 0.2 %
// (the heat of the run-in the correction removed). Measured: 8e-5 and
// 73.98 against 74.12 degrees.
TEST_F(CorrectedRunTest, TheFullCorrectionOfAJouleHeatedRodFollowsThePlainRun) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  load("transient-full-periodic-correction");
  Json::Value& conductivity =
      job["16_Material_Properties"]["16_1_3D_Element_Properties"][2]["ElectricProperty"]["conductivity"];
  conductivity["TEMP_DEPEND_SIGMA_ID"] = 1;
  std::istringstream curve(R"([{"SIGMA_CURVE_ID": 1, "DENSITY": 1000, "data": {
      "TEMPERATURE": [20, 120], "SIGMA": [3.5e7, 2.5e7], "HEAT_CAPACITY": [0.008, 0.008]}}])");
  Json::CharReaderBuilder builder;
  ASSERT_TRUE(Json::parseFromStream(builder, curve, &job["21_TempDepend_Sigma_Curve"], nullptr));
  write_text_file(path("temperature.dat"), "1 1 1 0 0 0\n3\n0.0 20.0\n");
  // The mean warming of the rod elements at the run's end ("temperature":
  // a line per step, the time first).
  const auto mean_warming = [&] {
    std::istringstream lines(read_text_file(path("temperature")));
    std::string line, last;
    while (std::getline(lines, line))
      if (!line.empty()) last = line;
    std::istringstream words(last);
    double time = 0.0, sum = 0.0, value = 0.0;
    int32_t count = 0;
    words >> time;
    while (words >> value) {
      sum += value - 20.0;
      ++count;
    }
    return count > 0 ? sum / count : 0.0;
  };
  steps(1200, 1e-4, 0, false, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> plain = real_time_column(2);
  const double plain_warming = mean_warming();
  steps(1200, 1e-4, -10, false, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> full = real_time_column(2);
  const double full_warming = mean_warming();
  ASSERT_EQ(plain.size(), 1200u);
  ASSERT_EQ(full.size(), 1200u);
  double amplitude = 0.0;
  for (size_t k = 1180; k < 1200; ++k) amplitude = std::max(amplitude, std::abs(plain[k]));
  for (size_t k = 1180; k < 1200; ++k) EXPECT_NEAR(full[k], plain[k], 1e-4 * amplitude) << k + 1;
  EXPECT_GT(plain_warming, 50.0);
  EXPECT_NEAR(full_warming / plain_warming, 1.0, 2e-3);
  std::cout << "mean warming: plain " << plain_warming << ", corrected " << full_warming << "\n";
}

// The full correction of the coil on a saturating core (the rod of the
// example with the B-H curve of examples/busbar-bh, 1e4 S/m; 1 V at 500 Hz
// through 3.5 mOhm, peaks of 18.5 A): the correction matrix takes the
// Jacobian of every step of a half period. The B-H curve is odd, so the
// steady state reverses its sign every half period; the corrected run
// reaches it within 4 periods, while 60 uncorrected periods still carry a
// decaying offset (0.015 A): the corrected last period equals the
// sign-reversing part of theirs.
TEST_F(CorrectedRunTest, TheFullCorrectionOfASaturatingCoreReachesItsSteadyState) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  load("transient-full-periodic-correction");
  job["2_Analysis_Type"]["NON_LINEAR"] = 1;
  Json::Value& nonlinear = job["5_Convergence_Conditions"]["5_2_Nonlinear_Convergence_Condition"];
  nonlinear["NON_LINEAR_CONV"] = 1e-8;
  nonlinear["NO_ITERATIONS"] = 50;
  nonlinear["NON_LINEAR_METHOD"] = 0;
  Json::Value& rod = job["16_Material_Properties"]["16_1_3D_Element_Properties"][2];
  rod["MagneticProperty"] = Json::Value(Json::objectValue);
  rod["MagneticProperty"]["BH_CURVE_ID"] = 1;
  rod["ElectricProperty"]["conductivity"]["SIGMA"] = 1e4;
  std::istringstream curve(R"([{"BH_CURVE_ID": 1, "data": {
      "H": [0, 100, 200, 500, 1000, 5000, 20000, 100000],
      "B": [0, 0.6, 1.0, 1.35, 1.5, 1.7, 1.85, 2.0]}}])");
  Json::CharReaderBuilder builder;
  ASSERT_TRUE(Json::parseFromStream(builder, curve, &job["20_BH_Curve"], nullptr));
  Json::Value* circuit = nullptr;
  for (Json::Value& entry : job["17_Field_Source"])
    if (entry.isMember("CIRCUIT")) circuit = &entry["CIRCUIT"];
  ASSERT_NE(circuit, nullptr);
  (*circuit)["RESISTANCE_MATRIX"]["MATRIX"][0] = 3.5e-3;
  job["18_Time_Function"][0]["C3"] = 1.0;

  steps(1200, 1e-4, 0, false, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> plain = real_time_column(2);
  steps(200, 1e-4, -10, false, 0);
  ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
  const std::vector<double> corrected = real_time_column(2);
  ASSERT_EQ(plain.size(), 1200u);
  ASSERT_EQ(corrected.size(), 200u);
  double amplitude = 0.0;
  for (size_t k = 180; k < 200; ++k) amplitude = std::max(amplitude, std::abs(corrected[k]));
  EXPECT_GT(amplitude, 15.0);
  EXPECT_GT(periodic_from(plain, 20, 1e-3), 20);
  EXPECT_LE(periodic_from(corrected, 20, 1e-4), 5);
  EXPECT_GT(periodic_from(corrected, 20, 1e-4), 0);
  double offset = 0.0;
  for (int32_t k = 0; k < 10; ++k) {
    // x(t + T/2) = -x(t), and the uncorrected run's part that does so.
    EXPECT_NEAR(corrected[190 + k], -corrected[180 + k], 1e-4 * amplitude) << k;
    const double reversing = 0.5 * (plain[1180 + k] - plain[1190 + k]);
    EXPECT_NEAR(corrected[180 + k], reversing, 2e-4 * amplitude) << k;
    offset = std::max(offset, std::abs(plain[1180 + k] + plain[1190 + k]));
  }
  EXPECT_GT(offset, 1e-3 * amplitude);
}

// Three windings of the example's coil on one core, each with its own
// voltage supply of 10 mV at 500 Hz lagging by lags[j] degrees, 0.01 mOhm and
// 0.11 uH outside (the field of the windings cancels in the steady state,
// whose decaying offsets then fall with 11 ms, 5.5 periods), 24 steps a
// period. polarity -1 winds a winding the other way round.
struct PHASE_SET {
  const char* name;
  int32_t option, n_correct;
  double lags[3];
  int32_t polarity[3];
  int32_t n_back;
};

constexpr int32_t per_period = 24;

class PhaseCorrectionTest : public CorrectedRunTest {
 protected:
  void load_phases(const PHASE_SET& set, int32_t count, bool correct) {
    load("transient-periodic-correction");
    Json::Value sources(Json::arrayValue), circuit, functions(Json::arrayValue);
    circuit["SERIES_IDS"] = Json::Value(Json::arrayValue);
    circuit["INDUCTANCE_MATRIX"]["IN_IND"] = 1;
    circuit["RESISTANCE_MATRIX"]["IN_RES"] = 1;
    circuit["CONNECTION_MATRIX"]["IN_CON"] = 1;
    const double pi = 3.14159265358979323846;
    for (int32_t j = 0; j < 3; ++j) {
      Json::Value coil;
      coil["SDEFCOIL"]["SERIES_ID"] = j + 1;
      Json::Value part;
      part["MAT_ID"] = 1;
      for (int32_t smat : {11, 12, 13, 14}) part["SMAT_IDS"].append(smat);
      part["CURRENT"] = set.polarity[j];
      coil["SDEFCOIL"]["data"].append(part);
      sources.append(coil);
      circuit["SERIES_IDS"].append(j + 1);
      circuit["INDUCTANCE_MATRIX"]["MATRIX"].append(1.1e-7);
      circuit["RESISTANCE_MATRIX"]["MATRIX"].append(1e-5);
      Json::Value supply;
      supply["PS_ID"] = j + 1;
      supply["TYPE"] = 1;
      supply["TIME_ID"] = j + 1;
      circuit["POWER_SUPPLIES"].append(supply);
      // sin(w t - lag) = cos(lag) sin(w t) - sin(lag) cos(w t)
      Json::Value f;
      f["TIME_ID"] = j + 1;
      f["OPTION"] = 0;
      f["C0"] = 0;
      f["C3"] = 0.01 * std::cos(set.lags[j] * pi / 180.0);
      f["C4"] = -0.01 * std::sin(set.lags[j] * pi / 180.0);
      f["TCYCLE"] = 0.002;
      f["TEXP"] = 0;
      functions.append(f);
    }
    Json::Value entry;
    entry["CIRCUIT"] = circuit;
    sources.append(entry);
    job["17_Field_Source"] = sources;
    job["18_Time_Function"] = functions;
    job["11_Print_Output"] = Json::Value(Json::objectValue);
    job["16_Material_Properties"]["16_1_3D_Element_Properties"][2].removeMember("ElectricProperty");
    Json::Value& s = job["8_Calculation_Step"];
    s["NO_STEPS"][0] = count;
    s["DELTA_TIME"][0] = 0.002 / per_period;
    s.removeMember("TP_EEC");
    if (correct) {
      s["TP_EEC"]["N_CORRECT"] = set.n_correct;
      s["TP_EEC"]["TP_EEC_OPTION"] = set.option;
      s["TP_EEC"]["SOURCE_CORRECTION"] = 1;
      if (set.n_back != 0) s["TP_EEC"]["N_BACK"] = set.n_back;
      if (set.option >= 3) s["TP_EEC"]["FUNDAMENTAL_FREQUENCY"] = 500;
      for (int32_t j = 1; j <= 3; ++j) s["TP_EEC"]["MAT_IDS_IN_PHASE"][j - 1].append(j);
    }
    job["9_Output_Step"]["OUTPUT_STEP_SET"][0][0] = 1;
    job["9_Output_Step"]["OUTPUT_STEP_SET"][0][1] = count;
  }
  // The supply currents of "output_real_time", one column per phase.
  std::vector<std::vector<double>> phase_currents() const {
    return {real_time_column(2), real_time_column(4), real_time_column(6)};
  }
};

// Amplitude and phase (degrees, of sin(w t + phase)) of the last period of
// samples v taken every 1/24 period from t = dt.
void last_period_phasor(const std::vector<double>& v, double* amplitude, double* phase) {
  const double pi = 3.14159265358979323846;
  double a = 0.0, b = 0.0;
  const size_t first = v.size() - per_period;
  for (size_t k = first; k < v.size(); ++k) {
    const double angle = 2.0 * pi * static_cast<double>(k + 1) / per_period;
    a += 2.0 * v[k] * std::sin(angle) / per_period;
    b += 2.0 * v[k] * std::cos(angle) / per_period;
  }
  *amplitude = std::hypot(a, b);
  *phase = std::atan2(b, a) * 180.0 / pi;
}

// dq: a balanced set (0, 120, 240 degrees), Park transform at 500 Hz, a
// correction every 2 steps (30 degrees, within which the offset turns
// little). Polyphase: three phases lagging by 60 degrees, the middle one the
// third winding reversed, a correction every 4 steps (1/6 period), after
// which the steady state maps phase j to phase j + 1 and the last to minus
// the first. Both reach the steady state of 60 uncorrected periods in 3
// periods (31 and 43 periods to 1e-3 and 1e-4 without), with the three
// currents equal in amplitude and lagging as their voltages do; post-
// processing lists the corrected currents the solve listed.
TEST_F(PhaseCorrectionTest, ThreePhaseWindingsReachTheirSteadyStateInFewerPeriods) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  // With N_BACK the change of a cycle is added to the solution N_BACK steps
  // before its end, and those steps are solved again.
  const PHASE_SET sets[] = {{"dq", 3, 2, {0.0, 120.0, 240.0}, {1, 1, 1}, 0},
                            {"polyphase", -3, -4, {0.0, 60.0, 120.0}, {1, -1, 1}, 0},
                            {"dq rolled back", 3, 2, {0.0, 120.0, 240.0}, {1, 1, 1}, 1},
                            {"polyphase rolled back", -3, -4, {0.0, 60.0, 120.0}, {1, -1, 1}, 2}};
  for (const PHASE_SET& set : sets) {
    SCOPED_TRACE(set.name);
    load_phases(set, 60 * per_period, false);
    job["9_Output_Step"]["OUTPUT_STEP_SET"][0][0] = 60 * per_period;
    ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
    const std::vector<std::vector<double>> plain = phase_currents();
    load_phases(set, 10 * per_period, true);
    ASSERT_EQ(run(), 0) << read_text_file(path("stderr"));
    const std::vector<std::vector<double>> corrected = phase_currents();
    ASSERT_EQ(plain[0].size(), 60u * per_period);
    ASSERT_EQ(corrected[0].size(), 10u * per_period);
    EXPECT_NE(read_text_file(path("check")).find("norm2"), std::string::npos);

    double reference = 0.0, phase0 = 0.0;
    last_period_phasor(plain[0], &reference, &phase0);
    for (int32_t j = 0; j < 3; ++j) {
      SCOPED_TRACE(j);
      EXPECT_GT(periodic_from(plain[j], per_period, 1e-3), 20);
      EXPECT_LE(periodic_from(corrected[j], per_period, 1e-4), 4);
      EXPECT_GT(periodic_from(corrected[j], per_period, 1e-4), 0);
      for (size_t k = 0; k < per_period; ++k)
        EXPECT_NEAR(corrected[j][corrected[j].size() - per_period + k],
                    plain[j][plain[j].size() - per_period + k], 1e-4 * reference)
            << k;
      double amplitude = 0.0, phase = 0.0;
      last_period_phasor(corrected[j], &amplitude, &phase);
      EXPECT_NEAR(amplitude / reference, 1.0, 1e-5);
      const double lag = std::remainder(phase0 - phase - set.lags[j], 360.0);
      EXPECT_NEAR(lag, 0.0, 1e-3);
    }

    // The stored steps with their corrections: the currents of the solve.
    for (int32_t j = 0; j < 3; ++j) {
      const std::vector<double> listed_current = listed("Amplitude(Current)", 1, j + 1);
      ASSERT_EQ(listed_current.size(), corrected[j].size());
      for (size_t k = 0; k < listed_current.size(); ++k)
        EXPECT_NEAR(listed_current[k], corrected[j][k], 1e-5 * reference) << j << " " << k + 1;
    }
  }
}

// What the phase lists cannot take ends the job before the first step,
// naming the fault.
TEST_F(PhaseCorrectionTest, PhaseListsThatCannotBeBuiltAreRefused) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  struct CASE {
    const char* fault;
    void (*edit)(Json::Value& job);
    int exit_code;
    const char* message;
  };
  const CASE cases[] = {
      {"potential correction", [](Json::Value& j) { j["8_Calculation_Step"]["TP_EEC"]["SOURCE_CORRECTION"] = -1; },
       1, "pairs the edge potentials of the sectors of a sliding mesh: it needs a SLIDE_MOTION"},
      {"current supply", [](Json::Value& j) { j["17_Field_Source"][3]["CIRCUIT"]["POWER_SUPPLIES"][1]["TYPE"] = 0; },
       1, "series 2 of MAT_IDS_IN_PHASE is not fed by a voltage-driven supply of a CIRCUIT"},
      {"unknown series", [](Json::Value& j) { j["8_Calculation_Step"]["TP_EEC"]["MAT_IDS_IN_PHASE"][2][0] = 7; },
       1, "series_no 7 is not found"},
      {"unequal phases",
       [](Json::Value& j) {
         Json::Value& rows = j["8_Calculation_Step"]["TP_EEC"]["MAT_IDS_IN_PHASE"];
         rows[0][0] = 1, rows[1][0] = 1, rows[2][0] = 2;
         rows[0].append(2), rows[1].append(3), rows[2].append(3);
         // Series 2 on two supplies: phase 0 lists three currents, phase 1 two.
         j["17_Field_Source"][3]["CIRCUIT"]["CONNECTION_MATRIX"]["IN_CON"] = 0;
         for (int r = 0; r < 3; ++r)
           for (int c = 0; c < 3; ++c)
             j["17_Field_Source"][3]["CIRCUIT"]["CONNECTION_MATRIX"]["MATRIX"][r][c] = r == c ? 1 : 0;
         j["17_Field_Source"][3]["CIRCUIT"]["CONNECTION_MATRIX"]["MATRIX"][1][0] = 1;
       },
       2, "elements in properties are not polynominal."},
  };
  const PHASE_SET dq = {"dq", 3, 2, {0.0, 120.0, 240.0}, {1, 1, 1}, 0};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.fault);
    load_phases(dq, per_period, true);
    c.edit(job);
    EXPECT_EQ(run(), c.exit_code);
    EXPECT_NE(read_text_file(path("stderr")).find(c.message), std::string::npos)
        << read_text_file(path("stderr"));
  }
}

}  // namespace
