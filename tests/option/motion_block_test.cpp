// Block "19_Motion": the motion records in both input forms, the binding of
// DYNAMIC time functions and COIL sources to them, their evaluation, and one
// table of every refusal.
#include "option/dynamic_motion/motion_block.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "basic/coordinate_system.h"
#include "io/analysis_type.h"
#include "io/control_input.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/initial_conditions.h"
#include "io/json_input.h"
#include "io/shape_function_order.h"
#include "io/time_axis.h"
#include "option/dynamic_motion/dynamic_motion.h"
#include "property/mat_property.h"
#include "support/input_fixture.h"
#include "time_function/time_function.h"
#include "time_function/time_function_input.h"

namespace {

// TIME_ID 1: x = 0.1 t; 2: phi = 90 t (degrees); with the DYNAMIC function
// also 3, starting at 0.02 with an 8 kg mass (or moment of inertia).
const char* const kTimeFunctions = R"("18_Time_Function": [
  {"TIME_ID": 1, "OPTION": 0, "C0": 0, "C1": 0.1, "TEXP": 0},
  {"TIME_ID": 2, "OPTION": 0, "C0": 0, "C1": 90, "TEXP": 0}])";
const char* const kWithDynamic = R"("18_Time_Function": [
  {"TIME_ID": 1, "OPTION": 0, "C0": 0, "C1": 0.1, "TEXP": 0},
  {"TIME_ID": 2, "OPTION": 0, "C0": 0, "C1": 90, "TEXP": 0},
  {"TIME_ID": 3, "OPTION": 3, "DYNAMIC": {"INITIAL_POSITION": 0.02, "LOWER_LIMIT": -999,
    "UPPER_LIMIT": 999, "MASS": 8,
    "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 1, "REGION_FACTOR": 1}}}])";

class MotionBlockTest : public ControlInputTest {
 protected:
  // COORD_ID 5: the global axes through (1, 0, 0).
  static void add_axis() {
    create_coordinate_table(1);
    _COORDINATE_SYSTEM& c = coordinate_systems[0];
    c = _COORDINATE_SYSTEM{5, COORDINATE_CARTESIAN, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  }
  void TearDown() override {
    free_motions();
    free_time_functions(&time_functions.time_function_count);
    free_material_tables();
    free_coordinates();
    set_motion_flags(0);
    analysis_type.dynamic_motion_on = 0;
    ControlInputTest::TearDown();
  }
  // The JSON job with the time functions and the motion entries; MOTION from
  // the document as block 2 derives it.
  void read_json(const std::string& motions, bool dynamic = false) {
    free_motions();
    free_time_functions(&time_functions.time_function_count);
    free_control_input();
    add_axis();
    write_text_file(path("in.json"),
                    std::string("{") + (dynamic ? kWithDynamic : kTimeFunctions) + ", \"19_Motion\": " + motions + "}");
    ASSERT_TRUE(load_json_input("in.json"));
    set_motion_flags(motion_value_of_document(input_json_root()));
    analysis_type.dynamic_motion_on = 0;
    read_time_functions();
    read_motion_block();
  }
  // Card form: the motion cards after NO_MOTIONS, with MOTION of block 2.
  void read_cards(int32_t motion, const std::string& cards) {
    free_motions();
    free_time_functions(&time_functions.time_function_count);
    free_control_input();
    write_text_file(path("in.dat"), "* NO_DATA *\n1 0\n* TIME_ID * OPTION *\n1 0\n"
                                    "0 0.1 0 0 0 0 0\n0 0 0\n" +
                                        cards);
    set_motion_flags(motion);
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    struct Close {
      ~Close() { input_card_file = delete_file(input_card_file); }
    } close;
    read_time_functions();
    read_motion_block();
  }
  template <typename E = std::invalid_argument>
  std::string json_refusal(const std::string& motions, bool dynamic = false) {
    return failure_of<E>([&] { read_json(motions, dynamic); });
  }
};

std::string coil(const std::string& data) {
  return R"([{"type": "COIL_MOTION", "motion_data": {)" + data + "}}]";
}

TEST_F(MotionBlockTest, ReadsTheRecordsAndEvaluatesThemAtATime) {
  read_json(R"([{"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 4, "X_TIME_ID": 1,
                   "Z_TIME_ID": 1}},
                {"type": "MESH_MOTION_for_COIL", "comment": "the plate",
                 "motion_data": {"MOTION_ID": 7, "PHI_TIME_ID": 2, "COORD_ID": 5}}])");
  ASSERT_EQ(motion_count, 2);
  const _MOTION* a = find_motion(4);
  const _MOTION* b = find_motion(7);
  ASSERT_EQ(a, &motion_table[0]);
  ASSERT_EQ(b, &motion_table[1]);
  EXPECT_EQ(find_motion(0), nullptr);
  EXPECT_EQ(a->type, MOTION_COIL);
  EXPECT_EQ(a->direction_kind, 7);  // z and x
  EXPECT_EQ(b->direction_kind, 4);
  EXPECT_EQ(global_motion, b);
  EXPECT_EQ(b->coordinate_system, &coordinate_systems[0]);
  EXPECT_EQ(sliding_motion_count, 0);
  update_motions(2.0);
  EXPECT_NEAR(a->x, 0.2, 1e-15);
  EXPECT_NEAR(a->z, 0.2, 1e-15);
  EXPECT_EQ(a->y, 0.0);
  EXPECT_NEAR(b->phi, 180.0, 1e-12);
  EXPECT_NEAR(b->cos_phi, -1.0, 1e-15);
  // The half turn about the z axis through (1, 0, 0), and back.
  double p[3] = {2, 0.5, 3};
  move_point(p, b);
  EXPECT_NEAR(p[0], 0.0, 1e-12);
  EXPECT_NEAR(p[1], -0.5, 1e-12);
  EXPECT_NEAR(p[2], 3.0, 1e-12);
  move_point_back(p, b);
  EXPECT_NEAR(p[0], 2.0, 1e-12);
  EXPECT_NEAR(p[1], 0.5, 1e-12);
  // Echo: what was read, as it stood.
  EXPECT_EQ(echo_json["19_Motion"][1]["motion_data"]["COORD_ID"].asInt(), 5);
  EXPECT_EQ(echo_json["19_Motion"][0]["type"].asString(), "COIL_MOTION");
}

