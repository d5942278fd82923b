// Jobs whose air carries the magnetic scalar potential (POTENTIAL 1, the air
// of a nonzero POTENTIAL region): B = -grad omega there in every result.
// Against the same model with edge unknowns everywhere (POTENTIAL 0): the
// two discretizations approach the field from opposite sides, so their
// energies bracket it and close in as the mesh is refined.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/native_grid.h"

namespace {

// The 8 cm box of n^3 cells (hexahedra, or six tetrahedra each) with a
// magnet block (material 1, 4 x 4 x 1 cm, MXYZ (0, 0, 1.2) T) over an iron
// block (material 3, MU 1000, 4 x 4 x 2 cm) 1 cm below it, the rest air
// (material 2). The cells' materials by their centres.
std::string magnet_box_mesh(const std::string& scratch, int32_t n, bool tetra) {
  write_native_grid(scratch, n, n, n, tetra, 0.08 / n, 2);
  std::istringstream in(read_text_file(scratch));
  std::ostringstream out;
  std::vector<double> xyz;
  std::string line;
  bool cells = false;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    if (line == "CONC") cells = true;
    std::vector<double> v;
    double x;
    while (f >> x) v.push_back(x);
    if (!cells && v.size() == 4) {
      xyz.resize(static_cast<size_t>(3 * v[0]));
      for (int k = 0; k < 3; ++k) xyz[static_cast<size_t>(3 * (v[0] - 1) + k)] = v[1 + k];
    }
    if (!cells || v.size() < 7) {
      out << line << "\n";
      continue;
    }
    double c[3] = {0, 0, 0};
    for (size_t i = 3; i < v.size(); ++i)
      for (int k = 0; k < 3; ++k) c[k] += xyz[static_cast<size_t>(3 * (v[i] - 1) + k)] / (v.size() - 3);
    const bool block = c[0] > 0.02 && c[0] < 0.06 && c[1] > 0.02 && c[1] < 0.06;
    const int mat = block && c[2] > 0.05 && c[2] < 0.06 ? 1 : block && c[2] > 0.02 && c[2] < 0.04 ? 3 : 2;
    out << static_cast<long long>(v[0]) << " " << static_cast<long long>(v[1]) << " " << mat;
    for (size_t i = 3; i < v.size(); ++i) out << " " << static_cast<long long>(v[i]);
    out << "\n";
  }
  return out.str();
}

// B.n = 0 on the box (omega free there: the system is singular but
// consistent, and the solver takes it). The force region is the iron.
std::string magnet_box_job(int32_t potential) {
  std::ostringstream out;
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"STATIC": 1},
    "3_Potential_Gauge_Conditions": {"POTENTIAL": )"
      << (potential != 0 ? 1 : 0) << R"(},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-9},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1, "FORCE_NODAL": {"TYPE": 2, "FORCE_REGIONS": [[3]]}},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 2, "POTENTIAL": )"
      << potential << R"(, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1000}}]},
    "17_Field_Source": [{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 0,
      "data": [{"MAT_ID": 1, "MXYZ": [0, 0, 1.2]}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0}]})";
  return out.str();
}

// The energy row of material id in the last energy table (0 when absent).
double material_energy(const std::string& output, int32_t id) {
  const size_t at = output.rfind("*** Total magnetic energy in regions");
  if (at == std::string::npos) return 0.0;
  std::istringstream lines(output.substr(at));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream cells(line);
    std::string first;
    double value = 0.0;
    if (!(cells >> first >> value) || first == "Total") break;
    if (std::stoi(first) == id) return value;
  }
  return 0.0;
}

class ScalarPotentialJobTest : public JobFolderTest {};

}  // namespace

