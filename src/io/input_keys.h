// The keys a JSON control input may hold: one table per block and per kind
// of nested entry (a material, a source of one kind, a circuit matrix, a
// curve ...), and the check that refuses any other key before a block is
// read. A key the readers do not know would otherwise be passed over in
// silence (a misspelt "MU" leaves a steel part at the permeability of air).
//
// The tables are the one place that names the accepted keys: the check
// refuses every other name, and a description of the input or a schema can
// be made from them. The block readers look their keys up by the same names
// (their ranges, defaults and slots stay with them); a test holds the
// readers' key texts and the tables together.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

// The JSON value a key holds.
enum INPUT_KEY_TYPE : int32_t {
  INPUT_KEY_INTEGER = 0,       // a JSON integer (an integral real counts)
  INPUT_KEY_NUMBER = 1,        // a JSON number
  INPUT_KEY_EXPRESSION = 2,    // a number or an expression text such as "4*0.25"
  INPUT_KEY_TEXT = 3,          // a text (a number is taken by its text form)
  INPUT_KEY_CODE = 4,          // an integer code or its name ("HDF5" or 9)
  INPUT_KEY_ARRAY = 5,         // an array of numbers or expressions, or of such arrays
  INPUT_KEY_OBJECT = 6,        // an object whose keys are those of the nested table
  INPUT_KEY_OBJECT_ARRAY = 7,  // an array of objects with the keys of the nested table
  INPUT_KEY_TYPE_COUNT = 8
};

// Who takes a key.
enum INPUT_KEY_ROLE : int32_t {
  INPUT_KEY_UNREAD = 0,     // part of the input's description; no reader of this build takes it
  INPUT_KEY_READ = 1,       // a block reader of this build takes it
  INPUT_KEY_CONVERTED = 2,  // written into converted documents as a note for the reader; ignored
};

struct _INPUT_KEY_TABLE;

struct _INPUT_KEY {
  const char* name;
  int32_t type;  // INPUT_KEY_TYPE
  int32_t role;  // INPUT_KEY_ROLE
  // INPUT_KEY_OBJECT and INPUT_KEY_OBJECT_ARRAY: the keys of the object(s).
  // Null: the value's inside is not checked (a subsystem whose reader is not
  // built, which refuses the value as a whole).
  const _INPUT_KEY_TABLE* nested;
};

struct _INPUT_KEY_TABLE {
  const char* name;      // how messages name the object: a block or an entry kind
  const char* entry_id;  // the key that names one entry of an array ("MAT_ID"), or null
  const _INPUT_KEY* keys;
  int32_t count;
};

// "comment": the system's own notes in converted documents; accepted in
// every object and read by no reader.
extern const char* const input_comment_key;

// The table of the whole document: its keys are the blocks ("0_Release_
// Number" ... "21_TempDepend_Sigma_Curve") and "metaData".
const _INPUT_KEY_TABLE& control_input_keys();

// The key of table named name, or null.
const _INPUT_KEY* find_input_key(const _INPUT_KEY_TABLE& table, const std::string& name);

// "KEY1, KEY2, ..." in table order: the keys a message offers.
std::string accepted_input_keys(const _INPUT_KEY_TABLE& table);

// Walks document (a parsed JSON control input) against the tables and ends
// the job at the first key that its object's table does not hold, through
// json_key_error (exit code 1) with
//   "unknown key \"KEY\" in <place>; the keys accepted there: <list>."
// where <place> names the block and the entries on the way
// ("16_Material_Properties / 16_1_3D_Element_Properties entry 3 (MAT_ID 3) /
// MagneticProperty"). A value of a key that a reader takes whose JSON type
// the key cannot take (a boolean, null, an object where a number stands, a
// real with a fraction for an integer, a text for a number) ends the job the
// same way with
//   "KEY in <place> is <what it is>, which is not of its type: the key takes
//   <the key's type>."
// A document that is no object is left to the readers.
void check_input_keys(const Json::Value& document);

// Where value (a reference into document) stands, named as the key check
// names places: "17_Field_Source entry 1 / PHICOIL / data entry 1", the
// object that holds value as a member or as an element of an array member.
// Empty when value is not part of document (a copy) or is a block itself.
std::string input_place_of(const Json::Value& document, const Json::Value& value);
