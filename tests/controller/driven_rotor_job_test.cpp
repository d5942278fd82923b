// Whole jobs of a turning meshed part driven by the torque of the field: a
// rotor of two iron spokes (MAT_ID 4) on a shaft hole, in the uniform field
// of a COIL (UNIF along x) whose region is the fixed outer air (MAT_ID 2).
// A DEFORM_MOTION about z whose angle is a DYNAMIC time function turns the
// rotor with its air (is_RIGID); the one ring of gap elements between the
// rotor and the fixed air shears (is_DEFORM). The spokes stand 10 degrees
// off the field as read, so the field pulls them back into alignment. The
// torque is that of the rotor's nodal forces about z. Nothing conducts: the
// field of a step is the static field of its angle, and static runs of the
// mesh turned to given angles are the reference.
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

// Rotor bands from the shaft hole (the spokes' three, then a ring of the
// rotor's air), one gap ring, the fixed air out to the outer face. The air
// ring keeps the sheared gap off the iron: gap elements that shear against
// the spokes' ends add a torque of the mesh's own, as large as the field's.
const std::vector<double> kRadii = {0.005, 0.01, 0.015, 0.02, 0.025, 0.035, 0.045, 0.055, 0.07};
constexpr int kSpokeCells = 3, kGapCell = 4, kAround = 36;

int cell_material(int i, int j) {
  if (i < kSpokeCells) {
    const double a = 10.0 * (j + 0.5);
    const bool spoke = (a > 0.0 && a < 20.0) || (a > 180.0 && a < 200.0);
    return spoke ? 4 : 6;
  }
  if (i < kGapCell) return 6;
  return i == kGapCell ? 5 : 2;
}

std::string rotor_mesh() {
  const int nr = static_cast<int>(kRadii.size());
  auto id = [&](int i, int j, int k) { return (k * kAround + j % kAround) * nr + i + 1; };
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  for (int k = 0; k <= 1; ++k)
    for (int j = 0; j < kAround; ++j)
      for (int i = 0; i < nr; ++i) {
        const double a = 2.0 * M_PI * j / kAround;
        out << id(i, j, k) << ' ' << kRadii[i] * std::cos(a) << ' ' << kRadii[i] * std::sin(a)
            << ' ' << 0.01 * k << '\n';
      }
  out << "-1\nCONC\n";
  int number = 0;
  auto hexa = [&](int m, int i, int j) {
    out << ++number << " 308 " << m;
    for (int k = 0; k <= 1; ++k)
      out << ' ' << id(i, j, k) << ' ' << id(i + 1, j, k) << ' ' << id(i + 1, j + 1, k) << ' '
          << id(i, j + 1, k);
    out << '\n';
  };
  for (int j = 0; j < kAround; ++j)
    for (int i = 0; i + 1 < nr; ++i) hexa(cell_material(i, j), i, j);
  // The deformation takes control elements; the gap ring has no node of its own to
  // interpolate, so one element of it stands in.
  hexa(9, kGapCell, 0);
  out << "-1\n";
  return out.str();
}

struct RotorJob {
  std::string analysis = R"("TRANSIENT": 1)";
  int steps = 4;
  double dt = 0.002;
  double theta_motion = 0.5;
  std::string phases = R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1)";
  std::string initial;  // block 7
  double initial_time = 0.0;
  // Either the DYNAMIC object or a table of prescribed angles.
  std::string phi_function;
  std::string force_mark = R"(, "add_FORCE_for_DYNAMIC_MOTION": 1)";
};

std::string dynamic_function(double inertia, double position_error) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"TIME_ID": 3, "OPTION": 3, "DYNAMIC": {
      "INITIAL_POSITION": 0, "INITIAL_VELOCITY": 0, "POSITION_ERROR": )"
      << position_error << R"(, "LOWER_LIMIT": -999, "UPPER_LIMIT": 999, "MASS": )" << inertia
      << R"(, "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 0, "REGION_FACTOR": 1}}})";
  return out.str();
}

// Angles phi[n] (degrees) at times n = 1, 2, ... (static steps of 1 s).
std::string angle_table(const std::vector<double>& phi) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"TIME_ID": 3, "OPTION": 1, "TIME": [0)";
  for (size_t n = 0; n < phi.size(); ++n) out << ", " << n + 1;
  out << R"(], "VALUE": [0)";
  for (double v : phi) out << ", " << v;
  out << "]}";
  return out.str();
}

std::string job_text(const RotorJob& j) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {)"
      << j.phases << R"(, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << j.analysis << R"(},
    "3_Potential_Gauge_Conditions": {"TREE_GAUGE": 0},
    "5_Convergence_Conditions": {"THETA": 1, "THETA_MOTION": )"
      << j.theta_motion << R"(, "ICCG_CONV": 1e-10},
    )" << j.initial << R"("8_Calculation_Step": {"INITIAL_TIME": )" << j.initial_time
      << R"(, "NO_STEPS": [)" << j.steps << R"(], "DELTA_TIME": [)" << j.dt << R"(]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << j.steps << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"FORCE_NODAL": {"TYPE": 1}},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 4, "MagneticProperty": {"MU": 1000}, "is_RIGID": 1)"
      << j.force_mark << R"(},
      {"MAT_ID": 5, "MagneticProperty": {"MU": 1}, "is_DEFORM": 1},
      {"MAT_ID": 6, "MagneticProperty": {"MU": 1}, "is_RIGID": 1},
      {"MAT_ID": 9, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [{"COIL": {"SERIES_ID": 1, "TIME_ID": 2, "data": [
      {"type": "UNIF", "B_XYZ": [0.5, 0, 0]}]}}],
    "18_Time_Function": [{"TIME_ID": 2, "OPTION": 1, "TIME": [0, 1e-9, 1e9], "VALUE": [1, 1, 1]},
      )"
      << j.phi_function << R"(],
    "19_Motion": [{"type": "DEFORM_MOTION", "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 3},
                   "POSITIONS": [0, -10], "CONTROL_ELEM_MAT_ID": 9}]})";
  return out.str();
}

