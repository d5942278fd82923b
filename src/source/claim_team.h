// A team of the job's threads over independent per-element pieces of work
// (element vectors of the conductor sources), results kept in per-item slots
// and scattered by the caller in item order, so sums do not depend on the
// thread count.
#pragma once

#include <omp.h>

#include <cstdint>
#include <exception>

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
