// Readers of control blocks 0 to 7: values outside their sets, forbidden
// combinations and missing JSON blocks, with their exact reports.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "control_blocks_support.h"
#include "io/analysis_type.h"
#include "io/gauss_points.h"
#include "io/initial_conditions.h"
#include "io/json_input.h"
#include "io/potential_gauge.h"
#include "io/release_number.h"
#include "io/shape_function_order.h"
#include "io/solver_settings.h"
#include "io/theta_weights.h"
#include "io/thread_settings.h"

namespace {

// Checks how the control-block readers answer bad, contradictory or absent input, mostly by
// comparing the text of the thrown std::invalid_argument with the wording spelled out here.
// card_failure and json_failure turn a small override into a whole document, so that a few values
// depart from a base that otherwise reads, and pass it to the reading helpers of the base fixture.
// The readers leave their results in global records, so free_records has to run before a read or
// values of the previous one remain. Other tests look at those globals directly: defaults, thread
// counts, the echoed JSON and the derived time weights.
class BlockRefusalsTest : public ControlBlocksTest {
 protected:
  // The records are freed first so that nothing of an earlier read reaches this one. The text is
  // built before the lambda, so the guarded call does nothing but read. The result is the
  // exception's message, which the callers compare in full.
  std::string card_failure(const CARD_OVERRIDES& cards) {
    free_records();
    const std::string text = card_document(cards);
    return failure_of<std::invalid_argument>([&] { read_cards(text); });
  }
  // Works as card_failure does, but the override is merged key by key, so keys it does not name
  // keep their base values. TRANSIENT is 1 in that base: a document for a static or AC run has to
  // set it to 0 itself.
  std::string json_failure(const std::string& overrides) {
    free_records();
    const std::string text = json_document(overrides);
    return failure_of<std::invalid_argument>([&] { read_json(text); });
  }
};

// Each bad value is refused in both forms: the card by its line, the JSON
// key by its name.
TEST_F(BlockRefusalsTest, ValuesOutsideTheirSetsAreRefusedInBothForms) {
  // A row gives the bad value twice: in a card that replaces the whole base card, and as one key
  // merged into the base JSON. The card has to repeat valid values around the bad one, or another
  // column could be refused first. In "0 0 5 1 0 0 0 0" the third column is AC, and the JSON half
  // sets AC to 5 alone. THETA is the text "3/2" against the card's 1.5, which takes the same value
  // through the expression form.
  const struct {
    const char* block;
    const char* card;
    const char* json_block;
    const char* key;
    const char* json_value;
  } rows[] = {
      {"1a", "2 1", "1_Execution_Control", "PRE_PROCESSING", "2"},
      {"1b", "1 -1", "1_Execution_Control", "POST_PROCESSING", "-1"},
      {"2", "5 0 0 0 0 0 0 0", "2_Analysis_Type", "STATIC", "5"},
      {"2", "0 0 -1 1 0 0 0 0", "2_Analysis_Type", "AC", "-1"},
      {"2", "0 0 5 1 0 0 0 0", "2_Analysis_Type", "AC", "5"},
      {"2", "0 0 0 2 0 0 0 0", "2_Analysis_Type", "TRANSIENT", "2"},
      {"2", "0 0 0 1 0 -1 0 0", "2_Analysis_Type", "NON_LINEAR", "-1"},
      {"2", "0 0 0 1 0 0 0 2", "2_Analysis_Type", "STEADY_CURRENT", "2"},
      {"3a", "5 0 0 0", "3_Potential_Gauge_Conditions", "POTENTIAL", "5"},
      {"3b", "-2 0 0 0 0 0", "3_Potential_Gauge_Conditions", "TREE_GAUGE", "-2"},
      {"3b", "0 0 2 0 0 0", "3_Potential_Gauge_Conditions", "RENUMBERING", "2"},
      {"3b", "0 0 0 1 0 0", "3_Potential_Gauge_Conditions", "SCALING", "1"},
      {"4", "1 1 2 0 0 0 1 0", "4_Shape_Function_Order_Added_Features", "METRIC_MOD", "2"},
      {"4", "1 1 0 3 0 0 1 0", "4_Shape_Function_Order_Added_Features", "QUAD_TRI", "3"},
      {"4", "1 1 0 0 2 0 1 0", "4_Shape_Function_Order_Added_Features", "CALC_IND", "2"},
      {"4", "3 1 0 0 0 0 1 0", "4_Shape_Function_Order_Added_Features", "NODE_ORDER", "3"},
      {"4", "1 1 0 0 0 0 -2 0", "4_Shape_Function_Order_Added_Features", "PARALLEL_NO", "-2"},
      {"5", "1 1.02 10 10", "5_Convergence_Conditions", "ICCG_CONV", "1"},
      {"5", "1e-6 10 10 10", "5_Convergence_Conditions", "ACCEL_FACTOR", "10"},
      {"5", "1e-6 -10 10 10", "5_Convergence_Conditions", "ACCEL_FACTOR", "-10"},
      {"5", "1e-6 1.02 0 10", "5_Convergence_Conditions", "DIV_FACTOR", "0"},
      {"5", "1e-6 1.02 10 2", "5_Convergence_Conditions", "DIV_ITERATIONS", "2"},
      {"5", "1e-6 1.02 10 10 5", "5_Convergence_Conditions", "SOLVER", "5"},
      {"5", "1e-6 1.02 10 10 8", "5_Convergence_Conditions", "SOLVER", "8"},
      {"5", "1e-6 1.02 10 10 0 0 0 0 -1", "5_Convergence_Conditions", "MAX_ITERATIONS", "-1"},
      {"5", "1e-6 1.02 10 10 0 1.5", "5_Convergence_Conditions", "THETA", "\"3/2\""},
      {"5", "1e-6 1.02 10 10 0 0 -0.5", "5_Convergence_Conditions", "THETA_NETWORK", "-0.5"},
      {"52", "0 1 20", "5_2_Nonlinear_Convergence_Condition", "NON_LINEAR_CONV", "1"},
      {"52", "0.001 0 20", "5_2_Nonlinear_Convergence_Condition", "RELAXATION", "0"},
      {"52", "0.001 2.5 20", "5_2_Nonlinear_Convergence_Condition", "RELAXATION", "2.5"},
      {"52", "0.001 1 1", "5_2_Nonlinear_Convergence_Condition", "NO_ITERATIONS", "1"},
      {"52", "0.001 1 20 2", "5_2_Nonlinear_Convergence_Condition", "INIT_OPTION", "2"},
      {"52", "0.001 1 20 0 -0.1", "5_2_Nonlinear_Convergence_Condition", "ICCG_CONV_RATIO", "-0.1"},
      {"52", "0.001 1 20 0 0 0 -1", "5_2_Nonlinear_Convergence_Condition", "DELTA_A", "-1"},
      {"52", "0.001 1 20 0 0 0 0 4", "5_2_Nonlinear_Convergence_Condition", "NON_LINEAR_METHOD",
       "4"},
      {"52", "0.001 1 20 0 0 0 0 -2", "5_2_Nonlinear_Convergence_Condition", "NON_LINEAR_METHOD",
       "-2"},
      {"6", "11 7 1", "6_Gaussian_Integral_Point", "POINTS_IN_1D", "11"},
      {"6", "0 7 1", "6_Gaussian_Integral_Point", "POINTS_IN_1D", "0"},
      {"6", "13 7 1", "6_Gaussian_Integral_Point", "POINTS_IN_1D", "13"},
      {"6", "3 5 1", "6_Gaussian_Integral_Point", "POINT_IN_TRIANGLE", "5"},
      {"6", "3 2 1", "6_Gaussian_Integral_Point", "POINT_IN_TRIANGLE", "2"},
      {"6", "3 7 2", "6_Gaussian_Integral_Point", "MAT_POINTS", "2"},
      {"7", "-2 0", "7_Initial_Conditions", "INITIAL_STEP", "-2"},
      {"7", "0 4", "7_Initial_Conditions", "DATA_TYPE", "4"},
      {"7", "0 -1", "7_Initial_Conditions", "DATA_TYPE", "-1"},
      {"7", "0 0 0 -1", "7_Initial_Conditions", "MULTI", "-1"},
      {"7", "0 0 0 0 -1", "7_Initial_Conditions", "OUTPUT_STEP_NO", "-1"},
  };
  for (const auto& row : rows) {
    const CARD_OVERRIDES cards = {{row.block, row.card}};
    EXPECT_EQ(card_failure(cards), card_error_text(line_of(cards, row.block))) << row.card;
    std::string json =
        std::string("{\"") + row.json_block + "\": {\"" + row.key + "\": " + row.json_value + "}}";
    // Block 52 is a nested object in JSON: its keys are read inside 5_Convergence_Conditions, so
    // the finished object is wrapped once more. Left at the top level it would not be merged into
    // the part that the base document holds.
    if (std::string(row.block) == "52") json = "{\"5_Convergence_Conditions\": " + json + "}";
    EXPECT_EQ(json_failure(json), std::string("ERROR: in input json file.\n check key ") + row.key)
        << json;
  }
  // Card-only columns of block 2, and the higher-order edge card.
  for (const char* card : {"0 2 0 1 0 0 0 0", "0 0 0 1 6 0 0 0", "0 0 0 1 0 0 2 0"}) {
    // The bad values sit in columns 2, 5 and 7 (2, 6 and 2). TRANSIENT stays 1 in column 4, so the
    // rest of the card is the valid base card.
    const CARD_OVERRIDES cards = {{"2", card}};
    EXPECT_EQ(card_failure(cards), card_error_text(line_of(cards, "2"))) << card;
  }
  for (const char* card : {"2 0 0", "0 1 0", "0 0 1"}) {
    const CARD_OVERRIDES cards = {{"4", "1 2"}, {"4h", card}};
    EXPECT_EQ(card_failure(cards), card_error_text(line_of(cards, "4h"))) << card;
  }
  // The nested key is reported by its bare name, without EDGE_HIGH_ORDER or the block in front.
  EXPECT_EQ(json_failure(R"({"4_Shape_Function_Order_Added_Features": {"EDGE_ORDER": 2,
                             "EDGE_HIGH_ORDER": {"BIRO_STYLE": 1}}})"),
            "ERROR: in input json file.\n check key BIRO_STYLE");
  // A card release must carry its letter; a card must be there at all.
  EXPECT_EQ(card_failure({{"0", "2025.11"}}), card_error_text(2));
  free_records();
  EXPECT_EQ(failure_of<std::invalid_argument>([&] { read_cards("* RLS_NO *\nR2025.11\n1 1\n"); }),
            card_error_text(3));
}

