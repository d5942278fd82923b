// A coil that moves along the axis of a quarter machine (COIL_MOTION) while
// the rotor turns behind a sliding face. The coil's region lies in the
// stator; the loop's field changes with its current and its place. Known
// answers: every ring is uniform round the axis and the
// loop's field has no azimuthal part, so a conducting rotor at rest, or
// turning by one division of the face a step (its nodes meeting the
// stator's again), has the eddy currents, heat and energy of the same
// machine meshed as one conforming body with the same moving coil; and
// without conductors each step is the static field of the coil held where
// it stands and the rotor held at the step's angle, off the sliding grid
// too.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/motion_history.h"
#include "support/sliding_ring_mesh.h"

namespace {

constexpr int32_t ndiv = 6, layers = 4;
constexpr double height = 0.04, dt = 5e-4;
constexpr double start_z = 0.014, speed = 4.0;  // the loop rises 2 mm a step

// Rotor: iron (4), an air lining (5). Stator: an air lining (5), the coil's
// region (2), an iron yoke (1). The body is both as one mesh.
const std::vector<double> rotor_radii = {0.02, 0.03, 0.04}, stator_radii = {0.04, 0.05, 0.06, 0.07},
                          body_radii = {0.02, 0.03, 0.04, 0.05, 0.06, 0.07};
const std::vector<int32_t> rotor_rings = {4, 5}, stator_rings = {5, 2, 1},
                           body_rings = {4, 5, 5, 2, 1};

struct MODEL {
  bool sliding = true;
  std::string analysis = R"("TRANSIENT": 1)";
  double theta = 1.0;
  int32_t steps = 6;
  // The loop rises at speed from start_z, or stands at z without motion.
  bool moving = true;
  // The loop's current: a ramp from 0 (a current switched on at once would
  // ring under the trapezoidal rule), or held.
  double current = 0.0, current_rate = 1.0 / (6 * dt);
  double z = start_z;
  double degrees = 0.0, degrees_per_second = 0.0;  // the rotor
  // Iron segments: only cells 0 .. segment - 1 round the rotor are iron 4
  // and round the stator iron 1, the rest air (6 and 7); 0 for whole rings.
  int32_t segment = 0;
  std::string rotor_iron = R"("MagneticProperty": {"MU": 100},
       "ElectricProperty": {"conductivity": {"SIGMA": 1e6}})";
  std::string coil_motion = "COIL_MOTION";  // or MESH_MOTION_for_COIL
  std::string coil_z = R"("Z_TIME_ID": 3)";  // the coil's motion component
  std::string rotor_phi = R"("PHI_TIME_ID": 2)";  // the rotor's
  std::string functions;                      // further time functions, each after a comma
  std::string sources;                        // further field sources, each after a comma
  std::string blocks;                         // further blocks, each before a comma
  double initial_time = 0.0;
  std::string phases = R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1)";
};

