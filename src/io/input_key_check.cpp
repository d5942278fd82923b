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

// What a value is, as a message names it.
static const char* json_kind_name(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return "a null value";
    case Json::booleanValue:
      return "a boolean";
    case Json::intValue:
    case Json::uintValue:
      return "an integer";
    case Json::realValue:
      return value.isIntegral() ? "an integer" : "a real number";
    case Json::stringValue:
      return "a text";
    case Json::arrayValue:
      return "an array";
    case Json::objectValue:
      return "an object";
  }
  return "a value";
}

static const char* input_key_type_name(int32_t type) {
  static const char* const names[INPUT_KEY_TYPE_COUNT] = {"an integer",
                                                          "a number",
                                                          "a number or an expression text",
                                                          "a text",
                                                          "an integer code or its name",
                                                          "an array (or a single number)",
                                                          "an object",
                                                          "an array of objects"};
  return names[type];
}

// Whether a value of this JSON kind can be what a key of type takes. Lenient
// where readers are: a number stands for a text, a single number for an
// array, one object for an array of one object; a value that passes may
// still be refused by its reader (an integer code beyond the known ones, an
// array of the wrong length).
static bool json_kind_fits(const Json::Value& value, int32_t type) {
  const bool number = value.isNumeric() && !value.isBool();
  switch (type) {
    case INPUT_KEY_INTEGER:
      return number && value.isIntegral();
    case INPUT_KEY_NUMBER:
      return number;
    case INPUT_KEY_EXPRESSION:
      return number || value.isString();
    case INPUT_KEY_TEXT:
      return number || value.isString();
    case INPUT_KEY_CODE:
      return (number && value.isIntegral()) || value.isString();
    case INPUT_KEY_ARRAY:
      return value.isArray() || number || value.isString();
    case INPUT_KEY_OBJECT:
      return value.isObject();
    case INPUT_KEY_OBJECT_ARRAY:
      return value.isArray() || value.isObject();
  }
  return true;
}

// A value of another JSON type would count as absent and leave the key at its
// default without a word ("STATIC": true runs no analysis).
static void check_key_type(const Json::Value& value, const _INPUT_KEY& key,
                           const std::string& place) {
  if (key.role != INPUT_KEY_READ || json_kind_fits(value, key.type)) return;
  json_key_error(std::string("%s in ") + place + " is " + json_kind_name(value) +
                     ", which is not of its type: the key takes " + input_key_type_name(key.type) +
                     ".",
                 key.name);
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
    check_key_type(*member, *key, place);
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
    check_key_type(*member, *key, "the control input");
    if (key->nested != nullptr) check_nested(*member, *key->nested, name);
  }
}

// Finds target among the members of object (a member, an element of an array
// member, or an element of such an element); true with *key its member's
// name.
static bool holds_member(const Json::Value& object, const Json::Value* target, std::string* key) {
  for (auto member = object.begin(); member != object.end(); ++member) {
    bool found = &*member == target;
    if (member->isArray())
      for (const Json::Value& element : *member) {
        found = found || &element == target;
        if (element.isArray())
          for (const Json::Value& inner : element) found = found || &inner == target;
      }
    if (found) {
      *key = member.name();
      return true;
    }
  }
  return false;
}

static bool find_place(const Json::Value& object, const _INPUT_KEY_TABLE* table,
                       const std::string& place, const Json::Value* target, std::string* out);

static bool find_nested_place(const Json::Value& value, const _INPUT_KEY_TABLE* table,
                              const std::string& place, const Json::Value* target,
                              std::string* out) {
  if (value.isObject()) return find_place(value, table, place, target, out);
  if (!value.isArray()) return false;
  for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
    if (!value[i].isObject()) continue;
    const std::string element_place = table != nullptr ? entry_place(place, value[i], i, *table)
                                                       : place + " entry " + std::to_string(i + 1);
    if (find_place(value[i], table, element_place, target, out)) return true;
  }
  return false;
}

static bool find_place(const Json::Value& object, const _INPUT_KEY_TABLE* table,
                       const std::string& place, const Json::Value* target, std::string* out) {
  std::string key;
  if (holds_member(object, target, &key)) {
    *out = place;
    return true;
  }
  for (auto member = object.begin(); member != object.end(); ++member) {
    if (!member->isObject() && !member->isArray()) continue;
    const _INPUT_KEY* entry = table != nullptr ? find_input_key(*table, member.name()) : nullptr;
    const _INPUT_KEY_TABLE* nested = entry != nullptr ? entry->nested : nullptr;
    const std::string inner = place.empty() ? member.name() : place + " / " + member.name();
    if (find_nested_place(*member, nested, inner, target, out)) return true;
  }
  return false;
}

std::string input_place_of(const Json::Value& document, const Json::Value& value) {
  std::string place;
  if (document.isObject() && find_place(document, &control_input_keys(), "", &value, &place))
    return place;
  return "";
}
