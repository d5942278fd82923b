// The writers of the native mesh and result text: section headers, node and
// element records, step and result-block headers, value records.
//
// Two families. The option-driven writers read post_data_format (15 comma
// layout, 25 single-line solid elements, else fixed columns) and post_wide
// (0 narrow, 1 double precision, 2 wide ids; other values count as 0 where
// a writer tests for 1 or 2) at every call. The wide writers always write
// 12-digit ids and 8-digit mantissas: every converted mesh goes through
// them, so a converted file does not depend on the output options.
//
// Write errors of the stream are not reported here; the converters check
// the stream once at their end. The writers run on the job thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fem/point.h"
#include "io/files.h"

struct _V_ELEMENT_TYPE;
struct _S_ELEMENT_TYPE;

void write_native_section_end(FILE* out);  // "      -1\n"
void write_native_node_header(FILE* out);
void write_native_node_header_wide(FILE* out);  // "GRID    (I12,3E16.8)\n"
void write_native_node(FILE* out, int32_t id, const MY_POINT* point);
void write_native_node_wide(FILE* out, int32_t id, const MY_POINT* point);
void write_native_element_header(FILE* out);
void write_native_element_header_wide(FILE* out);  // "CONC    (8I12)\n"

// Element record: id, code and material, then code % 100 node ids, 8 fields
// a line (3 + 5 ids, then 8 ids, then the rest). A code with no nodes
// writes the three leading fields without a line end.
void write_native_element(FILE* out, int32_t id, int32_t code, const int32_t* node_ids,
                          int32_t material_id);
void write_native_element_wide(FILE* out, int32_t id, int32_t code, const int32_t* node_ids,
                               int32_t material_id);

// The text of write_native_node_wide and of write_native_element_wide (0 to
// 99 node ids) formatted at p, which has room for NATIVE_WIDE_RECORD_MAX
// bytes; returns the end of the text. Re-entrant: converters format their
// records on several threads and write them in order.
constexpr int32_t NATIVE_WIDE_RECORD_MAX = (3 + 99) * 12 + 16;
char* format_native_node_wide(char* p, int32_t id, const MY_POINT* point);
char* format_native_element_wide(char* p, int32_t id, int32_t code, const int32_t* node_ids,
                                 int32_t material_id);

// Node ids in the type's stored order; written in its output order with
// code 300 + written node count. value is written only with post format 25.
void write_native_solid_element(FILE* out, int32_t id, const _V_ELEMENT_TYPE* type,
                                const int32_t* node_ids, int32_t material_id, double value);
void write_native_surface_element(FILE* out, int32_t id, const _S_ELEMENT_TYPE* type,
                                  const int32_t* node_ids, int32_t material_id);
void write_native_line_element(FILE* out, int32_t id, const int32_t* node_ids, int32_t material_id);

// Step header into the record's stream: step, the constant 1 and time;
// result_kind is not written.
void write_native_step_header(_BLOCKED_FILE* record, int32_t step, int32_t result_kind,
                              double time);
void write_native_eval_header(FILE* out, int32_t n);
void write_native_stre_header(FILE* out, int32_t n);
void write_native_disp_header(FILE* out, int32_t n);

// The id, then count values on one line, then a line end.
void write_native_values(FILE* out, int32_t id, int32_t count, const double* values);

// Fills slots 2-17 of the output-writer table (post/post_writers.h) with
// the option-driven writers; install_post_writers calls it for post formats
// 2, 15 and 25.
void install_native_writers();
