// The ADVENTURE TetMesh converter: nodes and groups first, then the
// elements with their group numbers.
#include "io/adventure_tetmesh_to_native.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/foreign_mesh_text.h"
#include "io/foreign_record_runs.h"

namespace {

// Converts in two passes over the foreign file, because the elements come first in it while their
// materials follow from the groups at its end. The first pass counts past the elements, writes the
// nodes and fills a material table from the groups; after a rewind the second pass writes the
// elements with their materials. Each part goes through convert_part, which hands lines to a
// converter that returns false for a blank line. The converters run on several threads, so they
// write only to what they are handed or to a slot of their own item.
constexpr const char* CONVERTER = "Adventure_TetMesh_to_NATIVE";

// Begin and one-past-end pointers into the line that was split. They hold only as long as that
// line's text does, so fields are used before the next line is read.
typedef std::vector<std::pair<const char*, const char*>> FIELDS;

void split(const char* line, FIELDS* fields) {
  fields->clear();
  for (const char* p = line;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') return;
    const char* begin = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    fields->emplace_back(begin, p);
  }
}

// The next line that is not blank, split; a refusal at the end of the file.
void data_line(_FOREIGN_LINES* in, const char* part, FIELDS* f) {
  for (;;) {
    const char* line = next_foreign_line(in);
    if (line == nullptr) foreign_card_error(*in, std::string("the file ends inside the ") + part);
    split(line, f);
    if (!f->empty()) return;
  }
}

// Field k of the line as an integer. The later code relies on foreign_card_error not returning,
// since f[k] is read right after the size check.
int32_t int_field(const _FOREIGN_LINES& in, const FIELDS& f, size_t k, const char* what) {
  int32_t v = 0;
  if (k >= f.size()) foreign_card_error(in, std::string("the line has no ") + what);
  if (!parse_foreign_int(f[k].first, f[k].second, &v))
    foreign_card_error(in, std::string(what) + " is not an integer: '" +
                               std::string(f[k].first, f[k].second) + "'");
  return v;
}

double real_field(const _FOREIGN_LINES& in, const FIELDS& f, size_t k, const char* what) {
  double v = 0;
  if (k >= f.size()) foreign_card_error(in, std::string("the line has no ") + what);
  if (!parse_foreign_real(f[k].first, f[k].second, &v))
    foreign_card_error(
        in, std::string(what) + " is not a number: '" + std::string(f[k].first, f[k].second) + "'");
  return v;
}

// Only the first field of the line is read, and further fields are ignored. A count of 0 is
// accepted and leaves the part empty.
int32_t count_line(_FOREIGN_LINES* in, const char* part, FIELDS* f) {
  data_line(in, part, f);
  const int32_t n = int_field(*in, *f, 0, "count");
  if (n < 0) foreign_card_error(*in, "the count of the " + std::string(part) + " is below 0");
  return n;
}

bool blank(const char* line) { return line[std::strspn(line, " \t")] == '\0'; }

// Node i (from 1) of the node part, its line just read.
bool convert_node(_FOREIGN_LINES* in, _NATIVE_TEXT_OUT* out, FIELDS& f, int32_t i) {
  split(in->line, &f);
  // False tells convert_part that the line is no item, so the node number is not used up.
  if (f.empty()) return false;
  if (f.size() != 3) foreign_card_error(*in, "a node line holds x, y and z");
  const double x = real_field(*in, f, 0, "x"), y = real_field(*in, f, 1, "y");
  native_text_node(out, i, x, y, real_field(*in, f, 2, "z"));
  return true;
}

// Element i (from 0), its line just read.
bool convert_element(_FOREIGN_LINES* in, _NATIVE_TEXT_OUT* out, FIELDS& f, int32_t i,
                     int32_t nodes, const std::vector<int32_t>& material) {
  split(in->line, &f);
  if (f.empty()) return false;
  if (f.size() != 4) foreign_card_error(*in, "an element line holds four node indices");
  int32_t corner[4];
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t index = int_field(*in, f, static_cast<size_t>(k), "node index");
    // The file counts nodes from 0, so with 8 nodes the indices 0 to 7 pass and 8 is refused.
    if (index < 0 || index >= nodes)
      foreign_card_error(*in, "node index " + std::to_string(index) + " is not one of the " +
                                  std::to_string(nodes) + " nodes");
    // Written node ids start at 1, as the node part numbers them: index 0 becomes id 1.
    corner[k] = index + 1;
  }
  // Groups are numbered from 1, so 0 can only mean that no group listed the element. The message
  // gives the index as the file counts it, not the written id i + 1.
  if (material[static_cast<size_t>(i)] == 0)
    foreign_card_error(
        *in, "element " + std::to_string(i) + " is in no group: its material is not known");
  native_text_element(out, i + 1, 304, corner, material[static_cast<size_t>(i)]);
  return true;
}

