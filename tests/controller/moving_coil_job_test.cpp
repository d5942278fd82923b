// Jobs with a moving coil: a loop that moves along the axis of a quarter
// model over a half-space. Without conduction every step of a transient run,
// and every load step of a static one, is the static field of the loop where
// it stands; over a conducting half-space the
// run equals fixed loops at the positions it passes, each carrying the
// current at its step only (backward Euler takes the load of the step's end
// alone, so the two runs solve the same equations); post-processing alone
// from the run's files gives the run's results, and a continuation from one
// of its stored steps goes on as the run did. An AC run solves the coil where its
// motion puts it at time 0, and the forces on coil elements (COIL_FORCE) are
// taken where the coils stand at each step. Under a source cycle (CYCLE) a
// loop whose motion repeats with the cycle solves as without it, the averages
// over a period take each stored step with the loop where it stood, and with
// the coil's region a scalar-potential region (POTENTIAL 1 and 3) every step
// is again the static field of the loop where it stands. The iron loss of the
// averages and the force FFT of a loop bobbing over iron take each stored
// step with the loop where it stood.
#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/coil_inductance_forms.h"
#include "support/job_fixture.h"
#include "support/native_disp_record.h"
#include "support/ogrid_mesh.h"

namespace {

constexpr double kUnit = 0.01, kRadius = 1.5 * kUnit, kCurrent = 1000.0, kDt = 0.002;
constexpr int kSteps = 3;

// The quarter model (x, y >= 0) of air (material 2, the coil's region) over
// the half-space z < -1 unit (material 3), reaching 60 units.
std::string half_space_mesh() {
  OGRID g;
  g.core = 0.5 * kUnit;
  g.core_cells = 2;
  g.blend_cells = 1;
  const std::vector<double> reach = {3, 4, 5.5, 7.5, 10.5, 15, 21, 30, 42, 60};
  std::vector<double> radii = subdivided({1, 3}, 4), outside = subdivided(reach, 1);
  radii.insert(radii.end(), outside.begin() + 1, outside.end());
  std::vector<double> below = subdivided({1, 3}, 4), above = subdivided({-1, 1, 3}, 4);
  below.insert(below.end(), outside.begin() + 1, outside.end());
  above.insert(above.end(), outside.begin() + 1, outside.end());
  std::vector<double> heights;
  for (size_t k = below.size(); k-- > 1;) heights.push_back(-below[k]);
  heights.insert(heights.end(), above.begin(), above.end());
  for (double& r : radii) r *= kUnit;
  for (double& z : heights) z *= kUnit;
  g.radii = radii;
  g.heights = heights;
  g.material = [](double, double z) { return z < -kUnit ? 3 : 2; };
  return ogrid_mesh_text(g);
}

// The loop's height at step n: it rises half a unit per step.
double height(int n) { return 0.5 * kUnit * n; }

// The job: analysis, half-space law, sources (entries of 17), time functions
// (entries of 18) and the motion block ("" for none).
std::string job(const std::string& analysis, const std::string& law, const std::string& sources,
                const std::string& functions, const std::string& motion, int steps = kSteps) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << analysis << R"(},
    "5_Convergence_Conditions": {"THETA": 1, "ICCG_CONV": 1e-7},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [)"
      << steps << R"(], "DELTA_TIME": [)" << kDt << R"(]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << steps << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1, "HEAT": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6,
      "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0]]}},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, )"
      << law << R"(}]},
    "17_Field_Source": [)"
      << sources << R"(],
    "18_Time_Function": [)"
      << functions << "]" << (motion.empty() ? "" : ",\n    \"19_Motion\": " + motion) << "}";
  return out.str();
}

std::string loop(int32_t series, int32_t time_id, double z, int32_t motion) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"COIL": {"SERIES_ID": )" << series << R"(, "TIME_ID": )" << time_id
      << (motion != 0 ? R"(, "MOTION_ID": )" + std::to_string(motion) : std::string())
      << R"(, "data": [{"type": "LOOP", "CURRENT": )" << kCurrent << R"(, "RADIUS": )" << kRadius
      << R"(, "CENTER_Z": )" << z << "}]}}";
  return out.str();
}

const char* const kUnitCurrent = R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})";

// TIME_ID 2: the rising height, a table through every step (sign -1 and
// TIME_ID 3: the mesh sinking by as much).
std::string rising_height(int sign = 1, int time_id = 2) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"TIME_ID": )" << time_id << R"(, "OPTION": 1, "TIME": [)";
  for (int n = 0; n <= kSteps + 1; ++n) out << (n > 0 ? ", " : "") << n * kDt;
  out << R"(], "VALUE": [)";
  for (int n = 0; n <= kSteps + 1; ++n) out << (n > 0 ? ", " : "") << sign * height(n);
  out << "]}";
  return out.str();
}

std::vector<double> energies(const std::string& document) {
  return output_json_totals(document, "magneticEnergy", "magneticEnergyData", "energy");
}
std::vector<double> losses(const std::string& document) {
  return output_json_totals(document, "heat", "heatData", "heat");
}

// Loop k (k = 0 .. kSteps) at height(k), carrying the current at t = k dt only: a transient
// run of backward Euler that equals the rising loop step for step.
std::string switched_fixed_loops_job(const std::string& law) {
  std::string sources, functions;
  for (int k = 0; k <= kSteps; ++k) {
    std::ostringstream f;
    f.precision(17);
    f << R"({"TIME_ID": )" << 10 + k << R"(, "OPTION": 1, "TIME": [)";
    std::vector<double> times, values;
    if (k > 1) times.push_back(0.0), values.push_back(0.0);
    if (k > 0) times.push_back((k - 1) * kDt), values.push_back(0.0);
    times.push_back(k * kDt), values.push_back(1.0);
    times.push_back((k + 1) * kDt), values.push_back(0.0);
    times.push_back(100 * kDt), values.push_back(0.0);
    for (size_t i = 0; i < times.size(); ++i) f << (i > 0 ? ", " : "") << times[i];
    f << R"(], "VALUE": [)";
    for (size_t i = 0; i < values.size(); ++i) f << (i > 0 ? ", " : "") << values[i];
    f << "]}";
    functions += (k > 0 ? ", " : "") + f.str();
    sources += (k > 0 ? ", " : "") + loop(k + 1, 10 + k, height(k), 0);
  }
  return job(R"("TRANSIENT": 1)", law, sources, functions, "");
}

class MovingCoilJobTest : public JobFolderTest {
 protected:
  std::string run(const std::string& text) {
    write_text_file(path("pre_geom"), mesh);
    write_text_file(path("job.json"), text);
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
    return read_text_file(path("output.json"));
  }
  std::string mesh = half_space_mesh();
  const std::string motion =
      R"([{"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 1, "Z_TIME_ID": 2}}])";
};

