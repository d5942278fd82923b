// Whole jobs of a meshed part driven by the field force: an iron plunger
// (MAT_ID 4) 4 mm above the face of an iron pole (MAT_ID 1) inside a coil
// that is not meshed (a LOOP of 2000 ampere-turns whose region is the fixed
// air round it, MAT_ID 2), a quarter of the model (B . n = 0 on x = 0 and
// y = 0). A DEFORM_MOTION along z whose position is a DYNAMIC time function
// moves the plunger with the air beside it (is_RIGID); the gap under it and
// the air over it stretch (is_DEFORM), each spanned by one control element.
// The force on the plunger is its nodal force times 4 (REGION_FACTOR): the
// whole plunger. Nothing conducts, so the field of a step is the static
// field of its position and current, and the force a function of the
// position alone: static runs of the same mesh at given positions are the
// reference.
#include <gtest/gtest.h>

#include <json/json.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/motion_history.h"

namespace {

const std::vector<double> kXY = {0.0,  0.005, 0.01,  0.015, 0.02,  0.025,
                                 0.03, 0.035, 0.04,  0.055, 0.075, 0.1};

// The z lines for the gap g as read: the box below, the coil's region in
// 5 mm layers up to the pole face at 0, the gap (2 cells), the plunger
// (3 cells, 15 mm), the air over it (2 cells, up to 39 mm), the box above.
std::vector<double> z_lines(double g) {
  std::vector<double> z = {-0.1, -0.07, -0.05};
  for (int k = 0; k < 7; ++k) z.push_back(-0.035 + 0.005 * k);
  const double top = g + 0.015;
  for (double v : {0.0, 0.5 * g, g, g + 0.005, g + 0.01, top, 0.5 * (top + 0.039), 0.039,
                   0.055, 0.075, 0.1})
    z.push_back(v);
  return z;
}

int cell_material(double x, double y, double z, double g) {
  const bool pole = x < 0.01 && y < 0.01;
  if (z < 0.0) {
    if (pole && z > -0.05) return 1;
    if (z > -0.035 && x < 0.04 && y < 0.04 && !pole) return 2;
    return 3;
  }
  if (z < g) return 5;
  if (z < g + 0.015) return pole ? 4 : 6;
  if (z < 0.039) return 7;
  return 3;
}

std::string plunger_mesh() {
  const double g = 0.004;
  const std::vector<double> z = z_lines(g);
  const int n = static_cast<int>(kXY.size()), nz = static_cast<int>(z.size());
  auto id = [&](int i, int j, int k) { return (k * n + j) * n + i + 1; };
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) out << id(i, j, k) << ' ' << kXY[i] << ' ' << kXY[j] << ' ' << z[k] << '\n';
  out << "-1\nCONC\n";
  int number = 0;
  auto hexa = [&](int m, int i0, int i1, int j0, int j1, int k0, int k1) {
    out << ++number << " 308 " << m << ' ' << id(i0, j0, k0) << ' ' << id(i1, j0, k0) << ' '
        << id(i1, j1, k0) << ' ' << id(i0, j1, k0) << ' ' << id(i0, j0, k1) << ' '
        << id(i1, j0, k1) << ' ' << id(i1, j1, k1) << ' ' << id(i0, j1, k1) << '\n';
  };
  for (int k = 0; k + 1 < nz; ++k)
    for (int j = 0; j + 1 < n; ++j)
      for (int i = 0; i + 1 < n; ++i)
        hexa(cell_material(0.5 * (kXY[i] + kXY[i + 1]), 0.5 * (kXY[j] + kXY[j + 1]),
                           0.5 * (z[k] + z[k + 1]), g),
             i, i + 1, j, j + 1, k, k + 1);
  const int k0 = 10;  // z = 0
  hexa(9, 0, n - 1, 0, n - 1, k0, k0 + 2);
  hexa(9, 0, n - 1, 0, n - 1, k0 + 5, k0 + 7);
  out << "-1\n";
  return out.str();
}

