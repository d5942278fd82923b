// The DRAVK mesh converter: the file read whole, runs of one-line records
// converted on the job's threads, the rest line by line.
#include "io/dravk_to_native.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/native_geom_scan.h"
#include "io/parallel_lines.h"
#include "io/thread_settings.h"
#include "post/parallel_rows.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

constexpr size_t MAX_LINE = 255;

struct DRAVK_READER {
  _LINE_TEXT file;   // the file in memory, lines cut at their '\n' only
  int64_t next = 0;  // index of the next line
  std::string name;  // base name of the file, for reports
  int64_t line_number = 0;
  char text[MAX_LINE + 2];
  char* report;  // the caller's line buffer
};

[[noreturn]] void card_error(const DRAVK_READER& r, int64_t line) {
  mesh_card_error(static_cast<int32_t>(std::min<int64_t>(line, INT32_MAX)), r.name.c_str());
}

// Line index of the file into text (without its line end; one '\r' before
// it cut): false when the line is a fault of its own, as a reader of
// MAX_LINE + 1 characters a line would find it: longer than MAX_LINE, or
// with a NUL inside, unless the NUL is in a last line without a line end.
bool line_text(const _LINE_TEXT& file, int64_t index, char* text) {
  const int64_t lines = text_line_count(file);
  const int64_t start = file.line_start[static_cast<size_t>(index)];
  const bool last = index + 1 == lines;
  const int64_t size = static_cast<int64_t>(file.size);
  const bool ended = !last || (size > 0 && file.bytes[static_cast<size_t>(size - 1)] == '\n');
  const int64_t end = last ? size - (ended ? 1 : 0) : file.line_start[static_cast<size_t>(index) + 1] - 1;
  const size_t length = static_cast<size_t>(end - start);
  if (length > MAX_LINE) return false;
  const char* line = text_line(file, index);
  size_t n = std::strlen(line);
  if (n < length && ended) return false;
  std::memcpy(text, line, n);
  text[n] = '\0';
  if (n > 0 && text[n - 1] == '\r') text[--n] = '\0';
  return true;
}

// The next line into text; false at the end of the file. A line longer
// than MAX_LINE is a fault of that line.
bool next_line(DRAVK_READER& r) {
  if (r.next >= text_line_count(r.file)) return false;
  ++r.line_number;
  if (!line_text(r.file, r.next++, r.text)) card_error(r, r.line_number);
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

const char* at_column(const char* text, size_t column) {
  const size_t n = std::strlen(text);
  return column - 1 < n ? text + column - 1 : text + n;
}

// The fields of a node line: false when they do not read.
bool node_fields(const char* text, int32_t* id, double xyz[3]) {
  return std::strlen(text) >= 3 &&
         std::sscanf(text + 2, "%8d%*31c%13lf%13lf%13lf", id, &xyz[0], &xyz[1], &xyz[2]) == 4 &&
         std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]);
}

// A record of one line each, converted on the job's threads.
struct NODE_ROW {
  int32_t id;
  double xyz[3];
};
struct ELEMENT_ROW {
  int32_t id, code, property, count;
  int32_t nodes[6];
};

char* format_row(const NODE_ROW& n, char* p, size_t room) {
  return p + std::snprintf(p, room, "%8d%13.5e%13.5e%13.5e\n", n.id, n.xyz[0], n.xyz[1], n.xyz[2]);
}

char* format_row(const ELEMENT_ROW& e, char* p, size_t room) {
  char* const end = p + room;
  p += std::snprintf(p, static_cast<size_t>(end - p), "%8d%8d%8d", e.id, e.code, e.property);
  for (int32_t k = 0; k < e.count; ++k)
    p += std::snprintf(p, static_cast<size_t>(end - p), "%8d", e.nodes[k]);
  return p + std::snprintf(p, static_cast<size_t>(end - p), "%8d\n", e.property);
}

// The records of a section from the next line on, as long as each is one
// line the line-by-line reading would convert alike (row(text, &row) true
// for it): taken on the job's threads in rounds, written in order. Any
// other line (the section's end, a record across lines, a fault) is left
// to the line-by-line reading, which meets it as it would have. The rounds
// grow from a few lines on this thread, so that the lines looked at past
// the run's end stay within a few times those taken. Returns the number of
// lines taken.
template <class ROW, class READ_ROW>
int64_t convert_run(DRAVK_READER& r, FILE* out, size_t row_bytes, READ_ROW read_row) {
  constexpr int64_t PROBE = 64, ROUND = 16384;
  const int32_t threads = std::max<int32_t>(1, parallel_threads);
  const int64_t lines = text_line_count(r.file);
  std::vector<ROW> rows;
  int64_t taken = 0;
  for (int64_t round = PROBE; r.next < lines; round = std::min(2 * round, ROUND * threads)) {
    const int64_t first = r.next;
    const int64_t count = std::min<int64_t>(round, lines - first);
    rows.resize(static_cast<size_t>(count));
    _LINE_FAULT stop;  // the first line not taken
    parallel_line_runs(
        count, threads, 4096,
        [&](int64_t begin, int64_t end, _LINE_FAULT* own) {
          char text[MAX_LINE + 2];
          for (int64_t i = begin; i < end; ++i)
            if (!line_text(r.file, first + i, text) ||
                !read_row(text, &rows[static_cast<size_t>(i)])) {
              note_line_fault(own, i, 0, std::string());
              return;
            }
        },
        &stop);
    const int64_t took = std::min(stop.line, count);
    write_rows_in_order(out, took, row_bytes, [&](int64_t i, char* p) {
      return format_row(rows[static_cast<size_t>(i)], p, row_bytes);
    });
    r.next += took;
    r.line_number += took;
    taken += took;
    if (took > 0) {
      line_text(r.file, r.next - 1, r.text);
      keep_for_report(r);
    }
    if (took < count) break;
  }
  return taken;
}

