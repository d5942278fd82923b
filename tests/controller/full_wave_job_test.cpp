// A full-wave AC job (AC 4) through the console program: a winding in a
// dielectric-filled box whose walls hold no tangential field, so no power
// leaves it and the winding's supply sees a pure reactance. The complex
// Poynting theorem fixes that reactance by the stored energies:
// Im(V I*) / 2 = 2 w (Wm - We). The displacement current of the dielectric
// carries the electric energy We; without it (AC 1) the reactance is 2 w Wm
// alone. Stored as an asymmetric system (MATRIX_ASYMMETRICITY) the same
// symmetric system gives the same answer.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/conductor_bar.h"
#include "support/job_fixture.h"

namespace {

constexpr double FREQUENCY = 4e7;

// The winding of the bar on a current supply of 100 A; every material a
// dielectric of relative permittivity 1e4, so that at 40 MHz the box is
// near its first resonance and the electric energy is a large part of the
// stored energy.
std::string job(int32_t ac, int32_t asymmetric) {
  return R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1},
    "2_Analysis_Type": {"AC": )" +
         std::to_string(ac) + R"(},
    "3_Potential_Gauge_Conditions": {"MATRIX_ASYMMETRICITY": )" +
         std::to_string(asymmetric) + R"(},
    "8_2_Calculation_Frequency": {"FREQUENCY": 4e7, "INITIAL_PHASE": 0, "LAST_PHSE": 90,
                                  "PHASE_INTERVAL": 90},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 0.0001},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}, "ElectricProperty": {"permittivity": {"EPS": 1e4}}},
      {"MAT_ID": 2, "MagneticProperty": {"MU": 1}, "ElectricProperty": {"permittivity": {"EPS": 1e4}}}]},
    "17_Field_Source": [
      {"SDEFCOIL": {"SERIES_ID": 4, "data": [{"MAT_ID": 1, "SMAT_IDS": [11, 12, 13, 14],
                    "CURRENT": 1, "SIGMA": 2e6}]}},
      {"CIRCUIT": {"SERIES_IDS": [4], "CONNECTION_MATRIX": {"IN_CON": 1},
                   "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 100, "PHASE": 0}]})";
}

class FullWaveJob : public JobFolderTest {
 protected:
  int run() {
    const char* program = std::getenv("QVX_BATCH");
    EXPECT_NE(program, nullptr);
    const std::string command =
        "cd '" + folder() + "' && '" + program + "' -f input.json 2> console_err";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The totals of the integral averages: magnetic and electric energy (J).
bool integral_average_totals(const std::string& output, double* wm, double* we) {
  const size_t table = output.find("*** Integral average quantities in regions");
  if (table == std::string::npos) return false;
  const size_t total = output.find("Total", table);
  if (total == std::string::npos) return false;
  std::istringstream row(output.substr(total + 5));
  return static_cast<bool>(row >> *wm >> *we);
}

}  // namespace

TEST_F(FullWaveJob, SupplyReactanceFollowsTheStoredMagneticAndElectricEnergy) {
  const double w = 2.0 * M_PI * FREQUENCY;
  const int32_t runs[][2] = {{4, 0}, {4, 1}, {1, 0}};
  for (const auto& run_case : runs) {
    const int32_t ac = run_case[0];
    SCOPED_TRACE(ac);
    SCOPED_TRACE(run_case[1]);
    write_text_file(path("pre_geom"), conductor_bar_mesh());
    write_text_file(path("input.json"), job(ac, run_case[1]));
    ASSERT_EQ(run(), 0) << read_text_file(path("console_err"));
    Json::Value document;
    std::istringstream text(read_text_file(path("output.json")));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &document, nullptr));
    const Json::Value& supply = document["postData"]["circuit"]["powerSourceData"][0];
    const double current = supply["current"][0].asDouble();
    const double reactive = 0.5 * std::fabs(supply["voltage"][1].asDouble()) * current;
    ASSERT_DOUBLE_EQ(current, 100.0);
    double wm = 0.0, we = 0.0;
    if (ac == 4) {
      const std::string output = read_text_file(path("output"));
      ASSERT_TRUE(integral_average_totals(output, &wm, &we)) << output;
      // Near resonance the displacement current stores a good part of the
      // energy, so the check sees it.
      EXPECT_GT(we, 0.2 * wm);
    } else {
      // The plain AC run lists no electric energy: its average magnetic
      // energy is the one printed per phase at the peak, halved.
      const std::string output = read_text_file(path("output"));
      const size_t table = output.find("*** Total magnetic energy in regions");
      ASSERT_NE(table, std::string::npos) << output;
      std::istringstream row(output.substr(output.find("Total", table + 10) + 5));
      ASSERT_TRUE(static_cast<bool>(row >> wm)) << output;
      wm *= 0.5;
    }
    // The listed energies carry five digits.
    EXPECT_NEAR(reactive / (2.0 * w * (wm - we)), 1.0, 1e-4) << reactive;
  }
}
