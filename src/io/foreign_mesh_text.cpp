// The line reader, number fields and native text writer of the converters.
#include "io/foreign_mesh_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "basic/failure.h"
#include "fem/point.h"
#include "io/native_writers.h"

_FOREIGN_LINES::~_FOREIGN_LINES() {
  if (in != nullptr) std::fclose(in);
}

bool open_foreign_lines(_FOREIGN_LINES* r, const char* converter, const char* path) {
  r->converter = converter;
  r->path = path;
  r->in = std::fopen(path, "rb");
  r->data.assign(size_t{1} << 20, '\0');
  r->begin = r->end = 0;
  r->at_end = false;
  r->line = nullptr;
  r->length = 0;
  r->line_number = 0;
  r->held = false;
  return r->in != nullptr;
}

void open_foreign_mesh(_FOREIGN_LINES* r, const char* converter, const char* path) {
  if (!open_foreign_lines(r, converter, path))
    fail_logic_error("file " + std::string(path) + " cannot be opened.");
}

namespace {

// More bytes after the unread ones (moved to the front; the window grows
// when one line fills it). The last byte of the window stays free for the
// '\0' of a last line without its line end.
void fill_window(_FOREIGN_LINES* r) {
  if (r->begin > 0) {
    std::memmove(r->data.data(), r->data.data() + r->begin, r->end - r->begin);
    r->end -= r->begin;
    r->begin = 0;
  }
  if (r->end + 1 >= r->data.size()) r->data.resize(2 * r->data.size());
  const size_t got = std::fread(r->data.data() + r->end, 1, r->data.size() - 1 - r->end, r->in);
  if (got == 0) {
    if (std::ferror(r->in) != 0)
      fail_runtime_error(std::string(r->converter) + ": reading " + r->path + " failed.\n");
    r->at_end = true;
  }
  r->end += got;
}

}  // namespace

const char* next_foreign_line(_FOREIGN_LINES* r) {
  if (r->held) {
    r->held = false;
    return r->line;
  }
  if (r->in == nullptr) return nullptr;
  size_t searched = r->begin;
  char* newline = nullptr;
  for (;;) {
    newline = static_cast<char*>(std::memchr(r->data.data() + searched, '\n', r->end - searched));
    if (newline != nullptr || r->at_end) break;
    searched = r->end - r->begin;
    fill_window(r);
    if (r->at_end && r->begin == r->end) return nullptr;
  }
  char* start = r->data.data() + r->begin;
  char* stop = newline != nullptr ? newline : r->data.data() + r->end;
  if (newline == nullptr && start == stop) return nullptr;
  r->begin = static_cast<size_t>(stop - r->data.data()) + (newline != nullptr ? 1 : 0);
  *stop = '\0';
  ++r->line_number;
  // A NUL inside the line ends its text, as for any C string reader.
  size_t n = std::strlen(start);
  while (n > 0 && start[n - 1] == '\r') start[--n] = '\0';
  r->line = start;
  r->length = n;
  return start;
}

void hold_foreign_line(_FOREIGN_LINES* r) { r->held = true; }

void rewind_foreign_lines(_FOREIGN_LINES* r) {
  std::rewind(r->in);
  r->begin = r->end = 0;
  r->at_end = false;
  r->line = nullptr;
  r->line_number = 0;
  r->held = false;
}

void foreign_card_error(const _FOREIGN_LINES& r, const std::string& what) {
  foreign_card_error_at(r, r.line_number,
                        r.line != nullptr && r.line_number > 0 ? std::string(r.line) : "", what);
}

void foreign_card_error_at(const _FOREIGN_LINES& r, int64_t line_number, const std::string& card,
                           const std::string& what) {
  const std::string shown = card.size() > 100 ? card.substr(0, 100) : card;
  fail_invalid_argument(std::string(r.converter) + ": " + what + " (file " + r.path + ", line " +
                        std::to_string(line_number) + ")\n** CARD ** " + shown + "\n");
}

namespace {

void trim(const char** begin, const char** end) {
  while (*begin < *end && (**begin == ' ' || **begin == '\t')) ++*begin;
  while (*end > *begin && ((*end)[-1] == ' ' || (*end)[-1] == '\t')) --*end;
}

}  // namespace

