// The ABAQUS writer set (post format "abaqus"): the mesh as ABAQUS input
// data ("*NODE", "*ELEMENT" with an element set per property) and the
// results as 80-column punch cards, "$" header cards and two value cards
// per entity, each card numbered in columns 73-80.
//
// The node and element lines and the value cards of a block are kept until
// it ends and then formatted on the job's threads (kept_rows.h): every slot
// of the set that writes (end_block, end_result_block, the headers,
// write_step, alloc_step_buffers, finish_file) writes them first; the card
// numbers and the element-set lines follow from the kept rows.
//
// Job thread only. The card counter, the time-step card and the last
// element line header live in abaqus_writer.cpp for the record or file
// being written; free_abaqus_writer restores the start state.
#pragma once

// Stores the ABAQUS set's operations in post_writers; install_post_writers
// empties slots 0-19 first, so the slots the set leaves keep the empty
// operation (slot 20 untouched). Derives the cell node orders of the
// registered element types.
void install_abaqus_writers();

void free_abaqus_writer();
