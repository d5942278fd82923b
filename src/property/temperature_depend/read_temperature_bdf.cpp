// The bulk-data temperature file "temperature.bdf": TEMP cards per grid, taken
// for the grids of the elements whose PID is a needed MAT_ID.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "basic/int_sort.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/foreign_tokenizer.h"
#include "property/temperature_depend/read_temperature.h"

namespace {

constexpr int64_t MAX_BDF_LINES = 100000000;

struct _BDF_LINES {
  FILE* stream;
  const char* name;
  char* buffer;
  size_t capacity;
  int64_t number;  // 1-based line number of the current line
  std::string line;
  bool pending;  // line holds a line read ahead that is not consumed yet
};

bool next_line(_BDF_LINES* in) {
  if (in->pending) {
    in->pending = false;
    return true;
  }
  const std::ptrdiff_t n = read_line(&in->buffer, &in->capacity, in->stream);
  if (n < 0) return false;
  if (++in->number > MAX_BDF_LINES)
    fail_invalid_argument(std::string("File ") + in->name + " holds more than " +
                          std::to_string(MAX_BDF_LINES) + " lines.\n");
  in->line.assign(in->buffer, static_cast<size_t>(n));
  while (!in->line.empty() && (in->line.back() == '\n' || in->line.back() == '\r'))
    in->line.pop_back();
  return true;
}

void rewind_lines(_BDF_LINES* in) {
  std::rewind(in->stream);
  in->number = 0;
  in->pending = false;
}

bool starts_nocase(const std::string& line, const char* name) {
  const size_t n = std::strlen(name);
  if (line.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(line[i])) != name[i]) return false;
  return true;
}

bool is_large(const std::string& line) { return line.size() > 4 && line[4] == '*'; }

// Columns start..start+width of the line (shorter lines give what they hold).
std::string columns(const std::string& line, size_t start, size_t width) {
  if (start >= line.size()) return std::string();
  return line.substr(start, width);
}

int32_t int_field(const std::string& line, size_t start, size_t width) {
  const std::string text = columns(line, start, width);
  return text.empty() ? 0 : field_int(text.c_str(), 0, static_cast<int32_t>(text.size()));
}

double real_field(const std::string& line, size_t start, size_t width) {
  const std::string text = columns(line, start, width);
  return text.empty() ? 0.0 : field_real(text.c_str(), 0, static_cast<int32_t>(text.size()));
}

[[noreturn]] void bdf_error(const _BDF_LINES* in, const std::string& what) {
  fail_invalid_argument("Error in card No." + std::to_string(in->number) + " in file " +
                        in->name + ": " + what + ".\n Job stops.\n");
}

// The grid id of a TEMP card: its second data field.
int32_t temp_grid(const _BDF_LINES* in) {
  const std::string& l = in->line;
  const int32_t g = is_large(l) ? int_field(l, 24, 16) : int_field(l, 16, 8);
  if (g < 1) bdf_error(in, "the TEMP card has no grid id of at least 1");
  return g;
}

double temp_value(const std::string& l) {
  return is_large(l) ? real_field(l, 40, 16) : real_field(l, 24, 8);
}

// Grid counts of the solid element cards: corner grids, all grids, and the
// first mid-side grid (1-based) that tells them apart.
struct _SOLID_CARD {
  const char* name;
  int32_t corners, all;
};
const _SOLID_CARD solid_cards[] = {
    {"CHEXA", 8, 20}, {"CPENTA", 6, 15}, {"CPYRAM", 5, 13}, {"CTETRA", 4, 10}};

const _SOLID_CARD* solid_card(const std::string& line) {
  for (const _SOLID_CARD& c : solid_cards) {
    if (!starts_nocase(line, c.name)) continue;
    const size_t n = std::strlen(c.name);
    // Small field: the name alone in columns 1-8; large field: a '*' after the
    // name or in column 8.
    const std::string rest = columns(line, n, 8 - n);
    if (rest.find_first_not_of(" *") != std::string::npos) return nullptr;
    return &c;
  }
  return nullptr;
}

// The marker of columns 74-80 of a line, trimmed.
std::string continuation_marker(const std::string& line) { return trim_string(columns(line, 73, 7)); }

// A line continues the card before it when it starts with ' ', '+' or '*'
// and its columns 2-8 begin with that card's marker.
bool continues(const std::string& line, const std::string& marker) {
  if (line.empty() || (line[0] != ' ' && line[0] != '+' && line[0] != '*')) return false;
  const std::string own = trim_string(columns(line, 1, 7));
  return own.compare(0, marker.size(), marker) == 0;
}

// The data fields of one element card across its continuation lines.
std::vector<int32_t> element_fields(_BDF_LINES* in) {
  std::vector<int32_t> fields;
  const bool large = is_large(in->line) || (in->line.size() > 7 && in->line[7] == '*');
  const size_t width = large ? 16 : 8, count = large ? 4 : 8;
  for (size_t k = 0; k < count; ++k) fields.push_back(int_field(in->line, 8 + k * width, width));
  std::string marker = continuation_marker(in->line);
  while (next_line(in)) {
    if (!continues(in->line, marker)) {
      in->pending = true;
      break;
    }
    const bool star = in->line[0] == '*';
    const size_t w = star ? 16 : 8, c = star ? 4 : 8;
    for (size_t k = 0; k < c; ++k) fields.push_back(int_field(in->line, 8 + k * w, w));
    marker = continuation_marker(in->line);
  }
  return fields;
}

}  // namespace