// Items [*done, count) of a part, one a line: the runs of lines without a
// blank one on the threads, a blank line passed over here. convert(cursor,
// out, fields, item) converts the item whose line cursor has just read.
template <class CONVERT>
void convert_part(_FOREIGN_LINES* in, _NATIVE_TEXT_OUT* out, int32_t section, int32_t count,
                  const char* part, CONVERT convert) {
  FIELDS f;
  for (int32_t done = 0; done < count;) {
    const int64_t first = foreign_position(*in);
    convert_foreign_records<FIELDS>(
        in, out, section, std::min<int64_t>(foreign_line_count(*in), first + (count - done)), 1,
        [&](_FOREIGN_LINES* cursor, _NATIVE_TEXT_OUT* text, FIELDS& fields) {
          return convert(cursor, text, fields,
                         done + static_cast<int32_t>(cursor->line_number - 1 - first));
        });
    // The lines consumed by the run equal the items converted. If 3 of 5 items came before a blank
    // line, done is now 3, and the loop below skips the blank and converts item 3 itself before
    // the next run starts.
    done += static_cast<int32_t>(foreign_position(*in) - first);
    if (done == count) return;
    for (;;) {
      if (next_foreign_line(in) == nullptr)
        foreign_card_error(*in, std::string("the file ends inside the ") + part);
      if (convert(in, out, f, done)) break;
    }
    ++done;
  }
}

}  // namespace

void Adventure_TetMesh_to_NATIVE(const char* foreign_path, const char* native_path, int32_t* error,
                                 char*) {
  *error = 0;
  try {
    _FOREIGN_LINES in;
    open_foreign_mesh(&in, CONVERTER, foreign_path);
    _NATIVE_TEXT_OUT out;
    open_native_text(&out, CONVERTER, native_path);
    FIELDS f;
    // Pass 1: the elements are counted as their lines are passed over, so
    // the material table grows with what the file holds.
    const int32_t elements = count_line(&in, "element part", &f);
    // Only blank and filled lines are told apart here. The node indices cannot be checked yet,
    // because the node count comes after this part.
    convert_part(&in, &out, 2, elements, "element part",
                 [](_FOREIGN_LINES* cursor, _NATIVE_TEXT_OUT*, FIELDS&, int32_t) {
                   return !blank(cursor->line);
                 });
    // Sized only now that the file has proved to hold this many element lines, so a huge false
    // count is refused before it can ask for memory.
    std::vector<int32_t> material(static_cast<size_t>(elements), 0);
    const int32_t nodes = count_line(&in, "node part", &f);
    convert_part(&in, &out, 1, nodes, "node part",
                 [](_FOREIGN_LINES* cursor, _NATIVE_TEXT_OUT* text, FIELDS& fields, int32_t i) {
                   return convert_node(cursor, text, fields, i + 1);
                 });
    const int32_t groups = count_line(&in, "group part", &f);
    std::vector<int32_t> listed_at;
    for (int32_t g = 1; g <= groups; ++g) {
      const int32_t listed = count_line(&in, "group part", &f);
      // The group's elements are read on the threads into listed_at (as
      // many as the file has lines for), then given the group's number.
      listed_at.assign(static_cast<size_t>(std::min<int64_t>(
                           listed, foreign_line_count(in) - foreign_position(in))),
                       0);
      // Each line has its own k and so its own slot of listed_at, which lets the threads write
      // without a lock. An item takes at least one line, so k stays below the shortened size.
      convert_part(&in, &out, 2, listed, "group part",
                   [elements, &listed_at](_FOREIGN_LINES* cursor, _NATIVE_TEXT_OUT*,
                                          FIELDS& fields, int32_t k) {
                     split(cursor->line, &fields);
                     if (fields.empty()) return false;
                     const int32_t e = int_field(*cursor, fields, 0, "element index");
                     if (e < 0 || e >= elements)
                       foreign_card_error(*cursor, "element index " + std::to_string(e) +
                                                       " is not one of the " +
                                                       std::to_string(elements) + " elements");
                     listed_at[static_cast<size_t>(k)] = e;
                     return true;
                   });
      // Done serially and in group order, so a later group overrides an earlier one: an element
      // listed in groups 1 and 3 ends with material 3.
      for (const int32_t e : listed_at) material[static_cast<size_t>(e)] = g;
    }
    // Pass 2: the elements with their materials.
    rewind_foreign_lines(&in);
    // Read again only to bring the cursor to the first element line; the value is already in
    // elements.
    count_line(&in, "element part", &f);
    // The material table is complete and no longer changes, so the threads can share it for
    // reading.
    convert_part(&in, &out, 2, elements, "element part",
                 [nodes, &material](_FOREIGN_LINES* cursor, _NATIVE_TEXT_OUT* text,
                                    FIELDS& fields, int32_t i) {
                   return convert_element(cursor, text, fields, i, nodes, material);
                 });
    close_native_text(&out);
  } catch (...) {
    *error = 1;
    throw;
  }
}
