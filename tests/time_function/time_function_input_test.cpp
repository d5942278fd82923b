// Block "18_Time_Function" in JSON and card form: every OPTION, the checks and their reports,
// the echo, and the round trip of card input through its converted JSON document.
#include "time_function/time_function_input.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "support/input_fixture.h"
#include "time_function/time_function.h"

namespace {

// Each test writes a small JSON or card file, lets read_time_functions turn it into the global
// table time_functions, and then compares stored records, evaluated values or the text of the
// exception. Refused input is kept in two tables of cases, one per input form, and a loop runs
// each case on its own. Card input also leaves a JSON document under input_json_root(), which one
// test feeds back through the JSON path. The table, the JSON root and the card file outlive a
// single reading, so a test that reads twice releases what it used before the second reading.
const double kPi = 3.141592653589793;

// Both input forms end in the same read_time_functions call, so the helpers differ only in how
// they prepare the source. The table is global, hence it is emptied on both sides of a test:
// functions left by one test would shift the record indices of the next.
class TimeFunctionInputTest : public ControlInputTest {
 protected:
  // The base fixture comes up first and goes down last, so the table is freed while the base
  // set-up still stands.
  void SetUp() override {
    ControlInputTest::SetUp();
    free_time_functions(&time_functions.time_function_count);
  }
  void TearDown() override {
    free_time_functions(&time_functions.time_function_count);
    ControlInputTest::TearDown();
  }
  // Reads the block from a JSON document whose "18_Time_Function" is block.
  void read_json(const std::string& block) {
    // The block text is pasted in as it is, so it must be a complete JSON value, an array in these
    // tests. Text that is no valid JSON would fail at the load and never reach the checks of the
    // block.
    write_text_file(path("in.json"), "{\"18_Time_Function\": " + block + "}");
    // ASSERT_TRUE needs a function returning void and, on failure, leaves only this helper, not
    // the calling test.
    ASSERT_TRUE(load_json_input("in.json"));
    read_time_functions();
  }
  // The file is opened under its bare name, and the refusal reports quote that name ("in file
  // in.dat"). The open file stays in input_card_file, so a caller can go on reading behind the
  // block or must delete it before the next reading.
  void read_cards(const std::string& cards) {
    write_text_file(path("in.dat"), cards);
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    read_time_functions();
  }
  // The index is the zero-based place in the table, not the TIME_ID: the entry with TIME_ID 3 is
  // record(2).
  static const _TIME_FUNCTION& record(int i) { return time_functions.functions[i]; }
  // Side -1 asks for the limit from the left, 1 for the limit from the right; it matters at jumps,
  // and 0 states no preference.
  static double value(int i, double t, int side = 0) {
    return time_function_value(t, &time_functions.functions[i], side);
  }
  template <typename F>
  static std::string invalid_argument_of(F call) {
    return failure_of<std::invalid_argument>(call);
  }
};

// One entry per option, with values that can be worked out by hand. "2*0.5" is evaluated to 1, so
// the first entry gives 1 + 3*2 = 7 at t = 2; the table's first segment has slope 10 and runs on
// to -10 at t = -1.
TEST_F(TimeFunctionInputTest, JsonEntriesOfEveryOption) {
  read_json(R"([
    {"TIME_ID": 1, "OPTION": 0, "C0": "2*0.5", "C1": 3, "TEXP": 0},
    {"TIME_ID": 2, "OPTION": 1, "TIME": [0, 1, 2], "VALUE": ["0", 10, 10], "CYCLE": 0},
    {"TIME_ID": 3, "OPTION": 2, "AMPLITUDE": 10, "TCYCLE": 0.02, "PHASE": 30},
    {"TIME_ID": 4, "OPTION": 4, "PSIM": {"PSIM_IN": 2, "PSIM_OUT": 0}},
    {"TIME_ID": 5, "OPTION": 4, "PSIM": {"PSIM_IN": 3, "PSIM_OUT": 3.0}},
    {"TIME_ID": 6, "OPTION": 11, "MATH_EQ": "f(t) = 2*t;;"}
  ])");
  ASSERT_EQ(time_functions.time_function_count, 6);
  EXPECT_EQ(value(0, 2), 7.0);
  EXPECT_EQ(value(1, -1), -10.0);
  EXPECT_EQ(value(1, 3), 10.0);
  // OPTION 2 is stored as the analytic kind: 10 cos(w t + 30 degrees).
  EXPECT_EQ(record(2).kind, TIME_ANALYTIC);
  const double w = 2 * kPi / 0.02;
  for (double t : {0.0, 0.003, 0.011})
    EXPECT_NEAR(value(2, t), 10 * std::cos(w * t + kPi / 6), 1e-12);
  EXPECT_DOUBLE_EQ(record(2).amplitude, 10.0);
  EXPECT_DOUBLE_EQ(record(2).angular_frequency, w);
  EXPECT_DOUBLE_EQ(record(2).phase, kPi / 6);
  EXPECT_EQ(record(3).kind, TIME_PSIM_LINK);
  // Both link entries have a PSIM_IN, but only the second has a nonzero PSIM_OUT, since 0 means no
  // output. The 3.0 also shows that a whole number written as a real passes as an integer, whereas
  // a TIME_ID of 1.5 is refused.
  EXPECT_EQ(time_functions.psim_input_links, 2);
  EXPECT_EQ(time_functions.psim_output_links, 1);
  EXPECT_EQ(psim_coupling, 1);
  EXPECT_EQ(value(5, 1.25), 2.5);
  EXPECT_EQ(time_function_derivative(1.25, &record(5)), 2.0);
  // Kinds without a harmonic description carry none.
  EXPECT_EQ(record(1).amplitude, 0.0);
  EXPECT_EQ(record(5).phase, 0.0);
  // The echo holds the keys as written.
  const Json::Value& echo = echo_json["18_Time_Function"];
  ASSERT_EQ(echo.size(), 6u);
  EXPECT_EQ(echo[0]["C0"].asString(), "2*0.5");
  // C5 was not given, so the echo must hold no value for it; defaults used in the calculation do
  // not show up there.
  EXPECT_TRUE(echo[0]["C5"].isNull());
  EXPECT_EQ(echo[1]["VALUE"][0].asString(), "0");
  EXPECT_EQ(echo[3]["PSIM"]["PSIM_IN"].asInt(), 2);
  EXPECT_EQ(echo[5]["MATH_EQ"].asString(), "f(t) = 2*t;;");
}

