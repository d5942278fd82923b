// The FEMAP neutral file converter: pass 1 nodes, pass 2 elements, records
// read as fields across lines and streamed into the native text.
#include "io/femap_to_native.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/foreign_mesh_text.h"
#include "io/foreign_record_runs.h"

namespace {

constexpr const char* CONVERTER = "femap_to_native";

double femap_version = 4.5;

struct TOPOLOGY {
  int32_t topology, code;
  int32_t slots[20];  // native node k takes node slot slots[k] (1-based)
};
const TOPOLOGY topologies[] = {
    {0, 102, {1, 2}},
    {2, 203, {1, 2, 3}},
    {3, 206, {1, 5, 2, 6, 3, 7}},
    {4, 204, {1, 2, 3, 4}},
    {5, 208, {1, 5, 2, 6, 3, 7, 4, 8}},
    {6, 304, {1, 2, 3, 5}},
    {7, 306, {1, 2, 3, 5, 6, 7}},
    {8, 308, {1, 2, 3, 4, 5, 6, 7, 8}},
    {9, 101, {1}},
    {10, 310, {1, 9, 2, 10, 3, 11, 13, 14, 15, 5}},
    {11, 315, {1, 9, 2, 10, 3, 11, 13, 14, 15, 5, 17, 6, 18, 7, 19}},
    {12, 320, {1, 9, 2, 10, 3, 11, 4, 12, 13, 14, 15, 16, 5, 17, 6, 18, 7, 19, 8, 20}},
    {14, 305, {1, 2, 3, 4, 5}},
    {19, 313, {5, 14, 2, 9, 1, 13, 10, 12, 15, 3, 11, 4, 16}},
};

bool is_block_mark(const char* line) {
  return std::strncmp(line, "   -1", 5) == 0 &&
         std::strspn(line + 5, " \t") == std::strlen(line + 5);
}

// The fields of one record, read across lines of its block.
struct FIELD_READER {
  _FOREIGN_LINES* in;
  int32_t block;
  const char* p = nullptr;  // the rest of the current line; null before the record
  const char* begin = nullptr;
  const char* end = nullptr;
};

void next_field(FIELD_READER* f) {
  for (;;) {
    while (*f->p == ' ' || *f->p == '\t') ++f->p;
    if (*f->p != '\0') break;
    const char* line = next_foreign_line(f->in);
    if (line == nullptr || is_block_mark(line))
      foreign_card_error(*f->in,
                         "data block " + std::to_string(f->block) + " ends inside a record");
    f->p = line;
  }
  f->begin = f->p;
  while (*f->p != '\0' && *f->p != ',' && *f->p != ' ' && *f->p != '\t') ++f->p;
  f->end = f->p;
  while (*f->p == ' ' || *f->p == '\t') ++f->p;
  if (*f->p == ',') ++f->p;
}

int32_t int_field(FIELD_READER* f, const char* what) {
  next_field(f);
  int32_t v = 0;
  if (!parse_foreign_int(f->begin, f->end, &v))
    foreign_card_error(
        *f->in, std::string(what) + " is not an integer: '" + std::string(f->begin, f->end) + "'");
  return v;
}

double real_field(FIELD_READER* f, const char* what) {
  next_field(f);
  double v = 0;
  if (!parse_foreign_real(f->begin, f->end, &v))
    foreign_card_error(
        *f->in, std::string(what) + " is not a number: '" + std::string(f->begin, f->end) + "'");
  return v;
}

void pass_over(FIELD_READER* f, int32_t count) {
  for (int32_t k = 0; k < count; ++k) int_field(f, "field");
}

void pass_over_reals(FIELD_READER* f, int32_t count) {
  for (int32_t k = 0; k < count; ++k) real_field(f, "field");
}

bool blank_record_line(const char* line) { return std::strspn(line, " \t,") == std::strlen(line); }

// The line indices of the block marks, found once on the threads: the
// passes jump from mark to mark instead of walking the lines of the blocks
// they pass over.
using BLOCK_MARKS = std::vector<int64_t>;

// The index of the first block mark at line index from or after it (the
// line count when the file ends first).
int64_t block_end(const _FOREIGN_LINES& in, const BLOCK_MARKS& marks, int64_t from) {
  const auto it = std::lower_bound(marks.begin(), marks.end(), from);
  return it != marks.end() ? *it : foreign_line_count(in);
}

// The node record whose first line in has just read.
bool convert_node(_FOREIGN_LINES* in, int32_t block, _NATIVE_TEXT_OUT* out) {
  if (is_block_mark(in->line)) return false;
  if (blank_record_line(in->line)) return true;
  FIELD_READER record{in, block};
  FIELD_READER* f = &record;
  f->p = in->line;
  const int32_t id = int_field(f, "node id");
  if (id < 1) foreign_card_error(*f->in, "node id " + std::to_string(id) + " is below 1");
  pass_over(f, 10);
  const double x = real_field(f, "x"), y = real_field(f, "y"), z = real_field(f, "z");
  if (femap_version > 4.41) pass_over(f, 1);
  native_text_node(out, id, x, y, z);
  return true;
}

// The element record whose first line in has just read.
bool convert_element(_FOREIGN_LINES* in, int32_t block, _NATIVE_TEXT_OUT* out) {
  if (is_block_mark(in->line)) return false;
  if (blank_record_line(in->line)) return true;
  FIELD_READER record{in, block};
  FIELD_READER* f = &record;
  f->p = in->line;
  int32_t slots[20], nodes[20];
  const int64_t first_line = f->in->line_number;
  const char* first_text = f->p;
  const int32_t id = int_field(f, "element id");
  pass_over(f, 1);
  const int32_t property = int_field(f, "property id");
  pass_over(f, 1);
  const int32_t topology = int_field(f, "topology");
  pass_over(f, 3);
  const double v = femap_version;
  pass_over(f, (v >= 5) + 3 * (v >= 6) + (v >= 8) + (v >= 11) + 13 * (v >= 12));
  for (int32_t& s : slots) s = int_field(f, "node slot");
  pass_over_reals(f, 9);
  pass_over(f, 12 + (v > 4.1 ? 4 : 0));
  const TOPOLOGY* t = nullptr;
  for (const TOPOLOGY& row : topologies)
    if (row.topology == topology) t = &row;
  if (t == nullptr)
    foreign_card_error_at(*f->in, first_line, first_text,
                          "topology " + std::to_string(topology) + " of element " +
                              std::to_string(id) + " is not supported: use 0, 2-12, 14 or 19");
  if (property < 1)
    foreign_card_error_at(*f->in, first_line, first_text,
                          "property id " + std::to_string(property) + " of element " +
                              std::to_string(id) +
                              " is below 1: the property id is the material id");
  const int32_t n = t->code % 100;
  for (int32_t k = 0; k < n; ++k) {
    nodes[k] = slots[t->slots[k] - 1];
    if (nodes[k] < 1)
      foreign_card_error_at(*f->in, first_line, first_text,
                            "node slot " + std::to_string(t->slots[k]) + " of element " +
                                std::to_string(id) + " is empty");
  }
  native_text_element(out, id, t->code, nodes, property);
  return true;
}

template <class CONVERT>
void read_records(FIELD_READER* f, const BLOCK_MARKS& marks, int32_t section,
                  _NATIVE_TEXT_OUT* out, CONVERT convert) {
  _FOREIGN_LINES* in = f->in;
  const int32_t block = f->block;
  convert_record_block<int>(
      in, section, out, [in, &marks](int64_t first) { return block_end(*in, marks, first); },
      [block, convert](_FOREIGN_LINES* cursor, _NATIVE_TEXT_OUT* text, int&) {
        return convert(cursor, block, text);
      });
}

void read_nodes(FIELD_READER* f, const BLOCK_MARKS& marks, _NATIVE_TEXT_OUT* out) {
  read_records(f, marks, 1, out, convert_node);
}

void read_elements(FIELD_READER* f, const BLOCK_MARKS& marks, _NATIVE_TEXT_OUT* out) {
  read_records(f, marks, 2, out, convert_element);
}

// Reads up to the next block mark at or after the next line, the mark
// read; false when the file ends first (every line read).
bool pass_to_mark(_FOREIGN_LINES* in, const BLOCK_MARKS& marks) {
  const int64_t mark = block_end(*in, marks, foreign_position(*in));
  place_foreign_lines(in, std::min(mark + 1, foreign_line_count(*in)));
  return mark < foreign_line_count(*in);
}

// The number of the block whose mark is the current line; -1 at the end of
// the file.
int32_t block_number(_FOREIGN_LINES* in, const BLOCK_MARKS& marks) {
  for (;;) {
    if (!pass_to_mark(in, marks)) return -1;
    const char* number = next_foreign_line(in);
    if (number == nullptr) return -1;
    if (is_block_mark(number)) {
      hold_foreign_line(in);
      continue;
    }
    int32_t v = 0;
    const char* end = number + std::strlen(number);
    if (!parse_foreign_int(number, end, &v))
      foreign_card_error(*in, "the line after a block mark is not a block number");
    return v;
  }
}

}  // namespace

