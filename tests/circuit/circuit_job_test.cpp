// Whole jobs whose winding is driven by a CIRCUIT power supply, through the
// console program: the surface-defined coil of the conductor bar (series 4,
// its part current 1, so the supply current is the winding current) in a
// box of air. The answers are known without the solver's field: the field
// of the air box is linear in the current (energy I^2 L / 2), follows the
// current at every instant, and the supply equations are those of an R-L
// circuit with the winding's own resistance and inductance.
#include <gtest/gtest.h>
#include <json/json.h>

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

constexpr double pi = 3.14159265358979323846;
// Resistance of the bar: L / (sigma A) = 0.04 / (2e6 x 1e-4).
constexpr double bar_resistance = 2e-4;
// Energies are printed with five digits.
constexpr double printed = 2e-4;
// 50 Hz, the phases 0 and 90 degrees.
const char* const ac_frequency =
    R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": 90,
                                     "PHASE_INTERVAL": 90},)";

struct CIRCUIT_JOB {
  std::string analysis = R"("STATIC": 1)";
  std::string steps = R"("NO_STEPS": [1], "DELTA_TIME": [1.0])";
  std::string output_steps = "[[1, 1, 1]]";
  std::string time_diff;     // TIME_DIFF of "9_Output_Step" (empty: not given)
  std::string convergence;   // members of "5_Convergence_Conditions"
  std::string extra_blocks;  // further blocks, each with a trailing comma
  double part_current = 1.0;
  // The CIRCUIT entry (empty: none) and the time functions.
  std::string circuit;
  std::string time_functions = R"({"TIME_ID": 1, "OPTION": 0, "C0": 100, "TEXP": 0})";
};

std::string job_text(const CIRCUIT_JOB& s) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << s.analysis << "},\n";
  if (!s.convergence.empty()) out << R"("5_Convergence_Conditions": {)" << s.convergence << "},\n";
  out << s.extra_blocks << R"(
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, )"
      << s.steps << R"(},
    "9_Output_Step": {"OUTPUT_STEP_SET": )"
      << s.output_steps << (s.time_diff.empty() ? "" : ", \"TIME_DIFF\": " + s.time_diff) << R"(},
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
      << s.part_current << R"(, "SIGMA": 2e6}]}})";
  if (!s.circuit.empty()) out << ",\n      {\"CIRCUIT\": " << s.circuit << "}";
  out << R"(],
    "18_Time_Function": [)"
      << s.time_functions << "]}";
  return out.str();
}

// A diagonal circuit of one supply on series 4.
std::string one_supply(int32_t type, int32_t time_id, const std::string& resistance = "") {
  std::ostringstream out;
  out << R"({"SERIES_IDS": [4], "CONNECTION_MATRIX": {"IN_CON": 1},)";
  if (!resistance.empty())
    out << R"("RESISTANCE_MATRIX": {"IN_RES": 1, "MATRIX": [)" << resistance << "]},";
  out << R"("POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": )" << type << R"(, "TIME_ID": )" << time_id
      << "}]}";
  return out.str();
}

// The supply current of every Power Sources table, in step order.
std::vector<double> supply_currents(const std::string& output) {
  const std::string heading = "***  Power Sources";
  std::vector<double> values;
  for (size_t at = output.find(heading); at != std::string::npos;
       at = output.find(heading, at + heading.size())) {
    std::istringstream rows(output.substr(at));
    std::string line;
    std::getline(rows, line);
    std::getline(rows, line);
    std::getline(rows, line);
    std::istringstream row(line);
    int32_t id = 0;
    double current = NAN;
    if (row >> id >> current) values.push_back(current);
  }
  return values;
}

// "output_real_time": the three header lines, then per line its step, time
// and values.
struct REAL_TIME_TABLE {
  std::vector<std::string> header;
  std::vector<int32_t> steps;
  std::vector<double> times;
  std::vector<std::vector<double>> values;
};

REAL_TIME_TABLE read_real_time_table(const std::string& text) {
  REAL_TIME_TABLE table;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (table.header.size() < 3) {
      table.header.push_back(line);
      continue;
    }
    std::istringstream row(line);
    int32_t step = 0;
    double time = NAN, value = NAN;
    row >> step >> time;
    table.steps.push_back(step);
    table.times.push_back(time);
    table.values.emplace_back();
    while (row >> value) table.values.back().push_back(value);
  }
  return table;
}

