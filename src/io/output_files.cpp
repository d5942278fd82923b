// Block "10_2_Output_Files": the post format and what the post files carry,
// the output materials and the FFT output of transient runs.
#include <cstdio>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/input_files.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/post_settings.h"
#include "post/output_step.h"

// Reads the post output settings from JSON or from cards into the globals below. Both forms first
// collect their integers in the shared card_values array, which read_output_files fills with the
// defaults, and store_values copies them out. The card form also builds the matching JSON block in
// input_json, so that the input can be written back as JSON. The order of the steps matters, since
// later cards reuse the same array: the settings are stored before the material and FFT cards are
// read. The material list and the FFT record are allocated here and released by
// free_post_settings.
int32_t post_data_format = 0;
int32_t elem_out = 0;
int32_t node_out = 0;
// The sign tells the two kinds of list apart and the absolute value is the length of
// output_mat_ids; 0 means no list.
int32_t output_mat_count = 0;
int32_t* output_mat_ids = nullptr;
int32_t post_average = 0;
int32_t post_wide = 0;
int32_t post_surface_option = 0;
int32_t post_coil_option = 0;
int32_t post_coordinate_id = 0;
const _COORDINATE_SYSTEM* post_coordinate = nullptr;
int32_t post_fft = 0;
double post_initial_phase = 0.0;
double post_last_phase = 0.0;
double post_phase_interval = 0.0;
// Null until an FFT block has been read; owns its orders array.
_FFT_OUTPUT* fft_output = nullptr;

static const char* const block_name = "10_2_Output_Files";

// The numbers are the positions of the fields on the first card, so read_card_form can fill v[0]
// to v[9] in order. The JSON form uses the same slots by key.
enum : int32_t {
  SLOT_POST_DATA_FILE = 0,
  SLOT_ELEM_OUT = 1,
  SLOT_NODE_OUT = 2,
  SLOT_OUTPUT_MATS = 3,
  SLOT_AVERAGE = 4,
  SLOT_WIDE = 5,
  SLOT_SUF_OPTION = 6,
  SLOT_POST_COORDINATE = 7,
  SLOT_COIL_OPTION = 8,
  SLOT_POST_FFT = 9,
};

// Allowed values of the integer keys, the same in both forms.
static bool in_range(int32_t slot, int32_t value) {
  switch (slot) {
    case SLOT_ELEM_OUT:
    case SLOT_NODE_OUT:
    case SLOT_SUF_OPTION:
    case SLOT_COIL_OPTION:
      return is_flag(value);
    case SLOT_AVERAGE:
    case SLOT_POST_FFT:
      return value >= -1 && value <= 1;
    case SLOT_WIDE:
      return value >= 0 && value <= 2;
    case SLOT_POST_COORDINATE:
      return value >= 0;
    // The post format and the material slot pass here, as they have checks of their own:
    // is_post_data_format for the one, the TYPE test or read_mat_id_nos for the other.
    default:
      return true;
  }
}

static void free_fft_output() {
  if (fft_output == nullptr) return;
  // The orders go first, since they can be reached only through the record.
  free_and_null(&fft_output->orders);
  free_and_null(&fft_output);
}

// Releases an earlier record, so reading the block twice leaks nothing. The zeroed record starts
// with no orders and a null array.
static void new_fft_output() {
  free_fft_output();
  fft_output = QVX_CALLOC(_FFT_OUTPUT, 1);
}

// The FFT output takes its samples per period from the first output step
// set: fewer than 3 (or no set at all) cannot be transformed.
static bool too_few_fft_samples() {
  return first_output_step_interval() < 3;
}

static const char* const too_few_text = " Too few STEP_INTERVAL to convert FFT!\n";

// The transform takes the stored steps of static and transient runs; an AC
// run reads no output steps and solves one phasor.
static void refuse_fft_of_ac_run() {
  if (analysis_type.analysis_ac != 0)
    fail_invalid_argument("POST_FFT of \"10_2_Output_Files\" transforms the stored steps of static "
                          "and transient runs; an AC run solves one phasor and stores no steps.\n"
                          "Set POST_FFT (FFT_TYPE) to 0.\n");
}

