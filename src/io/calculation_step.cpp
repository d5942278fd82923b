// Block "8_Calculation_Step": the step groups, cyclic sources, the periodic
// start value and the settings of the time-periodic error correction.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/time_axis.h"
#include "option/time_periodic_correction.h"

// Owns the time axis of a run and fills it from the step block, in JSON or card form.
// read_calculation_step lets the reader of the form put the main values into card_values, where
// check_main_values tests them for both forms. The reader then creates the step groups and adds up
// their steps through add_group. Afterwards the slots are copied into the globals here, and the
// card form reads the cards of its further groups. AC runs skip all of this and get their single
// group from the frequency block's reader. free_time_axis releases everything again.
_TIME_STEP_GROUP* step_groups = nullptr;
int32_t step_group_count = 0;
double initial_time = 0.0;
// Sum of no_steps over the groups; add_group keeps it within int32.
int32_t total_steps = 0;
int32_t cycle = 0;
// Absolute value of TP_STEP; its sign is kept apart in tp_step_sign as 1 or -1.
int32_t tp_step = 0;
int32_t tp_step_sign = 0;
int32_t tp_step_option = 0;
// Stays null unless N_CORRECT is non-zero, so a null test tells whether the correction was asked
// for.
_TP_EEC* tp_eec = nullptr;
// Allocated and filled by read_calculation_frequency in AC runs, but released by free_time_axis.
_FREQUENCY* frequency = nullptr;

static const char* const block_name = "8_Calculation_Step";

// Slots of the block's values.
enum : int32_t {
  SLOT_NO_STEPS = 0,
  SLOT_NO_DATA = 1,
  SLOT_CYCLE = 2,
  SLOT_N_CORRECT = 3,
  SLOT_N_BACK = 4,
  SLOT_TP_EEC_OPTION = 5,
  SLOT_TP_STEP = 6,
  SLOT_TP_STEP_OPTION = 7,
  SLOT_MAX_NO_CORRECTION = 8,
  // Counting starts again at 0 because these two index card_values.reals, while the slots above
  // index card_values.ints.
  SLOT_INITIAL_TIME = 0,  // reals
  SLOT_DELTA_TIME = 1,    // reals
};

// Replaces the groups by count zeroed ones, so the caller has to fill them, as add_group does. The
// check stands before the cast to size_t, where a negative count would turn into a huge one.
void create_step_groups(int32_t count) {
  free_and_null(&step_groups);
  QVX_CHECK(count >= 1);
  step_groups = QVX_CALLOC(_TIME_STEP_GROUP, static_cast<size_t>(count));
  step_group_count = count;
}

static void free_tp_eec() {
  if (tp_eec == nullptr) return;
  // These two calls come first, while tp_eec and its members still exist; the record itself goes
  // last, after the arrays it points to.
  free_tp_eec_option_settings();
  free_tp_eec_full_correction();
  free_and_null(&tp_eec->start_term);
  free_and_null(&tp_eec->correction_term);
  free_and_null(&tp_eec->back_term);
  free_and_null(&tp_eec->start_value_term);
  free_and_null(&tp_eec->option_term);
  free_and_null(&tp_eec->link_mask);
  free_and_null(&tp_eec->unknown_mask);
  free_and_null(&tp_eec->option_settings);
  free_and_null(&tp_eec->correction_system);
  free_and_null(&tp_eec->solver_settings);
  free_and_null(&tp_eec->system_info);
  free_and_null(&tp_eec);
}

