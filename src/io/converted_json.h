// The final echo of the control input: card input written back as a JSON
// control input, JSON input listed in "check".
#pragma once

#include <json/json.h>

#include <string>

// Writes value as styled text followed by a line end to "check" (nothing
// when "check" is not open).
void print_json(const Json::Value& value);

// The file name of the converted document of the card input input_name:
// the name with ".json" in place of the extension of its last path
// component ("job.dat" -> "job.json", "job.r2.dat" -> "job.r2.json",
// "run.1/job" -> "run.1/job.json"; '/' and '\\' separate folders).
std::string converted_json_name(const std::string& input_name);

// True when name exists in the job folder and is not a converted document
// (it lacks the comment that make_meta_data writes into every one): a file
// of the user's own that write_converted_json must not replace.
bool is_foreign_document(const std::string& name);

// JSON input (is_json_input): prints echo to "check". Card input: writes
// document to work_directory + converted_json_name(input_name), replacing
// an earlier one, with reals in as many significant digits as give the same
// double back. The text is first written to a temporary file beside it and
// renamed, so a failed write never leaves a cut document that looks valid.
// A file that cannot be created or written ends the job with
// "file <name> cannot be opened." / "file <name> cannot be written."
// (std::logic_error). "check" is flushed in both modes.
void write_converted_json(const Json::Value& document, const Json::Value& echo,
                          std::string input_name);
