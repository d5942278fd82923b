// Readers of the temperature input of the job folder: "temperature.dat" (a
// table of temperatures over time per element or per MAT_ID) or, when it is
// absent, "temperature.bdf" (bulk-data TEMP cards per grid point, for the
// elements of the needed materials); and the time-point layout they share
// with the "temperature" work file.
//
// Every fault of a file ends the job through the failure protocol with
// "Error in card No.<line> in file <name>: <what is wrong>" (line counted from
// 1 over every line, comment lines included), std::invalid_argument. Job
// thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "property/temperature_depend/temperature.h"

struct _BLOCKED_FILE;

// Reads "temperature.dat" when it can be opened, else "temperature.bdf" (a
// missing file ends the job through open_file), then sorts the table.
// element_count and node_count are the needed elements and the marked nodes.
void read_temperature_input(int32_t element_count, int32_t node_count, _TEMPERATURE_TABLE* table);

// A line reader over one open text file with the card counter of the record:
// whole lines of any length, '*' lines skipped.
struct _TEMPERATURE_LINES {
  _BLOCKED_FILE* file;
  char* buffer;
  size_t capacity;
};
// The next value line trimmed and split at blanks and tabs into tokens;
// false at the end of the file.
bool next_temperature_card(_TEMPERATURE_LINES* lines, std::vector<std::string>* tokens);
[[noreturn]] void temperature_card_error(const _BLOCKED_FILE* file, const std::string& what);

// The id block and the time-point blocks: no_data ids (each at least 1), then
// per time point the time and no_data values. fixed_cards: the cards of
// "temperature.dat" (10 ids per card, 11 then 10 tokens per time point, the
// last card the rest); otherwise each block is one card of any length (the
// "temperature" work file). Fills times, values, ids (type 0) or
// material_ids (type 1), table type, time count and material count.
void read_temperature_dat_points(_TEMPERATURE_LINES* lines, _TEMPERATURE_TABLE* table,
                                 int32_t no_steps, int32_t no_data, int32_t type,
                                 bool fixed_cards);

// The native time-series layout (FORMAT other than 0 of "temperature.dat"),
// from the line after the header on: no_steps blocks, each a "STEP" line,
// a line "number number time", an "EVAL" line and no_data lines "id value"
// (further values on a line are not read; a "-1" line or the next STEP ends
// a block). Every block gives every
// column, in the order of the first; the times ascend; lines outside the
// blocks are read past. echo_values (REDIRECT 0) lists the times and values
// to "check". Fills the same fields as read_temperature_dat_points.
void read_temperature_time_series(_TEMPERATURE_LINES* lines, _TEMPERATURE_TABLE* table,
                                  int32_t no_steps, int32_t no_data, int32_t type,
                                  bool echo_values);

// The bulk-data reader: a node table of the grids of the elements (CHEXA,
// CPENTA, CPYRAM, CTETRA, small or large field) whose PID is a needed MAT_ID.
void read_temperature_bdf(FILE* stream, const char* name, int32_t element_count,
                          int32_t node_count, _TEMPERATURE_TABLE* table);

// The needed MAT_IDs of the material table into material_ids / material_count.
void collect_temperature_material_ids(_TEMPERATURE_TABLE* table);

// Orders the ids of an element or node table ascending, with their columns.
void sort_temperature_table(_TEMPERATURE_TABLE* table);