// An empty array is valid JSON input, while a count of 0 on the first card is refused.
TEST_F(TimeFunctionInputTest, EmptyJsonArrayGivesAnEmptyTable) {
  read_json("[]");
  EXPECT_EQ(time_functions.time_function_count, 0);
}

// The phase is folded into the coefficients when the block is read. With C4 = 2 and 90 degrees, 2
// cos(wt + 90) equals -2 sin(wt), so the stored pair is C3 = -2, C4 = 0, while amplitude and phase
// keep the harmonic as entered: 2 and pi/2.
TEST_F(TimeFunctionInputTest, PhaseOfTheAnalyticKindShiftsTheHarmonicPair) {
  read_json(R"([
    {"TIME_ID": 1, "OPTION": 0, "C0": 0, "C4": 2, "TEXP": 0, "TCYCLE": 0.02, "PHASE4": 90},
    {"TIME_ID": 2, "OPTION": 0, "C0": 0, "C3": 1, "C4": 2, "TEXP": 0, "TCYCLE": 0.02,
     "PHASE4": 30}
  ])");
  const double w = 2 * kPi / 0.02, phi = kPi / 6;
  EXPECT_NEAR(record(0).parameters.analytic->C3, -2.0, 1e-15);
  EXPECT_NEAR(record(0).parameters.analytic->C4, 0.0, 1e-15);
  EXPECT_EQ(record(0).amplitude, 2.0);
  EXPECT_DOUBLE_EQ(record(0).phase, kPi / 2);
  for (double t : {0.0, 0.004, 0.013}) {
    EXPECT_NEAR(value(0, t), -2 * std::sin(w * t), 1e-14);
    // The whole pair moves by the phase: sin(wt + phi) + 2 cos(wt + phi).
    EXPECT_NEAR(value(1, t), std::sin(w * t + phi) + 2 * std::cos(w * t + phi), 1e-14);
  }
}

// TCYCLE 0 means no harmonic term, so the frequency is set to 0 instead of dividing 2 pi by zero.
// The line remains: 4 + 1*1 = 5.
TEST_F(TimeFunctionInputTest, AnalyticKindWithoutPeriodHasNoFrequency) {
  read_json(R"([{"TIME_ID": 1, "OPTION": 0, "C0": 4, "C1": 1, "TEXP": 0, "TCYCLE": 0}])");
  EXPECT_EQ(record(0).angular_frequency, 0.0);
  EXPECT_EQ(value(0, 1), 5.0);
}

