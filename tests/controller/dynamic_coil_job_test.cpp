// A coil driven by the field force: a thin loop on a spring above a fixed coaxial loop, both
// in air, the moving loop pulled down by the fixed one. The force between coaxial loops has a
// closed form (complete elliptic integrals); a fine Runge-Kutta integration of the equation of
// motion with that force is the reference trajectory. The run follows it to the order of its
// time-stepping: first order with the force of the last position, second order with the
// position iterated (the force at the new position) and the trapezoidal weights. The
// averages over a period take each stored step where the run's history puts the loop, and
// with the coils' region a scalar-potential region each step is the field of the loop placed
// along that history.
#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <cmath>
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
// Moving loop: mass, spring and where it starts (the fixed loop lies at z = 0).
constexpr double kMass = 0.01, kSpring = 100.0, kEquilibrium = 0.03, kStart = 0.02;
constexpr double kEnd = 0.016;  // the time the trajectories are compared at
constexpr double kStep = 0.0005;  // the step length unless a test sets the number of steps

// The force on a loop at height d above a coaxial loop of the same radius and current (the
// same sense: they attract, so the force is negative).
double loop_force(double d) {
  const double R2 = kRadius * kRadius;
  const double k = std::sqrt(4.0 * R2 / (4.0 * R2 + d * d));
  return -kMu0 * kCurrent * kCurrent * d / std::sqrt(4.0 * R2 + d * d) *
         ((2.0 * R2 + d * d) / (d * d) * std::comp_ellint_2(k) - std::comp_ellint_1(k));
}

double acceleration(double x) { return (loop_force(x) - kSpring * (x - kEquilibrium)) / kMass; }

// The reference positions at the times k kEnd / steps, k = 0 .. steps: RK4 with 25600 steps.
std::vector<double> reference_positions(int steps) {
  const int per = 25600 / steps;
  const double h = kEnd / (steps * per);
  double x = kStart, v = 0.0;
  std::vector<double> out = {x};
  for (int s = 0; s < steps; ++s) {
    for (int i = 0; i < per; ++i) {
      const double k1x = v, k1v = acceleration(x);
      const double k2x = v + 0.5 * h * k1v, k2v = acceleration(x + 0.5 * h * k1x);
      const double k3x = v + 0.5 * h * k2v, k3v = acceleration(x + 0.5 * h * k2x);
      const double k4x = v + h * k3v, k4v = acceleration(x + h * k3x);
      x += h / 6.0 * (k1x + 2 * k2x + 2 * k3x + k4x);
      v += h / 6.0 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
    out.push_back(x);
  }
  return out;
}

// A quarter model of air reaching 20 cm: the coils' region (material 2) within 6 cm of the
// axis and 10 cm of the loops, material 3 outside.
std::string air_mesh() {
  OGRID g;
  g.core = 0.005;
  g.core_cells = 1;
  g.blend_cells = 1;
  g.radii = {0.01, 0.03, 0.06, 0.12, 0.2};
  g.heights = {-0.2, -0.1, -0.04, 0.0, 0.04, 0.1, 0.2};
  g.material = [](double r, double z) { return r < 0.06 && std::fabs(z) < 0.1 ? 2 : 3; };
  return ogrid_mesh_text(g);
}

std::string dynamic_function(double position_error, const std::string& force_region,
                             double mass = kMass) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"TIME_ID": 3, "OPTION": 3, "DYNAMIC": {"INITIAL_POSITION": )" << kStart
      << R"(, "INITIAL_VELOCITY": 0, "POSITION_ERROR": )" << position_error
      << R"(, "LOWER_LIMIT": -999, "UPPER_LIMIT": 999, "MASS": )" << mass
      << R"(, "SPRING": [{"LinearSpring": {"SPRING_CONST": )" << kSpring
      << R"(, "EQUIL_POSITION": )" << kEquilibrium
      << R"(, "LOWER_RANGE": -999, "UPPER_RANGE": 999}}], "FORCE_INTEGRATION_REGION": )"
      << force_region << "}}";
  return out.str();
}

const char* const kJxB = R"({"MOTION_TYPE": 1, "REGION_FACTOR": 1, "FORCE_TYPE": 1})";