TEST_F(MotionBlockTest, ADynamicFunctionTakesTheDirectionAndAxisOfItsMotion) {
  read_json(coil(R"("MOTION_ID": 1, "Y_TIME_ID": 3)"), true);
  const _DYNAMIC_MOTION* d = time_functions.functions[2].parameters.dynamic;
  EXPECT_EQ(d->direction, 2);
  EXPECT_EQ(analysis_type.dynamic_motion_on, 1);
  EXPECT_NEAR(motion_table[0].y, 0.02, 1e-15);  // its position at the start
  EXPECT_EQ(d->parameters->mass, 8.0);

  // A rotation runs in degrees: the moment of inertia times pi / 180.
  read_json(coil(R"("MOTION_ID": 1, "PHI_TIME_ID": 3, "COORD_ID": 5)"), true);
  d = time_functions.functions[2].parameters.dynamic;
  EXPECT_EQ(d->direction, 4);
  EXPECT_EQ(d->coordinate_system, &coordinate_systems[0]);
  EXPECT_NEAR(d->parameters->mass, 8.0 * M_PI / 180.0, 1e-15);
}

// A turning part on a torsion spring under a constant torque, the equation run in degrees:
// I phi'' (pi / 180) = T - k phi with I = 0.01 kg m^2, k = 0.02 N m per degree and T = 0.1
// N m gives phi = (T / k)(1 - cos(w t)), w^2 = k 180 / (pi I). The trapezoidal weights
// (THETA_MOTION 0.5) keep the amplitude T / k exactly and turn the phase by
// 2 atan(w dt / 2) a step, so the period is 2 pi dt / that turn.
TEST_F(MotionBlockTest, ATorsionSpringUnderAConstantTorqueSwingsAsTheClosedForm) {
  free_motions();
  free_time_functions(&time_functions.time_function_count);
  free_control_input();
  write_text_file(path("in.json"), R"({"18_Time_Function": [
    {"TIME_ID": 3, "OPTION": 3, "DYNAMIC": {"INITIAL_POSITION": 0, "LOWER_LIMIT": -999,
      "UPPER_LIMIT": 999, "MASS": 0.01, "CONST_FORCE": 0.1,
      "SPRING": [{"LinearSpring": {"SPRING_CONST": 0.02, "EQUIL_POSITION": 0,
                                   "LOWER_RANGE": -999, "UPPER_RANGE": 999}}],
      "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 1, "REGION_FACTOR": 1}}}],
    "19_Motion": [{"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 3}}]})");
  ASSERT_TRUE(load_json_input("in.json"));
  set_motion_flags(motion_value_of_document(input_json_root()));
  read_time_functions();
  read_motion_block();
  _DYNAMIC_MOTION* d = time_functions.functions[0].parameters.dynamic;
  ASSERT_EQ(d->direction, 4);
  const double w = std::sqrt(0.02 * 180.0 / (M_PI * 0.01)), dt = 0.005;
  const double turn = 2.0 * std::atan(w * dt / 2.0);
  accept_motion_step(d);
  double top = 0.0, last_up = -1.0, period = 0.0, previous = 0.0;
  for (int n = 1; n <= 2000; ++n) {
    dynamic_motion_step(d, n * dt, dt, 0.5);
    accept_motion_step(d);
    const double phi = d->position;
    EXPECT_NEAR(phi, 5.0 * (1.0 - std::cos(turn * n)), 1e-10) << n;
    top = std::max(top, phi);
    // Up-crossings of the mean angle T / k.
    if (previous < 5.0 && phi >= 5.0) {
      const double t = dt * (n - 1 + (5.0 - previous) / (phi - previous));
      if (last_up >= 0.0) period = t - last_up;
      last_up = t;
    }
    previous = phi;
  }
  EXPECT_NEAR(top, 10.0, 1e-3);
  EXPECT_NEAR(period, 2.0 * M_PI / w, 1e-3 * 2.0 * M_PI / w);
}

TEST_F(MotionBlockTest, CardsGiveTheRecordsOfTheirConvertedDocument) {
  read_cards(1, "* NO_MOTIONS *\n2\n"
                "COIL_MOTION 3 1 0 0 0 0\n"
                "MESH_MOTION_for_COIL 8 0 0 1 0 0 0\n");
  ASSERT_EQ(motion_count, 2);
  EXPECT_EQ(motion_table[0].motion_id, 3);
  EXPECT_EQ(motion_table[0].direction_kind, 1);
  EXPECT_EQ(global_motion, &motion_table[1]);
  const Json::Value converted = input_json_root()["19_Motion"];
  ASSERT_EQ(converted.size(), 2u);
  EXPECT_EQ(converted[1]["type"].asString(), "MESH_MOTION_for_COIL");
  EXPECT_EQ(converted[1]["motion_data"]["Z_TIME_ID"].asInt(), 1);
  EXPECT_FALSE(converted[0]["motion_data"].isMember("SUBERI"));
}

// Every refusal of a bad entry names what to fix.
TEST_F(MotionBlockTest, RefusesEachBadEntryNamingIt) {
  const struct {
    std::string motions;
    const char* message;
    bool dynamic = false;
  } rows[] = {
      {R"({"type": "COIL_MOTION"})", "19_Motion is not array"},
      {R"([{"motion_data": {"MOTION_ID": 1, "X_TIME_ID": 1}}, {"type": "COIL_MOTION",
          "motion_data": {"MOTION_ID": 2, "X_TIME_ID": 1}}])", "No type key found"},
      {R"([{"type": "SPIN_MOTION", "motion_data": {"MOTION_ID": 1, "X_TIME_ID": 1}}])",
       "type \"SPIN_MOTION\" is not a motion type"},
      {R"([{"type": "COIL_MOTION"}])", "No motion_data key found"},
      {coil(R"("X_TIME_ID": 1)"), "No MOTION_ID key found"},
      {coil(R"("MOTION_ID": 0, "X_TIME_ID": 1)"), "MOTION_ID must be at least 1"},
      {coil(R"("MOTION_ID": 1.5, "X_TIME_ID": 1)"), "MOTION_ID must be an integer"},
      {coil(R"("MOTION_ID": 1, "X_TIME_ID": "1")"), "X_TIME_ID must be an integer"},
      {coil(R"("MOTION_ID": 1, "X_TIME_ID": -1)"), "X_TIME_ID must be at least 0"},
      {coil(R"("MOTION_ID": 1)"), "names no time function"},
      {coil(R"("MOTION_ID": 1, "X_TIME_ID": 9)"), "Time Evolution ID 9 is not found"},
      {coil(R"("MOTION_ID": 1, "X_TIME_ID": 1, "COORD_ID": 6)"), "Coordinate ID 6 is not found"},
      {coil(R"("MOTION_ID": 1, "X_TIME_ID": 1, "COORD_ID": -1)"), "COORD_ID must be at least 0"},
      {coil(R"("MOTION_ID": 1, "X_TIME_ID": 1, "SUBERI": 0.05)"), "SUBERI (the slip of a rotor)"},
      {coil(R"("MOTION_ID": 1, "X_TIME_ID": 1, "SUBERI": "fast")"), "SUBERI must be a number"},
      {R"([{"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 2, "X_TIME_ID": 1}},
          {"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 2, "Y_TIME_ID": 1}}])",
       "MOTION_ID 2 is given to an earlier motion too"},
      {R"([{"type": "MESH_MOTION_for_COIL", "motion_data": {"MOTION_ID": 1, "X_TIME_ID": 1}},
          {"type": "MESH_MOTION_for_COIL", "motion_data": {"MOTION_ID": 2, "Y_TIME_ID": 1}}])",
       "two MESH_MOTION_for_COIL entries"},
      // The equation of motion moves one component of one part.
      {coil(R"("MOTION_ID": 1, "X_TIME_ID": 3, "Y_TIME_ID": 1)"),
       "Motion must be one directional", true},
      {R"([{"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 1, "X_TIME_ID": 3}},
          {"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 2, "Y_TIME_ID": 3}}])",
       "already moves another motion", true},
      {coil(R"("MOTION_ID": 1, "X_TIME_ID": 1)"), "no motion of block \"19_Motion\" follows it", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.motions);
    const std::string what = json_refusal(row.motions, row.dynamic);
    EXPECT_NE(what.find(row.message), std::string::npos) << what;
  }
}