// The epsilon is 1e-10 of the smallest step that is not zero: 0.5 gives 5e-11. The doubled time
// 0.5 marks a jump and must not count as a step, or the epsilon would be 0.
TEST_F(TimeFunctionInputTest, TableTimeEpsilonFollowsTheSmallestStep) {
  read_json(R"([{"TIME_ID": 1, "OPTION": 1, "TIME": [0, 0.5, 0.5, 1], "VALUE": [0, 1, 3, 3]}])");
  EXPECT_DOUBLE_EQ(record(0).parameters.table->time_epsilon, 5e-11);
  EXPECT_EQ(value(0, 0.5, -1), 1.0);
  EXPECT_EQ(value(0, 0.5, 1), 3.0);
}

// The message is only a start: the report may go on after it, for instance with the offending
// entry.
struct JsonRefusal {
  const char* block;
  const char* message_start;
};

// Each block breaks one rule, and the expected text shows which check answers first. A missing
// TEXP is reported under C0, and a missing TCYCLE in the same words as a zero one. Divisors are
// tied to their terms: TEXP may be 0 unless a damped term such as C2 is set, TCYCLE unless a
// harmonic one such as C3 is. A table needs two times and as many values, and a link needs PSIM_IN
// above 0, though PSIM_OUT may be 0.
const JsonRefusal kJsonRefusals[] = {
    {R"([{"OPTION": 0}])", "ERROR:  No TIME_ID keys found.\n check below\n "},
    {R"([{"TIME_ID": 1.5, "OPTION": 0}])", "ERROR:  No TIME_ID keys found."},
    {R"([7])", "ERROR:  No TIME_ID keys found."},
    {R"([{"TIME_ID": 0, "OPTION": 0}])", "ERROR: in input json file.\n check key TIME_ID"},
    {R"([{"TIME_ID": 1, "OPTION": 5}])", "ERROR: in input json file.\n check key OPTION"},
    {R"([{"TIME_ID": 1, "OPTION": 10}])", "ERROR: in input json file.\n check key OPTION"},
    {R"([{"TIME_ID": 1, "OPTION": -1}])", "ERROR: in input json file.\n check key OPTION"},
    {R"([{"TIME_ID": 1, "OPTION": 0, "TEXP": 1}])", "ERROR:  No C0 keys found."},
    {R"([{"TIME_ID": 1, "OPTION": 0, "C0": 1}])", "ERROR:  No C0 keys found."},
    {R"([{"TIME_ID": 1, "OPTION": 0, "C0": 1, "C2": 1, "TEXP": 0}])",
     "ERROR: in input json file.\n check key TEXP"},
    {R"([{"TIME_ID": 1, "OPTION": 0, "C0": 1, "C3": 1, "TEXP": 1}])",
     "ERROR: in input json file.\n check key TCYCLE"},
    {R"([{"TIME_ID": 1, "OPTION": 1, "TIME": [0, 1]}])", "ERROR:  No TIME, VALUE keys found."},
    {R"([{"TIME_ID": 1, "OPTION": 1, "TIME": [0], "VALUE": [1]}])",
     "ERROR: in input json file.\n check key TIME"},
    {R"([{"TIME_ID": 1, "OPTION": 1, "TIME": [0, 1, 2], "VALUE": [1, 2]}])",
     "ERROR: in input json file.\n check key VALUE"},
    {R"([{"TIME_ID": 1, "OPTION": 1, "TIME": [0, 1], "VALUE": [1, 2], "CYCLE": -1}])",
     "ERROR: in input json file.\n check key CYCLE"},
    {R"([{"TIME_ID": 1, "OPTION": 2}])", "ERROR:  No AMPLITUDE keys found."},
    {R"([{"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1, "TCYCLE": 0}])",
     "ERROR: in input json file.\n check key TCYCLE"},
    {R"([{"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1}])",
     "ERROR: in input json file.\n check key TCYCLE"},
    {R"([{"TIME_ID": 1, "OPTION": 4}])", "ERROR: No PSIM key found."},
    {R"([{"TIME_ID": 1, "OPTION": 4, "PSIM": {"PSIM_IN": 1}}])",
     "ERROR:  No PSIM_IN or PSIM_OUT keys found."},
    {R"([{"TIME_ID": 1, "OPTION": 4, "PSIM": {"PSIM_IN": 0, "PSIM_OUT": 0}}])",
     "ERROR: in input json file.\n check key PSIM_IN"},
    {R"([{"TIME_ID": 1, "OPTION": 4, "PSIM": {"PSIM_IN": 1, "PSIM_OUT": -1}}])",
     "ERROR: in input json file.\n check key PSIM_OUT"},
};

