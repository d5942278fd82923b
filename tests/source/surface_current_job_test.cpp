// Whole jobs of the console program whose current enters the conductor bar
// (4 x 3 x 3 cells of 1 cm, the bar 1 x 1 cm along x, sigma 2e6 S/m, so
// R = 0.04 / (2e6 x 1e-4) = 2e-4 ohm) through its end face x = L and leaves
// where the bar meets the outer boundary at x = 0. With the skin depth far
// above the bar's width the current density is I / A everywhere: the loss
// is I^2 R (its cycle average I^2 R / 2 in AC), and the field is the field
// of the same current given by a PHICOIL on the same bar.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/conductor_bar.h"
#include "support/job_fixture.h"

namespace {

constexpr double bar_resistance = 2e-4;

struct SURFACE_JOB {
  std::string analysis = R"("AC": 1)";
  std::string source =
      R"({"SUFCUR2": {"SERIES_ID": 1, "data": [{"MAT_IDS": [1], "SMAT_ID": 7, "CURRENT": 1}]}})";
  bool circuit = true;  // a supply of TIME_ID 1 on series 1
  int32_t supply_type = 0;  // 0 current-driven, 1 voltage-driven
  // The circuit's own inductance and resistance of series 1 (H, ohm); both
  // 0: none given.
  double inductance = 0.0, resistance = 0.0;
  std::string time_function = R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1, "PHASE": 0})";
  std::string frequency = "1";
  // AC: the phase steps listed, and the cycle averages in place of them.
  std::string ac_steps = "[[1, 1, 1]]";
  bool average = true;
  // Steps of a transient run: count and length.
  int32_t steps = 2;
  std::string dt = "1.0";
  int32_t pre = 1, make = 1;
};

std::string matrix_key(const char* key, const char* option, double value) {
  std::ostringstream out;
  out.precision(17);
  out << '"' << key << R"(": {")" << option << '"';
  if (value == 0.0)
    out << ": 2}";
  else
    out << R"(: 1, "MATRIX": [)" << value << "]}";
  return out.str();
}

std::string job_text(const SURFACE_JOB& s) {
  const bool ac = s.analysis.find("AC") != std::string::npos;
  std::ostringstream out;
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": )"
      << s.pre << R"(, "MAKE_SYSTEM_MATRICES": )" << s.make
      << R"(, "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << s.analysis << "},\n"
      << (ac ? R"("8_2_Calculation_Frequency": {"FREQUENCY": )" + s.frequency +
                   R"(, "INITIAL_PHASE": 0,
                 "LAST_PHSE": 90, "PHASE_INTERVAL": 90},
               "9_Output_Step": {"OUTPUT_STEP_SET": )" + s.ac_steps + "},"
             : R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [)" +
                   std::to_string(s.steps) + R"(], "DELTA_TIME": [)" + s.dt + R"(]},
               "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )" +
                   std::to_string(s.steps) + R"(, 1]]},)")
      << R"(
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE")"
      << (ac && s.average ? R"(, "AVERAGE": 1)" : "") << R"(},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1, "HEAT": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 0.0001},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1},
       "ElectricProperty": {"conductivity": {"SIGMA": 2e6}}},
      {"MAT_ID": 2, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [)"
      << s.source;
  if (s.circuit)
    out << R"(, {"CIRCUIT": {"SERIES_IDS": [1], )"
        << matrix_key("INDUCTANCE_MATRIX", "IN_IND", s.inductance) << ", "
        << matrix_key("RESISTANCE_MATRIX", "IN_RES", s.resistance)
        << R"(, "CONNECTION_MATRIX": {"IN_CON": 1},
                 "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": )"
        << s.supply_type << R"(, "TIME_ID": 1}]}})";
  out << R"(],
    "18_Time_Function": [)"
      << s.time_function << "]}";
  return out.str();
}

// The "total" heat and total energy of every printed step.
struct RESULTS {
  std::vector<double> heat, energy;
};

std::vector<double> numbers(const Json::Value& values) {
  std::vector<double> out;
  for (const Json::Value& v : values) out.push_back(v.asDouble());
  return out;
}

// Series 1's row (it is alone) of every "Sources" table, in step order.
struct SERIES_ROW {
  double current, voltage, flux;
};
std::vector<SERIES_ROW> series_rows(const std::string& output) {
  const std::string heading = "***  Sources";
  std::vector<SERIES_ROW> rows;
  for (size_t at = output.find(heading); at != std::string::npos;
       at = output.find(heading, at + heading.size())) {
    std::istringstream lines(output.substr(at));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    std::getline(lines, line);
    std::istringstream row(line);
    int32_t id = 0;
    SERIES_ROW r{};
    if (row >> id >> r.current >> r.voltage >> r.flux) rows.push_back(r);
  }
  return rows;
}

