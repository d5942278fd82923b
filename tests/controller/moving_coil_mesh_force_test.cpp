// The field force on a moving coil from the field of the mesh: a thin loop on a spring above
// an iron half-space, whose pull is that of the loop's image (a loop at the mirror height
// carrying (mu - 1) / (mu + 1) of its current), and above a magnet of unit recoil
// permeability, whose field is that of the surface current M x n round its side. Both against
// the closed-form force between coaxial loops (complete elliptic integrals).
#include <gtest/gtest.h>

#include <json/json.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/ogrid_mesh.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kMu0 = 4e-7 * kPi;
constexpr double kRadius = 0.015, kCurrent = 1000.0;

// The force along z on a loop of radius a and current I1 at height z above a coaxial loop of
// radius b and current I2 (currents in the same sense attract: negative for z > 0).
double coaxial_force(double a, double b, double z, double I1, double I2) {
  const double s = (a + b) * (a + b) + z * z;
  const double k = std::sqrt(4.0 * a * b / s);
  return kMu0 * I1 * I2 * z / std::sqrt(s) *
         (std::comp_ellint_1(k) -
          (a * a + b * b + z * z) / ((a - b) * (a - b) + z * z) * std::comp_ellint_2(k));
}

// The pull of the image in a half-space of relative permeability mu below z = 0.
double image_force(double height, double mu) {
  return (mu - 1.0) / (mu + 1.0) * coaxial_force(kRadius, kRadius, 2.0 * height, kCurrent, kCurrent);
}

// A magnet of radius b over -length < z < 0 polarized along z by Br (T): the sheet current
// Br / mu0 per metre round its side, summed by Simpson's rule over 2000 loops.
double magnet_force(double height, double b, double length, double Br) {
  const int n = 2000;
  const double h = length / n, K = Br / kMu0;
  double sum = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double w = i == 0 || i == n ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
    sum += w * coaxial_force(kRadius, b, height + i * h, kCurrent, K);
  }
  return sum * h / 3.0;
}

struct JOB {
  std::string mesh;
  std::string materials;  // the entries of "16_1_3D_Element_Properties" beyond air (MAT_ID 3)
  std::string sources;    // field sources beside the moving loop
  double start = 0.01, position_error = 1e-10;
  double mass = 0.01, spring = 200.0, equilibrium = 0.01;
  int steps = 3;
  // The quarter as a sector of a rotation by 90 degrees (a periodic condition) instead of
  // halves by the planes x = 0 and y = 0.
  bool sector = false;
};