TEST_F(MovingCoilJobTest, EachStepOverIronIsTheStaticFieldWhereTheLoopStands) {
  const std::string iron = R"("MagneticProperty": {"MU": 1000})";
  const std::vector<double> moving = energies(
      run(job(R"("TRANSIENT": 1)", iron, loop(1, 1, 0.0, 1),
              std::string(kUnitCurrent) + ", " + rising_height(), motion)));
  ASSERT_EQ(moving.size(), static_cast<size_t>(kSteps));
  for (int n = 1; n <= kSteps; ++n) {
    SCOPED_TRACE(n);
    const std::vector<double> at_rest = energies(
        run(job(R"("STATIC": 1)", iron, loop(1, 1, height(n), 0), kUnitCurrent, "", 1)));
    ASSERT_EQ(at_rest.size(), 1u);
    EXPECT_NEAR(moving[static_cast<size_t>(n - 1)], at_rest[0], 1e-7 * at_rest[0]);
  }
  // The load steps of a static run move it the same way.
  const std::vector<double> steps = energies(
      run(job(R"("STATIC": 1)", iron, loop(1, 1, 0.0, 1),
              std::string(kUnitCurrent) + ", " + rising_height(), motion)));
  ASSERT_EQ(steps.size(), moving.size());
  for (size_t n = 0; n < steps.size(); ++n) EXPECT_NEAR(steps[n], moving[n], 1e-7 * moving[n]) << n;
  // The loop moves away from the iron, so its image pulls less and less.
  EXPECT_GT(moving[0], moving[1]);
  EXPECT_GT(moving[1], moving[2]);
}

TEST_F(MovingCoilJobTest, OverAConductorTheRunEqualsFixedLoopsSwitchedAtItsPositions) {
  const std::string conductor =
      R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": 3.5e7}})";
  const std::string moving_job = job(R"("TRANSIENT": 1)", conductor, loop(1, 1, 0.0, 1),
                                     std::string(kUnitCurrent) + ", " + rising_height(), motion);
  const std::string moving_output = run(moving_job);
  // Post-processing alone, from the run's files, moves the coil as the run
  // did.
  std::string post_only = moving_job;
  const std::string phases = R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1)";
  post_only.replace(post_only.find(phases), phases.size(),
                    R"("PRE_PROCESSING": 0, "MAKE_SYSTEM_MATRICES": 0, "SOLVE_EQUATION": 0)");
  const std::string post_output = run(post_only);
  EXPECT_EQ(energies(post_output), energies(moving_output));
  EXPECT_EQ(losses(post_output), losses(moving_output));
  // A continuation step by step from stored step 1 (DATA_TYPE 3: each step starts its solve
  // from the stored one, whose source values stand before it in the file) goes on as the run
  // did: the coil where the run had it, the eddy currents of the run.
  write_text_file(path("old_solutions"), read_text_file(path("solutions")));
  std::string continued = moving_job;
  const std::string steps = R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [3])";
  std::ostringstream from;
  from.precision(17);
  from << R"("7_Initial_Conditions": {"INITIAL_STEP": 1, "DATA_TYPE": 3},
    "8_Calculation_Step": {"INITIAL_TIME": )"
       << kDt << R"(, "NO_STEPS": [2])";
  continued.replace(continued.find(steps), steps.size(), from.str());
  const std::string continued_output = run(continued);
  {
    const std::vector<double> e = energies(continued_output), q = losses(continued_output);
    const std::vector<double> e_run = energies(moving_output), q_run = losses(moving_output);
    ASSERT_EQ(e.size(), 2u);
    ASSERT_EQ(q.size(), 2u);
    for (size_t n = 0; n < 2; ++n) {
      EXPECT_NEAR(e[n], e_run[n + 1], 1e-7 * e_run[n + 1]) << "step " << n + 2;
      EXPECT_NEAR(q[n], q_run[n + 1], 1e-6 * q_run[n + 1]) << "step " << n + 2;
    }
  }
  const std::string fixed_output = run(switched_fixed_loops_job(conductor));
  const std::vector<double> e_moving = energies(moving_output),
                            e_fixed = energies(fixed_output);
  const std::vector<double> q_moving = losses(moving_output), q_fixed = losses(fixed_output);
  ASSERT_EQ(e_moving.size(), static_cast<size_t>(kSteps));
  ASSERT_EQ(e_fixed.size(), e_moving.size());
  ASSERT_EQ(q_moving.size(), e_moving.size());
  ASSERT_EQ(q_fixed.size(), e_moving.size());
  for (size_t n = 0; n < e_moving.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_NEAR(e_moving[n], e_fixed[n], 1e-12 * e_fixed[n]);
    EXPECT_GT(q_fixed[n], 0.0);
    EXPECT_NEAR(q_moving[n], q_fixed[n], 1e-12 * q_fixed[n]);
  }
}

}  // namespace

namespace {

// MESH_MOTION_for_COIL moves the mesh against the coils: the mesh sinking
// under a still loop is the loop rising over the still mesh, step for step
// (the energies, the Joule loss of the eddy currents, and the DISP of the
// loop's bricks drawn with the mesh).
TEST_F(MovingCoilJobTest, AMeshSinkingUnderAStillLoopEqualsTheLoopRising) {
  const std::string conductor =
      R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": 3.5e7}})";
  const std::string files = R"("10_2_Output_Files": {"POST_DATA_FILE": "NONE"},)";
  const std::string post = R"("10_2_Output_Files": {"POST_DATA_FILE": "NATIVE"},
    "10_3_Post_Files": {"DISP": 1},)";
  std::string rising = job(R"("TRANSIENT": 1)", conductor, loop(1, 1, 0.0, 1),
                           std::string(kUnitCurrent) + ", " + rising_height(), motion);
  rising.replace(rising.find(files), files.size(), post);
  const std::string rising_output = run(rising);
  const std::string rising_disp = read_text_file(path("disp"));
  std::string sinking =
      job(R"("TRANSIENT": 1)", conductor, loop(1, 1, 0.0, 0),
          std::string(kUnitCurrent) + ", " + rising_height(-1, 3),
          R"([{"type": "MESH_MOTION_for_COIL", "motion_data": {"MOTION_ID": 1, "Z_TIME_ID": 3}}])");
  sinking.replace(sinking.find(files), files.size(), post);
  const std::string sinking_output = run(sinking);
  const std::vector<double> e_rising = energies(rising_output), e_sinking = energies(sinking_output);
  const std::vector<double> q_rising = losses(rising_output), q_sinking = losses(sinking_output);
  ASSERT_EQ(e_rising.size(), static_cast<size_t>(kSteps));
  ASSERT_EQ(e_sinking.size(), e_rising.size());
  ASSERT_EQ(q_sinking.size(), q_rising.size());
  for (size_t n = 0; n < e_rising.size(); ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_NEAR(e_sinking[n], e_rising[n], 1e-12 * e_rising[n]);
    EXPECT_GT(q_rising[n], 0.0);
    EXPECT_NEAR(q_sinking[n], q_rising[n], 1e-12 * q_rising[n]);
  }
  const auto rising_steps = displacement_steps(rising_disp);
  const auto sinking_steps = displacement_steps(read_text_file(path("disp")));
  ASSERT_EQ(sinking_steps.size(), rising_steps.size());
  for (size_t n = 0; n < rising_steps.size(); ++n) {
    ASSERT_EQ(sinking_steps[n].size(), rising_steps[n].size());
    for (const auto& [node, d] : rising_steps[n]) {
      const auto it = sinking_steps[n].find(node);
      ASSERT_NE(it, sinking_steps[n].end()) << node;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(it->second[k], d[k], 1e-12) << node;
    }
  }
  // The inductances would place the pick-up paths by the coils' own motions.
  std::string inductances = sinking;
  const std::string order = R"("4_Shape_Function_Order_Added_Features": {"CALC_IND": 1},
    "5_Convergence_Conditions")";
  const std::string block = R"("5_Convergence_Conditions")";
  inductances.replace(inductances.find(block), block.size(), order);
  write_text_file(path("job.json"), inductances);
  EXPECT_EQ(run_batch_job(folder()), 2);
  EXPECT_NE(read_text_file(path("console_err")).find("CALC_IND 1"), std::string::npos)
      << read_text_file(path("console_err"));
}