class CircuitJobTest : public JobFolderTest {
 protected:
  // Runs the job; returns "output" when it ended normally and fails the
  // test otherwise.
  std::string run(const CIRCUIT_JOB& job) {
    write_text_file(path("pre_geom"), conductor_bar_mesh());
    write_text_file(path("job.json"), job_text(job));
    EXPECT_NE(std::getenv("QVX_BATCH"), nullptr);
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
    return read_text_file(path("output"));
  }
};

// The field of the air box is linear in the winding current: a supply of
// 100 A gives the energy of the winding given 100 A itself, in a static
// job, and at phase 0 of an AC job whose supply is 100 A cos(wt); 200 A
// gives four times the energy.
TEST_F(CircuitJobTest, CurrentDrivenSupplyGivesTheFieldOfItsCurrent) {
  CIRCUIT_JOB plain;
  plain.part_current = 100.0;
  const std::vector<double> reference = total_energies(run(plain));
  ASSERT_EQ(reference.size(), 1u);
  ASSERT_GT(reference[0], 0.0);

  CIRCUIT_JOB driven;
  driven.circuit = one_supply(0, 1);
  std::string output = run(driven);
  std::vector<double> energy = total_energies(output);
  ASSERT_EQ(energy.size(), 1u) << output;
  EXPECT_NEAR(energy[0] / reference[0], 1.0, 1e-9);
  ASSERT_EQ(supply_currents(output).size(), 1u);
  EXPECT_DOUBLE_EQ(supply_currents(output)[0], 100.0);

  driven.time_functions = R"({"TIME_ID": 1, "OPTION": 0, "C0": 200, "TEXP": 0})";
  energy = total_energies(run(driven));
  ASSERT_EQ(energy.size(), 1u);
  EXPECT_NEAR(energy[0] / reference[0], 4.0, printed);

  CIRCUIT_JOB ac;
  ac.analysis = R"("AC": 1)";
  ac.extra_blocks = ac_frequency;
  ac.circuit = one_supply(0, 1);
  ac.time_functions = R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 100, "PHASE": 0})";
  output = run(ac);
  energy = total_energies(output);
  ASSERT_GE(energy.size(), 1u) << output;
  EXPECT_NEAR(energy[0] / reference[0], 1.0, printed) << output;
}

// Without conductors the field follows the current at every instant: a
// supply current ramping 100 A per step gives at step n the energy of the
// static field at n x 100 A, whatever THETA weighs the steps by.
TEST_F(CircuitJobTest, TransientFieldFollowsTheSupplyCurrent) {
  CIRCUIT_JOB plain;
  plain.part_current = 100.0;
  const std::vector<double> reference = total_energies(run(plain));
  ASSERT_EQ(reference.size(), 1u);

  for (const char* theta : {"0.5", "1"}) {
    SCOPED_TRACE(theta);
    CIRCUIT_JOB ramp;
    ramp.analysis = R"("TRANSIENT": 1)";
    ramp.convergence = std::string(R"("THETA": )") + theta;
    ramp.steps = R"("NO_STEPS": [3], "DELTA_TIME": [0.001])";
    ramp.output_steps = "[[1, 3, 1]]";
    ramp.circuit = one_supply(0, 1);
    ramp.time_functions = R"({"TIME_ID": 1, "OPTION": 0, "C0": 0, "C1": 1e5, "TEXP": 0})";
    const std::string output = run(ramp);
    const std::vector<double> energy = total_energies(output);
    ASSERT_EQ(energy.size(), 3u) << output;
    for (int32_t n = 1; n <= 3; ++n)
      EXPECT_NEAR(energy[n - 1] / reference[0], double(n * n), n * n * printed) << n;
    const std::vector<double> current = supply_currents(output);
    ASSERT_EQ(current.size(), 3u);
    EXPECT_NEAR(current[2], 300.0, 1e-9);
  }
}

// The Power Sources voltage of every table, in step order.
std::vector<double> supply_voltages(const std::string& output) {
  const std::string heading = "***  Power Sources";
  std::vector<double> values;
  for (size_t at = output.find(heading); at != std::string::npos;
       at = output.find(heading, at + heading.size())) {
    std::istringstream rows(output.substr(at));
    std::string line;
    for (int i = 0; i < 3; ++i) std::getline(rows, line);
    std::istringstream row(line);
    int32_t id = 0;
    double current = NAN, voltage = NAN;
    if (row >> id >> current >> voltage) values.push_back(voltage);
  }
  return values;
}

