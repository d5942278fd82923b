// Rows of a result file formatted on the job's threads and written in their
// order: the writers that keep a record's rows until it ends hand them here.
// Decimal text costs several times more than the bytes it makes, so one
// thread formatting while the stream waits bounds a writer by the formatting,
// not by the disk.
//
// The rows go in rounds: each thread formats its run of consecutive rows into
// its own buffer, then the buffers are written one after another, so the file
// holds the same bytes for any thread count and the memory is bounded by the
// round, not by the mesh.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
  const int64_t per_thread =
      std::max<int64_t>(1, static_cast<int64_t>(PARALLEL_ROWS_BATCH_BYTES / max_row_bytes));
  const int64_t wanted = (rows + per_thread - 1) / per_thread;
  const int32_t threads =
      static_cast<int32_t>(std::min<int64_t>(std::max(parallel_threads, 1), wanted));
  std::vector<std::vector<char>> buffers(static_cast<size_t>(threads));
  std::vector<size_t> used(static_cast<size_t>(threads), 0);
  for (auto& b : buffers) b.resize(static_cast<size_t>(per_thread) * max_row_bytes);
  for (int64_t first = 0; first < rows; first += per_thread * threads) {
#pragma omp parallel for schedule(static, 1) num_threads(threads) if (threads > 1)
    for (int32_t t = 0; t < threads; ++t) {
      const int64_t a = std::min(rows, first + per_thread * t);
      const int64_t b = std::min(rows, a + per_thread);
      char* start = buffers[static_cast<size_t>(t)].data();
      char* p = start;
      for (int64_t r = a; r < b; ++r) p = format(r, p);
      used[static_cast<size_t>(t)] = static_cast<size_t>(p - start);
    }
    for (int32_t t = 0; t < threads; ++t)
      std::fwrite(buffers[static_cast<size_t>(t)].data(), 1, used[static_cast<size_t>(t)], out);
  }
}
