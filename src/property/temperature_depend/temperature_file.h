// The "temperature" work file of a run that heats its conductors: one line of
// element temperatures per step, written by the transient run and read back
// by post-processing so that stored steps use the temperatures of their time.
//
// Layout (text): "%d %d 0" (time points = steps + 1, n); 16 blanks and the n
// element numbers ("%16d"); then per time point the time and the n
// temperatures ("%16.8e"). The n elements are those whose material has
// temperature flags, in the order of the element table.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;
struct _V_ELEMENT;

extern _BLOCKED_FILE* temperature_file;

// Mode 1: opens for writing and writes the header with the time-point count
// and the first line at time; any other mode opens for reading.
_BLOCKED_FILE* open_temperature_file(int32_t mode, int32_t time_points, double time,
                                     int32_t element_count, const _V_ELEMENT* elements);
// One time point: time and the temperatures of the header's elements; flushed.
void write_temperature_step(double time);
void close_temperature_file();

// Fills a new element table from the file and links the given elements to it,
// interpolated at the file's first time with previous = current. A file cut
// short, a line with another number of values, or an element of the mesh that
// needs a temperature and is not in the file ends the job naming the file and
// the line (std::invalid_argument).
void read_temperature_file(int32_t element_count, _V_ELEMENT* elements);
