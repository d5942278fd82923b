// The "motion.json" document.
#include "post/motion_json.h"

#include <json/json.h>

#include <vector>

#include "basic/failure.h"
#include "io/job_file_names.h"
#include "option/dynamic_motion/dynamic_motion.h"
#include "post/result_json.h"

namespace {

// Gathers the motion history in one file-level record and turns it into a JSON tree at the end.
// Starting resets the record and sizes one entry per motion, each step appends to parallel arrays,
// and writing reads them without clearing. Adding and writing return early unless the started flag
// is set.
struct MOTION_ENTRY {
  std::vector<double> position, velocity, force;
};

struct MOTION_HISTORY {
  bool started = false;
  Json::Value meta_data, analysis_condition;
  JsonOutputData steps;
  // Entry i follows dynamic_motions[i], and its k-th values belong to the k-th step number and
  // time, so the list must keep its order between steps.
  std::vector<MOTION_ENTRY> entries;
};

MOTION_HISTORY history;

Json::Value real_list(const std::vector<double>& values) {
  Json::Value list(Json::arrayValue);
  for (double v : values) list.append(v);
  return list;
}

}  // namespace

void json_start_motion_history(int32_t motion_count) {
  history = MOTION_HISTORY{};
  history.started = true;
  json_set_meta_data(&history.meta_data);
  json_set_analysis_condition(&history.analysis_condition);
  history.entries.resize(static_cast<size_t>(motion_count > 0 ? motion_count : 0));
}

void json_add_motion_step(int32_t step, double time) {
  if (!history.started) return;
  // Comes before the appends because the loop indexes entries by motion without a bounds check;
  // fewer motions than entries pass.
  QVX_CHECK(dynamic_motions.size() <= history.entries.size());
  history.steps.step_numbers.push_back(step);
  history.steps.times.push_back(time);
  for (size_t i = 0; i < dynamic_motions.size(); ++i) {
    const _DYNAMIC_MOTION* m = dynamic_motions[i];
    history.entries[i].position.push_back(m->position);
    history.entries[i].velocity.push_back(m->velocity);
    history.entries[i].force.push_back(m->force);
  }
}

void write_motion_json() {
  if (!history.started) return;
  Json::Value root;
  root["metaData"] = history.meta_data;
  root["analysisCondition"] = history.analysis_condition;
  root["timeStep"] = json_time_step_block(history.steps);
  for (const MOTION_ENTRY& e : history.entries) {
    Json::Value entry(Json::objectValue);
    entry["position"] = real_list(e.position);
    entry["velocity"] = real_list(e.velocity);
    entry["force"] = real_list(e.force);
    // The first append creates the key, so zero entries leave it out.
    root["motionData"].append(entry);
  }
  write_json_document(MOTION_JSON_NAME, root);
}

void free_motion_json() { history = MOTION_HISTORY{}; }
