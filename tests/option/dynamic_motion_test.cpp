// The DYNAMIC time function: reading its data with the checks and the echo, and the equation
// of motion against closed forms (a mass on a spring under a constant force, free fall onto a
// limit, friction, a changing mass).
#include "option/dynamic_motion/dynamic_motion.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/analysis_type.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/print_output.h"
#include "property/mat_property.h"
#include "support/input_fixture.h"
#include "time_function/time_function.h"
#include "time_function/time_function_input.h"

namespace {

// Drives the DYNAMIC reader and its equation of motion from small inputs and compares the results
// with hand-computed forces and closed-form motions. Input text goes through a work file into the
// global tables; the tests then take the motion record from dynamic_motions and either inspect it,
// ask it for the applied force, or step it. Stepping is a two-part protocol: dynamic_motion_step
// computes a new state from the accepted one, and accept_motion_step makes it the start of the
// next step. Because the tables are global, a test that reads more than once frees the time
// functions in between, and record pointers must be fetched again afterwards.
const double kPi = 3.141592653589793;

// A mass of 2 kg between the limits -999 and 999, driven by a constant 10 N through a
// LinearSpring of 200 N/m: x_eq = 0.05 m, omega = 10 rad/s.
const char* const kSpringMass = R"({"INITIAL_POSITION": 0, "LOWER_LIMIT": -999, "UPPER_LIMIT": 999,
  "MASS": 2, "CONST_FORCE": 10,
  "SPRING": [{"LinearSpring": {"SPRING_CONST": 200, "EQUIL_POSITION": 0,
                               "LOWER_RANGE": -999, "UPPER_RANGE": 999}}],
  "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 1, "REGION_FACTOR": 1}})";

// Holds the global state the tests share: the time function table, dynamic_motions and the motion
// flags in analysis_type. Helpers build on each other: refusal calls read_one, which calls
// read_entries.
class DynamicMotionTest : public ControlInputTest {
 protected:
  // The base fixture comes first, then the globals are put in a known state. motion_present must
  // be 1 because a DYNAMIC function is refused in a job without motion; dynamic_motion_on starts
  // at 0 so that a test can see whether reading raised it.
  void SetUp() override {
    ControlInputTest::SetUp();
    free_time_functions(&time_functions.time_function_count);
    analysis_type.motion_present = 1;
    analysis_type.dynamic_motion_on = 0;
  }
  // Undoes SetUp in reverse, with the base fixture last. The time functions go before the material
  // tables because a force region holds pointers into the material table.
  void TearDown() override {
    free_time_functions(&time_functions.time_function_count);
    free_material_tables();
    analysis_type.motion_present = 0;
    analysis_type.dynamic_motion_on = 0;
    ControlInputTest::TearDown();
  }
  // Copied into motion_present on every call of read_entries, so a test that wants a job without
  // motion must set this member; a direct write to the flag would be overwritten.
  bool with_motion = true;
  // Reads entries (a JSON array text of time functions), with extra members of the document.
  void read_entries(const std::string& entries, const std::string& extra = "") {
    // Drops the document of an earlier read, so that one test can read several inputs.
    free_control_input();
    analysis_type.motion_present = with_motion ? 1 : 0;
    // extra is pasted directly before the time function key, so a non-empty value must end with a
    // comma.
    write_text_file(path("in.json"), "{" + extra + "\"18_Time_Function\": " + entries + "}");
    // A failed ASSERT leaves only this helper, not the calling test; read_one then finds whatever
    // dynamic_motions holds, which is why it allows for an empty list.
    ASSERT_TRUE(load_json_input("in.json"));
    read_time_functions();
  }
  // Wraps the DYNAMIC object as the single entry TIME_ID 7, OPTION 3. The result is the first
  // record of dynamic_motions, or null if there is none; with records left from an earlier read,
  // index 0 would not be the new one, so free the time functions first.
  _DYNAMIC_MOTION* read_one(const std::string& dynamic) {
    read_entries(R"([{"TIME_ID": 7, "OPTION": 3, "DYNAMIC": )" + dynamic + "}]");
    return dynamic_motions.empty() ? nullptr : dynamic_motions[0];
  }
  // Returns the message of the std::invalid_argument that reading raises. The tables are emptied
  // first, so a record found after the call can only come from this read.
  std::string refusal(const std::string& dynamic) {
    free_time_functions(&time_functions.time_function_count);
    return failure_of<std::invalid_argument>([&] { read_one(dynamic); });
  }
  // The state after each of steps steps of length dt (index 0: the initial state).
  static std::vector<double> run(_DYNAMIC_MOTION* m, double dt, int steps, double theta) {
    // Makes the initial state the accepted one before the first step starts from it.
    accept_motion_step(m);
    std::vector<double> x{m->position};
    for (int n = 1; n <= steps; ++n) {
      // The time passed is that of the end of the step. n * dt is used instead of a running sum,
      // so rounding does not build up over thousands of steps.
      dynamic_motion_step(m, n * dt, dt, theta);
      accept_motion_step(m);
      x.push_back(m->position);
    }
    // Holds steps + 1 values, so x[n] belongs to the time n * dt.
    return x;
  }
};

// Accepts any JSON text, also a bare number such as -1. A syntax error is recorded as a test
// failure, but the function still returns, with whatever was parsed.
Json::Value parsed(const std::string& text) {
  Json::Value v;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &v, &errors)) << errors;
  return v;
}