std::string loop(int series, int motion, const char* type = "LOOP") {
  std::ostringstream out;
  out.precision(17);
  out << R"({"COIL": {"SERIES_ID": )" << series << R"(, "TIME_ID": 1)"
      << (motion != 0 ? R"(, "MOTION_ID": )" + std::to_string(motion) : std::string())
      << R"(, "data": [{"type": ")" << type << R"(", "CURRENT": )" << kCurrent
      << R"(, "RADIUS": )" << kRadius << R"(, "CENTER_Z": 0)"
      << (std::string(type) == "LOOP-" ? R"(, "INTEG": {"NDIV": 2, "INT_XYZ": [1, 1, 2]})" : "")
      << "}]}}";
  return out.str();
}

struct JOB {
  int steps = 8;
  double theta = 1.0;
  double theta_motion = 1.0;
  double position_error = 0.0;
  std::string analysis = R"("TRANSIENT": 1)";
  std::string air_law = R"("MagneticProperty": {"MU": 1})";
  std::string force_region = kJxB;
  std::string fixed_loop = loop(1, 0);
  std::string moving_loop = loop(2, 1);
  bool calc_ind = false;
  std::string phases = R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1)";
  // A run from a stored step: the step and the start time ("" for a run from t = 0).
  int initial_step = -1;
  int data_type = 0;  // 0 from the stored step, 3 each step from the stored one
  double step = kStep;
  double initial_time = 0.0;
  std::string outer_law = R"("MagneticProperty": {"MU": 1})";  // material 3
  std::string gauge;                                            // block 3, "" for none
  std::string print = R"("MAGNETIC_ENERGY": 1)";
  std::string output_files = R"("POST_DATA_FILE": "NONE")";
  int output_every = 1;  // OUTPUT_STEP_SET [[1, steps, output_every]]
  std::string output_step_keys;  // further keys of block 9, each after a comma
  // TIME_ID 3, the moving loop's height: "" for the dynamic function.
  std::string height_function;
  std::string current_function = R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})";
  int cycle = 0;  // CYCLE of block 8
  double mass = kMass;
  int output_first = 1;  // the first step of OUTPUT_STEP_SET
};

