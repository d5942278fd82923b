// The VELMO writer set (post format "velmo"): fixed-column text files, the
// mesh in the post geometry and boundary-surface files, and every result
// record of the run as component blocks in the one result file "post.vlm",
// each output step framed by a value record line and the line "!".
//
// Job thread only. The set holds the step buffers of one record and the
// node and element counts of the mesh file being written; free_velmo_writer
// restores the start state.
#pragma once

#include <cstdint>
#include <cstdio>

struct _BLOCKED_FILE;

// Stores the set in slots 0-19 of post_writers (slot 20 untouched).
void install_velmo_writer();

// The header record of a mesh file: a, b, the nodes per volume element of
// the mesh (8, or 27 for second-order elements), 999, 0, 2 and 1.
void write_velmo_header_record(FILE* stream, int32_t a, int32_t b);

// The header record of a mesh file whose counts are known only at its end:
// velmo_begin_mesh_file writes the record with zero counts (and starts the
// counts of the set's node and element slots), velmo_end_mesh_file writes
// it again in place with the counts of what was written since. A count past
// the record's eight columns ends the job with a runtime error. Both do
// nothing unless the post format is velmo.
void velmo_begin_mesh_file(_BLOCKED_FILE* file);
void velmo_end_mesh_file(_BLOCKED_FILE* file);

// "%8d%13.5e%8d       2%13.5e" with step, time, 0 and 0.0.
void write_velmo_value_record(FILE* stream, int32_t step, double time);
// "!"
void write_velmo_separator(FILE* stream);

// The frame of one output step in the result file (the value record line
// before its records, the separator after them); nothing unless the post
// format is velmo and the result file is open.
void begin_velmo_step(int32_t step, double time);
void end_velmo_step();

// The frame of a scope: begin_velmo_step on entry, end_velmo_step on exit.
struct VELMO_STEP_FRAME {
  VELMO_STEP_FRAME(int32_t step, double time) { begin_velmo_step(step, time); }
  ~VELMO_STEP_FRAME() { end_velmo_step(); }
  VELMO_STEP_FRAME(const VELMO_STEP_FRAME&) = delete;
  VELMO_STEP_FRAME& operator=(const VELMO_STEP_FRAME&) = delete;
};

void free_velmo_writer();
