// Block "10_1_Input_Files" and the format values of blocks 10_1 and 10_2.
#include "io/input_files.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/mesh_input_settings.h"

// Reads the block that names the mesh source, from JSON or from one card, and derives the mesh
// settings from it. Both forms check their values and leave them in the same five slots of the
// shared card_values.ints, which read_input_files zeroes first and converts afterwards, so
// defaults and derived values are the same for either form. The analysis type must already be
// known, because its motion_sliding decides which NO_MESH values pass and how many meshes result.
// The post format bypasses the slots and is kept here, with -1 for none given.
int32_t input_files_post_format = -1;

static const char* const block_name = "10_1_Input_Files";

// Indices into card_values.ints in the order of the card's columns. They must stay contiguous, as
// read_input_files clears from the first to the last.
enum : int32_t {
  SLOT_INPUT_MESH_FILE = 0,
  SLOT_UNIT = 1,
  SLOT_NO_MESH = 2,
  SLOT_MESHLESS = 3,
  SLOT_NO_MESH_SYMMETRY = 4,
};

// Folded form of a format name: trimmed, lower case, '-' and ' ' as '_'.
static std::string normalised_format_name(const std::string& text) {
  // Text of blanks alone leaves begin equal to end and gives an empty name. The casts to unsigned
  // char are needed because the character functions are undefined for negative values.
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  std::string name = text.substr(begin, end - begin);
  // Each character is folded by itself, so " Ab-C  D " becomes "ab_c__d" with both inner blanks
  // kept as underscores.
  for (char& c : name) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '-' || c == ' ') c = '_';
  }
  return name;
}

// A sign is no digit, and empty text gives false, so both are looked up as names and not converted
// to a number.
static bool all_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool read_format_value(const Json::Value& object, const std::string& key, int32_t& code,
                       bool (*accepts)(int32_t), std::string& message) {
  // The object test comes first because isMember of the JSON library does not accept a text or a
  // number.
  if (!object.isObject() || !object.isMember(key)) return false;
  const Json::Value& member = object[key];
  int32_t found = 0;
  bool in_range = true;
  if (member.isString()) {
    const std::string name = normalised_format_name(member.asString());
    if (all_digits(name)) {
      // Digits beyond int32 name no format: refused like any unknown code.
      const unsigned long long value = std::strtoull(name.c_str(), nullptr, 10);
      // Ten is the length of 2147483647. "2147483648" passes the length test but fails on value,
      // while a text of eleven digits is refused even if it begins with zeros. On overflow
      // strtoull returns its largest value, which fails as well.
      in_range = name.size() <= 10 && value <= 2147483647ULL;
      if (in_range) found = static_cast<int32_t>(value);
    } else {
      const auto entry = format_codes.find(name);
      if (entry == format_codes.end()) {
        message = "Unknown " + key +
                  " value. Use enum number or a known name (e.g. IDEAS, NATIVE, NASTRAN, ...).";
        return true;
      }
      found = entry->second;
    }
  } else if (member.isInt()) {
    found = member.asInt();
  } else {
    message = key + " must be a string or integer.";
    return true;
  }
  // The range is tested first, so accepts is not asked about the 0 that found still holds for an
  // out-of-range number.
  if (!in_range || !accepts(found)) {
    message = "Unsupported " + key + " for this block.";
    return true;
  }
  code = found;
  return true;
}

std::string invalid_format_text(const std::string& key, const std::string& reason,
                                bool (*accepts)(int32_t)) {
  return "Invalid " + key + ". " + reason + " Allowed examples: " + accepted_format_names(accepts) +
         ".";
}

// 0 means not given. With motion_sliding at 1, values from 2 up pass as well; 1 and negative
// values are refused in every case.
static bool no_mesh_valid(int32_t no_mesh) {
  return no_mesh == 0 || (analysis_type.motion_sliding == 1 && no_mesh >= 2);
}

