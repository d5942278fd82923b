// Block "8_2_Calculation_Frequency": the frequency of an AC run and the
// phases at which its results are written.
#include <cstdio>

#include "basic/allocation.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/post_settings.h"
#include "io/time_axis.h"
#include "time_function/motion_services.h"

// Reads the AC frequency block from JSON or from text cards, checks it and publishes it to the
// rest of the program. read_calculation_frequency makes one step group and an empty frequency
// record, then runs the readers of one input form. Both forms pass their values through
// card_values, and the phases reuse the real slots that held the frequencies. So
// fill_frequency_record has to copy the frequencies out before the phases are read. The card form
// also writes its values into input_json under the same keys.
static const char* const block_name = "8_2_Calculation_Frequency";

// 2 pi as the double the AC code has always used.
static constexpr double two_pi = 6.283185307179586;

// Index into card_values.ints; the two enums below index card_values.reals.
enum : int32_t { SLOT_NO_CALCULATION_POINTS = 0 };
enum : int32_t { SLOT_FREQUENCY = 0, SLOT_MAX_FREQUENCY = 1 };
// These overlap the frequency slots: reals[0] is first the frequency and later the initial phase.
enum : int32_t { SLOT_INITIAL_PHASE = 0, SLOT_LAST_PHASE = 1, SLOT_PHASE_INTERVAL = 2 };

// Range check of the card form. A maximum of 0 means none was given: frequency 50 passes with
// maximum 0 or 200 and is refused with 20.
static bool frequency_values_valid() {
  const double f = card_values.reals[SLOT_FREQUENCY];
  const double max = card_values.reals[SLOT_MAX_FREQUENCY];
  return f > 0.0 && (max == 0.0 || max >= f) && card_values.ints[SLOT_NO_CALCULATION_POINTS] >= 0;
}

static void read_frequency_json(const Json::Value& block) {
  double* r = card_values.reals;
  if (!block.isMember("FREQUENCY"))
    json_fatal_error("No FREQUENCY in 8_2_Calculation_Frequency keys found.", block);
  r[SLOT_FREQUENCY] = json_expression_value(block, "FREQUENCY");
  // Written as a negated comparison so that a NaN is refused along with 0 and negative values.
  if (!(r[SLOT_FREQUENCY] > 0.0)) json_block_error("FREQUENCY");
  // Without the key the slot keeps the 0 left by clear_card_values, which stands for no maximum.
  if (block.isMember("MAX_FREQUENCY")) {
    r[SLOT_MAX_FREQUENCY] = json_expression_value(block, "MAX_FREQUENCY");
    if (!(r[SLOT_MAX_FREQUENCY] == 0.0 || r[SLOT_MAX_FREQUENCY] >= r[SLOT_FREQUENCY]))
      json_block_error("MAX_FREQUENCY");
  }
  const bool points =
      json_int_key(block, "NO_CALCULATION_POINTS", &card_values.ints[SLOT_NO_CALCULATION_POINTS]);
  if (points && card_values.ints[SLOT_NO_CALCULATION_POINTS] < 0)
    json_block_error("NO_CALCULATION_POINTS");
  echo_json_key(block_name, "FREQUENCY");
  echo_json_key(block_name, "MAX_FREQUENCY");
  if (points) echo_json_key(block_name, "NO_CALCULATION_POINTS");
}

static void read_phases_json(const Json::Value& block) {
  double* r = card_values.reals;
  // Slots 0 and 1 still hold the frequency and its maximum. Without this reset a block with no
  // INITIAL_PHASE could take a frequency of 50 as its initial phase.
  r[SLOT_INITIAL_PHASE] = r[SLOT_LAST_PHASE] = r[SLOT_PHASE_INTERVAL] = 0.0;
  const bool initial = json_number_key(block, "INITIAL_PHASE", &r[SLOT_INITIAL_PHASE]);
  const bool last = json_number_key(block, "LAST_PHSE", &r[SLOT_LAST_PHASE]);
  const bool interval = json_number_key(block, "PHASE_INTERVAL", &r[SLOT_PHASE_INTERVAL]);
  if (interval && !(r[SLOT_PHASE_INTERVAL] > 0.0)) json_block_error("PHASE_INTERVAL");
  if (!initial && !last && !interval)
    json_fatal_error("No OUTPUT_PHASE in 8_2_Calculation_Frequency keys found.", block);
  // A phase that was not given takes part as 0, so INITIAL_PHASE 30 without LAST_PHSE is refused
  // here. Equal phases pass.
  if (r[SLOT_LAST_PHASE] < r[SLOT_INITIAL_PHASE])
    json_fatal_error("INITIAL_PHASE > LAST_PHSE in 8_2_Calculation_Frequency keys found.", block);
  // The phase loops step by the interval and count phases by dividing by
  // it: a zero interval would never end them.
  if (!interval)
    json_fatal_error("No PHASE_INTERVAL in 8_2_Calculation_Frequency keys found.", block);
  if (initial) echo_json_key(block_name, "INITIAL_PHASE");
  if (last) echo_json_key(block_name, "LAST_PHSE");
  echo_json_key(block_name, "PHASE_INTERVAL");
}

