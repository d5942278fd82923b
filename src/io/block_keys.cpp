// Key tables of the control blocks: JSON reading, card checks and entries.
#include "io/block_keys.h"

#include <cmath>

#include "basic/failure.h"
#include "io/card_reader.h"
#include "io/json_input.h"

// Moves control-block values between JSON and the shared slots of card_values, driven by key
// tables. For JSON input the defaults are put in first, then read_json_block_keys overwrites the
// slots of the keys it finds and echoes them. For card input the slots are already filled, and the
// table only checks them and enters them into a document. The kind of a key decides which of the
// two slot arrays it uses, so both forms reach a value the same way.
static int32_t* int_slot(const _BLOCK_KEY& key) {
  QVX_CHECK(key.slot >= 0 && key.slot < CARD_INT_SLOTS);
  return &card_values.ints[key.slot];
}

static double* real_slot(const _BLOCK_KEY& key) {
  QVX_CHECK(key.slot >= 0 && key.slot < CARD_REAL_SLOTS);
  return &card_values.reals[key.slot];
}

double block_key_value(const _BLOCK_KEY& key) {
  return key.kind == BLOCK_KEY_INT ? *int_slot(key) : *real_slot(key);
}

// Has to run before read_json_block_keys, which leaves the slot of an absent key as it is. Integer
// defaults lose any fraction in the cast.
void put_block_defaults(const _BLOCK_KEY* keys, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (keys[i].kind == BLOCK_KEY_INT)
      *int_slot(keys[i]) = static_cast<int32_t>(keys[i].json_default);
    else
      *real_slot(keys[i]) = keys[i].json_default;
  }
}

// Takes key from block into its slot when it has the kind's JSON type.
static bool take_key(const Json::Value& block, const _BLOCK_KEY& key) {
  if (!block.isMember(key.key)) return false;
  const Json::Value& member = block[key.key];
  switch (key.kind) {
    case BLOCK_KEY_INT:
      // A real with an integral value in range also counts as an integer, so 3.0 is taken as 3,
      // while 3.5 leaves the slot unchanged.
      if (!member.isInt()) return false;
      *int_slot(key) = member.asInt();
      return true;
    case BLOCK_KEY_NUMBER:
      if (!member.isDouble()) return false;
      *real_slot(key) = member.asDouble();
      // A number beyond the double range: refused, as cards refuse it.
      if (!std::isfinite(*real_slot(key))) json_key_error("%s is not a finite number.", key.key);
      return true;
    case BLOCK_KEY_EXPRESSION:
      *real_slot(key) = json_expression_value(block, key.key);
      return true;
  }
  QVX_CHECK(!"unknown block key kind");
  return false;
}

int32_t read_json_block_keys(const Json::Value& block, const _BLOCK_KEY* keys, int32_t count,
                             const std::vector<std::string>& echo_path) {
  if (block.isNull()) return 0;
  std::vector<const char*> taken;
  for (int32_t i = 0; i < count; ++i) {
    if (!take_key(block, keys[i])) continue;
    if (keys[i].allowed != nullptr && !keys[i].allowed(block_key_value(keys[i])))
      json_block_error(keys[i].key);
    taken.push_back(keys[i].key);
  }
  // Returns before the path is walked, because indexing echo_json creates missing members and
  // would leave empty objects in the echo.
  if (taken.empty()) return 0;
  Json::Value* target = &echo_json;
  for (const std::string& name : echo_path) target = &(*target)[name];
  for (const char* key : taken) (*target)[key] = block[key];
  return static_cast<int32_t>(taken.size());
}

bool block_values_allowed(const _BLOCK_KEY* keys, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (keys[i].allowed != nullptr && !keys[i].allowed(block_key_value(keys[i]))) return false;
  return true;
}

// The two branches keep the JSON type: an integer slot is entered as an integer, not as a real.
void enter_block_values(const _BLOCK_KEY* keys, int32_t count, Json::Value& target) {
  for (int32_t i = 0; i < count; ++i) {
    if (keys[i].kind == BLOCK_KEY_INT)
      target[keys[i].key] = *int_slot(keys[i]);
    else
      target[keys[i].key] = *real_slot(keys[i]);
  }
}
