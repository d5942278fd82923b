// Blocks "0_Release_Number" and "1_Execution_Control".
#include <cstdio>
#include <stdexcept>
#include <string>

#include "controller/release.h"
#include "io/card_reader.h"
#include "io/control_block_readers.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/release_number.h"

// Reads the release number and the four execution switches, from JSON or from cards. JSON values
// are also put into echo_json, while card values are entered into input_json, so a card job ends
// with the same keys there as a JSON job. A JSON input without the release block is refused
// through json_fatal_error; a missing switch or one of the wrong type throws instead and leaves
// execution_control as it was.
double input_release_number = 9.8;

void free_release_number() {
  input_release_number = 9.8;
  free_release_text();
}

static const char* const RELEASE_BLOCK = "0_Release_Number";
static const char* const EXECUTION_BLOCK = "1_Execution_Control";
static const size_t RELEASE_TEXT_LENGTH = 19;

int32_t read_release_number() {
  std::string release;
  if (is_json_input()) {
    if (input_json.isMember("metaData")) echo_json["metaData"] = input_json["metaData"];
    if (!input_json.isMember(RELEASE_BLOCK))
      json_fatal_error("No '0_Release_Number' key found in JSON.\n", input_json);
    const Json::Value& block = input_json[RELEASE_BLOCK];
    if (!block.isMember("RLS_NO"))
      json_fatal_error("No 'RLS_NO' key found inside '0_Release_Number'.\n", block);
    // Cuts the text to 19 characters; the echo below keeps the value as given.
    release = json_text_form(block["RLS_NO"]).substr(0, RELEASE_TEXT_LENGTH);
    echo_json[RELEASE_BLOCK]["RLS_NO"] = block["RLS_NO"];
  } else {
    std::fputs("* RLS_NO *\n", card_echo_file);
    read_card_values(input_card_file, "%s", &release);
    release = release.substr(0, RELEASE_TEXT_LENGTH);
    if (release.empty() || (release[0] != 'R' && release[0] != 'r')) card_error(input_card_file);
    input_json["metaData"] = make_meta_data();
    input_json[RELEASE_BLOCK]["RLS_NO"] = release;
  }
  input_release_number = check_input_release_number(release.c_str());
  return 0;
}

// The order matters: index k is also the slot of card_values that set_switches reads by number.
static const char* const SWITCH_KEYS[4] = {"PRE_PROCESSING", "MAKE_SYSTEM_MATRICES",
                                           "SOLVE_EQUATION", "POST_PROCESSING"};

static void set_switches() {
  execution_control.execute_pre_processing = card_values.ints[0];
  execution_control.execute_make_system_matrices = card_values.ints[1];
  execution_control.execute_solve_equation = card_values.ints[2];
  execution_control.execute_post_processing = card_values.ints[3];
}

// Puts key in place of the first %s, so "No %s key found." becomes "No SOLVE_EQUATION key found."
// The format must contain %s: without it find gives npos and replace throws std::out_of_range.
static std::string with_key(const char* format, const char* key) {
  std::string text = format;
  text.replace(text.find("%s"), 2, key);
  return text;
}

int32_t read_execution_control() {
  if (is_json_input()) {
    for (int32_t k = 0; k < 4; ++k) card_values.ints[k] = 0;
    if (!input_json.isMember(EXECUTION_BLOCK))
      json_fatal_error("No '1_Execution_Control' key found in JSON.\n", input_json);
    const Json::Value& block = input_json[EXECUTION_BLOCK];
    for (int32_t k = 0; k < 4; ++k) {
      // Required keys: reported by the run's top level alone.
      if (!block.isMember(SWITCH_KEYS[k]))
        throw std::invalid_argument(with_key("No %s key found.", SWITCH_KEYS[k]));
      // The type is tested first because asInt would also accept a JSON true and turn it into 1.
      if (!block[SWITCH_KEYS[k]].isInt())
        throw std::invalid_argument(with_key("%s key is wrong.", SWITCH_KEYS[k]));
      card_values.ints[k] = block[SWITCH_KEYS[k]].asInt();
      if (!is_flag(card_values.ints[k])) json_block_error(SWITCH_KEYS[k]);
    }
    set_switches();
    // Echoes the whole block, with any further keys it holds beside the four switches.
    echo_json[EXECUTION_BLOCK] = block;
    return 0;
  }
  // The two cards are read into a local array and passed on only after both were checked, so
  // input_json gets no half-read block.
  int32_t values[4] = {0, 0, 0, 0};
  std::fputs("* PRE_PROCESSING * MAKE_SYSTEM_MATRICES *\n", card_echo_file);
  read_card_values(input_card_file, "%d %d", &values[0], &values[1]);
  if (!is_flag(values[0]) || !is_flag(values[1])) card_error(input_card_file);
  std::fputs("* SOLVE_EQUATION * POST_PROCESSING *\n", card_echo_file);
  read_card_values(input_card_file, "%d %d", &values[2], &values[3]);
  if (!is_flag(values[2]) || !is_flag(values[3])) card_error(input_card_file);
  for (int32_t k = 0; k < 4; ++k) {
    card_values.ints[k] = values[k];
    input_json[EXECUTION_BLOCK][SWITCH_KEYS[k]] = values[k];
  }
  set_switches();
  return 0;
}
