// Whole jobs across quadrilateral/triangle joints (QUAD_TRI 1): a box whose
// lower half in x is meshed with hexahedra and upper half with tetrahedra,
// the two meeting at x = L with quadrilaterals against pairs of triangles.
#include <gtest/gtest.h>

#include <json/json.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

constexpr double kL = 0.02;  // m, the length of each half and the box's width

// n cells a side in each half; cells with i < n are hexahedra (MAT_ID 1), the
// rest six tetrahedra each (MAT_ID 2), split around the cell's diagonal so
// that neighbouring cells share their face diagonals. all_hexa: hexahedra
// throughout (the conforming reference).
std::string box_mesh(int n, int kind) {  // 0 hexa, 1 mixed, 2 tetra
  const bool all_hexa = kind == 0;
  const double h = kL / n;
  const int nx = 2 * n;
  auto id = [&](int i, int j, int k) { return (k * (n + 1) + j) * (nx + 1) + i + 1; };
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= nx; ++i) out << id(i, j, k) << ' ' << h * i << ' ' << h * j << ' ' << h * k << '\n';
  out << "-1\nCONC\n";
  int number = 0;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < nx; ++i) {
        const int material = i < n ? 1 : 2;
        if (all_hexa || (i < n && kind == 1)) {
          out << ++number << " 308 " << material << ' ' << id(i, j, k) << ' ' << id(i + 1, j, k)
              << ' ' << id(i + 1, j + 1, k) << ' ' << id(i, j + 1, k) << ' ' << id(i, j, k + 1)
              << ' ' << id(i + 1, j, k + 1) << ' ' << id(i + 1, j + 1, k + 1) << ' '
              << id(i, j + 1, k + 1) << '\n';
          continue;
        }
        // Six tetrahedra from corner (0,0,0) to (1,1,1), one per order in
        // which the axes are stepped; each is turned to a positive volume.
        const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        for (const auto& o : orders) {
          std::array<std::array<int, 3>, 4> c{};
          c[0] = {0, 0, 0};
          for (int s = 0; s < 3; ++s) {
            c[s + 1] = c[s];
            c[s + 1][o[s]] = 1;
          }
          auto d = [&](int a, int b) { return c[a][b] - c[0][b]; };
          const int det = d(1, 0) * (d(2, 1) * d(3, 2) - d(2, 2) * d(3, 1)) -
                          d(1, 1) * (d(2, 0) * d(3, 2) - d(2, 2) * d(3, 0)) +
                          d(1, 2) * (d(2, 0) * d(3, 1) - d(2, 1) * d(3, 0));
          if (det < 0) std::swap(c[2], c[3]);
          out << ++number << " 304 " << material;
          for (const auto& p : c) out << ' ' << id(i + p[0], j + p[1], k + p[2]);
          out << '\n';
        }
      }
  out << "-1\n";
  return out.str();
}

// Both halves magnetised along x (1.2 T, MU 1). The ends x = 0 and x = 2L
// take the natural condition (H x n = 0), the sides B . n = 0: the field is
// B = 1.2 T along x throughout, with H = 0.
std::string job(int quad_tri) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"STATIC": 1},
    "4_Shape_Function_Order_Added_Features": {"QUAD_TRI": )"
      << quad_tri << R"(},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-12},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 2, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 0,
                         "data": [{"MAT_ID": 1, "MXYZ": [1.2, 0.3, 0]}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0}]})";
  return out.str();
}

// The energy of one material (MAT_ID) in "output.json".
double energy(const std::string& document, int material) {
  Json::Value root;
  EXPECT_TRUE(Json::Reader().parse(document, root));
  for (const Json::Value& row : root["postData"]["magneticEnergy"]["magneticEnergyData"])
    if (row["propertyNum"].isInt() && row["propertyNum"].asInt() == material)
      return row["energy"][0].asDouble();
  ADD_FAILURE() << "no energy row for MAT_ID " << material;
  return 0.0;
}

class QuadTriJobTest : public JobFolderTest {
 protected:
  int run(const std::string& mesh, const std::string& text) {
    write_text_file(path("pre_geom"), mesh);
    write_text_file(path("job.json"), text);
    return run_batch_job(folder());
  }
};

// A magnet fills the hexahedral half, air the tetrahedral one; the flux
// crosses the joints both ways and returns along the walls. Refined, the
// air's energy on the joined mesh converges at the order of the hexahedral
// mesh to the same limit; a solve from the stored mesh gives the same.
TEST_F(QuadTriJobTest, EnergyConvergesToTheConformingMeshesLimit) {
  std::vector<double> hexa, mixed;
  for (int n : {2, 4, 8}) {
    ASSERT_EQ(run(box_mesh(n, 0), job(0)), 0) << read_text_file(path("console_err"));
    hexa.push_back(energy(read_text_file(path("output.json")), 2));
    ASSERT_EQ(run(box_mesh(n, 1), job(1)), 0) << read_text_file(path("console_err"));
    mixed.push_back(energy(read_text_file(path("output.json")), 2));
  }
  // Order and Richardson limit of each sequence (h halved each time).
  auto order = [](const std::vector<double>& e) {
    return std::log2((e[1] - e[0]) / (e[2] - e[1]));
  };
  auto limit = [](const std::vector<double>& e) {
    const double r = (e[1] - e[0]) / (e[2] - e[1]);
    return e[2] + (e[2] - e[1]) / (r - 1.0);
  };
  EXPECT_NEAR(order(mixed), order(hexa), 0.1);
  EXPECT_GT(order(mixed), 1.4);
  EXPECT_NEAR(limit(mixed), limit(hexa), 2e-3 * limit(hexa));
  // Each joined mesh is as close to the limit as the hexahedral mesh of
  // its size (within a tenth of the latter's own error).
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(mixed[i], hexa[i], 0.1 * (limit(hexa) - hexa[i])) << i;
  // The joints travel in the mesh work file: the solve alone reads them.
  std::string solve_only = job(1);
  const std::string phases = R"("PRE_PROCESSING": 1)";
  solve_only.replace(solve_only.find(phases), phases.size(), R"("PRE_PROCESSING": 0)");
  write_text_file(path("job.json"), solve_only);
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
  EXPECT_EQ(energy(read_text_file(path("output.json")), 2), mixed[2]);
}

// Without QUAD_TRI the joined mesh would be two boxes with walls between
// them (the air's energy exactly 0): it is refused when the mesh is set
// up, and no energies are written.
TEST_F(QuadTriJobTest, AJoinedMeshWithoutQuadTriIsRefused) {
  EXPECT_NE(run(box_mesh(2, 1), job(0)), 0);
  const std::string err = read_text_file(path("console_err"));
  EXPECT_NE(err.find("meet without matching faces"), std::string::npos) << err;
  EXPECT_NE(err.find("set QUAD_TRI 1"), std::string::npos) << err;
  EXPECT_EQ(read_text_file(path("output.json")).find("magneticEnergyData"), std::string::npos);
}

}  // namespace