// Moving coils are solved in static, transient and AC runs; what they would
// meet and this build does not serve ends the job once the input is read.
TEST_F(MotionBlockTest, MovingCoilsBeyondWhatTheSolveServesAreRefusedAtInput) {
  const struct {
    std::string motions;
    int32_t transient, calc_ind_value, cycle_value;
    const char* message;  // null: accepted
  } rows[] = {
      {coil(R"("MOTION_ID": 6, "X_TIME_ID": 1)"), 1, 0, 0, nullptr},
      // An AC run solves them where their motions put them at time 0.
      {coil(R"("MOTION_ID": 6, "X_TIME_ID": 1)"), 0, 0, 0, nullptr},
      {coil(R"("MOTION_ID": 6, "X_TIME_ID": 1)"), 1, 1, 0, nullptr},
      // Whether the motion repeats with the cycle is asked of the run's steps (none here).
      {coil(R"("MOTION_ID": 6, "X_TIME_ID": 1)"), 1, 0, 4, nullptr},
      {R"([{"type": "MESH_MOTION_for_COIL", "motion_data": {"MOTION_ID": 6, "X_TIME_ID": 1}}])", 1,
       0, 0, nullptr},
      {R"([{"type": "MESH_MOTION_for_COIL", "motion_data": {"MOTION_ID": 6, "X_TIME_ID": 1}}])", 1,
       1, 0, "the inductances (CALC_IND 1) beside the motion of the mesh against the coils"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message != nullptr ? row.message : "accepted");
    read_json(row.motions);
    analysis_type.analysis_transient = row.transient;
    calc_ind = row.calc_ind_value;
    cycle = row.cycle_value;
    const std::string what = failure_of<std::logic_error>([] { refuse_unsolved_motions(); });
    analysis_type.analysis_transient = 0;
    calc_ind = 0;
    cycle = 0;
    if (row.message == nullptr) {
      EXPECT_EQ(what, "no failure");
    } else {
      EXPECT_NE(what.find("Motion MOTION_ID 6 of block \"19_Motion\""), std::string::npos) << what;
      EXPECT_NE(what.find(row.message), std::string::npos) << what;
    }
  }
}

