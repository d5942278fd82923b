// The number index and the number cursors of foreign_numbers.h.
#include "io/foreign_numbers.h"

#include <omp.h>

#include <algorithm>

#include "io/parallel_lines.h"
#include "io/thread_settings.h"

namespace {

inline bool blank(char c) { return c == ' ' || c == '\t'; }

// The start of the next number of the line from p, or its end.
inline const char* skip_blanks(const char* p) {
  while (blank(*p)) ++p;
  return p;
}
inline const char* skip_number(const char* p) {
  while (*p != '\0' && !blank(*p)) ++p;
  return p;
}

int64_t numbers_in(const char* line) {
  int64_t count = 0;
  for (const char* p = skip_blanks(line); *p != '\0'; p = skip_blanks(skip_number(p))) ++count;
  return count;
}

}  // namespace

void index_foreign_numbers(const _FOREIGN_LINES& file, _NUMBER_INDEX* index) {
  const int64_t lines = foreign_line_count(file);
  // Not cleared first: each thread touches the entries of its own lines
  // (their page faults on the threads), and the prefix sum is taken on the
  // threads too: its own run's sums, then the totals of the runs before.
  index->line_first.reset(new int64_t[static_cast<size_t>(lines) + 1]);
  index->lines = lines;
  int64_t* first = index->line_first.get();
  first[0] = 0;
  const int32_t wanted = line_team(lines, parallel_threads, 65536);
  std::vector<int64_t> totals(static_cast<size_t>(wanted) + 1, 0);
#pragma omp parallel num_threads(wanted)
  {
    const int64_t team = omp_get_num_threads(), t = omp_get_thread_num();
    const int64_t chunk = (lines + team - 1) / team;
    const int64_t begin = std::min(t * chunk, lines), end = std::min((t + 1) * chunk, lines);
    int64_t sum = 0;
    for (int64_t i = begin; i < end; ++i) {
      sum += numbers_in(foreign_line_at(file, i));
      first[i + 1] = sum;
    }
    totals[static_cast<size_t>(t) + 1] = sum;
#pragma omp barrier
#pragma omp single
    for (int64_t k = 1; k <= team; ++k)
      totals[static_cast<size_t>(k)] += totals[static_cast<size_t>(k) - 1];
    const int64_t before = totals[static_cast<size_t>(t)];
    if (before != 0)
      for (int64_t i = begin; i < end; ++i) first[i + 1] += before;
  }
}

void open_number_cursor(_NUMBER_CURSOR* c, const _FOREIGN_LINES& file, const _NUMBER_INDEX& index) {
  c->at.converter = file.converter;
  c->at.path = file.path;
  c->at.text = file.text;
  c->index = &index;
  rewind_foreign_lines(&c->at);
  c->p = "";
  c->next = 0;
}

void open_number_view(_NUMBER_CURSOR* view, const _NUMBER_CURSOR& c, int64_t next) {
  view->at.converter = c.at.converter;
  view->at.path = c.at.path;
  view->at.text = c.at.text;
  view->index = c.index;
  place_number_cursor(view, next);
}

void place_number_cursor(_NUMBER_CURSOR* c, int64_t next) {
  const int64_t* first = c->index->line_first.get();
  const int64_t lines = c->index->lines;
  if (next >= number_total(*c->index)) {
    // Where reading to the end leaves the view: after the last line.
    place_foreign_lines(&c->at, std::max<int64_t>(lines, 0));
    c->p = c->at.line != nullptr ? c->at.line + c->at.length : "";
    c->next = number_total(*c->index);
    return;
  }
  // The last line whose first number is not past next holds it (a line
  // without numbers has the first number of the line after it).
  const int64_t line = std::upper_bound(first, first + lines + 1, next) - first - 1;
  place_foreign_lines(&c->at, line);
  const char* p = next_foreign_line(&c->at);
  for (int64_t k = first[line]; k < next; ++k) p = skip_number(skip_blanks(p));
  c->p = p;
  c->next = next;
}

void next_number_text(_NUMBER_CURSOR* c, const char* what, const char** begin, const char** end) {
  for (;;) {
    c->p = skip_blanks(c->p);
    if (*c->p != '\0') break;
    const char* line = next_foreign_line(&c->at);
    if (line == nullptr) foreign_card_error(c->at, std::string("the file ends before ") + what);
    c->p = line;
  }
  *begin = c->p;
  c->p = skip_number(c->p);
  *end = c->p;
  ++c->next;
}

int32_t next_number_int(_NUMBER_CURSOR* c, const char* what) {
  const char *b, *e;
  next_number_text(c, what, &b, &e);
  int32_t v = 0;
  if (!parse_foreign_int(b, e, &v))
    foreign_card_error(c->at,
                       std::string(what) + " is not an integer: '" + std::string(b, e) + "'");
  return v;
}

double next_number_real(_NUMBER_CURSOR* c, const char* what) {
  const char *b, *e;
  next_number_text(c, what, &b, &e);
  double v = 0;
  if (!parse_foreign_real(b, e, &v))
    foreign_card_error(c->at, std::string(what) + " is not a number: '" + std::string(b, e) + "'");
  return v;
}

int32_t next_number_count(_NUMBER_CURSOR* c, const char* what) {
  const int32_t v = next_number_int(c, what);
  if (v < 0) foreign_card_error(c->at, std::string(what) + " " + std::to_string(v) + " is below 0");
  return v;
}