// The spring-mass entry with member key replaced by value (a JSON text) or removed.
std::string with(const std::string& key, const std::string& value) {
  // Parsed anew on each call, so one case cannot leak into the next.
  Json::Value v = parsed(kSpringMass);
  if (value == "remove")
    v.removeMember(key);
  else
    v[key] = parsed(value);
  // A replaced member is replaced whole: a new FORCE_INTEGRATION_REGION loses the REGION_FACTOR of
  // the base entry unless it gives its own. A key the base lacks, such as STATIC_FRICTION, is
  // added.
  return Json::writeString(Json::StreamWriterBuilder(), v);
}

// The input mixes accepted spellings on purpose: a number as a string ("0.01"), a link number as
// 4.0, and a single DAMPER object where a list is also allowed.
TEST_F(DynamicMotionTest, ReadsTheRecordTheFlagsAndTheEcho) {
  read_entries(R"([{"TIME_ID": 7, "OPTION": 3, "DYNAMIC": {
      "INITIAL_POSITION": "0.01", "INITIAL_VELOCITY": 0.5, "POSITION_ERROR": 1e-6,
      "PSIM_COUPLING": {"PSIM_FORCE_OUT": 3, "PSIM_POS_OUT": 4.0},
      "LOWER_LIMIT": -0.02, "UPPER_LIMIT": 0.03, "LOWER_REFLECTION": 0.25,
      "POSITION_DEPEND_MASS": {"POSITION": [0, 0.1], "MASS": [1, 3], "OPTION": 1},
      "STATIC_FRICTION": 0.5, "TIME_CONST_FORCE": 8, "MASS_ACCELERATION": -9.81,
      "DAMPER": {"AnalysisInput": {"C1": 4, "LOWER_RANGE": -999, "UPPER_RANGE": 999}},
      "MATH_EQ": "F(x, v) = -3*x;;",
      "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 1, "REGION_FACTOR": 0.5, "FORCE_TYPE": 1}}},
    {"TIME_ID": 8, "OPTION": 0, "C0": 1, "TEXP": 0}])");
  ASSERT_EQ(dynamic_motions.size(), 1u);
  const _DYNAMIC_MOTION* m = dynamic_motions[0];
  ASSERT_EQ(time_functions.functions[0].parameters.dynamic, m);
  // Before any step the function value is the initial position and the derivative the initial
  // velocity, whatever time is asked for: the value comes from the motion's state, not from a
  // formula in t.
  EXPECT_EQ(time_function_value(1.0, &time_functions.functions[0], 0), 0.01);
  EXPECT_EQ(time_function_derivative(1.0, &time_functions.functions[0]), 0.5);
  EXPECT_EQ(m->position_error, 1e-6);
  EXPECT_EQ(analysis_type.dynamic_motion_on, 1);
  // On because POSITION_ERROR is given.
  EXPECT_EQ(motion_position_iteration, 1);
  EXPECT_EQ(time_functions.psim_input_links, 0);
  // PSIM_FORCE_OUT and PSIM_POS_OUT count as one link each; their values 3 and 4 do not enter the
  // count.
  EXPECT_EQ(time_functions.psim_output_links, 2);
  EXPECT_EQ(m->parameters->lower_reflection, 0.25);
  // Mass from the table at the initial position: 1 + 0.01 / 0.1 * 2.
  EXPECT_DOUBLE_EQ(m->parameters->mass, 1.2);
  // OPTION 1 of the mass table becomes mass_mode 2, the mode that keeps the momentum when the mass
  // changes.
  EXPECT_EQ(m->parameters->mass_mode, 2);
  // Only the id is kept while reading, since function 8 stands after this entry in the list;
  // bind_dynamic_motion_forces resolves it later.
  EXPECT_EQ(m->parameters->time_const_force_id, 8);
  EXPECT_EQ(m->parameters->damper_count, 1);
  EXPECT_EQ(m->parameters->math_eq_on, 1);
  EXPECT_EQ(m->force_source, 1);
  EXPECT_EQ(m->region_factor, 0.5);
  EXPECT_EQ(m->force_type, 1);
  EXPECT_EQ(m->direction, 0);
  // MOTION_TYPE 1 builds no region from marked materials; MOTION_TYPE 0 does.
  EXPECT_EQ(m->force_region, nullptr);
  // The applied force at x = 0.02, v = -0.1 once TIME_CONST_FORCE (1 N) is bound:
  // 1 - 9.81 m(x) + 4 * 0.1 (damper, against the motion) - 3 x.
  bind_dynamic_motion_forces();
  double fx = 0.0, fv = 0.0;
  const double f = motion_applied_force(m, 0.0, 0.02, -0.1, &fx, &fv);
  // The mass at x = 0.02 is 1 + 0.02 / 0.1 * 2 = 1.4, so the sum is 1 - 13.734 + 0.4 - 0.06 =
  // -12.394 N.
  EXPECT_NEAR(f, 1 - 9.81 * 1.4 + 0.4 - 0.06, 1e-12);
  // The position slope includes the change of the weight with the mass table: dm/dx = 2 / 0.1 = 20
  // kg/m gives -196.2, and the formula adds -3. The damper alone gives the velocity slope.
  EXPECT_NEAR(fx, -9.81 * 20 - 3, 1e-9);
  EXPECT_NEAR(fv, -4, 1e-12);
  const Json::Value& echo = echo_json["18_Time_Function"][0]["DYNAMIC"];
  EXPECT_EQ(echo["INITIAL_POSITION"].asString(), "0.01");
  // isNull also holds for a member that is absent, so this shows only that no value is echoed;
  // isMember below tests true absence.
  EXPECT_TRUE(echo["UPPER_REFLECTION"].isNull());
  EXPECT_TRUE(echo["PSIM_COUPLING"]["PSIM_IN"].isNull());
  EXPECT_EQ(echo["PSIM_COUPLING"]["PSIM_POS_OUT"].asDouble(), 4.0);
  // The single DAMPER object is echoed as a list of one.
  EXPECT_EQ(echo["DAMPER"][0]["AnalysisInput"]["C1"].asInt(), 4);
  EXPECT_EQ(echo["FORCE_INTEGRATION_REGION"]["FORCE_TYPE"].asInt(), 1);
  EXPECT_FALSE(echo.isMember("CONST_FORCE"));
}