std::string job_text(const MODEL& m) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {)"
      << m.phases << R"(},
    "2_Analysis_Type": {)"
      << m.analysis << R"(},
    "5_Convergence_Conditions": {"THETA": )"
      << m.theta << R"(, "ICCG_CONV": 1e-11},
    "8_Calculation_Step": {"INITIAL_TIME": )"
      << m.initial_time << R"(, "NO_STEPS": [)"
      << m.steps << R"(], "DELTA_TIME": [)" << dt << R"(]},
    )" << m.blocks << R"("9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << m.steps << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2)"
      << (m.sliding ? R"(, "NO_MESH": 2)" : "") << R"(},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1, "HEAT": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90)"
      << (m.sliding ? R"(, "SLIDE_CONDITION": [{"SLIDE_NDIV": 6, "SLIDE_MAT_ID": 9}])" : "")
      << R"(}]},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1000}},
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 4, )" << m.rotor_iron << R"(},
      {"MAT_ID": 5, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 6, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 7, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [{"COIL": {"SERIES_ID": 1, "TIME_ID": 1)"
      << (m.moving ? R"(, "MOTION_ID": 1)" : "") << R"(, "data": [
      {"type": "LOOP", "CURRENT": 1000, "RADIUS": 0.055, "CENTER_Z": )"
      << m.z << R"(, "RADIAL_W": 0.004, "AXIAL_W": 0.004}]}})" << m.sources << R"(],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": )" << m.current << R"(, "C1": )"
      << m.current_rate << R"(, "TEXP": 0},
      {"TIME_ID": 2, "OPTION": 0, "C0": )"
      << m.degrees << R"(, "C1": )" << m.degrees_per_second << R"(, "TEXP": 0},
      {"TIME_ID": 3, "OPTION": 0, "C0": 0, "C1": )"
      << speed << R"(, "TEXP": 0})" << m.functions << "]";
  std::vector<std::string> motions;
  if (m.moving)
    motions.push_back(R"({"type": ")" + m.coil_motion + R"(", "motion_data": {"MOTION_ID": 1, )" +
                      m.coil_z + "}}");
  if (m.sliding)
    motions.push_back(
        R"({"type": "SLIDE_MOTION", "motion_data": {"MOTION_ID": 2, )" + m.rotor_phi + "}}");
  if (!motions.empty()) {
    out << R"(,
    "19_Motion": [)";
    for (size_t i = 0; i < motions.size(); ++i) out << (i > 0 ? ", " : "") << motions[i];
    out << "]";
  }
  out << "}";
  return out.str();
}

class SlidingMovingCoilJobTest : public JobFolderTest {
 protected:
  std::string mesh(const std::vector<double>& radii, const std::vector<int32_t>& rings,
                   bool cross_line, int32_t segment) {
    SLIDING_RING ring = sliding_ring(radii, ndiv, false, M_PI / 2, height, layers);
    ring.material = [&rings, segment](int32_t i, int32_t j, int32_t) {
      const int32_t r = rings[static_cast<size_t>(i)];
      if (segment == 0 || j < segment) return r;
      return r == 4 ? 6 : r == 1 ? 7 : r;
    };
    ring.cross_line = cross_line ? static_cast<int32_t>(radii.size()) - 1 : -1;
    return sliding_ring_mesh(ring);
  }
  struct RUN {
    int32_t code;
    std::string errors;
    std::vector<double> energy, heat;  // totals per output step
    MOTION_HISTORY first, second;       // the dynamic motions, in the order of their functions
  };
  RUN run(const MODEL& m) {
    if (m.sliding) {
      write_text_file(path("pre_geom"), mesh(stator_radii, stator_rings, false, m.segment));
      write_text_file(path("rotor_mesh"), mesh(rotor_radii, rotor_rings, true, m.segment));
    } else {
      write_text_file(path("pre_geom"), mesh(body_radii, body_rings, false, m.segment));
    }
    write_text_file(path("job.json"), job_text(m));
    RUN r{run_batch_job(folder()), read_text_file(path("stderr")), {}, {}};
    const std::string json = read_text_file(path("output.json"));
    if (r.code == 0) {
      r.energy = output_json_totals(json, "magneticEnergy", "magneticEnergyData", "energy");
      r.heat = output_json_totals(json, "heat", "heatData", "heat");
      const std::string motions = read_text_file(path("motion.json"));
      r.first = motion_history(motions, 0);
      r.second = motion_history(motions, 1);
    }
    return r;
  }
};

// The eddy currents that the rising loop, its current ramping up, drives in
// the rotor's iron follow the history of the conforming body with the same
// moving coil, step by step, under backward Euler and the trapezoidal rule
// (where the previous step's coil vector, at the previous position, enters
// every right-hand side), the rotor at rest and turning one division a step.
TEST_F(SlidingMovingCoilJobTest, ConductingRotorFollowsTheConformingBodyWithTheMovingCoil) {
  for (double theta : {1.0, 0.5}) {
    MODEL body;
    body.sliding = false;
    body.theta = theta;
    const RUN expected = run(body);
    ASSERT_EQ(expected.code, 0) << expected.errors;
    ASSERT_EQ(expected.energy.size(), static_cast<size_t>(body.steps));
    ASSERT_EQ(expected.heat.size(), expected.energy.size());
    // The loop rises from rest against the iron, so its field and the
    // rotor's heat change every step.
    for (size_t i = 1; i < expected.energy.size(); ++i)
      EXPECT_GT(std::fabs(expected.energy[i] - expected.energy[i - 1]), 1e-6 * expected.energy[i]);
    EXPECT_GT(expected.heat.back(), 0.0);
    for (double turning : {0.0, 15.0 / dt}) {
      SCOPED_TRACE("THETA " + std::to_string(theta) + ", rotor at " + std::to_string(turning) +
                   " degrees per second");
      MODEL slid = body;
      slid.sliding = true;
      slid.degrees_per_second = turning;
      const RUN got = run(slid);
      ASSERT_EQ(got.code, 0) << got.errors;
      ASSERT_EQ(got.energy.size(), expected.energy.size());
      ASSERT_EQ(got.heat.size(), expected.heat.size());
      for (size_t i = 0; i < got.energy.size(); ++i) {
        EXPECT_NEAR(got.energy[i], expected.energy[i], 1e-10 * expected.energy[i]) << "step " << i + 1;
        EXPECT_NEAR(got.heat[i], expected.heat[i], 1e-9 * expected.heat[i]) << "step " << i + 1;
      }
    }
  }
}

// A segment of rotor iron turning 5 degrees a step past a segment of yoke,
// off the face's 15-degree grid, beside the rising loop: with no conductor
// each step is the static field of the loop standing where the step puts
// it and the rotor held at the step's angle, and so is each load step of
// a static run. The rotor's angle matters: the energy changes with it.
TEST_F(SlidingMovingCoilJobTest, EachStepIsTheStaticFieldOfTheCoilAndRotorWhereTheyStand) {
  MODEL moving;
  moving.steps = 3;
  moving.segment = 3;
  moving.rotor_iron = R"("MagneticProperty": {"MU": 100})";
  moving.current = 1.0;
  moving.current_rate = 0.0;
  moving.degrees_per_second = 5.0 / dt;
  const RUN got = run(moving);
  ASSERT_EQ(got.code, 0) << got.errors;
  ASSERT_EQ(got.energy.size(), 3u);
  // The load steps of a static run move both the same way.
  MODEL load_steps = moving;
  load_steps.analysis = R"("STATIC": 1)";
  const RUN stepped = run(load_steps);
  ASSERT_EQ(stepped.code, 0) << stepped.errors;
  ASSERT_EQ(stepped.energy.size(), got.energy.size());
  for (size_t i = 0; i < got.energy.size(); ++i)
    EXPECT_NEAR(stepped.energy[i], got.energy[i], 1e-8 * got.energy[i]) << "step " << i + 1;
  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE("step " + std::to_string(n));
    MODEL held = moving;
    held.analysis = R"("STATIC": 1)";
    held.steps = 1;
    held.moving = false;
    held.z = start_z + speed * n * dt;
    held.degrees = 5.0 * n;
    held.degrees_per_second = 0.0;
    const RUN expected = run(held);
    ASSERT_EQ(expected.code, 0) << expected.errors;
    ASSERT_EQ(expected.energy.size(), 1u);
    EXPECT_NEAR(got.energy[static_cast<size_t>(n - 1)], expected.energy[0], 1e-8 * expected.energy[0]);
    // The coil held at the step's height with the rotor at rest differs.
    held.degrees = 0.0;
    const RUN unturned = run(held);
    ASSERT_EQ(unturned.code, 0) << unturned.errors;
    EXPECT_GT(std::fabs(unturned.energy[0] - expected.energy[0]), 1e-5 * expected.energy[0]);
  }
}