// The reports of the combinations no analysis can run, in both forms, go to
// "stderr" and "check".
TEST_F(BlockRefusalsTest, ForbiddenCombinationsEndTheJobWithTheirMessages) {
  // The wording is fixed: it says STATIC=1 and TRANSIENT=1 also for the rows below that give
  // TRANSIENT 3 or STATIC 4.
  const std::string static_transient =
      "Velquorant does not allow 'STATIC=1 and TRANSIENT=1' calculations.\n"
      "Set correctly 'STATIC=1 and TRANSIENT=0' or 'STATIC=0 and TRANSIENT=1'.\n";
  const std::string steady_potential =
      "POTENTIAL=4 cannot be used in a STEADY_CURRENT calculation.\n"
      "Set POTENTIAL to 2 or 3.\n";
  const std::string steady_edges_only =
      "POTENTIAL=1 cannot be used in a STEADY_CURRENT calculation: without node potentials in the "
      "moving conductors their current sigma (v x B - grad V) has no electric potential to balance "
      "v x B.\nSet POTENTIAL to 2 or 3.\n";
  // This text and the complex one begin with a blank because the rows put "SOLVER" and the refused
  // number in front of them.
  const std::string real_solver =
      " has no solver for the real symmetric system of this analysis.\n"
      "Set SOLVER to 0, 1, 2, 3 or 4.\n";
  const std::string complex_solver =
      " has no solver for the complex non-symmetric system of this analysis.\n"
      "Set SOLVER to 0, 1, 10 or 11.\n";
  const std::string surface_non_linear =
      "NON_LINEAR 2 (nonlinear surface impedances) is for AC runs only: a static or transient "
      "run with B-H curves takes NON_LINEAR 1.\n";
  const std::string cycle =
      "CYCLE_AC is needed >0. value for TRANSIENT & DIELECTRIC_CONDUCTIVITY calculation\n";
  const std::string direct_solver =
      "SOLVER 20 asks for a direct solver that this program does not have.\n"
      "Set SOLVER to 0 (COCG), 1 (COCR), 3 (smoothed COCG), 4 (smoothed COCR), 10 or 11.\n";
  // The two forms of a row need not carry equal numbers, only the same forbidden combination. A
  // card may be short, its missing trailing values being 0: "0 0 1" is a plain AC run. The solver
  // rows depend on the system that results. The base transient run is real and symmetric and
  // refuses 10, while AC with MATRIX_ASYMMETRICITY 1 is complex and non-symmetric and refuses 3.
  // In the last row the card's -0.02 and the text "-1/50" are the same CYCLE_AC.
  const struct {
    CARD_OVERRIDES cards;
    const char* json;
    std::string message;
  } rows[] = {
      {{{"2", "1 0 0 3 0 0 0 1"}},
       R"({"2_Analysis_Type": {"STATIC": 1, "TRANSIENT": 3, "STEADY_CURRENT": 1}})",
       static_transient},
      {{{"2", "1 0 0 1"}},
       R"({"2_Analysis_Type": {"STATIC": 4, "TRANSIENT": 1}})",
       static_transient},
      {{{"2", "0 0 0 0 0 0 0 1"}, {"3a", "4 0 0 0"}},
       R"({"2_Analysis_Type": {"TRANSIENT": 0, "STEADY_CURRENT": 1},
           "3_Potential_Gauge_Conditions": {"POTENTIAL": 4}})",
       steady_potential},
      {{{"2", "0 0 0 0 0 0 0 1"}, {"3a", "1 0 0 0"}},
       R"({"2_Analysis_Type": {"TRANSIENT": 0, "STEADY_CURRENT": 1},
           "3_Potential_Gauge_Conditions": {"POTENTIAL": 1}})",
       steady_edges_only},
      {{{"5", "1e-6 1.02 10 10 10"}},
       R"({"5_Convergence_Conditions": {"SOLVER": 10}})",
       "SOLVER 10" + real_solver},
      {{{"2", "1"}, {"5", "1e-6 1.02 10 10 20"}},
       R"({"2_Analysis_Type": {"STATIC": 1, "TRANSIENT": 0},
           "5_Convergence_Conditions": {"SOLVER": 20}})",
       "SOLVER 20" + real_solver},
      {{{"2", "0 0 1"}, {"3b", "0 0 0 0 0 1"}, {"5", "1e-6 1.02 10 10 3"}},
       R"({"2_Analysis_Type": {"AC": 1, "TRANSIENT": 0},
           "3_Potential_Gauge_Conditions": {"MATRIX_ASYMMETRICITY": 1},
           "5_Convergence_Conditions": {"SOLVER": 3}})",
       "SOLVER 3" + complex_solver},
      {{{"2", "0 0 1"}, {"5", "1e-6 1.02 10 10 20"}},
       R"({"2_Analysis_Type": {"AC": 1, "TRANSIENT": 0},
           "5_Convergence_Conditions": {"SOLVER": 20}})",
       direct_solver},
      {{{"2", "1 0 0 0 0 2 0 0"}},
       R"({"2_Analysis_Type": {"STATIC": 1, "TRANSIENT": 0, "NON_LINEAR": 2}})",
       surface_non_linear},
      {{{"2", "0 0 0 1 0 2 0 0"}},
       R"({"2_Analysis_Type": {"TRANSIENT": 1, "NON_LINEAR": 2}})",
       surface_non_linear},
      {{{"2", "0 0 0 5"}, {"7", "0 1 0 0 0 -0.02"}},
       R"({"2_Analysis_Type": {"TRANSIENT": 5},
           "7_Initial_Conditions": {"INITIAL_STEP": 0, "DATA_TYPE": 1, "CYCLE_AC": "-1/50"}})",
       cycle},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(card_failure(row.cards), row.message);
    EXPECT_EQ(json_failure(row.json), row.message);
    // Here the report is searched for rather than compared, because the check text also holds what
    // the readers wrote before they stopped.
    EXPECT_NE(check_text().find(row.message), std::string::npos);
  }
  // The output of the rows piles up in order, so the last report of the second row must be
  // followed directly by the first of the third, with nothing in between. Moving or inserting rows
  // there breaks this check.
  EXPECT_NE(stderr_text().find(static_transient + steady_potential), std::string::npos);
  // Where these codes do reach a solver they are taken.
  free_records();
  // The last column of card 3b makes the matrix asymmetric. With it the transient run accepts
  // SOLVER 10, which the symmetric base run refused above.
  read_cards(card_document({{"3b", "0 0 0 0 0 1"}, {"5", "1e-6 1.02 10 10 10"}}));
  EXPECT_EQ(cg_iteration->solver, 10);
  free_records();
  read_cards(card_document({{"2", "0 0 1"}, {"5", "1e-6 1.02 10 10 3"}}));
  // The stored code is not the one on the card: input 3 in an AC run is kept as 13, while 10 in
  // the real asymmetric run above stays 10.
  EXPECT_EQ(cg_iteration->solver, 13);
  // CYCLE_AC is taken only where it is needed.
  free_records();
  // This is the card of the refused CYCLE_AC row, now with the base TRANSIENT 1 instead of 5. The
  // negative -0.02 no longer matters and the read goes through to its end.
  read_cards(card_document({{"7", "0 1 0 0 0 -0.02"}}));
  EXPECT_EQ(initial_step, 0);
}