// The checks both forms make of the main values; fails through refuse(key).
template <typename F>
static void check_main_values(int32_t groups, F refuse) {
  const int32_t* v = card_values.ints;
  // Their absolute values are taken: the most negative int32 has none.
  if (v[SLOT_N_CORRECT] == INT32_MIN) refuse("N_CORRECT");
  if (v[SLOT_TP_STEP] == INT32_MIN) refuse("TP_STEP");
  // A cycle goes with a single group. The card form passes NO_DATA unchanged, where 0 also means
  // one group: CYCLE 5 passes with NO_DATA 0 or 1 and is refused with 2.
  if (v[SLOT_CYCLE] < 0 || (v[SLOT_CYCLE] > 0 && groups > 1)) refuse("CYCLE");
  if (v[SLOT_N_BACK] < 0) refuse("N_BACK");
  // -1 selects no variant: the correction would read phase options it has
  // none of.
  if (v[SLOT_TP_EEC_OPTION] == 2 || (v[SLOT_N_CORRECT] != 0 && v[SLOT_TP_EEC_OPTION] == -1))
    refuse("TP_EEC_OPTION");
  if (v[SLOT_TP_STEP_OPTION] < 0) refuse("TP_STEP_OPTION");
  if (v[SLOT_MAX_NO_CORRECTION] < 0) refuse("MAX_NO_CORRECTION");
}

// Adds a group's steps to total_steps; false when the total leaves int32.
static bool add_group(int32_t index, int32_t no_steps, double delta_time) {
  step_groups[index].no_steps = no_steps;
  step_groups[index].delta_time = delta_time;
  // Summed in 64 bits, since the int32 sum could overflow: 2,000,000,000 + 200,000,000 is above
  // 2,147,483,647, so false is returned and total_steps keeps its old value.
  const int64_t total = static_cast<int64_t>(total_steps) + no_steps;
  if (total > INT32_MAX) return false;
  total_steps = static_cast<int32_t>(total);
  return true;
}

// Collects and checks the whole block before the step groups are created. Just the sum of the
// steps is tested later, while the groups are being filled.
static void read_json_form() {
  // Optional keys that are absent below keep this 0, which the later code takes as not given.
  clear_card_values();
  if (!input_json.isMember(block_name))
    json_fatal_error("No 8_Calculation_Step key found.", input_json);
  const Json::Value block = input_json[block_name];
  const bool has_initial_time = block.isMember("INITIAL_TIME");
  if (has_initial_time)
    card_values.reals[SLOT_INITIAL_TIME] = json_expression_value(block, "INITIAL_TIME");
  std::vector<int32_t> no_steps;
  std::vector<double> delta_time;
  json_int_array(block, "NO_STEPS", no_steps);
  json_double_array(block, "DELTA_TIME", delta_time);
  // A run needs at least one group: empty arrays are as good as none.
  if (!has_initial_time || block["NO_STEPS"].isNull() || block["DELTA_TIME"].isNull() ||
      no_steps.size() != delta_time.size() || no_steps.empty())
    json_fatal_error(" No 8_Calculation_Step keys found.", block);
  // Zero is refused as well: each group needs at least one step, and the loop below asks for a
  // positive step width.
  for (int32_t n : no_steps)
    if (n < 1) json_fatal_error("NO_STEPS in 8_Calculation_Step has negative values.", block);
  for (double dt : delta_time)
    if (!(dt > 0.0))
      json_fatal_error("DELTA_TIME in 8_Calculation_Step has negative values.", block);
  echo_json_key(block_name, "NO_STEPS");
  echo_json_key(block_name, "DELTA_TIME");
  echo_json_key(block_name, "INITIAL_TIME");
  const int32_t groups = static_cast<int32_t>(no_steps.size());
  card_values.ints[SLOT_NO_DATA] = groups;
  if (block.isMember("CYCLE")) {
    card_values.ints[SLOT_CYCLE] = json_expression_int(block, "CYCLE");
    echo_json_key(block_name, "CYCLE");
  }
  // Without this object N_CORRECT stays 0 and no correction record is made; within it N_CORRECT is
  // required and the other keys are optional.
  if (block.isMember("TP_EEC")) {
    const Json::Value tp = block["TP_EEC"];
    Json::Value& echo = echo_json[block_name]["TP_EEC"];
    if (!tp.isMember("N_CORRECT"))
      json_fatal_error("No N_CORRECT in 8_Calculation_Step keys found.", tp);
    card_values.ints[SLOT_N_CORRECT] = json_expression_int(tp, "N_CORRECT");
    echo["N_CORRECT"] = tp["N_CORRECT"];
    const struct {
      const char* key;
      int32_t slot;
    } keys[] = {{"N_BACK", SLOT_N_BACK},
                {"TP_EEC_OPTION", SLOT_TP_EEC_OPTION},
                {"MAX_NO_CORRECTION", SLOT_MAX_NO_CORRECTION},
                {"TP_STEP", SLOT_TP_STEP},
                {"TP_STEP_OPTION", SLOT_TP_STEP_OPTION}};
    for (const auto& k : keys) {
      if (!tp.isMember(k.key)) continue;
      // TP_EEC_OPTION is taken only as a plain JSON integer.
      if (k.slot == SLOT_TP_EEC_OPTION) {
        // When json_int_key returns false, the key is passed over and does not appear in the echo
        // either.
        if (!json_int_key(tp, k.key, &card_values.ints[k.slot])) continue;
      } else {
        card_values.ints[k.slot] = json_expression_int(tp, k.key);
      }
      echo[k.key] = tp[k.key];
    }
  }
  check_main_values(groups, [](const char* key) { json_block_error(key); });
  create_step_groups(groups);
  for (int32_t i = 0; i < groups; ++i)
    if (!add_group(i, no_steps[i], delta_time[i])) json_block_error("NO_STEPS");
}

