// Whole jobs of a rotor on a sliding mesh turned by its equation of motion: a quarter of a
// machine whose stator holds a magnet over 30-60 degrees (MAT_ID 3, along 45 degrees) in an
// iron yoke, whose rotor is an iron yoke with one tooth over 15-30 degrees (MAT_ID 4) in a
// conducting ring (MAT_ID 5), lined with air at the sliding face (MAT_ID 6). The magnet pulls
// the tooth towards its centre; the ring's eddy currents brake it. THETA 0.5 weighs the
// field terms of the previous position, at the interface too, into every step.
// The DYNAMIC time function of the SLIDE_MOTION turns the rotor by the torque of the
// tooth's nodal forces about z, times 4 for the quarter.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/motion_history.h"
#include "support/sliding_ring_mesh.h"

namespace {

constexpr int kDivisions = 12;  // cells round the quarter on both sides of the gap
const std::vector<double> kStatorRadii = {0.040, 0.045, 0.055, 0.065};
const std::vector<double> kRotorRadii = {0.015, 0.030, 0.036, 0.040};

int stator_material(int i, int j) {
  if (i == 0) return 2;
  if (i == 1) return j >= 4 && j < 8 ? 3 : 2;
  return 1;
}

int rotor_material(int i, int j) {
  if (i == 0) return 4;
  if (i == 1) return j >= 2 && j < 4 ? 4 : 5;
  return 6;
}

// Hexahedra on the radii round the quarter, one layer of 1 cm; with line the sliding face's
// cross line at angle 0 on the outer radius (the rotor's).
std::string sector_mesh(const std::vector<double>& radii, int (*material)(int, int), bool line) {
  SLIDING_RING ring = sliding_ring(radii, kDivisions, false, M_PI / 2, 0.01);
  ring.material = [material](int32_t i, int32_t j, int32_t) { return material(i, j); };
  if (line) ring.cross_line = static_cast<int32_t>(radii.size()) - 1;
  return sliding_ring_mesh(ring);
}

struct RotorJob {
  int steps = 8;
  double dt = 0.001;
  std::string initial;  // block 7
  double initial_time = 0.0;
  std::string phi_function;  // TIME_ID 3: the DYNAMIC object or a table of angles
  std::string sources = R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 0,
      "data": [{"MAT_ID": 3, "MXYZ": [0.70710678118654757, 0.70710678118654757, 0]}]}}])";
  std::string tooth_mark = R"(, "add_FORCE_for_DYNAMIC_MOTION": 1)";
  std::string air_mark;  // the stator's air (and the rotor's lining of its tooth)
  std::string analysis = R"("TRANSIENT": 1)";  // block 2
  std::string iron = R"("MU": 1000)";           // the rotor's iron (MAT_ID 4)
};

// Iron that saturates from 2 mT on (the magnet's field drives it far up its
// curve), and the block of that curve.
const char* const kCurvedIron = R"("BH_CURVE_ID": 1)";
const char* const kCurve = R"(, "20_BH_Curve": [{"BH_CURVE_ID": 1, "data": {
      "H": [0, 2, 20, 200, 2000, 100000], "B": [0, 0.002, 0.004, 0.006, 0.008, 0.1]}}])";

std::string dynamic_function(double inertia, const std::string& more = "") {
  std::ostringstream out;
  out.precision(17);
  out << R"({"TIME_ID": 3, "OPTION": 3, "DYNAMIC": {
      "INITIAL_POSITION": 0, "INITIAL_VELOCITY": 0, "POSITION_ERROR": 1e-9,
      "LOWER_LIMIT": -999, "UPPER_LIMIT": 999, "MASS": )"
      << inertia << more
      << R"(, "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 0, "REGION_FACTOR": 4}}})";
  return out.str();
}

// The angles phi[n] at the times t[n], through linear pieces.
std::string angle_table(const std::vector<double>& t, const std::vector<double>& phi) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"TIME_ID": 3, "OPTION": 1, "TIME": [)";
  for (size_t n = 0; n < t.size(); ++n) out << (n ? ", " : "") << t[n];
  out << R"(], "VALUE": [)";
  for (size_t n = 0; n < phi.size(); ++n) out << (n ? ", " : "") << phi[n];
  out << "]}";
  return out.str();
}

