// The JSON result documents' common blocks and file writing.
#include "post/result_json.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "basic/failure.h"
#include "controller/release.h"
#include "controller/run_settings.h"
#include "io/analysis_type.h"
#include "io/post_settings.h"
#include "source/source_services.h"

// Empties the per-step lists and the frequency so the object can be filled again; units and
// directions are left as they were.
void json_output_data_clear(JsonOutputData* data) {
  data->step_numbers.clear();
  data->times.clear();
  data->positions.clear();
  data->frequency = 0.0;
}

void json_set_meta_data(Json::Value* meta) {
  std::time_t now = std::time(nullptr);
  // ctime ends its text with a line feed, which is taken off below so that it does not end up
  // inside the JSON string.
  std::string when = std::ctime(&now);
  if (!when.empty() && when.back() == '\n') when.pop_back();
  (*meta)["VelquorantVersion"] =
      std::string(RELEASE_VERSION) + "." + std::to_string(RELEASE_BUILD_NUMBER);
  (*meta)["releaseDate"] = RELEASE_DATE;
  (*meta)["creationDate"] = when;
  (*meta)["comments"] = "This file is converted from the Velquorant output data.";
}

void json_set_analysis_condition(Json::Value* condition) {
  const _ANALYSIS_TYPE& a = analysis_type;
  // The first non-zero flag in this order decides, so a run with both the electric and the
  // transient flag set is reported as ELECTRO_STATIC.
  const char* type = a.analysis_electric != 0    ? "ELECTRO_STATIC"
                     : a.analysis_transient != 0 ? "TRANSIENT"
                     : a.analysis_ac != 0        ? "AC"
                     : a.analysis_variant != 0   ? "DIELECTRIC_CONDUCTIVITY"
                     : a.analysis_ac_4 != 0      ? "DISPLACEMENT_CURRENT"
                                                 : "STATIC";
  const char* nonlinear = a.analysis_non_linear == 1    ? "NONLINEAR"
                          : a.analysis_non_linear == 3  ? "LINEAR_FROM_NONLINEAR"
                          : a.analysis_non_linear == -3 ? "DIFFLINEAR_FROM_NONLINEAR"
                                                        : "LINEAR";
  std::string motion = "NONE";
  if (a.motion_coil != 0)
    motion = "COIL_MOTION";
  else if (a.motion_sliding != 0)
    motion = "SLIDE_MOTION";
  else if (a.motion_deform != 0)
    motion = "DEFORM_MOTION";
  // The chain above yields a single motion; a pair replaces it here. Coil and deform both set give
  // COIL_MOTION first, then "COIL_MOTION & DEFORM_MOTION".
  if (a.motion_coil != 0 && a.motion_deform != 0) motion = "COIL_MOTION & DEFORM_MOTION";
  if (a.motion_coil != 0 && a.motion_sliding != 0) motion = "COIL_MOTION & SLIDE_MOTION";
  if (a.motion_sliding != 0 && a.motion_deform != 0) motion = "SLIDE_MOTION & DEFORM_MOTION";
  (*condition)["analysisType"] = type;
  (*condition)["nonlinear"] = nonlinear;
  (*condition)["motionType"] = motion;
  (*condition)["circuitType"] = circuit_present == 1   ? "CIRCUIT"
                                : network_present != 0 ? "NETWORK"
                                                       : "NONE";
}

Json::Value json_time_step_block(const JsonOutputData& data) {
  Json::Value block;
  // An averaged AC result has no time axis: it counts as one step and carries its frequency, and
  // the block returns without stepNo, time or position.
  if (post_average != 0 && analysis_type.analysis_ac != 0) {
    block["timeAverage"] = true;
    block["numSteps"] = 1;
    block["frequencyUnit"] = "Hz";
    block["frequency"] = data.frequency;
    return block;
  }
  if (post_average != 0) block["timeAverage"] = true;
  block["numSteps"] = static_cast<Json::UInt>(data.step_numbers.size());
  // Starts as null and becomes an array with the first append, so an empty step list leaves null
  // here, not []. The time entry below behaves the same way.
  block["stepNo"] = Json::Value();
  for (int32_t s : data.step_numbers) block["stepNo"].append(s);
  block["timeUnit"] = "second";
  block["time"] = Json::Value();
  for (double t : data.times) block["time"].append(t);
  // The first step decides whether positions are written and how many motions there are.
  if (!data.positions.empty() && !data.positions.front().empty()) {
    // At most three motions get a unit and a direction; units and directions must hold an entry
    // for each of them.
    const size_t motions = std::min<size_t>(data.positions.front().size(), 3);
    std::string units, directions;
    for (size_t m = 0; m < motions; ++m) {
      units += (m > 0 ? ", " : "") + data.units[m];
      directions += (m > 0 ? ", " : "") + data.directions[m];
    }
    block["positionUnit"] = units;
    block["motionDirection"] = directions;
    Json::Value positions(Json::arrayValue);
    // Turns the data from one row per step into one row per motion: steps {1, 2} and {3, 4} become
    // [[1, 3], [2, 4]]. A step with too few entries is skipped in that motion's row.
    for (size_t i = 0; i < data.positions.front().size(); ++i) {
      Json::Value per_step(Json::arrayValue);
      for (const auto& step : data.positions)
        if (i < step.size()) per_step.append(step[i]);
      positions.append(per_step);
    }
    block["position"] = positions;
  }
  return block;
}

namespace {

// jsoncpp's "exponential" precision type is not in every release: the
// document is laid out with 17 significant digits, then every real outside
// a string is printed again in "%.17e" form (integers stay as they are).
std::string exponential_reals(const std::string& text) {
  // A single pass over the text that copies everything but reals unchanged.
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t i = 0;
  bool in_string = false;
  while (i < text.size()) {
    const char c = text[i];
    if (in_string) {
      out += c;
      // The character after a backslash is copied with it, so an escaped quote does not end the
      // string.
      if (c == '\\' && i + 1 < text.size())
        out += text[++i];
      else if (c == '"')
        in_string = false;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
      ++i;
      continue;
    }
    // Outside strings, a minus sign or digit can only begin a number in JSON.
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t j = i;
      bool real = false;
      while (j < text.size() && std::string("+-0123456789.eE").find(text[j]) != std::string::npos) {
        // A point or exponent marks a real: 0.5 becomes 5.00000000000000000e-01, while 12 stays
        // 12.
        if (text[j] == '.' || text[j] == 'e' || text[j] == 'E') real = true;
        ++j;
      }
      const std::string number = text.substr(i, j - i);
      if (real) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17e", std::strtod(number.c_str(), nullptr));
        out += buffer;
      } else {
        out += number;
      }
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

std::string json_document_text(const Json::Value& root) {
  Json::StreamWriterBuilder builder;
  builder["commentStyle"] = "None";
  builder["indentation"] = "\t";
  // 17 significant digits identify a double exactly, so the later strtod gets the same value back.
  builder["precision"] = 17;
  std::ostringstream text;
  std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter())->write(root, &text);
  return exponential_reals(text.str());
}

void write_json_document(const std::string& name, const Json::Value& root) {
  // The two parts are joined without a separator, so work_directory has to end with its own.
  const std::string path = std::string(work_directory != nullptr ? work_directory : "") + name;
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  if (!file)
    fail_runtime_error("The result document \"" + name + "\" cannot be opened for writing.\n");
  file << json_document_text(root);
  // Closing flushes the buffered text, so a write that fails only then is still caught by the test
  // below.
  file.close();
  if (!file) fail_runtime_error("The result document \"" + name + "\" cannot be written.\n");
}