std::string job_text(const JOB& j) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1},
    "2_Analysis_Type": {"TRANSIENT": 1},
    "5_Convergence_Conditions": {"THETA": 1, "THETA_MOTION": 0.5, "ICCG_CONV": 1e-5},
    "8_Calculation_Step": {"INITIAL_TIME": 0, "NO_STEPS": [)"
      << j.steps << R"(], "DELTA_TIME": [0.0005]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << j.steps << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6)"
      << (j.sector ? R"(},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90}]},)"
                   : R"(,
      "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0]]}},)")
      << R"(
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1}})"
      << j.materials << R"(]},
    "17_Field_Source": [)"
      << j.sources << R"({"COIL": {"SERIES_ID": 2, "TIME_ID": 1, "MOTION_ID": 1,
      "data": [{"type": "LOOP", "CURRENT": )"
      << kCurrent << R"(, "RADIUS": )" << kRadius << R"(, "CENTER_Z": 0}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0},
      {"TIME_ID": 3, "OPTION": 3, "DYNAMIC": {"INITIAL_POSITION": )"
      << j.start << R"(, "INITIAL_VELOCITY": 0, "POSITION_ERROR": )" << j.position_error
      << R"(, "LOWER_LIMIT": -999, "UPPER_LIMIT": 999, "MASS": )" << j.mass
      << R"(, "SPRING": [{"LinearSpring": {"SPRING_CONST": )" << j.spring
      << R"(, "EQUIL_POSITION": )" << j.equilibrium
      << R"(, "LOWER_RANGE": -999, "UPPER_RANGE": 999}}],
      "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 1, "REGION_FACTOR": 1, "FORCE_TYPE": 1}}}],
    "19_Motion": [{"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 1, "Z_TIME_ID": 3}}]})";
  return out.str();
}

// The loop's region of the scalar potential (material 2): the air within 6 cm of the axis
// from 5 mm above z = 0 to 10 cm; a layer of air in the edge form (material 3) keeps it off
// what lies below z = 0.
int32_t air(double r, double z) { return r < 0.06 && z > 0.005 && z < 0.1 ? 2 : 3; }

// A quarter model reaching 20 cm, refined towards the plane z = 0 and the loop.
OGRID quarter(std::function<int32_t(double, double)> material, int parts) {
  OGRID g;
  g.core = 0.005;
  g.core_cells = 4;
  g.blend_cells = 1;
  g.radii = subdivided({0.01, 0.02, 0.03, 0.06}, parts);
  for (double r : {0.1, 0.2}) g.radii.push_back(r);
  g.heights = {-0.2, -0.1};
  for (double z : subdivided({-0.05, -0.02, 0.0, 0.005, 0.01, 0.02, 0.04}, parts)) g.heights.push_back(z);
  for (double z : {0.1, 0.2}) g.heights.push_back(z);
  g.material = material;
  return g;
}

// A native mesh text with every node of its GRID section turned about z by angle.
std::string turned_about_z(const std::string& mesh, double angle) {
  std::istringstream in(mesh);
  std::ostringstream out;
  out.precision(17);
  bool grid = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "GRID") {
      grid = true;
    } else if (line == "-1") {
      grid = false;
    } else if (grid) {
      std::istringstream row(line);
      long long id = 0;
      double x = 0, y = 0, z = 0;
      row >> id >> x >> y >> z;
      out << id << " " << std::cos(angle) * x - std::sin(angle) * y << " "
          << std::sin(angle) * x + std::cos(angle) * y << " " << z << "\n";
      continue;
    }
    out << line << "\n";
  }
  return out.str();
}

class MovingCoilMeshForceTest : public JobFolderTest {
 protected:
  // The rows (position, force) of motion.json.
  std::vector<std::pair<double, double>> run(const JOB& j) {
    write_text_file(path("pre_geom"), j.mesh);
    write_text_file(path("job.json"), job_text(j));
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
    Json::Value root;
    EXPECT_TRUE(Json::Reader().parse(read_text_file(path("motion.json")), root));
    const Json::Value& m = root["motionData"][0];
    std::vector<std::pair<double, double>> rows;
    for (Json::ArrayIndex k = 0; k < m["position"].size(); ++k)
      rows.emplace_back(m["position"][k].asDouble(), m["force"][k].asDouble());
    return rows;
  }
};

// The loop is held by a spring relaxed where it starts, 1 cm above the iron: the image pulls
// it down, and every row's force is the image's pull where the loop stands (step 0 has the
// initial field, none). The error falls as the mesh is refined (second order).
TEST_F(MovingCoilMeshForceTest, TheIronPullsTheLoopAsItsImageDoesWhereverTheLoopStands) {
  struct CASE {
    double mu;
    int parts;
  } cases[] = {{1000.0, 1}, {1000.0, 2}, {3.0, 2}};
  double errors[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    JOB j;
    j.materials = R"(, {"MAT_ID": 4, "MagneticProperty": {"MU": )" +
                  std::to_string(cases[c].mu) + "}}";
    j.mesh = ogrid_mesh_text(
        quarter([](double r, double z) { return z < 0 ? 4 : air(r, z); }, cases[c].parts));
    const auto rows = run(j);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].second, 0.0);
    EXPECT_LT(rows[3].first, rows[1].first);
    for (size_t k = 1; k < rows.size(); ++k) {
      const double closed = image_force(rows[k].first, cases[c].mu);
      errors[c] = std::max(errors[c], std::fabs(rows[k].second / closed - 1.0));
    }
  }
  // Measured: 11.5 % and 2.7 % (mu 1000), 3.9 % (mu 3).
  EXPECT_LT(errors[1], 0.04);
  EXPECT_LT(errors[2], 0.05);
  EXPECT_NEAR(std::log2(errors[0] / errors[1]), 2.0, 0.5) << errors[0] << " " << errors[1];
}

