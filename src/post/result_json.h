// The JSON result documents' common part: the "metaData" and
// "analysisCondition" blocks, the time-step record and its "timeStep"
// block, and the one way a document file is written.
//
// Job thread only.
#pragma once

#include <json/json.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The steps a document has recorded (room for the words of three motions).
struct JsonOutputData {
  std::vector<int32_t> step_numbers;
  std::vector<double> times;
  double frequency = 0.0;  // kept instead of times in averaged AC output
  std::vector<std::vector<double>> positions;  // per step, one value per motion
  std::array<std::string, 3> directions;
  std::array<std::string, 3> units;
};

// Steps and positions emptied, frequency 0; the words stay.
void json_output_data_clear(JsonOutputData* data);

// "VelquorantVersion", "releaseDate", "creationDate" (now, ctime form) and
// "comments" set in meta.
void json_set_meta_data(Json::Value* meta);
// "analysisType", "nonlinear", "motionType" and "circuitType" from the
// analysis flags of the job.
void json_set_analysis_condition(Json::Value* condition);
// The "timeStep" block of a record.
Json::Value json_time_step_block(const JsonOutputData& data);

// root as the documents lay it out: tab indentation, no comments, reals in
// "%.17e" form, no line end after the closing brace.
std::string json_document_text(const Json::Value& root);
// Writes root to work_directory + name: tab indentation, no comments, reals
// in "%.17e" form. A file that cannot be written ends the job with a
// runtime error naming it (results are never dropped without a word).
void write_json_document(const std::string& name, const Json::Value& root);