// The JSON form takes its motion flags from the entry types: moving coils
// combine with a deformation and with a sliding mesh, which the card form
// has no value for.
TEST_F(MotionBlockTest, TheJsonFormCombinesTheKindsOfItsEntries) {
  const struct {
    const char* types;
    int32_t coil, sliding, deform;
  } rows[] = {{R"(["COIL_MOTION", "SLIDE_MOTION"])", 1, 1, 0},
              {R"(["MESH_MOTION_for_COIL", "DEFORM_MOTION"])", 1, 0, 1},
              {R"(["SLIDE_MOTION", "DEFORM_MOTION", "COIL_MOTION"])", 1, 1, 1},
              {R"(["SLIDE_MOTION"])", 0, 1, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.types);
    Json::Value types, document;
    ASSERT_TRUE(Json::Reader().parse(row.types, types));
    for (const Json::Value& t : types) {
      Json::Value entry;
      entry["type"] = t;
      document["19_Motion"].append(entry);
    }
    set_motion_flags(motion_value_of_document(document));
    EXPECT_EQ(analysis_type.motion_coil, row.coil);
    EXPECT_EQ(analysis_type.motion_sliding, row.sliding);
    EXPECT_EQ(analysis_type.motion_deform, row.deform);
    EXPECT_EQ(analysis_type.motion_present, 1);
  }
  set_motion_flags(0);
}

