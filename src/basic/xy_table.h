// Tabulated piecewise-linear functions of one variable with one or more value
// columns (motion laws, characteristics, curves), and their card reader.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

struct _XY_TABLE {
  int32_t id;       // the owner's key of the table in its input block
  int32_t points;   // rows n
  int32_t columns;  // columns including x: columns - 1 value columns
  double* x;        // n abscissae, strictly ascending once read
  double** values;  // room for columns pointers; the first columns - 1 hold
                    // the value columns, n doubles each, in input order
};

// A table with zero-filled arrays (points >= 0, columns >= 2), which the
// owner fills; an owner that fills it itself checks it with
// abscissae_are_ascending before use. Checked allocation: a failure ends the
// job. Release with free_xy_table.
_XY_TABLE* create_xy_table(int32_t id, int32_t points, int32_t columns);

// Creates the table, writes heading to the check listing and reads points
// rows of columns numbers from the card file (below). A row is one card, or
// several: every card but the row's last holds exactly 10 numbers. Comment
// cards ('*' first) are skipped; every line read is counted on the file and
// each value card is echoed. The end of the file, a card that breaks the row
// layout, a token that is not a number, a value out of range, fewer than two
// points, or an x not above the x before it end the job through card_error
// (std::invalid_argument) naming the card at fault.
_XY_TABLE* read_xy_table(_BLOCKED_FILE* file, int32_t id, int32_t points, const char* heading,
                         int32_t columns);

// Value column c (2 = first value column) at x by linear_interpolate, the
// search starting at *hint and stored back; the slope of the interval used
// goes to slope when it is not null. A column outside 2 .. columns is a
// program fault.
double xy_table_value(const _XY_TABLE* table, int32_t* hint, double x, double* slope,
                      int32_t column);

// Frees the arrays and the record and clears the holder; null is a no-op.
void free_xy_table(_XY_TABLE** holder);
