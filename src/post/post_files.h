// The record files of a post pass: opening one post file with its header,
// closing it, and the set of record files that a pass opens, ends and
// finally destroys. Formats 6, 9 and 13 write every record into one result
// file, for which the records of the single kinds then stand.
//
// Job thread only.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

// Opens the record for writing and writes the format's header of the file
// kind; nothing for formats 6 and 9 (their one result file is opened by
// the pass).
void open_post_file(_BLOCKED_FILE* file, int32_t file_kind);

// Formats 3 and 4 end an open record through the writer table first; then
// the record is closed and freed. Returns null (store it back). Null in,
// null out.
_BLOCKED_FILE* close_post_file(_BLOCKED_FILE* file);

// The one result file of formats 6, 9 and 13 while a pass runs, else null.
_BLOCKED_FILE* single_post_result_file();

// Before the first output step of a pass: the record files the post files
// selection asks for, opened with their headers.
void open_result_files();
// After the last output step: streams closed, records kept.
void end_result_files();
// Once after the pass: the records destroyed (their holders cleared).
void close_result_files();

// The FFT pass: the records of harmonic order `order` (MAGNETIC, CURRENT,
// FORCE_J_B, FORCE_NODAL as selected with a post format), each named after
// its kind's record with the order ("magnetic3") and opened with its header
// in place of the kind's record; close_fft_order_files ends and destroys
// them and puts the kinds' records back.
void open_fft_order_files(int32_t order);
void close_fft_order_files();
// The force FFT with AVERAGE on: the FORCE_J_B and FORCE_NODAL records
// (selected with a post format) opened with their headers for the amplitude
// records of every order, and ended after the last.
void open_fft_amplitude_files();
void end_fft_amplitude_files();

// When the run post-processes: ends the job with a logic error naming what
// of the selection this build cannot write (the post records DISP, E,
// MAGNETIZATION, HEAT and COIL_FORCE of a post format, the field FFT with
// AVERAGE, the FFT pass with the records of post formats 6, 9 and 13, the iron
// losses it does not compute), so that the input is refused when it is
// read rather than after every step has been solved. Returns 0.
int32_t refuse_unbuilt_post_output();

// An averaged run (AVERAGE not 0) writes averages only: the field records of
// "10_3_Post_Files" that belong to single phases or steps (MAGNETIC,
// CURRENT, FORCE_J_B, FORCE_NODAL) are refused as an input error naming
// them and what to set. Nothing without a post format.
void refuse_unwritten_average_records();
