// The control input as a JSON document: loading, the two documents every
// block reader shares, value and array access, and the fatal JSON reports.
//
// Pattern of a block reader in JSON mode (is_json_input() true): read the
// block's keys from input_json, then copy what was read, unchanged, to the
// same path of echo_json (echo_json_block / echo_json_key). In card mode the
// reader enters every value it read into input_json[block][key] as a JSON
// integer, real or string; input_json then is the converted document that
// the driver writes out after the last block (io/converted_json.h).
//
// All of it runs on the job thread while the control input is read; the
// values are process-wide and not locked.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

// JSON mode: the parsed control input, one member per block
// ("0_Release_Number", "1_Execution_Control", ...). Card mode: the converted
// document the card readers fill block by block. Null at program start.
extern Json::Value input_json;

// JSON mode only: what the block readers took from input_json, copied
// unchanged under the same path (expressions stay texts). Printed to
// "check" at the end of the input and before every fatal JSON report.
// Stays null in card mode.
extern Json::Value echo_json;

// Decides the form of the input named name and loads a JSON document.
// A name ending exactly in ".json" (case matters) is opened as
// work_directory + name, read whole and parsed into root; the JSON form is
// then in force for the rest of the job and true is returned. Returns true
// at once, touching nothing, when the JSON form is already in force. Any
// other name: false (card text). A JSON file that cannot be opened:
// "Error opening file: <path> \n" on the error stream and false (the run
// start then treats the name as a card file, whose open fails with its
// own report). A document that does not parse: json_key_error with
// "Failed to parse JSON: %s" and the reader's error text; never returns.
bool load_json_input(const std::string& name, Json::Value& root);

// True once the control input was loaded as a JSON document.
bool is_json_input();

// input_json itself.
Json::Value& input_json_root();

// The text form of a member: a string as written, an integer in decimal,
// a real with 15 significant digits ("%.15g": 2025.11 stays "2025.11"),
// true/false, null as the empty text. Arrays and objects have none: the
// JSON library throws its "Type is not convertible to string" error, which
// the input driver reports through json_type_error naming the block.
std::string json_text_form(const Json::Value& member);

// The number that object[key] stands for: a JSON number is taken exactly as
// parsed (no detour through text); any other member is taken by its text
// form and evaluated as basic/expression.h says, so a string "4*0.25"
// gives 1. A text that is no expression ("100 A") ends the job through
// json_key_error naming the key, the place in input_json that holds it and
// the value ("%s in <place> is \"100 A\", which is neither a number nor an
// expression: ..."); a NaN value ends it with json_key_error
// ("%s is not a number."). Infinities pass: callers check their ranges.
double json_expression_value(const Json::Value& object, const std::string& key);

// Array members whose elements may be numbers or expression texts.
// The elements of object[key] are read as json_expression_value does and
// appended to out (normally passed empty); a copy of out is returned.
// An absent key leaves out unchanged and reports nothing. A member that is
// not an array: json_key_error with "%s is not array." (json_double_array:
// " %s is not array.") and key. json_int_array truncates toward zero and
// refuses a value outside the int32 range through json_key_error
// ("%s holds a value outside the integer range."); both refuse NaN and the
// infinities as json_expression_value does.
std::vector<int32_t> json_int_array(const Json::Value& object, const std::string& key,
                                    std::vector<int32_t>& out);
std::vector<double> json_double_array(const Json::Value& object, const std::string& key,
                                      std::vector<double>& out);

// Arrays of arrays: one inner vector per element of object[key], each read
// as above. Absent key: out unchanged. An element that is not an array:
// json_key_error with "%s is not array." and key. A member that is neither
// an array nor an object has no elements and gives no rows.
std::vector<std::vector<int32_t>> json_int_array_2d(const Json::Value& object,
                                                    const std::string& key,
                                                    std::vector<std::vector<int32_t>>& out);
std::vector<std::vector<double>> json_double_array_2d(const Json::Value& object,
                                                      const std::string& key,
                                                      std::vector<std::vector<double>>& out);

// Fatal reports of bad JSON input. Each first prints echo_json (the echo so
// far) to "check", then writes its text verbatim to the error stream and
// "check" and throws std::invalid_argument with the text (exit code 1).
//   json_key_error:   "ERROR: " + message + "\n check key " + key, where the
//                     first "%s" of message is replaced by key; while a
//                     JsonInputOwner is in force, " of " + its owner follows
//                     ("check key MU of material MAT_ID 3").
//   json_range_error: json_key_error with "KEY = <value> is outside its
//                     allowed range: " + allowed + "." (allowed such as
//                     "at least 1"); the report of a value outside its range
//                     that says what is allowed.
//   json_fatal_error: "ERROR: " + message + "\n check below\n " + the styled
//                     text of value + "\n".
//   json_block_error: json_key_error("in input json file.", key); the report
//                     of a value outside its allowed range.
//   json_type_error:  json_key_error with the message "a member of %s is not
//                     of the JSON type its reader takes (" + detail + ")."
//                     and block as the key; the report of the JSON library's
//                     own exception (detail: its text) met while a block is
//                     read: an object where a number stands, a number where
//                     the block's object stands, a document that is no
//                     object.
[[noreturn]] void json_key_error(const std::string& message, const std::string& key);
[[noreturn]] void json_fatal_error(const std::string& message, const Json::Value& value);
[[noreturn]] void json_block_error(const std::string& key);
[[noreturn]] void json_range_error(const std::string& key, double value,
                                   const std::string& allowed);

// Names what the values being read belong to in every json_key_error report
// while it lives (a material, a surface material, a source entry); restores
// the outer owner when it ends, also when a report unwinds it.
struct JsonInputOwner {
  explicit JsonInputOwner(const std::string& owner);
  ~JsonInputOwner();
  JsonInputOwner(const JsonInputOwner&) = delete;
  JsonInputOwner& operator=(const JsonInputOwner&) = delete;
  std::string outer;
};
[[noreturn]] void json_type_error(const std::string& block, const std::string& detail);

// Echo helpers of the JSON path: echo_json[block] = input_json[block], and
// echo_json[block][key] = input_json[block][key]. Absent members are not
// copied (no null members appear in the echo).
void echo_json_block(const std::string& block);
void echo_json_key(const std::string& block, const std::string& key);

// "MESSAGE: " + message + a line end in "check" (not flushed), the text
// written as it stands: the note of an optional JSON block that the input
// lacks and whose defaults are used.
void print_message(std::string message);

// A new "metaData" object for a converted document: "VelquorantVersion"
// ("2025.11.2"), "releaseDate", "creationDate" (local time in ctime form
// without its newline) and "comments".
Json::Value make_meta_data();
extern const char* const converted_document_comment;

// MAT_IDs of the JSON material entries marked "is_RIGID", "is_DEFORM" and
// "add_FORCE_for_DYNAMIC_MOTION"; filled by the material reader.
std::vector<int32_t>& rigid_material_ids();
std::vector<int32_t>& deform_material_ids();
std::vector<int32_t>& dynamic_force_material_ids();

// Restores the start state: both documents null, the JSON form off, no
// owner named, the material-id lists empty. Called at the start and the end of every job.
void free_json_input();