// A static voltage-driven supply sees the resistance alone: the bar's own
// (printed by the source set-up) plus the external one, I = V / R.
TEST_F(CircuitJobTest, StaticVoltageDrivenSupplyCarriesVOverR) {
  CIRCUIT_JOB job;
  job.circuit = one_supply(1, 1, "1e-4");
  job.time_functions = R"({"TIME_ID": 1, "OPTION": 0, "C0": 0.03, "TEXP": 0})";
  const std::string output = run(job);
  const std::vector<double> current = supply_currents(output);
  ASSERT_EQ(current.size(), 1u) << output;
  EXPECT_NEAR(current[0] / (0.03 / (bar_resistance + 1e-4)), 1.0, 1e-5);
  EXPECT_NEAR(supply_voltages(output)[0], 0.03, 1e-12);
  // The real-time line of the one static step holds the same supply row.
  const REAL_TIME_TABLE table = read_real_time_table(read_text_file(path("output_real_time")));
  ASSERT_EQ(table.steps.size(), 1u);
  ASSERT_EQ(table.values[0].size(), 5u);
  EXPECT_NEAR(table.values[0][0], current[0], 1e-5 * current[0]);
  EXPECT_NEAR(table.values[0][1], 0.03, 1e-12);
  // It then drives the field as that current does.
  CIRCUIT_JOB plain;
  plain.part_current = 100.0;
  const std::vector<double> reference = total_energies(run(plain));
  const std::vector<double> energy = total_energies(output);
  ASSERT_EQ(energy.size(), 1u);
  ASSERT_EQ(reference.size(), 1u);
  EXPECT_NEAR(energy[0] / reference[0], 1.0, printed);
}

// At AC the supply sees R + j w L, L = 2 W / I^2 of the static field: its
// current at phase 0 is Re(V / Z), at phase 90 degrees -Im(V / Z).
TEST_F(CircuitJobTest, AcVoltageDrivenSupplySeesTheWindingImpedance) {
  CIRCUIT_JOB plain;
  plain.part_current = 100.0;
  const std::vector<double> reference = total_energies(run(plain));
  ASSERT_EQ(reference.size(), 1u);
  const double inductance = 2.0 * reference[0] / (100.0 * 100.0);
  const double w = 2.0 * pi * 5000.0;
  const double resistance = bar_resistance + 1e-4;

  CIRCUIT_JOB ac;
  ac.analysis = R"("AC": 1)";
  ac.extra_blocks =
      R"("8_2_Calculation_Frequency": {"FREQUENCY": 5000, "INITIAL_PHASE": 0, "LAST_PHSE": 90,
                                       "PHASE_INTERVAL": 90},)";
  ac.circuit = one_supply(1, 1, "1e-4");
  ac.time_functions = R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 0.01, "PHASE": 0})";
  const std::string output = run(ac);
  const std::vector<double> current = supply_currents(output);
  ASSERT_EQ(current.size(), 2u) << output;
  const std::complex<double> expected = 0.01 / std::complex<double>(resistance, w * inductance);
  EXPECT_NEAR(current[0] / expected.real(), 1.0, printed);
  EXPECT_NEAR(current[1] / -expected.imag(), 1.0, printed);
  // "output.json" carries the supply rows; the winding's own voltage
  // (R I + j w L I through its flux) is the supply voltage.
  Json::Value document;
  std::istringstream text(read_text_file(path("output.json")));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &document, nullptr));
  const Json::Value& block = document["postData"]["circuit"];
  EXPECT_NEAR(block["powerSourceData"][0]["current"][1].asDouble() / current[1], 1.0, 1e-5);
  EXPECT_NEAR(block["sourceData"][0]["voltage"][0].asDouble(), 0.01, 1e-6 * 0.01);
}