// After a run that took nothing (records across lines), the next one is
// tried this many lines later.
constexpr int64_t RUN_RETRY_LINES = 4096;

void node_section(DRAVK_READER& r, FILE* out) {
  std::fprintf(out, "%-4s    %s\n", "GRID", "(I8,3E13.5)");
  int32_t first = 0;
  int64_t run_from = 0;
  for (;;) {
    if (r.next >= run_from &&
        convert_run<NODE_ROW>(r, out, 64, [](const char* text, NODE_ROW* row) {
          int32_t lead = 0;
          return leading_integer(text, &lead) && lead != -1 && node_fields(text, &row->id, row->xyz);
        }) == 0)
      run_from = r.next + RUN_RETRY_LINES;
    if (!next_line(r)) break;
    keep_for_report(r);
    if (!leading_integer(r.text, &first) || first == -1) break;
    int32_t id = 0;
    double xyz[3];
    if (!node_fields(r.text, &id, xyz)) card_error(r, r.line_number);
    std::fprintf(out, "%8d%13.5e%13.5e%13.5e\n", id, xyz[0], xyz[1], xyz[2]);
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

// An element line of one line: its fields, the node count of its code
// (at most six) and no beam lines after it; false for any other line.
bool one_line_element(const char* text, ELEMENT_ROW* e) {
  int32_t lead = 0;
  if (!leading_integer(text, &lead) || lead == -1 || std::strlen(text) < 3 ||
      std::sscanf(text + 2, "%8d%6d%*8c%8d", &e->id, &e->code, &e->property) != 3)
    return false;
  e->count = code_nodes(e->code);
  if (e->count == 0 || e->count > 6 ||
      read_integers(at_column(text, 33), e->nodes, e->count) != e->count)
    return false;
  int32_t flags[3];
  return e->code != 102 ||
         std::sscanf(at_column(text, 65), "%2d%2d%2d", &flags[0], &flags[1], &flags[2]) != 3;
}

void element_section(DRAVK_READER& r, FILE* out) {
  std::fprintf(out, "%-4s    %s\n", "CONC", "(8I8)");
  int32_t first = 0;
  int64_t run_from = 0;
  for (;;) {
    if (r.next >= run_from && convert_run<ELEMENT_ROW>(r, out, 128, one_line_element) == 0)
      run_from = r.next + RUN_RETRY_LINES;
    if (!next_line(r)) break;
    keep_for_report(r);
    if (!leading_integer(r.text, &first) || first == -1) break;
    const int64_t line = r.line_number;
    int32_t id = 0, code = 0, property = 0;
    if (std::strlen(r.text) < 3 ||
        std::sscanf(r.text + 2, "%8d%6d%*8c%8d", &id, &code, &property) != 3)
      card_error(r, line);
    const int32_t n = code_nodes(code);
    if (n == 0) card_error(r, line);
    // Six nodes from column 33 of the first line, up to nine from column 9
    // of each continuation line.
    int32_t nodes[27];
    const int32_t on_first = n < 6 ? n : 6;
    if (read_integers(at_column(r.text, 33), nodes, on_first) != on_first) card_error(r, line);
    int32_t flags[3];
    const int32_t flag_count =
        code == 102
            ? std::sscanf(at_column(r.text, 65), "%2d%2d%2d", &flags[0], &flags[1], &flags[2])
            : 0;
    for (int32_t have = on_first; have < n;) {
      if (!next_line(r)) card_error(r, r.line_number);
      keep_for_report(r);
      const int32_t wanted = n - have < 9 ? n - have : 9;
      if (read_integers(at_column(r.text, 9), nodes + have, wanted) != wanted)
        card_error(r, r.line_number);
      have += wanted;
    }
    // A beam's orientation and end-release lines follow its first line.
    if (flag_count == 3) {
      const int32_t extra = 1 + (flags[2] == 1 ? 1 : 0) + (flags[0] == 1 || flags[1] == 1 ? 1 : 0);
      for (int32_t k = 0; k < extra; ++k)
        if (!next_line(r)) card_error(r, r.line_number);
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
  DRAVK_READER r;
  if (!read_line_text(foreign_path, parallel_threads, false, "read_dravk_mesh", &r.file)) {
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
  r.name = slash != nullptr ? slash + 1 : foreign_path;
  r.report = line;
  try {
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
  } catch (...) {
    *error = 1;
    throw;
  }
  if (std::fflush(out.get()) != 0 || std::ferror(out.get()) != 0) *error = 2;
}
