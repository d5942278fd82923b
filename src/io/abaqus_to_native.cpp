// The ABAQUS input converter: two passes, the first for the element sets
// that name materials, the second streaming nodes and elements.
#include "io/abaqus_to_native.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/foreign_mesh_text.h"
#include "io/foreign_record_runs.h"
#include "io/nastran_to_native.h"

namespace {

// Turns an ABAQUS input file into native mesh text. The indices of all lines that begin with '*'
// are collected first and bound the data lines of each block in both passes. The first pass
// gathers the element sets whose names give a material; it must be complete before the second,
// because an element may stand ahead of the set that lists it. The second pass follows the
// keywords and sends node and element lines through convert_node and convert_element, in threaded
// runs where possible and one record at a time otherwise. Input it cannot represent is reported as
// a card error, which ends the conversion.
constexpr const char* CONVERTER = "abaqus_to_native";

// C3D15 and C3D20 number the mid-edge nodes of the bottom face, then of the
// top face, then of the vertical edges; the native text walks the bottom
// ring corner, mid-edge, corner, then the vertical mid-edge nodes, then the
// top ring.
const int32_t prism15_map[15] = {0, 6, 1, 7, 2, 8, 12, 13, 14, 3, 9, 4, 10, 5, 11};
// Native node 1 takes node 8, the middle of the edge between corners 0 and 1; native node 12 takes
// node 4, the first top corner.
const int32_t hexa20_map[20] = {0,  8,  1, 9,  2, 10, 3, 11, 16, 17,
                                18, 19, 4, 12, 5, 13, 6, 14, 7,  15};

// code % 100 is the node count that convert_element reads, so a code and its map must agree in
// length.
struct ELEMENT_TYPE {
  int32_t code;
  const int32_t* map;  // native node k takes the element's node map[k]; null: as read
};

// The element type of an ABAQUS type name (capitals), code 0 when the
// system has no such element.
ELEMENT_TYPE element_type(const std::string& name) {
  // The digits give the shape and the letters after them are only checked: C3D20RH has digits "20"
  // and letters "RH" and becomes 320, while C3D8X is rejected for its X.
  if (name.compare(0, 3, "C3D") == 0) {
    size_t end = 3;
    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
    // Formulation letters (reduced integration, hybrid, incompatible
    // modes, modified) leave the shape and its nodes as they are.
    if (name.find_first_not_of("RHIMT", end) != std::string::npos) return {0, nullptr};
    const std::string nodes = name.substr(3, end - 3);
    if (nodes == "4") return {304, nullptr};
    if (nodes == "5") return {305, nullptr};
    if (nodes == "6") return {306, nullptr};
    if (nodes == "8") return {308, nullptr};
    // This map and those of 208 and 206 below are shared with the NASTRAN converter, so changing
    // one there changes the node order here as well.
    if (nodes == "10") return {310, nastran_native_node_map(310)};
    if (nodes == "15") return {315, prism15_map};
    if (nodes == "20") return {320, hexa20_map};
    return {0, nullptr};
  }
  // Outside the C3D family a name must match as a whole; no formulation letters are stripped, so
  // each accepted variant needs its own entry.
  static const char* const triangles[] = {"S3", "S3R", "S3RS", "STRI3", "R3D3", "M3D3"};
  static const char* const quads[] = {"S4", "S4R", "S4RS", "S4R5", "R3D4", "M3D4", "M3D4R"};
  static const char* const quads8[] = {"S8R", "S8R5", "M3D8", "M3D8R"};
  static const char* const lines[] = {"B31", "B31H", "T3D2", "T3D2H"};
  for (const char* t : triangles)
    if (name == t) return {203, nullptr};
  for (const char* t : quads)
    if (name == t) return {204, nullptr};
  for (const char* t : quads8)
    if (name == t) return {208, nastran_native_node_map(208)};
  for (const char* t : lines)
    if (name == t) return {102, nullptr};
  if (name == "STRI65") return {206, nastran_native_node_map(206)};
  if (name == "MASS") return {101, nullptr};
  return {0, nullptr};
}

// A keyword line: its name and parameters in capitals without blanks (the
// values keep their case: element set names are compared as written).
struct KEYWORD {
  std::string name;
  std::vector<std::pair<std::string, std::string>> parameters;
};

// The asterisk must stand in the first column; after leading blanks the line counts as data.
bool is_keyword(const char* line) { return line[0] == '*' && line[1] != '*'; }
bool is_comment(const char* line) { return line[0] == '*' && line[1] == '*'; }

// Blanks inside the text go too, so "el set" and "ELSET" compare equal.
std::string squeeze_upper(const char* begin, const char* end) {
  std::string s;
  for (const char* p = begin; p < end; ++p)
    if (*p != ' ' && *p != '\t')
      s.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p))));
  return s;
}

