// The control-input driver: reads every block in the fixed order, then hands
// the documents to the final echo and closes the card file.
#include "io/input_driver.h"

#include <cstdio>
#include <string>

#include "basic/failure.h"
#include "boundary/boundary_conditions.h"
#include "controller/release.h"
#include "controller/run_settings.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/converted_json.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/gauss_points.h"
#include "io/geometry_input.h"
#include "io/initial_conditions.h"
#include "io/input_files.h"
#include "io/input_keys.h"
#include "io/json_input.h"
#include "io/post_settings.h"
#include "io/potential_gauge.h"
#include "io/print_output.h"
#include "io/release_number.h"
#include "io/shape_function_order.h"
#include "io/theta_weights.h"
#include "io/thread_settings.h"
#include "io/time_axis.h"
#include "mesh/block_mesh.h"
#include "post/output_step.h"
#include "post/post_writers.h"

int32_t nodes_per_face = 4;
int32_t edges_per_face = 4;
int32_t nodes_per_element = 8;
int32_t edges_per_element = 12;

void set_element_sizes(int32_t node_order) {
  if (node_order == 1) {
    nodes_per_face = 4;
    edges_per_face = 4;
    nodes_per_element = 8;
    edges_per_element = 12;
  } else if (node_order == 2) {
    nodes_per_face = 9;
    edges_per_face = 12;
    nodes_per_element = 27;
    edges_per_element = 54;
  }
}

// Whether the input holds the block of a row: JSON by its member, cards by
// a value card still to come (card blocks carry no names).
static bool input_holds_block(const _INPUT_STEP& step) {
  if (is_json_input()) return input_json.isObject() && input_json.isMember(step.name);
  return input_card_file != nullptr && input_card_file->stream != nullptr &&
         card_file_has_value_card(input_card_file);
}

static void missing_routine(const _INPUT_STEP& step) {
  if (step.kind == INPUT_STEP_BLOCK) {
    if (step.required || input_holds_block(step))
      fail_logic_error(std::string("Block \"") + step.name +
                       "\" of the control input cannot be read: its reader " + step.routine_name +
                       " is not available in this build.\n");
    return;
  }
  if (step.required)
    fail_logic_error(std::string("The input step \"") + step.name + "\" (" + step.routine_name +
                     ") is not available in this build.\n");
}

void run_input_step(const _INPUT_STEP& step) {
  if (step.condition_name != nullptr) {
    if (step.condition != nullptr) {
      if (!step.condition()) return;
    } else if (step.routine != nullptr) {
      fail_logic_error(std::string("The input step \"") + step.name + "\" depends on " +
                       step.condition_name + ", which is not available in this build.\n");
    }
  }
  if (step.routine == nullptr) {
    missing_routine(step);
    return;
  }
  // A block starts from clean slots: values an earlier block left are
  // never taken for this one's.
  if (step.kind == INPUT_STEP_BLOCK) clear_card_values();
  try {
    step.routine();
  } catch (const Json::Exception& e) {
    // The JSON library throws its own exception when a reader meets a member
    // of another type than it takes (a number where the block's object
    // stands, an array where a value stands): bad input like any other,
    // reported naming the block rather than ending as an unknown failure.
    json_type_error(step.name, e.what());
  }
}

bool load_json_input(const std::string& name) { return load_json_input(name, input_json); }

void read_control_input_head() {
  if (!is_json_input()) {
    QVX_CHECK(input_card_file != nullptr);
    open_file(input_card_file, "r");
    card_file_begin(input_card_file);
  }
  set_echo_file(check_file->stream);
  // Every key of the document is known before any block is taken from it.
  if (is_json_input()) check_input_keys(input_json);
  run_input_step(input_release_step);
  std::fprintf(check_file->stream, "**** Execution module: %s  %s.%d  %s ****\n",
               RELEASE_PRODUCT_TAG, RELEASE_VERSION, RELEASE_BUILD_NUMBER, RELEASE_DATE);
  run_input_step(input_execution_control_step);
}

void read_control_input() {
  for (int32_t i = 0; i < input_block_step_count; ++i) run_input_step(input_block_steps[i]);
  write_converted_json(input_json, echo_json, input_file_name);
  if (!is_json_input()) card_file_end(input_card_file);
  close_file(input_card_file);
  for (int32_t i = 0; i < input_closing_step_count; ++i) run_input_step(input_closing_steps[i]);
}

void free_control_input() {
  free_time_axis();
  free_output_steps();
  free_post_writers();
  free_input_files();
  free_post_settings();
  free_print_output();
  free_boundary_conditions();
  free_geometry();
  reset_block_mesh_input();
  free_json_input();
  free_card_reader();
  set_element_sizes(1);
  free_release_number();
  free_execution_control();
  free_analysis_type();
  free_potential_gauge();
  free_shape_function_order();
  free_thread_settings();
  free_theta_weights();
  free_gauss_points();
  free_initial_conditions();
}