std::string job_text(const JOB& j) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {)"
      << j.phases << R"(, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << j.analysis << R"(},
    )" << (j.calc_ind ? R"("4_Shape_Function_Order_Added_Features": {"CALC_IND": 1},
    )" : "") << R"("5_Convergence_Conditions": {"THETA": )" << j.theta << R"(, "THETA_MOTION": )"
      << j.theta_motion << R"(, "ICCG_CONV": 1e-7},
    )" << (j.gauge.empty() ? std::string() : R"("3_Potential_Gauge_Conditions": {)" + j.gauge + R"(},
    )") << (j.initial_step < 0 ? std::string()
                             : R"("7_Initial_Conditions": {"INITIAL_STEP": )" +
                                   std::to_string(j.initial_step) + R"(, "DATA_TYPE": )" +
                                   std::to_string(j.data_type) + R"(},
    )")
      << R"("8_Calculation_Step": {"INITIAL_TIME": )"
      << j.initial_time << R"(, "NO_STEPS": [)" << j.steps << R"(], "DELTA_TIME": [)"
      << j.step << "]" << (j.cycle != 0 ? ", \"CYCLE\": " + std::to_string(j.cycle) : "")
      << R"(},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[)" << j.output_first << ", "
      << j.steps << ", " << j.output_every << "]]" << j.output_step_keys << R"(},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {)" << j.output_files << R"(},
    "11_Print_Output": {)" << j.print << R"(},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6,
      "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0]]}},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 2, "POTENTIAL": 1, )"
      << j.air_law << R"(},
      {"MAT_ID": 3, )" << j.outer_law << R"(}]},
    "17_Field_Source": [)"
      << j.fixed_loop << ", " << j.moving_loop << R"(],
    "18_Time_Function": [)" << j.current_function << ", "
      << (j.height_function.empty() ? dynamic_function(j.position_error, j.force_region, j.mass)
                                    : j.height_function)
      << R"(],
    "19_Motion": [{"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 1, "Z_TIME_ID": 3}}]})";
  return out.str();
}

class DynamicCoilJobTest : public JobFolderTest {
 protected:
  int run(const JOB& j) {
    write_text_file(path("pre_geom"), mesh);
    write_text_file(path("job.json"), job_text(j));
    return run_batch_job(folder());
  }
  Json::Value history() {
    Json::Value root;
    EXPECT_TRUE(Json::Reader().parse(read_text_file(path("motion.json")), root));
    return root;
  }
  std::string mesh = air_mesh();
};


TEST_F(DynamicCoilJobTest, TheLoopFollowsTheTrajectoryOfTheClosedFormForceToTheSchemesOrder) {
  struct CASE {
    const char* name;
    double theta_motion, position_error;
    double order;
  } cases[] = {
      {"force of the last position, backward Euler", 1.0, 0.0, 1.0},
      {"position iterated, trapezoidal", 0.5, 1e-12, 2.0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    double errors[2] = {0, 0};
    for (int r = 0; r < 2; ++r) {
      JOB j;
      j.steps = r == 0 ? 32 : 64;
      j.step = kEnd / j.steps;
      j.theta_motion = c.theta_motion;
      j.position_error = c.position_error;
      ASSERT_EQ(run(j), 0) << read_text_file(path("console_err"));
      const Json::Value root = history();
      const Json::Value& m = root["motionData"][0];
      ASSERT_EQ(m["position"].size(), static_cast<unsigned>(j.steps + 1));
      EXPECT_EQ(m["position"][0].asDouble(), kStart);
      // Every row's force is the closed-form force where the loop stood.
      for (unsigned k = 0; k < m["position"].size(); ++k) {
        const double x = m["position"][k].asDouble(), f = m["force"][k].asDouble();
        EXPECT_NEAR(f, loop_force(x), 2e-6 * std::fabs(loop_force(x))) << "row " << k;
      }
      // The largest difference from the reference over the steps.
      const std::vector<double> reference = reference_positions(j.steps);
      for (int k = 0; k <= j.steps; ++k)
        errors[r] = std::max(errors[r], std::fabs(m["position"][k].asDouble() - reference[k]));
    }
    const double order = std::log2(errors[0] / errors[1]);
    EXPECT_NEAR(order, c.order, 0.3) << "errors " << errors[0] << " " << errors[1];
    // Within a hundredth of the way the loop travels.
    double travel = 0.0;
    for (double x : reference_positions(64)) travel = std::max(travel, std::fabs(x - kStart));
    EXPECT_LT(errors[1], 0.01 * travel);
  }
}

TEST_F(DynamicCoilJobTest, WhatTheForceWouldLeaveOutIsRefusedWhenTheInputIsRead) {
  struct CASE {
    const char* name;
    JOB job;
    const char* message;
  };
  std::vector<CASE> cases;
  auto add = [&](const char* name, auto change, const char* message) {
    JOB j;
    change(j);
    cases.push_back({name, j, message});
  };
  add("nodal force", [](JOB& j) { j.force_region = R"({"MOTION_TYPE": 1, "REGION_FACTOR": 1})"; },
      "give FORCE_INTEGRATION_REGION MOTION_TYPE 1 and FORCE_TYPE 1");
  add("no region factor", [](JOB& j) { j.force_region = R"({"MOTION_TYPE": 1, "FORCE_TYPE": 1})"; },
      "REGION_FACTOR is 0 (its value when absent)");
  add("a pick-up entry", [](JOB& j) { j.moving_loop = loop(2, 1, "LOOP-"); },
      "has a LOOP- (pick-up) entry");
  add("a static run", [](JOB& j) { j.analysis = R"("STATIC": 1)"; },
      "moved in transient runs only");
  add("THETA below 1 over iron",
      [](JOB& j) {
        j.theta = 0.5;
        j.outer_law = R"("MagneticProperty": {"MU": 1000})";
      },
      "which the source of the step before follows only under THETA 1");
  // The step's rate would take the coil at its new place at t - dt too, and the force the
  // eddy currents from edge unknowns the run does not have.
  add("POTENTIAL 4 over a conductor",
      [](JOB& j) {
        j.gauge = R"("POTENTIAL": 4)";
        j.outer_law = R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": 1e7}})";
      },
      "moving coils with POTENTIAL 4 outside transient and AC runs, or beside DYNAMIC time "
      "functions is not available in this build");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(run(c.job), 0);
    const std::string err = read_text_file(path("console_err"));
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// The mutual inductance of coaxial filament loops of radii a and b, d apart.
double filament_mutual(double a, double b, double d) {
  const double k = std::sqrt(4.0 * a * b / ((a + b) * (a + b) + d * d));
  return kMu0 * std::sqrt(a * b) *
         ((2.0 / k - k) * std::comp_ellint_1(k) - 2.0 / k * std::comp_ellint_2(k));
}

// CALC_IND lists the inductances at every step where the coils stand. The fixed coil has a
// section of w x w and a one-turn pick-up path over it (2 x 2 Gauss points of the section);
// the moving loop is thin, so its mutual inductance with the path is the filament formula at
// those four points. Its derivative along the way is the force per ampere-turn squared of
// the motion's record: F = I1 I2 dM/dz.
TEST_F(DynamicCoilJobTest, TheInductancesAtEachPositionGiveTheForceOfTheRecord) {
  const double w = 0.001;
  std::ostringstream fixed;
  fixed.precision(17);
  fixed << R"({"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"type": "LOOP", "CURRENT": )"
        << kCurrent << R"(, "RADIUS": )" << kRadius << R"(, "CENTER_Z": 0, "RADIAL_W": )" << w
        << R"(, "AXIAL_W": )" << w << R"(}, {"type": "LOOP-", "CURRENT": 1, "RADIUS": )" << kRadius
        << R"(, "CENTER_Z": 0, "RADIAL_W": )" << w << R"(, "AXIAL_W": )" << w
        << R"(, "INTEG": {"NDIV": 4, "INT_XYZ": [2, 2, 2]}}]}})";
  JOB j;
  j.fixed_loop = fixed.str();
  j.calc_ind = true;
  j.theta_motion = 0.5;
  j.position_error = 1e-12;
  j.steps = 12;
  ASSERT_EQ(run(j), 0) << read_text_file(path("console_err"));
  const Json::Value root = history();
  const Json::Value& m = root["motionData"][0];
  ASSERT_EQ(m["position"].size(), 13u);
  // "Series No. 2 -- No. 1 : L (H)": the moving coil's field through the fixed one's path.
  std::vector<double> listed;
  std::istringstream output(read_text_file(path("output")));
  for (std::string line; std::getline(output, line);) {
    const size_t at = line.find("Series No. 2 -- No. 1 :");
    if (at != std::string::npos) listed.push_back(std::stod(line.substr(at + 23)));
  }
  ASSERT_EQ(listed.size(), 12u);
  const double g = 0.5 * w / std::sqrt(3.0);
  std::vector<double> z, mutual;
  for (int k = 1; k <= 12; ++k) {
    SCOPED_TRACE(k);
    const double x = m["position"][k].asDouble();
    double expected = 0.0;
    for (double dr : {-g, g})
      for (double dz : {-g, g}) expected += 0.25 * kCurrent * filament_mutual(kRadius + dr, kRadius, x - dz);
    // The listing's six digits.
    EXPECT_NEAR(listed[k - 1], expected, 6e-6 * expected);
    z.push_back(x);
    mutual.push_back(listed[k - 1] / kCurrent);
  }
  // The derivative of the listed values (three points, unequal spacing) against the force.
  for (size_t k = 1; k + 1 < z.size(); ++k) {
    SCOPED_TRACE(k);
    const double h0 = z[k] - z[k - 1], h1 = z[k + 1] - z[k];
    const double slope = (-h1 / (h0 * (h0 + h1))) * mutual[k - 1] +
                         ((h1 - h0) / (h0 * h1)) * mutual[k] + (h0 / (h1 * (h0 + h1))) * mutual[k + 1];
    const double force = m["force"][static_cast<int>(k) + 1].asDouble();
    EXPECT_NEAR(kCurrent * kCurrent * slope, force, 1e-3 * std::fabs(force));
  }
}

// The rows of motion.json: per step the step number, the time and the motion's state.
std::vector<std::vector<double>> rows_of(const Json::Value& root) {
  std::vector<std::vector<double>> rows;
  const Json::Value& m = root["motionData"][0];
  for (Json::ArrayIndex k = 0; k < root["timeStep"]["stepNo"].size(); ++k)
    rows.push_back({root["timeStep"]["stepNo"][k].asDouble(), root["timeStep"]["time"][k].asDouble(),
                    m["position"][k].asDouble(), m["velocity"][k].asDouble(),
                    m["force"][k].asDouble()});
  return rows;
}

TEST_F(DynamicCoilJobTest, ARunSplitInTwoByARestartContinuesTheHistoryOfTheRunInOnePiece) {
  JOB whole;
  whole.steps = 12;
  whole.position_error = 1e-12;
  whole.theta_motion = 0.5;
  ASSERT_EQ(run(whole), 0) << read_text_file(path("console_err"));
  const std::vector<std::vector<double>> one_piece = rows_of(history());
  ASSERT_EQ(one_piece.size(), 13u);
  const std::string energies_whole = read_text_file(path("output.json"));
  // Post-processing alone takes the positions from the work file "motion" and lists the
  // energies of the run.
  JOB post = whole;
  post.phases = R"("PRE_PROCESSING": 0, "MAKE_SYSTEM_MATRICES": 0, "SOLVE_EQUATION": 0)";
  ASSERT_EQ(run(post), 0) << read_text_file(path("console_err"));
  Json::Value a, b;
  ASSERT_TRUE(Json::Reader().parse(energies_whole, a));
  ASSERT_TRUE(Json::Reader().parse(read_text_file(path("output.json")), b));
  EXPECT_EQ(a["postData"]["magneticEnergy"], b["postData"]["magneticEnergy"]);

  // The second half from stored step 5, with the stored run's files as the old ones.
  write_text_file(path("old_solutions"), read_text_file(path("solutions")));
  write_text_file(path("old_motion"), read_text_file(path("motion")));
  JOB second = whole;
  second.steps = 7;
  second.initial_step = 5;
  second.initial_time = 5 * kStep;
  ASSERT_EQ(run(second), 0) << read_text_file(path("console_err"));
  const std::vector<std::vector<double>> continued = rows_of(history());
  ASSERT_EQ(continued.size(), 8u);
  for (size_t k = 0; k < continued.size(); ++k) {
    SCOPED_TRACE(k);
    const std::vector<double>& w = one_piece[k + 5];
    EXPECT_NEAR(continued[k][1], w[1], 1e-15);  // time
    for (int c = 2; c < 5; ++c) EXPECT_EQ(continued[k][c], w[c]) << "column " << c;
  }

  // Continued step by step (DATA_TYPE 3): the same history.
  JOB stepwise = second;
  stepwise.data_type = 3;
  ASSERT_EQ(run(stepwise), 0) << read_text_file(path("console_err"));
  const std::vector<std::vector<double>> stepped = rows_of(history());
  ASSERT_EQ(stepped.size(), continued.size());
  for (size_t k = 0; k < stepped.size(); ++k)
    for (int c = 1; c < 5; ++c) EXPECT_EQ(stepped[k][c], continued[k][c]) << k << " " << c;

  // A history that ends before the stored step (that of a shorter run), and a damaged one,
  // end the job.
  const std::string stored_motion = read_text_file(path("old_motion"));
  JOB shorter = whole;
  shorter.steps = 3;
  ASSERT_EQ(run(shorter), 0) << read_text_file(path("console_err"));
  write_text_file(path("old_motion"), read_text_file(path("motion")));
  EXPECT_NE(run(second), 0);
  EXPECT_NE(read_text_file(path("console_err")).find("File old_motion holds no state of step 5"),
            std::string::npos)
      << read_text_file(path("console_err"));
  std::string damaged = stored_motion;
  damaged[damaged.size() / 2] ^= 0x55;
  write_text_file(path("old_motion"), damaged);
  EXPECT_NE(run(second), 0);
  EXPECT_NE(read_text_file(path("console_err")).find("old_motion"), std::string::npos)
      << read_text_file(path("console_err"));
}

}  // namespace

namespace {

// The moving loop's heights of the run's history, as a table through every step for a
// COIL_MOTION that prescribes them (TIME_ID 3).
std::string prescribed_heights(const Json::Value& root, double step) {
  const Json::Value& position = root["motionData"][0]["position"];
  std::ostringstream out;
  out.precision(17);
  out << R"({"TIME_ID": 3, "OPTION": 1, "TIME": [)";
  for (Json::ArrayIndex k = 0; k < position.size(); ++k) out << (k > 0 ? ", " : "") << k * step;
  out << R"(], "VALUE": [)";
  for (Json::ArrayIndex k = 0; k < position.size(); ++k)
    out << (k > 0 ? ", " : "") << position[k].asDouble();
  out << "]}";
  return out.str();
}

// The averages over the run (AVERAGE 1, one interval of all its steps) take each stored step
// with the loop where the equation of motion put it: in a conducting shell around the coils
// the magnetic energy and the Joule heat (TIME_DIFF 1, the difference the averages take) are
// the means of the listed steps' values.
TEST_F(DynamicCoilJobTest, TheAveragesOverTheRunTakeEachStepWhereTheMotionPutTheLoop) {
  JOB j;
  j.outer_law =
      R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": 3.5e7}})";
  j.print = R"("MAGNETIC_ENERGY": 1, "HEAT": 1)";
  j.output_step_keys = R"(, "TIME_DIFF": 1)";
  ASSERT_EQ(run(j), 0) << read_text_file(path("console_err"));
  const std::string per_step = read_text_file(path("output.json"));
  const std::vector<std::vector<double>> driven = rows_of(history());
  JOB averaged = j;
  averaged.output_files = R"("POST_DATA_FILE": "NONE", "AVERAGE": 1)";
  averaged.output_every = j.steps;
  ASSERT_EQ(run(averaged), 0) << read_text_file(path("console_err"));
  const std::string mean = read_text_file(path("output.json"));
  EXPECT_EQ(rows_of(history()), driven);
  const std::vector<double> e = output_json_totals(per_step, "magneticEnergy", "magneticEnergyData", "energy");
  const std::vector<double> q = output_json_totals(per_step, "heat", "heatData", "heat");
  const std::vector<double> e_mean = output_json_totals(mean, "magneticEnergy", "magneticEnergyData", "energy");
  const std::vector<double> q_mean = output_json_totals(mean, "heat", "heatData", "heat");
  ASSERT_EQ(e.size(), static_cast<size_t>(j.steps));
  ASSERT_EQ(q.size(), e.size());
  ASSERT_EQ(e_mean.size(), 1u) << mean;
  ASSERT_EQ(q_mean.size(), 1u) << mean;
  double e_sum = 0.0, q_sum = 0.0;
  for (size_t k = 0; k < e.size(); ++k) e_sum += e[k], q_sum += q[k];
  EXPECT_NEAR(e_mean[0], e_sum / j.steps, 1e-9 * e_sum / j.steps);
  EXPECT_NEAR(q_mean[0], q_sum / j.steps, 1e-9 * q_sum / j.steps);
  // The loop moves and the shell's currents decay: each step's values differ.
  EXPECT_GT(std::fabs(driven.back()[2] - kStart), 1e-4);
  EXPECT_GT(q.front(), 2.0 * q.back());
}

// With the coils' region a scalar-potential region (POTENTIAL 1 or 3 of block 3) and iron
// around it, the loop is driven by the field of the coils and of the iron's magnetization,
// which the solve at each position gives with the regularization made there: every step's
// field equals the run that prescribes the driven run's positions, and the trajectory is that
// of the edge formulation (POTENTIAL 0) to the discretisation error.
TEST_F(DynamicCoilJobTest, InAScalarRegionTheLoopIsDrivenAsAlongItsPrescribedHistory) {
  struct CASE {
    int potential;
    double theta_motion, position_error;  // the position iterated: solved again at each iterate
  } cases[] = {{1, 1.0, 0.0}, {3, 1.0, 0.0}, {1, 0.5, 1e-12}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.potential);
    SCOPED_TRACE(c.position_error);
    JOB edge;
    edge.outer_law = R"("MagneticProperty": {"MU": 1000})";
    edge.theta_motion = c.theta_motion;
    edge.position_error = c.position_error;
    ASSERT_EQ(run(edge), 0) << read_text_file(path("console_err"));
    const std::vector<std::vector<double>> edge_rows = rows_of(history());
    ASSERT_EQ(edge_rows.size(), static_cast<size_t>(edge.steps + 1));
    const int potential = c.potential;
    JOB driven = edge;
    driven.gauge = R"("POTENTIAL": )" + std::to_string(potential) + R"(, "REGULARIZATION": 1)";
    ASSERT_EQ(run(driven), 0) << read_text_file(path("console_err"));
    const Json::Value root = history();
    const std::vector<std::vector<double>> rows = rows_of(root);
    const std::vector<double> e_driven = output_json_totals(
        read_text_file(path("output.json")), "magneticEnergy", "magneticEnergyData", "energy");
    JOB prescribed = driven;
    prescribed.height_function = prescribed_heights(root, driven.step);
    ASSERT_EQ(run(prescribed), 0) << read_text_file(path("console_err"));
    const std::vector<double> e_prescribed = output_json_totals(
        read_text_file(path("output.json")), "magneticEnergy", "magneticEnergyData", "energy");
    ASSERT_EQ(e_driven.size(), static_cast<size_t>(driven.steps));
    ASSERT_EQ(e_prescribed.size(), e_driven.size());
    for (size_t n = 0; n < e_driven.size(); ++n)
      EXPECT_NEAR(e_driven[n], e_prescribed[n], 1e-7 * e_prescribed[n]) << "step " << n + 1;
    double travel = 0.0, apart = 0.0;
    for (size_t k = 0; k < rows.size(); ++k) {
      travel = std::max(travel, std::fabs(edge_rows[k][2] - kStart));
      apart = std::max(apart, std::fabs(rows[k][2] - edge_rows[k][2]));
    }
    EXPECT_GT(travel, 1e-4);
    EXPECT_LT(apart, 0.02 * travel);
  }
}

// Under a source cycle (CYCLE of block 8) the still loop's source of a step past the first
// cycle is the one stored a cycle before, and the driven loop's is made where the run has put
// it: with the current repeating every cycle, each step's position, force and energy are those
// of the run without the cycle, whether the step is solved once or, with iron around the
// loops (the force then takes the iron's field), again at each iterate of the position.
TEST_F(DynamicCoilJobTest, UnderASourceCycleTheDrivenLoopRunsAsWithoutIt) {
  struct CASE {
    double theta_motion, position_error;
    const char* outer_law;
  } cases[] = {{1.0, 0.0, R"("MagneticProperty": {"MU": 1})"},
               {0.5, 1e-12, R"("MagneticProperty": {"MU": 1000})"}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.position_error);
    JOB j;
    j.theta_motion = c.theta_motion;
    j.position_error = c.position_error;
    j.outer_law = c.outer_law;
    // 1, 1.5, 1, 0.5 at the steps of a cycle of four.
    std::ostringstream current;
    current.precision(17);
    current << R"({"TIME_ID": 1, "OPTION": 1, "TIME": [)";
    for (int k = 0; k <= j.steps; ++k) current << (k > 0 ? ", " : "") << k * j.step;
    current << R"(], "VALUE": [)";
    for (int k = 0; k <= j.steps; ++k)
      current << (k > 0 ? ", " : "") << (k % 2 == 0 ? 1.0 : k % 4 == 1 ? 1.5 : 0.5);
    current << "]}";
    j.current_function = current.str();
    ASSERT_EQ(run(j), 0) << read_text_file(path("console_err"));
    const std::vector<std::vector<double>> plain = rows_of(history());
    const std::vector<double> e_plain = output_json_totals(
        read_text_file(path("output.json")), "magneticEnergy", "magneticEnergyData", "energy");
    JOB cyclic = j;
    cyclic.cycle = 4;
    ASSERT_EQ(run(cyclic), 0) << read_text_file(path("console_err"));
    const std::vector<std::vector<double>> rows = rows_of(history());
    const std::vector<double> e = output_json_totals(
        read_text_file(path("output.json")), "magneticEnergy", "magneticEnergyData", "energy");
    ASSERT_EQ(rows.size(), static_cast<size_t>(j.steps + 1));
    ASSERT_EQ(rows.size(), plain.size());
    ASSERT_EQ(e.size(), static_cast<size_t>(j.steps));
    ASSERT_EQ(e.size(), e_plain.size());
    for (size_t k = 0; k < rows.size(); ++k)
      for (size_t i = 0; i < rows[k].size(); ++i)
        EXPECT_NEAR(rows[k][i], plain[k][i], 1e-9 * (std::fabs(plain[k][i]) + 1e-12))
            << "row " << k << " column " << i;
    for (size_t n = 0; n < e.size(); ++n)
      EXPECT_NEAR(e[n], e_plain[n], 1e-9 * e_plain[n]) << "step " << n + 1;
    EXPECT_GT(std::fabs(plain.back()[2] - kStart), 1e-4);
  }
}

