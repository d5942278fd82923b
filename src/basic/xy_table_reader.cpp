// Card reader of x-y tables: one row per card, long rows continued over
// cards of 10 numbers.
#include <string>
#include <vector>

#include "basic/xy_table.h"
#include "io/card_reader.h"
#include "io/files.h"

// Cards of a long row hold exactly this many numbers, all but the last.
constexpr size_t XY_CARD_WIDTH = 10;

// A card real; a token that is not entirely a number is a bad card, as
// everywhere in the control input.
static double table_real(_BLOCKED_FILE* file, const std::string& token) {
  double value = 0.0;
  if (!card_parse_real(token, &value)) card_error(file);
  card_values.reals[0] = value;
  return value;
}

// The tokens of one row, gathered over as many cards as it takes.
static void read_row_tokens(_BLOCKED_FILE* file, size_t columns, std::vector<std::string>* row) {
  row->clear();
  for (;;) {
    read_card_values(file, "");  // next value card, echoed; card_error at the end
    row->insert(row->end(), card_tokens.begin(), card_tokens.end());
    if (row->size() == columns) return;
    if (card_tokens.size() != XY_CARD_WIDTH || row->size() > columns) card_error(file);
  }
}

_XY_TABLE* read_xy_table(_BLOCKED_FILE* file, int32_t id, int32_t points, const char* heading,
                         int32_t columns) {
  // Interpolation needs two points and strictly ascending x: a table that
  // cannot be searched is refused here, at the card that gave its size or
  // at the row at fault, never when it is used.
  if (points < 2) card_error(file);
  _XY_TABLE* table = create_xy_table(id, points, columns);
  if (check_file != nullptr && check_file->stream != nullptr)
    std::fputs(heading, check_file->stream);
  std::vector<std::string> row;
  try {
    for (int32_t i = 0; i < points; ++i) {
      read_row_tokens(file, static_cast<size_t>(columns), &row);
      table->x[i] = table_real(file, row[0]);
      for (int32_t c = 1; c < columns; ++c) table->values[c - 1][i] = table_real(file, row[c]);
      if (i > 0 && !(table->x[i] > table->x[i - 1])) card_error(file);
    }
  } catch (...) {
    free_xy_table(&table);
    throw;
  }
  return table;
}
