// Scanning pass of the native geometry format: sections, numbers and
// element codes into flat lists, with every malformed line reported.
#include "io/native_geom_scan.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic/failure.h"

namespace {

// Beyond these counts a file is not looked at any further.
constexpr int64_t MAX_OUTSIDE_LINES = 100000000;
constexpr int64_t MAX_SECTION_RECORDS = 100000000;

// Reads the file line by line and hands out blank-delimited tokens (commas
// delimit too once the comma form is on).
struct LINE_READER {
  FILE* stream;
  const char* file_name;
  std::string line;
  size_t position;
  int32_t line_number;
  int32_t comma_form;
};

bool read_line(LINE_READER* reader) {
  reader->line.clear();
  reader->position = 0;
  char buffer[2048];
  bool any = false;
  while (std::fgets(buffer, sizeof buffer, reader->stream) != nullptr) {
    any = true;
    reader->line.append(buffer);
    if (!reader->line.empty() && reader->line.back() == '\n') break;
  }
  if (!any) return false;
  reader->line_number += 1;
  return true;
}

bool is_separator(const LINE_READER* reader, char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' ||
         (reader->comma_form && c == ',');
}

// The next token of the current line as [begin, end); false at its end.
bool next_token(LINE_READER* reader, const char** begin, const char** end) {
  const std::string& text = reader->line;
  size_t i = reader->position;
  while (i < text.size() && is_separator(reader, text[i])) ++i;
  if (i >= text.size()) {
    reader->position = i;
    return false;
  }
  size_t j = i;
  while (j < text.size() && !is_separator(reader, text[j])) ++j;
  *begin = text.data() + i;
  *end = text.data() + j;
  reader->position = j;
  return true;
}

// The next token of the stream, reading further lines (blank ones skipped);
// false at the end of the file.
bool next_stream_token(LINE_READER* reader, const char** begin, const char** end) {
  while (!next_token(reader, begin, end)) {
    if (!read_line(reader)) return false;
  }
  return true;
}

void skip_rest_of_line(LINE_READER* reader) { reader->position = reader->line.size(); }

// A token of an optional sign and decimal digits, in the int32 range (what
// strtol takes whole); by hand, as the element section holds millions.
int32_t parse_int(const LINE_READER* reader, const char* begin, const char* end) {
  const char* p = begin;
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  if (p == end) mesh_card_error(reader->line_number, reader->file_name);
  int64_t value = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9' || value > INT32_MAX)
      mesh_card_error(reader->line_number, reader->file_name);
    value = 10 * value + (*p - '0');
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX)
    mesh_card_error(reader->line_number, reader->file_name);
  return static_cast<int32_t>(value);
}

double parse_double(const LINE_READER* reader, const char* begin, const char* end) {
  char* stop = nullptr;
  errno = 0;
  double value = std::strtod(begin, &stop);
  if (stop != end || errno == ERANGE || !std::isfinite(value))
    mesh_card_error(reader->line_number, reader->file_name);
  return value;
}

double next_double_on_line(LINE_READER* reader) {
  const char *begin, *end;
  if (!next_token(reader, &begin, &end)) mesh_card_error(reader->line_number, reader->file_name);
  return parse_double(reader, begin, end);
}

int32_t next_stream_int(LINE_READER* reader) {
  const char *begin, *end;
  if (!next_stream_token(reader, &begin, &end))
    mesh_card_error(reader->line_number, reader->file_name);
  return parse_int(reader, begin, end);
}

bool keyword_is(const char* begin, const char* end, const char* keyword, size_t n) {
  if (static_cast<size_t>(end - begin) < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(begin[i])) != keyword[i]) return false;
  }
  return true;
}

void read_grid_section(LINE_READER* reader, double unit_factor, _NATIVE_MESH_LISTS* lists) {
  int64_t count = 0;
  while (count < MAX_SECTION_RECORDS && read_line(reader)) {
    const char *begin, *end;
    if (!next_token(reader, &begin, &end)) continue;  // blank line
    _NATIVE_NODE_ENTRY node;
    node.number = parse_int(reader, begin, end);
    if (node.number == -1) return;
    node.x = next_double_on_line(reader);
    node.y = next_double_on_line(reader);
    node.z = next_double_on_line(reader);
    if (unit_factor != 1.0) {
      node.x *= unit_factor;
      node.y *= unit_factor;
      node.z *= unit_factor;
    }
    lists->nodes.push_back(node);
    ++count;
  }
}

