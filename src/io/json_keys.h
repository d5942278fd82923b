// Typed reading of single keys of a JSON block, shared by the block readers:
// a key counts only when its value has the type the key expects. A value of
// another type never reaches them in a loaded document: the key check
// (io/input_keys.h) refuses it by name first.
#pragma once

#include <json/json.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "basic/failure.h"
#include "io/json_input.h"

// An integer key: a JSON integer, or a real without fraction, in the int32
// range (booleans and texts do not count). True and *out set when it counts.
inline bool json_int_key(const Json::Value& object, const char* key, int32_t* out) {
  if (!object.isObject() || !object.isMember(key)) return false;
  const Json::Value& member = object[key];
  if (!member.isInt()) return false;
  *out = member.asInt();
  return true;
}

// A number key: a JSON integer or real (not a text, not a boolean). A
// number beyond the double range is refused as cards refuse it.
inline bool json_number_key(const Json::Value& object, const char* key, double* out) {
  if (!object.isObject() || !object.isMember(key)) return false;
  const Json::Value& member = object[key];
  if (!member.isNumeric() || member.isBool()) return false;
  *out = member.asDouble();
  if (!std::isfinite(*out)) json_key_error("%s is not a finite number.", key);
  return true;
}

// An integer key written as a number or an expression text
// (json_expression_value), truncated toward zero; a value outside the int32
// range ends the job through json_key_error.
inline int32_t json_expression_int(const Json::Value& object, const std::string& key) {
  const double value = std::trunc(json_expression_value(object, key));
  if (!(value >= -2147483648.0 && value <= 2147483647.0))
    json_key_error("%s holds a value outside the integer range.", key);
  return static_cast<int32_t>(value);
}

// "MESSAGE: <text>\n" to the check listing: an optional block or key is
// missing and its defaults are used.
inline void input_message(const std::string& text) {
  write_check_message("MESSAGE: " + text + "\n");
}