std::vector<double> source_fluxes(const std::string& output) {
  std::vector<double> values;
  for (const SERIES_ROW& r : series_rows(output)) values.push_back(r.flux);
  return values;
}

class SurfaceCurrentJobTest : public JobFolderTest {
 protected:
  int32_t run(const SURFACE_JOB& job) {
    write_text_file(path("pre_geom"), conductor_bar_mesh());
    write_text_file(path("job.json"), job_text(job));
    return run_batch_job(folder());
  }
  RESULTS results(const SURFACE_JOB& job) {
    EXPECT_EQ(run(job), 0) << read_text_file(path("stderr"));
    Json::Value root;
    std::ifstream in(path("output.json"));
    in >> root;
    RESULTS r;
    for (const Json::Value& row : root["postData"]["heat"]["heatData"])
      if (row["propertyNum"].asString() == "total") r.heat = numbers(row["heat"]);
    for (const Json::Value& row : root["postData"]["magneticEnergy"]["magneticEnergyData"])
      if (row["propertyNum"].asInt() == 0 && row["propertyNum"].isInt())
        r.energy = numbers(row["energy"]);
    return r;
  }
};

TEST_F(SurfaceCurrentJobTest, CurrentThroughTheEndFaceFlowsUniformlyThroughTheBar) {
  // The field of 1 A through the bar, given by a PHICOIL on the same bar.
  SURFACE_JOB reference;
  reference.analysis = R"("STATIC": 1)";
  reference.source =
      R"({"PHICOIL": {"SERIES_ID": 1, "data": [{"MAT_IDS": [1], "SMAT_ID": 7, "CURRENT": 1, "CAL_Je": 1}]}})";
  reference.circuit = false;
  reference.time_function = R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})";
  const std::vector<double> static_energy = results(reference).energy;
  ASSERT_EQ(static_energy.size(), 2u);
  ASSERT_GT(static_energy[0], 0.0);

  const struct {
    const char* name;
    const char* source;
    bool circuit;
    double current;  // A through the bar at unit supply
  } rows[] = {
      {"SUFCUR2", R"({"SUFCUR2": {"SERIES_ID": 1, "data": [{"MAT_IDS": [1], "SMAT_ID": 7, "CURRENT": 1}]}})",
       true, 1.0},
      {"SUFCUR2 without CURRENT",
       R"({"SUFCUR2": {"SERIES_ID": 1, "data": [{"MAT_IDS": [1], "SMAT_ID": 7}]}})", true, 1.0},
      {"SUFCUR2 of 2 A per ampere",
       R"({"SUFCUR2": {"SERIES_ID": 1, "data": [{"MAT_IDS": [1], "SMAT_ID": 7, "CURRENT": 2}]}})",
       true, 2.0},
      {"SUFCUR of its own time function",
       R"({"SUFCUR": {"SERIES_ID": 1, "TIME_ID": 1, "SMAT_ID": 7, "CURRENT": 1}})", false, 1.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SURFACE_JOB ac;
    ac.source = row.source;
    ac.circuit = row.circuit;
    const RESULTS r = results(ac);
    ASSERT_EQ(r.heat.size(), 1u);
    ASSERT_EQ(r.energy.size(), 1u);
    const double i2 = row.current * row.current;
    // Cycle averages of a peak current I: I^2 R / 2 and half the static energy.
    EXPECT_NEAR(r.heat[0] / (i2 * bar_resistance / 2), 1.0, 1e-6);
    EXPECT_NEAR(r.energy[0] / (i2 * static_energy[0] / 2), 1.0, 1e-5);
  }
}

