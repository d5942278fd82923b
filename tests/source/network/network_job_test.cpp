// Whole static jobs whose winding is a FEM element of a NETWORK, through the
// console program: the surface-defined coil of the conductor bar (series 4,
// part current 1, so the element current is the winding current) in a box
// of air. The field of the air box is linear in the current, so the energy
// tells the current that the network gave the winding.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/conductor_bar.h"
#include "support/job_fixture.h"

namespace {

// Resistance of the bar: L / (sigma A) = 0.04 / (2e6 x 1e-4).
constexpr double bar_resistance = 2e-4;
// Energies are printed with five digits.
constexpr double printed = 2e-4;

std::string job_text(double part_current, const std::string& network,
                     const std::string& time_functions,
                     const std::string& analysis = R"("STATIC": 1)", int steps = 1, double dt = 1.0,
                     int output_interval = 1) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << analysis << R"(},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [)"
      << steps << R"(], "DELTA_TIME": [)" << dt << R"(]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[)"
      << output_interval << ", " << steps << ", " << output_interval << R"(]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 0.0001},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [
      {"SDEFCOIL": {"SERIES_ID": 4, "data": [{"MAT_ID": 1, "SMAT_IDS": [11, 12, 13, 14],
                    "CURRENT": )"
      << part_current << R"(, "SIGMA": 2e6}]}})";
  if (!network.empty())
    out << ",\n      {\"NETWORK\": {\"REGION_FACTOR\": 1, \"data\": " << network << "}}";
  out << R"(],
    "18_Time_Function": [)"
      << time_functions << "]}";
  return out.str();
}

class NetworkJobTest : public JobFolderTest {
 protected:
  int run(const std::string& job) {
    write_text_file(path("pre_geom"), conductor_bar_mesh());
    write_text_file(path("job.json"), job);
    EXPECT_NE(std::getenv("QVX_BATCH"), nullptr);
    return run_batch_job(folder());
  }
  std::vector<double> energies(const std::string& job) {
    EXPECT_EQ(run(job), 0) << read_text_file(path("console_err"));
    return total_energies(read_text_file(path("output")));
  }
};

// The current of element id in every "Network elements" table, in step
// order.
std::vector<double> element_currents(const std::string& output, int id) {
  const std::string heading = "***  Network elements";
  std::vector<double> values;
  for (size_t at = output.find(heading); at != std::string::npos;
       at = output.find(heading, at + heading.size())) {
    std::istringstream rows(output.substr(at));
    std::string line;
    std::getline(rows, line);
    std::getline(rows, line);
    while (std::getline(rows, line) && !line.empty()) {
      std::istringstream row(line);
      int number = 0;
      double current = NAN;
      if (row >> number >> current && number == id) values.push_back(current);
    }
  }
  return values;
}

const char* const constant_source = R"({"TIME_ID": 1, "OPTION": 0, "C0": 0.03, "TEXP": 0})";

// A source of 0.03 V, a resistor of 1e-4 ohm and the winding in one loop:
// the winding carries 0.03 / (1e-4 + R_bar), and the field is that of the
// winding given this current itself. A D2 diode in the loop instead of the
// resistor carries the current that solves V0 ln(1 + I / I0) + R_bar I = E.
TEST_F(NetworkJobTest, StaticLoopDrivesTheWindingWithItsDcCurrent) {
  const double current = 0.03 / (1e-4 + bar_resistance);
  const std::vector<double> reference = energies(job_text(current, "", constant_source));
  ASSERT_EQ(reference.size(), 1u);
  const std::string loop = R"([
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 1e-4},
      {"type": "FEM", "ID": 3, "START": 3, "END": 1, "SERIES_ID": 4}])";
  const std::vector<double> energy = energies(job_text(1.0, loop, constant_source));
  ASSERT_EQ(energy.size(), 1u);
  EXPECT_NEAR(energy[0] / reference[0], 1.0, printed);
  EXPECT_NE(read_text_file(path("output")).find("Number of independent elements = 1"),
            std::string::npos);

  // The diode law by bisection.
  const double v0 = 0.01, i0 = 1.0, e = 0.03;
  double lo = 0.0, hi = e / bar_resistance;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (v0 * std::log(1.0 + mid / i0) + bar_resistance * mid < e ? lo : hi) = mid;
  }
  const std::vector<double> diode_reference = energies(job_text(lo, "", constant_source));
  const std::string diode = R"([
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "D2", "ID": 2, "START": 2, "END": 3, "V0": 0.01, "I0": 1},
      {"type": "FEM", "ID": 3, "START": 3, "END": 1, "SERIES_ID": 4}])";
  const std::vector<double> diode_energy = energies(job_text(1.0, diode, constant_source));
  ASSERT_EQ(diode_energy.size(), 1u);
  EXPECT_NEAR(diode_energy[0] / diode_reference[0], 1.0, printed);
}

