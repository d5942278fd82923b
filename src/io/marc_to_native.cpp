// The MARC input converter: the coordinates and connectivity blocks streamed
// into the native text.
#include "io/marc_to_native.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/foreign_mesh_text.h"
#include "io/foreign_record_runs.h"
#include "io/nastran_to_native.h"

namespace {

// Streams the node and element blocks of a MARC file into native mesh text. MARC_to_NATIVE looks
// for block keywords, reads each header with header_integers, and gives the data lines first to
// convert_foreign_records and then, for whatever that run left, to a line-by-line loop. Both
// routes call the same convert_node or convert_element, so a line is checked and written alike on
// either. The reader's position links the two steps: the loop resumes where the run stopped.
constexpr const char* CONVERTER = "MARC_to_NATIVE";

struct MARC_TYPE {
  // The last two digits of code must be the node count, as convert_element takes it from there:
  // 308 has 8 nodes.
  int32_t type, code;
  bool reorder;  // mid-side nodes after the corners, as NASTRAN numbers them
};
// A row with reorder set needs a map in nastran_native_node_map, and no row may exceed 20 nodes,
// the size of the arrays in convert_element.
const MARC_TYPE marc_types[] = {{111, 204, false}, {113, 308, false}, {133, 310, true},
                                {233, 310, true},  {134, 304, false}, {228, 203, false},
                                {234, 208, true},  {236, 320, true},  {237, 306, false}};

// Begin and end pointers into a line's text, usable only while that line is current.
typedef std::vector<std::pair<const char*, const char*>> FIELDS;

void split(const char* line, FIELDS* fields) {
  fields->clear();
  for (const char* p = line;;) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    if (*p == '\0') return;
    const char* begin = p;
    while (*p != '\0' && *p != ' ' && *p != '\t' && *p != ',') ++p;
    fields->emplace_back(begin, p);
  }
}

int32_t int_field(const _FOREIGN_LINES& in, const std::pair<const char*, const char*>& f,
                  const char* what) {
  int32_t v = 0;
  if (!parse_foreign_int(f.first, f.second, &v))
    foreign_card_error(
        in, std::string(what) + " is not an integer: '" + std::string(f.first, f.second) + "'");
  return v;
}

double real_field(const _FOREIGN_LINES& in, const std::pair<const char*, const char*>& f,
                  const char* what) {
  double v = 0;
  if (!parse_foreign_real(f.first, f.second, &v))
    foreign_card_error(
        in, std::string(what) + " is not a number: '" + std::string(f.first, f.second) + "'");
  return v;
}

// The match is case-sensitive and starts at column 0, so an indented keyword is not found.
bool begins(const char* line, const char* word) {
  return std::strncmp(line, word, std::strlen(word)) == 0;
}

// Leading blanks and one sign are passed over, so " -5" counts as a number while ".5" does not.
bool begins_with_number(const char* line) {
  while (*line == ' ' || *line == '\t') ++line;
  if (*line == '-' || *line == '+') ++line;
  return *line >= '0' && *line <= '9';
}

// count integers after the keyword of the current line, on it and the
// lines after it.
void header_integers(_FOREIGN_LINES* in, int32_t count, int32_t* values) {
  FIELDS f;
  split(in->line, &f);
  // Field 0 of the first line is the keyword; on later lines the values start at field 0. With
  // "connectivity" alone on its line, all six integers are taken from the lines below.
  size_t k = 1;
  for (int32_t got = 0; got < count;) {
    if (k >= f.size()) {
      if (next_foreign_line(in) == nullptr)
        foreign_card_error(*in, "the file ends inside a block header");
      split(in->line, &f);
      k = 0;
      // Tests the size again, so a blank line leads on to the next one.
      continue;
    }
    values[got++] = int_field(*in, f[k++], "header integer");
  }
}

// A node line of the coordinates block.
bool convert_node(_FOREIGN_LINES* in, _NATIVE_TEXT_OUT* out, FIELDS& f) {
  split(in->line, &f);
  // Fields after z are ignored.
  if (f.size() < 4) foreign_card_error(*in, "a node line holds its id, x, y and z");
  const int32_t id = int_field(*in, f[0], "node id");
  if (id < 1) foreign_card_error(*in, "node id " + std::to_string(id) + " is below 1");
  native_text_node(out, id, real_field(*in, f[1], "x"), real_field(*in, f[2], "y"),
                   real_field(*in, f[3], "z"));
  return true;
}