bool is_blank(const char* begin, const char* end) {
  for (; begin < end; ++begin)
    if (*begin != ' ' && *begin != '\t') return false;
  return true;
}

std::string trimmed(const char* begin, const char* end) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
  return std::string(begin, end);
}

// For "*Element, type=C3D8, elset=P3" the name is ELEMENT and the parameters are (TYPE, C3D8) and
// (ELSET, P3). A parameter without '=' is stored with an empty value, so a flag such as GENERATE
// is tested by its presence, not its value.
void read_keyword(const char* line, KEYWORD* k) {
  k->parameters.clear();
  const char* p = line + 1;
  const char* comma = std::strchr(p, ',');
  const char* end = p + std::strlen(p);
  k->name = squeeze_upper(p, comma != nullptr ? comma : end);
  while (comma != nullptr) {
    const char* begin = comma + 1;
    comma = std::strchr(begin, ',');
    const char* stop = comma != nullptr ? comma : end;
    // The search stops at the next comma, so a flag does not pick up the '=' of the parameter
    // after it.
    const char* equals =
        static_cast<const char*>(std::memchr(begin, '=', static_cast<size_t>(stop - begin)));
    if (equals == nullptr)
      k->parameters.emplace_back(squeeze_upper(begin, stop), std::string());
    else
      k->parameters.emplace_back(squeeze_upper(begin, equals), trimmed(equals + 1, stop));
  }
}

// Gives the first match, or null when the key is absent. The pointer leads into k and is good only
// until the next read_keyword on it.
const std::string* parameter(const KEYWORD& k, const char* key) {
  for (const auto& p : k.parameters)
    if (p.first == key) return &p.second;
  return nullptr;
}

// The fields of a data line, split at commas; a trailing comma gives no
// empty last field.
void split_fields(const char* line, std::vector<std::pair<const char*, const char*>>* fields) {
  // The fields point into line and are not copies. "1,,2" gives three fields with a blank one in
  // the middle, "1,2," gives two, and an empty line gives one blank field, so callers may use
  // fields[0] without a check.
  fields->clear();
  const char* p = line;
  const char* end = line + std::strlen(line);
  while (p <= end) {
    const char* comma = std::strchr(p, ',');
    const char* stop = comma != nullptr ? comma : end;
    if (!(comma == nullptr && is_blank(p, stop) && !fields->empty())) fields->emplace_back(p, stop);
    if (comma == nullptr) break;
    p = comma + 1;
  }
}

int32_t field_int(const _FOREIGN_LINES& r, const std::pair<const char*, const char*>& f,
                  const char* what) {
  int32_t v = 0;
  if (!parse_foreign_int(f.first, f.second, &v))
    foreign_card_error(
        r, std::string(what) + " is not an integer: '" + trimmed(f.first, f.second) + "'");
  return v;
}

double field_real(const _FOREIGN_LINES& r, const std::pair<const char*, const char*>& f,
                  const char* what) {
  double v = 0;
  if (!parse_foreign_real(f.first, f.second, &v))
    foreign_card_error(
        r, std::string(what) + " is not a number: '" + trimmed(f.first, f.second) + "'");
  return v;
}

