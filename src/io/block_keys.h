// Key tables of the control blocks: one table per block says, for both
// forms of the input, which slot of card_values each key passes through,
// what JSON type it takes and which values are allowed.
//
// JSON form: a key is taken only when present with its kind's JSON type
// (the key check of the loaded document refuses any other type by name),
// checked at once, and echoed unchanged after the whole table was read. Card form: the
// value card fills the slots; the table checks them together and enters
// them into the converted document.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

enum BLOCK_KEY_KIND : int32_t {
  BLOCK_KEY_INT = 0,         // a JSON integer (integral, int32 range) -> card_values.ints[slot]
  BLOCK_KEY_NUMBER = 1,      // any JSON number -> card_values.reals[slot]
  BLOCK_KEY_EXPRESSION = 2,  // a number or an expression text, evaluated once -> reals[slot]
};

// Whether a value is allowed for its key.
typedef bool (*BLOCK_KEY_RANGE)(double value);

struct _BLOCK_KEY {
  const char* key;
  int32_t kind;             // BLOCK_KEY_KIND
  int32_t slot;             // index into the int or the real slots
  double json_default;      // put into the slot before a JSON block is read
  BLOCK_KEY_RANGE allowed;  // null: any value
};

// The slot of key as a double.
double block_key_value(const _BLOCK_KEY& key);

// Puts each key's JSON default into its slot.
void put_block_defaults(const _BLOCK_KEY* keys, int32_t count);

// Reads the keys of block (a JSON object, or null for none) in table order
// into their slots; a taken value that is not allowed ends the job through
// json_block_error(key), before any key of the table is echoed. Then copies
// every taken key unchanged to echo_json under echo_path + key. An
// expression that does not evaluate ends the job with its own report.
// Returns the number of keys taken.
int32_t read_json_block_keys(const Json::Value& block, const _BLOCK_KEY* keys, int32_t count,
                             const std::vector<std::string>& echo_path);

// Card form: true when every slot value of the table is allowed.
bool block_values_allowed(const _BLOCK_KEY* keys, int32_t count);

// Card form: target[key] = the slot value of each key of the table, as a
// JSON integer (BLOCK_KEY_INT) or real.
void enter_block_values(const _BLOCK_KEY* keys, int32_t count, Json::Value& target);

// Range helpers for the tables.
template <int LOW, int HIGH>
bool value_between(double value) {
  return value >= LOW && value <= HIGH;
}
template <int LOW>
bool value_at_least(double value) {
  return value >= LOW;
}
