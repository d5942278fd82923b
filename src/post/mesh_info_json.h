// "mesh_info.json": per meshed model the counts that the run summary prints
// under "Summary of mesh" (nodes, elements, edges, per boundary kind, per
// element type and region kind).
//
// One document per mesh listing: start, then per model a label, counts and
// json_add_mesh_summary, then write. Job thread only.
#pragma once

#include <cstdint>
#include <string>

// A fresh document: no models, "metaData" and "analysisCondition" filled.
void json_start_mesh_info();
// The model's name without white space becomes its label.
void json_add_mesh_label(std::string label);
// section: "mesh", "nodes", "edges", "volumeElements" or
// "surfaceElements"; any other sets nothing.
void json_set_mesh_count(const std::string& section, const std::string& key, int32_t value);
// The summaries so far become the last labelled model's entry.
void json_add_mesh_summary();
// Writes "mesh_info.json" in the job folder.
void write_mesh_info_json();
void free_mesh_info_json();
