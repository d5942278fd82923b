// A magnetostatic job driven by each meshed-conductor source kind, through
// the console program's run: a bar of conductor across an air box (4 x 3 x
// 3 cells of 1 cm), its current entering and leaving through the outer
// boundary. The conductor's resistance L / (sigma A) where the kind has one,
// and a converged field solve.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include <sys/wait.h>

#include <cstdlib>

#include "support/job_fixture.h"

namespace {

constexpr int32_t nx = 4, ny = 3, nz = 3;
constexpr double h = 0.01;

int32_t node_id(int32_t i, int32_t j, int32_t k) { return (k * (ny + 1) + j) * (nx + 1) + i + 1; }

// Bar cells (j = k = 1) of material 1, air of material 2; quads with
// surface ids: 7 the bar's x = L end, 11 / 13 its y sides, 14 / 12 its z
// sides (the last two written turned over).
std::string bar_mesh() {
  std::ostringstream out;
  out << "GRID\n";
  for (int32_t k = 0; k <= nz; ++k)
    for (int32_t j = 0; j <= ny; ++j)
      for (int32_t i = 0; i <= nx; ++i)
        out << node_id(i, j, k) << " " << i * h << " " << j * h << " " << k * h << "\n";
  out << "-1\nCONC\n";
  int32_t n = 0;
  for (int32_t k = 0; k < nz; ++k)
    for (int32_t j = 0; j < ny; ++j)
      for (int32_t i = 0; i < nx; ++i)
        out << ++n << " 308 " << (j == 1 && k == 1 ? 1 : 2) << " " << node_id(i, j, k) << " "
            << node_id(i + 1, j, k) << " " << node_id(i + 1, j + 1, k) << " " << node_id(i, j + 1, k)
            << " " << node_id(i, j, k + 1) << " " << node_id(i + 1, j, k + 1) << " "
            << node_id(i + 1, j + 1, k + 1) << " " << node_id(i, j + 1, k + 1) << "\n";
  out << ++n << " 204 7 " << node_id(4, 1, 1) << " " << node_id(4, 2, 1) << " " << node_id(4, 2, 2)
      << " " << node_id(4, 1, 2) << "\n";
  for (int32_t i = 0; i < nx; ++i) {
    out << ++n << " 204 11 " << node_id(i, 1, 1) << " " << node_id(i + 1, 1, 1) << " "
        << node_id(i + 1, 1, 2) << " " << node_id(i, 1, 2) << "\n";
    out << ++n << " 204 13 " << node_id(i, 2, 1) << " " << node_id(i + 1, 2, 1) << " "
        << node_id(i + 1, 2, 2) << " " << node_id(i, 2, 2) << "\n";
    out << ++n << " 204 14 " << node_id(i, 1, 1) << " " << node_id(i, 2, 1) << " "
        << node_id(i + 1, 2, 1) << " " << node_id(i + 1, 1, 1) << "\n";
    out << ++n << " 204 12 " << node_id(i, 1, 2) << " " << node_id(i, 2, 2) << " "
        << node_id(i + 1, 2, 2) << " " << node_id(i + 1, 1, 2) << "\n";
  }
  out << "-1\n";
  return out.str();
}

std::string job(const std::string& source, int32_t regularization) {
  return R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 0},
    "2_Analysis_Type": {"STATIC": 1},
    "3_Potential_Gauge_Conditions": {"REGULARIZATION": )" +
         std::to_string(regularization) + R"(},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 0.0001},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [)" +
         source + R"(],
    "18_Time_Function": []})";
}

class ConductorJobTest : public JobFolderTest {
 protected:
  // QvexBatch in the job folder, one process per job; its standard error in
  // "console_err".
  int run() {
    const char* program = std::getenv("QVX_BATCH");
    EXPECT_NE(program, nullptr);
    const std::string command =
        "cd '" + folder() + "' && '" + program + "' -f input.json 2> console_err";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(ConductorJobTest, MagnetostaticJobRunsWithEachConductorSource) {
  const struct {
    const char* name;
    const char* source;
    const char* resistance;
    int32_t regularization;
  } rows[] = {
      {"DCCURR",
       R"({"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [1], "SIGMA": [2e6], "SMAT_ID": 7, "CURRENT": 100}})",
       // L / (sigma A) = 0.04 / (2e6 x 1e-4)
       "**** DC_current resistance (calculated from conductance ) of source series ID 1 is  2.00000e-04", 0},
      {"PHICOIL",
       R"({"PHICOIL": {"SERIES_ID": 2, "data": [{"MAT_IDS": [1], "SMAT_ID": 7, "CURRENT": 1, "SIGMA": 2e6}]}})",
       // Joule power at 1 A: the resistance.
       "**** Phi_coil resistance (calculated from conductance ) of source series ID 2 is  2.00000e-04", 0},
      {"ELMCUR",
       R"({"ELMCUR": {"SERIES_ID": 3, "data": [{"MAT_ID": 1, "IN_SURFACE": 6, "OUT_SURFACE": 4, "CURRENT": 1, "SIGMA": 2e6}]}})",
       "**** Internal resistance (calculated from conductance ) of source series ID 3 is  2.00000e-04", 0},
      {"ELMCUR regularized",
       R"({"ELMCUR": {"SERIES_ID": 3, "data": [{"MAT_ID": 1, "IN_SURFACE": 6, "OUT_SURFACE": 4, "CURRENT": 1, "SIGMA": 2e6}]}})",
       "**** Internal resistance (calculated from conductance ) of source series ID 3 is  2.00000e-04", 1},
      {"SDEFCOIL",
       R"({"SDEFCOIL": {"SERIES_ID": 4, "data": [{"MAT_ID": 1, "SMAT_IDS": [11, 12, 13, 14], "CURRENT": -1, "SIGMA": 2e6}]}})",
       "**** S_def_coil resistance (calculated from conductance ) of source series ID 4 is  2.00000e-04", 0},
      {"SDEFCOIL regularized",
       R"({"SDEFCOIL": {"SERIES_ID": 4, "data": [{"MAT_ID": 1, "SMAT_IDS": [11, 12, 13, 14], "CURRENT": -1, "SIGMA": 2e6}]}})",
       "**** S_def_coil resistance (calculated from conductance ) of source series ID 4 is  2.00000e-04", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write_text_file(path("pre_geom"), bar_mesh());
    write_text_file(path("input.json"), job(row.source, row.regularization));
    const int code = run();
    // The rows of "output.json" that the step listing writes belong to the
    // result files, not in this build: the job then ends there, after its
    // field solve.
    const std::string err = read_text_file(path("console_err"));
    if (code != 0)
      EXPECT_TRUE(code == 2 && err.find("json_add_source_circuit_value") != std::string::npos)
          << code << " " << err;
    const std::string output = read_text_file(path("output"));
    EXPECT_NE(output.find(row.resistance), std::string::npos) << output;
    // The field solve has a source term and converges.
    const size_t step = output.find("----- Time step     1");
    ASSERT_NE(step, std::string::npos) << output;
    EXPECT_NE(output.find("*** ICCG converges ***", step), std::string::npos) << output;
    EXPECT_EQ(read_text_file(path("check")).find("RHS of equation=0"), std::string::npos);
    EXPECT_EQ(output.find("--- Calculation of regularization potential -----") != std::string::npos,
              row.regularization != 0);
  }
}

}  // namespace