// A transient run's loss is I^2 R at every step, and the flux of the
// series (the stored vector times the field) is the flux its current links,
// 2 W / I. A later run that only solves takes the stored vectors, and
// refuses them when they are missing or damaged.
TEST_F(SurfaceCurrentJobTest, LaterSolveReadsTheStoredVectorsOrRefusesThem) {
  SURFACE_JOB transient;
  // Backward Euler: Crank-Nicolson rings after the switch-on from 0 A.
  transient.analysis = R"("TRANSIENT": 1}, "5_Convergence_Conditions": {"THETA": 1)";
  transient.time_function = R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})";
  const RESULTS whole = results(transient);
  ASSERT_EQ(whole.heat.size(), 2u);
  for (double q : whole.heat) EXPECT_NEAR(q / bar_resistance, 1.0, 1e-6);
  const std::vector<double> flux = source_fluxes(read_text_file(path("output")));
  ASSERT_EQ(flux.size(), 2u);
  ASSERT_EQ(whole.energy.size(), 2u);
  // Printed with six digits.
  for (size_t n = 0; n < 2; ++n) EXPECT_NEAR(flux[n] / (2.0 * whole.energy[n]), 1.0, 2e-5);
  const std::string stored = read_text_file(path("load_vector_sufcur"));
  ASSERT_GT(stored.size(), 48u + 12u);

  SURFACE_JOB solve_only = transient;
  solve_only.pre = 0;
  solve_only.make = 0;
  const RESULTS again = results(solve_only);
  ASSERT_EQ(again.heat.size(), 2u);
  EXPECT_DOUBLE_EQ(again.heat[1], whole.heat[1]);
  EXPECT_EQ(source_fluxes(read_text_file(path("output"))), flux);

  std::remove(path("load_vector_sufcur").c_str());
  EXPECT_NE(run(solve_only), 0);
  EXPECT_NE(read_text_file(path("stderr")).find("File load_vector_sufcur cannot be opened"),
            std::string::npos)
      << read_text_file(path("stderr"));

  std::string damaged = stored;
  damaged[damaged.size() - 3] = static_cast<char>(damaged[damaged.size() - 3] ^ 0x40);
  write_text_file(path("load_vector_sufcur"), damaged);
  EXPECT_NE(run(solve_only), 0);
  EXPECT_NE(read_text_file(path("stderr")).find("file load_vector_sufcur is damaged"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

// ---- The bar as a branch of a voltage-driven CIRCUIT ------------------------
// The supply drives the bar through the circuit's own inductance and
// resistance: the series current comes out of the solve. The bar adds its
// resistance (closed form) and the inductance of its current's field, which
// a current-driven run lists as flux over current. The circuit's inductance
// makes the time constant (and at AC the skin depth) far longer than the
// diffusion time across the bar, mu0 sigma a^2 = 2.5e-4 s, so the bar's
// current stays uniform and the branch is an R-L circuit.

constexpr double circuit_inductance = 1e-6, circuit_resistance = 3e-4, supply_voltage = 1e-3;

class SurfaceCurrentCircuitJobTest : public SurfaceCurrentJobTest {
 protected:
  // The bar's own inductance: flux over current of a current-driven step.
  double bar_inductance() {
    SURFACE_JOB driven;
    driven.analysis = R"("TRANSIENT": 1}, "5_Convergence_Conditions": {"THETA": 1)";
    driven.time_function = R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})";
    EXPECT_EQ(run(driven), 0) << read_text_file(path("stderr"));
    const std::vector<SERIES_ROW> rows = series_rows(read_text_file(path("output")));
    EXPECT_EQ(rows.size(), 2u);
    return rows.empty() ? NAN : rows.back().flux / rows.back().current;
  }
  SURFACE_JOB voltage_driven() {
    SURFACE_JOB job;
    job.supply_type = 1;
    job.inductance = circuit_inductance;
    job.resistance = circuit_resistance;
    return job;
  }
};

