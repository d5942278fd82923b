// Block "9_Output_Step": both forms into the same records, the round trip
// through the converted document, the refused values, and the questions the
// run asks of the sets.
#include "post/output_step.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/json_input.h"
#include "io/time_axis.h"
#include "support/input_fixture.h"

namespace {

// Flattens the globals that the block fills into one line, so that a single string comparison
// covers the options, the number of outputs and the sets in their order.
std::string records() {
  std::ostringstream s;
  s << "time_diff " << time_diff << " restart " << output_step_sets.restart_file_option
    << " all " << output_step_sets.all_step_output << " count " << output_count << " sets";
  for (int32_t i = 0; i < output_step_sets.set_count; ++i) {
    const _OUTPUT_STEP_SET& set = output_step_sets.sets[i];
    s << " {" << set.initial_step << "," << set.last_step << "," << set.step_interval << "}";
  }
  return s.str();
}

// Fills the sets directly, without the reader and its checks, so a test can use ranges that no
// card of the short runs here would give. output_count is not updated on this path.
void use_sets(const std::vector<_OUTPUT_STEP_SET>& sets) {
  create_output_step_sets(static_cast<int32_t>(sets.size()));
  for (size_t i = 0; i < sets.size(); ++i) output_step_sets.sets[i] = sets[i];
}

// read_cards and read_json prepare the same state and end in the same read_output_step, which lets
// a test compare the two forms by their records. Each starts by dropping what the previous call
// left, because one test reads many inputs in turn. The step groups have to be in place before the
// block is read, since the first step is checked against the run's total and the outputs are
// counted within it.
class OutputStepTest : public ControlInputTest {
 protected:
  void TearDown() override {
    input_card_file = delete_file(input_card_file);
    free_control_input();
    ControlInputTest::TearDown();
  }
  // The run's step groups, as block 8 would have left them.
  static void use_groups(const std::vector<int32_t>& no_steps) {
    create_step_groups(static_cast<int32_t>(no_steps.size()));
    total_steps = 0;
    for (size_t i = 0; i < no_steps.size(); ++i) {
      step_groups[i] = {no_steps[i], 1e-3};
      // The total is kept next to the groups and must match their sum.
      total_steps += no_steps[i];
    }
  }
  std::string read_cards(const std::string& text, const std::vector<int32_t>& groups = {20}) {
    free_control_input();
    use_groups(groups);
    // The file object of the previous call is released before job.dat is rewritten and opened
    // again; the pointer takes the return value so that it does not keep the old address.
    input_card_file = delete_file(input_card_file);
    write_text_file(path("job.dat"), text);
    input_card_file = new_file("job.dat", 0);
    open_file(input_card_file, "r");
    clear_card_values();
    read_output_step();
    return records();
  }
  std::string read_json(const std::string& text, const std::vector<int32_t>& groups = {20}) {
    free_control_input();
    use_groups(groups);
    write_text_file(path("job.json"), text);
    // EXPECT rather than ASSERT, because the fatal form cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(load_json_input("job.json", input_json));
    clear_card_values();
    read_output_step();
    return records();
  }
};

// A card holds first step, last step, interval, time difference, restart option, all-step option
// and the number of sets, where the number includes the first card and missing trailing values
// read as 0. In the second case the sets give ten steps, step 1, and steps 0 and 5, so 13 outputs:
// a later set may start at 0, though the first card may not. A time difference of 0 or -1 becomes
// 3.
TEST_F(OutputStepTest, CardsAndTheirConvertedDocumentGiveTheSameRecords) {
  const struct {
    const char* cards;
    const char* records;
  } cases[] = {
      {"* heading\n1 10 3 2 1 4 0\n", "time_diff 2 restart 1 all 4 count 4 sets {1,10,3}"},
      {"2 20 2 0 0 0 3\n1 1 1\n0 5 5\n",
       "time_diff 3 restart 0 all 0 count 13 sets {2,20,2} {1,1,1} {0,5,5}"},
      {"5 5 1 -1\n", "time_diff 3 restart 0 all 0 count 1 sets {5,5,1}"},
      {"3 20 4 1\n", "time_diff 1 restart 0 all 0 count 5 sets {3,20,4}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cards);
    EXPECT_EQ(read_cards(c.cards), c.records);
    // All cards the count announced have been consumed, so the next block would start at the right
    // place.
    EXPECT_FALSE(card_file_has_value_card(input_card_file));
    // Reading cards leaves their JSON form in input_json. It is copied because read_json below
    // loads a new document into the same global.
    const Json::Value converted = input_json;
    // The length of the OUTPUT_STEP_SET array already gives the number of sets.
    EXPECT_FALSE(converted["9_Output_Step"].isMember("CONT"));
    EXPECT_EQ(read_json(Json::writeString(Json::StreamWriterBuilder(), converted)), c.records);
    EXPECT_EQ(echo_json["9_Output_Step"], converted["9_Output_Step"]);
  }
}

TEST_F(OutputStepTest, JsonDefaultsAndExpressions) {
  EXPECT_EQ(read_json(R"({"9_Output_Step": {"OUTPUT_STEP_SET": [[1, "2*5", 3]]}})"),
            "time_diff 3 restart 0 all 0 count 4 sets {1,10,3}");
  // The default reaches time_diff but is not added to the echoed input.
  EXPECT_FALSE(echo_json["9_Output_Step"].isMember("TIME_DIFF"));
  // Values outside the range fall back to 3 without an error, unlike the other options, which end
  // the job.
  for (int32_t given : {0, 3, 4, -1}) {
    read_json(R"({"9_Output_Step": {"TIME_DIFF": )" + std::to_string(given) +
              R"(, "OUTPUT_STEP_SET": [[1, 1, 1]]}})");
    EXPECT_EQ(time_diff, 3) << given;
  }
}

TEST_F(OutputStepTest, RefusedValuesEndTheJobNamingTheCardOrKey) {
  const std::string card_error = "Error in card No.1 in file job.dat\n Job stops.\n";
  // The rows go through the card's fields from left to right, one bad value at a time. A fault in
  // a second set names card 2, but when the second card is absent the last card read, No. 1, is
  // named.
  const struct {
    const char* cards;
    std::string report;
  } card_cases[] = {
      {"0 10 1\n", card_error},
      {"21 30 1\n", card_error},  // beyond the run's 20 steps
      {"5 4 1\n", card_error},
      {"1 10 0\n", card_error},
      {"1 10 1 0 2\n", card_error},
      {"1 10 1 0 0 -1\n", card_error},
      {"1 10 1 0 0 0 -1\n", card_error},
      {"1 10 1 0 0 0 2\n3 9 0\n", "Error in card No.2 in file job.dat\n Job stops.\n"},
      {"1 10 1 0 0 0 2\n", card_error},
      // A count alone reserves nothing: the cards end first.
      {"1 10 1 0 0 0 2000000000\n4 5 1\n", "Error in card No.2 in file job.dat\n"},
  };
  for (const auto& c : card_cases) {
    SCOPED_TRACE(c.cards);
    const std::string what = failure_of<std::invalid_argument>([&] { read_cards(c.cards); });
    // A search anywhere in the message, whereas the JSON reports below must stand at its very
    // beginning.
    EXPECT_NE(what.find(c.report), std::string::npos) << what;
  }
  // A missing block, a missing or empty list and a row of the wrong length each have their own
  // message; a bad number names only its key, whichever set it is in.
  const struct {
    const char* json;
    const char* report;
  } json_cases[] = {
      {R"({"8_Calculation_Step": {}})", "ERROR: No '9_Output_Step' key found in JSON.\n"},
      {R"({"9_Output_Step": {"TIME_DIFF": 1}})",
       "ERROR: No OUTPUT_STEP_SET in 9_Output_Step keys found.\n"},
      {R"({"9_Output_Step": {"OUTPUT_STEP_SET": []}})",
       "ERROR: No OUTPUT_STEP_SET in 9_Output_Step keys found.\n"},
      {R"({"9_Output_Step": {"OUTPUT_STEP_SET": [[1, 2]]}})",
       "ERROR: OUTPUT_STEP_SET key in No '9_Output_Step' must have 3 array"},
      {R"({"9_Output_Step": {"OUTPUT_STEP_SET": [[1, 5, 1], [1, 9, 0]]}})",
       "ERROR: in input json file.\n check key OUTPUT_STEP_SET"},
      {R"({"9_Output_Step": {"OUTPUT_STEP_SET": [[1, 5, -2]]}})",
       "ERROR: in input json file.\n check key OUTPUT_STEP_SET"},
      {R"({"9_Output_Step": {"RESTART_FILE_OPTION": 2, "OUTPUT_STEP_SET": [[1, 1, 1]]}})",
       "ERROR: in input json file.\n check key RESTART_FILE_OPTION"},
      {R"({"9_Output_Step": {"ALL_STEP_OUTPUT": -1, "OUTPUT_STEP_SET": [[1, 1, 1]]}})",
       "ERROR: in input json file.\n check key ALL_STEP_OUTPUT"},
  };
  for (const auto& c : json_cases) {
    SCOPED_TRACE(c.json);
    const std::string what = failure_of<std::invalid_argument>([&] { read_json(c.json); });
    EXPECT_EQ(what.rfind(c.report, 0), 0u) << what;
  }
}

TEST_F(OutputStepTest, EverySetIsAskedWhateverItsOrder) {
  use_sets({{1, 10, 3}});
  std::vector<int32_t> selected;
  // Runs one step below the set and two beyond it, so both ends are tested along with the
  // interval.
  for (int32_t s = 0; s <= 12; ++s)
    if (is_output_step(s)) selected.push_back(s);
  EXPECT_EQ(selected, (std::vector<int32_t>{1, 4, 7, 10}));
  // A later set that starts lower still selects its steps.
  use_sets({{5, 9, 2}, {2, 3, 1}});
  EXPECT_EQ(is_output_step(2), 1);
  EXPECT_EQ(is_output_step(3), 1);
  EXPECT_EQ(is_output_step(7), 1);
  EXPECT_EQ(is_output_step(6), 0);
  EXPECT_EQ(is_output_step(0), 0);
  // Near the end of the int32 range the arithmetic must not wrap.
  use_sets({{2147483000, 2147483647, 1000}});
  // Adding the interval to this first step would already pass the int32 limit. The last step lies
  // 647 after the first, which is no multiple of 1000, so it is not selected.
  EXPECT_EQ(is_output_step(2147483000), 1);
  EXPECT_EQ(is_output_step(2147483647), 0);
  use_sets({{3, 20, 4}});
  // The last step actually hit is 3 + 4 * 4 = 19, not the set's upper bound of 20.
  EXPECT_EQ(last_output_step(), 19);
  EXPECT_EQ(first_output_step_interval(), 4);
  // With no sets left the questions still have answers: no step is selected and the interval is 0.
  free_output_steps();
  EXPECT_EQ(is_output_step(1), 0);
  EXPECT_EQ(first_output_step_interval(), 0);
}

TEST_F(OutputStepTest, OutputsAreCountedOverEveryStepGroup) {
  // Groups of 10 and 20 steps: the run has 30 steps, whichever group is
  // first or last, and the first card may start in the second group.
  EXPECT_EQ(read_cards("15 30 5\n", {10, 20}), "time_diff 3 restart 0 all 0 count 4 sets {15,30,5}");
  // The count stops at the run's 30 steps, while the record keeps the 100 that was given.
  EXPECT_EQ(read_cards("1 100 1\n", {20, 10}), "time_diff 3 restart 0 all 0 count 30 sets {1,100,1}");
  // Overlapping sets count a step once.
  EXPECT_EQ(read_cards("1 30 2 0 0 0 2\n1 30 3\n", {30}),
            "time_diff 3 restart 0 all 0 count 20 sets {1,30,2} {1,30,3}");
}

TEST_F(OutputStepTest, TimePointsCountTheEndDespiteRoundOff) {
  EXPECT_EQ(count_time_points(0, 360, 30), 13);
  // In doubles 0.3 / 0.1 falls just below 3, so plain truncation would lose the end point and give
  // 3.
  EXPECT_EQ(count_time_points(0, 0.3, 0.1), 4);
  // A span of no length still has its one point.
  EXPECT_EQ(count_time_points(0, 0, 1), 1);
}

}  // namespace