struct PlungerJob {
  std::string analysis = R"("TRANSIENT": 1)";
  int steps = 4;
  double dt = 0.001;
  double theta_motion = 0.5;
  // Either the DYNAMIC object or a table of prescribed positions.
  std::string z_function;
  std::string force_mark = R"(, "add_FORCE_for_DYNAMIC_MOTION": 1)";
  std::string extra_mark;  // added to MAT_ID 5
  std::string region_two = R"("POTENTIAL": 1, )";
  std::string steps_extra;
  std::string output_files = R"("10_2_Output_Files": {"POST_DATA_FILE": "NONE"})";
  std::string print_extra;
  std::string coil_extra;
};

std::string dynamic_function(double mass, double spring, double position_error,
                             const std::string& region = R"("MOTION_TYPE": 0, "REGION_FACTOR": 4)") {
  std::ostringstream out;
  out.precision(17);
  out << R"({"TIME_ID": 3, "OPTION": 3, "DYNAMIC": {
      "INITIAL_POSITION": 0, "INITIAL_VELOCITY": 0, "POSITION_ERROR": )"
      << position_error << R"(, "LOWER_LIMIT": -0.003, "UPPER_LIMIT": 999, "MASS": )" << mass
      << R"(, "SPRING": [{"LinearSpring": {"SPRING_CONST": )" << spring
      << R"(, "EQUIL_POSITION": 0, "LOWER_RANGE": -999, "UPPER_RANGE": 999}}],
      "FORCE_INTEGRATION_REGION": {)"
      << region << "}}}";
  return out.str();
}

// Positions z[n] at times n = 1, 2, ... (static steps of 1 s).
std::string position_table(const std::vector<double>& z) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"TIME_ID": 3, "OPTION": 1, "TIME": [0)";
  for (size_t n = 0; n < z.size(); ++n) out << ", " << n + 1;
  out << R"(], "VALUE": [0)";
  for (double v : z) out << ", " << v;
  out << "]}";
  return out.str();
}

std::string job_text(const PlungerJob& j) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << j.analysis << R"(},
    "3_Potential_Gauge_Conditions": {"TREE_GAUGE": 0},
    "5_Convergence_Conditions": {"THETA": 1, "THETA_MOTION": )"
      << j.theta_motion << R"(, "ICCG_CONV": 1e-10},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [)"
      << j.steps << R"(], "DELTA_TIME": [)" << j.dt << "]" << j.steps_extra << R"(},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << j.steps << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    )" << j.output_files << R"(,
    "11_Print_Output": {"FORCE_NODAL": {"TYPE": 2, "FORCE_REGIONS": [[4]]})" << j.print_extra << R"(},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6,
                               "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0]]}},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1000}},
      {"MAT_ID": 2, )"
      << j.region_two << R"("MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 4, "MagneticProperty": {"MU": 1000}, "is_RIGID": 1)"
      << j.force_mark << R"(},
      {"MAT_ID": 5, "MagneticProperty": {"MU": 1}, "is_DEFORM": 1)"
      << j.extra_mark << R"(},
      {"MAT_ID": 6, "MagneticProperty": {"MU": 1}, "is_RIGID": 1},
      {"MAT_ID": 7, "MagneticProperty": {"MU": 1}, "is_DEFORM": 1},
      {"MAT_ID": 9, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [{"COIL": {"SERIES_ID": 1, "TIME_ID": 2, "data": [
      {"type": "LOOP", "CURRENT": 2000, "RADIUS": 0.02, "CENTER_Z": -0.015,
       "RADIAL_W": 0.006, "AXIAL_W": 0.006})" << j.coil_extra << R"(]}}],
    "18_Time_Function": [{"TIME_ID": 2, "OPTION": 1, "TIME": [0, 1e-9, 1e9], "VALUE": [1, 1, 1]},
      )"
      << j.z_function << R"(],
    "19_Motion": [{"type": "DEFORM_MOTION", "motion_data": {"MOTION_ID": 1, "Z_TIME_ID": 3},
                   "POSITIONS": [0, -0.002], "CONTROL_ELEM_MAT_ID": 9}]})";
  return out.str();
}

Json::Value parse(const std::string& text) {
  Json::Value root;
  EXPECT_TRUE(Json::Reader().parse(text, root)) << text.substr(0, 200);
  return root;
}