// A voltage step on the winding. Without conductors the field holds
// Phi = L_w I at every step, whatever THETA, so the circuit rows are the
// theta rule of weight THETA_NETWORK on L dI/dt + R I = V:
// I_n = ((L - (1 - tn) dt R) I_(n-1) + dt V) / (L + tn dt R), backward Euler
// for tn = 1 and the trapezoidal rule for tn = 0.5, up to the solver's
// tolerance.
TEST_F(CircuitJobTest, TransientVoltageStepFollowsTheRlRecurrence) {
  CIRCUIT_JOB plain;
  plain.part_current = 100.0;
  const std::vector<double> reference = total_energies(run(plain));
  ASSERT_EQ(reference.size(), 1u);
  const double inductance = 2.0 * reference[0] / (100.0 * 100.0) + 2e-8;
  const double resistance = bar_resistance + 1e-4;
  const double dt = 2e-5;

  const struct {
    const char* convergence;
    double theta_network;
  } rows[] = {{R"("THETA": 1, "THETA_NETWORK": 1)", 1.0},
              {R"("THETA": 0.5, "THETA_NETWORK": 0.5)", 0.5},
              {R"("THETA": 1, "THETA_NETWORK": 0.5)", 0.5}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.convergence);
    CIRCUIT_JOB step;
    step.analysis = R"("TRANSIENT": 1)";
    step.convergence = row.convergence;
    step.steps = R"("NO_STEPS": [4], "DELTA_TIME": [2e-5])";
    step.output_steps = "[[1, 4, 1]]";
    step.circuit =
        R"({"SERIES_IDS": [4], "CONNECTION_MATRIX": {"IN_CON": 1},
            "INDUCTANCE_MATRIX": {"IN_IND": 1, "MATRIX": [2e-8]},
            "RESISTANCE_MATRIX": {"IN_RES": 1, "MATRIX": [1e-4]},
            "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 1, "TIME_ID": 1}]})";
    step.time_functions = R"({"TIME_ID": 1, "OPTION": 0, "C0": 0.03, "TEXP": 0})";
    const std::string output = run(step);
    const std::vector<double> current = supply_currents(output);
    ASSERT_EQ(current.size(), 4u) << output;
    const double tn = row.theta_network;
    double expected = 0.0;
    for (int32_t n = 0; n < 4; ++n) {
      expected = ((inductance - (1.0 - tn) * dt * resistance) * expected + dt * 0.03) /
                 (inductance + tn * dt * resistance);
      EXPECT_NEAR(current[n] / expected, 1.0, printed) << n;
    }
  }
}

// The first row of every Sources table (the winding, series 4): current,
// voltage and flux, in step order.
std::vector<std::vector<double>> winding_rows(const std::string& output) {
  const std::string heading = "***  Sources";
  std::vector<std::vector<double>> rows;
  for (size_t at = output.find(heading); at != std::string::npos;
       at = output.find(heading, at + heading.size())) {
    std::istringstream lines(output.substr(at));
    std::string line;
    for (int i = 0; i < 3; ++i) std::getline(lines, line);
    std::istringstream row(line);
    int32_t id = 0;
    double current = NAN, voltage = NAN, flux = NAN;
    if (row >> id >> current >> voltage >> flux) rows.push_back({current, voltage, flux});
  }
  return rows;
}

// The real-time table repeats the listing's circuit values of each step it
// writes, while the run goes on: the supply current and voltage and the
// winding's current and flux always; the winding's voltage, which takes the
// time derivative of the field, where both difference the same steps
// (TIME_DIFF 1: the step before). With TIME_DIFF 3 the line of a step
// waits for the step after it; the last step's line comes at the end of
// the stepping, with the difference to the step before.
TEST_F(CircuitJobTest, RealTimeTableRepeatsTheListedCircuitValuesOfEveryStep) {
  for (const char* time_diff : {"1", "3"}) {
    SCOPED_TRACE(time_diff);
    CIRCUIT_JOB step;
    step.analysis = R"("TRANSIENT": 1)";
    step.convergence = R"("THETA": 1)";
    step.steps = R"("NO_STEPS": [4], "DELTA_TIME": [2e-5])";
    step.output_steps = "[[1, 4, 1]]";
    step.time_diff = time_diff;
    step.circuit =
        R"({"SERIES_IDS": [4], "CONNECTION_MATRIX": {"IN_CON": 1},
            "RESISTANCE_MATRIX": {"IN_RES": 1, "MATRIX": [1e-4]},
            "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 1, "TIME_ID": 1}]})";
    step.time_functions = R"({"TIME_ID": 1, "OPTION": 0, "C0": 0.03, "TEXP": 0})";
    const std::string output = run(step);
    const std::vector<double> current = supply_currents(output);
    const std::vector<double> voltage = supply_voltages(output);
    const std::vector<std::vector<double>> winding = winding_rows(output);
    ASSERT_EQ(current.size(), 4u) << output;
    ASSERT_EQ(winding.size(), 4u) << output;

    const REAL_TIME_TABLE table = read_real_time_table(read_text_file(path("output_real_time")));
    ASSERT_EQ(table.header.size(), 3u);
    const std::string steps = "******** *********          ";
    EXPECT_EQ(table.header[0], steps + "Power_Supply-1     Power_Supply-1     " +
                                   "Field_Source-4     Field_Source-4     Field_Source-4     ");
    EXPECT_EQ(table.header[1], steps + "VOLTAGE_GIVEN      VOLTAGE_GIVEN      " +
                                   "SDEFCOIL           SDEFCOIL           SDEFCOIL           ");
    EXPECT_EQ(table.header[2],
              "Step     time               Current(A)         Voltage(V)         "
              "Current(A)         Voltage(V)         Flux(Wb)           ");
    ASSERT_EQ(table.steps.size(), 4u);
    for (size_t k = 0; k < 4u; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(table.steps[k], int32_t(k + 1));
      EXPECT_NEAR(table.times[k], 2e-5 * double(k + 1), 1e-15);
      ASSERT_EQ(table.values[k].size(), 5u);
      const std::vector<double>& v = table.values[k];
      // Both print five digits.
      EXPECT_NEAR(v[0], current[k], 1e-5 * std::abs(current[k]));
      EXPECT_NEAR(v[1], voltage[k], 1e-5 * std::abs(voltage[k]));
      EXPECT_NEAR(v[2], winding[k][0], 1e-5 * std::abs(winding[k][0]));
      EXPECT_NEAR(v[4], winding[k][2], 1e-5 * std::abs(winding[k][2]));
      if (time_diff[0] == '1' || k == 3) {
        EXPECT_NEAR(v[3], winding[k][1], 1e-5 * std::abs(winding[k][1]));
      }
    }
  }
}