// A switch in series opens between the two load steps (ON until 1.5 s):
// the winding carries V / (R + R_bar + ON_RES) at t = 1 and V / (R + R_bar +
// OFF_RES) at t = 2, listed in the network table and in "output.json".
TEST_F(NetworkJobTest, SwitchOpeningBetweenLoadStepsChangesTheWindingCurrent) {
  const std::string loop = R"([
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 1e-4},
      {"type": "SWITCH", "ID": 4, "START": 3, "END": 4, "ON_RES": 1e-5, "OFF_RES": 1e-2,
       "ON_TIME": [0], "OFF_TIME": [1.5]},
      {"type": "FEM", "ID": 3, "START": 4, "END": 1, "SERIES_ID": 4}])";
  ASSERT_EQ(run(job_text(1.0, loop, constant_source, R"("STATIC": 1)", 2)), 0)
      << read_text_file(path("console_err"));
  const std::string output = read_text_file(path("output"));
  const std::vector<double> fem = element_currents(output, 3);
  ASSERT_EQ(fem.size(), 2u) << output;
  EXPECT_NEAR(std::fabs(fem[0]) / (0.03 / (1e-4 + bar_resistance + 1e-5)), 1.0, 5e-5);
  EXPECT_NEAR(std::fabs(fem[1]) / (0.03 / (1e-4 + bar_resistance + 1e-2)), 1.0, 5e-5);
  // Every element of the loop carries the one loop current.
  EXPECT_NEAR(std::fabs(element_currents(output, 4)[1]), std::fabs(fem[1]),
              1e-6 * std::fabs(fem[1]));
  const std::string json = read_text_file(path("output.json"));
  EXPECT_NE(json.find("networkData"), std::string::npos);
}

// A series R-L-C loop switched onto a constant 1 V at t = 0, beside the
// field (no FEM element): its current follows the underdamped solution of
// L i'' + R i' + i / C = 0 with i(0) = 0, L i'(0) = E,
//   i(t) = E / (L w_d) exp(-a t) sin(w_d t), a = R / (2 L), w_d^2 = 1 / (L C) - a^2,
// to the second order of the trapezoidal steps (THETA_NETWORK 0.5), and the
// capacitor voltage follows C dv/dt = -i.
TEST_F(NetworkJobTest, RlcLoopStepFollowsItsOde) {
  const double e = 1.0, r = 1.0, l = 1e-3, c = 1e-3, dt = 1e-5;
  const int steps = 300, every = 30;
  const std::string loop = R"([
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 1},
      {"type": "L", "ID": 3, "START": 3, "END": 4, "INDUCTANCE": 1e-3},
      {"type": "C", "ID": 4, "START": 4, "END": 1, "CAPACITANCE": 1e-3}])";
  const char* const unit_source = R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})";
  ASSERT_EQ(
      run(job_text(1.0, loop, unit_source, R"("STATIC": 0, "TRANSIENT": 1)", steps, dt, every)), 0)
      << read_text_file(path("stderr"));
  const std::string output = read_text_file(path("output"));
  const std::vector<double> current = element_currents(output, 2);
  ASSERT_EQ(current.size(), static_cast<size_t>(steps / every)) << output;
  const double a = r / (2 * l), wd = std::sqrt(1.0 / (l * c) - a * a);
  const double peak = e / (l * wd);
  for (size_t k = 0; k < current.size(); ++k) {
    const double t = static_cast<double>((k + 1) * every) * dt;
    const double exact = e / (l * wd) * std::exp(-a * t) * std::sin(wd * t);
    EXPECT_NEAR(std::fabs(current[k]), exact, 2e-4 * peak) << "t = " << t;
  }
}

