// Block "10_3_Post_Files": which native result files the run writes.
#include <cstdio>
#include <cstdlib>

#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "basic/failure.h"
#include "io/post_settings.h"

// Reads the twelve switches of block 10_3 into card_values.ints, one slot per key, and turns the
// slots into the post_file globals. The JSON and the card reader fill the same slots in the order
// of post_file_keys, so the derivation in read_post_files need not know which form was read. The
// derivation looks at analysis_type and post_data_format, which have to be set by then. The card
// form also enters its values into input_json; the JSON form echoes the keys it was given.
int32_t post_file_mesh = 0;
int32_t post_file_elem = 0;
int32_t post_file_current = 0;
int32_t post_file_magnetic = 0;
int32_t post_file_magnetization = 0;
int32_t post_file_e = 0;
int32_t post_file_force_j_b = 0;
int32_t post_file_force_nodal = 0;
int32_t post_file_force_nodal_negative = 0;
int32_t post_file_force_j_b_negative = 0;
int32_t post_file_disp = 0;
int32_t post_file_heat = 0;
int32_t post_file_iron_loss = 0;
int32_t post_file_coil_force = 0;

static const char* const block_name = "10_3_Post_Files";

// The keys in card column order with their allowed ranges.
struct _POST_FILE_KEY {
  const char* key;
  int32_t low;
  int32_t high;
};
// A key's position here is its slot number, so this order must match the SLOT_ names below and the
// columns of the card. A negative low bound means the sign carries information of its own.
static const _POST_FILE_KEY post_file_keys[] = {
    {"MESH", 0, 1},           {"CURRENT", 0, 2},   {"MAGNETIC", -1, 3}, {"FORCE_J_B", -2, 2},
    {"FORCE_NODAL", -2, 2},   {"DISP", -1, 1},     {"ELEM", 0, 2},      {"HEAT", 0, 2},
    {"MAGNETIZATION", -1, 5}, {"IRON_LOSS", 0, 2}, {"E", 0, 2},         {"COIL_FORCE", 0, 1},
};
static constexpr int32_t key_count = sizeof(post_file_keys) / sizeof(post_file_keys[0]);
static_assert(key_count == 12, "block 10_3 has twelve switches");

// Counted from 0 in table order: SLOT_ELEM is 6, the row of ELEM and v[6] on the card.
enum : int32_t {
  SLOT_MESH,
  SLOT_CURRENT,
  SLOT_MAGNETIC,
  SLOT_FORCE_J_B,
  SLOT_FORCE_NODAL,
  SLOT_DISP,
  SLOT_ELEM,
  SLOT_HEAT,
  SLOT_MAGNETIZATION,
  SLOT_IRON_LOSS,
  SLOT_E,
  SLOT_COIL_FORCE,
};

static bool in_range(int32_t slot, int32_t value) {
  return value >= post_file_keys[slot].low && value <= post_file_keys[slot].high;
}

static void read_json_form() {
  // Without the block the slots keep the zeros set by read_post_files, so all switches come out 0.
  if (!input_json.isMember(block_name)) {
    input_message("No '10_3_Post_Files' key found in JSON. Use default parameters instead.");
    return;
  }
  const Json::Value block = input_json[block_name];
  bool taken[key_count] = {};
  for (int32_t i = 0; i < key_count; ++i) {
    taken[i] = json_int_key(block, post_file_keys[i].key, &card_values.ints[i]);
    if (taken[i] && !in_range(i, card_values.ints[i])) json_block_error(post_file_keys[i].key);
  }
  // Echoed in a second pass: one value out of range ends the job before a key is echoed.
  for (int32_t i = 0; i < key_count; ++i)
    if (taken[i]) echo_json_key(block_name, post_file_keys[i].key);
}

static void read_card_form() {
  int32_t* v = card_values.ints;
  write_card_heading(
      "* MESH * CURRENT * MAGNETIC * FORCE_J_B * FORCE_NODAL * DISP * ELEM * HEAT * "
      "MAGNETIZATION * IRON_LOSS *   E   * COIL_FORCE *\n");
  read_card_values(input_card_file, "%d %d %d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2],
                   &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]);
  for (int32_t i = 0; i < key_count; ++i)
    if (!in_range(i, v[i])) card_error(input_card_file);
  // Every switch goes into the converted document, MESH 0 or not: reading
  // it back must give the same switches.
  Json::Value& out = input_json[block_name];
  // The values go out as given, before signs are split off or switches dropped for the analysis.
  for (int32_t i = 0; i < key_count; ++i) out[post_file_keys[i].key] = v[i];
}

int32_t read_post_files() {
  // card_values is scratch space shared with other block readers; their leftovers must not pass
  // for switches.
  for (int32_t i = 0; i < key_count; ++i) card_values.ints[i] = 0;
  if (is_json_input())
    read_json_form();
  else
    read_card_form();
  const int32_t* v = card_values.ints;
  const _ANALYSIS_TYPE& a = analysis_type;
  post_file_mesh = v[SLOT_MESH];
  post_file_current = v[SLOT_CURRENT];
  post_file_magnetic = v[SLOT_MAGNETIC];
  // Heat conduction has no electric field: an E asked for would get no record.
  if (a.analysis_thermal != 0 && v[SLOT_E] != 0)
    fail_invalid_argument(
        "E of \"10_3_Post_Files\" has no record in the steady heat-conduction analysis (STATIC "
        "4).\nSet E 0: HEAT 1 writes the TEMP record (heat flux and temperature).\n");
  // In other analyses E becomes 0 without a message.
  post_file_e =
      (a.analysis_ac_4 != 0 || a.analysis_variant != 0 || a.analysis_electric != 0) ? v[SLOT_E] : 0;
  // The card form of block 11 tests this switch to decide whether evaluation-point cards follow,
  // so this block has to be read first.
  post_file_coil_force = v[SLOT_COIL_FORCE];
  // Size and sign are stored apart: -2 gives 2 with the negative flag 1, 2 gives 2 with flag 0.
  post_file_force_j_b = std::abs(v[SLOT_FORCE_J_B]);
  post_file_force_j_b_negative = v[SLOT_FORCE_J_B] < 0 ? 1 : 0;
  post_file_force_nodal = std::abs(v[SLOT_FORCE_NODAL]);
  post_file_force_nodal_negative = v[SLOT_FORCE_NODAL] < 0 ? 1 : 0;
  post_file_disp = a.motion_present != 0 ? v[SLOT_DISP] : 0;
  post_file_elem = v[SLOT_ELEM];
  post_file_heat = v[SLOT_HEAT];
  post_file_magnetization = v[SLOT_MAGNETIZATION];
  post_file_iron_loss = v[SLOT_IRON_LOSS];
  // Without a post format there are no outside post files to carry these.
  if (post_data_format == 0) {
    // MESH 1 without a post format ends as 0 here, while the converted document keeps the 1.
    post_file_force_j_b = 0;
    post_file_force_nodal = 0;
    post_file_disp = 0;
    post_file_mesh = 0;
    post_file_elem = 0;
    post_file_current = 0;
    post_file_magnetic = 0;
  }
  return 0;
}

void free_post_file_switches() {
  post_file_mesh = 0;
  post_file_elem = 0;
  post_file_current = 0;
  post_file_magnetic = 0;
  post_file_magnetization = 0;
  post_file_e = 0;
  post_file_force_j_b = 0;
  post_file_force_nodal = 0;
  post_file_force_nodal_negative = 0;
  post_file_force_j_b_negative = 0;
  post_file_disp = 0;
  post_file_heat = 0;
  post_file_iron_loss = 0;
  post_file_coil_force = 0;
}
