// Small readers of the field-source block: range-checked numeric values of
// JSON objects, and the one-line cards that head the WGMODE, CIRCUIT,
// NETWORK and ITER entries and close the block. Both leave their values in
// the scratch slots card_values (io/card_reader.h), where the caller takes
// them right after the call.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "io/files.h"

// JSON helpers. When object has key with a value of the required type, the
// value is stored in its slot and then range-checked: a value outside the
// range ends the job through json_block_error(key) (the slot already holds
// it). A missing key, or a member of another type, leaves the slot as it was
// and reports nothing. "Integer": a JSON integer within the int32 range, or
// a real with an integral value within it.
//   json_read_positive_int       int slot 1 (ints[0]), > 0; 1 when taken
//   json_read_positive_int_2     int slot 2, > 0
//   json_read_nonnegative_int_3  int slot 3, >= 0
//   json_read_int_4              int slot 4, >= 0
//   json_read_flag_5             int slot 5, 0 or 1
//   json_read_factor_1           real slot 1 (reals[0]), >= 1 (NaN fails); 1 when taken
//   json_read_factor_2           real slot 2, >= 1; 1 when taken
int32_t json_read_positive_int(const Json::Value& object, const std::string& key);
void json_read_positive_int_2(const Json::Value& object, const std::string& key);
void json_read_nonnegative_int_3(const Json::Value& object, const std::string& key);
void json_read_int_4(const Json::Value& object, const std::string& key);
void json_read_flag_5(const Json::Value& object, const std::string& key);
int32_t json_read_factor_1(const Json::Value& object, const std::string& key);
int32_t json_read_factor_2(const Json::Value& object, const std::string& key);

// Whether object[key] is an integer in the sense above; *value gets it.
bool json_int_member(const Json::Value& object, const std::string& key, int32_t* value);

// Card line readers, for the card that read_card has just taken from file:
// each echoes its heading and the card's raw text to card_echo_file, then
// converts the card's tokens in order (a missing value reads as 0, a
// missing text as empty; a token that is not a number of its kind ends the
// job through card_error(file)).
//   read_wgmode_line   "%s %d %d %d %d %d": keyword; int slots 1-5 =
//                      SERIES_ID, SMAT_ID, COORD_ID, TYPE, MATCHING
//   read_circuit_line  "%s": keyword
//   read_network_line  "%s %lf %lf": keyword; real slots 1-2 =
//                      REGION_FACTOR, REGION_PARALLEL
//   read_end_of_source_line  "%s": keyword
//   read_iter_line     "%s %s": keyword, FILE_NAME
// Echoes heading and the current card's raw text to card_echo_file and
// sets the card template from format, for a reader that then converts the
// card's tokens with convert_card_value.
void begin_source_card(const char* heading, const char* format);

void read_wgmode_line(_BLOCKED_FILE* file, std::string& keyword);
void read_circuit_line(_BLOCKED_FILE* file, std::string& keyword);
void read_network_line(_BLOCKED_FILE* file, std::string& keyword);
void read_end_of_source_line(_BLOCKED_FILE* file, std::string& keyword);
void read_iter_line(_BLOCKED_FILE* file, std::string& keyword, std::string& file_name);
