// The JSON Schema of the control input, written from the key tables.
#include "io/input_schema.h"

#include <map>
#include <string>
#include <vector>

#include "io/input_keys.h"

namespace {

// A JSON text literal: the names and descriptions hold no control character,
// only quotes and backslashes need escaping.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct SchemaWriter {
  // The "$defs" name of every object table met, in the order met: the path
  // of keys that leads to it from the document ("17_Field_Source.SDEFCOIL.data").
  std::map<const _INPUT_KEY_TABLE*, std::string> def_names;
  std::vector<const _INPUT_KEY_TABLE*> def_order;

  const std::string& def_of(const _INPUT_KEY_TABLE* table, const std::string& path) {
    auto found = def_names.find(table);
    if (found != def_names.end()) return found->second;
    def_order.push_back(table);
    return def_names.emplace(table, path).first->second;
  }

  static std::string ref(const std::string& def) {
    return "{\"$ref\": " + quoted("#/$defs/" + def) + "}";
  }

  static std::string description(const _INPUT_KEY& key) {
    switch (key.role) {
      case INPUT_KEY_UNREAD:
        return "named by the input; this build refuses it (its subsystem is not built)";
      case INPUT_KEY_CONVERTED:
        return "a note written into converted documents; read by no reader";
      default:
        return "";
    }
  }

  // The schema of one key's value; object tables become "$defs" entries.
  std::string value_schema(const _INPUT_KEY& key, const std::string& path) {
    std::string body;
    switch (key.type) {
      case INPUT_KEY_INTEGER:
        body = "\"type\": \"integer\"";
        break;
      case INPUT_KEY_NUMBER:
        body = "\"type\": \"number\"";
        break;
      // An expression is a number or a text such as "4*0.25"; a text key
      // takes a number by its text form; a code is an integer or its name.
      case INPUT_KEY_EXPRESSION:
        body = "\"type\": [\"number\", \"string\"]";
        break;
      case INPUT_KEY_TEXT:
        body = "\"type\": [\"string\", \"number\"]";
        break;
      case INPUT_KEY_CODE:
        body = "\"type\": [\"integer\", \"string\"]";
        break;
      // A list key also takes one number (a TYPE 1 curve's single
      // TEMPERATURE), as the key check does.
      case INPUT_KEY_ARRAY:
        body = "\"anyOf\": [{\"$ref\": \"#/$defs/values\"}, {\"type\": \"number\"}]";
        break;
      case INPUT_KEY_OBJECT:
        body = key.nested == nullptr ? "\"type\": \"object\""
                                     : "\"$ref\": " + quoted("#/$defs/" + def_of(key.nested, path));
        break;
      case INPUT_KEY_OBJECT_ARRAY: {
        // A reader of a list of objects takes one object as its only element.
        const std::string one =
            key.nested == nullptr ? "{\"type\": \"object\"}" : ref(def_of(key.nested, path));
        body = "\"anyOf\": [" + one + ", {\"type\": \"array\", \"items\": " + one + "}]";
        break;
      }
      default:
        body = "";
        break;
    }
    const std::string note = description(key);
    if (!note.empty()) body += ", \"description\": " + quoted(note);
    return "{" + body + "}";
  }

  // An object schema of table: its keys as properties, "comment" besides.
  std::string object_schema(const _INPUT_KEY_TABLE& table, const std::string& path,
                            const std::string& indent) {
    std::string text = "{\n" + indent + "  \"type\": \"object\",\n";
    text += indent + "  \"description\": " + quoted(table.name) + ",\n";
    text += indent + "  \"properties\": {\n";
    for (int32_t i = 0; i < table.count; ++i) {
      const _INPUT_KEY& key = table.keys[i];
      text += indent + "    " + quoted(key.name) + ": " +
              value_schema(key, path.empty() ? key.name : path + "." + key.name) + ",\n";
    }
    text += indent + "    \"comment\": {\"description\": \"a note; read by no reader\"}\n";
    text += indent + "  },\n" + indent + "  \"additionalProperties\": false\n" + indent + "}";
    return text;
  }
};

}  // namespace

std::string control_input_schema_text() {
  SchemaWriter writer;
  const std::string top = writer.object_schema(control_input_keys(), "", "");
  // The tables met on the way, and the tables those name in turn.
  std::string defs;
  for (size_t i = 0; i < writer.def_order.size(); ++i) {
    const _INPUT_KEY_TABLE* table = writer.def_order[i];
    const std::string name = writer.def_names.at(table);
    defs += "    " + quoted(name) + ": " + writer.object_schema(*table, name, "    ") + ",\n";
  }
  defs +=
      "    \"values\": {\"type\": \"array\", \"items\": {\"anyOf\": [{\"type\": [\"number\", "
      "\"string\"]}, {\"$ref\": \"#/$defs/values\"}]}}\n";
  // The top object's schema, with "$schema", "$id", a title and "$defs" in front.
  std::string text = "{\n  \"$schema\": \"https://json-schema.org/draft/2020-12/schema\",\n";
  // Keys and their meaning: docs/input-reference.md.
  text += "  \"title\": \"QvexBatch control input (JSON form); see docs/input-reference.md\",\n";
  text += "  \"$defs\": {\n" + defs + "  },\n";
  text += top.substr(2);
  return text + "\n";
}