// DISP of a moving coil: at every output step each node of the bricks that
// draw the loop in the post geometry ("post_geom", numbered after the mesh)
// has moved by the motion's way to that step, (0, 0, h(n)).
TEST_F(MovingCoilJobTest, TheDispRecordMovesTheCoilsBricksWithTheMotion) {
  std::string text = job(R"("STATIC": 1)", R"("MagneticProperty": {"MU": 1})", loop(1, 1, 0.0, 1),
                         std::string(kUnitCurrent) + ", " + rising_height(), motion);
  const std::string files = R"("10_2_Output_Files": {"POST_DATA_FILE": "NONE"},)";
  text.replace(text.find(files), files.size(), R"("10_2_Output_Files": {"POST_DATA_FILE": "NATIVE"},
    "10_3_Post_Files": {"MESH": 1, "DISP": 1},)");
  run(text);
  const auto steps = displacement_steps(read_text_file(path("disp")));
  ASSERT_EQ(steps.size(), static_cast<size_t>(kSteps));
  const std::string geometry = read_text_file(path("post_geom"));
  for (int n = 1; n <= kSteps; ++n) {
    SCOPED_TRACE(n);
    const auto& rows = steps[static_cast<size_t>(n - 1)];
    EXPECT_EQ(rows.size(), 100u);  // a LOOP is drawn with 100 nodes
    for (const auto& [node, d] : rows) {
      char grid_line[16];
      std::snprintf(grid_line, sizeof grid_line, "\n%8d ", node);
      EXPECT_NE(geometry.find(grid_line), std::string::npos) << node;
      EXPECT_NEAR(d[0], 0.0, 1e-12) << node;
      EXPECT_NEAR(d[1], 0.0, 1e-12) << node;
      EXPECT_NEAR(d[2], height(n), 1e-8) << node;
    }
  }
}

}  // namespace

namespace {

// The job of job() as an AC run at 50 Hz, listed at the phases 0 and 90 degrees (each a
// step of the document); the time steps are dropped.
std::string ac_job(const std::string& text) {
  Json::Value root;
  EXPECT_TRUE(Json::Reader().parse(text, root));
  root["2_Analysis_Type"] = Json::Value(Json::objectValue);
  root["2_Analysis_Type"]["AC"] = 1;
  root.removeMember("8_Calculation_Step");
  root.removeMember("9_Output_Step");
  Json::Value& f = root["8_2_Calculation_Frequency"];
  f["FREQUENCY"] = 50;
  f["INITIAL_PHASE"] = 0;
  f["LAST_PHSE"] = 90;
  f["PHASE_INTERVAL"] = 90;
  root["18_Time_Function"][0] = Json::Value(Json::objectValue);
  root["18_Time_Function"][0]["TIME_ID"] = 1;
  root["18_Time_Function"][0]["OPTION"] = 2;
  root["18_Time_Function"][0]["AMPLITUDE"] = 1;
  root["18_Time_Function"][0]["PHASE"] = 0;
  return Json::StyledWriter().write(root);
}

// An AC run has no time axis: a moving coil stands where its motion puts it at time 0, a
// still loop there gives the same eddy currents over the conducting half-space, and so does
// the mesh moved the other way under a still loop (MESH_MOTION_for_COIL).
TEST_F(MovingCoilJobTest, AnAcRunSolvesTheLoopWhereItsMotionPutsItAtTimeZero) {
  const std::string conductor =
      R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": 3.5e7}})";
  const double h = 0.7 * kUnit;
  std::ostringstream lift, sink;
  lift.precision(17);
  sink.precision(17);
  lift << R"({"TIME_ID": 2, "OPTION": 1, "TIME": [0, 1], "VALUE": [)" << h << ", " << h << "]}";
  sink << R"({"TIME_ID": 3, "OPTION": 1, "TIME": [0, 1], "VALUE": [)" << -h << ", " << -h << "]}";
  const std::string functions = std::string(kUnitCurrent) + ", ";
  const std::string still = run(ac_job(job(R"("STATIC": 1)", conductor, loop(1, 1, h, 0),
                                           kUnitCurrent, "", 1)));
  const std::string moved = run(ac_job(job(R"("STATIC": 1)", conductor, loop(1, 1, 0.0, 1),
                                           functions + lift.str(), motion, 1)));
  const std::string mesh_moved = run(ac_job(
      job(R"("STATIC": 1)", conductor, loop(1, 1, 0.0, 0), functions + sink.str(),
          R"([{"type": "MESH_MOTION_for_COIL", "motion_data": {"MOTION_ID": 1, "Z_TIME_ID": 3}}])",
          1)));
  const std::vector<double> e = energies(still), q = losses(still);
  ASSERT_EQ(e.size(), 2u);
  ASSERT_EQ(q.size(), 2u);
  // At phase 0 the loop carries its current, at 90 degrees only the eddy currents flow.
  EXPECT_GT(q[0], 0.0);
  EXPECT_GT(q[1], 0.0);
  EXPECT_GT(e[0], e[1]);
  for (const std::string* other : {&moved, &mesh_moved}) {
    const std::vector<double> e_other = energies(*other), q_other = losses(*other);
    ASSERT_EQ(e_other.size(), e.size());
    ASSERT_EQ(q_other.size(), q.size());
    for (size_t k = 0; k < e.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(e_other[k], e[k], 1e-9 * e[0]);
      EXPECT_NEAR(q_other[k], q[k], 1e-9 * q[0]);
    }
  }
  // Where it was read the loop is nearer the conductor and would drive more loss.
  const std::vector<double> q_rest = losses(run(ac_job(
      job(R"("STATIC": 1)", conductor, loop(1, 1, 0.0, 0), kUnitCurrent, "", 1))));
  ASSERT_EQ(q_rest.size(), 2u);
  EXPECT_GT(q_rest[0], 1.1 * q[0]);
}

}  // namespace