void reset_femap_version() { femap_version = 4.5; }

void femap_to_native(const char* foreign_path, const char* native_path, int32_t* error, char*) {
  *error = 0;
  try {
    _FOREIGN_LINES in;
    open_foreign_mesh(&in, CONVERTER, foreign_path);
    _NATIVE_TEXT_OUT out;
    open_native_text(&out, CONVERTER, native_path);
    FIELD_READER f{&in, 0};
    const BLOCK_MARKS marks = foreign_lines_where(in, is_block_mark);
    for (int pass = 0; pass < 2; ++pass) {
      for (int32_t block; (block = block_number(&in, marks)) >= 0;) {
        f.block = block;
        if (block == 100 && pass == 0) {
          // The title line, then the version line.
          if (next_foreign_line(&in) == nullptr || next_foreign_line(&in) == nullptr)
            foreign_card_error(in, "the header block ends before its version line");
          f.p = in.line;
          femap_version = real_field(&f, "version");
          pass_to_mark(&in, marks);
        } else if (block == 403 && pass == 0) {
          read_nodes(&f, marks, &out);
        } else if (block == 404 && pass == 1) {
          read_elements(&f, marks, &out);
        } else {
          pass_to_mark(&in, marks);
        }
      }
      rewind_foreign_lines(&in);
    }
    close_native_text(&out);
  } catch (...) {
    *error = 1;
    throw;
  }
}
