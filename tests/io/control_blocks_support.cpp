// Test support for the readers of control blocks 0 to 7.
#include "control_blocks_support.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "controller/run_settings.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/converted_json.h"
#include "io/execution_control.h"
#include "io/gauss_points.h"
#include "io/initial_conditions.h"
#include "io/input_driver.h"
#include "io/json_input.h"
#include "io/potential_gauge.h"
#include "io/release_number.h"
#include "io/shape_function_order.h"
#include "io/solver_settings.h"
#include "io/theta_weights.h"
#include "io/thread_settings.h"

namespace {

// Builds complete input documents from small overrides, runs the real readers on them and turns
// the resulting globals into comparable text. Card overrides pass through card_lines, which both
// the document and the line numbers are made from; JSON overrides are merged into a base object.
// read_cards and read_json write the text to a file, open it under its bare name and share
// read_blocks for the reading itself. Neither clears old results, so free_records belongs before
// them. round_trip joins both paths: cards are read, converted to JSON and read again, and the two
// dumps must agree.
struct BaseCard {
  const char* id;
  const char* card;
};
// The order here is the order of the cards in the document, which the readers go through from top
// to bottom. Overrides are looked up by these ids, so an id that is not in the table has no
// effect.
const BaseCard BASE_CARDS[] = {
    {"0", "R2025.11"},
    {"1a", "1 1"},
    {"1b", "1 1"},
    {"2", "0 0 0 1 0 0 0 0"},
    {"3a", "0 0 0 0"},
    {"3b", "0 0 0 0 0 0"},
    {"4", "1 1 0 0 0 0 1 0"},
    {"4h", ""},
    {"5", "1e-6 1.02 10 10 0 0 0 0 0"},
    {"52", "0.001 1 20 0 0 0 0 0"},
    {"6", "3 7 1"},
    {"7", "-1 0 0 0 0 0"},
};

// Blocks 4 to 7 are present but almost empty, so their keys take default values without the
// messages about missing blocks.
const char* const BASE_JSON = R"({
  "0_Release_Number": {"RLS_NO": "R2025.11"},
  "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                          "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
  "2_Analysis_Type": {"TRANSIENT": 1},
  "3_Potential_Gauge_Conditions": {"TREE_GAUGE": 0},
  "4_Shape_Function_Order_Added_Features": {},
  "5_Convergence_Conditions": {"5_2_Nonlinear_Convergence_Condition": {}},
  "6_Gaussian_Integral_Point": {},
  "7_Initial_Conditions": {}
})";

// Two lines are written for a block, a heading starting with an asterisk and then the card, and
// line_of relies on this pairing. An override replaces the whole card, never single columns.
std::vector<std::string> card_lines(const CARD_OVERRIDES& overrides) {
  std::vector<std::string> lines;
  for (const BaseCard& base : BASE_CARDS) {
    const auto found = overrides.find(base.id);
    const std::string card = found != overrides.end() ? found->second : base.card;
    // The higher-order edge card has an empty base text and is left out with its heading unless a
    // test supplies it. An extra card would shift the ones after it.
    if (std::string(base.id) == "4h" && card.empty()) continue;
    lines.push_back(std::string("* block ") + base.id);
    lines.push_back(card);
  }
  return lines;
}

Json::Value parse(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::istringstream in(text);
  std::string errors;
  // A non-fatal EXPECT is needed because the function returns a value, and the fatal ASSERT forms
  // work only in functions returning void.
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors << "\n" << text;
  return value;
}

// Objects found on both sides are merged member by member; otherwise the source value replaces the
// target. Setting STATIC in block 2 therefore leaves the base's TRANSIENT 1 in place.
void merge(Json::Value& target, const Json::Value& source) {
  for (const std::string& name : source.getMemberNames()) {
    // Looking up an absent name in the target creates a null member. That is no object, so the
    // source value is assigned whole, which is how new blocks get in.
    if (source[name].isObject() && target[name].isObject())
      merge(target[name], source[name]);
    else
      target[name] = source[name];
  }
}

// Blocks 0 to 7 as the driver reads them, without the actions the element
// library registers.
void read_blocks() {
  // The head is read before the steps of the table.
  read_control_input_head();
  for (int32_t i = 0; i < input_block_step_count; ++i) {
    const _INPUT_STEP& step = input_block_steps[i];
    // The step is tested before it runs, so reading ends ahead of the frequency block. Steps
    // without a routine are passed over.
    if (std::string(step.name) == "8_2_Calculation_Frequency") break;
    if (step.routine != nullptr) run_input_step(step);
  }
}

}  // namespace

