// The I-DEAS universal file converter: pass 1 nodes and groups, pass 2
// elements, both streamed into the native text.
#include "io/ideas_to_native.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/foreign_mesh_text.h"
#include "io/foreign_record_runs.h"

namespace {

constexpr const char* CONVERTER = "ideas_to_native";

// Set by a header dataset 151 naming TOSCA; kept for the job's later meshes.
bool tosca_order = false;

const int32_t tosca_hexa8[8] = {0, 3, 2, 1, 4, 7, 6, 5};
const int32_t tosca_hexa20[20] = {0,  7, 6,  5,  4,  3,  2,  1,  8,  11,
                                  10, 9, 12, 19, 18, 17, 16, 15, 14, 13};

struct DESCRIPTOR {
  int32_t id, nodes, code;
  bool beam;  // an orientation line stands before the node lines
};
const DESCRIPTOR descriptors[] = {
    {11, 2, 102, true},   {21, 2, 102, true},   {91, 3, 203, false},   {92, 6, 206, false},
    {94, 4, 204, false},  {95, 8, 208, false},  {111, 4, 304, false},  {112, 6, 306, false},
    {113, 5, 305, false}, {115, 8, 308, false}, {116, 20, 320, false}, {118, 10, 310, false},
    {161, 1, 101, false},
};

const DESCRIPTOR* find_descriptor(int32_t id) {
  for (const DESCRIPTOR& d : descriptors)
    if (d.id == id) return &d;
  return nullptr;
}

bool is_delimiter(const char* line) {
  while (*line == ' ') ++line;
  if (line[0] != '-' || line[1] != '1') return false;
  for (line += 2; *line != '\0'; ++line)
    if (*line != ' ' && *line != '\t') return false;
  return true;
}

// The blank-separated fields of the current line.
typedef std::vector<std::pair<const char*, const char*>> FIELDS;

void split(const char* line, FIELDS* fields) {
  fields->clear();
  const char* p = line;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') return;
    const char* begin = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    fields->emplace_back(begin, p);
  }
}

int32_t int_field(const _FOREIGN_LINES& r, const FIELDS& f, size_t k, const char* what) {
  if (k >= f.size()) foreign_card_error(r, std::string("the record has no ") + what);
  int32_t v = 0;
  if (!parse_foreign_int(f[k].first, f[k].second, &v))
    foreign_card_error(r, std::string(what) + " is not an integer: '" +
                              std::string(f[k].first, f[k].second) + "'");
  return v;
}

double real_field(const _FOREIGN_LINES& r, const FIELDS& f, size_t k, const char* what) {
  if (k >= f.size()) foreign_card_error(r, std::string("the record has no ") + what);
  double v = 0;
  if (!parse_foreign_real(f[k].first, f[k].second, &v))
    foreign_card_error(
        r, std::string(what) + " is not a number: '" + std::string(f[k].first, f[k].second) + "'");
  return v;
}

// The next line of the dataset; a refusal when the dataset or the file ends
// inside the record.
const char* record_line(_FOREIGN_LINES* r, int32_t dataset) {
  const char* line = next_foreign_line(r);
  if (line == nullptr || is_delimiter(line))
    foreign_card_error(*r, "dataset " + std::to_string(dataset) + " ends inside a record");
  return line;
}

// The number of the dataset whose start marker is the current line, or -1
// at the end of the file.
int32_t dataset_number(_FOREIGN_LINES* r) {
  for (;;) {
    const char* line = next_foreign_line(r);
    if (line == nullptr) return -1;
    if (is_delimiter(line)) continue;  // an end marker followed by a start marker
    FIELDS f;
    split(line, &f);
    return int_field(*r, f, 0, "dataset number");
  }
}

// The dataset end markers of the file, by line index (found on the
// threads, so that a dataset passed over or bounded is not walked line by
// line).
typedef std::vector<int64_t> ENDS;

// The index of the first end marker at line index from or after it (the
// line count when the file ends first).
int64_t dataset_end(const _FOREIGN_LINES& r, const ENDS& ends, int64_t from) {
  const auto end = std::lower_bound(ends.begin(), ends.end(), from);
  return end != ends.end() ? *end : foreign_line_count(r);
}

void skip_dataset(_FOREIGN_LINES* r, const ENDS& ends) {
  const int64_t end = dataset_end(*r, ends, foreign_position(*r));
  place_foreign_lines(r, std::min(end + 1, foreign_line_count(*r)));
}

template <class CONVERT>
void read_records(_FOREIGN_LINES* r, const ENDS& ends, int32_t section, _NATIVE_TEXT_OUT* out,
                  CONVERT convert) {
  convert_record_block<FIELDS>(
      r, section, out, [r, &ends](int64_t first) { return dataset_end(*r, ends, first); },
      convert);
}