// Reads the same two records in both orders; motion_position_iteration is one global flag, so the
// later record overwrites what the earlier one set.
TEST_F(DynamicMotionTest, TheLatestRecordDecidesThePositionIteration) {
  const std::string iterated =
      R"({"INITIAL_POSITION": 0, "POSITION_ERROR": 0.001, "LOWER_LIMIT": -999,
      "UPPER_LIMIT": 999, "MASS": 1, "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 1}})";
  const std::string linked =
      R"({"INITIAL_POSITION": 0, "PSIM_COUPLING": {"PSIM_IN": 2, "PSIM_CONST_F_IN": 1},
      "LOWER_LIMIT": -999, "UPPER_LIMIT": 999, "MASS": 1,
      "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 1}})";
  auto entries = [](const std::string& a, const std::string& b) {
    return R"([{"TIME_ID": 1, "OPTION": 3, "DYNAMIC": )" + a +
           R"(}, {"TIME_ID": 2, "OPTION": 3, "DYNAMIC": )" + b + "}]";
  };
  read_entries(entries(iterated, linked));
  EXPECT_EQ(motion_position_iteration, 0);
  EXPECT_EQ(time_functions.psim_input_links, 2);
  // Without this the second read would meet the records of the first, and index 0 below would not
  // be the linked part.
  free_time_functions(&time_functions.time_function_count);
  EXPECT_TRUE(dynamic_motions.empty());
  read_entries(entries(linked, iterated));
  EXPECT_EQ(motion_position_iteration, 1);
  // A linked part is not stepped by the equation of motion.
  accept_motion_step(dynamic_motions[0]);
  EXPECT_EQ(dynamic_motion_step(dynamic_motions[0], 1.0, 1.0, 1.0), 0.0);
  EXPECT_EQ(dynamic_motions[0]->position, 0.0);
}

