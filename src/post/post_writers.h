// The output-writer table: every result file for a post-processor is
// written through these slots, filled once per job with the writer set of
// the post format, and beside it the mesh-input conversion settings.
//
// Job thread only: filled by install_post_writers after block
// "10_2_Output_Files", read-only afterwards; free_post_writers restores the
// start state (every slot 0-19 the empty operation, slot 20 unset, slots
// 21-22 the row by row operations).
#pragma once

#include <cstdint>
#include <cstdio>

#include "fem/point.h"

struct _BLOCKED_FILE;
struct _NODE;
struct _V_ELEMENT;
struct _V_ELEMENT_TYPE;
struct _S_ELEMENT_TYPE;

// Slots 0-19 belong to a format's writer set; a slot whose event means
// nothing in the format holds an empty operation, so no slot is ever null
// and callers never test one. Slot 20 is the same in every format.
//
// Slots 21 and 22 take a whole array of the model's records at once, so a
// set can format or collect the rows on the job's threads instead of being
// called once per row on the caller's. They write what slots 5 and 7 would
// for the same rows in the same order (a node's number and position; an
// element's number, type and node numbers, the property given and its
// volume): every set starts with the operations that send each row through
// those slots of writers, the table the call goes through (a caller may
// hand a copy with slots of its own), and a set that fills them keeps the
// bytes. Row i is records[at[i]], or records[i] when at is null; the
// element rows take properties[i].
struct _POST_WRITERS {
  void (*write_header)(FILE* stream, int32_t file_kind);                       // 0
  void (*end_geometry)(FILE* stream);                                          // 1
  void (*end_block)(FILE* stream);                                             // 2
  void (*end_result_block)(FILE* stream);                                      // 3
  void (*begin_nodes)(FILE* stream);                                           // 4
  void (*write_node)(FILE* stream, int32_t node, MY_POINT position);           // 5
  void (*begin_elements)(FILE* stream);                                        // 6
  void (*write_solid_element)(FILE* stream, int32_t element, const _V_ELEMENT_TYPE* type,
                              const int32_t* nodes, int32_t mat_id, double volume);  // 7
  void (*write_surface_element)(FILE* stream, int32_t element, const _S_ELEMENT_TYPE* type,
                                const int32_t* nodes, int32_t smat_id);  // 8
  void (*write_line_element)(FILE* stream, int32_t element, const int32_t* nodes,
                             int32_t property);  // 9
  void (*begin_step)(_BLOCKED_FILE* file, int32_t step, int32_t result_kind, double time);  // 10
  void (*begin_element_results)(FILE* stream, int32_t step, int32_t result_kind, double time,
                                const char* heading, int32_t columns);  // 11
  void (*begin_node_results)(FILE* stream, int32_t step, int32_t result_kind, double time,
                             const char* heading, int32_t columns);  // 12
  void (*begin_displacements)(FILE* stream, int32_t step, int32_t result_kind, double time,
                              const char* heading, int32_t columns);               // 13
  void (*write_values)(FILE* stream, int32_t node, int32_t count, const double* values);  // 14
  void (*write_values_with_property)(FILE* stream, int32_t element, int32_t count,
                                     const double* values, int32_t type_code);  // 15
  void (*write_node_vector)(FILE* stream, int32_t node, MY_POINT vector);        // 16
  void (*finish_file)(_BLOCKED_FILE* file);                                      // 17
  void (*write_step)(_BLOCKED_FILE* file, int32_t step, const char* record_name,
                     int32_t record_code, int32_t vector_kind, double time);  // 18
  void (*alloc_step_buffers)(int32_t element_rows, int32_t element_width, int32_t node_rows,
                             int32_t node_width);  // 19
  void (*write_value_line)(FILE* stream, int32_t first_id, int32_t second_id, int32_t count,
                           const double* values, int32_t comma);  // 20
  void (*write_node_array)(const _POST_WRITERS& writers, FILE* stream, const _NODE* nodes,
                           const int32_t* at, int32_t count);  // 21
  void (*write_solid_element_array)(const _POST_WRITERS& writers, FILE* stream,
                                    const _V_ELEMENT* elements, const int32_t* at, int32_t count,
                                    const int32_t* properties);  // 22
};

extern _POST_WRITERS post_writers;

// Mesh-input conversion settings, set by install_post_writers.
typedef void (*MESH_CONVERTER)(const char* foreign_path, const char* native_path,
                               int32_t* error_code, char* line_buffer);
extern int32_t mesh_unit_copy;          // UNIT of block 10_1 (0 m, 1 mm, 2 um)
extern MESH_CONVERTER mesh_converter;   // of the mesh-input format, or null
extern char mesh_file_extension[5];     // ".unv"; empty for the native format
extern int32_t mesh_dir_prefix;         // 1: the job folder goes in front of both paths
extern char* converted_mesh_path;       // last foreign path converted, or null

// Fills slot 20, then slots 0-19 (and 21-22 where the set has its own)
// with the writer set of post_data_format (formats without a set keep the
// empty operations and 21-22 the row by row ones), then the mesh-input
// conversion settings of input_mesh_format. Returns 0 (an input-step
// routine). A format that has a writer set which this build lacks ends
// the job with a logic error naming it (the input accepts only formats
// whose set is registered, so this is a program fault).
int32_t install_post_writers();

// One value line in the native line style, the same for every format:
// nothing when count is 0 or every value equals 0.0 (NaN counts as
// non-zero); otherwise the two ids ("%8d %8d", WIDE 2 "%12d %12d"), the
// values ("%14.5e", WIDE 1 or 2 "%17.8e") and a line end, all on one line.
// With comma 1 a comma follows each field.
void write_value_line(FILE* stream, int32_t first_id, int32_t second_id, int32_t count,
                      const double* values, int32_t comma);

// Slots 21 and 22 of every set before its own: each row through slot 5 or 7
// of writers. A set that fills its own calls them for rows it does not take
// apart.
void write_node_rows(const _POST_WRITERS& writers, FILE* stream, const _NODE* nodes,
                     const int32_t* at, int32_t count);
void write_solid_element_rows(const _POST_WRITERS& writers, FILE* stream,
                              const _V_ELEMENT* elements, const int32_t* at, int32_t count,
                              const int32_t* properties);

// For the sets that collect an array on the job's threads: the threads for
// an array of rows rows (one for a small array), and the type of the
// array's elements when they all have one (checked on those threads), else
// null.
int32_t array_fill_threads(int64_t rows);
const _V_ELEMENT_TYPE* array_volume_type(const _V_ELEMENT* elements, const int32_t* at, int32_t count);

// The node numbers of an element in its type's node order into out (room
// for MAX_ELEMENT_NODES); returns their count. Any thread.
int32_t element_node_numbers(const _V_ELEMENT& element, int32_t* out);

// Start state: empty slots 0-19, slot 20 unset, slots 21-22 row by row, no
// conversion settings, converted_mesh_path freed.
void free_post_writers();