// Blocks 0 to 2 are required in JSON; block 1's switches report their key
// without a listing entry; blocks 3 to 7 fall back to their defaults with a
// MESSAGE line each (block 3 two).
TEST_F(BlockRefusalsTest, MissingJsonBlocksAndKeys) {
  // These documents are read as they stand, not merged over the base, since the base would supply
  // the very blocks and keys that have to be missing. Each one goes a step further than the
  // missing item before it or puts a wrong key or type in its place.
  const struct {
    const char* document;
    const char* message;
  } rows[] = {
      {R"({"1_Execution_Control": {}})",
       "ERROR: No '0_Release_Number' key found in JSON.\n\n check below\n "},
      {R"({"0_Release_Number": {"comment": 1}})",
       "ERROR: No 'RLS_NO' key found inside '0_Release_Number'.\n\n check below\n {\n\t"
       "\"comment\" : 1\n}\n\n"},
      {R"({"0_Release_Number": {"RLS": 1}})",
       "ERROR: unknown key \"RLS\" in 0_Release_Number; the keys accepted there: RLS_NO.\n"
       " check key RLS"},
      {R"({"0_Release_Number": {"RLS_NO": "r9"}})",
       "ERROR: No '1_Execution_Control' key found in JSON.\n\n check below\n "},
      {R"({"0_Release_Number": {"RLS_NO": "r9"}, "1_Execution_Control": {"PRE_PROCESSING": 1}})",
       "No MAKE_SYSTEM_MATRICES key found."},
      {R"({"0_Release_Number": {"RLS_NO": "r9"}, "1_Execution_Control": {"PRE_PROCESSING": "1"}})",
       "ERROR: PRE_PROCESSING in 1_Execution_Control is a text, which is not of its type: the key "
       "takes an integer.\n check key PRE_PROCESSING"},
  };
  for (const auto& row : rows) {
    free_records();
    const std::string text = row.document;
    const std::string what = failure_of<std::invalid_argument>([&] { read_json(text); });
    // rfind with position 0 tests for a prefix. Some of the messages continue with a dump of the
    // JSON, of which the table gives no more than the beginning.
    EXPECT_EQ(what.rfind(row.message, 0), 0u) << what;
  }
  EXPECT_EQ(stderr_text().find("key is wrong"), std::string::npos);

  free_records();
  // Merging can add or replace keys but not take one away, so the block is removed from the parsed
  // document before it is turned into text again.
  Json::Value document;
  Json::Reader().parse(json_document(""), document);
  document.removeMember("2_Analysis_Type");
  const std::string no_block = document.toStyledString();
  EXPECT_EQ(failure_of<std::invalid_argument>([&] {
              read_json(no_block);
            }).rfind("ERROR: No '2_Analysis_Type' key found in JSON.\n", 0),
            0u);
  // A key of the wrong type is refused as such, not taken as absent.
  EXPECT_EQ(json_failure(R"({"2_Analysis_Type": {"TRANSIENT": "1", "STATIC": 1.5}})"),
            "ERROR: STATIC in 2_Analysis_Type is a real number, which is not of its type: the "
            "key takes an integer.\n check key STATIC");

  free_records();
  // The check text grows from read to read. Its length is noted here so that the searches below
  // see the output of the next read alone, not messages left by the documents above.
  const size_t before = check_text().size();
  read_json(R"({"0_Release_Number": {"RLS_NO": 2025.11}, "1_Execution_Control":
    {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"STATIC": 0}, "metaData": {"comments": "kept"}})");
  const std::string check = check_text().substr(before);
  const std::string tail = "key found in JSON. Use default parameters instead.";
  // The newlines around a message are part of what is searched for, so the spacing of the check is
  // tested too. The single thread after the block 4 message depends on OMP_NUM_THREADS not asking
  // for more, because this document has no PARALLEL_NO.
  for (const std::string& line :
       {"MESSAGE: No '3_Potential_Gauge_Conditions' " + tail + "\n" +
            "MESSAGE: No '3_Potential_Gauge_Conditions' " + tail + "\n",
        "MESSAGE: No '4_Shape_Function_Order_Added_Features' " + tail +
            "\n**** Number of parallel threads: 1 ****\n**         priority : speed\n",
        "MESSAGE: No '5_Convergence_Conditions' " + tail + "\n\n",
        "MESSAGE: No '6_Gaussian_Integral_Point' " + tail + "\n\n",
        "MESSAGE: No '7_Initial_Conditions' " + tail + "\n"})
    EXPECT_NE(check.find(line), std::string::npos) << line;
  // With the whole of block 5 missing, its nonlinear part must not get a message of its own.
  EXPECT_EQ(check.find("5_2_Nonlinear"), std::string::npos);
  // 2025.11 is kept as 25.11, that is, less 2000. The tolerance leaves room for rounding, as the
  // difference of two doubles need not be the double nearest to 25.11.
  EXPECT_NEAR(input_release_number, 25.11, 1e-12);
  // The document names STATIC alone in block 2, so this 1 is the value taken for an absent
  // TRANSIENT.
  EXPECT_EQ(analysis_type.analysis_transient, 1);
  EXPECT_EQ(tree_gauge, -1);
  EXPECT_EQ(cg_iteration->ordering, 1);
  EXPECT_EQ(cg_iteration->diagonal_scaling, 1);
  EXPECT_EQ(cg_iteration->accel_factor, 1.02);
  // The ratio is derived, not a fixed default: linear tolerance over nonlinear tolerance, 1e-6 /
  // 0.001 = 0.001. A change of either default moves it.
  EXPECT_DOUBLE_EQ(nonlinear_iteration->iccg_conv_ratio, 1e-6 / 0.001);
  EXPECT_EQ(nonlinear_iteration->no_iterations, 20);
  EXPECT_DOUBLE_EQ(theta, 2.0 / 3.0);
  EXPECT_EQ(mat_points, 1);
  EXPECT_EQ(points_in_tetrahedron, 5);
  EXPECT_EQ(initial_step, -1);
  EXPECT_EQ(echo_json["metaData"]["comments"].asString(), "kept");
  EXPECT_EQ(echo_json["0_Release_Number"]["RLS_NO"].asDouble(), 2025.11);
  // The echo holds what was taken from the input. A block filled from defaults must not appear in
  // it, or it would look as if it had been given.
  EXPECT_FALSE(echo_json.isMember("3_Potential_Gauge_Conditions"));

  // Block 5 without its nonlinear part: one line for the part, defaults.
  free_records();
  // The base document always brings the nonlinear part along, so its key is renamed in the
  // finished text. "comment" is a name the readers let pass, so the part counts as missing and no
  // unknown key is reported.
  std::string without_part = json_document(R"({"5_Convergence_Conditions": {"ICCG_CONV": 1e-8}})");
  const std::string part = "\"5_2_Nonlinear_Convergence_Condition\"";
  without_part.replace(without_part.find(part), part.size(), "\"comment\"");
  read_json(without_part);
  EXPECT_NE(check_text().find("MESSAGE: No '5_Convergence_Conditions''5_2_Nonlinear_"
                              "Convergence_Condition' key found in JSON. Use default parameters "
                              "instead.\n\n"),
            std::string::npos);
  // The ratio follows the given ICCG_CONV even though the nonlinear part is defaulted: 1e-8 /
  // 0.001 = 1e-5.
  EXPECT_DOUBLE_EQ(nonlinear_iteration->iccg_conv_ratio, 1e-8 / 0.001);
}