// Runs after the other keys of the block, as it needs AVERAGE in its slot. FFT_TYPE goes into its
// slot as well and reaches post_fft only with store_values, so the code here tests v and not the
// globals.
static void read_fft_json(const Json::Value& block) {
  const Json::Value fft = block["POST_FFT"];
  refuse_fft_of_ac_run();
  if (too_few_fft_samples()) json_fatal_error(too_few_text, block);
  int32_t* v = card_values.ints;
  double* r = card_values.reals;
  if (!json_int_key(fft, "FFT_TYPE", &v[SLOT_POST_FFT]))
    json_fatal_error("No FFT_TYPE in POST_FFT keys found.\n", block);
  if (!in_range(SLOT_POST_FFT, v[SLOT_POST_FFT])) json_block_error("FFT_TYPE");
  // The array is shared and may hold numbers of earlier input; zeroing makes a key that is left
  // out count as 0.
  for (int32_t i = 0; i < 4; ++i) r[i] = 0.0;
  // Written as a negated comparison so that a NaN is refused too. The test applies only when the
  // key is present.
  if (json_number_key(fft, "FREQUENCY", &r[0]) && !(r[0] > 0.0)) json_block_error("FREQUENCY");
  json_number_key(fft, "INITIAL_PHASE", &r[1]);
  json_number_key(fft, "LAST_PHSE", &r[2]);
  const bool interval = json_number_key(fft, "PHASE_INTERVAL", &r[3]);
  if (interval && !(r[3] > 0.0)) json_block_error("PHASE_INTERVAL");
  std::vector<double> orders;
  json_double_array(fft, "ORDERS", orders);
  new_fft_output();
  fft_output->base_frequency = r[0];
  fft_output->order_count = static_cast<int32_t>(orders.size());
  fft_output->orders = double_calloc(orders.size(), __FILE__, __LINE__);
  for (size_t i = 0; i < orders.size(); ++i) fft_output->orders[i] = orders[i];
  // As on cards, the phases are taken only for an FFT output over phases;
  // stepping over them needs a positive interval.
  if (v[SLOT_AVERAGE] == 0 && v[SLOT_POST_FFT] != 0) {
    if (!interval) json_fatal_error("No PHASE_INTERVAL in POST_FFT keys found.\n", block);
    post_initial_phase = r[1];
    post_last_phase = r[2];
    post_phase_interval = r[3];
  }
  echo_json_key(block_name, "POST_FFT");
}

static void read_json_form() {
  if (!input_json.isMember(block_name)) {
    // The defaults set by read_output_files then stand, and the caller stores them.
    input_message("No '10_2_Output_Files' key found in JSON. Use default parameters instead.");
    return;
  }
  const Json::Value block = input_json[block_name];
  int32_t* v = card_values.ints;
  std::string message;
  if (read_format_value(block, "POST_DATA_FILE", v[SLOT_POST_DATA_FILE], is_post_data_format,
                        message)) {
    if (!message.empty())
      json_fatal_error(invalid_format_text("POST_DATA_FILE", message, is_post_data_format), block);
    echo_json_key(block_name, "POST_DATA_FILE");
  }
  const struct {
    const char* key;
    int32_t slot;
  } keys[] = {{"ELEM_OUT", SLOT_ELEM_OUT},      {"NODE_OUT", SLOT_NODE_OUT},
              {"AVERAGE", SLOT_AVERAGE},        {"WIDE", SLOT_WIDE},
              {"SUF_OPTION", SLOT_SUF_OPTION},  {"POST_COORDINATE", SLOT_POST_COORDINATE},
              {"COIL_OPTION", SLOT_COIL_OPTION}};
  // Remembers which keys were present, so that the second loop echoes just those, after all of
  // them have been through the range check.
  bool taken[sizeof(keys) / sizeof(keys[0])] = {};
  for (size_t i = 0; i < sizeof(keys) / sizeof(keys[0]); ++i) {
    taken[i] = json_int_key(block, keys[i].key, &v[keys[i].slot]);
    if (taken[i] && !in_range(keys[i].slot, v[keys[i].slot])) json_block_error(keys[i].key);
  }
  for (size_t i = 0; i < sizeof(keys) / sizeof(keys[0]); ++i)
    if (taken[i]) echo_json_key(block_name, keys[i].key);

  if (block.isMember("OUTPUT_MATS")) {
    const Json::Value mats = block["OUTPUT_MATS"];
    if (json_int_key(mats, "TYPE", &v[SLOT_OUTPUT_MATS])) {
      if (v[SLOT_OUTPUT_MATS] != 0 && v[SLOT_OUTPUT_MATS] != -1) json_block_error("TYPE");
      echo_json[block_name]["OUTPUT_MATS"]["TYPE"] = mats["TYPE"];
    }
    std::vector<int32_t> ids;
    json_int_array(mats, "OUTPUT_MAT_IDS", ids);
    if (!ids.empty())
      echo_json[block_name]["OUTPUT_MATS"]["OUTPUT_MAT_IDS"] = mats["OUTPUT_MAT_IDS"];
    const int32_t n = static_cast<int32_t>(ids.size());
    // Folds TYPE into the sign, the form the cards use: ids 4 and 7 with TYPE -1 give a count of
    // -2, with TYPE 0 or no TYPE a count of 2.
    output_mat_count = v[SLOT_OUTPUT_MATS] == -1 ? -n : n;
    output_mat_ids = int_calloc(ids.size(), __FILE__, __LINE__);
    for (size_t i = 0; i < ids.size(); ++i) output_mat_ids[i] = ids[i];
  }
  if (block.isMember("POST_FFT")) read_fft_json(block);
}