namespace {

// The job of job() with the force request on the coils' pick-up entries, in the field of the
// series listed. The forces take no field of the solve: its residual may stop at 1e-6.
std::string coil_force_job(const std::string& text, const std::string& series) {
  std::string out = text;
  const std::string tolerance = R"("ICCG_CONV": 1e-7)";
  out.replace(out.find(tolerance), tolerance.size(), R"("ICCG_CONV": 1e-6)");
  const std::string files = R"("10_2_Output_Files": {"POST_DATA_FILE": "NONE"},)";
  out.replace(out.find(files), files.size(), R"("10_2_Output_Files": {"POST_DATA_FILE": "NATIVE"},
    "10_3_Post_Files": {"COIL_FORCE": 1},)");
  const std::string print = R"("11_Print_Output": {)";
  out.replace(out.find(print), print.size(),
              print + R"("COIL_FORCE": {"COIL_SERIES": [)" + series + "]}, ");
  return out;
}

// A COIL series of one filament loop at height z, with its pick-up path (four divisions)
// when pick_up is set, and its field entry unless field is clear.
std::string filament_loop(int32_t series, double radius, double z, int32_t motion, bool field,
                          bool pick_up) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"COIL": {"SERIES_ID": )" << series << R"(, "TIME_ID": 1)"
      << (motion != 0 ? R"(, "MOTION_ID": )" + std::to_string(motion) : std::string())
      << R"(, "data": [)";
  if (field)
    out << R"({"type": "LOOP", "CURRENT": )" << kCurrent << R"(, "RADIUS": )" << radius
        << R"(, "CENTER_Z": )" << z << "}" << (pick_up ? ", " : "");
  if (pick_up)
    out << R"({"type": "LOOP-", "CURRENT": )" << kCurrent << R"(, "RADIUS": )" << radius
        << R"(, "CENTER_Z": )" << z << R"(, "INTEG": {"NDIV": 4, "INT_XYZ": [1, 1, 3]}})";
  out << "]}}";
  return out.str();
}

// The force (x, y, z) on the pick-up entries of each step: the sum of the document's rows.
std::vector<std::vector<double>> step_coil_forces(const std::string& document) {
  Json::Value root;
  EXPECT_TRUE(Json::Reader().parse(document, root));
  std::vector<std::vector<double>> steps;
  for (const Json::Value& row : root["postData"]["coilForce"]["coilForceData"]) {
    const char* names[3] = {"forceX", "forceY", "forceZ"};
    if (steps.empty()) steps.assign(row["forceZ"].size(), std::vector<double>(3, 0.0));
    for (Json::ArrayIndex n = 0; n < row["forceZ"].size() && n < steps.size(); ++n)
      for (int k = 0; k < 3; ++k) steps[n][static_cast<size_t>(k)] += row[names[k]][n].asDouble();
  }
  return steps;
}

// Two coaxial filament loops, one fixed at z = 0 and one rising by height(n) from one unit
// above it: the force on the pick-up path of either is I1 I2 dM/dz at the step's distance
// (M by elliptic integrals, its derivative by central differences), on the rising loop
// (listed series: the fixed one) and, opposite, on the fixed one (listed: the rising one,
// its field taken where it stands). A loop rising in a uniform field feels none.
TEST_F(MovingCoilJobTest, TheForceOnACoilsPickUpPathIsTakenWhereTheCoilsStand) {
  // The iron holds the static field (in air alone the system is singular); its own field is
  // not asked for.
  const std::string iron = R"("MagneticProperty": {"MU": 1000})";
  const std::string functions = std::string(kUnitCurrent) + ", " + rising_height();
  const double a = kRadius, b = 0.6 * kRadius, start = kUnit;
  auto dM_dz = [&](double z) {
    const double e = 1e-6 * a;
    return (coaxial_mutual_inductance(a, b, z + e) - coaxial_mutual_inductance(a, b, z - e)) /
           (2 * e);
  };
  struct CASE {
    const char* name;
    std::string sources, series;
    double sign;  // of I1 I2 dM/dz in the force; 0: none
  };
  const CASE cases[] = {
      {"on the rising loop",
       filament_loop(1, a, 0.0, 0, true, false) + ", " + filament_loop(2, b, start, 1, true, true),
       "1", 1.0},
      {"on the fixed loop",
       filament_loop(1, a, 0.0, 0, false, true) + ", " + filament_loop(2, b, start, 1, true, false),
       "2", -1.0},
      {"in a uniform field",
       R"({"COIL": {"SERIES_ID": 1, "TIME_ID": 1,
                    "data": [{"type": "UNIF", "B_XYZ": [0.3, -0.2, 0.5]}]}}, )" +
           filament_loop(2, b, start, 1, false, true),
       "1", 0.0}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::vector<double>> F = step_coil_forces(run(coil_force_job(
        job(R"("STATIC": 1)", iron, c.sources, functions, motion), c.series)));
    ASSERT_EQ(F.size(), static_cast<size_t>(kSteps));
    // A loop's current times the field across it: the scale of the forces on its divisions.
    const double scale = c.sign != 0.0 ? std::fabs(kCurrent * kCurrent * dM_dz(start))
                                       : kCurrent * 0.5 * 2 * M_PI * b;
    for (int n = 1; n <= kSteps; ++n) {
      SCOPED_TRACE(n);
      const std::vector<double>& f = F[static_cast<size_t>(n - 1)];
      const double expected = c.sign * kCurrent * kCurrent * dM_dz(start + height(n));
      EXPECT_NEAR(f[0], 0.0, 1e-9 * scale);
      EXPECT_NEAR(f[1], 0.0, 1e-9 * scale);
      EXPECT_NEAR(f[2], expected, 2e-5 * std::fabs(expected) + 1e-9 * scale);
    }
  }
}

