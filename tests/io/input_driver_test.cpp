/*
 * Runs single steps of the control input and whole reads of it, and checks which blocks are read,
 * passed over or refused, and with what message. Most tests write a small JSON or card text into
 * the test folder, load it through start_input, and call run_input_step, read_control_input_head
 * or read_control_input. Failures arrive as exceptions, which logic_error_of turns into text to
 * compare. The input, the analysis flags, the element sizes and the card slots are globals, so the
 * order of calls within a test matters, and some tests free or reset them midway.
 */
#include "io/input_driver.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "controller/run_settings.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/json_input.h"
#include "post/output_step.h"
#include "support/input_fixture.h"

namespace {

int32_t calls = 0;
// Starts at -1 so that a reader that has not run cannot be taken for one that saw a cleared slot.
int32_t slot_seen = -1;
// Stands in for a block reader: it counts its runs and keeps what the first integer slot held when
// the driver called it.
int32_t counting_reader() {
  ++calls;
  slot_seen = card_values.ints[0];
  return 0;
}
bool yes() { return true; }
bool no() { return false; }

class InputDriverTest : public ControlInputTest {
 protected:
  // calls is a global that outlives the fixture object, so it is set back before each test for the
  // exact counts to hold.
  void SetUp() override {
    ControlInputTest::SetUp();
    calls = 0;
  }
  // The run start's choice of form for the input name.
  void start_input(const std::string& name, const std::string& text) {
    write_text_file(path(name), text);
    input_file_name = name;
    // A name that load_json_input does not take as JSON is a card input. Its file record is only
    // made here; opening it is left to the test or to read_control_input_head.
    if (!load_json_input(name)) input_card_file = new_file(name.c_str(), 0);
  }
  // Runs call and returns the text of its failure. std::invalid_argument derives from
  // std::logic_error, so it has to be caught first to get its prefix. Exceptions of other kinds
  // pass through and fail the test.
  template <typename F>
  std::string logic_error_of(F call) {
    try {
      call();
    } catch (const std::invalid_argument& e) {
      return std::string("invalid argument: ") + e.what();
    } catch (const std::logic_error& e) {
      return e.what();
    }
    return "no failure";
  }
  // Builds an unconditional block step: both condition members are null. A null routine plays a
  // reader that is missing from the build.
  static _INPUT_STEP block(const char* name, INPUT_STEP_ROUTINE routine, int32_t required = 0) {
    return {INPUT_STEP_BLOCK, name, "read_it", routine, nullptr, nullptr, required};
  }
};

const char* const missing_x =
    "Block \"9_X\" of the control input cannot be read: its reader read_it is not available in "
    "this build.\n";

TEST_F(InputDriverTest, MissingReaderEndsTheJobOnlyWhenTheBlockIsThere) {
  // An empty object is enough for the block to count as present.
  start_input("in.json", "{\"9_X\": {}}");
  EXPECT_EQ(logic_error_of([] { run_input_step(block("9_X", nullptr)); }), missing_x);
  EXPECT_NE(check_text().find(missing_x), std::string::npos);
  EXPECT_NE(stderr_text().find(missing_x), std::string::npos);
  run_input_step(block("9_Y", nullptr));  // absent and optional
  // A required block ends the job even when the document does not hold it.
  EXPECT_EQ(logic_error_of([] { run_input_step(block("9_Y", nullptr, 1)); }),
            "Block \"9_Y\" of the control input cannot be read: its reader read_it is not "
            "available in this build.\n");
}

TEST_F(InputDriverTest, CardBlocksAreThereWhileValueCardsFollow) {
  start_input("in.dat", "1\n* trailing comment\n");
  // start_input leaves a card file closed, and the driver has to look into it to see whether cards
  // follow.
  open_file(input_card_file, "r");
  EXPECT_EQ(logic_error_of([] { run_input_step(block("9_X", nullptr)); }), missing_x);
  int32_t value = 0;
  // Takes the only value card. Cards carry no block names, so presence depends on what is left in
  // the file, and the same step that failed above now passes.
  read_card_values(input_card_file, "%d", &value);
  run_input_step(block("9_X", nullptr));  // only comments remain: absent
}

TEST_F(InputDriverTest, RegisteredReadersRunOnCleanSlotsUnderTheirConditions) {
  // A leftover value that the driver has to clear before it calls the reader; slot_seen is then 0
  // and not 42.
  card_values.ints[0] = 42;
  // No input is started here: a registered reader is called without the block having to be found
  // first.
  run_input_step(block("9_X", counting_reader));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(slot_seen, 0);
  _INPUT_STEP step = block("9_X", counting_reader);
  step.condition_name = "analysis_ac";
  step.condition = no;
  run_input_step(step);
  EXPECT_EQ(calls, 1);
  step.condition = yes;
  run_input_step(step);
  EXPECT_EQ(calls, 2);
  // A condition that is named but has no function is an error, unlike a step without either, which
  // runs unconditionally.
  step.condition = nullptr;
  EXPECT_EQ(logic_error_of([&] { run_input_step(step); }),
            "The input step \"9_X\" depends on analysis_ac, which is not available in this "
            "build.\n");
  _INPUT_STEP action = {INPUT_STEP_ACTION,
                        "integration rules",
                        "create_gauss_integration",
                        nullptr,
                        nullptr,
                        nullptr,
                        0};
  run_input_step(action);  // optional action: passed over
  action.required = 1;
  EXPECT_EQ(logic_error_of([&] { run_input_step(action); }),
            "The input step \"integration rules\" (create_gauss_integration) is not available in "
            "this build.\n");
}

TEST_F(InputDriverTest, HeadOfACardInputEchoesBlocksZeroAndOneAroundTheModuleLine) {
  start_input("job.dat", "* RLS_NO *\nR2025.11\n* phases\n1 1\n0 0\n");
  // The echo is not a copy of the cards: the line "* phases" is replaced by the program's own
  // headings, while the values 1 1 and 0 0 are kept.
  read_control_input_head();
  EXPECT_EQ(check_text(),
            "* File job.dat start. *\n* RLS_NO *\nR2025.11\n"
            "**** Execution module: QVEX  2025.11.2  January 5, 2026 ****\n"
            "* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n1 1\n"
            "* SOLVE_EQUATION * POST_PROCESSING *\n0 0\n");
  EXPECT_TRUE(read_text_file(path("job.json")).empty());
}

TEST_F(InputDriverTest, UnopenableCardInputEndsWithTheOpenFailure) {
  input_file_name = "none.dat";
  // start_input would create the file, so the record is made by hand. new_file accepts the missing
  // file, and the failure comes when the head is read.
  input_card_file = new_file("none.dat", 0);
  EXPECT_EQ(logic_error_of([] { read_control_input_head(); }), "file none.dat cannot be opened.");
}

// Blocks 2 to 14 are read in the table's order, the element library set
// up; the reading ends at the first block that is refused (every block has
// its reader now: the synthetic missing steps above show that a missing one
// ends the job too), never passing over it.
TEST_F(InputDriverTest, ReadingStopsAtTheFirstRefusedBlock) {
  // Block 14_2 is given as an object where its reader takes an array, so it is the one refused.
  // Blocks left out, such as 6, do not stop the reading.
  start_input("in.json",
              "{\"2_Analysis_Type\": {\"STATIC\": 1, \"STEADY_CURRENT\": 1},"
              " \"3_Potential_Gauge_Conditions\": {\"POTENTIAL\": 2},"
              " \"4_Shape_Function_Order_Added_Features\": {\"NODE_ORDER\": 2, \"QUAD_TRI\": 2},"
              " \"8_Calculation_Step\": {\"NO_STEPS\": [1], \"DELTA_TIME\": [1.0],"
              " \"INITIAL_TIME\": 0}, \"9_Output_Step\": {\"OUTPUT_STEP_SET\": [[1, 1, 1]]},"
              " \"12_Geometry\": {\"GEOMETRY\": 0}, \"13_Boundary_Conditions\":"
              " {\"FAR_BOUNDARY_CONDITION\": 0, \"DISTANCE_JUDGE\": 1e-4},"
              " \"14_Periodic_Boundary_Conditions\": {},"
              " \"14_2_Regular_Mesh_Condition_for_STEADY_CURRENT\": {}}");
  EXPECT_EQ(logic_error_of([] { read_control_input(); }),
            "invalid argument: ERROR: a member of 14_2_Regular_Mesh_Condition_for_STEADY_CURRENT "
            "is not of the JSON type its reader takes (the block is an array of regions, one "
            "object each).\n check key 14_2_Regular_Mesh_Condition_for_STEADY_CURRENT");
  // These values come from blocks before the refused one and show that their readers took effect:
  // one output step, the static flag, and 27 nodes from NODE_ORDER 2.
  EXPECT_EQ(output_count, 1);
  EXPECT_EQ(analysis_type.analysis_static, 1);
  EXPECT_EQ(nodes_per_element, 27);
  EXPECT_NE(check_text().find("No '6_Gaussian_Integral_Point' key found"), std::string::npos);
}

// A member of another JSON type than its reader takes makes the JSON
// library throw; the job ends as an input error naming the block, never as
// an unknown failure.
TEST_F(InputDriverTest, MembersOfAnotherJsonTypeEndAsInputErrorsNamingTheBlock) {
  const std::string prefix = "invalid argument: ERROR: a member of ";
  struct Case {
    const char* document;
    const char* block;
    bool head;  // read by read_control_input_head, else by read_control_input
  };
  // In the first two rows the document itself is no object, and the error falls to block 0, the
  // first one read.
  const Case cases[] = {
      {"0;", "0_Release_Number", true},
      {"[{\"0_Release_Number\": {\"RLS_NO\": \"R2025.11\"}}]", "0_Release_Number", true},
      {"{\"2_Analysis_Type\": 5}", "2_Analysis_Type", false},
      {"{\"2_Analysis_Type\": {\"STATIC\": 1}, \"8_Calculation_Step\": {\"NO_STEPS\": [[1]],"
       " \"DELTA_TIME\": [1.0], \"INITIAL_TIME\": 0}}",
       "8_Calculation_Step", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    // Drops the document of the row before, since all rows run within one test.
    free_control_input();
    start_input("in.json", c.document);
    const std::string message =
        logic_error_of([&] { c.head ? read_control_input_head() : read_control_input(); });
    const std::string start = prefix + c.block + " is not of the JSON type its reader takes (";
    const std::string end = std::string(").\n check key ") + c.block;
    // rfind from position 0 matches only at the start of the message.
    EXPECT_EQ(message.rfind(start, 0), 0u) << message;
    // Has to end the test on failure, because the unsigned subtraction below would wrap round for
    // a shorter message.
    ASSERT_GT(message.size(), end.size());
    EXPECT_EQ(message.substr(message.size() - end.size()), end) << message;
    EXPECT_NE(stderr_text().find(message.substr(std::string("invalid argument: ").size())),
              std::string::npos);
  }
  // The library's text is kept in the report.
  free_control_input();
  start_input("in.json", "{\"9_X\": {\"A\": [[1]]}}");
  // A has an array as its element, which JsonCpp cannot turn into a string, so the reader throws
  // the library's own exception and the driver has to convert it.
  const _INPUT_STEP step = block("9_X", [] {
    json_text_form(input_json["9_X"]["A"]);
    return int32_t{0};
  });
  EXPECT_EQ(logic_error_of([&] { run_input_step(step); }),
            prefix + "9_X is not of the JSON type its reader takes (Type is not convertible to "
                     "string).\n check key 9_X");
}

// An AC job reads the frequency block and not the step blocks; any other
// job the reverse.
TEST_F(InputDriverTest, AnalysisFlagsChooseTheStepOrFrequencyBlocks) {
  start_input("in.json", "{\"8_2_Calculation_Frequency\": {}, \"8_Calculation_Step\": {}}");
  const _INPUT_STEP* frequency = nullptr;
  const _INPUT_STEP* step = nullptr;
  // Looks the steps up by name, so the test does not depend on their places in the table.
  for (int32_t i = 0; i < input_block_step_count; ++i) {
    const std::string name = input_block_steps[i].name;
    if (name == "8_2_Calculation_Frequency") frequency = &input_block_steps[i];
    if (name == "8_Calculation_Step") step = &input_block_steps[i];
  }
  ASSERT_TRUE(frequency != nullptr && step != nullptr);
  analysis_type = _ANALYSIS_TYPE{};
  analysis_type.analysis_ac = 1;
  // The empty block is refused by its reader, and the block's name in the message shows that the
  // step was run and not passed over.
  EXPECT_NE(logic_error_of([&] { run_input_step(*frequency); }).find("8_2_Calculation_Frequency"),
            std::string::npos);
  // Has to return without a failure: with the AC flag set, the equally empty step block is not
  // read.
  run_input_step(*step);
  // The driver clears the record before block 2, keeping what block 2
  // always writes itself.
  analysis_type.analysis_thermal = 1;
  analysis_type.analysis_variant = 3;
  // The document has no block 2, so the AC flag can only go to 0 through the driver's clearing.
  // That also reverses the choice for the two calls that follow.
  run_input_step(input_block_steps[0]);
  EXPECT_EQ(analysis_type.analysis_ac, 0);
  EXPECT_EQ(analysis_type.analysis_thermal, 1);
  EXPECT_EQ(analysis_type.analysis_variant, 3);
  run_input_step(*frequency);
  EXPECT_NE(logic_error_of([&] { run_input_step(*step); }).find("8_Calculation_Step"),
            std::string::npos);
  // The flags are global; clearing them keeps the 1 and 3 set above out of later tests.
  analysis_type = _ANALYSIS_TYPE{};
}

TEST_F(InputDriverTest, ElementSizesFollowTheNodeOrder) {
  // Order 2 gives a 3 x 3 x 3 grid of nodes, 27 in all. Each of the three directions has 9 lines
  // of 2 edges, which makes 54; a face has 9 nodes and 2 x 3 x 2 = 12 edges.
  set_element_sizes(2);
  EXPECT_EQ(nodes_per_face, 9);
  EXPECT_EQ(edges_per_face, 12);
  EXPECT_EQ(nodes_per_element, 27);
  EXPECT_EQ(edges_per_element, 54);
  set_element_sizes(3);
  EXPECT_EQ(nodes_per_element, 27);
  // Freeing the input also sets the sizes back to the 8-node element with 12 edges.
  free_control_input();
  EXPECT_EQ(nodes_per_face, 4);
  EXPECT_EQ(edges_per_face, 4);
  EXPECT_EQ(nodes_per_element, 8);
  EXPECT_EQ(edges_per_element, 12);
}

// Every block of the fixed order appears once in it (block 14 twice: its
// nonconformal condition is read by a reader of its own), and the three
// conditional blocks carry the name of their condition.
TEST_F(InputDriverTest, TheOrderHoldsEveryBlock) {
  std::string order;
  // The table also holds actions between the blocks; they are left out so that only the reading
  // order is compared.
  for (int32_t i = 0; i < input_block_step_count; ++i)
    if (input_block_steps[i].kind == INPUT_STEP_BLOCK)
      order += std::string(input_block_steps[i].name) + " ";
  EXPECT_EQ(order,
            "2_Analysis_Type 3_Potential_Gauge_Conditions 4_Shape_Function_Order_Added_Features "
            "5_Convergence_Conditions 5_2_Nonlinear_Convergence_Condition "
            "6_Gaussian_Integral_Point 7_Initial_Conditions 8_2_Calculation_Frequency "
            "8_Calculation_Step 9_Output_Step 10_1_Input_Files 10_2_Output_Files "
            "10_3_Post_Files 11_Print_Output 12_Geometry 13_Boundary_Conditions "
            "14_Periodic_Boundary_Conditions 14_Periodic_Boundary_Conditions "
            "14_2_Regular_Mesh_Condition_for_STEADY_CURRENT 15_Block_Mesh_Generation "
            "16_Material_Properties 17_Field_Source 18_Time_Function 19_Motion 20_BH_Curve "
            "21_TempDepend_Sigma_Curve ");
  // Blocks 0 and 1 have steps of their own outside the table, and a job cannot do without either.
  EXPECT_EQ(input_release_step.required, 1);
  EXPECT_EQ(input_execution_control_step.required, 1);
}

}  // namespace
