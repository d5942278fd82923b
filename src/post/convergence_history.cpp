// The convergence history document and its JSON file.
#include "post/convergence_history.h"

#include <json/json.h>

#include <fstream>
#include <memory>
#include <utility>

#include "basic/failure.h"
#include "io/job_file_names.h"
#include "io/job_folder_names.h"
#include "io/solver_settings.h"
#include "post/result_json.h"

namespace {

// Gathers the convergence results of one run in a single document in memory and writes it out as
// JSON. json_start_convergence_history empties the document, fills in the run's data and creates
// the nonlinear part if asked; the json_add functions then append, and
// write_convergence_history_json builds the whole tree without changing what is stored. Lists are
// matched by position only, so callers must append in step order. The flag and values functions
// need a start with nonlinear set.
struct _NR_HISTORY {
  std::vector<bool> converged;
  std::vector<int32_t> iterations;
  std::vector<std::vector<double>> values;
};

// steps and times grow together, one entry each per step. A null nr marks a linear run, whose file
// gets no "NR" key.
struct _CONVERGENCE_HISTORY {
  Json::Value meta_data, analysis_condition;
  std::vector<int32_t> steps;
  std::vector<double> times;
  std::vector<_CONVERGENCE_LISTS> records;
  std::unique_ptr<_NR_HISTORY> nr;
};

// Shared by all functions here without a lock, so calls must not overlap.
_CONVERGENCE_HISTORY history;

// Asked when the file is written, not when the run starts, so the nonlinear settings must still be
// in place then. Without settings the residual is assumed.
bool delta_b_criterion() {
  return nonlinear_iteration != nullptr && nonlinear_iteration->check_b_negative != 0;
}

}  // namespace

void json_start_convergence_history(bool nonlinear) {
  // Without this, a linear run after a nonlinear one would inherit its nr.
  clear_convergence_history();
  json_set_meta_data(&history.meta_data);
  json_set_analysis_condition(&history.analysis_condition);
  if (nonlinear) history.nr = std::make_unique<_NR_HISTORY>();
}

void json_add_convergence_step(int32_t step, double time) {
  history.steps.push_back(step);
  history.times.push_back(time);
}

void json_add_convergence_record(_CONVERGENCE_LISTS* lists) {
  // A moved-from vector has no guaranteed content; the assignment below makes the caller's lists
  // reliably empty.
  history.records.push_back(std::move(*lists));
  *lists = _CONVERGENCE_LISTS{};
}

void json_add_convergence_flag(int32_t, bool converged, int32_t count) {
  // The unnamed step argument is not stored: the place in the list identifies the step.
  QVX_CHECK(history.nr != nullptr);
  history.nr->converged.push_back(converged);
  history.nr->iterations.push_back(count);
}

void json_add_convergence_values(int32_t, std::vector<double>* values) {
  QVX_CHECK(history.nr != nullptr);
  history.nr->values.push_back(std::move(*values));
  values->clear();
}

void write_convergence_history_json() {
  Json::Value root(Json::objectValue);
  root["metaData"] = history.meta_data;
  root["analysisCondition"] = history.analysis_condition;
  Json::Value& time_step = root["timeStep"];
  // Set explicitly so that a run without steps writes empty arrays instead of null.
  time_step["step"] = Json::Value(Json::arrayValue);
  time_step["time"] = Json::Value(Json::arrayValue);
  for (size_t i = 0; i < history.steps.size(); ++i) {
    time_step["step"].append(history.steps[i]);
    time_step["time"].append(history.times[i]);
  }
  Json::Value& result = root["convergenceHistory"];
  result["convergence"] = Json::Value(Json::arrayValue);
  result["no_iterations"] = Json::Value(Json::arrayValue);
  result["residual"] = Json::Value(Json::arrayValue);
  for (const _CONVERGENCE_LISTS& record : history.records) {
    Json::Value flags(Json::arrayValue), counts(Json::arrayValue), residuals(Json::arrayValue);
    // The flags set the length; iterations and residuals must hold at least as many entries.
    for (size_t j = 0; j < record.converged.size(); ++j) {
      flags.append(static_cast<bool>(record.converged[j]));
      counts.append(record.iterations[j]);
      residuals.append(record.residuals[j]);
    }
    result["convergence"].append(flags);
    result["no_iterations"].append(counts);
    result["residual"].append(residuals);
  }
  if (history.nr != nullptr) {
    const bool delta_b = delta_b_criterion();
    Json::Value nr(Json::objectValue);
    nr["convergence"] = Json::Value(Json::arrayValue);
    nr["no_iterations"] = Json::Value(Json::arrayValue);
    // A reference into nr, which stays valid while other keys are filled. The copy into result
    // must come after the last append through it.
    Json::Value& values = nr[delta_b ? "deltaBmax" : "residual"];
    values = Json::Value(Json::arrayValue);
    for (size_t k = 0; k < history.nr->converged.size(); ++k) {
      nr["convergence"].append(static_cast<bool>(history.nr->converged[k]));
      nr["no_iterations"].append(history.nr->iterations[k]);
    }
    for (const std::vector<double>& step_values : history.nr->values) {
      Json::Value list(Json::arrayValue);
      for (double v : step_values) list.append(v);
      values.append(list);
    }
    nr["convergenceCriteria"] = delta_b ? "check_B" : "residual";
    result["NR"] = nr;
  }
  const std::string path =
      job_folder_path(CONVERGENCE_HISTORY_JSON_NAME, "the convergence history");
  std::ofstream out(path, std::ios::trunc);
  if (!out) fail_logic_error("file convergence_history.json cannot be opened.\n");
  Json::StreamWriterBuilder builder;
  builder["commentStyle"] = "None";
  builder["precisionType"] = "significant";
  // 17 significant digits are enough to read back the same double.
  builder["precision"] = 17;
  std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  writer->write(root, &out);
  out << '\n';
  out.close();
  // Closing flushes the buffer, so a full disk may show only now.
  if (!out) fail_runtime_error("write error in file convergence_history.json");
}

void clear_convergence_history() { history = _CONVERGENCE_HISTORY{}; }