// A switch in an R-L loop opens at 1 ms and closes again at 1.5 ms of a
// period of 2 ms: the loop current follows the trapezoidal recurrence
//   (L + dt R(t_n)) I_n ... with R(t) = R + R_switch(t) taken just before
// t_n on the new side and just after t_(n-1) on the old side (THETA_NETWORK
// 0.5), through the edges and across the period.
TEST_F(NetworkJobTest, SwitchScheduleOfATransientRunFollowsTheRecurrence) {
  const double r = 1.0, l = 1e-3, dt = 1e-5, on = 0.1, off = 10.0;
  const int steps = 300, every = 10;
  const std::string loop = R"([
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 1},
      {"type": "L", "ID": 3, "START": 3, "END": 4, "INDUCTANCE": 1e-3},
      {"type": "SWITCH", "ID": 5, "START": 4, "END": 1, "ON_RES": 0.1, "OFF_RES": 10,
       "CYCLE": 2e-3, "ON_TIME": [0, 1.5e-3], "OFF_TIME": [1e-3, 2e-3]}])";
  const char* const unit_source = R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})";
  ASSERT_EQ(
      run(job_text(1.0, loop, unit_source, R"("STATIC": 0, "TRANSIENT": 1)", steps, dt, every)), 0)
      << read_text_file(path("stderr"));
  const std::vector<double> current = element_currents(read_text_file(path("output")), 2);
  ASSERT_EQ(current.size(), static_cast<size_t>(steps / every));
  const auto switch_at = [&](double t, int side) {
    const double x = std::fmod(t + side * 1e-12, 2e-3);
    return (x <= 1e-3 || x >= 1.5e-3) ? on : off;
  };
  double expected = 0.0;
  for (int n = 1; n <= steps; ++n) {
    const double t = n * dt, t0 = (n - 1) * dt;
    expected = ((l - 0.5 * dt * (r + switch_at(t0, 1))) * expected + dt * 1.0) /
               (l + 0.5 * dt * (r + switch_at(t, -1)));
    if (n % every == 0) {
      EXPECT_NEAR(std::fabs(current[static_cast<size_t>(n / every - 1)]) / expected, 1.0, 5e-5)
          << "t = " << t;
    }
  }
}

// A capacitor charged either way round (SETV of either sign) discharges
// through a resistor: R i = v and C dv/dt = -i by backward Euler steps
// (THETA_NETWORK 1, which holds R i = v at every step from the charged
// start), i_n = (v0 / R) / (1 + dt / RC)^n; the charge of -2 V drives minus
// the current of +2 V.
TEST_F(NetworkJobTest, ChargedCapacitorDischargesEitherWayRound) {
  const double r = 1.0, c = 1e-3, dt = 1e-5;
  const int steps = 100, every = 10;
  std::vector<double> currents[2];
  const double charges[2] = {2.0, -2.0};
  for (int k = 0; k < 2; ++k) {
    std::ostringstream loop;
    loop << R"([{"type": "R", "ID": 2, "START": 1, "END": 2, "RESISTANCE": 1},
                {"type": "C", "ID": 4, "START": 2, "END": 1, "CAPACITANCE": 1e-3,
                 "SETV": {"INITIAL_VOLTAGE": )"
         << charges[k] << "}}]";
    std::string job = job_text(1.0, loop.str(), constant_source, R"("STATIC": 0, "TRANSIENT": 1)",
                               steps, dt, every);
    job.insert(job.find("\"8_Calculation_Step\""),
               R"("5_Convergence_Conditions": {"THETA": 1, "THETA_NETWORK": 1},
    )");
    ASSERT_EQ(run(job), 0) << read_text_file(path("stderr"));
    currents[k] = element_currents(read_text_file(path("output")), 2);
    ASSERT_EQ(currents[k].size(), static_cast<size_t>(steps / every));
  }
  for (int n = every; n <= steps; n += every) {
    const size_t at = static_cast<size_t>(n / every - 1);
    const double expected = 2.0 / r / std::pow(1.0 + dt / (r * c), n);
    EXPECT_NEAR(std::fabs(currents[0][at]) / expected, 1.0, 5e-5) << n;
    EXPECT_NEAR(currents[1][at] / currents[0][at], -1.0, 1e-9) << n;
  }
}

// The network's unknown lists travel through the work file "potentials":
// a job whose solve and post-processing run in a second run, from the work
// files of the first, lists the currents of the job run at once.
TEST_F(NetworkJobTest, SolveFromAnEarlierRunsWorkFilesGivesTheSameCurrents) {
  const std::string loop = R"([
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 1e-4},
      {"type": "C", "ID": 4, "START": 3, "END": 4, "CAPACITANCE": 2, "SETV": {"INITIAL_VOLTAGE": -0.01}},
      {"type": "FEM", "ID": 3, "START": 4, "END": 1, "SERIES_ID": 4}])";
  const std::string whole =
      job_text(1.0, loop, constant_source, R"("STATIC": 0, "TRANSIENT": 1)", 5, 1e-4, 1);
  ASSERT_EQ(run(whole), 0) << read_text_file(path("stderr"));
  const std::vector<double> at_once = element_currents(read_text_file(path("output")), 3);
  ASSERT_EQ(at_once.size(), 5u);
  EXPECT_NE(at_once[0], 0.0);
  const std::string phases = R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1)";
  std::string first = whole, second = whole;
  first.replace(
      first.find(phases), phases.size(),
      R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 0, "POST_PROCESSING": 0)");
  second.replace(
      second.find(phases), phases.size(),
      R"("PRE_PROCESSING": 0, "MAKE_SYSTEM_MATRICES": 0, "SOLVE_EQUATION": 1, "POST_PROCESSING": 1)");
  ASSERT_EQ(run(first), 0) << read_text_file(path("stderr"));
  ASSERT_EQ(run(second), 0) << read_text_file(path("stderr"));
  const std::vector<double> later = element_currents(read_text_file(path("output")), 3);
  ASSERT_EQ(later.size(), 5u);
  for (size_t k = 0; k < later.size(); ++k) EXPECT_EQ(later[k], at_once[k]) << k;
}

