// Range-checked JSON values and one-line cards of the field-source block.
#include "source/source_values.h"

#include <cmath>

#include "io/card_reader.h"
#include "io/json_input.h"

// Two groups of readers fill the shared scratch slots of card_values. The JSON readers look up a
// key, test its type, store the value in a fixed slot and only then check its range. The card
// readers echo a heading and the raw line, set a template, then convert one token per call in the
// template's order. Since the readers reuse the same slots, a caller must take its values before
// the next read.
bool json_int_member(const Json::Value& object, const std::string& key, int32_t* value) {
  if (!object.isObject() || !object.isMember(key)) return false;
  const Json::Value& member = object[key];
  // 3.0 passes and is stored as 3; 3.5 and 3000000000 fail, which the caller cannot tell from a
  // missing key.
  if (!member.isInt()) return false;  // within int32, or a real with an integral value there
  *value = member.asInt();
  return true;
}

static bool json_number_member(const Json::Value& object, const std::string& key,
                               double* value) {
  // isObject comes first because isMember asserts on a value that is neither an object nor null.
  if (!object.isObject() || !object.isMember(key)) return false;
  const Json::Value& member = object[key];
  if (!member.isNumeric()) return false;
  *value = member.asDouble();
  return true;
}

// Stores an integer member in int slot `slot` (0-based), then checks it.
template <typename Valid>
static int32_t read_int_slot(const Json::Value& object, const std::string& key, int slot,
                             Valid valid) {
  int32_t value = 0;
  // On 0 the slot still holds whatever an earlier read left there.
  if (!json_int_member(object, key, &value)) return 0;
  card_values.ints[slot] = value;
  if (!valid(value)) json_block_error(key);
  return 1;
}

static int32_t read_factor_slot(const Json::Value& object, const std::string& key, int slot) {
  double value = 0.0;
  if (!json_number_member(object, key, &value)) return 0;
  card_values.reals[slot] = value;
  // The negated test also catches NaN, which value < 1.0 would let through; exactly 1.0 passes.
  if (!(value >= 1.0)) json_block_error(key);
  return 1;
}

int32_t json_read_positive_int(const Json::Value& object, const std::string& key) {
  return read_int_slot(object, key, 0, [](int32_t v) { return v > 0; });
}
// Names count slots from 1, arguments from 0, so this fills ints[1]. The result is dropped, so a
// default must be in the slot before the call.
void json_read_positive_int_2(const Json::Value& object, const std::string& key) {
  read_int_slot(object, key, 1, [](int32_t v) { return v > 0; });
}
void json_read_nonnegative_int_3(const Json::Value& object, const std::string& key) {
  read_int_slot(object, key, 2, [](int32_t v) { return v >= 0; });
}
void json_read_int_4(const Json::Value& object, const std::string& key) {
  read_int_slot(object, key, 3, [](int32_t v) { return v >= 0; });
}
void json_read_flag_5(const Json::Value& object, const std::string& key) {
  read_int_slot(object, key, 4, [](int32_t v) { return v == 0 || v == 1; });
}
int32_t json_read_factor_1(const Json::Value& object, const std::string& key) {
  return read_factor_slot(object, key, 0);
}
int32_t json_read_factor_2(const Json::Value& object, const std::string& key) {
  return read_factor_slot(object, key, 1);
}

// Heading and raw card to the echo, then the template for the conversions.
void begin_source_card(const char* heading, const char* format) {
  write_card_heading(heading);
  // The buffer must still hold this card, so no other card may be read before this call.
  write_card_heading(card_line_buffer);
  set_card_format(format);
}

void read_wgmode_line(_BLOCKED_FILE* file, std::string& keyword) {
  begin_source_card("*WGMODE  *SERIES_ID * SMAT_ID * COORD_ID * TYPE * MATCHING *\n",
             "%s %d %d %d %d %d");
  convert_card_value(file, &keyword);
  // The five passes match the five %d: SERIES_ID lands in ints[0], MATCHING in ints[4].
  for (int k = 0; k < 5; ++k) convert_card_value(file, &card_values.ints[k]);
}

void read_circuit_line(_BLOCKED_FILE* file, std::string& keyword) {
  begin_source_card("*CIRCUIT *\n", "%s");
  convert_card_value(file, &keyword);
}

void read_network_line(_BLOCKED_FILE* file, std::string& keyword) {
  begin_source_card("*NETWORK * REGION_FACTOR * REGION_PARALLEL *\n", "%s %lf %lf");
  convert_card_value(file, &keyword);
  convert_card_value(file, &card_values.reals[0]);
  convert_card_value(file, &card_values.reals[1]);
}

void read_end_of_source_line(_BLOCKED_FILE* file, std::string& keyword) {
  begin_source_card("*END of SOURCE *\n", "%s");
  convert_card_value(file, &keyword);
}

void read_iter_line(_BLOCKED_FILE* file, std::string& keyword, std::string& file_name) {
  begin_source_card("*ITER * FILE_NAME *\n", "%s %s");
  convert_card_value(file, &keyword);
  // The name goes to the caller's string, not to a shared slot.
  convert_card_value(file, &file_name);
}