TEST_F(DynamicMotionTest, RefusesBadValuesWithTheKeyToFix) {
  // Each row changes one member of a valid entry, and report is a part of the expected message.
  // The limits must enclose the initial position 0: a lower limit of 0.01 lies above it and an
  // upper limit of -0.01 below it. MOTION_TYPE must be a real number; the string "1" counts as no
  // key, unlike INITIAL_POSITION, which may be a string.
  const struct {
    const char* key;
    const char* value;
    const char* report;
  } cases[] = {
      {"INITIAL_POSITION", "remove", "No INITIAL_POSITION keys found."},
      {"POSITION_ERROR", "-1", "check key POSITION_ERROR"},
      {"PSIM_COUPLING", R"({"PSIM_V_OUT": -1})", "check key PSIM_V_OUT"},
      {"LOWER_LIMIT", "remove", "No LOWER_LIMIT keys found."},
      {"UPPER_LIMIT", "remove", "No UPPER_LIMIT keys found. Give UPPER_LIMIT (999: no upper"},
      {"UPPER_REFLECTION", "1.5", "check key UPPER_REFLECTION"},
      {"LOWER_LIMIT", "0.01", "LOWER_LIMIT has wrong value."},
      {"UPPER_LIMIT", "-0.01", "UPPER_LIMIT has wrong value."},
      {"MASS", "0", "check key MASS"},
      {"MASS", "remove", "No MASS keys found."},
      {"STATIC_FRICTION", "-1", "check key STATIC_FRICTION"},
      {"TIME_CONST_FORCE", "-2", "check key TIME_CONST_FORCE"},
      {"CONST_DISPLACEMENT", "0.001", "CONST_DISPLACEMENT moves a part across sliding surfaces"},
      {"POSITION_DEPEND_MASS", R"({"POSITION": [0, 1], "MASS": [1]})",
       "POSITION and MASS array has error."},
      {"SPRING", R"([{"LinearSpring": {"SPRING_CONST": 1}}])",
       "LinearSpring needs LOWER_RANGE and UPPER_RANGE"},
      {"SPRING", R"([{"Coil": {}}])", "A SPRING element holds LinearSpring or NonlinearSpring."},
      {"DAMPER", R"([{"VelocityFunction": {"VELOCITY": [1, 0], "FORCE": [0, 1],
                      "LOWER_RANGE": -999, "UPPER_RANGE": 999}}])",
       "VELOCITY must be strictly ascending."},
      {"FORCE_INTEGRATION_REGION", "remove", "No FORCE_INTEGRATION_REGION key found."},
      {"FORCE_INTEGRATION_REGION", R"({"MOTION_TYPE": "1"})", "No MOTION_TYPE key found."},
      {"FORCE_INTEGRATION_REGION", R"({"MOTION_TYPE": 2})", "check key MOTION_TYPE"},
      {"FORCE_INTEGRATION_REGION", R"({"MOTION_TYPE": 1, "REGION_FACTOR": -1})",
       "check key REGION_FACTOR"},
      {"FORCE_INTEGRATION_REGION", R"({"MOTION_TYPE": 1, "FORCE_TYPE": 3})",
       "check key FORCE_TYPE"},
      {"FORCE_INTEGRATION_REGION", R"({"MOTION_TYPE": 0})",
       "no material is marked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    const std::string what = refusal(with(c.key, c.value));
    EXPECT_NE(what.find(c.report), std::string::npos) << what;
    // A refused entry must leave no half-read record in the list.
    EXPECT_TRUE(dynamic_motions.empty());
  }
}