// The data lines of one element set, [begin, end): on the threads, each
// part's listed elements and ranges joined in file order afterwards.
void read_set_lines(const _FOREIGN_LINES& in, int64_t begin, int64_t end, bool generate,
                    int32_t order, int32_t material, _GROUP_MATERIALS* sets) {
  // Each part fills its own lists, so the threads share no container; fields is kept between lines
  // to reuse its storage.
  struct PART {
    _GROUP_MATERIALS sets;
    std::vector<std::pair<const char*, const char*>> fields;
  };
  std::vector<PART> parts;
  read_foreign_lines(in, begin, end, &parts, [&](_FOREIGN_LINES* r, PART& part) {
    auto& fields = part.fields;
    split_fields(r->line, &fields);
    if (generate) {
      if (fields.size() < 2)
        foreign_card_error(*r, "a GENERATE line needs first and last element");
      const int32_t first = field_int(*r, fields[0], "first element");
      const int32_t last = field_int(*r, fields[1], "last element");
      const int32_t step = fields.size() > 2 ? field_int(*r, fields[2], "step") : 1;
      // The range is stored as its three numbers and not expanded: "1, 9, 4" stands for elements
      // 1, 5 and 9. A step below 1 or a reversed range describes no such sequence.
      if (first > last || step < 1)
        foreign_card_error(*r, "a GENERATE range needs first <= last and a step of 1 or more");
      part.sets.ranges.push_back({first, last, step, order, material});
      return;
    }
    for (const auto& f : fields) {
      // Blank fields are passed over, so stray commas in a list do no harm.
      if (is_blank(f.first, f.second)) continue;
      part.sets.listed.push_back({field_int(*r, f, "element"), order, material});
    }
  });
  for (const PART& part : parts) {
    sets->ranges.insert(sets->ranges.end(), part.sets.ranges.begin(), part.sets.ranges.end());
    sets->listed.insert(sets->listed.end(), part.sets.listed.begin(), part.sets.listed.end());
  }
}

// The element sets that name materials. star holds the indices of the
// lines that begin with '*' (keywords and comments): the data lines of a
// set are those between its keyword and the next keyword, comments passed.
void read_set_materials(const _FOREIGN_LINES& in, const std::vector<int64_t>& star,
                        _GROUP_MATERIALS* sets) {
  KEYWORD k;
  // order numbers the material-naming sets from 1 in file order. Every entry carries it, so that
  // order is still known after the sort.
  int32_t order = 0, material = 0;
  bool generate = false, in_set = false;
  for (size_t s = 0; s < star.size(); ++s) {
    const char* line = foreign_line_at(in, star[s]);
    if (is_keyword(line)) {
      read_keyword(line, &k);
      in_set = false;
      if (k.name == "ELSET") {
        const std::string* name = parameter(k, "ELSET");
        // A set whose name gives no material leaves in_set false, and its data lines are not even
        // parsed.
        material = name != nullptr ? group_name_material(*name) : 0;
        if (material > 0) {
          in_set = true;
          generate = parameter(k, "GENERATE") != nullptr;
          ++order;
        }
      }
    }
    if (!in_set) continue;
    const int64_t end = s + 1 < star.size() ? star[s + 1] : foreign_line_count(in);
    read_set_lines(in, star[s] + 1, end, generate, order, material, sets);
  }
  // Done once, after the last set is in, and before any group_material lookup.
  sort_group_materials(sets);
}

typedef std::vector<std::pair<const char*, const char*>> FIELDS;

// A node line, just read.
bool convert_node(_FOREIGN_LINES* in, _NATIVE_TEXT_OUT* out, FIELDS& fields) {
  const char* line = in->line;
  // False means the line is not a record and the block ends here; a blank line returns true and
  // writes nothing.
  if (is_keyword(line) || is_comment(line)) return false;
  if (is_blank(line, line + in->length)) return true;
  split_fields(line, &fields);
  // A line with two coordinates is a planar node and gets z = 0.
  if (fields.size() < 3 || fields.size() > 4)
    foreign_card_error(*in, "a node line holds its number and two or three coordinates");
  const int32_t id = field_int(*in, fields[0], "node number");
  if (id < 1) foreign_card_error(*in, "node number " + std::to_string(id) + " is below 1");
  const double x = field_real(*in, fields[1], "x"), y = field_real(*in, fields[2], "y");
  const double z = fields.size() > 3 ? field_real(*in, fields[3], "z") : 0.0;
  native_text_node(out, id, x, y, z);
  return true;
}

// The element block being read: its type and the material its set gives.
struct ELEMENT_BLOCK {
  ELEMENT_TYPE type = {0, nullptr};
  int32_t material = 0;
  std::string set;
  const _GROUP_MATERIALS* sets = nullptr;
};