// A magnet of unit recoil permeability (radius 1 cm, 2 cm long, polarized by 1 T along z)
// under the loop: its field is that of the sheet current round its side whatever the
// solution, so the force is the coil-coil force of that sheet to the accuracy of the
// integration over the magnet's elements and of its polygonal section (32 sides: 0.64 % less
// area than the circle).
TEST_F(MovingCoilMeshForceTest, AMagnetPullsTheLoopAsTheSheetCurrentRoundItsSideDoes) {
  JOB j;
  j.materials = R"(, {"MAT_ID": 5, "MagneticProperty": {"MU": 1}})";
  j.sources = R"({"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 0,
                  "data": [{"MAT_ID": 5, "MXYZ": [0, 0, 1]}]}}, )";
  j.mesh = ogrid_mesh_text(quarter(
      [](double r, double z) { return z < 0 && z > -0.02 && r < 0.01 ? 5 : air(r, z); }, 2));
  const auto rows = run(j);
  ASSERT_EQ(rows.size(), 4u);
  for (size_t k = 0; k < rows.size(); ++k) {
    const double closed = magnet_force(rows[k].first, 0.01, 0.02, 1.0);
    EXPECT_NEAR(rows[k].second, closed, 0.01 * std::fabs(closed)) << "row " << k;
  }
  // The same quarter turned to -45 .. 45 degrees as a sector of a periodic condition: its
  // three turns about z make the whole magnet (the planes x = 0 and y = 0 would make half).
  j.sector = true;
  j.mesh = turned_about_z(j.mesh, -0.25 * kPi);
  const auto sector_rows = run(j);
  ASSERT_EQ(sector_rows.size(), 4u);
  for (size_t k = 0; k < sector_rows.size(); ++k) {
    const double closed = magnet_force(sector_rows[k].first, 0.01, 0.02, 1.0);
    EXPECT_NEAR(sector_rows[k].second, closed, 0.01 * std::fabs(closed)) << "row " << k;
  }
}

// The loop's current is on from the start, the plate's field is not: at the first step the
// eddy currents of a plate whose skin depth sqrt(dt / (mu0 sigma)) is far below the gap hold
// the flux out as a perfect conductor does, which mirrors the loop with the opposite current
// (the factor (mu - 1) / (mu + 1) at mu = 0) and pushes it away; then the currents diffuse
// into the plate and the push fades.
TEST_F(MovingCoilMeshForceTest, EddyCurrentsPushTheLoopAwayAsItsOppositeImageAndFade) {
  JOB j;
  j.materials =
      R"(, {"MAT_ID": 4, "MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": 1e10}}})";
  j.mass = 1e6;  // held where it stands
  j.steps = 4;
  j.mesh = ogrid_mesh_text(
      quarter([](double r, double z) { return z < 0 && z > -0.05 ? 4 : air(r, z); }, 2));
  const auto rows = run(j);
  ASSERT_EQ(rows.size(), 5u);
  const double mirror = -coaxial_force(kRadius, kRadius, 2.0 * rows[1].first, kCurrent, kCurrent);
  // Measured 0.371 N against 0.407 N: the currents fill the plate's first layer of elements
  // (1 cm), which puts the image deeper.
  EXPECT_NEAR(rows[1].second, mirror, 0.15 * mirror);
  for (size_t k = 2; k < rows.size(); ++k) {
    EXPECT_GT(rows[k].second, 0.0);
    EXPECT_LT(rows[k].second, rows[k - 1].second);
  }
}

}  // namespace