// JSON keys are taken only with their type: integers also as integral
// reals, numbers not from strings, expression keys from both; what was
// taken is echoed unchanged, nothing else.
TEST_F(BlockRefusalsTest, JsonKeysOfAnotherTypeAreRefusedByName) {
  // What the readers take besides the plain type: an integral real for an
  // integer, an expression text for an expression key.
  free_records();
  read_json(json_document(R"({
    "3_Potential_Gauge_Conditions": {"TREE_GAUGE": 2.0},
    "5_Convergence_Conditions": {"THETA": "2/3"},
    "7_Initial_Conditions": {"INITIAL_PHASE": "180"}})"));
  EXPECT_EQ(tree_gauge, 2);
  EXPECT_DOUBLE_EQ(theta, 2.0 / 3.0);
  // The phase is given in degrees and kept in radians: the text "180" becomes pi.
  EXPECT_DOUBLE_EQ(initial_phase, 3.141592653589793);
  // tree_gauge holds the integer 2, yet the echo still has the real number 2.0 of the input, so
  // the conversion must not write back into the document.
  EXPECT_TRUE(echo_json["3_Potential_Gauge_Conditions"]["TREE_GAUGE"].isDouble());
  EXPECT_EQ(echo_json["5_Convergence_Conditions"]["THETA"].asString(), "2/3");

  // Each of these once counted as absent and left its key at the default.
  const struct {
    // Each document is merged over the base, so a block the base lacks, such as 11_Print_Output,
    // is added whole. The message leaves out the "ERROR: " that the comparison puts in front.
    const char* document;
    const char* message;
  } rows[] = {
      {R"({"3_Potential_Gauge_Conditions": {"SCALING": "-1"}})",
       "SCALING in 3_Potential_Gauge_Conditions is a text, which is not of its type: the key "
       "takes an integer.\n check key SCALING"},
      {R"({"4_Shape_Function_Order_Added_Features": {"PARALLEL_NO": 1.5}})",
       "PARALLEL_NO in 4_Shape_Function_Order_Added_Features is a real number, which is not of "
       "its type: the key takes an integer.\n check key PARALLEL_NO"},
      {R"({"5_Convergence_Conditions": {"5_2_Nonlinear_Convergence_Condition":
            {"NON_LINEAR_CONV": "1e-4"}}})",
       "NON_LINEAR_CONV in 5_Convergence_Conditions / 5_2_Nonlinear_Convergence_Condition is a "
       "text, which is not of its type: the key takes a number.\n check key NON_LINEAR_CONV"},
      {R"({"7_Initial_Conditions": {"OUTPUT_STEP_NO": true}})",
       "OUTPUT_STEP_NO in 7_Initial_Conditions is a boolean, which is not of its type: the key "
       "takes an integer.\n check key OUTPUT_STEP_NO"},
      {R"({"5_Convergence_Conditions": {"THETA": null}})",
       "THETA in 5_Convergence_Conditions is a null value, which is not of its type: the key takes "
       "a "
       "number or an expression text.\n check key THETA"},
      {R"({"11_Print_Output": {"MAG_FLUX": 1}})",
       "MAG_FLUX in 11_Print_Output is an integer, which is not of its type: the key takes an "
       "object.\n check key MAG_FLUX"},
      {R"({"10_2_Output_Files": {"POST_DATA_FILE": [9]}})",
       "POST_DATA_FILE in 10_2_Output_Files is an array, which is not of its type: the key takes "
       "an integer code or its name.\n check key POST_DATA_FILE"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(json_failure(row.document), std::string("ERROR: ") + row.message) << row.document;
}