// Reads the main card, which carries the first group together with the settings for the whole
// block. A card "100 0.0 1e-4" is complete: the missing values read as 0, which gives one group of
// 100 steps.
static void read_card_form() {
  int32_t* v = card_values.ints;
  double* r = card_values.reals;
  write_card_heading(
      "* NO_STEPS * INITIAL_TIME *  DELTA_TIME * NO_DATA * CYCLE * N_CORRECT * N_BACK * "
      "TP_EEC_OPTION * TP_STEP * TP_STEP_OPTION * MAX_NO_CORRECTION *\n");
  read_card_values(input_card_file, "%d %lf %lf %d %d %d %d %d %d %d %d", &v[SLOT_NO_STEPS],
                   &r[SLOT_INITIAL_TIME], &r[SLOT_DELTA_TIME], &v[SLOT_NO_DATA], &v[SLOT_CYCLE],
                   &v[SLOT_N_CORRECT], &v[SLOT_N_BACK], &v[SLOT_TP_EEC_OPTION], &v[SLOT_TP_STEP],
                   &v[SLOT_TP_STEP_OPTION], &v[SLOT_MAX_NO_CORRECTION]);
  if (v[SLOT_NO_STEPS] < 1 || !(r[SLOT_DELTA_TIME] > 0.0) || v[SLOT_NO_DATA] < 0)
    card_error(input_card_file);
  check_main_values(v[SLOT_NO_DATA], [](const char*) { card_error(input_card_file); });
  // NO_DATA counts the groups including the one on this card, and 0 is taken as 1.
  const int32_t groups = v[SLOT_NO_DATA] == 0 ? 1 : v[SLOT_NO_DATA];
  refuse_count_beyond_input(input_card_file, groups - 1);  // one card per further group

  Json::Value& out = input_json[block_name];
  // Started as arrays so that read_group_cards can append its groups, giving the same shape as the
  // JSON form.
  out["NO_STEPS"] = Json::Value(Json::arrayValue);
  out["DELTA_TIME"] = Json::Value(Json::arrayValue);
  out["NO_STEPS"].append(v[SLOT_NO_STEPS]);
  out["DELTA_TIME"].append(r[SLOT_DELTA_TIME]);
  out["INITIAL_TIME"] = r[SLOT_INITIAL_TIME];
  out["CYCLE"] = v[SLOT_CYCLE];
  Json::Value& tp = out["TP_EEC"];
  tp["N_CORRECT"] = v[SLOT_N_CORRECT];
  tp["N_BACK"] = v[SLOT_N_BACK];
  tp["TP_EEC_OPTION"] = v[SLOT_TP_EEC_OPTION];
  tp["MAX_NO_CORRECTION"] = v[SLOT_MAX_NO_CORRECTION];
  if (v[SLOT_TP_STEP] != 0) tp["TP_STEP"] = v[SLOT_TP_STEP];
  if (v[SLOT_TP_STEP_OPTION] != 0) tp["TP_STEP_OPTION"] = v[SLOT_TP_STEP_OPTION];

  // Only group 0 is filled here; the others stay zeroed until read_group_cards has run.
  create_step_groups(groups);
  if (!add_group(0, v[SLOT_NO_STEPS], r[SLOT_DELTA_TIME])) card_error(input_card_file);
}