// The winding of the field model in a loop with a capacitor: the loop
// rings at the frequency of the winding's inductance from the field, L = 2 W
// / I^2 of a static run, with the bar's own resistance: the current, zero
// at t = 0, first changes sign at t = pi / w_d, w_d^2 = 1 / (L C) - (R / 2 L)^2.
TEST_F(NetworkJobTest, WindingAndCapacitorRingAtTheFieldInductance) {
  const std::vector<double> reference = energies(job_text(100.0, "", constant_source));
  ASSERT_EQ(reference.size(), 1u);
  const double l = 2.0 * reference[0] / (100.0 * 100.0);
  const double a = bar_resistance / (2.0 * l);
  const double w0 = 10.0 * a;
  const double c = 1.0 / (l * w0 * w0);
  const double wd = std::sqrt(w0 * w0 - a * a);
  const int steps = 66;
  const double dt = (3.14159265358979323846 / wd) / 60.0;
  std::ostringstream loop;
  loop.precision(17);
  loop << R"([{"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
              {"type": "C", "ID": 2, "START": 2, "END": 3, "CAPACITANCE": )"
       << c << R"(},
              {"type": "FEM", "ID": 3, "START": 3, "END": 1, "SERIES_ID": 4}])";
  ASSERT_EQ(run(job_text(1.0, loop.str(), constant_source, R"("STATIC": 0, "TRANSIENT": 1)", steps,
                         dt, 1)),
            0)
      << read_text_file(path("stderr"));
  const std::vector<double> current = element_currents(read_text_file(path("output")), 3);
  ASSERT_EQ(current.size(), static_cast<size_t>(steps));
  // The first sign change, between steps by linear interpolation.
  double crossing = 0.0;
  for (size_t k = 1; k < current.size() && crossing == 0.0; ++k)
    if (current[k] * current[k - 1] < 0.0)
      crossing = (static_cast<double>(k) + current[k - 1] / (current[k - 1] - current[k])) * dt;
  ASSERT_GT(crossing, 0.0);
  EXPECT_NEAR(crossing / (3.14159265358979323846 / wd), 1.0, 2e-3);
}

// The R-L-C loop at 50 Hz with the winding in it, driven by 1 V cos(w t):
// its current is V / Z, Z = R + R_bar + j (w (L + L_w) - 1 / (w C)), L_w =
// 2 W / I^2 of a static run; the listing shows Re(I) at phase 0 and -Im(I)
// at phase 90 degrees (the loop may run either way round: both with one
// sign).
TEST_F(NetworkJobTest, RlcLoopAtAcCarriesVOverItsImpedance) {
  const std::vector<double> reference = energies(job_text(100.0, "", constant_source));
  ASSERT_EQ(reference.size(), 1u);
  const double winding = 2.0 * reference[0] / (100.0 * 100.0);
  const std::string loop = R"([
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 1e-3},
      {"type": "L", "ID": 3, "START": 3, "END": 4, "INDUCTANCE": 1e-6},
      {"type": "C", "ID": 4, "START": 4, "END": 5, "CAPACITANCE": 0.1},
      {"type": "FEM", "ID": 5, "START": 5, "END": 1, "SERIES_ID": 4}])";
  std::string job =
      job_text(1.0, loop, R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 0.01, "PHASE": 0})",
               R"("STATIC": 0, "AC": 1)");
  job.insert(job.find("\"9_Output_Step\""),
             R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": 90,
                                          "PHASE_INTERVAL": 90},
    )");
  ASSERT_EQ(run(job), 0) << read_text_file(path("stderr"));
  const std::vector<double> current = element_currents(read_text_file(path("output")), 2);
  ASSERT_EQ(current.size(), 2u);
  const double w = 2.0 * 3.14159265358979323846 * 50.0;
  const std::complex<double> z(1e-3 + bar_resistance, w * (1e-6 + winding) - 1.0 / (w * 0.1));
  const std::complex<double> expected = 0.01 / z;
  const double sign = current[0] * expected.real() < 0.0 ? -1.0 : 1.0;
  EXPECT_NEAR(sign * current[0] / expected.real(), 1.0, 2e-4);
  EXPECT_NEAR(sign * current[1] / -expected.imag(), 1.0, 2e-4);
}