// Air energies (J), POTENTIAL 0 / 1: hexahedra n = 8: 1.7605 / 1.9309,
// n = 16: 1.7931 / 1.8439 (gap 9.7 % -> 2.8 %, order 1.8); tetrahedra
// 1.6963 / 1.9940, 1.7758 / 1.8779 (17.5 % -> 5.7 %, order 1.6). The iron's
// nodal pull toward the magnet (N) closes in from both sides as well:
// hexahedra 27.75 / 12.70 -> 15.49 / 14.81, tetrahedra 24.37 / 9.26 ->
// 15.48 / 13.84. No current flows, so the integral of B . H over the box
// vanishes in both (the energy table's total, the magnet's row negative).
TEST_F(ScalarPotentialJobTest, ScalarAirAndEdgeAirBracketTheMagnetsFieldAndCloseIn) {
  for (const bool tetra : {false, true}) {
    SCOPED_TRACE(tetra ? "tetrahedra" : "hexahedra");
    double energy_gap[2], force_gap[2];
    for (int32_t level = 0; level < 2; ++level) {
      const int32_t n = 8 << level;
      SCOPED_TRACE(n);
      const std::string mesh = magnet_box_mesh(path("grid"), n, tetra);
      double W[2], F[2];
      for (int32_t p = 0; p < 2; ++p) {
        write_text_file(path("pre_geom"), mesh);
        write_text_file(path("job.json"), magnet_box_job(p));
        ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
        const std::string output = read_text_file(path("output"));
        W[p] = material_energy(output, 2);
        const std::vector<std::vector<double>> rows = region_force_rows(output);
        ASSERT_EQ(rows.size(), 1u);
        F[p] = rows[0][2];
        const std::vector<double> totals = total_energies(output);
        ASSERT_FALSE(totals.empty());
        EXPECT_LT(std::fabs(totals.back()), 1e-9 * W[p]);
      }
      ASSERT_GT(W[0], 0.0);
      EXPECT_LT(W[0], W[1]);  // edge air from below, scalar air from above
      EXPECT_GT(F[0], 0.0);
      EXPECT_GT(F[1], 0.0);
      energy_gap[level] = W[1] / W[0] - 1;
      force_gap[level] = std::fabs(F[1] / F[0] - 1);
    }
    // At least order 1.3 in h for the energy, and the forces close in.
    EXPECT_LT(energy_gap[1], energy_gap[0] / 2.5);
    EXPECT_LT(force_gap[1], force_gap[0]);
  }
}

// A flux loop round four air nodes of the 1 cm grid, 1 cm above the floor:
// the air's elements have no edges, so the loop is refused saying where to
// lead it instead of passing its sides over.
TEST_F(ScalarPotentialJobTest, AFluxLoopThroughScalarAirIsRefusedSayingWhereToLeadIt) {
  write_text_file(path("pre_geom"), magnet_box_mesh(path("grid"), 8, false));
  std::string job = magnet_box_job(1);
  const std::string print = R"("MAGNETIC_ENERGY": 1,)";
  job.replace(job.find(print), print.size(),
              R"("MAGNETIC_ENERGY": 1, "MAG_FLUX": {"LOOP_NODES": [[92, 93, 102, 101, 92]]},)");
  write_text_file(path("job.json"), job);
  EXPECT_EQ(run_batch_job(folder()), 1);
  EXPECT_EQ(read_text_file(path("console_err")),
            "Invalid argument error: Nodes 92 and 93 of flux loop 1 are not joined by an edge. "
            "Under POTENTIAL 1 or 3 the elements of a nonzero POTENTIAL region carry a scalar "
            "potential and no edges: lead the loop through materials of POTENTIAL 0.\n");
}

// The outer boundary's condition reaches omega only through the nodes:
// under FAR_BOUNDARY_CONDITION 1 every outer node would be held at 0, also
// on a B . n = 0 plane, and conditions 2 and 3 do not reach it at all. Such
// jobs end before the matrices, naming the node (node 1, the box's corner,
// lies on the plane x = 0 and belongs to the first air cell).
TEST_F(ScalarPotentialJobTest, BoundariesTheScalarPotentialCannotTakeAreRefused) {
  write_text_file(path("pre_geom"), magnet_box_mesh(path("grid"), 8, false));
  const std::string far = R"("FAR_BOUNDARY_CONDITION": 0)";
  struct Case {
    const char* to;
    const char* why;
  };
  const Case cases[] = {
      {R"("FAR_BOUNDARY_CONDITION": 1, "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0]]})",
       " and on a B . n = 0 plane, where FAR_BOUNDARY_CONDITION 1 would hold the potential at 0 "
       "(H x n = 0) instead"},
      {R"("FAR_BOUNDARY_CONDITION": 3)",
       " of FAR_BOUNDARY_CONDITION 3, which the scalar potential does not take"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string job = magnet_box_job(1);
    job.replace(job.find(far), far.size(), c.to);
    write_text_file(path("job.json"), job);
    EXPECT_EQ(run_batch_job(folder()), 2);
    EXPECT_EQ(read_text_file(path("console_err")),
              std::string("Logic error: POTENTIAL 1 of block \"3_Potential_Gauge_Conditions\" gives "
                          "the elements of a nonzero POTENTIAL region a magnetic scalar potential, "
                          "but node 1 of element 1 lies on the outer boundary") +
                  c.why +
                  ".\nUse FAR_BOUNDARY_CONDITION 0 (B . n = 0 on the outer boundary, "
                  "NEUMANN_PLANE for H x n = 0), or give the materials on that boundary POTENTIAL "
                  "0.\n\n");
  }
}