// MESH_MOTION_for_COIL moves the mesh against the coils, and the forces are those of the
// mesh frame: two loops given still over iron sinking away from them feel the force of the
// same loops rising over the still iron, the field of the iron's magnetization (MAT_IDS, with
// the images of the quarter model) included; a loop rising by its own motion over the sinking mesh feels I1 I2 dM/dz from the
// fixed loop at their own distance, which the mesh's motion does not change.
TEST_F(MovingCoilJobTest, AgainstAMovingMeshTheForcesAreThoseOfTheCoilsMovedTheOtherWay) {
  const std::string iron = R"("MagneticProperty": {"MU": 1000})";
  const double a = kRadius, b = 0.6 * kRadius, start = kUnit;
  const std::string sinking_mesh =
      R"({"type": "MESH_MOTION_for_COIL", "motion_data": {"MOTION_ID": 2, "Z_TIME_ID": 3}})";
  const std::string sinking = std::string(kUnitCurrent) + ", " + rising_height(-1, 3);
  auto with_iron_field = [](std::string text) {
    const std::string series = R"("COIL_SERIES": [1])";
    text.replace(text.find(series), series.size(),
                 R"("COIL_SERIES": [1], "MAT_IDS": [3], "X_SYMMETRY": 1, "Y_SYMMETRY": 1)");
    return text;
  };
  const std::vector<std::vector<double>> rising = step_coil_forces(run(with_iron_field(
      coil_force_job(job(R"("STATIC": 1)", iron,
                         filament_loop(1, a, 0.0, 1, true, false) + ", " +
                             filament_loop(2, b, start, 1, true, true),
                         std::string(kUnitCurrent) + ", " + rising_height(), motion),
                     "1"))));
  const std::vector<std::vector<double>> still = step_coil_forces(run(with_iron_field(
      coil_force_job(job(R"("STATIC": 1)", iron,
                         filament_loop(1, a, 0.0, 0, true, false) + ", " +
                             filament_loop(2, b, start, 0, true, true),
                         sinking, "[" + sinking_mesh + "]"),
                     "1"))));
  ASSERT_EQ(rising.size(), static_cast<size_t>(kSteps));
  ASSERT_EQ(still.size(), rising.size());
  for (size_t n = 0; n < rising.size(); ++n)
    for (size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(still[n][k], rising[n][k], 1e-9 * std::fabs(rising[n][2])) << n << " " << k;
  // Both loops rise together, so their pull on each other stays; the iron's changes.
  EXPECT_GT(std::fabs(rising[0][2] - rising[2][2]), 1e-4 * std::fabs(rising[0][2]));
  const std::vector<std::vector<double>> coils_alone = step_coil_forces(run(coil_force_job(
      job(R"("STATIC": 1)", iron,
          filament_loop(1, a, 0.0, 0, true, false) + ", " +
              filament_loop(2, b, start, 1, true, true),
          std::string(kUnitCurrent) + ", " + rising_height() + ", " + rising_height(-1, 3),
          "[" + std::string(R"({"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 1, "Z_TIME_ID": 2}})") +
              ", " + sinking_mesh + "]"),
      "1")));
  ASSERT_EQ(coils_alone.size(), static_cast<size_t>(kSteps));
  for (int n = 1; n <= kSteps; ++n) {
    SCOPED_TRACE(n);
    const double e = 1e-6 * a, z = start + height(n);
    const double expected = kCurrent * kCurrent *
                            (coaxial_mutual_inductance(a, b, z + e) -
                             coaxial_mutual_inductance(a, b, z - e)) / (2 * e);
    const std::vector<double>& f = coils_alone[static_cast<size_t>(n - 1)];
    EXPECT_NEAR(f[0], 0.0, 1e-9 * std::fabs(expected));
    EXPECT_NEAR(f[1], 0.0, 1e-9 * std::fabs(expected));
    EXPECT_NEAR(f[2], expected, 2e-5 * std::fabs(expected));
  }
}

}  // namespace

namespace {

// The job of job() with CYCLE cycle_steps of block 8.
std::string with_cycle(const std::string& text, int cycle_steps) {
  std::string out = text;
  const std::string key = R"("DELTA_TIME": [)";
  const size_t at = out.find("]", out.find(key));
  out.insert(at + 1, R"(, "CYCLE": )" + std::to_string(cycle_steps));
  return out;
}

// Each step past the first cycle takes the source stored for the step a cycle before: a loop
// that bobs up and down with the cycle (two steps) over the conductor gives the energies and
// the eddy-current loss of the run without the cycle, step for step; a loop that keeps rising
// is refused, naming the first step where it stands elsewhere.
TEST_F(MovingCoilJobTest, UnderASourceCycleALoopMovingWithTheCycleSolvesAsWithoutIt) {
  const std::string conductor =
      R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": 3.5e7}})";
  constexpr int steps = 6;
  std::ostringstream bob;
  bob.precision(17);
  bob << R"({"TIME_ID": 2, "OPTION": 1, "TIME": [)";
  for (int n = 0; n <= steps + 1; ++n) bob << (n > 0 ? ", " : "") << n * kDt;
  bob << R"(], "VALUE": [)";
  for (int n = 0; n <= steps + 1; ++n) bob << (n > 0 ? ", " : "") << (n % 2 == 1 ? height(1) : 0.0);
  bob << "]}";
  const std::string text = job(R"("TRANSIENT": 1)", conductor, loop(1, 1, 0.0, 1),
                               std::string(kUnitCurrent) + ", " + bob.str(), motion, steps);
  const std::string plain = run(text);
  const std::string cycled = run(with_cycle(text, 2));
  const std::vector<double> e = energies(plain), q = losses(plain);
  const std::vector<double> e_cycled = energies(cycled), q_cycled = losses(cycled);
  ASSERT_EQ(e.size(), static_cast<size_t>(steps));
  ASSERT_EQ(e_cycled.size(), e.size());
  ASSERT_EQ(q_cycled.size(), q.size());
  for (size_t n = 0; n < e.size(); ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_GT(q[n], 0.0);
    EXPECT_NEAR(e_cycled[n], e[n], 1e-9 * e[n]);
    EXPECT_NEAR(q_cycled[n], q[n], 1e-9 * q[n]);
  }
  write_text_file(path("job.json"),
                  with_cycle(job(R"("TRANSIENT": 1)", conductor, loop(1, 1, 0.0, 1),
                                 std::string(kUnitCurrent) + ", " + rising_height(), motion),
                             2));
  EXPECT_EQ(run_batch_job(folder()), 1);
  const std::string errors = read_text_file(path("console_err"));
  EXPECT_NE(errors.find("gives step 3 the source of step 1, but the motion puts the coils "
                        "elsewhere then"),
            std::string::npos)
      << errors;
}

}  // namespace

namespace {

// The averages over the run's three steps (AVERAGE 1, one interval of OUTPUT_STEP_SET
// [[1, 3, 3]]) of the rising loop over the conductor: the magnetic energy the mean of the
// steps' energies, each with the loop where it stood at its step, and the Joule heat the mean
// of the steps' heats under the backward difference the averages take (TIME_DIFF 1).
TEST_F(MovingCoilJobTest, TheAveragesOverAPeriodTakeEachStepWithTheLoopWhereItStood) {
  const std::string conductor =
      R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": 3.5e7}})";
  const std::string text = job(R"("TRANSIENT": 1)", conductor, loop(1, 1, 0.0, 1),
                               std::string(kUnitCurrent) + ", " + rising_height(), motion);
  const std::string steps = R"("OUTPUT_STEP_SET": [[1, 3, 1]]})";
  std::string backward = text;
  backward.replace(backward.find(steps), steps.size(),
                   R"("OUTPUT_STEP_SET": [[1, 3, 1]], "TIME_DIFF": 1})");
  const std::string per_step = run(backward);
  std::string averaged = text;
  averaged.replace(averaged.find(steps), steps.size(), R"("OUTPUT_STEP_SET": [[1, 3, 3]]})");
  const std::string files = R"("POST_DATA_FILE": "NONE")";
  averaged.replace(averaged.find(files), files.size(), R"("POST_DATA_FILE": "NONE", "AVERAGE": 1)");
  const std::string mean = run(averaged);
  const std::vector<double> e = energies(per_step), q = losses(per_step);
  const std::vector<double> e_mean = energies(mean), q_mean = losses(mean);
  ASSERT_EQ(e.size(), 3u);
  ASSERT_EQ(q.size(), 3u);
  ASSERT_EQ(e_mean.size(), 1u) << mean;
  ASSERT_EQ(q_mean.size(), 1u) << mean;
  EXPECT_NEAR(e_mean[0], (e[0] + e[1] + e[2]) / 3, 1e-9 * e[0]);
  EXPECT_NEAR(q_mean[0], (q[0] + q[1] + q[2]) / 3, 1e-9 * q[0]);
  // The loop rises away from the conductor: the mean differs from every step's energy.
  EXPECT_GT(std::fabs(e[2] - e[0]), 1e-6 * e[0]);
}

}  // namespace