// An element line of a connectivity block.
bool convert_element(_FOREIGN_LINES* in, _NATIVE_TEXT_OUT* out, FIELDS& f, int32_t material) {
  split(in->line, &f);
  // Callers pass only lines that begin with a number, so field 0 exists.
  const int32_t id = int_field(*in, f[0], "element id");
  // A missing type becomes 0, which matches no row and is refused below.
  const int32_t type = f.size() > 1 ? int_field(*in, f[1], "MARC type") : 0;
  const MARC_TYPE* t = nullptr;
  for (const MARC_TYPE& row : marc_types)
    if (row.type == type) t = &row;
  if (t == nullptr)
    foreign_card_error(*in, "MARC type " + std::to_string(type) +
                                " is not supported: use 111, 113, 133, 134, 228, 233, 234, "
                                "236 or 237");
  const int32_t n = t->code % 100;
  // The id and type come before the nodes, so a 308 element needs exactly 10 fields, all on one
  // line.
  if (f.size() != static_cast<size_t>(n) + 2)
    foreign_card_error(*in, "element " + std::to_string(id) + " of MARC type " +
                                std::to_string(type) + " needs " + std::to_string(n) +
                                " node numbers");
  int32_t given[20], nodes[20];
  for (int32_t k = 0; k < n; ++k) {
    given[k] = int_field(*in, f[static_cast<size_t>(k) + 2], "node number");
    if (given[k] < 1)
      foreign_card_error(*in, "node number " + std::to_string(given[k]) + " is below 1");
  }
  const int32_t* map = t->reorder ? nastran_native_node_map(t->code) : nullptr;
  // For type 234 (208) the map starts 0, 4, 1, 5: given corners 1 2 3 4 and mid-side nodes 5 6 7 8
  // are written as 1 5 2 6 3 7 4 8.
  for (int32_t k = 0; k < n; ++k) nodes[k] = map != nullptr ? given[map[k]] : given[k];
  native_text_element(out, id, t->code, nodes, material);
  return true;
}

}  // namespace

void MARC_to_NATIVE(const char* foreign_path, const char* native_path, int32_t* error, char*) {
  *error = 0;
  try {
    _FOREIGN_LINES in;
    open_foreign_mesh(&in, CONVERTER, foreign_path);
    _NATIVE_TEXT_OUT out;
    open_native_text(&out, CONVERTER, native_path);
    FIELDS f;
    const char* line = next_foreign_line(&in);  // the title
    // The null test comes first because the element loop below can already have reached the end of
    // the file.
    while (line != nullptr && (line = next_foreign_line(&in)) != nullptr) {
      if (begins(line, "coordinates")) {
        int32_t header[2];
        header_integers(&in, 2, header);
        const int32_t count = header[1];
        if (count < 0) foreign_card_error(in, "the node count is below 0");
        // Position of the first node line; both the end of the run and the number of nodes done
        // are measured from it.
        const int64_t start = foreign_position(in);
        // The run's end is capped at the file's last line, so a count that is too large is
        // reported by the loop below and not read past the end.
        convert_foreign_records<FIELDS>(
            &in, &out, 1, std::min<int64_t>(foreign_line_count(in), start + count), 1,
            [](_FOREIGN_LINES* cursor, _NATIVE_TEXT_OUT* text, FIELDS& fields) {
              return convert_node(cursor, text, fields);
            });
        // Starts at the number of lines the run took: if it took 480 of 500, this loop converts
        // the other 20.
        for (int64_t i = foreign_position(in) - start; i < count; ++i) {
          if (next_foreign_line(&in) == nullptr)
            foreign_card_error(in, "the file ends before the " + std::to_string(count) +
                                       " nodes of the coordinates block");
          convert_node(&in, &out, f);
        }
        continue;
      }
      if (!begins(line, "connectivity")) continue;
      int32_t header[6];
      header_integers(&in, 6, header);
      const int32_t material = header[5];
      if (material < 1)
        foreign_card_error(in, "material " + std::to_string(material) +
                                   " of the connectivity block (its sixth header integer) is "
                                   "below 1");
      // The block's element lines: those that start with a number.
      int64_t end = foreign_position(in);
      while (end < foreign_line_count(in) && begins_with_number(foreign_line_at(in, end))) ++end;
      convert_foreign_records<FIELDS>(
          &in, &out, 2, end, 1,
          [material](_FOREIGN_LINES* cursor, _NATIVE_TEXT_OUT* text, FIELDS& fields) {
            return convert_element(cursor, text, fields, material);
          });
      // Takes the element lines the run left, using the same number test that set its end.
      while ((line = next_foreign_line(&in)) != nullptr) {
        if (!begins_with_number(line)) {
          // Held so that the outer loop reads this line again; it may be the keyword of the next
          // block.
          hold_foreign_line(&in);
          break;
        }
        convert_element(&in, &out, f, material);
      }
    }
    close_native_text(&out);
  } catch (...) {
    *error = 1;
    // Rethrown so that the refusal still reaches the caller along with error set to 1.
    throw;
  }
}