static void read_json_form() {
  if (!input_json.isMember(block_name)) {
    input_message("No '10_1_Input_Files' key found in JSON. Use default parameters instead.");
    return;
  }
  const Json::Value block = input_json[block_name];
  int32_t* v = card_values.ints;
  if (json_int_key(block, "MESHLESS", &v[SLOT_MESHLESS])) {
    if (!is_flag(v[SLOT_MESHLESS])) json_block_error("MESHLESS");
    echo_json_key(block_name, "MESHLESS");
  }
  std::string message;
  // Without the key the slot keeps the 0 set by read_input_files. A true result only says that the
  // key is present, so message has to be tested before the value is used.
  const bool has_format = read_format_value(block, "INPUT_MESH_FILE", v[SLOT_INPUT_MESH_FILE],
                                            is_input_mesh_format, message);
  if (!message.empty())
    json_fatal_error(invalid_format_text("INPUT_MESH_FILE", message, is_input_mesh_format), block);
  if (has_format) echo_json_key(block_name, "INPUT_MESH_FILE");
  const bool has_unit = json_int_key(block, "UNIT", &v[SLOT_UNIT]);
  if (has_unit && (v[SLOT_UNIT] < 0 || v[SLOT_UNIT] > 2)) json_block_error("UNIT");
  // A block that is present must give at least one of the two keys; MESHLESS or NO_MESH alone ends
  // the job, whereas leaving out the whole block is accepted.
  if (!has_format && !has_unit) json_fatal_error("No INPUT_MESH_FILE or UNIT keys found.", block);
  const bool has_no_mesh = json_int_key(block, "NO_MESH", &v[SLOT_NO_MESH]);
  if (has_no_mesh && !no_mesh_valid(v[SLOT_NO_MESH])) json_block_error("NO_MESH");
  const bool has_symmetry = json_int_key(block, "NO_MESH_SYMMETRY", &v[SLOT_NO_MESH_SYMMETRY]);
  if (has_symmetry && v[SLOT_NO_MESH_SYMMETRY] < 0) json_block_error("NO_MESH_SYMMETRY");
  if (has_unit) echo_json_key(block_name, "UNIT");
  if (has_no_mesh) echo_json_key(block_name, "NO_MESH");
  if (has_symmetry) echo_json_key(block_name, "NO_MESH_SYMMETRY");
  // A post format here belongs to the post output, never to the mesh.
  message.clear();
  int32_t post_format = 0;
  if (read_format_value(block, "POST_DATA_FILE", post_format, is_post_data_format, message)) {
    if (!message.empty())
      json_fatal_error(invalid_format_text("POST_DATA_FILE", message, is_post_data_format), block);
    input_files_post_format = post_format;
    echo_json_key(block_name, "POST_DATA_FILE");
  }
}

static void read_card_form() {
  int32_t* v = card_values.ints;
  write_card_heading("* INPUT_MESH_FILE *  UNIT  * NO_MESH *  MESHLESS * NO_MESH_SYMMETRY *\n");
  read_card_values(input_card_file, "%d %d %d %d %d", &v[SLOT_INPUT_MESH_FILE], &v[SLOT_UNIT],
                   &v[SLOT_NO_MESH], &v[SLOT_MESHLESS], &v[SLOT_NO_MESH_SYMMETRY]);
  // The limits are those of the JSON form, but one test covers the whole card, so the error does
  // not single out a column.
  if (!is_input_mesh_format(v[SLOT_INPUT_MESH_FILE]) || v[SLOT_UNIT] < 0 || v[SLOT_UNIT] > 2 ||
      !no_mesh_valid(v[SLOT_NO_MESH]) || !is_flag(v[SLOT_MESHLESS]) || v[SLOT_NO_MESH_SYMMETRY] < 0)
    card_error(input_card_file);
  // Stores the card as a JSON block, creating it if needed, so that write_converted_json can later
  // be handed card input in the same shape as JSON input.
  Json::Value& out = input_json[block_name];
  out["INPUT_MESH_FILE"] = v[SLOT_INPUT_MESH_FILE];
  out["UNIT"] = v[SLOT_UNIT];
  out["NO_MESH"] = v[SLOT_NO_MESH];
  out["MESHLESS"] = v[SLOT_MESHLESS];
  out["NO_MESH_SYMMETRY"] = v[SLOT_NO_MESH_SYMMETRY];
}

int32_t read_input_files() {
  // These zeros are the defaults for keys the JSON form does not find, and for all five when the
  // block is absent.
  for (int32_t i = SLOT_INPUT_MESH_FILE; i <= SLOT_NO_MESH_SYMMETRY; ++i) card_values.ints[i] = 0;
  input_files_post_format = -1;
  if (is_json_input())
    read_json_form();
  else
    read_card_form();
  const int32_t* v = card_values.ints;
  input_mesh_format = v[SLOT_INPUT_MESH_FILE];
  mesh_unit = v[SLOT_UNIT];
  // Without sliding motion there is one mesh. Otherwise NO_MESH 0 or 2 gives 2 meshes, and 5 gives
  // 5.
  if (analysis_type.motion_sliding == 0)
    mesh_count = 1;
  else
    mesh_count = v[SLOT_NO_MESH] >= 3 ? v[SLOT_NO_MESH] : 2;
  meshless = v[SLOT_MESHLESS];
  // A symmetry value of 0 stands for not given and becomes the neutral factor 1.0; 4 becomes 4.0.
  mesh_symmetry_factor = v[SLOT_NO_MESH_SYMMETRY] == 0 ? 1.0 : v[SLOT_NO_MESH_SYMMETRY];
  return 0;
}

// Leaves mesh_count at 0, which read_input_files never produces, while the symmetry factor returns
// to 1.0 and not to 0.
void free_input_files() {
  input_mesh_format = 0;
  mesh_unit = 0;
  mesh_count = 0;
  meshless = 0;
  mesh_symmetry_factor = 1.0;
  input_files_post_format = -1;
}
