// The JSON post writer set (post format "json"): one mesh document
// "<name>.json" per mesh output (the post geometry, the boundary surfaces)
// and one JSON post file "<record>.json" per result record file, holding a
// step object for every record ended in it.
//
// Job thread only. All state lives in json_post_writer.cpp and
// json_post_files.cpp; free_json_post_writer restores the start state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "fem/point.h"

// Stores the JSON set's operations in post_writers; install_post_writers
// empties slots 0-19 first, so the slots the set leaves keep the empty
// operation (slot 20 untouched).
void install_json_post_writer();

// A mesh output "name" begins: its nodes and elements are collected from
// here on. Nothing unless the post format is json.
void json_open_mesh_file(const char* name);
// Writes what was collected since json_open_mesh_file to
// work_directory + name + ".json", then empties the collections, so each
// document holds its own mesh. Nothing unless the post format is json. A
// document that cannot be written ends the job with a runtime error naming
// it.
void write_mesh_json();

// A result record file "name" begins: work_directory + name + ".json" is
// created with its head (metaData, analysisConditions). Opening a name
// again replaces the earlier file. Nothing unless the post format is json;
// a file that cannot be created ends the job with a runtime error.
void json_post_open(const char* name);
// Every open JSON post file gets its tail and is closed; a second call
// changes nothing. A write that failed ends the job with a runtime error
// naming the file.
void json_post_close();

void free_json_post_writer();

// Shared between the two units of the set.
struct _BLOCKED_FILE;
void json_post_begin_step(_BLOCKED_FILE* file, int32_t step, int32_t result_kind, double time);
void json_post_add_node_values(FILE* stream, int32_t node, int32_t count, const double* values);
void json_post_add_element_values(FILE* stream, int32_t element, int32_t count,
                                  const double* values, int32_t type_code);
void json_post_add_node_vector(FILE* stream, int32_t node, MY_POINT vector);
void json_post_write_step(_BLOCKED_FILE* file, int32_t step, const char* record, int32_t code,
                          int32_t vector_kind, double time);
void json_post_alloc_step_buffers(int32_t element_rows, int32_t element_width, int32_t node_rows,
                                  int32_t node_width);
// The metaData of the run as the mesh pass last set it; "null" before.
const std::string& json_post_meta_text();
void free_json_post_files();
