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
#include "io/thread_settings.h"

// Feeds the mesh converters one foreign line at a time and turns their nodes and elements into
// native text. The reader state says which line was handed out last, and the card errors take
// their line number and text from it. Number fields are parsed strictly, so a malformed field
// comes back as false for the caller to report. On the output side a section number decides when a
// header or a closing "-1" is written, and a file text must end with close_native_text, which
// alone checks for write errors. Group materials are looked up by binary search, so the listed
// elements must be sorted first.
bool open_foreign_lines(_FOREIGN_LINES* r, const char* converter, const char* path) {
  r->converter = converter;
  r->path = path;
  r->text = &r->own;
  r->next = 0;
  r->line = nullptr;
  r->length = 0;
  r->line_number = 0;
  r->held = false;
  return read_line_text(path, parallel_threads, true, converter, &r->own);
}

void open_foreign_mesh(_FOREIGN_LINES* r, const char* converter, const char* path) {
  if (!open_foreign_lines(r, converter, path))
    fail_logic_error("file " + std::string(path) + " cannot be opened.");
}

const char* next_foreign_line(_FOREIGN_LINES* r) {
  if (r->held) {
    r->held = false;
    return r->line;
  }
  // At the end the current line and its number stay as they were, so an error about a file that
  // ends early still names the last line.
  if (r->text == nullptr || r->next >= text_line_count(*r->text)) return nullptr;
  r->line = text_line(*r->text, r->next++);
  r->line_number = r->next;
  // A NUL inside the line ends its text, as for any C string reader.
  r->length = std::strlen(r->line);
  return r->line;
}

// Needs a line already read: the flag makes the next call return the current line without moving
// on.
void hold_foreign_line(_FOREIGN_LINES* r) { r->held = true; }

void rewind_foreign_lines(_FOREIGN_LINES* r) {
  r->next = 0;
  r->line = nullptr;
  r->length = 0;
  r->line_number = 0;
  r->held = false;
}

namespace {
// One flag per thread, so deferring on a worker leaves the reports of other threads unchanged.
thread_local bool deferring_card_errors = false;
}  // namespace

// The earlier value is kept so that scopes can nest: leaving an inner one does not end the
// deferral of the outer one.
_DEFERRED_CARD_ERRORS::_DEFERRED_CARD_ERRORS() : saved(deferring_card_errors) {
  deferring_card_errors = true;
}
_DEFERRED_CARD_ERRORS::~_DEFERRED_CARD_ERRORS() { deferring_card_errors = saved; }

void foreign_card_error(const _FOREIGN_LINES& r, const std::string& what) {
  foreign_card_error_at(r, r.line_number,
                        r.line != nullptr && r.line_number > 0 ? std::string(r.line) : "", what);
}

