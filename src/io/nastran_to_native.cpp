// The NASTRAN bulk-data converter: grid and element cards in small, large
// and free field, streamed into the native text.
#include "io/nastran_to_native.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "basic/failure.h"
#include "io/foreign_mesh_text.h"
#include "io/foreign_record_runs.h"
#include "mesh/interface_services.h"
#include "post/post_writers.h"

namespace {

constexpr const char* CONVERTER = "NASTRAN_to_NATIVE";

// NASTRAN numbers the mid-side nodes after the corners; the native text
// walks each face ring corner, mid-side, corner (the element library's
// NASTRAN maps taken in its output order give these lists).
const int32_t triangle6_map[6] = {0, 3, 1, 4, 2, 5};
const int32_t quad8_map[8] = {0, 4, 1, 5, 2, 6, 3, 7};
const int32_t tetra10_map[10] = {0, 4, 1, 5, 2, 6, 7, 8, 9, 3};
const int32_t pyramid13_map[13] = {4, 10, 1, 5, 0, 9, 6, 8, 11, 2, 7, 3, 12};
const int32_t prism15_map[15] = {0, 6, 1, 7, 2, 8, 9, 10, 11, 3, 12, 4, 13, 5, 14};
const int32_t hexa20_map[20] = {0,  8,  1, 9,  2, 10, 3, 11, 12, 13,
                                14, 15, 4, 16, 5, 17, 6, 18, 7,  19};

// The data fields of one card over its continuation lines: field k (k >= 1)
// of the card is text[k]; the name is field 0.
constexpr int32_t MAX_FIELDS = 25;  // EID, PID and 20 grid points fit
constexpr int32_t FIELD_TEXT = 40;  // longer free fields are refused
struct CARD {
  char text[MAX_FIELDS][FIELD_TEXT];
  int32_t count = 0;  // fields 1..count-1 were given
  int64_t first_line = 0;
  std::string first_text;
  char name[12];
};

bool is_small_mark(char c) { return c == ' ' || c == '+'; }

// Field text [begin, end) into slot k of the card (beyond the card's room
// the field is not needed by any card read here).
void put_field(const _FOREIGN_LINES& r, CARD* card, const char* begin, const char* end) {
  if (card->count >= MAX_FIELDS) return;
  while (begin < end && *begin == ' ') ++begin;
  while (end > begin && end[-1] == ' ') --end;
  if (end - begin >= FIELD_TEXT)
    foreign_card_error(r, "field " + std::to_string(card->count) + " is too long");
  std::memcpy(card->text[card->count], begin, static_cast<size_t>(end - begin));
  card->text[card->count][end - begin] = '\0';
  ++card->count;
}

// Fixed field: count fields of width columns from column 8 (columns past
// the line's end are blank).
void put_fixed_fields(const _FOREIGN_LINES& r, CARD* card, const char* line, size_t length,
                      int32_t width, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const size_t start = 8 + static_cast<size_t>(k * width);
    const size_t stop = start + static_cast<size_t>(width);
    const char* b = line + std::min(start, length);
    const char* e = line + std::min(stop, length);
    put_field(r, card, b, e);
  }
}

// Free field: the comma-separated fields after the first, at most count of
// them (a further field is the continuation mark).
void put_free_fields(const _FOREIGN_LINES& r, CARD* card, const char* line, int32_t count) {
  const char* p = std::strchr(line, ',');
  for (int32_t k = 0; k < count && p != nullptr; ++k) {
    const char* begin = p + 1;
    p = std::strchr(begin, ',');
    put_field(r, card, begin, p != nullptr ? p : begin + std::strlen(begin));
  }
}

// The continuation mark of a fixed-field line: columns 73-79 without
// trailing blanks; empty for a shorter line.
std::string fixed_mark(const char* line, size_t length) {
  if (length < 74) return std::string();
  std::string mark(line + 73, std::min<size_t>(7, length - 73));
  while (!mark.empty() && mark.back() == ' ') mark.pop_back();
  return mark;
}

// Reads the card whose first line is the current line, with every
// continuation line after it; the first line that is not a continuation is
// held for the next card. large: the name ended in '*'.
void read_card(_FOREIGN_LINES* r, bool large, CARD* card) {
  card->count = 1;
  card->first_line = r->line_number;
  card->first_text = r->line;
  const bool free_form = std::strchr(r->line, ',') != nullptr;
  if (free_form)
    put_free_fields(*r, card, r->line, large ? 4 : 8);
  else
    put_fixed_fields(*r, card, r->line, r->length, large ? 16 : 8, large ? 4 : 8);
  for (;;) {
    const std::string mark = free_form ? std::string() : fixed_mark(r->line, r->length);
    const char* line = next_foreign_line(r);
    if (line == nullptr) return;
    const char first = line[0];
    if (first != '*' && !is_small_mark(first) && !(free_form && first == ',')) break;
    if (std::strchr(line, ',') != nullptr) {
      put_free_fields(*r, card, line, first == '*' ? 4 : 8);
      continue;
    }
    if (free_form) break;
    if (mark.size() > 0 &&
        (r->length < 1 + mark.size() || std::memcmp(line + 1, mark.data(), mark.size()) != 0))
      break;
    put_fixed_fields(*r, card, line, r->length, first == '*' ? 16 : 8, first == '*' ? 4 : 8);
  }
  hold_foreign_line(r);
}

