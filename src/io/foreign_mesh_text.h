// What the line-based mesh converters share: a line reader that knows its
// file and line for the card error, strict number fields (a blank field is
// 0, anything else must be a whole number), and the native text writer that
// keeps the section state.
//
// Converters run once on the job thread; each record holds its own state,
// so nothing here is shared between conversions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "io/parallel_lines.h"

// One foreign file read line by line: the file in memory, its lines found
// on the job's threads. Opening a missing file is a logic error (files.h
// rule). A view (foreign_lines_view) reads the lines of another reader's
// file from a line of its own, for the records converted on the threads.
struct _FOREIGN_LINES {
  const char* converter = "";  // "NASTRAN_to_NATIVE", ...: the message prefix
  std::string path;
  _LINE_TEXT own;                     // the file, unless this is a view
  const _LINE_TEXT* text = nullptr;  // the lines read (own or another reader's)
  int64_t next = 0;                   // index of the next line handed out
  char* line = nullptr;               // the current line without its line end
  size_t length = 0;
  int64_t line_number = 0;  // 1-based number of the current line
  bool held = false;        // the current line is handed out again by next_foreign_line
  _FOREIGN_LINES() = default;
  _FOREIGN_LINES(const _FOREIGN_LINES&) = delete;
  _FOREIGN_LINES& operator=(const _FOREIGN_LINES&) = delete;
};

// Opens path for reading; false when it cannot be opened (the caller
// decides what that means).
bool open_foreign_lines(_FOREIGN_LINES* r, const char* converter, const char* path);
// As open_foreign_lines, but a file that cannot be opened is a logic error
// ("file <path> cannot be opened."): a converter has nothing to convert.
void open_foreign_mesh(_FOREIGN_LINES* r, const char* converter, const char* path);

// The next line (line end and the '\r's before it removed), or null at the
// end of the file. A NUL inside a line ends its text.
const char* next_foreign_line(_FOREIGN_LINES* r);

// The current line is handed out once more by the next next_foreign_line.
void hold_foreign_line(_FOREIGN_LINES* r);

// Back to the first line.
void rewind_foreign_lines(_FOREIGN_LINES* r);

// in hands out the line of index position next, as if the lines before it
// had been read.
void place_foreign_lines(_FOREIGN_LINES* in, int64_t position);

// The index of the line the next next_foreign_line hands out.
inline int64_t foreign_position(const _FOREIGN_LINES& r) {
  return r.held ? r.line_number - 1 : r.next;
}
inline int64_t foreign_line_count(const _FOREIGN_LINES& r) { return text_line_count(*r.text); }
// The text of line index (0-based) of the file.
inline const char* foreign_line_at(const _FOREIGN_LINES& r, int64_t index) {
  return text_line(*r.text, index);
}

// Ends the job through the failure protocol (std::invalid_argument):
// "<converter>: <what> (file <path>, line <n>)" and the card's text. While
// a _DEFERRED_CARD_ERRORS lives on the thread, the error is thrown as a
// _DEFERRED_CARD_ERROR instead, unreported: a record converted on the
// threads may not be the first fault of the file.
[[noreturn]] void foreign_card_error(const _FOREIGN_LINES& r, const std::string& what);
// The same for a card read earlier: its first line's number and text.
[[noreturn]] void foreign_card_error_at(const _FOREIGN_LINES& r, int64_t line_number,
                                        const std::string& card, const std::string& what);

struct _DEFERRED_CARD_ERROR {
  int64_t line;      // 1-based
  std::string text;  // the whole report
};
struct _DEFERRED_CARD_ERRORS {
  bool saved;
  _DEFERRED_CARD_ERRORS();
  ~_DEFERRED_CARD_ERRORS();
  _DEFERRED_CARD_ERRORS(const _DEFERRED_CARD_ERRORS&) = delete;
  _DEFERRED_CARD_ERRORS& operator=(const _DEFERRED_CARD_ERRORS&) = delete;
};

// The text of [begin, end) without blanks at either side read as a number:
// an empty text is 0; false when the text is not one whole number (or an
// integer outside the 32-bit range, a real not finite). Reals take the
// Fortran forms: a D exponent, and a sign after the mantissa standing for
// "E" ("1.5-3" is 1.5e-3).
bool parse_foreign_int(const char* begin, const char* end, int32_t* value);
bool parse_foreign_real(const char* begin, const char* end, double* value);

// The native text of a conversion, written as records come: a node after
// elements closes the element section and opens a node section, and the
// reverse, so the sections follow the foreign file. The destructor closes
// the file (a refusal leaves it incomplete; the job has stopped then). A
// text without a file (out null) keeps its records in buffer, for the
// records converted on the threads.
struct _NATIVE_TEXT_OUT {
  const char* converter = "";
  std::string path;
  FILE* out = nullptr;
  int32_t section = 0;  // 0 none open, 1 nodes, 2 elements
  std::vector<char> buffer;
  size_t used = 0;
  _NATIVE_TEXT_OUT() = default;
  _NATIVE_TEXT_OUT(const _NATIVE_TEXT_OUT&) = delete;
  _NATIVE_TEXT_OUT& operator=(const _NATIVE_TEXT_OUT&) = delete;
  ~_NATIVE_TEXT_OUT();
};

// Opens path for writing; an unopenable file is a logic error.
void open_native_text(_NATIVE_TEXT_OUT* w, const char* converter, const char* path);
// A text in memory whose records belong to section (1 nodes, 2 elements).
void open_native_memory(_NATIVE_TEXT_OUT* w, const char* converter, int32_t section);
// Records of section formatted elsewhere, n bytes, appended in order.
void append_native_text(_NATIVE_TEXT_OUT* w, int32_t section, const char* bytes, size_t n);
void native_text_node(_NATIVE_TEXT_OUT* w, int32_t id, double x, double y, double z);
// code % 100 node ids.
void native_text_element(_NATIVE_TEXT_OUT* w, int32_t id, int32_t code, const int32_t* nodes,
                         int32_t material_id);
// Closes the open section and the file; a write error ends the job
// (std::runtime_error naming the file).
void close_native_text(_NATIVE_TEXT_OUT* w);

// The materials that element groups give by their names (ABAQUS element
// sets, I-DEAS groups): listed elements and generated ranges, each with
// the order of its group, so that a later group wins.
struct _GROUP_MATERIALS {
  struct LISTED {
    int32_t element, order, material;
  };
  struct RANGE {
    int32_t first, last, step, order, material;
  };
  std::vector<LISTED> listed;  // sorted by element, then order, once read
  std::vector<RANGE> ranges;
};

// The material a group's name gives: the decimal digits that end it ("P12",
// "12", "PhysicalVolume3"); 0 when the name ends in none (the group names
// no material) or in more than nine.
int32_t group_name_material(const std::string& name);

// Sorts the listed elements once every group is read.
void sort_group_materials(_GROUP_MATERIALS* groups);

// The material of element id from the latest group listing it, 0 for none.
int32_t group_material(const _GROUP_MATERIALS& groups, int32_t id);