// The stored steps hold each step's coil values before its record and the
// interface links after it: post-processing alone lists the run again, and
// a run continued from stored step 3 goes on as the whole run, to the last
// digit.
TEST_F(SlidingMovingCoilJobTest, PostProcessingAloneAndARestartContinueTheRun) {
  MODEL whole;
  whole.degrees_per_second = 15.0 / dt;
  const RUN expected = run(whole);
  ASSERT_EQ(expected.code, 0) << expected.errors;
  MODEL post = whole;
  post.phases = R"("PRE_PROCESSING": 0, "MAKE_SYSTEM_MATRICES": 0, "SOLVE_EQUATION": 0,
                   "POST_PROCESSING": 1)";
  const RUN listed = run(post);
  ASSERT_EQ(listed.code, 0) << listed.errors;
  EXPECT_EQ(listed.energy, expected.energy);
  EXPECT_EQ(listed.heat, expected.heat);
  MODEL rest = whole;
  write_text_file(path("old_solutions"), read_text_file(path("solutions")));
  rest.blocks = R"("7_Initial_Conditions": {"INITIAL_STEP": 3, "DATA_TYPE": 0}, )";
  rest.initial_time = 3 * dt;
  rest.steps = whole.steps - 3;
  const RUN continued = run(rest);
  ASSERT_EQ(continued.code, 0) << continued.errors;
  ASSERT_EQ(continued.energy.size(), 3u);
  for (size_t k = 0; k < continued.energy.size(); ++k) {
    EXPECT_EQ(continued.energy[k], expected.energy[k + 3]) << "step " << k + 4;
    EXPECT_EQ(continued.heat[k], expected.heat[k + 3]) << "step " << k + 4;
  }
}

// What moving coils beside a sliding mesh do not take is refused before
// anything is solved, each case with what to change.
TEST_F(SlidingMovingCoilJobTest, WhatTheSlidingMeshDoesNotTakeBesideMovingCoilsIsRefused) {
  MODEL ac;
  ac.analysis = R"("AC": 1)";
  ac.blocks = R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0,
    "LAST_PHSE": 0, "PHASE_INTERVAL": 90}, )";
  MODEL mesh_motion;
  mesh_motion.coil_motion = "MESH_MOTION_for_COIL";
  const struct {
    const MODEL* model;
    const char* message;
  } rows[] = {
      {&ac, "beside moving coils in AC runs"},
      {&mesh_motion, "beside a MESH_MOTION_for_COIL (move the coils with a COIL_MOTION instead)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    const RUN r = run(*row.model);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.errors.find(row.message), std::string::npos) << r.errors;
  }
}

