// The HyperView ASCII writer set (post format "hyperview"): the mesh as
// NASTRAN bulk data (the NASTRAN set's node and element cards, without
// properties or "ENDDATA"), and every result record as blocks of the
// Altair ASCII result form in the one result file "post.hwascii".
//
// The value rows of a block (and the NASTRAN set's mesh cards) are kept
// until the block ends and then formatted on the job's threads
// (kept_rows.h): end_block, end_result_block, the block headers, write_step
// and finish_file write them first.
//
// Job thread only. The time line of the latest begin_step lives in
// hyperview_writer.cpp; free_hyperview_writer restores the start state.
#pragma once

#include <cstdio>

// Stores the HyperView set's operations in post_writers; install_post_writers
// empties slots 0-19 first, so the slots the set leaves keep the empty
// operation (slot 20 untouched).
void install_hyperview_writer();

// The three header lines of a result file just opened.
void hyperview_header(FILE* stream);

void free_hyperview_writer();