static void read_card_form() {
  double* r = card_values.reals;
  int32_t* v = card_values.ints;
  Json::Value& out = input_json[block_name];
  write_card_heading("* FREQUENCY *\n");
  // Values missing at the end of the card read as 0, so a card holding just "50" means no maximum
  // and 0 calculation points.
  read_card_values(input_card_file, "%lf %lf %d", &r[SLOT_FREQUENCY], &r[SLOT_MAX_FREQUENCY],
                   &v[SLOT_NO_CALCULATION_POINTS]);
  if (!frequency_values_valid()) card_error(input_card_file);
  out["FREQUENCY"] = r[SLOT_FREQUENCY];
  // Zero is left out of the converted document, because the JSON reader takes an absent key as 0
  // as well.
  if (r[SLOT_MAX_FREQUENCY] != 0.0) out["MAX_FREQUENCY"] = r[SLOT_MAX_FREQUENCY];
  if (v[SLOT_NO_CALCULATION_POINTS] != 0)
    out["NO_CALCULATION_POINTS"] = v[SLOT_NO_CALCULATION_POINTS];
}

// Must run while card_values.reals still holds the frequencies, that is, before either phase
// reader.
static void fill_frequency_record() {
  frequency->frequency = card_values.reals[SLOT_FREQUENCY];
  // A frequency of 50 gives an angular frequency of about 314.16.
  frequency->angular_frequency = two_pi * card_values.reals[SLOT_FREQUENCY];
  frequency->current_frequency = card_values.reals[SLOT_FREQUENCY];
  frequency->max_frequency = card_values.reals[SLOT_MAX_FREQUENCY];
  frequency->no_calculation_points = card_values.ints[SLOT_NO_CALCULATION_POINTS];
}

static void read_phase_card() {
  double* r = card_values.reals;
  Json::Value& out = input_json[block_name];
  write_card_heading("* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n");
  read_card_values(input_card_file, "%lf %lf %lf", &r[SLOT_INITIAL_PHASE], &r[SLOT_LAST_PHASE],
                   &r[SLOT_PHASE_INTERVAL]);
  // A missing third value reads as 0 and is refused here, so the interval has to stand on the
  // card: "0 180 30" passes, "0 180" does not.
  if (r[SLOT_LAST_PHASE] < r[SLOT_INITIAL_PHASE] || !(r[SLOT_PHASE_INTERVAL] > 0.0))
    card_error(input_card_file);
  out["INITIAL_PHASE"] = r[SLOT_INITIAL_PHASE];
  out["LAST_PHSE"] = r[SLOT_LAST_PHASE];
  out["PHASE_INTERVAL"] = r[SLOT_PHASE_INTERVAL];
}

int32_t read_calculation_frequency() {
  // An AC run has no time steps: one empty group.
  create_step_groups(1);
  // Releases the record of an earlier call, so that reading the block again does not leak it.
  free_and_null(&frequency);
  frequency = QVX_CALLOC(_FREQUENCY, 1);
  clear_card_values();
  const bool json = is_json_input();
  if (json) {
    if (!input_json.isMember(block_name))
      json_fatal_error("No '8_2_Calculation_Frequency' key found in JSON.", input_json);
    const Json::Value block = input_json[block_name];
    read_frequency_json(block);
    fill_frequency_record();
    read_phases_json(block);
  } else {
    read_card_form();
    fill_frequency_record();
    read_phase_card();
  }
  // In both forms the real slots hold the phases by now, no longer the frequencies.
  post_initial_phase = card_values.reals[SLOT_INITIAL_PHASE];
  post_last_phase = card_values.reals[SLOT_LAST_PHASE];
  post_phase_interval = card_values.reals[SLOT_PHASE_INTERVAL];
  return 0;
}

// Needs read_calculation_frequency to have run: before that, or after free_time_axis, there is no
// record and the check fails.
double ac_angular_frequency() {
  // Block 8_2 is read before the time functions of every AC run.
  QVX_CHECK(frequency != nullptr);
  return frequency->angular_frequency;
}