namespace {

// The job of job() with the air, the coil's region, as a scalar-potential region (POTENTIAL
// 1 or 3 of block 3; REGULARIZATION 1 makes its system solvable).
std::string scalar_region_job(const std::string& text, int potential) {
  std::string out = text;
  const std::string block = R"("5_Convergence_Conditions")";
  out.replace(out.find(block), block.size(),
              R"("3_Potential_Gauge_Conditions": {"POTENTIAL": )" + std::to_string(potential) +
                  R"(, "REGULARIZATION": 1}, )" + block);
  return out;
}

// With the coil's region a scalar-potential region the moving loop drives its node potentials
// through the region's faces where the loop stands: each load step of a static run over the
// iron, and each step of a transient one, is the static field of the loop at rest there.
TEST_F(MovingCoilJobTest, WithAScalarRegionEachStepTakesTheLoopWhereItStands) {
  const std::string iron = R"("MagneticProperty": {"MU": 1000})";
  const std::string functions = std::string(kUnitCurrent) + ", " + rising_height();
  for (int potential : {1, 3}) {
    SCOPED_TRACE(potential);
    std::vector<double> at_rest;
    for (int n = 1; n <= kSteps; ++n) {
      const std::vector<double> e = energies(run(scalar_region_job(
          job(R"("STATIC": 1)", iron, loop(1, 1, height(n), 0), kUnitCurrent, "", 1),
          potential)));
      ASSERT_EQ(e.size(), 1u);
      at_rest.push_back(e[0]);
    }
    for (const char* analysis : {R"("STATIC": 1)", R"("TRANSIENT": 1)"}) {
      SCOPED_TRACE(analysis);
      const std::vector<double> steps = energies(run(scalar_region_job(
          job(analysis, iron, loop(1, 1, 0.0, 1), functions, motion), potential)));
      ASSERT_EQ(steps.size(), at_rest.size());
      for (size_t n = 0; n < steps.size(); ++n)
        EXPECT_NEAR(steps[n], at_rest[n], 1e-7 * at_rest[n]) << "step " << n + 1;
    }
    // The loop moves away from the iron, so its image pulls less and less.
    EXPECT_GT(at_rest[0], at_rest[2]);
    // An AC run over the iron alone, at phase 0, is the static field where the loop stands
    // at time 0.
    std::ostringstream lift;
    lift.precision(17);
    lift << R"({"TIME_ID": 2, "OPTION": 1, "TIME": [0, 1], "VALUE": [)" << height(1) << ", "
         << height(1) << "]}";
    const std::vector<double> ac = energies(run(scalar_region_job(
        ac_job(job(R"("STATIC": 1)", iron, loop(1, 1, 0.0, 1),
                   std::string(kUnitCurrent) + ", " + lift.str(), motion, 1)),
        potential)));
    ASSERT_EQ(ac.size(), 2u);
    EXPECT_NEAR(ac[0], at_rest[0], 1e-7 * at_rest[0]);
  }
}

}  // namespace

namespace {

// Step n's place of a loop bobbing over four steps: heights 0, h, 2h, h, 0, ... (n mod 4).
int bobbing_place(int n) { return n % 4 == 3 ? 1 : n % 4; }

// A table time function through steps 0 .. 9 of value(n) at step n.
template <class VALUE>
std::string step_table(int32_t time_id, VALUE value) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"TIME_ID": )" << time_id << R"(, "OPTION": 1, "TIME": [)";
  for (int n = 0; n < 10; ++n) out << (n > 0 ? ", " : "") << n * kDt;
  out << R"(], "VALUE": [)";
  for (int n = 0; n < 10; ++n) out << (n > 0 ? ", " : "") << value(n);
  out << "]}";
  return out.str();
}

// The job of job() over four steps, one interval of the averages (AVERAGE 1) with the iron
// loss listed.
std::string averaged_iron_loss_job(const std::string& law, const std::string& sources,
                                   const std::string& functions, const std::string& motion) {
  std::string out = job(R"("TRANSIENT": 1)", law, sources, functions, motion, 4);
  const auto replace = [&out](const std::string& from, const std::string& to) {
    out.replace(out.find(from), from.size(), to);
  };
  // Back at its start the loop's step stalls near 1e-7 (the air's system is singular).
  replace(R"("ICCG_CONV": 1e-7)", R"("ICCG_CONV": 1e-6)");
  replace(R"("OUTPUT_STEP_SET": [[1, 4, 1]])", R"("OUTPUT_STEP_SET": [[1, 4, 4]])");
  replace(R"("POST_DATA_FILE": "NONE")", R"("POST_DATA_FILE": "NONE", "AVERAGE": 1)");
  replace(R"("11_Print_Output": {)",
          R"("11_Print_Output": {"IRON_LOSS": {"TYPE": 1, "ALPHA": 2, "BETA": 2, "GAMMA": 2}, )");
  return out;
}

std::vector<double> iron_losses(const std::string& document) {
  return output_json_totals(document, "ironLoss", "ironLossData", "jouleLoss");
}

// The iron loss of the averages takes each stored step with the loop where it stood: a loop of
// constant current bobbing over iron loses there what three still loops at its heights lose
// when each carries the current at the steps the moving loop stands at its height (the same
// stored fields, from still coils); held still it loses nothing, its field being constant.
// Refused: a motion that does not come back over the interval, and an iron loss in the
// moving coil's own region, whose field there is not its amplitude times a fixed shape.
TEST_F(MovingCoilJobTest, TheIronLossOfTheAveragesTakesEachStepWithTheLoopWhereItStood) {
  const std::string iron =
      R"("MagneticProperty": {"MU": 1000, "IRON_LOSS": {"KE": 0.5, "KH": 0.02}})";
  const std::string bob = step_table(2, [](int n) { return height(bobbing_place(n)); });
  const std::vector<double> moving = iron_losses(run(averaged_iron_loss_job(
      iron, loop(1, 1, 0.0, 1), std::string(kUnitCurrent) + ", " + bob, motion)));
  std::string sources, functions;
  for (int k = 0; k < 3; ++k) {
    sources += (k > 0 ? ", " : "") + loop(k + 1, 10 + k, height(k), 0);
    functions += (k > 0 ? ", " : "") +
                 step_table(10 + k, [k](int n) { return bobbing_place(n) == k ? 1.0 : 0.0; });
  }
  const std::vector<double> switched =
      iron_losses(run(averaged_iron_loss_job(iron, sources, functions, "")));
  const std::vector<double> still =
      iron_losses(run(averaged_iron_loss_job(iron, loop(1, 1, height(1), 0), kUnitCurrent, "")));
  ASSERT_EQ(moving.size(), 1u);
  ASSERT_EQ(switched.size(), 1u);
  ASSERT_EQ(still.size(), 1u);
  EXPECT_GT(switched[0], 0.0);
  EXPECT_NEAR(moving[0], switched[0], 1e-9 * switched[0]);
  EXPECT_LT(std::fabs(still[0]), 1e-9 * switched[0]);

  struct REFUSED {
    const char* name;
    std::string law_of_air, motion_function, message;
  };
  const REFUSED refused[] = {
      {"a loop rising over the interval", R"("MU": 1)", rising_height(),
       "the time function TIME_ID 2 (Z_TIME_ID of COIL_MOTION MOTION_ID 1)"},
      {"an iron loss in the loop's region", R"("MU": 1, "IRON_LOSS": {"KE": 0.5, "KH": 0.02})",
       bob, "lies in the region of the moving COIL of SERIES_ID 1"}};
  for (const REFUSED& r : refused) {
    SCOPED_TRACE(r.name);
    std::string text = averaged_iron_loss_job(
        iron, loop(1, 1, 0.0, 1), std::string(kUnitCurrent) + ", " + r.motion_function, motion);
    const std::string air = R"("MagneticProperty": {"MU": 1}})";
    text.replace(text.find(air), air.size(), R"("MagneticProperty": {)" + r.law_of_air + "}}");
    write_text_file(path("pre_geom"), mesh);
    write_text_file(path("job.json"), text);
    EXPECT_EQ(run_batch_job(folder()), 1);
    const std::string errors = read_text_file(path("console_err"));
    EXPECT_NE(errors.find(r.message), std::string::npos) << errors;
  }
}

}  // namespace