TEST_F(TimeFunctionInputTest, JsonRefusalsStopWithTheirReport) {
  for (const JsonRefusal& r : kJsonRefusals) {
    SCOPED_TRACE(r.block);
    free_control_input();
    const std::string message = invalid_argument_of([&] { read_json(r.block); });
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; the full message is printed if it fails.
    EXPECT_EQ(message.rfind(r.message_start, 0), 0u) << message;
  }
}

// The document is valid and holds another block, so loading succeeds and the stop comes from
// read_time_functions.
TEST_F(TimeFunctionInputTest, JsonWithoutTheBlockStops) {
  write_text_file(path("in.json"), "{\"17_Field_Source\": []}");
  ASSERT_TRUE(load_json_input("in.json"));
  EXPECT_EQ(invalid_argument_of([] {
              read_time_functions();
            }).rfind("ERROR:  No 18_Time_Function keys found.\n check below\n ", 0),
            0u);
}

// A formula that does not parse is a logic error; a coefficient that is no
// expression an input error naming it and its entry.
TEST_F(TimeFunctionInputTest, FormulaAndCoefficientErrors) {
  EXPECT_EQ(failure_of<std::logic_error>([&] { read_json(R"([{"TIME_ID": 1, "OPTION": 11}])"); }),
            "*** Parser error: Error from the parser: \n \t\t\t Empty function definition "
            "found.\n");
  free_control_input();
  // This entry lacks TEXP too, yet the report is about the expression, so C0 is evaluated before
  // the missing key is noticed. Entries are counted from 1 in the text.
  EXPECT_EQ(failure_of<std::invalid_argument>(
                [&] { read_json(R"([{"TIME_ID": 1, "OPTION": 0, "C0": "2*"}])"); }),
            "ERROR: C0 in 18_Time_Function entry 1 (TIME_ID 1) is \"2*\", which is neither a "
            "number nor an expression: write the value alone, in SI units (no unit and no name "
            "is taken).\n check key C0");
}

// The first card gives the number of functions, then each function starts with its TIME_ID and
// OPTION. The table card "3 2.0" announces three points and a period of 2. The formula runs over
// several cards until ";;", with a comment card before it and a remark between # signs inside it.
const char* const kCards =
    "*  18_Time_Function\n"
    "5 0\n"
    "1 0\n"
    "1.0 2.0 0 1 2 0 0\n"
    "0 0.02 30 99\n"
    "2 1\n"
    "3 2.0\n"
    "0 0\n"
    "1 10\n"
    "1 5\n"
    "3 2\n"
    "10 0.02 0\n"
    "4 4\n"
    "2 3\n"
    "5 11\n"
    "* a comment card\n"
    "f(t) = #slope# 3*t\n"
    "   + 1;;\n"
    "after the block\n";