TEST_F(DynamicMotionTest, ForceRegionHoldsTheMarkedMaterials) {
  // The table must exist before reading, because the region is filled with pointers to its rows.
  create_material_table(2);
  mat_properties[0].mat_id = 3;
  mat_properties[1].mat_id = 5;
  read_entries(R"([{"TIME_ID": 7, "OPTION": 3, "DYNAMIC": )" +
                   with("FORCE_INTEGRATION_REGION", R"({"MOTION_TYPE": 0})") + "}]",
               R"("16_Material_Properties": {"16_1_3D_Element_Properties": [
                   {"MAT_ID": 3}, {"MAT_ID": 5, "add_FORCE_for_DYNAMIC_MOTION": 0}]},)");
  ASSERT_EQ(dynamic_motions.size(), 1u);
  const _FORCE_REGION* r = dynamic_motions[0]->force_region;
  ASSERT_NE(r, nullptr);
  // Material 5 is a member although its key has the value 0, so 0 does not mean off; material 3
  // lacks the key and stays out.
  ASSERT_EQ(r->member_count, 1);
  EXPECT_EQ(r->members[0].material, &mat_properties[1]);
}

TEST_F(DynamicMotionTest, RefusedWithoutAMotion) {
  // Must precede refusal, whose read copies it into motion_present.
  with_motion = false;
  const std::string what = refusal(kSpringMass);
  EXPECT_NE(what.find("time function TIME_ID 7 is DYNAMIC (OPTION 3)"), std::string::npos) << what;
  EXPECT_NE(what.find("this job has no motion"), std::string::npos);
  EXPECT_EQ(analysis_type.dynamic_motion_on, 0);
}

// The spring-mass entry with a polynomial damper and a tabulated spring, as cards.
std::string spring_mass_cards(const std::string& force_card) {
  // Cards count from 1, headings included: 5 holds the initial state, 6 the limits and
  // reflections, 7 the mass and constant force, 8 the numbers of springs and dampers and the
  // formula switch. Cards 9 to 14 are the two springs (200 N/m, and a table from 5 N at -1 to -5 N
  // at 1), 15 and 16 the damper, 17 the formula. force_card is therefore card 18.
  return "* NO_DATA *\n1 0\n* TIME_ID * OPTION *\n7 3\n"
         "0.01 0 0 0 0 0 0 0\n"
         "-999 999 0 0.5\n"
         "2 10 0 0 0 0\n"
         "2 1 1\n"
         "0 -999 999\n200 0\n"
         "1 -1 1\n2\n-1 5\n1 -5\n"
         "0 -999 999\n0 8 0 0\n"
         "F(x, v) = -3*x;;\n" +
         force_card;
}

