// Readers of the native text formats that serve other subsystems with data
// outside the solved mesh: element post data ("EXMAG_magnetization"), per
// element time series ("temperature.dat") and the nodes of
// "initial_magnetization.dat".
//
// Lines hold up to 2,000 characters; the first token, cut to 4 characters
// and compared without regard to case, is the keyword; the first line with
// no token ends the file. In post files a "STEP" line is followed by
// "step number, number, time"; an "EVAL" line opens data lines that end at a
// line whose first number is -1 or at the end of the file.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/mesh_records.h"

struct _MESHED_MODEL;
struct _MAG_FLUX_LOOPS;

struct _BLOCKED_FILE;

struct _ELEMENT_POST_RECORD {
  int32_t element;
  double values[4];
};

// One table of record_count records per section (evaluation step).
struct _ELEMENT_POST_TABLE {
  int32_t section_count;
  int32_t record_count;
  _ELEMENT_POST_RECORD** sections;
};

// Reads the file into result (which it owns afterwards) and destroys the
// file record. Sections of unequal length end the job (invalid argument),
// as every section stands for the same elements. Writes the summary lines
// to "check".
void read_native_post_data(_ELEMENT_POST_TABLE* result, _BLOCKED_FILE* file);
void free_element_post_table(_ELEMENT_POST_TABLE* table);

struct _TIME_SERIES {
  int32_t step_count;     // STEP lines read
  int32_t element_count;  // elements the caller sized for
  int32_t entry_count;    // largest section read, when element numbers are kept
  double* times;          // one per step
  double* values;         // step-major: values[step x entries + k]
  int32_t* element_numbers;
  double* caller_arrays[2];  // allocated for the caller, not filled
};

// Reads a native post file of one value per element and step into result,
// sized by the caller: at most steps STEP lines and at most entries pairs
// per section (entries <= elements). A file beyond those sizes, or with an
// "EVAL" before its first "STEP", ends the job (invalid argument) instead
// of writing past the arrays. Unless quiet, echoes times and pairs to
// "check". second_array adds the second caller array.
void read_native_time_series(_BLOCKED_FILE* file, _TIME_SERIES* result, int32_t steps,
                             int32_t entries, int32_t elements, bool keep_numbers,
                             bool second_array, bool quiet);
void free_time_series(_TIME_SERIES* series);

struct _NATIVE_NODE_TABLE {
  int32_t node_count;
  int32_t element_count;  // always 0: the elements are read past
  _NODE* nodes;           // sorted by number
};

// The "GRID" nodes of "initial_magnetization.dat"; "CONC" is read past. A
// repeated node number ends the job (check_duplicate_nodes).
void read_initial_magnetization(_BLOCKED_FILE* file, _NATIVE_NODE_TABLE* result);
void free_native_node_table(_NATIVE_NODE_TABLE* table);

// A two-node line element (code 102) of a native mesh file.
struct _MESH_LINE_ELEMENT {
  int32_t number;
  int32_t code;
  int32_t material;
  int32_t nodes[2];  // shifted by the model's node-number offset
};

// The line elements of the "CONC" sections (plain form) of every model's
// native mesh file, in file order over all models.
void read_mesh_line_elements(const _MESHED_MODEL* models, std::vector<_MESH_LINE_ELEMENT>* lines);

// For each flux loop given by a line-element material: the loop's lines
// become its edges (null where no edge of the current view joins the two
// nodes, with the warning "**** Line in flux loops with <a> and <b> nodes is
// omotted. ****" in "stderr" and "check") with their orientation, and its
// point count is the line count + 1.
void read_flux_loop_lines(_MAG_FLUX_LOOPS* loops, const _MESHED_MODEL* models);