// Dataset 15: label, three systems and colour, x, y, z on one line;
// 781 and 2411: the label line, then the coordinate line.
bool convert_node(_FOREIGN_LINES* r, int32_t dataset, _NATIVE_TEXT_OUT* out, FIELDS& f) {
  if (is_delimiter(r->line)) return false;
  split(r->line, &f);
  if (f.empty()) return true;
  const int32_t label = int_field(*r, f, 0, "node label");
  if (label < 1) foreign_card_error(*r, "node label " + std::to_string(label) + " is below 1");
  size_t first = 4;
  if (dataset != 15) {
    split(record_line(r, dataset), &f);
    first = 0;
  }
  const double x = real_field(*r, f, first, "x"), y = real_field(*r, f, first + 1, "y");
  const double z = real_field(*r, f, first + 2, "z");
  native_text_node(out, label, x, y, z);
  return true;
}

void read_nodes(_FOREIGN_LINES* r, const ENDS& ends, int32_t dataset, _NATIVE_TEXT_OUT* out) {
  read_records(r, ends, 1, out, [dataset](_FOREIGN_LINES* in, _NATIVE_TEXT_OUT* text, FIELDS& f) {
    return convert_node(in, dataset, text, f);
  });
}

// A line of a group's entities that holds fewer than its share: the
// group is read line by line instead.
struct UNEVEN_GROUP_LINE {};

// The entity lines of a group whose count entities stand two to a line
// (the last line one when the count is odd), within its dataset: read on
// the threads, the group's elements added in file order, r after them;
// false (nothing added, r where it was) when a line holds another number.
bool read_group_lines(_FOREIGN_LINES* r, const ENDS& ends, int32_t count, int32_t order,
                      int32_t material, _GROUP_MATERIALS* groups) {
  const int64_t from = foreign_position(*r), lines = (static_cast<int64_t>(count) + 1) / 2;
  if (count < 8192 || from + lines > dataset_end(*r, ends, from)) return false;
  struct PART {
    std::vector<_GROUP_MATERIALS::LISTED> listed;
    FIELDS f;
  };
  std::vector<PART> parts;
  try {
    read_foreign_lines(*r, from, from + lines, &parts, [&](_FOREIGN_LINES* line, PART& part) {
      split(line->line, &part.f);
      const bool last = line->line_number == from + lines;
      const size_t share = last && count % 2 == 1 ? 1 : 2;
      // The line by line reading takes an entity for each field k = 0, 4,
      // ... with a field after it, up to the count: share of them here.
      if (part.f.size() < 4 * share - 2 || (!last && part.f.size() > 9)) throw UNEVEN_GROUP_LINE();
      for (size_t k = 0; k < 4 * share; k += 4) {
        const int32_t type = int_field(*line, part.f, k, "entity type");
        const int32_t tag = int_field(*line, part.f, k + 1, "entity tag");
        if (type == 8 && material > 0) part.listed.push_back({tag, order, material});
      }
    });
  } catch (UNEVEN_GROUP_LINE&) {
    return false;
  }
  for (const PART& part : parts)
    groups->listed.insert(groups->listed.end(), part.listed.begin(), part.listed.end());
  place_foreign_lines(r, from + lines);
  return true;
}

// Datasets 2467 and 2477: per group a line of numbers ending in its entity
// count, its name, then the entities four numbers each (type, tag, two
// more), two to a line; type 8 is an element.
void read_groups(_FOREIGN_LINES* r, const ENDS& ends, int32_t dataset, int32_t* order,
                 _GROUP_MATERIALS* groups) {
  FIELDS f;
  while (const char* line = next_foreign_line(r)) {
    if (is_delimiter(line)) return;
    split(line, &f);
    if (f.empty()) continue;
    const int32_t count = int_field(*r, f, f.size() - 1, "entity count");
    if (count < 0) foreign_card_error(*r, "entity count " + std::to_string(count) + " is below 0");
    const char* name_line = record_line(r, dataset);
    std::string name = name_line;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    const int32_t material = group_name_material(name);
    ++*order;
    if (read_group_lines(r, ends, count, *order, material, groups)) continue;
    // The count is only trusted as far as the dataset's lines hold entities.
    for (int32_t read = 0; read < count;) {
      split(record_line(r, dataset), &f);
      for (size_t k = 0; k + 1 < f.size() && read < count; k += 4, ++read) {
        const int32_t type = int_field(*r, f, k, "entity type");
        const int32_t tag = int_field(*r, f, k + 1, "entity tag");
        if (type == 8 && material > 0) groups->listed.push_back({tag, *order, material});
      }
      if (f.size() < 2) foreign_card_error(*r, "a group entity line holds no entity");
    }
  }
}