TEST_F(TimeFunctionInputTest, CardsOfEveryOptionBuildTheConvertedDocument) {
  read_cards(kCards);
  ASSERT_EQ(time_functions.time_function_count, 5);
  const double w = 2 * kPi / 0.02, phi = kPi / 6;
  EXPECT_NEAR(value(0, 0.003),
              1 + 2 * 0.003 + std::sin(w * 0.003 + phi) + 2 * std::cos(w * 0.003 + phi), 1e-13);
  EXPECT_EQ(value(1, 1, -1), 10.0);
  EXPECT_EQ(value(1, 1, 1), 5.0);
  EXPECT_EQ(value(1, 2.5), 5.0);  // periodic: 2.5 folds to 0.5
  EXPECT_NEAR(value(2, 0), 10.0, 1e-12);
  // A quarter of the period 0.02 is 0.005, where the cosine passes through zero.
  EXPECT_NEAR(value(2, 0.005), 0.0, 1e-12);
  EXPECT_EQ(record(3).parameters.psim->PSIM_OUT, 3);
  EXPECT_EQ(value(4, 2), 7.0);
  EXPECT_EQ(time_function_derivative(2, &record(4)), 3.0);
  // The formula's lines count as cards: the next card is the one after the block.
  std::string next;
  read_card(input_card_file, next);
  EXPECT_EQ(next, "after");

  const Json::Value& converted = input_json_root()["18_Time_Function"];
  ASSERT_EQ(converted.size(), 5u);
  EXPECT_EQ(converted[0]["PHASE4"].asDouble(), 30.0);
  EXPECT_EQ(converted[0]["TCYCLE"].asDouble(), 0.02);
  EXPECT_EQ(converted[1]["TIME"].size(), 3u);
  EXPECT_EQ(converted[1]["CYCLE"].asDouble(), 2.0);
  EXPECT_EQ(converted[2]["OPTION"].asInt(), 2);
  EXPECT_EQ(converted[2]["PHASE"].asDouble(), 0.0);
  EXPECT_EQ(record(2).kind, TIME_ANALYTIC);
  EXPECT_EQ(converted[3]["PSIM"]["PSIM_IN"].asInt(), 2);
  // The remark between # signs is gone but the blanks around it stay, hence two spaces before 3*t;
  // the second line is joined without its leading blanks.
  EXPECT_EQ(converted[4]["MATH_EQ"].asString(), "f(t) =  3*t+ 1;;");
  EXPECT_NE(check_text().find("* NO_DATA *\n"), std::string::npos);
  EXPECT_NE(check_text().find("* FUNCTION f(t) * t(sec) *\n"), std::string::npos);
}

// The times cover a negative one, the jump at 1.0 and others beyond the table's last point, so
// folding and side selection must survive the conversion too.
TEST_F(TimeFunctionInputTest, ConvertedDocumentReadsBackToTheSameFunctions) {
  read_cards(kCards);
  const double times[] = {-0.3, 0.0, 0.004, 0.5, 1.0, 1.7, 3.2};
  double before[5][7];
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 7; ++k) before[i][k] = value(i, times[k]);
  // Assigning a Json::Value copies it, so the block outlives the release of the input root below.
  Json::Value document;
  document["18_Time_Function"] = input_json_root()["18_Time_Function"];
  input_card_file = delete_file(input_card_file);
  free_control_input();
  free_time_functions(&time_functions.time_function_count);
  read_json(Json::writeString(Json::StreamWriterBuilder(), document["18_Time_Function"]));
  ASSERT_EQ(time_functions.time_function_count, 5);
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(value(i, times[k]), before[i][k]) << i << " " << k;
}

struct CardRefusal {
  const char* cards;
  int card_number;
};

// The number is that of the card at which reading stops, counted from 1. TEXP -1 is refused even
// with C2 at 0. In the last case the table announces two points but the file ends, so the error
// names card 3, the last one there is.
const CardRefusal kCardRefusals[] = {
    {"0 0\n", 1},
    {"1 0\n0 0\n", 2},
    {"1 0\n1 5\n", 2},
    {"1 0\n1 0\n1 0 0 0 0 0 0\n-1 0 0\n", 4},
    {"1 0\n1 0\n1 0 1 0 0 0 0\n0 0 0\n", 4},
    {"1 0\n1 1\n1 0\n0 1\n", 3},
    {"1 0\n1 1\n2 -1\n0 1\n1 1\n", 3},
    {"1 0\n1 2\n1 0 0\n", 3},
    {"1 0\n1 4\n0 0\n", 3},
    {"1 0\n1 4\n1 -1\n", 3},
    {"2 0\n1 1\n2 0\n", 3},
};

TEST_F(TimeFunctionInputTest, CardRefusalsAreCardErrors) {
  for (const CardRefusal& r : kCardRefusals) {
    SCOPED_TRACE(r.cards);
    // read_cards puts a new file into input_card_file, so the one from the previous case is
    // deleted first.
    input_card_file = delete_file(input_card_file);
    free_time_functions(&time_functions.time_function_count);
    EXPECT_EQ(
        invalid_argument_of([&] { read_cards(r.cards); }),
        "Error in card No." + std::to_string(r.card_number) + " in file in.dat\n Job stops.\n");
  }
}

// OPTION 3 itself is accepted; it is the empty DYNAMIC object that stops the reading, at its
// missing INITIAL_POSITION.
TEST_F(TimeFunctionInputTest, DynamicMotionNeedsItsData) {
  EXPECT_NE(invalid_argument_of([&] {
              read_json(R"([{"TIME_ID": 1, "OPTION": 3, "DYNAMIC": {}}])");
            }).find("No INITIAL_POSITION keys found."),
            std::string::npos);
}

}  // namespace