TEST_F(DynamicMotionTest, CardFormGivesTheRecordOfItsConvertedDocument) {
  write_text_file(path("in.dat"), spring_mass_cards("1 0.5 0 1\n"));
  free_control_input();
  analysis_type.motion_present = 1;
  input_card_file = new_file("in.dat", 0);
  open_file(input_card_file, "r");
  read_time_functions();
  input_card_file = delete_file(input_card_file);
  ASSERT_EQ(dynamic_motions.size(), 1u);
  const _DYNAMIC_MOTION* m = dynamic_motions[0];
  EXPECT_EQ(m->position, 0.01);
  EXPECT_EQ(m->parameters->upper_reflection, 0.5);
  EXPECT_EQ(m->parameters->spring_count, 2);
  EXPECT_EQ(m->parameters->damper_count, 1);
  EXPECT_EQ(m->region_factor, 0.5);
  EXPECT_EQ(m->force_type, 1);
  double fx = 0.0, fv = 0.0;
  // -200 x - 5 x (table) - 8 v - 3 x + 10 at x = 0.02, v = 0.1.
  const double f = motion_applied_force(m, 0.0, 0.02, 0.1, &fx, &fv);
  // 10 - 4 - 0.1 - 0.8 - 0.06 = 5.04 N. The slope in x is -200 - 5 - 3 = -208; the damper alone
  // gives -8 in v.
  EXPECT_NEAR(f, 10 - 200 * 0.02 - 5 * 0.02 - 0.8 - 0.06, 1e-12);
  EXPECT_NEAR(fx, -208, 1e-12);
  EXPECT_NEAR(fv, -8, 1e-12);

  // The converted document read back as JSON input gives the same force law.
  Json::Value converted = input_json_root()["18_Time_Function"];
  // The copy in converted outlives this and the free_control_input inside read_entries. The
  // pointer m must not be used from here on.
  free_time_functions(&time_functions.time_function_count);
  read_entries(Json::writeString(Json::StreamWriterBuilder(), converted));
  ASSERT_EQ(dynamic_motions.size(), 1u);
  double gx = 0.0, gv = 0.0;
  // Compared exactly, not within a tolerance: the trip through JSON text must not lose a digit of
  // any coefficient.
  EXPECT_EQ(motion_applied_force(dynamic_motions[0], 0.0, 0.02, 0.1, &gx, &gv), f);
  EXPECT_EQ(gx, fx);
  EXPECT_EQ(gv, fv);
  EXPECT_EQ(dynamic_motions[0]->parameters->upper_reflection, 0.5);
}

TEST_F(DynamicMotionTest, CardFormRefusesABadCardByItsNumber) {
  // The expected number is that of the card with the bad value. If the file ends early it is the
  // last card present, here 17. The last three rows fail on a third value of -1, a lower limit of
  // 0.1 above the start at 0, and a mass of 0.
  const struct {
    std::string cards;
    int card;
  } cases[] = {
      {spring_mass_cards("2 0.5 0 1\n"), 18},  // MOTION_TYPE 2
      {spring_mass_cards("0 0.5 0 1\n"), 18},  // MOTION_TYPE 0 without ids
      {spring_mass_cards(""), 17},             // the file ends after the formula
      {"* NO_DATA *\n1 0\n* TIME_ID * OPTION *\n7 3\n0 0 -1 0 0 0 0 0\n", 5},
      {"* NO_DATA *\n1 0\n* TIME_ID * OPTION *\n7 3\n0 0 0 0 0 0 0 0\n0.1 999 0 0\n", 6},
      {"* NO_DATA *\n1 0\n* TIME_ID * OPTION *\n7 3\n0 0 0 0 0 0 0 0\n-999 999 0 0\n0 1 0 0 0 0\n",
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cards);
    free_time_functions(&time_functions.time_function_count);
    free_control_input();
    analysis_type.motion_present = 1;
    write_text_file(path("in.dat"), c.cards);
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    EXPECT_EQ(failure_of<std::invalid_argument>([&] { read_time_functions(); }),
              "Error in card No." + std::to_string(c.card) + " in file in.dat\n Job stops.\n");
    // Needed after a refusal too, since the exception leaves the reader with the card file still
    // open.
    input_card_file = delete_file(input_card_file);
    EXPECT_TRUE(dynamic_motions.empty());
  }
}

// m x'' = F - k x, x(0) = x'(0) = 0: x = (F/k)(1 - cos(w t)), w = sqrt(k/m).
double spring_mass_exact(double t) { return 0.05 * (1.0 - std::cos(10.0 * t)); }

