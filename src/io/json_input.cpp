// The JSON form of the control input and the access functions of block readers.
#include "io/json_input.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "basic/expression.h"
#include "basic/failure.h"
#include "controller/release.h"
#include "controller/run_settings.h"
#include "io/converted_json.h"
#include "io/files.h"
#include "io/input_keys.h"

// Loads a control input written as JSON and gives the block readers number, array and echo access
// to it. load_json_input parses the text and switches the JSON form on; values then pass through
// element_value, which takes JSON numbers directly and evaluates texts as expressions, and the
// array readers apply the same conversion to their elements. Fatal reports print the echo so far
// before fail_invalid_argument ends the reading. The documents, the form flag, the owner name and
// the id lists outlive a single call, so free_json_input has to run before another job loads its
// input.
Json::Value input_json;
Json::Value echo_json;

static bool json_input = false;
static std::vector<int32_t> rigid_ids;
static std::vector<int32_t> deform_ids;
static std::vector<int32_t> dynamic_force_ids;
// What the values being read belong to ("material MAT_ID 3"); empty outside
// such a reader.
static std::string input_owner;

static bool ends_with_json(const std::string& name) {
  static const std::string suffix = ".json";
  return name.size() > 4 && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool load_json_input(const std::string& name, Json::Value& root) {
  // The JSON form stays in force until free_json_input, so a second call returns true whatever
  // name it gets and leaves root as it was.
  if (json_input) return true;
  if (!ends_with_json(name)) return false;
  const std::string path = std::string(work_directory) + name;
  std::ifstream in(path, std::ios::binary);
  // A folder opens as a stream but holds no document.
  if (!in || is_folder_in_workdir(name)) {
    const std::string text = "Error opening file: " + path + " \n";
    std::FILE* stream = error_stream != nullptr ? error_stream : stderr;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    return false;
  }
  std::ostringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();

  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  Json::Value parsed;
  bool parsed_ok = false;
  try {
    parsed_ok = reader->parse(text.data(), text.data() + text.size(), &parsed, &errors);
  } catch (const Json::Exception& e) {
    // The reader throws instead of reporting for a document nested deeper
    // than its limit; that is a document that does not parse like any other.
    errors = e.what();
  }
  if (!parsed_ok) json_key_error("Failed to parse JSON: %s", errors);
  // Reached only after a complete parse, since json_key_error does not return: a document that
  // fails leaves root and the form flag unchanged.
  root = parsed;
  json_input = true;
  return true;
}

bool is_json_input() { return json_input; }

Json::Value& input_json_root() { return input_json; }

std::string json_text_form(const Json::Value& member) {
  if (member.isNull()) return std::string();
  if (member.type() == Json::realValue) {
    char text[32];
    // With 15 digits 0.1 stays "0.1", where 17 would give "0.10000000000000001". The longest form,
    // such as -1.23456789012345e-308, has 22 characters and fits the buffer.
    std::snprintf(text, sizeof(text), "%.*g", 15, member.asDouble());
    return text;
  }
  return member.asString();
}

// The number an element stands for; NaN and the infinities (an expression
// such as "1e308*10") are refused with the key, as cards refuse them.
static double element_value(const Json::Value& element, const std::string& key) {
  // Numbers are taken as parsed: a text detour would round them.
  double value = 0.0;
  // A boolean is kept off the numeric path and goes on as the text "true" or "false"; an array or
  // object makes json_text_form throw before parse_expression is called.
  if (element.isNumeric() && !element.isBool()) {
    value = element.asDouble();
  } else if (!parse_expression(json_text_form(element), &value)) {
    // "100 A" is the commonest case: a unit written after the number.
    const std::string place = input_place_of(input_json, element);
    std::string shown = element.toStyledString();
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    // The "%s" for the key stands at the front, ahead of the input's own text, so the key lands
    // there even when the shown value holds a "%s" itself.
    json_key_error("%s" + (place.empty() ? std::string() : " in " + place) + " is " + shown +
                       ", which is neither a number nor an expression: write the value alone, "
                       "in SI units (no unit and no name is taken).",
                   key);
  }
  // NaN is tested first because isfinite is false for it too, and it would otherwise get the
  // report meant for the infinities.
  if (std::isnan(value)) json_key_error("%s is not a number.", key);
  if (!std::isfinite(value)) json_key_error("%s is not a finite number.", key);
  return value;
}

double json_expression_value(const Json::Value& object, const std::string& key) {
  return element_value(object[key], key);
}

static int32_t element_int(const Json::Value& element, const std::string& key) {
  // Truncation comes before the range check: 7.9 gives 7, -7.9 gives -7, and 2147483647.5 still
  // fits. The check must stay ahead of the cast, because converting a double outside the int32
  // range is undefined.
  const double value = std::trunc(element_value(element, key));
  if (!(value >= static_cast<double>(INT32_MIN) && value <= static_cast<double>(INT32_MAX)))
    json_key_error("%s holds a value outside the integer range.", key);
  return static_cast<int32_t>(value);
}

// Appends the elements of the array member of key, each converted by read.
template <typename T>
static void append_array(const Json::Value& member, const std::string& key, const char* message,
                         T (*read)(const Json::Value&, const std::string&), std::vector<T>& out) {
  if (!member.isArray()) json_key_error(message, key);
  for (const Json::Value& element : member) out.push_back(read(element, key));
}

// One row per element of object[key]; a scalar member has no elements.
template <typename T>
static void append_rows(const Json::Value& object, const std::string& key,
                        T (*read)(const Json::Value&, const std::string&),
                        std::vector<std::vector<T>>& out) {
  // [[1, 2], [3]] gives the rows {1, 2} and {3}, so rows may differ in length; in [[1, 2], 3] the
  // bare 3 ends the job.
  for (const Json::Value& row : object[key]) {
    std::vector<T> values;
    append_array(row, key, "%s is not array.", read, values);
    out.push_back(std::move(values));
  }
}

std::vector<int32_t> json_int_array(const Json::Value& object, const std::string& key,
                                    std::vector<int32_t>& out) {
  if (object.isMember(key)) append_array(object[key], key, "%s is not array.", element_int, out);
  return out;
}

std::vector<double> json_double_array(const Json::Value& object, const std::string& key,
                                      std::vector<double>& out) {
  if (object.isMember(key)) append_array(object[key], key, " %s is not array.", element_value, out);
  return out;
}

std::vector<std::vector<int32_t>> json_int_array_2d(const Json::Value& object,
                                                    const std::string& key,
                                                    std::vector<std::vector<int32_t>>& out) {
  if (object.isMember(key)) append_rows(object, key, element_int, out);
  return out;
}

std::vector<std::vector<double>> json_double_array_2d(const Json::Value& object,
                                                      const std::string& key,
                                                      std::vector<std::vector<double>>& out) {
  if (object.isMember(key)) append_rows(object, key, element_value, out);
  return out;
}

// Only the first "%s" is replaced, and as plain text, so a percent sign in the key has no effect.
// Key MU under the owner "material MAT_ID 3" ends the report with "check key MU of material MAT_ID
// 3". The owner is read before the throw, whose unwinding runs the JsonInputOwner destructors that
// reset it.
void json_key_error(const std::string& message, const std::string& key) {
  print_json(echo_json);
  std::string text = message;
  const size_t mark = text.find("%s");
  if (mark != std::string::npos) text.replace(mark, 2, key);
  const std::string owner = input_owner.empty() ? std::string() : " of " + input_owner;
  fail_invalid_argument("ERROR: " + text + "\n check key " + key + owner);
}

void json_range_error(const std::string& key, double value, const std::string& allowed) {
  char shown[32];
  std::snprintf(shown, sizeof(shown), "%.15g", value);
  json_key_error("%s = " + std::string(shown) + " is outside its allowed range: " + allowed + ".",
                 key);
}

// Saves the name in force in outer, so nested owners must end in reverse order, each giving back
// the one around it; a report names only the innermost.
JsonInputOwner::JsonInputOwner(const std::string& owner) : outer(input_owner) {
  input_owner = owner;
}

JsonInputOwner::~JsonInputOwner() { input_owner = outer; }

void json_fatal_error(const std::string& message, const Json::Value& value) {
  print_json(echo_json);
  fail_invalid_argument("ERROR: " + message + "\n check below\n " + value.toStyledString() + "\n");
}

void json_block_error(const std::string& key) { json_key_error("in input json file.", key); }

void json_type_error(const std::string& block, const std::string& detail) {
  json_key_error("a member of %s is not of the JSON type its reader takes (" + detail + ").",
                 block);
}

void echo_json_block(const std::string& block) {
  // The isMember test keeps input_json unchanged: operator[] on a non-const value would add a null
  // member for a missing block.
  if (input_json.isObject() && input_json.isMember(block)) echo_json[block] = input_json[block];
}

void echo_json_key(const std::string& block, const std::string& key) {
  if (!input_json.isObject() || !input_json.isMember(block)) return;
  const Json::Value& object = input_json[block];
  // Indexing echo_json creates the block's object at its first key and later keys join it, so a
  // reader can echo a block piece by piece.
  if (object.isObject() && object.isMember(key)) echo_json[block][key] = object[key];
}

const char* const converted_document_comment =
    "This file is converted from the Velquorant input data.";

Json::Value make_meta_data() {
  const std::time_t now = std::time(nullptr);
  std::string created = std::ctime(&now);
  if (!created.empty() && created.back() == '\n') created.pop_back();
  Json::Value meta(Json::objectValue);
  meta["VelquorantVersion"] =
      std::string(RELEASE_VERSION) + "." + std::to_string(RELEASE_BUILD_NUMBER);
  meta["releaseDate"] = RELEASE_DATE;
  meta["creationDate"] = created;
  meta["comments"] = converted_document_comment;
  return meta;
}

void print_message(std::string message) {
  if (check_file == nullptr || check_file->stream == nullptr) return;
  std::fputs("MESSAGE: ", check_file->stream);
  std::fputs(message.c_str(), check_file->stream);
  std::fputs("\n", check_file->stream);
}

std::vector<int32_t>& rigid_material_ids() { return rigid_ids; }
std::vector<int32_t>& deform_material_ids() { return deform_ids; }
std::vector<int32_t>& dynamic_force_material_ids() { return dynamic_force_ids; }

void free_json_input() {
  input_json = Json::Value();
  echo_json = Json::Value();
  // If the flag stayed set, the next load_json_input would return true without opening its file,
  // and the readers would work on the emptied input_json.
  json_input = false;
  input_owner.clear();
  rigid_ids.clear();
  deform_ids.clear();
  dynamic_force_ids.clear();
}
