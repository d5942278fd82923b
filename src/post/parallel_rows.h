// Rows of a result file formatted on the job's threads and written in their
// order: the writers that keep a record's rows until it ends hand them here.
// Decimal text costs several times more than the bytes it makes, so one
// thread formatting while the stream waits bounds a writer by the formatting,
// not by the disk.
//
// The rows go in rounds: each thread formats its run of consecutive rows into
// its own buffer, and the buffers are written one after another, so the file
// holds the same bytes for any thread count and the memory is bounded by the
// round, not by the mesh. A round is written while the next is formatted
// (two sets of buffers), so the stream's time hides behind the formatting.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "io/thread_settings.h"

// Bytes one thread formats per round (its buffer holds this plus one row).
constexpr size_t PARALLEL_ROWS_BATCH_BYTES = size_t{1} << 20;

// count round buffers of at least bytes each, kept from one record to the
// next by the thread that writes them (freed, a record's 32 MB at 16 threads
// would be handed back to the system at its end and faulted in again at the
// next, every record of a step); valid until the next call on this thread
// or free_parallel_rows_buffers. The pages are first touched by whichever
// thread formats into them first.
char* const* parallel_rows_buffers(size_t count, size_t bytes);

// Releases the round buffers of the calling thread (the end of a job).
void free_parallel_rows_buffers();

// The skeleton of the above, shared with the mesh converters: rounds
// 0 .. rounds-1 of parts 0 .. parts-1 each, on a team of team threads.
// fill(round, part, set) makes a part on one of the threads into the
// buffers of set (0 or 1: the sets alternate, so a round is filled while
// the one before is drained); drain(round, set) then hands the round's
// parts on in order, on one thread while the next round fills, and returns
// false to end the work there (the round being filled then is dropped).
// fill and drain throw nothing. Returns false when a drain ended it.
template <class FILL, class DRAIN>
bool run_in_ordered_rounds(int64_t rounds, int32_t parts, int32_t team, const FILL& fill,
                           const DRAIN& drain) {
  parts = std::max<int32_t>(parts, 1);
  team = std::max<int32_t>(1, std::min(team, parts));
  bool going = true;
  for (int64_t round = 0; round <= rounds && going; ++round) {
#pragma omp parallel num_threads(team) if (team > 1)
    {
#pragma omp single nowait
      if (round > 0) going = drain(round - 1, static_cast<int32_t>((round - 1) % 2));
      if (round < rounds) {
#pragma omp for schedule(dynamic, 1) nowait
        for (int32_t t = 0; t < parts; ++t) fill(round, t, static_cast<int32_t>(round % 2));
      }
    }
  }
  return going;
}

// Writes rows 0 .. rows-1: format(row, p) puts row's text at p and returns
// the end of it, never more than max_row_bytes. format runs on several
// threads at once: it reads shared data only and throws nothing (check the
// rows before).
template <class FORMAT>
void write_rows_in_order(FILE* out, int64_t rows, size_t max_row_bytes, const FORMAT& format) {
  if (rows <= 0) return;
  max_row_bytes = std::max<size_t>(max_row_bytes, 1);
  const int64_t per_run =
      std::max<int64_t>(1, static_cast<int64_t>(PARALLEL_ROWS_BATCH_BYTES / max_row_bytes));
  const int64_t runs = (rows + per_run - 1) / per_run;
  const int32_t threads =
      static_cast<int32_t>(std::min<int64_t>(std::max(parallel_threads, 1), runs));
  const int64_t rounds = (runs + threads - 1) / threads;
  const size_t set = static_cast<size_t>(threads);
  // Not cleared: the thread that formats into a buffer first touches its
  // pages, so the page faults of a large record are taken on the threads,
  // not on the caller's.
  const size_t count = rounds > 1 ? 2 * set : set;
  char* const* buffers = parallel_rows_buffers(count, static_cast<size_t>(per_run) * max_row_bytes);
  std::vector<size_t> used(count, 0);
  run_in_ordered_rounds(
      rounds, threads, threads,
      [&](int64_t round, int32_t t, int32_t which) {
        const size_t slot = (static_cast<size_t>(which) * set + static_cast<size_t>(t)) % count;
        const int64_t a = std::min(rows, (round * threads + t) * per_run);
        const int64_t b = std::min(rows, a + per_run);
        char* start = buffers[slot];
        char* p = start;
        for (int64_t r = a; r < b; ++r) p = format(r, p);
        used[slot] = static_cast<size_t>(p - start);
      },
      [&](int64_t, int32_t which) {
        const size_t first = static_cast<size_t>(which) * set % count;
        for (size_t t = first; t < first + set; ++t) std::fwrite(buffers[t], 1, used[t], out);
        return true;
      });
}