// A voltage step V from a dead branch: the circuit equation L dI/dt + R I =
// V, with THETA weighting the bar's resistance (it is the field's) and
// THETA_NETWORK the circuit's, steps as (L_c + L_b)(I_n - I_n-1) + dt
// [R_b (t I_n + (1 - t) I_n-1) + R_c (s I_n + (1 - s) I_n-1)] = dt V. Every
// listed current follows it and the listed flux is (L_c + L_b) I. Found:
// the currents and fluxes within the listing's six digits (3e-6); the bar
// is 0.75 % of L and 40 % of R.
TEST_F(SurfaceCurrentCircuitJobTest, AVoltageStepDrivesTheBarAlongTheRLRecurrence) {
  const double L = circuit_inductance + bar_inductance();
  ASSERT_GT(L, circuit_inductance);
  const double dt = 1e-3;
  const int32_t steps = 6;
  struct Case {
    double theta, theta_network;
  };
  for (const Case& k : {Case{1.0, 1.0}, Case{1.0, 0.5}, Case{0.5, 0.5}}) {
    SCOPED_TRACE(testing::Message() << "THETA " << k.theta << " THETA_NETWORK " << k.theta_network);
    SURFACE_JOB job = voltage_driven();
    std::ostringstream analysis;
    analysis << R"("TRANSIENT": 1}, "5_Convergence_Conditions": {"THETA": )" << k.theta
             << R"(, "THETA_NETWORK": )" << k.theta_network;
    job.analysis = analysis.str();
    job.steps = steps;
    job.dt = "1e-3";
    job.time_function = R"({"TIME_ID": 1, "OPTION": 0, "C0": 1e-3, "TEXP": 0})";
    ASSERT_EQ(run(job), 0) << read_text_file(path("stderr"));
    const std::vector<SERIES_ROW> rows = series_rows(read_text_file(path("output")));
    ASSERT_EQ(rows.size(), static_cast<size_t>(steps));
    const double t = k.theta, s = k.theta_network;
    const double Rb = bar_resistance, Rc = circuit_resistance;
    double I = 0.0;
    for (int32_t n = 0; n < steps; ++n) {
      SCOPED_TRACE(n + 1);
      I = ((L - dt * (Rb * (1 - t) + Rc * (1 - s))) * I + dt * supply_voltage) /
          (L + dt * (Rb * t + Rc * s));
      EXPECT_NEAR(rows[n].current / I, 1.0, 1e-5);
      EXPECT_NEAR(rows[n].flux / (L * rows[n].current), 1.0, 1e-5);
    }
  }
}

// At AC the branch current is V e^{jp} / (R_c + R_b + j w (L_c + L_b)); the
// currents listed at the phases 0 and 90 degrees are Re I and -Im I (at 20
// and 80 Hz, where w L is 0.25 and 1 times R: within 3e-6). A part whose
// CURRENT is N amperes per ampere of its series acts as N turns: the bar
// adds N^2 R_b and N^2 L_b.
TEST_F(SurfaceCurrentCircuitJobTest, AnACVoltageDrivesTheBarThroughItsImpedance) {
  const double Lb = bar_inductance();
  struct Case {
    double frequency, phase;  // Hz, degrees
    int32_t turns;            // CURRENT of the part
  };
  for (const Case& k : {Case{20.0, 0.0, 1}, Case{80.0, 30.0, 1}, Case{80.0, 30.0, 2}}) {
    SCOPED_TRACE(testing::Message() << k.frequency << " Hz, phase " << k.phase << ", CURRENT "
                                    << k.turns);
    const double n2 = k.turns * k.turns;
    const double L = circuit_inductance + n2 * Lb;
    SURFACE_JOB job = voltage_driven();
    job.source = R"({"SUFCUR2": {"SERIES_ID": 1, "data": [{"MAT_IDS": [1], "SMAT_ID": 7, "CURRENT": )" +
                 std::to_string(k.turns) + "}]}}";
    std::ostringstream f, tf;
    f << k.frequency;
    tf << R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": )" << supply_voltage << R"(, "PHASE": )"
       << k.phase << "}";
    job.frequency = f.str();
    job.time_function = tf.str();
    job.ac_steps = "[[1, 2, 1]]";
    job.average = false;
    ASSERT_EQ(run(job), 0) << read_text_file(path("stderr"));
    const std::vector<SERIES_ROW> rows = series_rows(read_text_file(path("output")));
    ASSERT_EQ(rows.size(), 2u);
    const double w = 2 * M_PI * k.frequency;
    const std::complex<double> I = std::polar(supply_voltage, k.phase * M_PI / 180) /
                                   std::complex<double>(circuit_resistance + n2 * bar_resistance, w * L);
    EXPECT_NEAR(rows[0].current / I.real(), 1.0, 1e-5);
    EXPECT_NEAR(rows[1].current / -I.imag(), 1.0, 1e-5);
  }
}

