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
#include <memory>
#include <vector>

#include "io/thread_settings.h"

// Bytes one thread formats per round (its buffer holds this plus one row).
constexpr size_t PARALLEL_ROWS_BATCH_BYTES = size_t{1} << 20;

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
  std::vector<std::unique_ptr<char[]>> buffers(rounds > 1 ? 2 * set : set);
  std::vector<size_t> used(buffers.size(), 0);
  for (auto& b : buffers) b.reset(new char[static_cast<size_t>(per_run) * max_row_bytes]);
  for (int64_t round = 0; round <= rounds; ++round) {
    const size_t fill = static_cast<size_t>(round % 2) * set % buffers.size();
    const size_t drain = static_cast<size_t>((round + 1) % 2) * set % buffers.size();
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
#pragma omp single nowait
      if (round > 0)
        for (size_t t = 0; t < set; ++t) std::fwrite(buffers[drain + t].get(), 1, used[drain + t], out);
      if (round < rounds) {
#pragma omp for schedule(dynamic, 1) nowait
        for (int32_t t = 0; t < threads; ++t) {
          const int64_t a = std::min(rows, (round * threads + t) * per_run);
          const int64_t b = std::min(rows, a + per_run);
          char* start = buffers[fill + static_cast<size_t>(t)].get();
          char* p = start;
          for (int64_t r = a; r < b; ++r) p = format(r, p);
          used[fill + static_cast<size_t>(t)] = static_cast<size_t>(p - start);
        }
      }
    }
  }
}