// A half-wave rectifier: a source of 30 mV at 50 Hz drives the winding
// through a D1 diode (1e-4 ohm forward, 1e3 ohm backward). The winding's
// time constant L_w / R is far below the period, so the diode passes
// V / (R_bar + R1) on the forward half-waves and blocks the others (the
// winding's current dies out just past each zero of the source): the
// current is never below the backward leakage -V / (R2 + R_bar).
TEST_F(NetworkJobTest, HalfWaveRectifierPassesOnlyForwardCurrent) {
  const std::string loop = R"([
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "D1", "ID": 2, "START": 2, "END": 3, "R1": 1e-4, "R2": 1e3},
      {"type": "FEM", "ID": 3, "START": 3, "END": 1, "SERIES_ID": 4}])";
  const char* const sine =
      R"({"TIME_ID": 1, "OPTION": 0, "C0": 0, "C3": 0.03, "TCYCLE": 0.02, "TEXP": 1})";
  const int steps = 60;
  const double dt = 5e-4;
  std::string job = job_text(1.0, loop, sine, R"("STATIC": 0, "TRANSIENT": 1)", steps, dt, 1);
  job.insert(job.find("\"8_Calculation_Step\""),
             R"("5_Convergence_Conditions": {"5_2_Nonlinear_Convergence_Condition":
        {"NON_LINEAR_CONV": 1e-8, "NO_ITERATIONS": 30, "NON_LINEAR_METHOD": 0}},
    )");
  ASSERT_EQ(run(job), 0) << read_text_file(path("stderr"));
  const std::vector<double> current = element_currents(read_text_file(path("output")), 2);
  ASSERT_EQ(current.size(), static_cast<size_t>(steps));
  // The loop may run either way round: the forward direction is the sign of
  // the first forward half-wave.
  const double sign = current[4] < 0.0 ? -1.0 : 1.0;
  const double peak = 0.03 / (bar_resistance + 1e-4);
  for (int n = 1; n <= steps; ++n) {
    const double v = 0.03 * std::sin(2.0 * 3.14159265358979323846 * 50.0 * n * dt);
    const double i = sign * current[static_cast<size_t>(n - 1)];
    EXPECT_GE(i, -0.03 / (1e3 + bar_resistance) * (1.0 + 1e-3)) << n;
    if (v > 0.1 * 0.03) {
      EXPECT_NEAR(i, v / (bar_resistance + 1e-4), 0.03 * peak) << n;
    }
    if (v < -0.1 * 0.03) {
      EXPECT_LE(i, 0.0) << n;
    }
  }
}

// What is not built stays refused, named, before any field is computed:
// a diode in an AC run.
TEST_F(NetworkJobTest, AcDiodeIsRefusedNamingWhatIsMissing) {
  const std::string loop = R"([
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "D1", "ID": 2, "START": 2, "END": 3, "R1": 0.01, "R2": 1e6},
      {"type": "FEM", "ID": 3, "START": 3, "END": 1, "SERIES_ID": 4}])";
  std::string job =
      job_text(1.0, loop, R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1, "PHASE": 0})",
               R"("STATIC": 0, "AC": 1)");
  job.insert(job.find("\"9_Output_Step\""),
             R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": 90,
                                          "PHASE_INTERVAL": 90},
    )");
  EXPECT_EQ(run(job), 2);
  EXPECT_NE(read_text_file(path("stderr"))
                .find("nonlinear network elements (D1, D2, EQ, TAB) in AC runs"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

}  // namespace