// The bar as the FEM element of a NETWORK, in a loop with a voltage source,
// a resistor R_c and an inductor L_c (the CIRCUIT's own R and L above):
// the same R-L recurrence in a transient run (THETA 1, THETA_NETWORK 0.5)
// and the same impedance at AC.
TEST_F(SurfaceCurrentCircuitJobTest, ANetworkDrivesTheBarAsItsFemElement) {
  const double L = circuit_inductance + bar_inductance();
  std::ostringstream source;
  source.precision(17);
  source << R"({"SUFCUR2": {"SERIES_ID": 1, "data": [{"MAT_IDS": [1], "SMAT_ID": 7, "CURRENT": 1}]}},
      {"NETWORK": {"REGION_FACTOR": 1, "data": [
        {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
        {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": )"
         << circuit_resistance << R"(},
        {"type": "L", "ID": 4, "START": 3, "END": 4, "INDUCTANCE": )"
         << circuit_inductance << R"(},
        {"type": "FEM", "ID": 3, "START": 4, "END": 1, "SERIES_ID": 1}]}})";
  // The bar's row (ID 3) of each "Network elements" table: its current.
  const auto bar_currents = [](const std::string& output) {
    std::vector<double> currents;
    for (size_t at = output.find("***  Network elements"); at != std::string::npos;
         at = output.find("***  Network elements", at + 1)) {
      std::istringstream lines(output.substr(at));
      std::string line;
      std::getline(lines, line);
      std::getline(lines, line);
      int32_t id = 0;
      double current = 0.0;
      while (std::getline(lines, line)) {
        std::istringstream row(line);
        if (!(row >> id >> current)) break;
        if (id == 3) currents.push_back(current);
      }
    }
    return currents;
  };
  SURFACE_JOB job = voltage_driven();
  job.circuit = false;
  job.source = source.str();
  job.analysis = R"("TRANSIENT": 1}, "5_Convergence_Conditions": {"THETA": 1, "THETA_NETWORK": 0.5)";
  job.steps = 6;
  job.dt = "1e-3";
  job.time_function = R"({"TIME_ID": 1, "OPTION": 0, "C0": 1e-3, "TEXP": 0})";
  ASSERT_EQ(run(job), 0) << read_text_file(path("stderr"));
  const std::vector<double> currents = bar_currents(read_text_file(path("output")));
  ASSERT_EQ(currents.size(), 6u) << read_text_file(path("output"));
  const double dt = 1e-3, Rb = bar_resistance, Rc = circuit_resistance;
  double I = 0.0;
  for (size_t n = 0; n < currents.size(); ++n) {
    SCOPED_TRACE(n + 1);
    I = ((L - dt * Rc * 0.5) * I + dt * supply_voltage) / (L + dt * (Rb + Rc * 0.5));
    EXPECT_NEAR(currents[n] / I, 1.0, 1e-5);
  }
  SURFACE_JOB ac = voltage_driven();
  ac.circuit = false;
  ac.source = source.str();
  ac.frequency = "80";
  ac.time_function = R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1e-3, "PHASE": 30})";
  ac.ac_steps = "[[1, 2, 1]]";
  ac.average = false;
  ASSERT_EQ(run(ac), 0) << read_text_file(path("stderr"));
  const std::vector<double> phases = bar_currents(read_text_file(path("output")));
  ASSERT_EQ(phases.size(), 2u);
  const std::complex<double> Iac = std::polar(supply_voltage, M_PI / 6) /
                                   std::complex<double>(Rc + Rb, 2 * M_PI * 80.0 * L);
  EXPECT_NEAR(phases[0] / Iac.real(), 1.0, 1e-5);
  EXPECT_NEAR(phases[1] / -Iac.imag(), 1.0, 1e-5);
}

// A surface current whose circuit current would come with a second one of
// its own time function ends the job saying what to change.
TEST_F(SurfaceCurrentCircuitJobTest, SeriesTheCircuitCannotDriveAreRefused) {
  struct Case {
    const char* name;
    std::string source;
    bool circuit;
    const char* message;
  };
  const Case cases[] = {
      {"SUFCUR with TIME_ID in a CIRCUIT",
       R"({"SUFCUR": {"SERIES_ID": 1, "TIME_ID": 1, "SMAT_ID": 7, "CURRENT": 1}})", true,
       "SUFCUR SERIES_ID 1 has TIME_ID 1, but the CIRCUIT that names it gives its current. Give "
       "the SUFCUR source TIME_ID 0."},
  };
  for (const Case& c : cases) {
    for (const char* analysis : {R"("AC": 1)", R"("TRANSIENT": 1)"}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << analysis);
      SURFACE_JOB job = voltage_driven();
      job.analysis = analysis;
      job.source = c.source;
      job.circuit = c.circuit;
      if (std::string(analysis).find("TRANSIENT") != std::string::npos)
        job.time_function = R"({"TIME_ID": 1, "OPTION": 0, "C0": 1e-3, "TEXP": 0})";
      EXPECT_NE(run(job), 0);
      const std::string errors = read_text_file(path("stderr"));
      EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
  }
}

}  // namespace