// An element whose first line was just read, with the lines after it that
// hold the rest of its nodes.
bool convert_element(_FOREIGN_LINES* in, _NATIVE_TEXT_OUT* out, FIELDS& fields,
                     const ELEMENT_BLOCK& block) {
  // Returns as convert_node does, but may read further lines: on success the cursor stands after
  // the last line of the element. block.type.code must not be 0, which convert makes sure of.
  const char* line = in->line;
  if (is_keyword(line) || is_comment(line)) return false;
  if (is_blank(line, line + in->length)) return true;
  split_fields(line, &fields);
  const int32_t n = block.type.code % 100;
  const int32_t id = field_int(*in, fields[0], "element number");
  if (id < 1) foreign_card_error(*in, "element number " + std::to_string(id) + " is below 1");
  // Kept because the cursor moves on with continuation lines, while a report about the whole
  // element should point to where it starts.
  const int64_t first_line = in->line_number;
  const char* first_text = line;
  // Twenty is the largest node count element_type gives, that of code 320.
  int32_t given[20], nodes[20];
  int32_t have = 0;
  // Field 0 of the first line is the element number, so nodes start at field 1; on continuation
  // lines they start at field 0. A C3D20 with 15 nodes on its first line leaves have at 15 and
  // takes the other 5 from the next.
  for (size_t f = 1;;) {
    for (; f < fields.size(); ++f) {
      if (is_blank(fields[f].first, fields[f].second)) continue;
      // Checked before the store, which reports surplus nodes and also keeps given within its
      // bounds.
      if (have == n)
        foreign_card_error(*in, "element " + std::to_string(id) + " has more nodes than its type");
      given[have] = field_int(*in, fields[f], "element node");
      if (given[have] < 1)
        foreign_card_error(*in, "element node " + std::to_string(given[have]) + " is below 1");
      ++have;
    }
    if (have == n) break;
    const char* next = next_foreign_line(in);
    // A comment between the lines of one element ends it just as a keyword does, so the element is
    // reported as incomplete.
    if (next == nullptr || is_keyword(next) || is_comment(next))
      foreign_card_error_at(*in, first_line, first_text,
                            "element " + std::to_string(id) + " has " + std::to_string(have) +
                                " of its " + std::to_string(n) + " nodes");
    split_fields(next, &fields);
    f = 0;
  }
  // The set named on the *ELEMENT line comes first; only when it gives no material is the element
  // number looked up in the sets of the first pass. An element that gets none from either is an
  // error, not a default.
  int32_t material = block.material;
  if (material <= 0) material = group_material(*block.sets, id);
  if (material <= 0)
    foreign_card_error_at(
        *in, first_line, first_text,
        "element " + std::to_string(id) +
            (block.set.empty() ? std::string(" has no element set")
                               : " is in element set '" + block.set + "'") +
            " that names its material: name the element set by a number, such as P3 or 3, "
            "or list the element in such an *ELSET");
  // Reordering needs a second array, since writing into given would overwrite nodes that later
  // entries of the map still read.
  for (int32_t j = 0; j < n; ++j)
    nodes[j] = block.type.map != nullptr ? given[block.type.map[j]] : given[j];
  native_text_element(out, id, block.type.code, nodes, material);
  return true;
}

