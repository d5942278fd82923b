// Element-matrix work files: a small head (magic, version, matrix kind,
// element count), then sections of records {int32 element number, int32
// count, float64[count]}, each section ended by int32 -1.
//
// The reader refuses what would give wrong numbers silently: a foreign or
// stale file (other version, kind or element count), a record numbered
// outside its section or longer than the reader's buffer, and a file that
// ends before its section end. Each ends the job as a runtime error naming
// the file.
#pragma once

#include <cstdint>

#include "io/files.h"

enum ELEMENT_MATRIX_KIND : int32_t {
  ELEMENT_MATRIX_H = 1,
  ELEMENT_MATRIX_HI = 2,
  ELEMENT_MATRIX_C = 3,
  ELEMENT_MATRIX_E = 4,
  ELEMENT_MATRIX_EI = 5,
  ELEMENT_MATRIX_Q = 6,
  ELEMENT_MATRIX_BOUNDARY = 7,
};

// elements: the volume elements of all models (section 1 numbers 1..elements).
void write_element_matrix_head(_BLOCKED_FILE* file, int32_t kind, int32_t elements);
void write_element_matrix_record(_BLOCKED_FILE* file, int32_t number, int32_t count, const double* values);
void write_element_matrix_section_end(_BLOCKED_FILE* file);

// Checks the head against the kind and the element count of this job.
void read_element_matrix_head(_BLOCKED_FILE* file, int32_t kind, int32_t elements);
// Refuses a record numbered outside 1..last or longer than capacity.
void check_element_matrix_record(const _BLOCKED_FILE* file, int32_t number, int32_t count, int32_t last,
                                 int32_t capacity);

// The next record of a section into buffer (capacity values): false at the
// section end. number must lie in 1..last.
bool read_element_matrix_record(_BLOCKED_FILE* file, int32_t last, double* buffer, int32_t capacity,
                                int32_t* number, int32_t* count);