void read_temperature_bdf(FILE* stream, const char* name, int32_t element_count,
                          int32_t node_count, _TEMPERATURE_TABLE* t) {
  t->element_count = element_count;
  t->node_count = node_count;
  t->table_type = TEMPERATURE_NODE_TABLE;
  t->input_type = 2;
  allocate_temperature_values(t, 1, node_count);
  free_and_null(&t->ids);
  t->ids = int_calloc(static_cast<size_t>(std::max(node_count, 1)), __FILE__, __LINE__);
  collect_temperature_material_ids(t);
  if (check_file != nullptr && check_file->stream != nullptr)
    std::fputs("\n* Start temperature.bdf file *\n", check_file->stream);
  _BDF_LINES in{stream, name, nullptr, 0, 0, std::string(), false};
  const ScopeExit release([&] { std::free(in.buffer); });

  // Passes 1 and 2: the grid ids of every TEMP card, sorted.
  std::vector<int32_t> grids;
  while (next_line(&in))
    if (starts_nocase(in.line, "TEMP")) grids.push_back(temp_grid(&in));
  std::sort(grids.begin(), grids.end());
  std::vector<int32_t> marks(grids.size(), 0);

  // Pass 3: the grids of the selected elements.
  rewind_lines(&in);
  int32_t selected = 0;
  while (next_line(&in)) {
    const _SOLID_CARD* card = solid_card(in.line);
    if (card == nullptr) continue;
    const int64_t first_line = in.number;
    const std::vector<int32_t> f = element_fields(&in);
    const int32_t pid = f.size() > 1 ? f[1] : 0;
    bool needed = false;
    for (int32_t k = 0; k < t->material_count && !needed; ++k) needed = t->material_ids[k] == pid;
    if (!needed) continue;
    ++selected;
    const size_t mid = 2 + static_cast<size_t>(card->corners);
    const bool full = mid < f.size() && f[mid] != 0;
    const size_t grid_count = static_cast<size_t>(full ? card->all : card->corners);
    if (f.size() < 2 + grid_count) {
      in.number = first_line;
      bdf_error(&in, std::string("the ") + card->name + " card ends before its " +
                         std::to_string(grid_count) + " grids");
    }
    for (size_t k = 0; k < grid_count; ++k) {
      const int32_t p = binary_search_int(static_cast<int32_t>(grids.size()), grids.data(), f[2 + k]);
      if (p >= 0) marks[static_cast<size_t>(p)] = 1;
    }
  }
  if (selected != element_count)
    fail_invalid_argument("Number of elements in temperature.bdf is not equal to necessary number " +
                          std::to_string(element_count));

  // Pass 4: the temperatures of the marked grids, in file order.
  rewind_lines(&in);
  std::vector<int32_t> ids;
  std::vector<double> values;
  std::vector<int64_t> lines_of;
  while (next_line(&in)) {
    if (!starts_nocase(in.line, "TEMP")) continue;
    const int32_t g = temp_grid(&in);
    const int32_t p = binary_search_int(static_cast<int32_t>(grids.size()), grids.data(), g);
    if (p < 0 || marks[static_cast<size_t>(p)] == 0) continue;
    ids.push_back(g);
    values.push_back(temp_value(in.line));
    lines_of.push_back(in.number);
  }
  // Two TEMP cards for one grid would leave its temperature to the order of
  // a sort.
  const int32_t k = static_cast<int32_t>(ids.size());
  std::vector<int32_t> order(static_cast<size_t>(k));
  for (int32_t i = 0; i < k; ++i) order[static_cast<size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return ids[static_cast<size_t>(a)] < ids[static_cast<size_t>(b)]; });
  for (int32_t i = 1; i < k; ++i) {
    const size_t here = static_cast<size_t>(order[static_cast<size_t>(i)]);
    if (ids[here] != ids[static_cast<size_t>(order[static_cast<size_t>(i) - 1])]) continue;
    in.number = lines_of[here];
    bdf_error(&in, "grid " + std::to_string(ids[here]) + " has a second TEMP card");
  }
  if (k > node_count)
    fail_invalid_argument("File " + std::string(name) + " gives " + std::to_string(k) +
                          " grid temperatures for the " + std::to_string(node_count) +
                          " nodes of the elements that need a temperature: its mesh is not the "
                          "job's.\n");
  for (int32_t i = 0; i < k; ++i) {
    t->ids[i] = ids[static_cast<size_t>(i)];
    t->values[i] = values[static_cast<size_t>(i)];
  }
  // Nodes without a TEMP card are refused when the elements are linked.
  t->node_count = k;
  t->times[0] = 0.0;
  t->time_count = 1;
}