std::string ControlBlocksTest::card_document(const CARD_OVERRIDES& overrides) {
  std::string text;
  for (const std::string& line : card_lines(overrides)) text += line + "\n";
  return text;
}

int ControlBlocksTest::line_of(const CARD_OVERRIDES& overrides, const std::string& id) {
  const std::vector<std::string> lines = card_lines(overrides);
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "* block " + id) return static_cast<int>(i) + 2;
  return -1;
}

std::string ControlBlocksTest::json_document(const std::string& json_overrides) {
  Json::Value document = parse(BASE_JSON);
  // An empty text is not valid JSON, so it must not reach parse; it means the base document
  // unchanged.
  if (!json_overrides.empty()) merge(document, parse(json_overrides));
  return document.toStyledString();
}

void ControlBlocksTest::read_cards(const std::string& text) {
  write_text_file(path("in.dat"), text);
  input_file_name = "in.dat";
  // The file record of an earlier read is given up before the pointer is overwritten, or it would
  // be lost.
  input_card_file = delete_file(input_card_file);
  input_card_file = new_file("in.dat", 0);
  read_blocks();
}

void ControlBlocksTest::read_json(const std::string& text) {
  write_text_file(path("in.json"), text);
  input_file_name = "in.json";
  // A failed ASSERT leaves only this function: the blocks are not read, but the calling test goes
  // on.
  ASSERT_TRUE(load_json_input("in.json"));
  read_blocks();
}

// The order matters: the dump and the conversion both need the results of the card read, so they
// come before free_records. The converted text is held in memory, which lets a mismatch print it.
// The returned dump is that of the card read.
std::string ControlBlocksTest::round_trip(const std::string& card_text) {
  free_records();
  read_cards(card_text);
  const std::string from_cards = records();
  write_converted_json(input_json, echo_json, "in.dat");
  const std::string converted = read_text_file(path("in.json"));
  input_card_file = delete_file(input_card_file);
  free_records();
  write_text_file(path("in.json"), converted);
  input_file_name = "in.json";
  EXPECT_TRUE(load_json_input("in.json"));
  read_blocks();
  EXPECT_EQ(records(), from_cards) << converted;
  return from_cards;
}

void ControlBlocksTest::free_records() {
  free_control_input();
  free_solver_settings();
  // This comes last, so that whatever the next read echoes goes to the check file.
  set_echo_file(check_file->stream);
}

// The file name matches the one read_cards uses, and the tests compare the whole text.
std::string ControlBlocksTest::card_error_text(int line) {
  return "Error in card No." + std::to_string(line) + " in file in.dat\n Job stops.\n";
}

namespace {

// A call returns the object itself, so fields can be chained, and the lines keep the order of the
// calls.
class Dump {
 public:
  Dump& operator()(const char* name, double value) {
    char text[64];
    // 17 significant digits tell any two different doubles apart, so equal text means equal values
    // and no tolerance hides a small change. 32-bit integers pass through double without loss.
    std::snprintf(text, sizeof(text), "%.17g", value);
    out_ << name << '=' << text << '\n';
    return *this;
  }
  std::string text() const { return "records:\n" + out_.str(); }

 private:
  std::ostringstream out_;
};

}  // namespace