void foreign_card_error_at(const _FOREIGN_LINES& r, int64_t line_number, const std::string& card,
                           const std::string& what) {
  const std::string shown = card.size() > 100 ? card.substr(0, 100) : card;
  std::string text = std::string(r.converter) + ": " + what + " (file " + r.path + ", line " +
                     std::to_string(line_number) + ")\n** CARD ** " + shown + "\n";
  if (deferring_card_errors) throw _DEFERRED_CARD_ERROR{line_number, std::move(text)};
  fail_invalid_argument(text);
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
  // Consumes the sign, so only digits may follow; a second sign fails in the loop.
  if (*begin == '+' || *begin == '-') negative = *begin++ == '-';
  if (begin == end) return false;
  int64_t v = 0;
  for (; begin < end; ++begin) {
    if (*begin < '0' || *begin > '9') return false;
    v = 10 * v + (*begin - '0');
    // Allows 2147483648 here because "-2147483648" is valid; without a minus sign the range check
    // below refuses it. Stopping inside the loop also keeps a long digit string from overflowing
    // v.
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
  // At most 78 characters, which leaves room for one inserted 'E' and the closing NUL.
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
      // For "1.5-3" the text so far is "1.5"; the 'E' goes in before the sign, giving "1.5E-3",
      // which is 0.0015.
      text[n++] = 'E';
      exponent = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '.' && c != '+' && c != '-') {
      // Keeps out words and hexadecimal forms that strtod itself would accept, such as "nan" or
      // "0x10".
      return false;
    }
    text[n++] = c;
  }
  text[n] = '\0';
  char* stop = nullptr;
  errno = 0;
  const double v = std::strtod(text, &stop);
  // The stop check catches what the character loop lets through, such as "1.5E" without exponent
  // digits or "1.2.3".
  if (stop != text + n || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

namespace {

constexpr size_t OUT_BUFFER = size_t{1} << 20;

void flush(_NATIVE_TEXT_OUT* w) {
  // The result is not tested here because the stream's error flag stays set until
  // close_native_text reads it.
  if (w->used > 0) std::fwrite(w->buffer.data(), 1, w->used, w->out);
  w->used = 0;
}

// Makes space for one record and returns where to write it; the caller adds the written length to
// used. The pointer holds only until the next call, which may flush or move the buffer.
char* room(_NATIVE_TEXT_OUT* w) {
  if (w->used + NATIVE_WIDE_RECORD_MAX + 64 > w->buffer.size()) {
    if (w->out != nullptr)
      flush(w);
    else
      w->buffer.resize(2 * w->buffer.size());
  }
  return w->buffer.data() + w->used;
}

void put_text(_NATIVE_TEXT_OUT* w, const char* text) {
  char* p = room(w);
  const size_t n = std::strlen(text);
  std::memcpy(p, text, n);
  w->used += n;
}

// Does nothing while the section stays the same. A node after elements writes "-1" to close the
// element section, then the GRID header.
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

void open_native_memory(_NATIVE_TEXT_OUT* w, const char* converter, int32_t section) {
  w->converter = converter;
  w->out = nullptr;
  // Grown as records come: a run may end after a few.
  w->buffer.assign(4 * static_cast<size_t>(NATIVE_WIDE_RECORD_MAX), '\0');
  w->used = 0;
  // Setting the section beforehand keeps headers out of the memory text as long as its records are
  // of that section; append_native_text writes the header when they are joined to the file.
  w->section = section;
}

void append_native_text(_NATIVE_TEXT_OUT* w, int32_t section, const char* bytes, size_t n) {
  // An empty run must not open a section, or the file would gain a header with no records.
  if (n == 0) return;
  enter_section(w, section);
  // A large text goes to the stream as it is: copying it first would cost
  // as much as writing it.
  if (w->used + n > w->buffer.size() || n > w->buffer.size() / 8) flush(w);
  // With the 1 MiB buffer this means more than 131072 bytes. The flush above has already written
  // the header and earlier records, so the order is kept.
  if (n > w->buffer.size() / 8) {
    std::fwrite(bytes, 1, n, w->out);
    return;
  }
  std::memcpy(w->buffer.data() + w->used, bytes, n);
  w->used += n;
}

void native_text_node(_NATIVE_TEXT_OUT* w, int32_t id, double x, double y, double z) {
  enter_section(w, 1);
  const MY_POINT p = {x, y, z};
  // Taken after enter_section, which may itself write to the buffer and shift the place of the
  // record.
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
  // Cleared before closing so that the destructor does not close the stream again when the failure
  // below throws.
  w->out = nullptr;
  // Read before fclose, after which the stream may no longer be used.
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed)
    fail_runtime_error(std::string(w->converter) + ": writing " + w->path + " failed.\n");
}

int32_t group_name_material(const std::string& name) {
  size_t begin = name.size();
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(name[begin - 1]))) --begin;
  // Nine digits, at most 999999999, always fit in 32 bits.
  if (begin == name.size() || name.size() - begin > 9) return 0;
  return static_cast<int32_t>(std::stol(name.substr(begin)));
}

void sort_group_materials(_GROUP_MATERIALS* groups) {
  // Compares elements only; being stable, it keeps entries of one element in the order they were
  // added, so the latest group comes last if groups were added in order.
  std::stable_sort(groups->listed.begin(), groups->listed.end(),
                   [](const _GROUP_MATERIALS::LISTED& a, const _GROUP_MATERIALS::LISTED& b) {
                     return a.element < b.element;
                   });
}

// With element 5 listed by group 1 (material 3) and group 4 (material 7), the search takes the
// last entry, material 7. A range 1 to 9 with step 2 from group 6 also holds 5, since (5 - 1) % 2
// is 0, and its higher order replaces that material. Steps must not be zero, and a range needs an
// order above 0 to count.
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

// Position 3 makes the third line current, with number 3, and the fourth is handed out next.
// Position 0 has no current line, as after a rewind; the position must not exceed the line count.
void place_foreign_lines(_FOREIGN_LINES* in, int64_t position) {
  in->held = false;
  in->next = position;
  in->line_number = position;
  in->line = position > 0 ? text_line(*in->text, position - 1) : nullptr;
  in->length = in->line != nullptr ? std::strlen(in->line) : 0;
}