TEST_F(DynamicMotionTest, SpringMassFollowsTheTrapezoidalRuleExactly) {
  // The trapezoidal rule keeps the energy of a linear oscillator: the amplitude stays F/k and
  // the phase turns by 2 atan(w dt / 2) per step.
  _DYNAMIC_MOTION* m = read_one(kSpringMass);
  ASSERT_NE(m, nullptr);
  const double dt = 0.01;
  const std::vector<double> x = run(m, dt, 400, 0.5);
  // With w dt = 0.1 this is 2 atan(0.05) = 0.09992 rad per step, slightly less than the exact 0.1,
  // so the computed motion lags but keeps its amplitude.
  const double turn = 2.0 * std::atan(10.0 * dt / 2.0);
  double top = 0.0;
  for (size_t n = 0; n < x.size(); ++n) {
    EXPECT_NEAR(x[n], 0.05 * (1.0 - std::cos(turn * static_cast<double>(n))), 1e-13);
    top = std::max(top, x[n]);
  }
  // A step may straddle the peak by at most half a turn, 0.05 rad, which costs 0.05 * (1 - cos
  // 0.05) = 6e-5 m; the tolerance covers that.
  EXPECT_NEAR(top, 0.1, 1e-4);
  // Period from the up-crossings of x_eq against 2 pi / w.
  std::vector<double> crossings;
  // Strict on one side only, so a value exactly at 0.05 counts once. The crossing time is
  // interpolated linearly within the step.
  for (size_t n = 1; n < x.size(); ++n)
    if (x[n - 1] < 0.05 && x[n] >= 0.05)
      crossings.push_back(dt * (static_cast<double>(n) - 1 + (0.05 - x[n - 1]) / (x[n] - x[n - 1])));
  ASSERT_GE(crossings.size(), 2u);
  // The phase lag makes the period about 0.6288 s against 0.6283 s, well inside the tolerance.
  EXPECT_NEAR(crossings[1] - crossings[0], 2 * kPi / 10.0, 2e-3);
}

TEST_F(DynamicMotionTest, ThetaSchemeConvergesAtItsOrder) {
  const struct {
    double theta;
    double order;
  } cases[] = {{0.5, 2.0}, {1.0, 1.0}, {0.75, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theta);
    double errors[2];
    for (int level = 0; level < 2; ++level) {
      // Each run needs a fresh record, because run starts from the position and velocity the
      // record holds.
      free_time_functions(&time_functions.time_function_count);
      _DYNAMIC_MOTION* m = read_one(kSpringMass);
      // 2000 and then 4000 steps, both ending at t = 1. Halving dt divides the error by 2 to the
      // power of the order, so log2 of the error ratio is the order: a ratio of 4 gives 2.
      const int steps = 2000 << level;
      const std::vector<double> x = run(m, 1.0 / steps, steps, c.theta);
      errors[level] = std::fabs(x.back() - spring_mass_exact(1.0));
    }
    EXPECT_NEAR(std::log2(errors[0] / errors[1]), c.order, 0.1);
  }
}

TEST_F(DynamicMotionTest, DampedSpringMassDecaysAsTheClosedForm) {
  // m = 2, k = 200, c = 8: x'' + 4 x' + 100 x = 5, zeta w = 2, wd = sqrt(96).
  _DYNAMIC_MOTION* m = read_one(with(
      "DAMPER", R"({"PositionFunction": {"POSITION": [-1, 1], "DAMPING": [8, 8],
                    "LOWER_RANGE": -999, "UPPER_RANGE": 999}})"));
  const int steps = 4000;
  const std::vector<double> x = run(m, 1.0 / steps, steps, 0.5);
  const double wd = std::sqrt(96.0);
  for (double t : {0.1, 0.37, 1.0}) {
    // The sine term with 2 / wd makes the initial velocity zero; without it the curve would not
    // start from rest.
    const double exact =
        0.05 * (1 - std::exp(-2 * t) * (std::cos(wd * t) + 2 / wd * std::sin(wd * t)));
    // Rounded, not truncated, so that a product such as 0.37 * 4000 landing just below 1480 still
    // picks the right step.
    EXPECT_NEAR(x[static_cast<size_t>(std::lround(t * steps))], exact, 1e-6);
  }
}