std::string job_text(const RotorJob& j) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)" << j.analysis << R"(},
    "5_Convergence_Conditions": {"THETA": 0.5, "THETA_MOTION": 0.5, "ICCG_CONV": 1e-11},
    )" << j.initial
      << R"("8_Calculation_Step": {"INITIAL_TIME": )" << j.initial_time << R"(, "NO_STEPS": [)"
      << j.steps << R"(], "DELTA_TIME": [)" << j.dt << R"(]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << j.steps << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2, "NO_MESH": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"FORCE_NODAL": {"TYPE": 1}},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90,
      "SLIDE_CONDITION": [{"SLIDE_NDIV": )"
      << kDivisions << R"(, "SLIDE_MAT_ID": 9}]}]},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1000}},
      {"MAT_ID": 2, "MagneticProperty": {"MU": 1})"
      << j.air_mark << R"(},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1.05}},
      {"MAT_ID": 4, "MagneticProperty": {)" << j.iron << "}"
      << j.tooth_mark << R"(},
      {"MAT_ID": 5, "MagneticProperty": {"MU": 1},
       "ElectricProperty": {"conductivity": {"SIGMA": 2e6}}},
      {"MAT_ID": 6, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": )"
      << j.sources << R"(,
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0}, )"
      << j.phi_function << R"(],
    "19_Motion": [{"type": "SLIDE_MOTION", "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 3}}])"
      << (j.iron == kCurvedIron ? kCurve : "") << "}";
  return out.str();
}

// Tz of the tooth's nodal forces about the origin per output step (the quarter's).
std::vector<double> tooth_torques(const std::string& document) {
  std::vector<double> t;
  Json::Value root;
  EXPECT_TRUE(Json::Reader().parse(document, root));
  for (const Json::Value& row : root["postData"]["forceNodal"]["forceNodalData"])
    if (row["propertyNum"].isInt() && row["propertyNum"].asInt() == 4)
      for (const Json::Value& v : row["forceMZ"]) t.push_back(v.asDouble());
  return t;
}

class SlidingDrivenRotorJobTest : public JobFolderTest {
 protected:
  int run(const RotorJob& j) {
    write_text_file(path("pre_geom"), sector_mesh(kStatorRadii, stator_material, false));
    write_text_file(path("rotor_mesh"), sector_mesh(kRotorRadii, rotor_material, true));
    write_text_file(path("job.json"), job_text(j));
    return run_batch_job(folder());
  }
  // The tooth's torques of the driven job's rotor turned through the angles h by a table.
  std::vector<double> prescribed_torques(const RotorJob& driven, const MOTION_HISTORY& h) {
    RotorJob prescribed = driven;
    prescribed.phi_function = angle_table(h.time, h.position);
    prescribed.tooth_mark.clear();
    EXPECT_EQ(run(prescribed), 0) << read_text_file(path("stderr"));
    return tooth_torques(read_text_file(path("output.json")));
  }
};

// The rotor turns towards the magnet, and each step's torque is that of the same rotor
// turned to the angles the run computed: the interface rows of every step take the
// previous step's angle for its right-hand side and the iterated one for its matrix, and
// the torque takes the tooth's nodes where the rotor has turned them. The angle is
// iterated with the field solve, so every step, the first too, turns by the torque of its
// own solved field.
TEST_F(SlidingDrivenRotorJobTest, EachStepsTorqueIsThatOfTheRotorTurnedToItsAngle) {
  RotorJob driven;
  driven.phi_function = dynamic_function(8e-6);
  ASSERT_EQ(run(driven), 0) << read_text_file(path("stderr"));
  const MOTION_HISTORY h = motion_history(read_text_file(path("motion.json")));
  ASSERT_EQ(h.position.size(), 9u);
  const std::vector<double> listed = tooth_torques(read_text_file(path("output.json")));
  ASSERT_EQ(listed.size(), 8u);
  EXPECT_GT(h.force[1], 0.0);
  for (size_t n = 1; n < h.position.size(); ++n) EXPECT_GT(h.position[n], h.position[n - 1]);
  // Past a sliding pitch (7.5 degrees): the interface links move to other divisions.
  EXPECT_GT(h.position.back(), 7.5);

  const std::vector<double> reference = prescribed_torques(driven, h);
  ASSERT_EQ(reference.size(), 8u);
  double top = 0.0;
  for (double t : reference) top = std::max(top, std::fabs(t));
  for (size_t n = 0; n < reference.size(); ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_NEAR(h.force[n + 1], 4.0 * reference[n], 1e-6 * 4.0 * top);
    EXPECT_NEAR(listed[n], reference[n], 1e-6 * top);
  }
}

// The linearised step of NON_LINEAR 3 beside a rotor turned by its torque: the step
// is solved again at each iterate of the angle, and each solve is the one secant pass
// from the step before at that angle, so the torques are those of a rotor turned
// through the same angles by a table, one pass per step.
TEST_F(SlidingDrivenRotorJobTest, ALinearisedStepIsOnePassAtTheSettledAngle) {
  RotorJob driven;
  driven.steps = 4;
  driven.analysis = R"("TRANSIENT": 1, "NON_LINEAR": 3)";
  driven.iron = kCurvedIron;
  driven.phi_function = dynamic_function(8e-6);
  ASSERT_EQ(run(driven), 0) << read_text_file(path("stderr"));
  const MOTION_HISTORY h = motion_history(read_text_file(path("motion.json")));
  ASSERT_EQ(h.position.size(), 5u);
  const std::vector<double> listed = tooth_torques(read_text_file(path("output.json")));
  ASSERT_EQ(listed.size(), 4u);

  const std::vector<double> reference = prescribed_torques(driven, h);
  ASSERT_EQ(reference.size(), 4u);
  double top = 0.0;
  for (double t : reference) top = std::max(top, std::fabs(t));
  for (size_t n = 0; n < reference.size(); ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_NEAR(listed[n], reference[n], 1e-6 * top);
  }
  // The iron is bent: the linear tooth of the initial slope turns otherwise.
  RotorJob straight = driven;
  straight.phi_function = angle_table(h.time, h.position);
  straight.tooth_mark.clear();
  straight.analysis = R"("TRANSIENT": 1)";
  straight.iron = R"("MU": 796)";
  ASSERT_EQ(run(straight), 0) << read_text_file(path("stderr"));
  const std::vector<double> linear = tooth_torques(read_text_file(path("output.json")));
  ASSERT_EQ(linear.size(), 4u);
  std::printf("tooth torque per step, NON_LINEAR 3 and linear: %.6e %.6e, %.6e %.6e\n",
              reference[0], linear[0], reference[3], linear[3]);
  EXPECT_GT(std::fabs(linear[3] - reference[3]), 1e-3 * top);
}

// A run from a stored step, with the stored history as "old_motion", goes on as the whole
// run did: the rotor starts where the stored step left it, with its speed and torque.
TEST_F(SlidingDrivenRotorJobTest, ARunFromAStoredStepContinuesTheSameHistory) {
  RotorJob whole;
  whole.steps = 4;
  whole.phi_function = dynamic_function(8e-6);
  ASSERT_EQ(run(whole), 0) << read_text_file(path("stderr"));
  const MOTION_HISTORY a = motion_history(read_text_file(path("motion.json")));
  ASSERT_EQ(a.position.size(), 5u);
  write_text_file(path("old_solutions"), read_text_file(path("solutions")));
  write_text_file(path("old_motion"), read_text_file(path("motion")));
  RotorJob rest = whole;
  rest.steps = 2;
  rest.initial = R"("7_Initial_Conditions": {"INITIAL_STEP": 2, "DATA_TYPE": 0},
    )";
  rest.initial_time = 2 * whole.dt;
  ASSERT_EQ(run(rest), 0) << read_text_file(path("stderr"));
  const MOTION_HISTORY b = motion_history(read_text_file(path("motion.json")));
  ASSERT_EQ(b.position.size(), 3u);
  expect_history_continues(a, b, 2, 1e-8);
}