// The iron loss of the averages (AVERAGE with IRON_LOSS) needs an interval that is a period
// of the field, so a driven loop must stand, by the run's history, where it stood an interval
// before: a loop too heavy to move in the run loses in the iron what the still loop loses
// under the same current, repeating every interval; a light one, pulled down by the fixed
// loop, is refused once the history shows it elsewhere, naming its time function.
TEST_F(DynamicCoilJobTest, TheAveragedIronLossTakesADrivenLoopThatComesBackOverTheInterval) {
  JOB j;
  j.steps = 8;
  j.output_first = 5;
  j.output_every = 4;
  j.outer_law = R"("MagneticProperty": {"MU": 1000, "IRON_LOSS": {"KE": 0.5, "KH": 0.02}})";
  j.print = R"("IRON_LOSS": {"TYPE": 1, "ALPHA": 2, "BETA": 2, "GAMMA": 2})";
  j.output_files = R"("POST_DATA_FILE": "NONE", "AVERAGE": 1)";
  // 1, 1.5, 1, 0.5 at the steps of an interval, through one interval past the run.
  std::ostringstream current;
  current.precision(17);
  current << R"({"TIME_ID": 1, "OPTION": 1, "TIME": [)";
  for (int k = 0; k <= 2 * j.steps; ++k) current << (k > 0 ? ", " : "") << k * j.step;
  current << R"(], "VALUE": [)";
  for (int k = 0; k <= 2 * j.steps; ++k)
    current << (k > 0 ? ", " : "") << (k % 2 == 0 ? 1.0 : k % 4 == 1 ? 1.5 : 0.5);
  current << "]}";
  j.current_function = current.str();
  const auto iron_loss = [this]() {
    return output_json_totals(read_text_file(path("output.json")), "ironLoss", "ironLossData",
                              "jouleLoss");
  };
  JOB heavy = j;
  heavy.mass = 1e9;
  ASSERT_EQ(run(heavy), 0) << read_text_file(path("console_err"));
  const std::vector<double> driven = iron_loss();
  const std::vector<std::vector<double>> rows = rows_of(history());
  ASSERT_EQ(rows.size(), static_cast<size_t>(j.steps + 1));
  JOB still = j;
  std::ostringstream rest;
  rest.precision(17);
  rest << R"({"TIME_ID": 3, "OPTION": 0, "C0": )" << kStart << R"(, "TEXP": 0})";
  still.height_function = rest.str();
  ASSERT_EQ(run(still), 0) << read_text_file(path("console_err"));
  const std::vector<double> fixed = iron_loss();
  ASSERT_EQ(driven.size(), 1u);
  ASSERT_EQ(fixed.size(), 1u);
  EXPECT_GT(fixed[0], 0.0);
  EXPECT_NEAR(driven[0], fixed[0], 1e-9 * fixed[0]);
  // The heavy loop is pulled, but by far less than DISTANCE_JUDGE.
  EXPECT_NE(rows.back()[2], kStart);
  EXPECT_LT(std::fabs(rows.back()[2] - kStart), 1e-9);

  EXPECT_NE(run(j), 0);
  const std::string err = read_text_file(path("console_err"));
  EXPECT_NE(err.find("the field force drove the time function TIME_ID 3 (Z_TIME_ID of "
                     "COIL_MOTION MOTION_ID 1)"),
            std::string::npos)
      << err;
}

}  // namespace