void convert(_FOREIGN_LINES* in, const std::vector<int64_t>& star, const _GROUP_MATERIALS& sets,
             _NATIVE_TEXT_OUT* out) {
  KEYWORD k;
  FIELDS fields;
  // OTHER covers every keyword without its own branch below; its data lines are skipped, among
  // them those of *ELSET, which the first pass has already used.
  enum { OTHER, NODES, ELEMENTS, INSTANCE } block = OTHER;
  ELEMENT_BLOCK elements;
  elements.sets = &sets;
  // The data lines up to the next keyword line go to the threads; after a
  // run that took nothing (elements across lines), not for a while.
  int64_t run_from = 0;
  while (const char* line = next_foreign_line(in)) {
    if (is_comment(line)) continue;
    if (is_keyword(line)) {
      read_keyword(line, &k);
      // Reset at each keyword, so a block never runs on past the next one.
      block = OTHER;
      // Nodes or elements that stand elsewhere or are generated would be lost.
      static const char* const generating[] = {"INCLUDE", "NGEN",  "NFILL", "NCOPY",
                                               "NMAP",    "ELGEN", "ELCOPY"};
      for (const char* g : generating)
        if (k.name == g)
          foreign_card_error(*in, "*" + k.name +
                                      " is not supported: give every node and element in this "
                                      "file (*NODE, *ELEMENT)");
      if ((k.name == "NODE" || k.name == "ELEMENT") && parameter(k, "INPUT") != nullptr)
        foreign_card_error(*in, "*" + k.name +
                                    " with INPUT= is not supported: give its data "
                                    "lines in this file");
      // Only SYSTEM=R, in either case, is let through, because the coordinates are written as they
      // stand with no transformation.
      const std::string* system = parameter(k, "SYSTEM");
      if (k.name == "NODE" && system != nullptr &&
          squeeze_upper(system->data(), system->data() + system->size()) != "R")
        foreign_card_error(*in, "*NODE with SYSTEM=" + *system +
                                    " is not supported: give the nodes in Cartesian coordinates");
      if (k.name == "NODE") {
        block = NODES;
      } else if (k.name == "ELEMENT") {
        const std::string* t = parameter(k, "TYPE");
        if (t == nullptr) foreign_card_error(*in, "an *ELEMENT line needs its TYPE");
        // read_keyword keeps the case of values, while element_type compares capitals, hence the
        // conversion here.
        elements.type = element_type(squeeze_upper(t->data(), t->data() + t->size()));
        if (elements.type.code == 0)
          foreign_card_error(*in,
                             "element type " + *t +
                                 " is not supported: use C3D4, C3D5, C3D6, "
                                 "C3D8, C3D10, C3D15, C3D20 (any formulation letters), S3, S4, "
                                 "S8R, STRI65, R3D3, R3D4, M3D3, M3D4, M3D8, B31, T3D2 or MASS");
        const std::string* set = parameter(k, "ELSET");
        elements.set = set != nullptr ? *set : std::string();
        // 0 makes convert_element look up each element by number; the set name is kept for its
        // error text only.
        elements.material = set != nullptr ? group_name_material(*set) : 0;
        block = ELEMENTS;
      } else if (k.name == "INSTANCE") {
        // An *INSTANCE without data lines passes; the first non-blank data line under it is the
        // placement that is refused below.
        block = INSTANCE;
      }
      continue;
    }
    if (block == OTHER) continue;
    if (is_blank(line, line + std::strlen(line))) continue;
    if (block == INSTANCE)
      foreign_card_error(*in,
                         "an instance placed by a translation or rotation is not supported: "
                         "give the nodes where they stand");
    // The cursor is already past the current line, so its index is one less than the position.
    if (foreign_position(*in) - 1 >= run_from) {
      // Puts the line back, so that the run begins with it and first is its index.
      hold_foreign_line(in);
      const int64_t first = foreign_position(*in);
      const auto next_star = std::lower_bound(star.begin(), star.end(), first);
      const int64_t end = next_star != star.end() ? *next_star : foreign_line_count(*in);
      if (block == NODES)
        convert_foreign_records<FIELDS>(in, out, 1, end, 1, convert_node);
      else
        convert_foreign_records<FIELDS>(
            in, out, 2, end, 1,
            [&elements](_FOREIGN_LINES* cursor, _NATIVE_TEXT_OUT* text, FIELDS& f) {
              // elements is captured by reference and only read during the run; it changes only
              // when the loop meets the next *ELEMENT.
              return convert_element(cursor, text, f, elements);
            });
      if (foreign_position(*in) == first) run_from = first + 4096;
      if (next_foreign_line(in) == nullptr) break;
      // A comment or keyword goes back to the loop head, which reads it again; any other line is
      // one the run left and is converted just below.
      if (is_comment(in->line) || is_keyword(in->line)) {
        hold_foreign_line(in);
        continue;
      }
    }
    // The results can be ignored, because keywords and comments were sorted out above.
    if (block == NODES)
      convert_node(in, out, fields);
    else
      convert_element(in, out, fields, elements);
  }
}

}  // namespace

// *error is 0 on success and 1 on failure, and the exception still reaches the caller, which must
// be ready for both.
void abaqus_to_native(const char* foreign_path, const char* native_path, int32_t* error, char*) {
  *error = 0;
  try {
    _FOREIGN_LINES in;
    open_foreign_mesh(&in, CONVERTER, foreign_path);
    const std::vector<int64_t> star =
        foreign_lines_where(in, [](const char* line) { return line[0] == '*'; });
    _GROUP_MATERIALS sets;
    // Runs before the output is opened, so an error in a set ends the job without touching the
    // native file.
    read_set_materials(in, star, &sets);
    _NATIVE_TEXT_OUT out;
    open_native_text(&out, CONVERTER, native_path);
    convert(&in, star, sets, &out);
    close_native_text(&out);
  } catch (...) {
    *error = 1;
    throw;
  }
}