// The loop driven along the axis by its force (DYNAMIC, the J x B force in
// the field of the iron, the mesh's images completing the quarter) and the
// rotor turned by its torque against a spring and a load (DYNAMIC, its
// nodal torque times 4), in one job. Uniform rings: the loop's field exerts
// no torque on the rotor and the rotor's angle does not change the loop's
// force, so each follows the run that drives it alone with the other held
// still. Segments of iron in the rotor and the yoke: the loop's field pulls
// the rotor round (a torque of about half the load), and each part follows
// the run that drives it alone with the other moved through the joint run's
// history by a table: each was driven by its own force where both stood.
std::string coil_equation() {
  return R"(, {"TIME_ID": 4, "OPTION": 3, "DYNAMIC": {"INITIAL_POSITION": 0,
      "INITIAL_VELOCITY": 0, "POSITION_ERROR": 1e-10, "LOWER_LIMIT": -0.01, "UPPER_LIMIT": 0.01,
      "MASS": 0.001, "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 1, "REGION_FACTOR": 1,
      "FORCE_TYPE": 1}}})";
}
std::string rotor_equation() {
  return R"(, {"TIME_ID": 5, "OPTION": 3, "DYNAMIC": {"INITIAL_POSITION": 0,
      "INITIAL_VELOCITY": 0, "POSITION_ERROR": 1e-9, "LOWER_LIMIT": -999, "UPPER_LIMIT": 999,
      "MASS": 1e-4, "CONST_FORCE": 0.001, "SPRING": [{"LinearSpring": {"SPRING_CONST": 0.001,
      "EQUIL_POSITION": 0, "LOWER_RANGE": -999, "UPPER_RANGE": 999}}],
      "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 0, "REGION_FACTOR": 4}}})";
}

// Positions at the run's steps as a table of time function time_id.
std::string position_table(int32_t time_id, const MOTION_HISTORY& h) {
  std::ostringstream out;
  out.precision(17);
  out << R"(, {"TIME_ID": )" << time_id << R"(, "OPTION": 1, "TIME": [)";
  for (size_t k = 0; k < h.time.size(); ++k) out << (k > 0 ? ", " : "") << h.time[k];
  out << R"(], "VALUE": [)";
  for (size_t k = 0; k < h.position.size(); ++k) out << (k > 0 ? ", " : "") << h.position[k];
  out << "]}";
  return out.str();
}

TEST_F(SlidingMovingCoilJobTest, ADrivenCoilAndADrivenRotorEachFollowTheirOwnForce) {
  for (int32_t segment : {0, 3}) {
    SCOPED_TRACE("segment " + std::to_string(segment));
    MODEL both;
    both.steps = 8;
    both.segment = segment;
    both.current = 1.0;
    both.current_rate = 0.0;
    both.rotor_iron = R"("MagneticProperty": {"MU": 100}, "add_FORCE_for_DYNAMIC_MOTION": 1)";
    both.coil_z = R"("Z_TIME_ID": 4)";
    both.rotor_phi = R"("PHI_TIME_ID": 5)";
    both.functions = coil_equation() + rotor_equation();
    const RUN got = run(both);
    ASSERT_EQ(got.code, 0) << got.errors;
    ASSERT_EQ(got.first.position.size(), 9u);
    ASSERT_EQ(got.second.position.size(), 9u);
    // Each driven alone, the other held where the joint run put it (for the
    // uniform rings: held still, which changes nothing).
    MODEL coil_alone = both;
    coil_alone.rotor_phi = segment == 0 ? R"("PHI_TIME_ID": 2)" : R"("PHI_TIME_ID": 6)";
    coil_alone.functions = coil_equation() + position_table(6, got.second);
    const RUN coil = run(coil_alone);
    ASSERT_EQ(coil.code, 0) << coil.errors;
    MODEL rotor_alone = both;
    rotor_alone.moving = segment != 0;
    rotor_alone.coil_z = R"("Z_TIME_ID": 7)";
    rotor_alone.functions = rotor_equation() + position_table(7, got.first);
    const RUN rotor = run(rotor_alone);
    ASSERT_EQ(rotor.code, 0) << rotor.errors;
    ASSERT_EQ(coil.first.position.size(), got.first.position.size());
    ASSERT_EQ(rotor.first.position.size(), got.second.position.size());
    for (size_t k = 0; k < got.first.position.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(got.first.position[k], coil.first.position[k],
                  1e-7 * std::fabs(coil.first.position.back()));
      EXPECT_NEAR(got.second.position[k], rotor.first.position[k],
                  1e-7 * std::fabs(rotor.first.position.back()));
    }
  }
}

}  // namespace