// Fz of the plunger's nodal force (the quarter) per output step, full precision.
std::vector<double> plunger_pulls(const std::string& document) {
  std::vector<double> f;
  const Json::Value root = parse(document);
  for (const Json::Value& row : root["postData"]["forceNodal"]["forceNodalData"])
    if (row["propertyNum"].isInt() && row["propertyNum"].asInt() == 4)
      for (const Json::Value& v : row["forceZ"]) f.push_back(v.asDouble());
  return f;
}

class DrivenPlungerJobTest : public JobFolderTest {
 protected:
  int run(const PlungerJob& j) {
    write_text_file(path("pre_geom"), plunger_mesh());
    write_text_file(path("job.json"), job_text(j));
    return run_batch_job(folder());
  }
  // The whole plunger's pull at the given positions, from one static run.
  std::vector<double> static_pulls(const std::vector<double>& z) {
    PlungerJob s;
    s.analysis = R"("STATIC": 1)";
    s.steps = static_cast<int>(z.size());
    s.dt = 1.0;
    s.z_function = position_table(z);
    s.force_mark.clear();
    EXPECT_EQ(run(s), 0) << read_text_file(path("console_err"));
    std::vector<double> f = plunger_pulls(read_text_file(path("output.json")));
    for (double& v : f) v *= 4.0;
    EXPECT_EQ(f.size(), z.size());
    return f;
  }
};

// Without position iteration each step moves the plunger with the force of
// the step before, deforms the mesh there and solves: the force it records
// is that of the field at the position it records, which a static run of
// the mesh deformed to that position gives again.
TEST_F(DrivenPlungerJobTest, EachStepsForceIsTheStaticForceAtItsPosition) {
  PlungerJob j;
  j.z_function = dynamic_function(0.01, 100.0, 0.0);
  ASSERT_EQ(run(j), 0) << read_text_file(path("console_err"));
  const MOTION_HISTORY h = motion_history(read_text_file(path("motion.json")));
  ASSERT_EQ(h.position.size(), 5u);
  // Post-processing takes the positions of the stored steps from the history.
  const std::vector<double> listed = plunger_pulls(read_text_file(path("output.json")));
  ASSERT_EQ(listed.size(), 4u);
  // Post-processing alone takes them from the work file "motion" and lists
  // the same pulls.
  std::string post_only = job_text(j);
  const std::string phases = R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1)";
  post_only.replace(post_only.find(phases), phases.size(),
                    R"("PRE_PROCESSING": 0, "MAKE_SYSTEM_MATRICES": 0, "SOLVE_EQUATION": 0)");
  write_text_file(path("job.json"), post_only);
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
  EXPECT_EQ(plunger_pulls(read_text_file(path("output.json"))), listed);
  const std::vector<double> z(h.position.begin() + 1, h.position.end());
  // The plunger moves down, the pull grows as the gap closes.
  for (size_t n = 1; n < z.size(); ++n) {
    EXPECT_LT(z[n], z[n - 1]);
    EXPECT_LT(h.force[n + 1], h.force[n]);
  }
  EXPECT_LT(z.back(), -5e-4);
  const std::vector<double> reference = static_pulls(z);
  ASSERT_EQ(reference.size(), z.size());
  for (size_t n = 0; n < z.size(); ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_NEAR(h.force[n + 1], reference[n], 1e-6 * std::fabs(reference[n]));
    EXPECT_NEAR(4.0 * listed[n], reference[n], 1e-6 * std::fabs(reference[n]));
  }
  // The initial field is zero, and so is the force of step 0: step 1 stays
  // at rest. Step 2 moves with the force of step 1 (at rest), explicit in
  // the field force and trapezoidal in the spring's:
  // x2 (1 + theta^2 k dt^2 / m) = theta dt^2 F1 / m.
  EXPECT_NEAR(h.force[0], 0.0, 1e-12);
  EXPECT_EQ(h.position[1], 0.0);
  const double theta = 0.5, k = 100.0, m = 0.01, dt = 0.001;
  EXPECT_NEAR(h.position[2], theta * dt * dt * h.force[1] / m / (1.0 + theta * theta * k * dt * dt / m),
              1e-9 * std::fabs(h.position[2]));
}

