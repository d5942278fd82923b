// The DRAVK writer set (post format "dravk"): fixed-column text files with a
// header of three numbered records, node (12) and element (13) blocks, the
// result blocks of every record, each closed by "-1", and a final "99".
//
// Job thread only. The set buffers the values of one result record; its
// write_step slot writes the record's result blocks (title, rows, "-1")
// from the buffers and releases them. free_dravk_writer restores the start
// state.
#pragma once

#include <cstdint>
#include <cstdio>

// Stores the set in slots 0-19 of post_writers (slot 20 untouched).
void install_dravk_writer();

// The three title lines of a result block: data type (92 node scalars, 93
// node vectors, 94 element scalars, 95 element vectors), title code and its
// title; "1 4"; the time.
void dravk_result_title(FILE* stream, int32_t title_code, double time, int32_t data_type);

// The rows of the buffered record, column counted from 0: node scalars and
// vectors (three values from the column on), element scalars and vectors
// (with each element's native code).
void dravk_write_scalars(FILE* stream, int32_t column);
void dravk_write_vectors(FILE* stream, int32_t column);
void dravk_write_elem_scalars(FILE* stream, int32_t column);
void dravk_write_elem_vectors(FILE* stream, int32_t column);

void free_dravk_writer();
