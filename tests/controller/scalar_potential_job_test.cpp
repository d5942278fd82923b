// Jobs whose air carries the magnetic scalar potential (POTENTIAL 1, the air
// of a nonzero POTENTIAL region). Post-processing takes B = -grad omega
// there, but the same model with edge unknowns everywhere (POTENTIAL 0)
// gives the iron beside the region another force, so such jobs end before
// the matrices are built, naming what to change.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/ogrid_mesh.h"

namespace {

// Quarter model (x, y >= 0) of a cylinder of radius 2 units, heights -h to
// h: materials by the cell centre (r, z).
OGRID cylinder(int32_t m, double unit, const std::vector<double>& heights) {
  OGRID g;
  g.core = 0.5 * unit;
  g.core_cells = 2 * m;
  g.blend_cells = m;
  g.radii = subdivided({1, 1.5, 2}, 2 * m);
  for (double& r : g.radii) r *= unit;
  g.heights = subdivided(heights, 2 * m);
  for (double& z : g.heights) z *= unit;
  return g;
}

// materials: 1 the magnet (MXYZ (0, 0, 1.2) T), 2 the air (POTENTIAL given),
// 3 iron (MU 1000). B.n = 0 on the walls, H x n = 0 on the planes z = +-top.
std::string magnet_job(int32_t potential, double top, const std::string& print) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"STATIC": 1},
    "3_Potential_Gauge_Conditions": {"POTENTIAL": )"
      << (potential != 0 ? 1 : 0) << R"(},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-10},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1)"
      << print << R"(},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6,
      "NEUMANN_PLANE": {"CXYZ": [[0, 0, 1, )"
      << top << R"(, 0], [0, 0, 1, )" << -top << R"(, 0]]}},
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

class ScalarPotentialJobTest : public JobFolderTest {};

}  // namespace

// A magnet disc over an iron disc of the same size (MU 1000) in air: with
// the air as scalar region the iron's nodal force was 0.333 N (m = 1) and
// 0.387 N (m = 2) against 0.184 N and 0.178 N with POTENTIAL 0, while the
// air's energy agreed within 2.7 % and 1.1 %: refused until the coupling is
// mended.
TEST_F(ScalarPotentialJobTest, MagnetOverIronInScalarAirIsRefusedBeforeTheMatrices) {
  const double unit = 0.01;
  OGRID g = cylinder(1, unit, {-3, -1.5, -0.5, 0.5, 1.5, 3});
  g.material = [unit](double r, double z) {
    if (r > unit) return 2;
    return z > 0.5 * unit && z < 1.5 * unit ? 1 : z < -0.5 * unit && z > -1.5 * unit ? 3 : 2;
  };
  write_text_file(path("pre_geom"), ogrid_mesh_text(g));
  write_text_file(path("job.json"), magnet_job(1, 3 * unit, ""));
  EXPECT_EQ(run_batch_job(folder()), 2);
  const std::string err = read_text_file(path("console_err"));
  EXPECT_NE(err.find("a magnetic scalar potential, whose coupling to the edge unknowns this build "
                     "has not verified (forces beside the region do not agree with POTENTIAL "
                     "0).\nSet POTENTIAL to 0, or give those materials POTENTIAL 0.\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(read_text_file(path("output")).find("----- Time step"), std::string::npos);
}
