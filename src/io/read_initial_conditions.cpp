// Block "7_Initial_Conditions": the source of the initial state of AC and
// transient runs and the offset of printed step numbers.
#include <cstdio>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/block_keys.h"
#include "io/card_reader.h"
#include "io/control_block_readers.h"
#include "io/files.h"
#include "io/initial_conditions.h"
#include "io/json_input.h"

int32_t initial_step = -1;
int32_t data_type = 0;
int32_t multi = 0;
double initial_phase = 0.0;
double cycle_ac = 0.0;
int32_t output_step_no = 0;

void free_initial_conditions() {
  initial_step = -1;
  data_type = 0;
  multi = 0;
  initial_phase = 0.0;
  cycle_ac = 0.0;
  output_step_no = 0;
}

static const char* const INITIAL_BLOCK = "7_Initial_Conditions";

// Int slots 0 to 3: INITIAL_STEP, DATA_TYPE, MULTI, OUTPUT_STEP_NO; real
// slots 0 and 1: INITIAL_PHASE (degrees), CYCLE_AC.
static const _BLOCK_KEY INITIAL_KEYS[] = {
    {"INITIAL_STEP", BLOCK_KEY_INT, 0, -1, value_at_least<-1>},
    {"DATA_TYPE", BLOCK_KEY_INT, 1, 0, value_between<0, 3>},
    {"INITIAL_PHASE", BLOCK_KEY_EXPRESSION, 0, 0.0, nullptr},
    {"MULTI", BLOCK_KEY_INT, 2, 0, value_at_least<0>},
    {"OUTPUT_STEP_NO", BLOCK_KEY_INT, 3, 0, value_at_least<0>},
    {"CYCLE_AC", BLOCK_KEY_EXPRESSION, 1, 0.0, nullptr},
};

int32_t read_initial_conditions() {
  int32_t* n = card_values.ints;
  double* r = card_values.reals;
  if (is_json_input()) {
    put_block_defaults(INITIAL_KEYS, 6);
    if (!input_json.isMember(INITIAL_BLOCK))
      print_message("No '7_Initial_Conditions' key found in JSON. Use default parameters instead.");
    else
      read_json_block_keys(input_json[INITIAL_BLOCK], INITIAL_KEYS, 6, {INITIAL_BLOCK});
  } else {
    std::fputs("* INITIAL_STEP * DATA_TYPE * INITIAL_PHASE * MULTI * OUTPUT_STEP_NO * CYCLE_AC *\n",
               card_echo_file);
    read_card_values(input_card_file, "%d %d %lf %d %d %lf", &n[0], &n[1], &r[0], &n[2], &n[3],
                     &r[1]);
    if (!block_values_allowed(INITIAL_KEYS, 6)) card_error(input_card_file);
    enter_block_values(INITIAL_KEYS, 6, input_json[INITIAL_BLOCK]);
  }
  int32_t given_type = n[1];
  initial_step = n[0];
  data_type = given_type;
  multi = n[2];
  output_step_no = n[3];
  initial_phase = r[0] * 3.141592653589793 / 180.0;
  // A transient run with an electric-potential variant starting from a
  // stored AC solution needs the period of that solution.
  if (n[0] >= 0 && given_type == 1 && analysis_type.analysis_transient != 0 &&
      analysis_type.analysis_variant != 0) {
    if (!(r[1] > 0.0))
      fail_invalid_argument(
          "CYCLE_AC is needed >0. value for TRANSIENT & DIELECTRIC_CONDUCTIVITY calculation\n");
    cycle_ac = r[1];
  }
  if (analysis_type.analysis_ac != 0 && given_type != 3) {
    data_type = 1;
    given_type = 1;
  }
  if (given_type == 1 && n[0] != -1)
    initial_step = 0;
  else if (given_type == 3 && n[0] == -1)
    data_type = 0;
  return 0;
}