[[noreturn]] void card_error(const _FOREIGN_LINES& r, const CARD& card, const std::string& what) {
  foreign_card_error_at(r, card.first_line, card.first_text, std::string(card.name) + " " + what);
}

int32_t card_int(const _FOREIGN_LINES& r, const CARD& card, int32_t k, const char* what) {
  int32_t v = 0;
  if (k >= card.count) return 0;
  const char* t = card.text[k];
  if (!parse_foreign_int(t, t + std::strlen(t), &v))
    card_error(
        r, card,
        std::string(what) + " (field " + std::to_string(k) + ") is not an integer: '" + t + "'");
  return v;
}

double card_real(const _FOREIGN_LINES& r, const CARD& card, int32_t k, const char* what) {
  double v = 0;
  if (k >= card.count) return 0;
  const char* t = card.text[k];
  if (!parse_foreign_real(t, t + std::strlen(t), &v))
    card_error(
        r, card,
        std::string(what) + " (field " + std::to_string(k) + ") is not a number: '" + t + "'");
  return v;
}

void convert_grid(const _FOREIGN_LINES& r, const CARD& card, bool large, _NATIVE_TEXT_OUT* out) {
  const int32_t id = card_int(r, card, 1, "grid point id");
  if (id < 1) card_error(r, card, "grid point id " + std::to_string(id) + " is below 1");
  const int32_t cp = card_int(r, card, 2, "coordinate system CP");
  if (cp != 0 && cp != 1)
    card_error(r, card,
               "coordinate system CP " + std::to_string(cp) +
                   " is not supported: give grid points in the basic system (0) or the "
                   "cylindrical one (1)");
  // The third coordinate of a large-field grid stands on its continuation.
  if (large && card.count < 6) card_error(r, card, "has no continuation line with its X3");
  const double x1 = card_real(r, card, 3, "X1"), x2 = card_real(r, card, 4, "X2");
  const double x3 = card_real(r, card, 5, "X3");
  if (cp == 1) {
    constexpr double PI = 3.141592653589793;
    native_text_node(out, id, x1 * std::cos(x2 * PI / 180), x1 * std::sin(x2 * PI / 180), x3);
  } else {
    native_text_node(out, id, x1, x2, x3);
  }
}

struct ELEMENT_CARD {
  const char* name;
  int32_t nodes;         // grid points of the first-order element
  int32_t second_nodes;  // with the first mid-side grid point given; 0 none
  int32_t code, second_code;
};
const ELEMENT_CARD element_cards[] = {
    {"CHEXA", 8, 20, 308, 320},  {"CPENTA", 6, 15, 306, 315}, {"CPYRAM", 5, 13, 305, 313},
    {"CTETRA", 4, 10, 304, 310}, {"CQUAD4", 4, 0, 204, 0},    {"CQUAD8", 8, 0, 208, 0},
    {"CTRIA3", 3, 0, 203, 0},    {"CTRIA6", 6, 0, 206, 0},    {"CROD", 2, 0, 102, 0},
    {"CBAR", 2, 0, 102, 0},      {"CBEAM", 2, 0, 102, 0},     {"CMASS1", 1, 0, 101, 0},
    {"CONM2", 1, 0, 101, 0},
};