bool parse_foreign_int(const char* begin, const char* end, int32_t* value) {
  trim(&begin, &end);
  *value = 0;
  if (begin == end) return true;
  bool negative = false;
  if (*begin == '+' || *begin == '-') negative = *begin++ == '-';
  if (begin == end) return false;
  int64_t v = 0;
  for (; begin < end; ++begin) {
    if (*begin < '0' || *begin > '9') return false;
    v = 10 * v + (*begin - '0');
    if (v > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

bool parse_foreign_real(const char* begin, const char* end, double* value) {
  trim(&begin, &end);
  *value = 0.0;
  if (begin == end) return true;
  // Room for the text and the 'E' a Fortran exponent sign stands for.
  char text[80];
  if (end - begin > static_cast<std::ptrdiff_t>(sizeof text) - 2) return false;
  size_t n = 0;
  bool exponent = false, digit = false;
  for (const char* p = begin; p < end; ++p) {
    char c = *p;
    if (c == 'D' || c == 'd' || c == 'E' || c == 'e') {
      if (exponent || !digit) return false;
      exponent = true;
      c = 'E';
    } else if ((c == '+' || c == '-') && n > 0 && !exponent) {
      if (!digit) return false;
      text[n++] = 'E';
      exponent = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '.' && c != '+' && c != '-') {
      return false;
    }
    text[n++] = c;
  }
  text[n] = '\0';
  char* stop = nullptr;
  errno = 0;
  const double v = std::strtod(text, &stop);
  if (stop != text + n || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

namespace {

constexpr size_t OUT_BUFFER = size_t{1} << 20;

void flush(_NATIVE_TEXT_OUT* w) {
  if (w->used > 0) std::fwrite(w->buffer.data(), 1, w->used, w->out);
  w->used = 0;
}

char* room(_NATIVE_TEXT_OUT* w) {
  if (w->used + NATIVE_WIDE_RECORD_MAX + 64 > w->buffer.size()) flush(w);
  return w->buffer.data() + w->used;
}

void put_text(_NATIVE_TEXT_OUT* w, const char* text) {
  char* p = room(w);
  const size_t n = std::strlen(text);
  std::memcpy(p, text, n);
  w->used += n;
}

void enter_section(_NATIVE_TEXT_OUT* w, int32_t section) {
  if (w->section == section) return;
  if (w->section != 0) put_text(w, "      -1\n");
  put_text(w, section == 1 ? "GRID    (I12,3E16.8)\n" : "CONC    (8I12)\n");
  w->section = section;
}

}  // namespace

_NATIVE_TEXT_OUT::~_NATIVE_TEXT_OUT() {
  if (out != nullptr) std::fclose(out);
}

void open_native_text(_NATIVE_TEXT_OUT* w, const char* converter, const char* path) {
  w->converter = converter;
  w->path = path;
  w->out = std::fopen(path, "w");
  if (w->out == nullptr) fail_logic_error(std::string("file ") + path + " cannot be opened.\n");
  w->buffer.assign(OUT_BUFFER, '\0');
  w->used = 0;
  w->section = 0;
}

void native_text_node(_NATIVE_TEXT_OUT* w, int32_t id, double x, double y, double z) {
  enter_section(w, 1);
  const MY_POINT p = {x, y, z};
  char* start = room(w);
  w->used += static_cast<size_t>(format_native_node_wide(start, id, &p) - start);
}

void native_text_element(_NATIVE_TEXT_OUT* w, int32_t id, int32_t code, const int32_t* nodes,
                         int32_t material_id) {
  enter_section(w, 2);
  char* start = room(w);
  w->used +=
      static_cast<size_t>(format_native_element_wide(start, id, code, nodes, material_id) - start);
}

void close_native_text(_NATIVE_TEXT_OUT* w) {
  if (w->section != 0) put_text(w, "      -1\n");
  w->section = 0;
  flush(w);
  FILE* out = w->out;
  w->out = nullptr;
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed)
    fail_runtime_error(std::string(w->converter) + ": writing " + w->path + " failed.\n");
}

int32_t group_name_material(const std::string& name) {
  size_t begin = name.size();
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(name[begin - 1]))) --begin;
  if (begin == name.size() || name.size() - begin > 9) return 0;
  return static_cast<int32_t>(std::stol(name.substr(begin)));
}

void sort_group_materials(_GROUP_MATERIALS* groups) {
  std::stable_sort(groups->listed.begin(), groups->listed.end(),
                   [](const _GROUP_MATERIALS::LISTED& a, const _GROUP_MATERIALS::LISTED& b) {
                     return a.element < b.element;
                   });
}

int32_t group_material(const _GROUP_MATERIALS& groups, int32_t id) {
  int32_t order = 0, material = 0;
  auto it =
      std::upper_bound(groups.listed.begin(), groups.listed.end(), id,
                       [](int32_t e, const _GROUP_MATERIALS::LISTED& l) { return e < l.element; });
  if (it != groups.listed.begin() && (it - 1)->element == id) {
    order = (it - 1)->order;
    material = (it - 1)->material;
  }
  for (const _GROUP_MATERIALS::RANGE& r : groups.ranges)
    if (r.order > order && id >= r.first && id <= r.last && (id - r.first) % r.step == 0) {
      order = r.order;
      material = r.material;
    }
  return material;
}