// The thread count follows PARALLEL_NO and the machine: all processors,
// at most the processors, or one; one processor always runs one thread.
TEST(ThreadSettings, ThreadCountFollowsParallelNoAndTheProcessors) {
  // Of the rows with 8 processors, 16 is cut to 8, 2 stays 2, and both 0 and 1 give one thread.
  // The last row has a processor count of 0, which must still give one thread and not none.
  const struct {
    int32_t parallel_no, processors, threads;
  } rows[] = {{-1, 8, 8}, {16, 8, 8}, {2, 8, 2}, {0, 8, 1},
              {1, 8, 1},  {-1, 1, 1}, {2, 1, 1}, {4, 0, 1}};
  for (const auto& row : rows)
    EXPECT_EQ(thread_count_for(row.parallel_no, row.processors), row.threads)
        << row.parallel_no << " on " << row.processors;
  // Several threads factor over blocks counted by the system's size, one
  // thread over the whole matrix.
  set_thread_settings(-1, 1, 1);
  EXPECT_EQ(parallel_threads, 1);
  EXPECT_EQ(parallel_on, 0);
  EXPECT_EQ(parallel_priority_memory, 1);
  EXPECT_EQ(factor_blocks_by_size, 0);
  // The second argument is the memory priority and the third the processor count, passed in so
  // that the outcome does not depend on the machine running the test.
  set_thread_settings(-1, 0, 6);
  // Four counts of 6 make 24. Only their sum is compared here.
  EXPECT_EQ(processor_count + parallel_blocks + tp_parallel_threads + parallel_threads, 24);
  EXPECT_EQ(parallel_on, 1);
  EXPECT_EQ(factor_blocks_by_size, 1);
  // These settings are globals of the process, so they are put back to one thread before another
  // test can read them.
  free_thread_settings();
  EXPECT_EQ(parallel_threads, 1);
  EXPECT_EQ(parallel_on, 0);
  EXPECT_EQ(factor_blocks_by_size, 0);
}