void convert_element(const _FOREIGN_LINES& r, const CARD& card, const ELEMENT_CARD& kind,
                     _NATIVE_TEXT_OUT* out) {
  const int32_t eid = card_int(r, card, 1, "element id");
  int32_t grid[20];
  if (kind.code == 101 && std::strcmp(kind.name, "CONM2") == 0) {
    // A concentrated mass: its grid point is field 2 and its id the material.
    grid[0] = card_int(r, card, 2, "grid point");
    if (grid[0] < 1)
      card_error(r, card, "grid point " + std::to_string(grid[0]) + " is not a grid point id");
    if (eid < 1) card_error(r, card, "element id " + std::to_string(eid) + " is below 1");
    native_text_element(out, 0, 101, grid, eid);
    return;
  }
  const int32_t pid = card_int(r, card, 2, "property id PID");
  if (pid < 1)
    card_error(r, card,
               "property id PID " + std::to_string(pid) +
                   " is below 1: the property id is the material id of the element");
  int32_t n = kind.nodes, code = kind.code;
  if (kind.second_nodes > 0 && card_int(r, card, 3 + kind.nodes, "grid point") != 0) {
    n = kind.second_nodes;
    code = kind.second_code;
  }
  if (card.count < 3 + n)
    card_error(r, card,
               std::to_string(eid) + " needs " + std::to_string(n) +
                   " grid points: a continuation line is missing");
  int32_t given[20];
  for (int32_t k = 0; k < n; ++k) {
    given[k] = card_int(r, card, 3 + k, "grid point");
    if (given[k] < 1)
      card_error(r, card,
                 std::to_string(eid) + ": grid point G" + std::to_string(k + 1) + " is " +
                     std::to_string(given[k]) + ", not a grid point id");
  }
  const int32_t* map = nastran_native_node_map(code);
  for (int32_t k = 0; k < n; ++k) grid[k] = map != nullptr ? given[map[k]] : given[k];
  native_text_element(out, eid, code, grid, pid);
}

// The card's name: its first field without blanks, in capitals; large is
// set and the '*' removed for a large-field name.
void card_name(const char* line, size_t length, char* name, bool* large) {
  size_t n = 0;
  for (size_t i = 0; i < length && i < 8 && line[i] != ',' && n + 1 < 12; ++i)
    if (line[i] != ' ')
      name[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
  name[n] = '\0';
  *large = n > 0 && name[n - 1] == '*';
  if (*large) name[n - 1] = '\0';
}

// The card whose first line was just read: a grid or element card
// converted, any other passed over.
bool convert_card(_FOREIGN_LINES* in, _NATIVE_TEXT_OUT* out, CARD& card) {
  bool large = false;
  card_name(in->line, in->length, card.name, &large);
  // Cards in another file would be lost.
  if (std::strcmp(card.name, "INCLUDE") == 0 || std::strncmp(in->line, "INCLUDE", 7) == 0 ||
      std::strncmp(in->line, "include", 7) == 0)
    foreign_card_error(*in,
                       "INCLUDE is not supported: give every grid and element card in "
                       "this file");
  if (card.name[0] != 'G' && card.name[0] != 'C') return true;
  if (std::strcmp(card.name, "GRID") == 0) {
    read_card(in, large, &card);
    convert_grid(*in, card, large, out);
    return true;
  }
  for (const ELEMENT_CARD& kind : element_cards) {
    if (std::strcmp(card.name, kind.name) != 0) continue;
    read_card(in, large, &card);
    convert_element(*in, card, kind, out);
    break;
  }
  return true;
}

}  // namespace

const int32_t* nastran_native_node_map(int32_t code) {
  switch (code) {
    case 206:
      return triangle6_map;
    case 208:
      return quad8_map;
    case 310:
      return tetra10_map;
    case 313:
      return pyramid13_map;
    case 315:
      return prism15_map;
    case 320:
      return hexa20_map;
    default:
      return nullptr;
  }
}

void NASTRAN_to_NATIVE(const char* foreign_path, const char* native_path, int32_t* error, char*) {
  *error = 0;
  try {
    _FOREIGN_LINES in;
    if (!open_foreign_lines(&in, CONVERTER, foreign_path)) {
      // The same mesh under the other extension of bulk-data files.
      std::string other = foreign_path;
      const size_t dot = other.find_last_of('.');
      const size_t slash = other.find_last_of('/');
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        other.resize(dot);
      other += ".bdf";
      if (!open_foreign_lines(&in, CONVERTER, other.c_str()))
        fail_logic_error("file " + std::string(foreign_path) + " cannot be opened.");
      std::snprintf(mesh_file_extension, sizeof mesh_file_extension, "%s", ".bdf");
      set_converted_mesh_path(other.c_str());
    }
    _NATIVE_TEXT_OUT out;
    open_native_text(&out, CONVERTER, native_path);
    CARD card;
    // Cards of one line go to the threads, the section of the last card
    // written continuing; after a run that took nothing (cards across
    // lines), not for a while.
    int64_t run_from = 0;
    while (next_foreign_line(&in) != nullptr) {
      if (foreign_position(in) - 1 >= run_from) {
        hold_foreign_line(&in);
        const int64_t first = foreign_position(in);
        const int32_t section = out.section != 0                          ? out.section
                                : in.line[0] == 'C' || in.line[0] == 'c' ? 2
                                                                         : 1;
        convert_foreign_records<CARD>(&in, &out, section, foreign_line_count(in), 1,
                                      convert_card);
        if (foreign_position(in) == first) run_from = first + 4096;
        if (next_foreign_line(&in) == nullptr) break;
      }
      convert_card(&in, &out, card);
    }
    close_native_text(&out);
  } catch (...) {
    *error = 1;
    throw;
  }
}
