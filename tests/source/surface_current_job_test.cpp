// Whole jobs of the console program whose current enters the conductor bar
// (4 x 3 x 3 cells of 1 cm, the bar 1 x 1 cm along x, sigma 2e6 S/m, so
// R = 0.04 / (2e6 x 1e-4) = 2e-4 ohm) through its end face x = L and leaves
// where the bar meets the outer boundary at x = 0. With the skin depth far
// above the bar's width the current density is I / A everywhere: the loss
// is I^2 R (its cycle average I^2 R / 2 in AC), and the field is the field
// of the same current given by a PHICOIL on the same bar.
#include <gtest/gtest.h>
#include <json/json.h>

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
  bool circuit = true;  // a current-driven supply of TIME_ID 1 on series 1
  std::string time_function = R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1, "PHASE": 0})";
  int32_t pre = 1, make = 1;
};

std::string job_text(const SURFACE_JOB& s) {
  const bool ac = s.analysis.find("AC") != std::string::npos;
  std::ostringstream out;
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": )"
      << s.pre << R"(, "MAKE_SYSTEM_MATRICES": )" << s.make
      << R"(, "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << s.analysis << "},\n"
      << (ac ? R"("8_2_Calculation_Frequency": {"FREQUENCY": 1, "INITIAL_PHASE": 0,
                 "LAST_PHSE": 90, "PHASE_INTERVAL": 90},
               "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},)"
             : R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [2], "DELTA_TIME": [1.0]},
               "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 2, 1]]},)")
      << R"(
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE")"
      << (ac ? R"(, "AVERAGE": 1)" : "") << R"(},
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
    out << R"(, {"CIRCUIT": {"SERIES_IDS": [1], "INDUCTANCE_MATRIX": {"IN_IND": 2},
                 "RESISTANCE_MATRIX": {"IN_RES": 2}, "CONNECTION_MATRIX": {"IN_CON": 1},
                 "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1}]}})";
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

// The flux column of every "Sources" table (series 1 alone), in step order.
std::vector<double> source_fluxes(const std::string& output) {
  const std::string heading = "***  Sources";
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
    double current = 0.0, voltage = 0.0, flux = 0.0;
    if (row >> id >> current >> voltage >> flux) values.push_back(flux);
  }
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

}  // namespace