// The material slot is left out on purpose: it holds a TYPE in the JSON form but a signed count on
// cards, and output_mat_count is set where the list is read.
static void store_values() {
  const int32_t* v = card_values.ints;
  post_data_format = v[SLOT_POST_DATA_FILE];
  elem_out = v[SLOT_ELEM_OUT];
  node_out = v[SLOT_NODE_OUT];
  post_average = v[SLOT_AVERAGE];
  post_wide = v[SLOT_WIDE];
  post_surface_option = v[SLOT_SUF_OPTION];
  post_coordinate_id = v[SLOT_POST_COORDINATE];
  post_coil_option = v[SLOT_COIL_OPTION];
  post_fft = v[SLOT_POST_FFT];
}

// The sign of count is kept in output_mat_count while the absolute value gives the number of ids
// to read: -3 reads three ids. A list from an earlier call is released first, and a count of 0
// leaves the pointer null.
void read_mat_id_nos(int32_t count) {
  free_and_null(&output_mat_ids);
  output_mat_count = count;
  if (count == 0) return;
  // The most negative int32 has no absolute value: no such list exists.
  if (count == INT32_MIN) card_error(input_card_file);
  const int32_t n = count < 0 ? -count : count;
  // The count is held against the input before memory is taken for it.
  refuse_count_beyond_input(input_card_file, n);
  output_mat_ids = int_calloc(static_cast<size_t>(n), __FILE__, __LINE__);
  write_card_heading("* MAT_ID_NOS *\n");
  read_card_int_list(input_card_file, n, output_mat_ids);
  for (int32_t i = 0; i < n; ++i)
    if (output_mat_ids[i] < 1) card_error(input_card_file);
}

// Relies on store_values having run: it tests post_fft and post_average, because the cards read
// here overwrite the first slots of card_values.
static void read_fft_cards(Json::Value& out) {
  int32_t* v = card_values.ints;
  double* r = card_values.reals;
  refuse_fft_of_ac_run();
  if (too_few_fft_samples()) fail_invalid_argument(too_few_text);
  Json::Value& fft = out["POST_FFT"];
  fft["FFT_TYPE"] = post_fft;
  new_fft_output();
  write_card_heading("* FREQUENCY * NO_OUTPUT_FREQUENCY_ORDER *\n");
  read_card_values(input_card_file, "%lf %d", &r[0], &v[0]);
  // A negative order count announces no list at all.
  if (!(r[0] > 0.0) || v[0] < 0) card_error(input_card_file);
  fft_output->base_frequency = r[0];
  fft_output->order_count = v[0];
  fft["FREQUENCY"] = r[0];
  if (post_average == 0) {
    write_card_heading("* INITIAL_PHASE * LAST_PHSE * PHASE_INTERVAL \n");
    read_card_values(input_card_file, "%lf %lf %lf", &r[0], &r[1], &r[2]);
    // Equal first and last phases are allowed. The interval must be positive, as in the JSON form.
    if (r[1] < r[0] || !(r[2] > 0.0)) card_error(input_card_file);
    post_initial_phase = r[0];
    post_last_phase = r[1];
    post_phase_interval = r[2];
    fft["INITIAL_PHASE"] = r[0];
    fft["LAST_PHSE"] = r[1];
    fft["PHASE_INTERVAL"] = r[2];
  }
  const int32_t count = fft_output->order_count;
  // Without orders the array stays null from new_fft_output, and no ORDERS key is written.
  if (count == 0) return;
  refuse_count_beyond_input(input_card_file, count);
  fft_output->orders = double_calloc(static_cast<size_t>(count), __FILE__, __LINE__);
  // The card lists whole numbers, while the record keeps doubles because the JSON form takes any
  // number; so they are read as integers and converted one by one.
  std::vector<int32_t> orders(static_cast<size_t>(count));
  write_card_heading("* ORDERS *\n");
  read_card_int_list(input_card_file, count, orders.data());
  fft["ORDERS"] = Json::Value(Json::arrayValue);
  for (int32_t i = 0; i < count; ++i) {
    // Order 0 is refused; negative orders are accepted.
    if (orders[i] == 0) card_error(input_card_file);
    fft_output->orders[i] = orders[i];
    fft["ORDERS"].append(static_cast<double>(orders[i]));
  }
}

