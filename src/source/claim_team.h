// A team of the job's threads over independent per-element pieces of work
// (element vectors of the conductor sources), results kept in per-item slots
// and scattered by the caller in item order, or added by the team in item
// order, so sums do not depend on the thread count.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "io/thread_settings.h"

// Calls body(i) for every i in [0, count) on parallel_threads threads (one
// when unset or when team is false). body must write only its own slots. An exception thrown by
// body is rethrown after the team, the one of the lowest item when several
// items fail.
template <typename Body>
void for_each_item_in_team(int64_t count, bool team, Body body) {
  std::exception_ptr failure = nullptr;
  int64_t failed_item = count;
  const int threads = team && parallel_threads > 1 ? parallel_threads : 1;
#pragma omp parallel for schedule(dynamic, 512) num_threads(threads)
  for (int64_t i = 0; i < count; ++i) {
    try {
      body(i);
    } catch (...) {
#pragma omp critical(qvx_item_team_failure)
      if (i < failed_item) {
        failed_item = i;
        failure = std::current_exception();
      }
    }
  }
  if (failure != nullptr) std::rethrow_exception(failure);
}

// Calls emit(i, add) for every i in [0, count) on parallel_threads threads;
// emit hands each of its sums to add(index, value), index in [0, size), and
// each is applied as slot(index) += value. Every slot takes its values in
// item order, and in emit's order within an item, so the result has the bits
// of the serial loop over the items whatever the thread count. Items go in
// batches: thread t files the values of its contiguous chunk of a batch by
// index range, then thread r applies range r from all chunks in chunk order.
// An exception thrown by emit is rethrown after the team, the one of the
// lowest item when several items fail; no later batch is started.
template <typename Emit, typename Slot>
void add_items_in_order(int64_t count, int64_t size, Emit emit, Slot slot) {
  const int32_t threads = parallel_threads > 1 ? parallel_threads : 1;
  if (threads == 1 || size <= 0) {
    auto add = [&](int64_t index, double value) { slot(index) += value; };
    for (int64_t i = 0; i < count; ++i) emit(i, add);
    return;
  }
  struct ADD {
    int64_t index;
    double value;
  };
  constexpr int64_t BATCH = int64_t{1} << 16;
  // buckets[t * threads + r]: chunk t's values for index range r.
  std::vector<std::vector<ADD>> buckets(static_cast<size_t>(threads) * threads);
  const double range_scale = static_cast<double>(threads) / static_cast<double>(size);
  for (int64_t b0 = 0; b0 < count; b0 += BATCH) {
    const int64_t b1 = std::min(count, b0 + BATCH);
    std::exception_ptr failure = nullptr;
    int64_t failed_item = count;
#pragma omp parallel num_threads(threads)
    {
      const int32_t team = omp_get_num_threads(), t = omp_get_thread_num();
      // A team smaller than asked takes the chunks of the missing threads.
      for (int32_t c = t; c < threads; c += team) {
        std::vector<ADD>* mine = &buckets[static_cast<size_t>(c) * threads];
        auto add = [&](int64_t index, double value) {
          int32_t r = static_cast<int32_t>(static_cast<double>(index) * range_scale);
          if (r >= threads) r = threads - 1;
          mine[r].push_back({index, value});
        };
        const int64_t per = (b1 - b0 + threads - 1) / threads;
        const int64_t first = std::min(b1, b0 + c * per), last = std::min(b1, b0 + (c + 1) * per);
        for (int64_t i = first; i < last; ++i) {
          try {
            emit(i, add);
          } catch (...) {
#pragma omp critical(qvx_ordered_add_failure)
            if (i < failed_item) {
              failed_item = i;
              failure = std::current_exception();
            }
            break;
          }
        }
      }
#pragma omp barrier
      for (int32_t r = t; r < threads; r += team)
        for (int32_t c = 0; c < threads; ++c) {
          std::vector<ADD>& bucket = buckets[static_cast<size_t>(c) * threads + r];
          if (failure == nullptr)
            for (const ADD& a : bucket) slot(a.index) += a.value;
          bucket.clear();
        }
    }
    if (failure != nullptr) std::rethrow_exception(failure);
  }
}