// Local cubic (four-point Lagrange) interpolation of samples f at x0 + k h.
double interpolate(const std::vector<double>& f, double x0, double h, double x) {
  const double s = (x - x0) / h;
  int i = static_cast<int>(std::floor(s)) - 1;
  i = std::max(0, std::min(i, static_cast<int>(f.size()) - 4));
  double value = 0.0;
  for (int a = 0; a < 4; ++a) {
    double w = 1.0;
    for (int b = 0; b < 4; ++b)
      if (b != a) w *= (s - (i + b)) / static_cast<double>(a - b);
    value += w * f[static_cast<size_t>(i + a)];
  }
  return value;
}

// A heavy plunger on a stiff spring moves slowly down the stroke: with the
// position iterated each step is the implicit THETA_MOTION step in the
// force of its own position, and the trajectory is that of the same scheme
// integrated with the static force curve (static runs every 0.25 mm,
// interpolated).
TEST_F(DrivenPlungerJobTest, APlungerFollowsTheEquationOfMotionWithTheStaticForceCurve) {
  const double mass = 2.0, k = 1000.0, dt = 0.01;
  const int steps = 6;
  PlungerJob j;
  j.steps = steps;
  j.dt = dt;
  j.z_function = dynamic_function(mass, k, 1e-10);
  ASSERT_EQ(run(j), 0) << read_text_file(path("console_err"));
  const MOTION_HISTORY h = motion_history(read_text_file(path("motion.json")));
  ASSERT_EQ(h.position.size(), static_cast<size_t>(steps + 1));
  const double h_curve = -2.5e-4;
  std::vector<double> z;
  for (int n = 0; n <= 11; ++n) z.push_back(n * h_curve);
  const std::vector<double> curve = static_pulls(z);
  ASSERT_EQ(curve.size(), z.size());
  // The same scheme: v1 = v0 + dt/m (theta F1 + (1 - theta) F0), x1 = x0 +
  // dt (theta v1 + (1 - theta) v0), F = -k x + field force, F1 at x1.
  const double theta = 0.5;
  auto force = [&](double x) { return -k * x + interpolate(curve, 0.0, h_curve, x); };
  double x = 0.0, v = 0.0;
  // The field of step 0 is the initial one, zero.
  EXPECT_NEAR(h.force[0], 0.0, 1e-12);
  for (int n = 1; n <= steps; ++n) {
    const double f0 = n == 1 ? h.force[0] : force(x);
    double x1 = x;
    double v1 = v;
    for (int it = 0; it < 200; ++it) {
      v1 = v + dt / mass * (theta * force(x1) + (1.0 - theta) * f0);
      const double next = x + dt * (theta * v1 + (1.0 - theta) * v);
      if (std::fabs(next - x1) < 1e-15) break;
      x1 = next;
    }
    x = x1;
    v = v1;
    SCOPED_TRACE(n);
    // The interpolation of the curve keeps them 1e-5 apart.
    EXPECT_NEAR(h.position[static_cast<size_t>(n)], x, 5e-5 * std::fabs(x));
    EXPECT_NEAR(h.velocity[static_cast<size_t>(n)], v, 5e-5 * std::fabs(v));
  }
  // Most of the stroke the curve covers, the pull of the end 2.6 times that
  // of the start.
  EXPECT_LT(x, -1.0e-3);
  EXPECT_GT(x, z.back());
}