// What this build reads but cannot move, and what the card form refuses.
// A sliding mesh is read and pre-processed; the solve of a run whose
// analysis does not take it is refused while the block is read.
TEST_F(MotionBlockTest, RefusesSlidingMotionsOutsideTheirRunsAndBadCards) {
  const std::string slide = R"([{"type": "SLIDE_MOTION", "motion_data": {"MOTION_ID": 2,
                                 "PHI_TIME_ID": 2, "SUBERI": 0.05}}])";
  EXPECT_EQ(json_refusal<std::logic_error>(slide), "no failure");
  // An AC run solves one linear system at the rotor's position of time 0.
  const struct {
    int32_t* field;
    const char* message;
  } ac_rows[] = {{&analysis_type.non_linear_any, "in nonlinear AC runs other than NON_LINEAR 1"},
                 {&analysis_type.analysis_temp_depend, nullptr},
                 {nullptr, nullptr}};
  for (const auto& row : ac_rows)
    for (int32_t phase = 0; phase < 3; ++phase) {
      SCOPED_TRACE(phase);
      execution_control = _EXECUTION_CONTROL();
      execution_control.execute_pre_processing = 1;
      int32_t* later[3] = {&execution_control.execute_make_system_matrices,
                           &execution_control.execute_solve_equation,
                           &execution_control.execute_post_processing};
      *later[phase] = 1;
      analysis_type.analysis_ac = 1;
      const int32_t kept = row.field != nullptr ? *row.field : 0;
      if (row.field != nullptr) *row.field = 1;
      const std::string what = failure_of<std::logic_error>([] { refuse_unbuilt_motion_kinds(); });
      if (row.field != nullptr) *row.field = kept;
      analysis_type.analysis_ac = 0;
      if (row.message == nullptr) {
        EXPECT_EQ(what, "no failure");
        continue;
      }
      EXPECT_NE(what.find(std::string("A sliding-mesh job (SLIDE_MOTION of block \"19_Motion\") ") +
                          row.message),
                std::string::npos)
          << what;
    }
  execution_control = _EXECUTION_CONTROL();
  const struct {
    int32_t motion;
    std::string cards;
    const char* message;
  } rows[] = {
      {1, "* NO_MOTIONS *\n0\n", "Error in card No.8"},
      {1, "* NO_MOTIONS *\n1\nCOIL 1 1 0 0 0 0\n", "Error in card No.9"},
      {1, "* NO_MOTIONS *\n1\nCOIL_MOTION 0 1 0 0 0 0\n", "Error in card No.9"},
      {1, "* NO_MOTIONS *\n1\nCOIL_MOTION 1 -1 0 0 0 0\n", "Error in card No.9"},
      {1, "* NO_MOTIONS *\n1\nCOIL_MOTION 1 1 0 0 0 0 0.1\n", "Error in card No.9"},
      {1, "* NO_MOTIONS *\n1\nCOIL_MOTION 1 x 0 0 0 0\n", "Error in card No.9"},
      {1, "* NO_MOTIONS *\n2\nCOIL_MOTION 1 1 0 0 0 0\n", "Error in card No.9"},
      {1, "* NO_MOTIONS *\n1000\nCOIL_MOTION 1 1 0 0 0 0\n", "Error in card No.8"},
      {2, "* NO_MOTIONS *\n1\nCOIL_MOTION 1 1 0 0 0 0\n", "does not take this kind of motion"},
      {4, "* NO_MOTIONS *\n1\nCOIL_MOTION 1 1 0 0 0 0\n", "a deformation (DEFORM_MOTION)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cards);
    const std::string what =
        failure_of<std::invalid_argument>([&] { read_cards(row.motion, row.cards); });
    EXPECT_NE(what.find(row.message), std::string::npos) << what;
  }
}

}  // namespace