bool code_follows_rule(int32_t code) { return (code >= 100 && code < 400) || code == 1000; }

void read_conc_section(LINE_READER* reader, LINE_ELEMENT_FILTER keep_line, void* context,
                       _NATIVE_MESH_LISTS* lists) {
  // The section header's own line holds no element.
  skip_rest_of_line(reader);
  int64_t count = 0;
  while (count < MAX_SECTION_RECORDS) {
    const char *begin, *end;
    if (!next_stream_token(reader, &begin, &end)) return;
    int32_t number = parse_int(reader, begin, end);
    if (number == -1) {
      skip_rest_of_line(reader);
      return;
    }
    const int32_t line = reader->line_number;
    const int32_t code = next_stream_int(reader);
    const int32_t mat_id = next_stream_int(reader);
    if (!code_follows_rule(code)) mesh_card_error(reader->line_number, reader->file_name);
    const int32_t n = code == 1000 ? 0 : code % 100;
    bool kept = native_volume_code(code) || native_surface_code(code);
    // A surface or volume element of a shape the mesh has no type for would
    // leave a hole in the model; line elements are read past on purpose.
    if (!kept && code >= 200 && code < 400) mesh_card_error(line, reader->file_name);
    if (code == 102) {
      kept = keep_line != nullptr && keep_line(mat_id, context) != 0;
      if (!kept) {
        // A dropped line element must stand on one line.
        skip_rest_of_line(reader);
        ++count;
        continue;
      }
    }
    if (kept && mat_id <= 0)
      fail_logic_error("mat_id is not defined in element No. " + std::to_string(number));
    const int64_t first = static_cast<int64_t>(lists->element_node_numbers.size());
    for (int32_t i = 0; i < n; ++i) {
      int32_t node = next_stream_int(reader);
      if (kept) lists->element_node_numbers.push_back(node);
    }
    skip_rest_of_line(reader);
    if (kept) {
      if (first > INT32_MAX - 64) fail_runtime_error("Too many element nodes in the mesh file.\n");
      lists->elements.push_back({number, code, mat_id, static_cast<int32_t>(first), line});
    }
    ++count;
  }
}

}  // namespace

int32_t native_volume_code(int32_t code) {
  switch (code) {
    case 304:
    case 305:
    case 306:
    case 308:
    case 310:
    case 313:
    case 315:
    case 320:
      return 1;
    default:
      return 0;
  }
}

int32_t native_surface_code(int32_t code) {
  return code == 203 || code == 204 || code == 206 || code == 208;
}

void mesh_card_error(int32_t line, const char* file_name) {
  fail_invalid_argument("Error in card No." + std::to_string(line) + " in file " +
                        std::string(file_name) + "\n Job stops.\n");
}

void scan_native_geom_file(FILE* stream, const char* file_name, double unit_factor,
                           int32_t nodes_only, LINE_ELEMENT_FILTER keep_line,
                           void* keep_line_context, _NATIVE_MESH_LISTS* lists) {
  lists->nodes.clear();
  lists->elements.clear();
  lists->element_node_numbers.clear();
  lists->comma_form = 0;
  LINE_READER reader{stream, file_name, std::string(), 0, 0, 0};
  int64_t outside_lines = 0;
  while (outside_lines < MAX_OUTSIDE_LINES && read_line(&reader)) {
    const char *begin, *end;
    // The keyword token is cut at blanks only, so "GRID," keeps its comma.
    const int32_t comma = reader.comma_form;
    reader.comma_form = 0;
    const bool has_token = next_token(&reader, &begin, &end);
    reader.comma_form = comma;
    if (!has_token) continue;  // a blank line does not end the file
    ++outside_lines;
    const bool grid = keyword_is(begin, end, "GRID", 4);
    const bool conc = keyword_is(begin, end, "CONC", 4);
    if (keyword_is(begin, end, "UNIT", 4)) {
      const char *second, *second_end;
      if (next_token(&reader, &second, &second_end) && keyword_is(second, second_end, "MM", 2))
        unit_factor = 0.001;
    } else if (grid || conc) {
      if (end - begin >= 5 && begin[4] == ',') reader.comma_form = 1;
      if (grid) {
        read_grid_section(&reader, unit_factor, lists);
      } else if (!nodes_only) {
        read_conc_section(&reader, keep_line, keep_line_context, lists);
      }
    }
  }
  lists->comma_form = reader.comma_form;
}
