// Block "10_1_Input_Files" (where the mesh comes from) and the reading of
// format values given by name or code.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

// Reads block "10_1_Input_Files" (JSON or one card) into the mesh-input
// settings of io/mesh_input_settings.h; returns 0. JSON input without the
// block uses the defaults (format 0, metres, one model, a mesh, factor 1)
// with a MESSAGE line in "check". Bad values end the job.
int32_t read_input_files();

// A format value of object[key]: a name of format_codes (blanks around it
// ignored, case folded, '-' and ' ' read as '_'), a text of decimal digits,
// or a JSON integer. Returns whether object has key. When the member names
// a format that accepts admits, code receives it and message is untouched;
// otherwise code is untouched and message is set to the reason:
//   key + " must be a string or integer."       (a fraction, boolean, ...)
//   "Unknown " + key + " value. Use enum number or a known name (e.g. IDEAS,
//   NATIVE, NASTRAN, ...)."                      (a name not in the map)
//   "Unsupported " + key + " for this block."   (a code accepts refuses,
//                                                digits beyond int32 too)
// The caller clears message first and treats a non-empty one as a failure.
bool read_format_value(const Json::Value& object, const std::string& key, int32_t& code,
                       bool (*accepts)(int32_t), std::string& message);

// POST_DATA_FILE given inside block 10_1, or -1: block 10_2 takes it as its
// post format when it gives none itself.
extern int32_t input_files_post_format;

// The refusal text of a format key: "Invalid <key>. " + reason + " Allowed
// examples: " + the formats accepts admits + ".".
// Restores the start state of the mesh-input settings.
void free_input_files();

std::string invalid_format_text(const std::string& key, const std::string& reason,
                                bool (*accepts)(int32_t));