// OMP_NUM_THREADS asks for its leading whole number of threads (the outer
// level of a list); anything else asks for one.
TEST(ThreadSettings, OmpNumThreadsAsksForItsLeadingCount) {
  // A count is taken if the number ends the text or a comma follows: "4,2" gives 4, but "4x" gives
  // 1. A leading blank is accepted, and a number too large for 32 bits is held at INT32_MAX
  // instead of wrapping round. A null pointer stands for a variable that is not set.
  const struct {
    const char* text;
    int32_t threads;
  } rows[] = {{nullptr, 1}, {"", 1},    {"4", 4},  {"4,2", 4}, {"0", 1},
              {"-3", 1},    {"abc", 1}, {"4x", 1}, {" 6", 6},  {"99999999999", INT32_MAX}};
  // Streaming a null character pointer is undefined, so the row without a text prints a
  // substitute.
  for (const auto& row : rows)
    EXPECT_EQ(thread_request_of(row.text), row.threads) << (row.text ? row.text : "(not set)");
}

// Only a JSON input without PARALLEL_NO (or with a key of another type)
// takes OMP_NUM_THREADS. A PARALLEL_NO that is there, 0 included, decides;
// a card always has one, a missing trailing value being 0.
TEST_F(BlockRefusalsTest, WithoutParallelNoTheJobTakesOmpNumThreads) {
  // The request for 3 is still limited by the processors, so a machine with two of them is
  // expected to run 2 threads.
  const int32_t asked = std::min(3, omp_get_num_procs());
  // The variable has to be set before the reads below. It asks for 3 throughout, so a count of 1
  // in a row shows that PARALLEL_NO decided and the variable was ignored.
  setenv("OMP_NUM_THREADS", "3", 1);
  // PARALLEL_NO is the seventh value of card 4. The first card stops after six, which counts as 0
  // and gives one thread, not the three of the environment.
  const struct {
    const char* card;
    int32_t threads;
  } cards[] = {{"1 1 0 0 0 0", 1},
               {"1 1 0 0 0 0 0 0", 1},
               {"1 1 0 0 0 0 1", 1},
               {"1 1 0 0 0 0 2 1", std::min(2, omp_get_num_procs())}};
  for (const auto& row : cards) {
    free_records();
    read_cards(card_document({{"4", row.card}}));
    EXPECT_EQ(parallel_threads, row.threads) << row.card;
  }
  // The rows cover a block that is absent, one that is present without the key, and one whose key
  // is 0. The first two take the environment's count and the third runs one thread.
  const struct {
    const char* block;
    int32_t threads;
  } blocks[] = {{"{}", asked},
                {R"({"4_Shape_Function_Order_Added_Features": {"NODE_ORDER": 1}})", asked},
                {R"({"4_Shape_Function_Order_Added_Features": {"PARALLEL_NO": 0}})", 1}};
  for (const auto& row : blocks) {
    free_records();
    Json::Value document;
    Json::Reader().parse(json_document(row.block), document);
    // "{}" does double duty: merged as an override it changes nothing, and here it marks the row
    // whose block is to be removed.
    if (std::string(row.block) == "{}")
      document.removeMember("4_Shape_Function_Order_Added_Features");
    read_json(document.toStyledString());
    EXPECT_EQ(parallel_threads, row.threads) << row.block;
  }
  // The variable belongs to the whole process and would steer later reads that have no
  // PARALLEL_NO. It ends up unset, whatever it held before this test.
  unsetenv("OMP_NUM_THREADS");
  free_thread_settings();
}