// With TIME_DIFF 3 the winding voltage of a line takes the mean of the
// backward differences either side of its step, each over the steps' own
// times: at step 1, after a first step of 2e-5 s and a second one of 1e-5 s
// (a new step group), V3 = R I1 + ((Phi2 - Phi1) / 1e-5 + (Phi1 - Phi0) /
// 2e-5) / 2, while TIME_DIFF 1 differences backwards only:
// V1 = R I1 + (Phi1 - Phi0) / 2e-5. Without an external inductance the
// listed flux is the field's, and Phi0 = 0. The listing takes the same
// window as the table.
TEST_F(CircuitJobTest, RealTimeDerivativeSpansTheStepsAtTheirOwnTimes) {
  CIRCUIT_JOB step;
  step.analysis = R"("TRANSIENT": 1)";
  step.convergence = R"("THETA": 1)";
  step.steps = R"("NO_STEPS": [1, 2], "DELTA_TIME": [2e-5, 1e-5])";
  step.output_steps = "[[1, 3, 1]]";
  step.circuit =
      R"({"SERIES_IDS": [4], "CONNECTION_MATRIX": {"IN_CON": 1},
          "RESISTANCE_MATRIX": {"IN_RES": 1, "MATRIX": [1e-4]},
          "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 1, "TIME_ID": 1}]})";
  step.time_functions = R"({"TIME_ID": 1, "OPTION": 0, "C0": 0.03, "TEXP": 0})";
  step.time_diff = "1";
  const std::string backward_output = run(step);
  const std::vector<std::vector<double>> backward = winding_rows(backward_output);
  ASSERT_EQ(backward.size(), 3u) << backward_output;
  step.time_diff = "3";
  const std::string output = run(step);
  const std::vector<std::vector<double>> winding = winding_rows(output);
  ASSERT_EQ(winding.size(), 3u) << output;
  const REAL_TIME_TABLE table = read_real_time_table(read_text_file(path("output_real_time")));
  ASSERT_EQ(table.steps.size(), 3u);
  EXPECT_NEAR(table.times[0], 2e-5, 1e-15);
  EXPECT_NEAR(table.times[1], 3e-5, 1e-15);
  ASSERT_EQ(table.values[0].size(), 5u);
  const double phi1 = winding[0][2], phi2 = winding[1][2];
  const double expected = backward[0][1] + ((phi2 - phi1) / 1e-5 - phi1 / 2e-5) / 2.0;
  EXPECT_NEAR(table.values[0][3], expected, 1e-4 * std::abs(expected));
  EXPECT_NEAR(winding[0][1], expected, 1e-4 * std::abs(expected));
  EXPECT_GT(std::abs(expected - backward[0][1]), 1e-3 * std::abs(expected));
}

}  // namespace