namespace {

// The job of job() over four steps of the bobbing loop with the nodal forces in native
// records (file "force"), with the post pass's extra keys of block 10_2.
std::string nodal_force_job(const std::string& law, const std::string& sources,
                            const std::string& functions, const std::string& output_steps,
                            const std::string& post_keys) {
  const std::string motion =
      R"([{"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 1, "Z_TIME_ID": 2}}])";
  std::string out = job(R"("TRANSIENT": 1)", law, sources, functions, motion, 4);
  const auto replace = [&out](const std::string& from, const std::string& to) {
    out.replace(out.find(from), from.size(), to);
  };
  replace(R"("ICCG_CONV": 1e-7)", R"("ICCG_CONV": 1e-6)");
  replace(R"("OUTPUT_STEP_SET": [[1, 4, 1]]})", R"("OUTPUT_STEP_SET": )" + output_steps +
                                                    R"(, "TIME_DIFF": 1})");
  replace(R"("10_2_Output_Files": {"POST_DATA_FILE": "NONE"},)",
          R"("10_2_Output_Files": {"POST_DATA_FILE": "native", "NODE_OUT": 1, "ELEM_OUT": 0)" +
              post_keys + R"(}, "10_3_Post_Files": {"FORCE_NODAL": 1},)");
  return out;
}

// The force FFT (FFT_TYPE -1) of the bobbing loop over iron takes each stored step with the
// loop where it stood: node by node, order 0 is the mean of the per-step nodal forces and
// order 1 at phase phi is Re(A1 e^(j phi)), A1 = (2/4) sum_n F_n e^(-j 2 pi n / 4) over the
// per-step forces F_n of the run listed step by step. Without the motion the loop would
// stand still and every order but 0 would vanish.
TEST_F(MovingCoilJobTest, TheForceFftTakesEachStepWithTheLoopWhereItStood) {
  const std::string iron = R"("MagneticProperty": {"MU": 1000})";
  const std::string functions = std::string(kUnitCurrent) + ", " +
                                step_table(2, [](int n) { return height(bobbing_place(n)); });
  run(nodal_force_job(iron, loop(1, 1, 0.0, 1), functions, "[[1, 4, 1]]", ""));
  const std::vector<FORCE_RECORD> steps = native_force_records(read_text_file(path("force")));
  ASSERT_EQ(steps.size(), 4u);
  run(nodal_force_job(iron, loop(1, 1, 0.0, 1), functions, "[[1, 4, 4]]",
                      R"(, "POST_FFT": {"FFT_TYPE": -1, "FREQUENCY": 125, "INITIAL_PHASE": 0,
                          "LAST_PHSE": 270, "PHASE_INTERVAL": 90})"));
  const std::vector<FORCE_RECORD> mean = native_force_records(read_text_file(path("force0")));
  const std::vector<FORCE_RECORD> first = native_force_records(read_text_file(path("force1")));
  ASSERT_EQ(mean.size(), 1u);
  ASSERT_EQ(first.size(), 4u);
  const auto component = [](const FORCE_RECORD& r, int32_t node, size_t c) {
    const auto at = r.find(node);
    return at == r.end() ? 0.0 : at->second[c];
  };
  double largest = 0.0, largest_first = 0.0;
  for (const FORCE_RECORD& step : steps)
    for (const auto& [node, f] : step)
      for (double v : f) largest = std::max(largest, std::fabs(v));
  ASSERT_GT(largest, 0.0);
  const double tolerance = 1e-5 * largest;  // the records' 6 digits
  for (const auto& [node, f] : steps[0])
    for (size_t c = 0; c < 3; ++c) {
      double m = 0.0, re = 0.0, im = 0.0;
      for (int n = 0; n < 4; ++n) {
        const double x = component(steps[static_cast<size_t>(n)], node, c);
        m += x / 4;
        re += 0.5 * x * std::cos(M_PI * n / 2);
        im -= 0.5 * x * std::sin(M_PI * n / 2);
      }
      EXPECT_NEAR(component(mean[0], node, c), m, tolerance) << node << " " << c;
      for (int p = 0; p < 4; ++p) {
        const double phi = M_PI * p / 2;
        const double expected = re * std::cos(phi) - im * std::sin(phi);
        largest_first = std::max(largest_first, std::fabs(expected));
        EXPECT_NEAR(component(first[static_cast<size_t>(p)], node, c), expected, tolerance)
            << node << " " << c << " phase " << p;
      }
    }
  // The loop's bobbing moves the forces by a good part of their size.
  EXPECT_GT(largest_first, 0.05 * largest);
}

}  // namespace