// One record passes through modes 0, 1 and 2 in turn, so the derived weights of one call are still
// in it when the next begins. The inputs are theta 2/3 and network theta 0.5; the four trailing
// zeros are the weights to be filled in.
TEST(ThetaWeights, ModesFormTheDerivedWeights) {
  _THETA_WEIGHTS w = {0, 2.0 / 3.0, 0.5, 0.5, 0, 0, 0, 0};
  update_theta_weights(&w);
  EXPECT_DOUBLE_EQ(w.current_weight, 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(w.current_network_weight, 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(w.previous_weight, 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(w.previous_network_weight, 1.0 / 3.0);
  w.mode = 1;
  update_theta_weights(&w);
  // In mode 1 both network weights equal the network theta 0.5, where mode 0 gave 1/3, and the
  // previous weight turns negative: 2/3 - 1 = -1/3.
  EXPECT_DOUBLE_EQ(w.current_network_weight, 0.5);
  EXPECT_DOUBLE_EQ(w.previous_weight, -1.0 / 3.0);
  EXPECT_DOUBLE_EQ(w.previous_network_weight, 0.5);
  w.mode = 2;
  // In mode 2 the new theta must not reach the current weight: it still reads 2/3 after the call,
  // not 0.9.
  w.theta = 0.9;
  update_theta_weights(&w);
  EXPECT_DOUBLE_EQ(w.current_weight, 2.0 / 3.0);
}

}  // namespace

namespace {

// A long release text is cut to 19 characters in the check and in the
// converted document; a JSON number is taken by its text.
TEST_F(BlockRefusalsTest, ReleaseTextsAreCutTo19Characters) {
  free_records();
  read_cards(card_document({{"0", "R9.3000000000000000000007"}}));
  // 19 characters are the letter, "9.3" and fifteen zeros, so the final 7 is lost.
  EXPECT_EQ(input_json["0_Release_Number"]["RLS_NO"].asString(), "R9.3000000000000000");
  EXPECT_TRUE(input_json["metaData"].isMember("creationDate"));
  // This value cannot show the cut, as the lost digit lies far below the precision of a double.
  EXPECT_DOUBLE_EQ(input_release_number, 9.3);
  free_records();
  read_json(json_document(R"({"0_Release_Number": {"RLS_NO": 2024}})"));
  // 2024 - 2000 = 24, and the echo keeps the number as the integer it was in the input.
  EXPECT_DOUBLE_EQ(input_release_number, 24.0);
  EXPECT_TRUE(echo_json["0_Release_Number"]["RLS_NO"].isInt());
  // The bare number 9.3 is refused in JSON, although R9.3 with its letter was taken from a card
  // above.
  EXPECT_EQ(json_failure(R"({"0_Release_Number": {"RLS_NO": 9.3}})"),
            "Please add release Number larger than 2024.05 at initial of input file.");
}

}  // namespace
