// Text files read whole and cut into lines on the job's threads, and the
// pass over runs of lines on the threads that keeps the first fault in
// file order, the one a reader going line by line would meet first. The
// mesh converters share them: the same lines, the same records and the
// same refusal for any thread count.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

// A file in memory: each line ended by '\0' in place of its '\n' (and, when
// asked, of the '\r's before it), line_start[i] the offset of line i.
struct _LINE_TEXT {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  std::vector<int64_t> line_start;
};

// Reads path into text on threads threads: false when the file cannot be
// opened; a read error ends the job ("<who>: reading <path> failed.").
// A line runs to its '\n'; a last line without one is a line as well; an
// empty file has none. strip_cr: the '\r's that end a line are cut too.
bool read_line_text(const char* path, int32_t threads, bool strip_cr, const char* who,
                    _LINE_TEXT* text);

inline int64_t text_line_count(const _LINE_TEXT& t) {
  return static_cast<int64_t>(t.line_start.size());
}
inline char* text_line(const _LINE_TEXT& t, int64_t index) {
  return t.bytes.get() + t.line_start[static_cast<size_t>(index)];
}

// A fault of the input: its 1-based line and text. On one line a fault of
// a lower rank comes first (a fault of the line's own fields, rank 0,
// before the end of the file found after it, rank 1).
struct _LINE_FAULT {
  int64_t line = INT64_MAX;
  int32_t rank = 0;
  std::string what;
};

void note_line_fault(_LINE_FAULT* fault, int64_t line, int32_t rank, const std::string& what);

// The team for total items: one thread below min_items, else threads.
inline int32_t line_team(int64_t total, int32_t threads, int64_t min_items) {
  return total < min_items ? 1 : std::max<int32_t>(1, threads);
}

// Runs body(begin, end, fault) on the team of line_team(total, ...), each
// thread one contiguous run [begin, end) of [0, total) in order, with a
// fault record of its own; the first fault in file order is noted in fault.
// An exception a body throws ends the pass: the one of the lowest thread is
// rethrown once the team is done.
template <class BODY>
void parallel_line_runs(int64_t total, int32_t threads, int64_t min_items, BODY body,
                        _LINE_FAULT* fault) {
  const int32_t wanted = line_team(total, threads, min_items);
  std::vector<_LINE_FAULT> faults(static_cast<size_t>(wanted));
  std::vector<std::exception_ptr> failures(static_cast<size_t>(wanted));
#pragma omp parallel num_threads(wanted)
  {
    const int64_t team = omp_get_num_threads(), t = omp_get_thread_num();
    const int64_t chunk = (total + team - 1) / team;
    const int64_t begin = std::min(t * chunk, total), end = std::min((t + 1) * chunk, total);
    try {
      body(begin, end, &faults[static_cast<size_t>(t)]);
    } catch (...) {
      failures[static_cast<size_t>(t)] = std::current_exception();
    }
  }
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);
  for (const _LINE_FAULT& f : faults) note_line_fault(fault, f.line, f.rank, f.what);
}