Json::Value parse(const std::string& text) {
  Json::Value root;
  EXPECT_TRUE(Json::Reader().parse(text, root)) << text.substr(0, 200);
  return root;
}

// Tz of the spokes' nodal forces about the origin per output step.
std::vector<double> spoke_torques(const std::string& document) {
  std::vector<double> t;
  const Json::Value root = parse(document);
  for (const Json::Value& row : root["postData"]["forceNodal"]["forceNodalData"])
    if (row["propertyNum"].isInt() && row["propertyNum"].asInt() == 4)
      for (const Json::Value& v : row["forceMZ"]) t.push_back(v.asDouble());
  return t;
}

class DrivenRotorJobTest : public JobFolderTest {
 protected:
  int run(const RotorJob& j) {
    write_text_file(path("pre_geom"), rotor_mesh());
    write_text_file(path("job.json"), job_text(j));
    return run_batch_job(folder());
  }
  // The spokes' torque at the given angles, from one static run.
  std::vector<double> static_torques(const std::vector<double>& phi) {
    RotorJob s;
    s.analysis = R"("STATIC": 1)";
    s.steps = static_cast<int>(phi.size());
    s.dt = 1.0;
    s.phi_function = angle_table(phi);
    s.force_mark.clear();
    EXPECT_EQ(run(s), 0) << read_text_file(path("console_err"));
    const std::vector<double> t = spoke_torques(read_text_file(path("output.json")));
    EXPECT_EQ(t.size(), phi.size());
    return t;
  }
};

// The spokes turn towards the field, and the torque each step records is
// the torque of the field at the angle it records, which a static run of
// the mesh turned to that angle gives again. Step 1 starts from the zero
// initial field, so it stays at rest; step 2 turns with the torque of step 1
// (at rest), explicit in it: phi2 = theta dt^2 T1 / I, I in degrees.
TEST_F(DrivenRotorJobTest, EachStepsTorqueIsTheStaticTorqueAtItsAngle) {
  const double inertia = 2e-6, dt = 0.002, theta = 0.5;
  RotorJob j;
  j.phi_function = dynamic_function(inertia, 0.0);
  ASSERT_EQ(run(j), 0) << read_text_file(path("console_err"));
  const MOTION_HISTORY h = motion_history(read_text_file(path("motion.json")));
  ASSERT_EQ(h.position.size(), 5u);
  const std::vector<double> listed = spoke_torques(read_text_file(path("output.json")));
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_NEAR(h.force[0], 0.0, 1e-12);
  EXPECT_EQ(h.position[1], 0.0);
  // The spokes stand at +10 degrees of the field: it turns them back.
  EXPECT_LT(h.force[1], 0.0);
  EXPECT_NEAR(h.position[2], theta * dt * dt * h.force[1] / (inertia * M_PI / 180.0),
              1e-9 * std::fabs(h.position[2]));
  for (size_t n = 2; n < h.position.size(); ++n) EXPECT_LT(h.position[n], h.position[n - 1]);
  EXPECT_LT(h.position.back(), -1.0);
  std::vector<double> phi(h.position.begin() + 1, h.position.end());
  // And the spokes along the field (-10) and mirrored in it (-20), the gap sheared by
  // their angle: no torque, and the torque of the start reversed (1.2 % apart, the gap
  // sheared by 20 degrees against not at all).
  phi.insert(phi.end(), {-10.0, -20.0});
  const std::vector<double> reference = static_torques(phi);
  ASSERT_EQ(reference.size(), phi.size());
  EXPECT_NEAR(reference[4], 0.0, 1e-3 * std::fabs(reference[0]));
  EXPECT_NEAR(reference[5], -reference[0], 2e-2 * std::fabs(reference[0]));
  phi.resize(4);
  for (size_t n = 0; n < phi.size(); ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_NEAR(h.force[n + 1], reference[n], 1e-6 * std::fabs(reference[n]));
    EXPECT_NEAR(listed[n], reference[n], 1e-6 * std::fabs(reference[n]));
  }
}

// With the angle iterated each step is the implicit trapezoidal step in the
// torque of its own angle; a run continued from a stored step with the
// stored history as "old_motion" goes on as the whole run did.
TEST_F(DrivenRotorJobTest, ARunFromAStoredStepContinuesTheSameHistory) {
  RotorJob whole;
  whole.steps = 4;
  whole.phi_function = dynamic_function(2e-6, 1e-6);
  ASSERT_EQ(run(whole), 0) << read_text_file(path("console_err"));
  const MOTION_HISTORY a = motion_history(read_text_file(path("motion.json")));
  ASSERT_EQ(a.position.size(), 5u);
  EXPECT_LT(a.position.back(), -1.0);
  write_text_file(path("old_solutions"), read_text_file(path("solutions")));
  write_text_file(path("old_motion"), read_text_file(path("motion")));
  RotorJob second = whole;
  second.steps = 2;
  second.initial = R"("7_Initial_Conditions": {"INITIAL_STEP": 2, "DATA_TYPE": 0},
    )";
  second.initial_time = 2 * whole.dt;
  ASSERT_EQ(run(second), 0) << read_text_file(path("console_err"));
  const MOTION_HISTORY b = motion_history(read_text_file(path("motion.json")));
  ASSERT_EQ(b.position.size(), 3u);
  expect_history_continues(a, b, 2, 1e-9);
}

}  // namespace
