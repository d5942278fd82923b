// The numbers of a foreign file read as formatted input reads them: blanks,
// tabs and line ends alike separate them, so a record may run across lines
// and where it starts is known only from the numbers before it. The index
// numbers them on the job's threads (the count of each line, then a prefix
// sum), so that any thread can start reading at a record whose first
// number is known.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/foreign_mesh_text.h"

// line_first[i]: the number (0-based) of the first number of line i of the
// file; one entry more than the file has lines, the count of all numbers.
// A number is a run of characters other than ' ', '\t' and the line's end
// (a NUL inside a line ends its text, as for next_foreign_line).
struct _NUMBER_INDEX {
  std::unique_ptr<int64_t[]> line_first;
  int64_t lines = 0;
};

// Builds the index of the lines of file on the job's threads.
void index_foreign_numbers(const _FOREIGN_LINES& file, _NUMBER_INDEX* index);

inline int64_t number_total(const _NUMBER_INDEX& index) {
  return index.line_first ? index.line_first[index.lines] : 0;
}

// A reader of the numbers of a file, a view of it: its line is the line of
// the number read last (the card of a refusal), next the number of the next
// number handed out. Views of one file read it on several threads at once.
struct _NUMBER_CURSOR {
  _FOREIGN_LINES at;
  const _NUMBER_INDEX* index = nullptr;
  const char* p = "";  // the rest of the current line
  int64_t next = 0;
};

// A view of file at its first number.
void open_number_cursor(_NUMBER_CURSOR* c, const _FOREIGN_LINES& file, const _NUMBER_INDEX& index);
// Another view of the file of c, handing out number next.
void open_number_view(_NUMBER_CURSOR* view, const _NUMBER_CURSOR& c, int64_t next);
// c hands out number next as if it had read those before it; at or past the
// end, c stands at the end of the file's last line.
void place_number_cursor(_NUMBER_CURSOR* c, int64_t next);

inline int64_t numbers_left(const _NUMBER_CURSOR& c) { return number_total(*c.index) - c.next; }

// The next number's text as [begin, end); at the end of the file the card
// error "the file ends before <what>" on the file's last line.
void next_number_text(_NUMBER_CURSOR* c, const char* what, const char** begin, const char** end);
// The next number read as an integer or a real (parse_foreign_int, _real);
// one that does not parse is the card error "<what> is not an integer:
// '<text>'" ("is not a number" for a real).
int32_t next_number_int(_NUMBER_CURSOR* c, const char* what);
double next_number_real(_NUMBER_CURSOR* c, const char* what);
// An integer that may not be below 0: "<what> <n> is below 0".
int32_t next_number_count(_NUMBER_CURSOR* c, const char* what);
