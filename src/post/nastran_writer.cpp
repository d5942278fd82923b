// The NASTRAN bulk-data writer set.
#include "post/nastran_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "fem/element_types.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "post/foreign_element_nodes.h"
#include "post/kept_rows.h"
#include "post/post_writers.h"
#include "post/text_fields.h"

namespace {

struct CARD_NAME {
  int32_t code;
  const char* small;
  const char* large;
};
const CARD_NAME card_names[] = {
    {102, "CBAR    ", "CBAR*   "},   {203, "CTRIA3  ", "CTRIA3* "}, {204, "CQUAD4  ", "CQUAD4* "},
    {206, "CTRIA6  ", "CTRIA6* "},   {208, "CQUAD8  ", "CQUAD8* "}, {304, "CTETRA  ", "CTETRA* "},
    {310, "CTETRA  ", "CTETRA* "},   {305, "CPYRAM  ", "CPYRAM* "}, {313, "CPYRAM  ", "CPYRAM* "},
    {306, "CPENTA  ", "CPENTA* "},   {315, "CPENTA  ", "CPENTA* "}, {308, "CHEXA   ", "CHEXA*  "},
    {320, "CHEXA   ", "CHEXA*  "},
};

bool large_field() { return post_wide != 0; }

const char* card_name(int32_t code) {
  for (const CARD_NAME& c : card_names)
    if (c.code == code) return large_field() ? c.large : c.small;
  return large_field() ? "NULL*   " : "NULL    ";
}


void end_data(FILE* stream) {
  nastran_flush_cards();
  std::fputs("ENDDATA\n", stream);
}

// Every file of the format ends with "ENDDATA", the post geometry too: the
// heat cards of a post pass replace its "ENDDATA" and end with their own,
// so the mesh is complete also when no post pass follows.
void nastran_finish_file(_BLOCKED_FILE* file) {
  nastran_flush_cards();
  if (file == nullptr || file->stream == nullptr) return;
  end_data(file->stream);
  close_written_file(file);
}

// An element card: name, id, property, then the nodes; small field 6 on the
// first line and 8 on each continuation, large field 2 and then 4.
// The card of an element; v: the element code, 1 for a bar (one line
// whatever the field width), then the nodes.
char* element_card(char* p, int64_t, int32_t element, int32_t n, const int32_t* v, int32_t property) {
  const bool large = large_field();
  const int width = large ? 16 : 8;
  p = put_text(p, "        ");  // "%8s%8d%8d" (large "%8s%16d%16d"); every name has 8 characters
  std::memcpy(p - 8, card_name(v[0]), 8);
  p = put_int(p, element, width);
  p = put_int(p, property, width);
  const bool bar = v[1] != 0;
  // Most cards (a tetrahedron's in the small field) break nowhere: the mark
  // is made at the first break only.
  char mark[7];
  bool marked = false;
  for (int32_t k = 0; k < n - 2; ++k) {
    p = put_int(p, v[2 + k], width);
    const int32_t written = k + 1;
    const bool breaks = !bar && (large ? (written == 2 || written == 6 || written == 10 || written == 14 ||
                                          written == 18)
                                       : (written == 6 || written == 14));
    if (breaks) {
      if (!marked) nastran_continuation_mark(element, mark);
      marked = true;
      *p++ = large ? '*' : '+';  // "+E%s\n+E%s" (large "*E%s\n*E%s")
      *p++ = 'E';
      std::memcpy(p, mark, 6);
      p += 6;
      *p++ = '\n';
      *p++ = large ? '*' : '+';
      *p++ = 'E';
      std::memcpy(p, mark, 6);
      p += 6;
    }
  }
  *p++ = '\n';
  return p;
}

// "GRID    %8d%8d%s%s%s%8d%8d\n" with the 8-column reals, or large
// "GRID*   %16d%16d%16.7e%16.7e*G%s\n*G%s%16.7e%16d\n".
char* grid_card(char* p, int64_t, int32_t node, int32_t, const double* x, int32_t) {
  if (!large_field()) {
    p = put_text(p, "GRID    ");
    p = put_int(p, node, 8);
    p = put_int(p, 0, 8);
    for (int32_t k = 0; k < 3; ++k) {
      char field[9];
      nastran_real8(x[k], field);
      const size_t n = std::strlen(field);
      std::memcpy(p, field, n);
      p += n;
    }
    p = put_int(p, 0, 8);
    p = put_int(p, 0, 8);
    *p++ = '\n';
    return p;
  }
  char mark[7];
  nastran_continuation_mark(node, mark);
  p = put_text(p, "GRID*   ");
  p = put_int(p, node, 16);
  p = put_int(p, 0, 16);
  p = put_e(p, x[0], 16, 7);
  p = put_e(p, x[1], 16, 7);
  p = put_text(p, "*G");
  std::memcpy(p, mark, 6);
  p = put_text(p + 6, "\n*G");
  std::memcpy(p, mark, 6);
  p += 6;
  p = put_e(p, x[2], 16, 7);
  p = put_int(p, 0, 16);
  *p++ = '\n';
  return p;
}

// Cards kept until their block ends: one kind at a time. An element card
// holds at most 41 characters besides its nodes, 16 per node and a
// continuation of 17 after nodes 2, 6, 10, 14 and 18 (large field): 24 per
// number kept (the code and the bar mark among them) bounds it.
_KEPT_ROWS nastran_grids{"NASTRAN", grid_card, 160, 0};
_KEPT_ROWS nastran_elements{"NASTRAN", element_card, 64, 24};
const _KEPT_ROW_SET nastran_cards{{&nastran_grids, &nastran_elements}};

// The numbers element_card takes: the code, 1 for a bar, the nodes; returns
// their count.
int32_t card_numbers(int32_t code, bool bar, const int32_t* nodes, int32_t count, int32_t* row) {
  row[0] = code;
  row[1] = bar ? 1 : 0;
  const int32_t n = std::min(std::max(count, 0), FOREIGN_MAX_NODES);
  std::copy(nodes, nodes + n, row + 2);
  return 2 + n;
}

void keep_element(FILE* s, int32_t element, int32_t code, bool bar, const int32_t* nodes, int32_t count,
                  int32_t property) {
  int32_t row[2 + FOREIGN_MAX_NODES];
  const int32_t n = card_numbers(code, bar, nodes, count, row);
  keep_set_row(nastran_cards, &nastran_elements, s, element, n, row, property);
}

// The GRID and element cards of arrays, formatted on the job's threads
// straight from the records.
int32_t solid_card_numbers(const _V_ELEMENT_TYPE* type, const int32_t* nodes, int32_t* row) {
  int32_t list[FOREIGN_MAX_NODES], code = 0;
  const int32_t n = foreign_volume_nodes(type, nodes, list, &code);
  return card_numbers(code, false, list, n, row);
}

void write_grid_array(const _POST_WRITERS&, FILE* s, const _NODE* nodes, const int32_t* at,
                      int32_t count) {
  write_node_array_rows(nastran_cards, nastran_grids, s, nodes, at, count);
}

void write_solid_array(const _POST_WRITERS&, FILE* s, const _V_ELEMENT* elements,
                       const int32_t* at, int32_t count, const int32_t* properties) {
  write_solid_array_rows(nastran_cards, nastran_elements, solid_card_numbers, 2 + FOREIGN_MAX_NODES, s, elements,
                         at, count, properties);
}

void end_cards(FILE*) { nastran_flush_cards(); }

}  // namespace