// Groups 2 and later of the card form, each from its own card.
static void read_group_cards() {
  Json::Value& out = input_json[block_name];
  // Starts at 1 because group 0 came from the main card. The values go through locals, so the main
  // values in card_values are left alone.
  for (int32_t i = 1; i < step_group_count; ++i) {
    write_card_heading("* NO_STEPS *  DELTA_TIME * \n");
    int32_t no_steps = 0;
    double delta_time = 0.0;
    read_card_values(input_card_file, "%d %lf", &no_steps, &delta_time);
    if (no_steps < 1 || !(delta_time > 0.0)) card_error(input_card_file);
    out["NO_STEPS"].append(no_steps);
    out["DELTA_TIME"].append(delta_time);
    if (!add_group(i, no_steps, delta_time)) card_error(input_card_file);
  }
}

int32_t read_calculation_step() {
  // Leaves the single group made by read_calculation_frequency as it is.
  if (analysis_type.analysis_ac != 0) return 0;
  // add_group adds to this total, so it has to start from 0 before either form is read.
  total_steps = 0;
  const bool json = is_json_input();
  if (json)
    read_json_form();
  else
    read_card_form();

  const int32_t* v = card_values.ints;
  initial_time = card_values.reals[SLOT_INITIAL_TIME];
  cycle = v[SLOT_CYCLE];
  if (v[SLOT_N_CORRECT] != 0) {
    free_tp_eec();
    tp_eec = QVX_CALLOC(_TP_EEC, 1);
    // N_CORRECT -40 gives period_steps 40 and period_sign -1. std::abs is defined here because
    // check_main_values has refused INT32_MIN.
    tp_eec->period_steps = std::abs(v[SLOT_N_CORRECT]);
    tp_eec->period_sign = v[SLOT_N_CORRECT] > 0 ? 1 : -1;
    tp_eec->weight_scheme = 0;
    tp_eec->back_steps = v[SLOT_N_BACK];
    tp_eec->option = v[SLOT_TP_EEC_OPTION];
    tp_eec->max_corrections = v[SLOT_MAX_NO_CORRECTION];
  }
  if (v[SLOT_TP_STEP] != 0) {
    tp_step = std::abs(v[SLOT_TP_STEP]);
    tp_step_sign = v[SLOT_TP_STEP] > 0 ? 1 : -1;
  }
  // A value of 0, also the result of a missing key, selects option 1.
  tp_step_option = v[SLOT_TP_STEP_OPTION] == 0 ? 1 : v[SLOT_TP_STEP_OPTION];
  const int32_t option = v[SLOT_TP_EEC_OPTION];
  // The further group cards follow the main card directly in the file, so they must be taken
  // before read_tp_eec gets its turn.
  if (!json) read_group_cards();
  // Options -1, 0 and 1 need no further settings, and 2 was refused by check_main_values.
  if (tp_eec != nullptr && (option >= 3 || option <= -2)) read_tp_eec();
  return 0;
}

// Puts the globals of this block back to their start values. It also releases the AC frequency
// record, after which ac_angular_frequency may not be called until the block is read again.
void free_time_axis() {
  free_and_null(&step_groups);
  step_group_count = 0;
  initial_time = 0.0;
  total_steps = 0;
  cycle = 0;
  tp_step = 0;
  tp_step_sign = 0;
  tp_step_option = 0;
  free_tp_eec();
  free_and_null(&frequency);
}