bool convert_element(_FOREIGN_LINES* r, int32_t dataset, const _GROUP_MATERIALS& groups,
                     _NATIVE_TEXT_OUT* out, FIELDS& f) {
  const char* line = r->line;
  if (is_delimiter(line)) return false;
  split(line, &f);
  if (f.empty()) return true;
  int32_t given[20], nodes[20];
  const int64_t first_line = r->line_number;
  const char* first_text = line;
  const int32_t label = int_field(*r, f, 0, "element label");
  const int32_t id = int_field(*r, f, 1, "FE descriptor");
  const size_t material_field = dataset == 2412 ? 3 : 5;
  const size_t count_field = dataset == 2412 ? 5 : 7;
  int32_t material = int_field(*r, f, material_field, "material property number");
  const DESCRIPTOR* d = find_descriptor(id);
  if (d == nullptr || (dataset == 780 && id == 118))
    foreign_card_error(*r, "FE descriptor " + std::to_string(id) +
                               " is not supported: use 11, 21, 91, 92, 94, 95, 111, 112, 113, "
                               "115, 116, 118 (dataset 2412) or 161");
  if (count_field < f.size() && int_field(*r, f, count_field, "node count") != d->nodes)
    foreign_card_error(*r, "FE descriptor " + std::to_string(id) + " has " +
                               std::to_string(d->nodes) + " nodes, the record gives " +
                               std::string(f[count_field].first, f[count_field].second));
  if (label < 1) foreign_card_error(*r, "element label " + std::to_string(label) + " is below 1");
  if (d->beam) record_line(r, dataset);
  int32_t have = 0;
  while (have < d->nodes) {
    split(record_line(r, dataset), &f);
    if (f.empty())
      foreign_card_error(*r, "a node line of element " + std::to_string(label) + " is blank");
    if (f.size() > static_cast<size_t>(d->nodes - have))
      foreign_card_error(*r, "element " + std::to_string(label) + " has more than " +
                                 std::to_string(d->nodes) + " node labels");
    for (size_t k = 0; k < f.size(); ++k) {
      given[have] = int_field(*r, f, k, "node label");
      if (given[have] < 1)
        foreign_card_error(*r, "node label " + std::to_string(given[have]) + " is below 1");
      ++have;
    }
  }
  if (material <= 0) material = group_material(groups, label);
  if (material <= 0)
    foreign_card_error_at(*r, first_line, first_text,
                          "element " + std::to_string(label) +
                              " has material property number 0 and no group whose name ends "
                              "in its material number lists it");
  const int32_t* order = nullptr;
  if (tosca_order && dataset == 2412)
    order = d->code == 308 ? tosca_hexa8 : d->code == 320 ? tosca_hexa20 : nullptr;
  for (int32_t k = 0; k < d->nodes; ++k) nodes[k] = order != nullptr ? given[order[k]] : given[k];
  native_text_element(out, label, d->code, nodes, material);
  return true;
}

void read_elements(_FOREIGN_LINES* r, const ENDS& ends, int32_t dataset,
                   const _GROUP_MATERIALS& groups, _NATIVE_TEXT_OUT* out) {
  read_records(r, ends, 2, out,
               [dataset, &groups](_FOREIGN_LINES* in, _NATIVE_TEXT_OUT* text, FIELDS& f) {
                 return convert_element(in, dataset, groups, text, f);
               });
}

}  // namespace

void reset_ideas_node_order() { tosca_order = false; }

void ideas_to_native(const char* foreign_path, const char* native_path, int32_t* error, char*) {
  *error = 0;
  try {
    _FOREIGN_LINES in;
    open_foreign_mesh(&in, CONVERTER, foreign_path);
    const ENDS ends = foreign_lines_where(in, is_delimiter);
    _NATIVE_TEXT_OUT out;
    open_native_text(&out, CONVERTER, native_path);
    _GROUP_MATERIALS groups;
    int32_t group_order = 0;
    for (int32_t dataset; (dataset = dataset_number(&in)) >= 0;) {
      if (dataset == 15 || dataset == 781 || dataset == 2411) {
        read_nodes(&in, ends, dataset, &out);
      } else if (dataset == 2467 || dataset == 2477) {
        read_groups(&in, ends, dataset, &group_order, &groups);
      } else if (dataset == 151) {
        while (const char* line = next_foreign_line(&in)) {
          if (is_delimiter(line)) break;
          if (std::strncmp(line, "TOSCA", 5) == 0) tosca_order = true;
        }
      } else {
        skip_dataset(&in, ends);
      }
    }
    sort_group_materials(&groups);
    rewind_foreign_lines(&in);
    for (int32_t dataset; (dataset = dataset_number(&in)) >= 0;) {
      if (dataset == 780 || dataset == 2412)
        read_elements(&in, ends, dataset, groups, &out);
      else
        skip_dataset(&in, ends);
    }
    close_native_text(&out);
  } catch (...) {
    *error = 1;
    throw;
  }
}
