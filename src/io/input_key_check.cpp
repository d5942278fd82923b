// The unknown-key check of a JSON control input against the key tables.
#include <string>

#include "io/input_keys.h"
#include "io/json_input.h"

const _INPUT_KEY* find_input_key(const _INPUT_KEY_TABLE& table, const std::string& name) {
  for (int32_t i = 0; i < table.count; ++i)
    if (name == table.keys[i].name) return &table.keys[i];
  return nullptr;
}

std::string accepted_input_keys(const _INPUT_KEY_TABLE& table) {
  std::string list;
  for (int32_t i = 0; i < table.count; ++i) {
    if (i > 0) list += ", ";
    list += table.keys[i].name;
  }
  return list;
}

static void check_object(const Json::Value& object, const _INPUT_KEY_TABLE& table,
                         const std::string& place);

// "<place> / NAME entry 3 (MAT_ID 3)": one element of an array of objects.
static std::string entry_place(const std::string& place, const Json::Value& element,
                               Json::ArrayIndex index, const _INPUT_KEY_TABLE& table) {
  std::string text = place + " entry " + std::to_string(index + 1);
  if (table.entry_id != nullptr && element.isMember(table.entry_id) &&
      element[table.entry_id].isInt())
    text += std::string(" (") + table.entry_id + " " +
            std::to_string(element[table.entry_id].asInt()) + ")";
  return text;
}

// The nested table applies to an object, and to each object of an array
// (a reader that takes one object also takes it as the only element).
static void check_nested(const Json::Value& value, const _INPUT_KEY_TABLE& table,
                         const std::string& place) {
  if (value.isObject()) {
    check_object(value, table, place);
  } else if (value.isArray()) {
    for (Json::ArrayIndex i = 0; i < value.size(); ++i)
      if (value[i].isObject())
        check_object(value[i], table, entry_place(place, value[i], i, table));
  }
}

static void check_object(const Json::Value& object, const _INPUT_KEY_TABLE& table,
                         const std::string& place) {
  for (auto member = object.begin(); member != object.end(); ++member) {
    const std::string name = member.name();
    const _INPUT_KEY* key = find_input_key(table, name);
    if (key == nullptr) {
      if (name == input_comment_key) continue;
      // The key takes the place of the first "%s" of the message.
      json_key_error("unknown key \"%s\" in " + place +
                         "; the keys accepted there: " + accepted_input_keys(table) + ".",
                     name);
    }
    if (key->nested != nullptr)
      check_nested(*member, *key->nested, place.empty() ? name : place + " / " + name);
  }
}

void check_input_keys(const Json::Value& document) {
  if (!document.isObject()) return;
  const _INPUT_KEY_TABLE& table = control_input_keys();
  for (auto member = document.begin(); member != document.end(); ++member) {
    const std::string name = member.name();
    const _INPUT_KEY* key = find_input_key(table, name);
    if (key == nullptr) {
      if (name == input_comment_key) continue;
      json_key_error("unknown block \"%s\" in the control input; the blocks accepted there: " +
                         accepted_input_keys(table) + ".",
                     name);
    }
    if (key->nested != nullptr) check_nested(*member, *key->nested, name);
  }
}