// Without a field the rotor's torque is that of its torsion spring and constant load
// alone: I phi'' (pi / 180) = T - k phi, phi = (T / k)(1 - cos(w t)), w^2 = k 180 / (pi I),
// which the trapezoidal weights keep in amplitude and turn by 2 atan(w dt / 2) a step. The
// rotor swings 20 degrees, across the divisions of the sliding face.
TEST_F(SlidingDrivenRotorJobTest, WithoutAFieldTheRotorSwingsAsTheClosedForm) {
  const double inertia = 1e-4, k = 0.01, load = 0.1, dt = 0.004;
  RotorJob free;
  free.steps = 12;
  free.dt = dt;
  free.sources = "[]";
  std::ostringstream spring;
  spring.precision(17);
  spring << R"(, "CONST_FORCE": )" << load << R"(, "SPRING": [{"LinearSpring": {"SPRING_CONST": )"
         << k << R"(, "EQUIL_POSITION": 0, "LOWER_RANGE": -999, "UPPER_RANGE": 999}}])";
  free.phi_function = dynamic_function(inertia, spring.str());
  ASSERT_EQ(run(free), 0) << read_text_file(path("stderr"));
  const MOTION_HISTORY h = motion_history(read_text_file(path("motion.json")));
  ASSERT_EQ(h.position.size(), 13u);
  const double w = std::sqrt(k * 180.0 / (M_PI * inertia)), turn = 2.0 * std::atan(w * dt / 2.0);
  double top = 0.0;
  for (size_t n = 0; n < h.position.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(h.force[n], 0.0);
    EXPECT_NEAR(h.position[n], load / k * (1.0 - std::cos(turn * n)), 1e-9);
    top = std::max(top, h.position[n]);
  }
  EXPECT_GT(top, 15.0);
}

// A SLIDE_MOTION turned by its torque is refused at input where the force would be that of
// a part that does not move with it, or where the step length would follow the motion.
TEST_F(SlidingDrivenRotorJobTest, RefusesForcesOfTheFixedMeshAndAConstantDisplacement) {
  struct {
    std::string air_mark, extra, message;
  } cases[] = {
      {R"(, "add_FORCE_for_DYNAMIC_MOTION": 1)", "",
       "MAT_ID 2 is marked add_FORCE_for_DYNAMIC_MOTION but has elements outside the mesh that "
       "SLIDE_MOTION MOTION_ID 1 turns"},
      {"", R"(, "CONST_DISPLACEMENT": 1)",
       "CONST_DISPLACEMENT moves a part across sliding surfaces by a fixed step"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RotorJob j;
    j.steps = 1;
    j.air_mark = c.air_mark;
    j.phi_function = dynamic_function(2e-5, c.extra);
    EXPECT_NE(run(j), 0);
    EXPECT_NE(read_text_file(path("stderr")).find(c.message), std::string::npos)
        << read_text_file(path("stderr"));
  }
}

}  // namespace