void nastran_continuation_mark(int32_t id, char mark[7]) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int32_t k = 0; k < 6; ++k) mark[k] = ' ';
  mark[6] = '\0';
  // Ids of more than six base-36 digits (above 2 176 782 335) keep their
  // last six: the two marks of a card still match.
  uint32_t v = id > 0 ? static_cast<uint32_t>(id) : 0u;
  for (int32_t k = 5; k >= 0 && v > 0; --k, v /= 36) mark[k] = digits[v % 36];
}

// A real in one 8-column field: "%8.5f", or the NASTRAN exponent form
// ("1.2345-3", the E left out) with as many digits as the field holds,
// whichever is nearer the value (the fixed form on a tie). No value widens
// the field and shifts the card, and small coordinates keep their digits.
// Every coordinate of a mesh goes through here, so the digits come from
// std::to_chars and put_e (the same correctly rounded digits as printf,
// several times faster).
namespace {

double parsed_real(const char* first, const char* last) {
  double value = 0.0;
  const auto r = std::from_chars(first, last, value);
  if (r.ec == std::errc()) return value;
  // Out of range (a subnormal on some libraries): strtod gives the rounded value.
  const std::string text(first, last);
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

void nastran_real8(double v, char out[9]) {
  char fixed[400];
  const auto fr = std::to_chars(fixed, fixed + sizeof fixed, v, std::chars_format::fixed, 5);
  const size_t fixed_length = chars_written(fixed, fr, sizeof fixed);
  char exponent[9] = "";
  double exponent_value = 0.0;
  if (std::isfinite(v))
    for (int32_t digits = 6; digits >= 0; --digits) {
      char text[40];
      const size_t n = static_cast<size_t>(put_e(text, v, 0, digits) - text);
      const char* e = static_cast<const char*>(std::memchr(text, 'e', n));
      if (e == nullptr) break;
      // "d.ddde-05" -> "d.ddd-5": the sign stays, the exponent's leading zeros go.
      const size_t mantissa = static_cast<size_t>(e - text);
      const char* power = e + 2;
      while (power + 1 < text + n && *power == '0') ++power;
      const size_t power_length = static_cast<size_t>(text + n - power);
      if (mantissa + 1 + power_length <= 8) {
        exponent_value = parsed_real(text, text + n);
        char* p = exponent;
        for (size_t pad = 8 - (mantissa + 1 + power_length); pad > 0; --pad) *p++ = ' ';
        std::memcpy(p, text, mantissa);
        p += mantissa;
        *p++ = e[1];
        std::memcpy(p, power, power_length);
        p[power_length] = '\0';
        break;
      }
    }
  const bool fixed_fits = fixed_length <= 8;
  const bool use_fixed =
      exponent[0] == '\0' ||
      (fixed_fits && std::fabs(parsed_real(fixed, fixed + fixed_length) - v) <= std::fabs(exponent_value - v));
  if (use_fixed && fixed_fits) {
    char* p = out;
    for (size_t pad = 8 - fixed_length; pad > 0; --pad) *p++ = ' ';
    std::memcpy(p, fixed, fixed_length);
    p[fixed_length] = '\0';
  } else {
    std::memcpy(out, exponent, 9);
  }
}

void nastran_flush_cards() { flush_kept_set(nastran_cards); }

void nastran_drop_cards() { drop_kept_set(nastran_cards); }

void nastran_begin_bulk(FILE* stream) {
  nastran_flush_cards();
  std::fputs("BEGIN BULK\n", stream);
}

void nastran_write_grid(FILE* s, int32_t node, MY_POINT p) {
  const double x[3] = {p.x, p.y, p.z};
  keep_set_row(nastran_cards, &nastran_grids, s, node, 3, x, 0);
}

void nastran_write_solid(FILE* s, int32_t element, const _V_ELEMENT_TYPE* type, const int32_t* nodes,
                         int32_t property, double) {
  int32_t list[FOREIGN_MAX_NODES];
  int32_t code = 0;
  const int32_t count = foreign_volume_nodes(type, nodes, list, &code);
  keep_element(s, element, code, false, list, count, property);
}

void nastran_write_surface(FILE* s, int32_t element, const _S_ELEMENT_TYPE* type, const int32_t* nodes,
                           int32_t property) {
  int32_t list[FOREIGN_MAX_NODES];
  int32_t code = 0;
  const int32_t count = foreign_surface_nodes(type, nodes, list, &code);
  keep_element(s, element, code, false, list, count, property);
}

void nastran_write_bar(FILE* s, int32_t element, const int32_t* nodes, int32_t property) {
  keep_element(s, element, 102, true, nodes, 2, property);
}

void nastran_write_properties(FILE* s, const NASTRAN_PROPERTY_MAP& properties) {
  nastran_flush_cards();
  if (post_data_format != MESH_FORMAT_NASTRAN) return;
  std::vector<std::pair<int32_t, int32_t>> ordered;
  for (const int32_t kind : {3, 2, 1})
    for (const auto& [number, k] : properties)
      if (k == kind) ordered.push_back({number, kind});
  for (const auto& [number, kind] : ordered) std::fprintf(s, "%-8s%8d\n", "MAT1", number);
  for (const auto& [number, kind] : ordered) {
    if (kind == 3) std::fprintf(s, "PSOLID  %8d%8d\n", number, number);
    if (kind == 2) std::fprintf(s, "PSHELL  %8d%8d\n", number, number);
  }
}

void nastran_write_qvol(FILE* s, int32_t load_set, int32_t element, double value) {
  nastran_flush_cards();
  std::fprintf(s, "QVOL*   %16d%16.8e%16d%16d\n", load_set, value, 0, element);
}

void nastran_write_temp(FILE* s, int32_t set, int32_t node) {
  nastran_flush_cards();
  std::fprintf(s, "TEMP*   %16d%16d%16.8e\n", set, node, 20.0);
}

void install_nastran_writer() {
  // The other slots keep the empty operations that install_post_writers
  // put there.
  nastran_drop_cards();
  post_writers.end_block = end_cards;
  post_writers.end_geometry = end_data;
  post_writers.begin_nodes = nastran_begin_bulk;
  post_writers.write_node = nastran_write_grid;
  post_writers.write_solid_element = nastran_write_solid;
  post_writers.write_surface_element = nastran_write_surface;
  post_writers.write_line_element = nastran_write_bar;
  post_writers.finish_file = nastran_finish_file;
  nastran_take_array_slots();
}

void nastran_take_array_slots() {
  post_writers.write_node_array = write_grid_array;
  post_writers.write_solid_element_array = write_solid_array;
}
