// The VELMO mesh converter: fixed-column nodes and elements streamed into
// the native text.
#include "io/velmo_to_native.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "basic/failure.h"
#include "io/foreign_mesh_text.h"
#include "io/foreign_record_runs.h"

namespace {

constexpr const char* CONVERTER = "velmo_to_native";

// Native node k takes VELMO node order[k] (0-based).
const int32_t quad8_order[8] = {0, 1, 2, 3, 4, 7, 5, 6};
// The last two nodes change places: file nodes 11 12 13 14 are written as 11 12 14 13.
const int32_t tetra4_order[4] = {0, 1, 3, 2};
const int32_t prism6_order[6] = {3, 4, 5, 0, 1, 2};
const int32_t hexa8_order[8] = {4, 5, 6, 7, 0, 1, 2, 3};
// Entries 4 to 7 alternate with 12 to 15, then come 16 to 19, then 0 to 3 alternate with 8 to 11.
// Each index must appear exactly once, or a node is lost and another doubled.
const int32_t hexa20_order[20] = {4,  12, 5, 13, 6, 14, 7, 15, 16, 17,
                                  18, 19, 0, 8,  1, 9,  2, 10, 3,  11};

}  // namespace

// The code is the VELMO type divided by 10. Null means that the file's node order is kept, so
// callers must test for it; a table has exactly as many entries as type_nodes gives for its code.
const int32_t* velmo_native_order(int32_t code) {
  switch (code) {
    case 208:
      return quad8_order;
    case 304:
      return tetra4_order;
    case 306:
      return prism6_order;
    case 308:
      return hexa8_order;
    case 320:
      return hexa20_order;
    default:
      return nullptr;
  }
}

namespace {

// The field of width columns from start; columns past the line's end are
// blank.
void field(const _FOREIGN_LINES& in, size_t start, size_t width, const char** begin,
           const char** end) {
  // Both ends are clamped, so a short line gives a shortened or empty field instead of a read past
  // its end: columns 72 to 79 of a 75-column line give three characters.
  const size_t a = std::min(start, in.length), b = std::min(start + width, in.length);
  *begin = in.line + a;
  *end = in.line + b;
}

std::string shown(const char* b, const char* e) {
  while (b < e && *b == ' ') ++b;
  while (e > b && e[-1] == ' ') --e;
  return std::string(b, e);
}

int32_t int_at(const _FOREIGN_LINES& in, size_t start, size_t width, const char* what) {
  const char *b, *e;
  field(in, start, width, &b, &e);
  int32_t v = 0;
  if (!parse_foreign_int(b, e, &v))
    foreign_card_error(in, std::string(what) + " is not an integer: '" + shown(b, e) + "'");
  return v;
}

double real_at(const _FOREIGN_LINES& in, size_t start, size_t width, const char* what) {
  const char *b, *e;
  field(in, start, width, &b, &e);
  double v = 0;
  if (!parse_foreign_real(b, e, &v))
    foreign_card_error(in, std::string(what) + " is not a number: '" + shown(b, e) + "'");
  return v;
}

void need_line(_FOREIGN_LINES* in, const std::string& what) {
  if (next_foreign_line(in) == nullptr) foreign_card_error(*in, "the file ends before " + what);
}

// A field wholly past the line's end counts as blank too, which is how a short node line ends its
// list.
bool blank_field(const _FOREIGN_LINES& in, size_t start) {
  const char *b, *e;
  field(in, start, 8, &b, &e);
  for (; b < e; ++b)
    if (*b != ' ' && *b != '\t') return false;
  return true;
}

// A node line, just read.
bool convert_node(_FOREIGN_LINES* in, _NATIVE_TEXT_OUT* out, size_t width) {
  // With width 13, x, y and z start at columns 8, 21 and 34; with width 24, at 8, 32 and 56.
  const int32_t id = int_at(*in, 0, 8, "node id");
  if (id < 1) foreign_card_error(*in, "node id " + std::to_string(id) + " is below 1");
  const double x = real_at(*in, 8, width, "x"), y = real_at(*in, 8 + width, width, "y");
  native_text_node(out, id, x, y, real_at(*in, 8 + 2 * width, width, "z"));
  return true;
}

// The nodes of a VELMO type, 0 for a type without an element.
int32_t type_nodes(int32_t type) {
  const int32_t code = type / 10;
  // Type 1020 gives 2 nodes, 2080 gives 8 and 3200 gives 20, while 1030 falls to 103 - 200 and so
  // to 0. The upper bound of 27 must match the node arrays in convert_element.
  const int32_t n = type <= 1029 ? code - 100 : code >= 301 ? code - 300 : code <= 208 ? code - 200 : 0;
  return n >= 1 && n <= 27 ? n : 0;
}

// An element whose first line was just read, with its node lines.
bool convert_element(_FOREIGN_LINES* in, _NATIVE_TEXT_OUT* out) {
  // Kept because need_line moves the cursor on to the node lines, while a node number below 1 is
  // reported against the element's first line.
  const char* record = in->line;
  const int64_t record_line = in->line_number;
  const int32_t id = int_at(*in, 0, 8, "element id");
  const int32_t type = int_at(*in, 8, 8, "VELMO type");
  const int32_t material = int_at(*in, 16, 8, "material");
  const int32_t code = type / 10;
  const int32_t n = type_nodes(type);
  if (n == 0) foreign_card_error(*in, "VELMO type " + std::to_string(type) + " has no element");
  if (material < 1)
    foreign_card_error(*in, "material " + std::to_string(material) + " of element " +
                                std::to_string(id) + " is below 1");
  // Node numbers in 8-column fields up to the first blank one, on as
  // many lines as they take (ten a line at most).
  int32_t given[27], ordered[27];
  int32_t have = 0;
  // A blank field ends only its line; the count goes on with the next one. Twenty nodes take two
  // full lines, or more when lines are cut short.
  while (have < n) {
    need_line(in, "the node numbers of element " + std::to_string(id));
    int32_t k = 0;
    for (; k < 10 && have < n && !blank_field(*in, static_cast<size_t>(8 * k)); ++k) {
      const int32_t v = int_at(*in, static_cast<size_t>(8 * k), 8, "node number");
      if (v < 1)
        foreign_card_error_at(*in, record_line, record,
                              "node " + std::to_string(have + 1) + " of element " +
                                  std::to_string(id) + " is " + std::to_string(v));
      given[have++] = v;
    }
    // A line that adds no node is refused here, so each pass of the outer loop gains at least one
    // node.
    if (k == 0)
      foreign_card_error(*in, "element " + std::to_string(id) + " has " + std::to_string(have) +
                                  " of its " + std::to_string(n) + " node numbers");
  }
  const int32_t* order = velmo_native_order(code);
  for (int32_t k = 0; k < n; ++k) ordered[k] = order != nullptr ? given[order[k]] : given[k];
  native_text_element(out, id, code, ordered, material);
  return true;
}

// The lines a record of the element at line index takes when its node
// lines are full: the stride of the run it starts.
int64_t element_stride(const _FOREIGN_LINES& in, int64_t index) {
  const char* line = foreign_line_at(in, index);
  const size_t length = std::strlen(line);
  int32_t type = 0;
  // Columns 8 to 15 must exist before they are parsed; otherwise the stride is a guess and
  // convert_element reports the bad line itself.
  if (length < 16 || !parse_foreign_int(line + 8, line + 16, &type)) return 2;
  // One header line plus the node lines rounded up to tens: 8 nodes give 2 lines, 20 nodes give 3.
  return 1 + (std::max(type_nodes(type), 1) + 9) / 10;
}

}  // namespace

