// The "mesh_info.json" document.
#include "post/mesh_info_json.h"

#include <json/json.h>

#include <cctype>
#include <vector>

#include "io/job_file_names.h"
#include "post/result_json.h"

namespace {

// The two tables and MESH_INFO::summaries share one index, so an entry has to stand at the same
// place in all three.
const char* const sections[5] = {"mesh", "nodes", "edges", "volumeElements", "surfaceElements"};
const char* const summary_keys[5] = {"meshSummary", "nodesSummary", "edgeSummary", "volumeElementSummary",
                                     "surfaceElementSummary"};

struct MESH_INFO {
  Json::Value meta_data, analysis_condition;
  // meshes and labels are matched by position: the label added first names the summary added
  // first.
  std::vector<Json::Value> meshes;
  std::vector<std::string> labels;
  Json::Value summaries[5];
};

MESH_INFO mesh_info;

}  // namespace

void json_start_mesh_info() {
  mesh_info = MESH_INFO{};
  json_set_meta_data(&mesh_info.meta_data);
  json_set_analysis_condition(&mesh_info.analysis_condition);
}

void json_add_mesh_label(std::string label) {
  std::string packed;
  // The cast is needed because isspace is undefined for negative values, which a plain char can
  // hold. "Mesh 1" becomes "Mesh1".
  for (char c : label)
    if (!std::isspace(static_cast<unsigned char>(c))) packed += c;
  mesh_info.labels.push_back(packed);
}

void json_set_mesh_count(const std::string& section, const std::string& key, int32_t value) {
  for (int32_t s = 0; s < 5; ++s)
    if (section == sections[s]) mesh_info.summaries[s][key] = value;
}

void json_add_mesh_summary() {
  Json::Value entry;
  for (int32_t s = 0; s < 5; ++s) {
    entry[summary_keys[s]] = mesh_info.summaries[s];
    // Emptied for the next model, which would otherwise inherit counts that it does not set
    // itself.
    mesh_info.summaries[s] = Json::Value();
  }
  mesh_info.meshes.push_back(entry);
}

void write_mesh_info_json() {
  Json::Value root;
  root["metaData"] = mesh_info.meta_data;
  root["analysisCondition"] = mesh_info.analysis_condition;
  Json::Value meshes;
  meshes["no_meshes"] = static_cast<Json::UInt>(mesh_info.meshes.size());
  // Pairs entry i with label i and stops at the shorter list. If two models share a label, the
  // later entry replaces the earlier one, while no_meshes still counts both.
  for (size_t i = 0; i < mesh_info.meshes.size() && i < mesh_info.labels.size(); ++i)
    meshes[mesh_info.labels[i]] = mesh_info.meshes[i];
  root["meshInfo"] = meshes;
  write_json_document(MESH_INFO_JSON_NAME, root);
}

void free_mesh_info_json() { mesh_info = MESH_INFO{}; }