namespace {

// The job of job() under POTENTIAL 4 (the conductors' node potentials alone, driven by the
// coils' rate), listing the Joule loss only: the magnetic field is not solved for.
std::string node_potential_job(const std::string& text) {
  std::string out = text;
  const auto replace = [&out](const std::string& from, const std::string& to) {
    out.replace(out.find(from), from.size(), to);
  };
  replace(R"("5_Convergence_Conditions")",
          R"("3_Potential_Gauge_Conditions": {"POTENTIAL": 4}, "5_Convergence_Conditions")");
  replace(R"("MAGNETIC_ENERGY": 1, "HEAT": 1)", R"("HEAT": 1)");
  return out;
}

// Under POTENTIAL 4 a step solves the conductors' potentials under the coils' rate alone, so
// step n of the loop rising at constant current over the conducting half-space equals one
// step of two still loops, at heights h(n) and h(n-1), whose currents ramp up from 0 and down
// to 0 over that step: I (a(h(n)) - a(h(n-1))) / dt in both. Left where the motion put it at
// t - dt (no rate of the motion), the moving loop would lose nothing. Post-processing alone
// gives the run's losses, and the mesh sinking under a still loop those of the loop rising.
TEST_F(MovingCoilJobTest, UnderPotential4EachStepLosesWhatTwoStillLoopsRampedOverItLose) {
  const std::string conductor =
      R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": 3.5e7}})";
  const std::string moving_job =
      node_potential_job(job(R"("TRANSIENT": 1)", conductor, loop(1, 1, 0.0, 1),
                             std::string(kUnitCurrent) + ", " + rising_height(), motion));
  const std::vector<double> moving = losses(run(moving_job));
  ASSERT_EQ(moving.size(), static_cast<size_t>(kSteps));
  // Post-processing alone takes the rates of the steps again from the motion.
  std::string post_only = moving_job;
  const std::string phases = R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1)";
  post_only.replace(post_only.find(phases), phases.size(),
                    R"("PRE_PROCESSING": 0, "MAKE_SYSTEM_MATRICES": 0, "SOLVE_EQUATION": 0)");
  EXPECT_EQ(losses(run(post_only)), moving);
  // The mesh sinking under a still loop (MESH_MOTION_for_COIL) is the loop rising.
  const std::string sinking =
      R"([{"type": "MESH_MOTION_for_COIL", "motion_data": {"MOTION_ID": 1, "Z_TIME_ID": 3}}])";
  const std::vector<double> mesh_moved = losses(run(node_potential_job(
      job(R"("TRANSIENT": 1)", conductor, loop(1, 1, 0.0, 0),
          std::string(kUnitCurrent) + ", " + rising_height(-1, 3), sinking))));
  ASSERT_EQ(mesh_moved.size(), moving.size());
  for (size_t n = 0; n < moving.size(); ++n)
    EXPECT_NEAR(mesh_moved[n], moving[n], 1e-12 * moving[n]) << "step " << n + 1;
  for (int n = 1; n <= kSteps; ++n) {
    SCOPED_TRACE(n);
    std::ostringstream ramps;
    ramps.precision(17);
    ramps << R"({"TIME_ID": 1, "OPTION": 0, "C0": 0, "C1": )" << 1 / kDt
          << R"(, "TEXP": 0}, {"TIME_ID": 2, "OPTION": 0, "C0": 1, "C1": )" << -1 / kDt
          << R"(, "TEXP": 0})";
    const std::vector<double> still = losses(run(node_potential_job(
        job(R"("TRANSIENT": 1)", conductor,
            loop(1, 1, height(n), 0) + ", " + loop(2, 2, height(n - 1), 0), ramps.str(), "",
            1))));
    ASSERT_EQ(still.size(), 1u);
    EXPECT_GT(still[0], 0.0);
    EXPECT_NEAR(moving[static_cast<size_t>(n - 1)], still[0], 1e-9 * still[0]);
  }
  // The loop moves away from the conductor at constant speed: less loss at every step.
  EXPECT_GT(moving[0], moving[1]);
  EXPECT_GT(moving[1], moving[2]);
}

// The state of a POTENTIAL 4 step is its time alone, where the motion gives the coils' places
// at the step and the step before: a run continued from a stored step (INITIAL_STEP) loses
// at each step what the run in one piece lost there, and a source cycle (CYCLE) with a loop
// bobbing in step with it changes nothing. An AC run takes the loop at rest where its motion
// puts it at time 0, as the still loop placed there.
TEST_F(MovingCoilJobTest, UnderPotential4ARestartACycleAndAnAcRunSolveAsTheRunsTheyStandFor) {
  const std::string conductor =
      R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": 3.5e7}})";
  const std::string moving_job =
      node_potential_job(job(R"("TRANSIENT": 1)", conductor, loop(1, 1, 0.0, 1),
                             std::string(kUnitCurrent) + ", " + rising_height(), motion));
  const std::vector<double> whole = losses(run(moving_job));
  ASSERT_EQ(whole.size(), static_cast<size_t>(kSteps));
  write_text_file(path("old_solutions"), read_text_file(path("solutions")));
  std::string continued = node_potential_job(
      job(R"("TRANSIENT": 1)", conductor, loop(1, 1, 0.0, 1),
          std::string(kUnitCurrent) + ", " + rising_height(), motion, kSteps - 1));
  std::ostringstream start;
  start.precision(17);
  start << R"("7_Initial_Conditions": {"INITIAL_STEP": 1, "DATA_TYPE": 0},
    "8_Calculation_Step": {"INITIAL_TIME": )" << kDt << ",";
  const std::string from = R"("8_Calculation_Step": {"INITIAL_TIME": 0.0,)";
  continued.replace(continued.find(from), from.size(), start.str());
  const std::vector<double> rest = losses(run(continued));
  ASSERT_EQ(rest.size(), whole.size() - 1);
  for (size_t n = 0; n < rest.size(); ++n)
    EXPECT_NEAR(rest[n], whole[n + 1], 1e-9 * whole[n + 1]) << "step " << n + 2;

  constexpr int steps = 4;
  const std::string bob = step_table(2, [](int n) { return n % 2 == 1 ? height(1) : 0.0; });
  const std::string bobbing =
      node_potential_job(job(R"("TRANSIENT": 1)", conductor, loop(1, 1, 0.0, 1),
                             std::string(kUnitCurrent) + ", " + bob, motion, steps));
  const std::vector<double> plain = losses(run(bobbing));
  const std::vector<double> cycled = losses(run(with_cycle(bobbing, 2)));
  ASSERT_EQ(plain.size(), static_cast<size_t>(steps));
  EXPECT_EQ(cycled, plain);
  EXPECT_GT(plain[1], 0.0);

  const double h = 0.7 * kUnit;
  std::ostringstream lift;
  lift.precision(17);
  lift << R"({"TIME_ID": 2, "OPTION": 1, "TIME": [0, 1], "VALUE": [)" << h << ", " << h << "]}";
  const std::vector<double> still = losses(run(ac_job(node_potential_job(
      job(R"("STATIC": 1)", conductor, loop(1, 1, h, 0), kUnitCurrent, "", 1)))));
  const std::vector<double> moved = losses(run(ac_job(node_potential_job(job(
      R"("STATIC": 1)", conductor, loop(1, 1, 0.0, 1),
      std::string(kUnitCurrent) + ", " + lift.str(), motion, 1)))));
  ASSERT_EQ(still.size(), 2u);
  ASSERT_EQ(moved.size(), still.size());
  for (size_t k = 0; k < still.size(); ++k)
    EXPECT_NEAR(moved[k], still[k], 1e-9 * still[0]) << "phase " << k;
  EXPECT_GT(still[0] + still[1], 0.0);
  // Where it was read the loop is nearer the conductor and would drive more loss.
  const std::vector<double> at_rest = losses(run(ac_job(node_potential_job(
      job(R"("STATIC": 1)", conductor, loop(1, 1, 0.0, 0), kUnitCurrent, "", 1)))));
  ASSERT_EQ(at_rest.size(), 2u);
  EXPECT_GT(at_rest[0] + at_rest[1], 1.1 * (still[0] + still[1]));
}

}  // namespace