// Action and reaction: the coil pulls the plunger down and the pole up;
// the force of the iron's magnetization on the coil (a pick-up path over
// the winding, the quarter mesh mirrored in x = 0 and y = 0) balances the
// pulls on the whole plunger and the whole pole, so the pull that drives
// the plunger is met by the pole and the coil.
TEST_F(DrivenPlungerJobTest, ThePullOnThePlungerIsMetByThePullsOnThePoleAndTheCoil) {
  PlungerJob j;
  j.analysis = R"("STATIC": 1)";
  j.steps = 1;
  j.dt = 1.0;
  j.z_function = position_table({0.0});
  j.force_mark.clear();
  j.output_files = R"("10_2_Output_Files": {"POST_DATA_FILE": "NATIVE"},
    "10_3_Post_Files": {"COIL_FORCE": 1})";
  j.print_extra = R"(, "COIL_FORCE": {"X_SYMMETRY": 1, "Y_SYMMETRY": 1, "MAT_IDS": [1, 4]})";
  j.coil_extra = R"(, {"type": "LOOP-", "CURRENT": 2000, "RADIUS": 0.02, "CENTER_Z": -0.015,
       "RADIAL_W": 0.006, "AXIAL_W": 0.006, "INTEG": {"NDIV": 16, "INT_XYZ": [2, 2, 4]}})";
  ASSERT_EQ(run(j), 0) << read_text_file(path("console_err"));
  const Json::Value root = parse(read_text_file(path("output.json")));
  double plunger = 0.0, pole = 0.0, coil = 0.0;
  for (const Json::Value& row : root["postData"]["forceNodal"]["forceNodalData"]) {
    if (!row["propertyNum"].isInt()) continue;
    if (row["propertyNum"].asInt() == 4) plunger = 4.0 * row["forceZ"][0].asDouble();
    if (row["propertyNum"].asInt() == 1) pole = 4.0 * row["forceZ"][0].asDouble();
  }
  int divisions = 0;
  for (const Json::Value& row : root["postData"]["coilForce"]["coilForceData"]) {
    coil += row["forceZ"][0].asDouble();
    ++divisions;
  }
  EXPECT_EQ(divisions, 16);
  EXPECT_LT(plunger, -1.0);
  EXPECT_GT(pole, 1.0);
  EXPECT_LT(coil, -1.0);
  // 0.3 % apart on this mesh (the nodal force and the Biot-Savart force of
  // the magnetization are two discretizations of the same field).
  EXPECT_NEAR(plunger, -(pole + coil), 1e-2 * std::fabs(plunger));
}

// What the nodal force of a meshed part cannot drive is refused when the
// input is read, naming what to change.
TEST_F(DrivenPlungerJobTest, WhatTheForceCannotDriveIsRefusedNamingIt) {
  struct Case {
    const char* name;
    PlungerJob job;
    const char* message;
  };
  std::vector<Case> cases;
  {
    Case c{"J x B force type", PlungerJob{}, "MOTION_TYPE 0"};
    c.job.z_function =
        dynamic_function(0.01, 100.0, 0.0, R"("MOTION_TYPE": 1, "REGION_FACTOR": 4, "FORCE_TYPE": 1)");
    cases.push_back(c);
  }
  {
    Case c{"no region factor", PlungerJob{}, "REGION_FACTOR is 0"};
    c.job.z_function = dynamic_function(0.01, 100.0, 0.0, R"("MOTION_TYPE": 0)");
    cases.push_back(c);
  }
  {
    Case c{"a stretching material marked", PlungerJob{}, "does not move rigidly"};
    c.job.z_function = dynamic_function(0.01, 100.0, 0.0);
    c.job.extra_mark = R"(, "add_FORCE_for_DYNAMIC_MOTION": 1)";
    cases.push_back(c);
  }
  {
    Case c{"static run", PlungerJob{}, "transient runs only"};
    c.job.analysis = R"("STATIC": 1)";
    c.job.z_function = dynamic_function(0.01, 100.0, 0.0);
    cases.push_back(c);
  }
  {
    Case c{"a coil's region in the moving part", PlungerJob{}, "(COIL) whose region"};
    c.job.z_function = dynamic_function(0.01, 100.0, 0.0);
    c.job.region_two = R"("POTENTIAL": 1, "is_RIGID": 1, )";
    cases.push_back(c);
  }
  {
    Case c{"time-periodic run", PlungerJob{}, "time-periodic run"};
    c.job.z_function = dynamic_function(0.01, 100.0, 0.0);
    c.job.steps_extra = R"(, "TP_EEC": {"TP_STEP": 4, "N_CORRECT": 0})";
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(run(c.job), 0);
    const std::string err = read_text_file(path("console_err"));
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

}  // namespace
