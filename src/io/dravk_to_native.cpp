// The DRAVK mesh converter.
#include "io/dravk_to_native.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "io/native_geom_scan.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

constexpr size_t MAX_LINE = 255;

struct DRAVK_READER {
  FILE* in;
  std::string name;  // base name of the file, for reports
  int32_t line_number = 0;
  char text[MAX_LINE + 2];
  char* report;  // the caller's line buffer
};

// The next line into text (without its line end); false at the end of the
// file. A line longer than MAX_LINE is a fault of that line.
bool next_line(DRAVK_READER& r) {
  if (std::fgets(r.text, sizeof r.text, r.in) == nullptr) return false;
  ++r.line_number;
  size_t n = std::strlen(r.text);
  if (n > 0 && r.text[n - 1] == '\n') {
    r.text[--n] = '\0';
  } else if (!std::feof(r.in)) {
    mesh_card_error(r.line_number, r.name.c_str());
  }
  if (n > 0 && r.text[n - 1] == '\r') r.text[--n] = '\0';
  return true;
}

void keep_for_report(DRAVK_READER& r) { std::snprintf(r.report, 81, "%.80s", r.text); }

// The line's leading integer, if it has one.
bool leading_integer(const char* text, int32_t* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// Up to count integers from text (blank-separated); the number read.
int32_t read_integers(const char* text, int32_t* values, int32_t count) {
  int32_t n = 0;
  const char* p = text;
  while (n < count) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) break;
    values[n++] = static_cast<int32_t>(v);
    p = end;
  }
  return n;
}

const char* at_column(const DRAVK_READER& r, size_t column) {
  const size_t n = std::strlen(r.text);
  return column - 1 < n ? r.text + column - 1 : r.text + n;
}

void node_section(DRAVK_READER& r, FILE* out) {
  std::fprintf(out, "%-4s    %s\n", "GRID", "(I8,3E13.5)");
  int32_t first = 0;
  while (next_line(r)) {
    keep_for_report(r);
    if (!leading_integer(r.text, &first) || first == -1) break;
    int32_t id = 0;
    double x, y, z;
    if (std::strlen(r.text) < 3 ||
        std::sscanf(r.text + 2, "%8d%*31c%13lf%13lf%13lf", &id, &x, &y, &z) != 4 ||
        !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
      mesh_card_error(r.line_number, r.name.c_str());
    std::fprintf(out, "%8d%13.5e%13.5e%13.5e\n", id, x, y, z);
  }
  std::fprintf(out, "%d %13.5e %13.5e %13.5e\n", -1, 0.0, 0.0, 0.0);
}

// Nodes of the element codes the native mesh takes; 0 for any other code.
int32_t code_nodes(int32_t code) {
  switch (code) {
    case 101:
    case 102:
    case 203:
    case 204:
    case 206:
    case 208:
    case 304:
    case 305:
    case 306:
    case 308:
    case 310:
    case 313:
    case 315:
    case 320:
      return code % 100;
    default:
      return 0;
  }
}

void element_section(DRAVK_READER& r, FILE* out) {
  std::fprintf(out, "%-4s    %s\n", "CONC", "(8I8)");
  int32_t first = 0;
  while (next_line(r)) {
    keep_for_report(r);
    if (!leading_integer(r.text, &first) || first == -1) break;
    const int32_t line = r.line_number;
    int32_t id = 0, code = 0, property = 0;
    if (std::strlen(r.text) < 3 ||
        std::sscanf(r.text + 2, "%8d%6d%*8c%8d", &id, &code, &property) != 3)
      mesh_card_error(line, r.name.c_str());
    const int32_t n = code_nodes(code);
    if (n == 0) mesh_card_error(line, r.name.c_str());
    // Six nodes from column 33 of the first line, up to nine from column 9
    // of each continuation line.
    int32_t nodes[27];
    const int32_t on_first = n < 6 ? n : 6;
    if (read_integers(at_column(r, 33), nodes, on_first) != on_first)
      mesh_card_error(line, r.name.c_str());
    int32_t flags[3];
    const int32_t flag_count =
        code == 102 ? std::sscanf(at_column(r, 65), "%2d%2d%2d", &flags[0], &flags[1], &flags[2])
                    : 0;
    for (int32_t have = on_first; have < n;) {
      if (!next_line(r)) mesh_card_error(r.line_number, r.name.c_str());
      keep_for_report(r);
      const int32_t wanted = n - have < 9 ? n - have : 9;
      if (read_integers(at_column(r, 9), nodes + have, wanted) != wanted)
        mesh_card_error(r.line_number, r.name.c_str());
      have += wanted;
    }
    // A beam's orientation and end-release lines follow its first line.
    if (flag_count == 3) {
      const int32_t extra = 1 + (flags[2] == 1 ? 1 : 0) + (flags[0] == 1 || flags[1] == 1 ? 1 : 0);
      for (int32_t k = 0; k < extra; ++k)
        if (!next_line(r)) mesh_card_error(r.line_number, r.name.c_str());
    }
    std::fprintf(out, "%8d%8d%8d", id, code, property);
    for (int32_t k = 0; k < n; ++k) std::fprintf(out, "%8d", nodes[k]);
    std::fprintf(out, "%8d\n", property);
  }
  std::fprintf(out, "%d %d %d\n", -1, 0, 0);
}

// A block this converter does not take: passed over up to its -1 line.
void skip_block(DRAVK_READER& r) {
  int32_t first = 0;
  while (next_line(r))
    if (leading_integer(r.text, &first) && first == -1) return;
}

}  // namespace

void read_dravk_mesh(const char* foreign_path, const char* native_path, int32_t* error,
                     char* line) {
  *error = 0;
  FilePtr in(std::fopen(foreign_path, "r"));
  if (!in) {
    std::fprintf(stderr, "Cannot open input file: %s\n", foreign_path);
    *error = 1;
    return;
  }
  FilePtr out(std::fopen(native_path, "w"));
  if (!out) {
    std::fprintf(stderr, "Cannot open output file: %s\n", native_path);
    *error = 2;
    return;
  }
  const char* slash = std::strrchr(foreign_path, '/');
  DRAVK_READER r{in.get(), slash != nullptr ? slash + 1 : foreign_path, 0, {}, line};
  // Sections end at a -1 line or at a line without a leading integer, so
  // every line that starts a section is met here.
  while (next_line(r)) {
    int32_t code = 0;
    if (!leading_integer(r.text, &code)) continue;
    if (code == -1 || code == 5 || code == 12)
      node_section(r, out.get());
    else if (code == 1 || code == 2 || code == 3 || code == 13)
      element_section(r, out.get());
    else
      skip_block(r);
  }
  if (std::fflush(out.get()) != 0 || std::ferror(out.get()) != 0) *error = 2;
}