void velmo_to_native(const char* foreign_path, const char* native_path, int32_t* error, char*) {
  *error = 0;
  try {
    _FOREIGN_LINES in;
    open_foreign_mesh(&in, CONVERTER, foreign_path);
    _NATIVE_TEXT_OUT out;
    open_native_text(&out, CONVERTER, native_path);
    need_line(&in, "its title line");
    // Must be tested before the next need_line replaces the title line; the length check ensures
    // that columns 76 to 79 exist.
    const bool wide = in.length >= 80 && std::strncmp(in.line + 76, "EX8D", 4) == 0;
    need_line(&in, "its line of counts");
    const int32_t nodes = int_at(in, 0, 8, "node count");
    const int32_t elements = int_at(in, 8, 8, "element count");
    if (nodes < 0 || elements < 0) foreign_card_error(in, "a count is below 0");
    const size_t width = wide ? 24 : 13;
    const int64_t first_node = foreign_position(in);
    convert_foreign_records<int>(
        &in, &out, 1, std::min<int64_t>(foreign_line_count(in), first_node + nodes), 1,
        [width](_FOREIGN_LINES* cursor, _NATIVE_TEXT_OUT* text, int&) {
          return convert_node(cursor, text, width);
        });
    // Each node takes one line, so the lines passed are the nodes done. The rest are converted one
    // by one, and a file that is too short fails in need_line.
    for (int64_t i = foreign_position(in) - first_node; i < nodes; ++i) {
      need_line(&in, "all its nodes");
      convert_node(&in, &out, width);
    }
    // Runs of elements of one shape go to the threads; after a run that
    // took nothing, not for a while.
    int64_t run_from = 0;
    for (int32_t i = 0; i < elements;) {
      const int64_t first = foreign_position(in);
      if (first >= run_from && first < foreign_line_count(in)) {
        const int64_t stride = element_stride(in, first);
        convert_foreign_records<int>(
            &in, &out, 2, std::min<int64_t>(foreign_line_count(in), first + (elements - i) * stride),
            stride, [](_FOREIGN_LINES* cursor, _NATIVE_TEXT_OUT* text, int&) {
              return convert_element(cursor, text);
            });
        // Lines passed become elements through the stride: 600 lines at stride 3 advance i by 200.
        const int64_t taken = (foreign_position(in) - first) / stride;
        // If nothing was taken at position 1000, elements starting before position 5096 are
        // converted singly.
        if (taken == 0) run_from = first + 4096;
        i += static_cast<int32_t>(taken);
        // Without this exit, need_line would demand another line after the last element.
        if (i == elements) break;
      }
      // Converts the element at which a run stopped or was not tried, so every pass advances i by
      // at least one.
      need_line(&in, "all its elements");
      convert_element(&in, &out);
      ++i;
    }
    close_native_text(&out);
  } catch (...) {
    *error = 1;
    // The caller gets both the flag and the original exception.
    throw;
  }
}
