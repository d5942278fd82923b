// A transient eddy-current job stored as an asymmetric system
// (MATRIX_ASYMMETRICITY 1) through the console program: its matrix phase
// writes the conductivity block as a pair and the coupling block C3 behind
// it, and since the system itself is symmetric every step's field is the
// one of the symmetric storage.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/conductor_bar.h"
#include "support/job_fixture.h"

namespace {

// The winding of the bar switched on to 100 A beside a conducting box.
std::string job(int32_t asymmetric) {
  return R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1},
    "2_Analysis_Type": {"TRANSIENT": 1},
    "3_Potential_Gauge_Conditions": {"MATRIX_ASYMMETRICITY": )" +
         std::to_string(asymmetric) + R"(},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [3], "DELTA_TIME": [1e-3]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 3, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 0.0001},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 2, "MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": 1e6}}}]},
    "17_Field_Source": [
      {"SDEFCOIL": {"SERIES_ID": 4, "data": [{"MAT_ID": 1, "SMAT_IDS": [11, 12, 13, 14],
                    "CURRENT": 1, "SIGMA": 2e6}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 100, "TEXP": 0}]})";
}

class AsymmetricTransientJob : public JobFolderTest {
 protected:
  int run() {
    const char* program = std::getenv("QVX_BATCH");
    EXPECT_NE(program, nullptr);
    const std::string command =
        "cd '" + folder() + "' && '" + program + "' -f input.json 2> console_err";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The total magnetic energy of every output step.
  std::vector<double> energies() {
    const std::string output = read_text_file(path("output"));
    const std::string heading = "*** Total magnetic energy in regions";
    std::vector<double> values;
    for (size_t at = output.find(heading); at != std::string::npos;
         at = output.find(heading, at + 1)) {
      std::istringstream row(output.substr(output.find("Total", at + heading.size()) + 5));
      double value = 0.0;
      if (row >> value) values.push_back(value);
    }
    return values;
  }
};

}  // namespace

TEST_F(AsymmetricTransientJob, EveryStepMatchesTheSymmetricStorage) {
  std::vector<double> by_storage[2];
  for (int32_t asymmetric : {0, 1}) {
    write_text_file(path("pre_geom"), conductor_bar_mesh());
    write_text_file(path("input.json"), job(asymmetric));
    ASSERT_EQ(run(), 0) << read_text_file(path("console_err"));
    by_storage[asymmetric] = energies();
  }
  ASSERT_EQ(by_storage[0].size(), 3u);
  ASSERT_EQ(by_storage[1].size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_GT(by_storage[0][k], 0.0);
    // Five printed digits.
    EXPECT_NEAR(by_storage[1][k] / by_storage[0][k], 1.0, 1e-4) << k;
  }
}