TEST_F(DynamicMotionTest, FallOntoALimitRebounds) {
  // Free fall from 0.05 m onto the lower limit 0 with reflection 0.5: impact speed
  // sqrt(2 g h); the part leaves with half of it.
  _DYNAMIC_MOTION* m = read_one(R"({"INITIAL_POSITION": 0.05, "LOWER_LIMIT": 0,
      "UPPER_LIMIT": 999, "LOWER_REFLECTION": 0.5, "MASS": 1, "MASS_ACCELERATION": -9.81,
      "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 1}})");
  accept_motion_step(m);
  const double dt = 1e-5;
  double t = 0.0, vmax = 0.0;
  // The start at rest has velocity 0, hence <= to enter the loop. The first positive velocity is
  // the rebound and ends it; the bound on t stops a part that does not rebound.
  while (m->velocity <= 0.0 && t < 1.0) {
    t += dt;
    dynamic_motion_step(m, t, dt, 0.5);
    ASSERT_GE(m->position, 0.0);
    if (m->velocity < 0.0) vmax = std::max(vmax, -m->velocity);
    accept_motion_step(m);
  }
  const double impact = std::sqrt(2 * 9.81 * 0.05);
  // Impact speed is sqrt(0.981) = 0.990 m/s. The last falling step can miss it by about g dt =
  // 1e-4, below the tolerance.
  EXPECT_NEAR(vmax, impact, 1e-3);
  EXPECT_NEAR(m->velocity, 0.5 * impact, 1e-3);
  // A part that rests on the limit and is pushed into it stays there at rest.
  _DYNAMIC_MOTION* resting = m;
  // Both the current and the old values are set, since a step starts from the old ones.
  resting->position = resting->old_position = 0.0;
  resting->velocity = resting->old_velocity = 0.0;
  dynamic_motion_step(resting, t + dt, dt, 0.5);
  EXPECT_EQ(resting->position, 0.0);
  EXPECT_EQ(resting->velocity, 0.0);
}

TEST_F(DynamicMotionTest, StaticFrictionHoldsUntilTheForceExceedsIt) {
  _DYNAMIC_MOTION* m = read_one(with("STATIC_FRICTION", "12"));
  accept_motion_step(m);
  // 10 N is within the 12 N of friction: the part stays.
  EXPECT_EQ(dynamic_motion_step(m, 0.01, 0.01, 1.0), 0.0);
  EXPECT_EQ(m->velocity, 0.0);
  // With a field force of 3 N on top, the part starts to move: v = dt F / (m + dt^2 k) (theta 1).
  m->force = 3.0;
  // Starts again from the state accepted above, as the held step was not accepted.
  dynamic_motion_step(m, 0.01, 0.01, 1.0);
  // Friction is a threshold only: once exceeded, the full 13 N drives the part, not 13 - 12. The
  // result is 0.13 / 2.02 = 0.0644 m/s.
  EXPECT_NEAR(m->velocity, 0.01 * 13 / (2 + 0.01 * 0.01 * 200), 1e-12);
}

TEST_F(DynamicMotionTest, ChangingMassKeepsTheMomentum) {
  // Mass 1 at x <= 0, 2 at x >= 0.1, no force: mode 2 keeps m v, mode 1 keeps v.
  for (int option : {0, 1}) {
    SCOPED_TRACE(option);
    free_time_functions(&time_functions.time_function_count);
    _DYNAMIC_MOTION* m = read_one(R"({"INITIAL_POSITION": 0, "INITIAL_VELOCITY": 1,
        "LOWER_LIMIT": -999, "UPPER_LIMIT": 999,
        "POSITION_DEPEND_MASS": {"POSITION": [0, 0.1], "MASS": [1, 2], "OPTION": )" +
                                  std::to_string(option) + R"(},
        "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 1}})");
    accept_motion_step(m);
    double t = 0.0;
    // 0.2 s is enough for both options to pass x = 0.1, where the table ends and the mass stays 2.
    // With constant speed the part reaches 0.2 m; with constant momentum it slows from 1 to 0.5
    // m/s and passes 0.1 m at about 0.15 s.
    for (int n = 0; n < 200; ++n) {
      t += 1e-3;
      dynamic_motion_step(m, t, 1e-3, 1.0);
      accept_motion_step(m);
    }
    EXPECT_DOUBLE_EQ(m->parameters->mass, 2.0);
    if (option == 1)
      EXPECT_NEAR(m->parameters->mass * m->velocity, 1.0, 1e-12);
    else
      EXPECT_EQ(m->velocity, 1.0);
  }
}

}  // namespace