// A field that is not listed here is not compared by round_trip, so a new result of the readers
// has to be added by hand.
std::string ControlBlocksTest::records() {
  Dump d;
  d("input_release_number", input_release_number);
  const _EXECUTION_CONTROL& e = execution_control;
  d("execute_pre_processing", e.execute_pre_processing)("execute_make_system_matrices",
                                                        e.execute_make_system_matrices)(
      "execute_solve_equation", e.execute_solve_equation)("execute_post_processing",
                                                          e.execute_post_processing);
  const _ANALYSIS_TYPE& a = analysis_type;
  d("analysis_static", a.analysis_static)("analysis_electric", a.analysis_electric)(
      "analysis_thermal", a.analysis_thermal)("analysis_ac", a.analysis_ac)(
      "complex_material", a.complex_material)("analysis_transient", a.analysis_transient)(
      "motion_coil", a.motion_coil)("motion_sliding", a.motion_sliding)(
      "motion_deform", a.motion_deform)("motion_present", a.motion_present)(
      "analysis_non_linear", a.analysis_non_linear)("network_non_linear", a.network_non_linear)(
      "motion_position_iteration", a.motion_position_iteration)("non_linear_any", a.non_linear_any)(
      "analysis_temp_depend", a.analysis_temp_depend)(
      "analysis_steady_current", a.analysis_steady_current)("analysis_variant", a.analysis_variant)(
      "analysis_ac_4", a.analysis_ac_4)("dynamic_motion_on", a.dynamic_motion_on);
  d("potential_without_phi", potential_without_phi)("potential_without_phi_input",
                                                    potential_without_phi_input)(
      "potential_option_b", potential_option_b)("potential_option_c", potential_option_c)(
      "nodal_force_option", nodal_force_option)("phi_option", phi_option)(
      "fixed_coordinate", fixed_coordinate)("fixed_coordinate_copy", fixed_coordinate_copy)(
      "tree_gauge", tree_gauge)("matrix_asymmetric", matrix_asymmetric);
  // The presence of the record is dumped as 0 or 1 before its fields, and a null pointer is never
  // followed.
  d("cg_iteration", cg_iteration != nullptr);
  if (cg_iteration != nullptr) {
    const _CG_ITERATION& c = *cg_iteration;
    // Vectors inside the record are dumped as present or absent, since their addresses could
    // differ between two equal reads.
    d("reference_norm", c.reference_norm)("iccg_conv", c.iccg_conv)(
        "initial_residual", c.initial_residual)("final_residual", c.final_residual)(
        "iterations", c.iterations)("solve_status", c.solve_status)("accel_factor", c.accel_factor)(
        "accel_factor_fixed", c.accel_factor_fixed)("div_factor", c.div_factor)(
        "div_iterations", c.div_iterations)("solver", c.solver)("restart", c.restart)(
        "cg_total_iterations", c.total_iterations)(
        "nonlinear_tolerance_mode", c.nonlinear_tolerance_mode)("regularization", c.regularization)(
        "diagonal_scaling", c.diagonal_scaling)("ordering", c.ordering)("recompute_reference_norm",
                                                                        c.recompute_reference_norm)(
        "reference_vector", c.reference_vector != nullptr)("max_iterations", c.max_iterations)(
        "periodic_start_vector", c.periodic_start_vector != nullptr)("reduced_system",
                                                                     c.reduced_system);
  }
  d("nonlinear_iteration", nonlinear_iteration != nullptr);
  if (nonlinear_iteration != nullptr) {
    const _NONLINEAR_ITERATION& n = *nonlinear_iteration;
    d("non_linear_conv", n.non_linear_conv)("relaxation", n.relaxation)(
        "no_iterations", n.no_iterations)("method", n.method)(
        "nl_total_iterations", n.total_iterations)("init_option", n.init_option)(
        "iccg_conv_ratio", n.iccg_conv_ratio)("check_b", n.check_b)(
        "check_b_negative", n.check_b_negative)("line_search", n.line_search)("delta_a", n.delta_a)(
        "method_negative", n.method_negative)("work_vector", n.work_vector != nullptr);
  }
  // The inputs and the weights derived from them are both dumped, so a missing update shows as
  // well.
  const _THETA_WEIGHTS& w = theta_weights;
  d("theta", theta)("theta_network", theta_network)("theta_motion", theta_motion)(
      "weights_mode", w.mode)("weights_theta", w.theta)("weights_theta_network", w.theta_network)(
      "weights_theta_motion", w.theta_motion)("current_weight", w.current_weight)(
      "current_network_weight", w.current_network_weight)("previous_weight", w.previous_weight)(
      "previous_network_weight", w.previous_network_weight);
  d("node_order", node_order)("edge_order", edge_order)("metric_mod", metric_mod)(
      "quad_tri", quad_tri)("calc_ind", calc_ind)("thin_elem", thin_elem)("edge_type", edge_type)(
      "eliminate_higher_order_edges", eliminate_higher_order_edges)("biro_style", biro_style);
  // These values can depend on the processors and the environment, so dumps are comparable within
  // one setting, not as fixed texts.
  d("processor_count", processor_count)("parallel_threads", parallel_threads)(
      "parallel_blocks", parallel_blocks)("tp_parallel_threads", tp_parallel_threads)(
      "parallel_on", parallel_on)("parallel_state", parallel_state)("parallel_priority_memory",
                                                                    parallel_priority_memory);
  d("nodes_per_face", nodes_per_face)("edges_per_face", edges_per_face)(
      "nodes_per_element", nodes_per_element)("edges_per_element", edges_per_element);
  d("points_in_1d", points_in_1d)("point_in_triangle", point_in_triangle)(
      "points_in_tetrahedron", points_in_tetrahedron)("mat_points", mat_points);
  d("initial_step", initial_step)("data_type", data_type)("multi", multi)(
      "initial_phase", initial_phase)("cycle_ac", cycle_ac)("output_step_no", output_step_no);
  return d.text();
}