static void read_card_form() {
  int32_t* v = card_values.ints;
  write_card_heading(
      "* POST_DATA_FILE * ELEM_OUT * NODE_OUT * NUMBER_OUTPUT_MATS * AVERAGE * WIDE * SUF_OPTION "
      "* POST_COORDINATE * COIL_OPTION * POST_FFT *\n");
  read_card_values(input_card_file, "%d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3],
                   &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
  // All ten fields are tested before the error is raised, so nothing from a faulty card reaches
  // the globals or the JSON document.
  bool valid = is_post_data_format(v[SLOT_POST_DATA_FILE]);
  for (int32_t slot = SLOT_ELEM_OUT; slot <= SLOT_POST_FFT; ++slot)
    valid = valid && in_range(slot, v[slot]);
  if (!valid) card_error(input_card_file);
  Json::Value& out = input_json[block_name];
  // Written whatever their values: the converted document must give back
  // every setting the cards gave.
  out["POST_DATA_FILE"] = v[SLOT_POST_DATA_FILE];
  out["ELEM_OUT"] = v[SLOT_ELEM_OUT];
  out["NODE_OUT"] = v[SLOT_NODE_OUT];
  out["AVERAGE"] = v[SLOT_AVERAGE];
  out["WIDE"] = v[SLOT_WIDE];
  // These three default to 0 when the block is read, so leaving out a 0 loses nothing. ELEM_OUT
  // and NODE_OUT default to 1, and a 0 left out there would come back as 1.
  if (v[SLOT_SUF_OPTION] != 0) out["SUF_OPTION"] = v[SLOT_SUF_OPTION];
  if (v[SLOT_POST_COORDINATE] != 0) out["POST_COORDINATE"] = v[SLOT_POST_COORDINATE];
  if (v[SLOT_COIL_OPTION] != 0) out["COIL_OPTION"] = v[SLOT_COIL_OPTION];
  // Must come before the two readers below, which read further cards.
  store_values();
  read_mat_id_nos(v[SLOT_OUTPUT_MATS]);
  if (output_mat_count != 0) {
    Json::Value& mats = out["OUTPUT_MATS"];
    // Undoes the folding of the JSON form: a count of -2 becomes TYPE -1 with two ids.
    mats["TYPE"] = output_mat_count > 0 ? 0 : -1;
    mats["OUTPUT_MAT_IDS"] = Json::Value(Json::arrayValue);
    const int32_t n = output_mat_count > 0 ? output_mat_count : -output_mat_count;
    for (int32_t i = 0; i < n; ++i) mats["OUTPUT_MAT_IDS"].append(output_mat_ids[i]);
  }
  if (post_fft != 0) read_fft_cards(out);
}

// Sets the defaults, then lets one of the two forms overwrite them. The return value is always 0;
// bad input is reported through the error calls on the way.
int32_t read_output_files() {
  int32_t* v = card_values.ints;
  for (int32_t i = 0; i <= SLOT_POST_FFT; ++i) v[i] = 0;
  // A negative value stands for no format given by the input files block, and 0 is taken then.
  v[SLOT_POST_DATA_FILE] = input_files_post_format >= 0 ? input_files_post_format : 0;
  v[SLOT_ELEM_OUT] = 1;
  v[SLOT_NODE_OUT] = 1;
  // Cleared before either form runs, so a JSON block without OUTPUT_MATS does not keep the list of
  // an earlier read.
  output_mat_count = 0;
  free_and_null(&output_mat_ids);
  if (is_json_input()) {
    read_json_form();
    // The JSON form leaves its values in the slots, so they are stored here; the card form has to
    // store them midway and does so itself.
    store_values();
  } else {
    read_card_form();
  }
  return 0;
}

// Puts the globals back to their values at program start, which differ from the reading defaults:
// elem_out and node_out become 0 here but 1 at the next read. The pointers end up null, so a
// second call does no harm to them.
void free_post_settings() {
  post_data_format = 0;
  elem_out = 0;
  node_out = 0;
  output_mat_count = 0;
  free_and_null(&output_mat_ids);
  post_average = 0;
  post_wide = 0;
  post_surface_option = 0;
  post_coil_option = 0;
  post_coordinate_id = 0;
  post_coordinate = nullptr;
  post_fft = 0;
  post_initial_phase = 0.0;
  post_last_phase = 0.0;
  post_phase_interval = 0.0;
  free_fft_output();
  free_post_file_switches();
}
