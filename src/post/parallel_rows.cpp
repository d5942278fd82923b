// The round buffers of write_rows_in_order, kept on the thread that writes.
#include "post/parallel_rows.h"

#include <memory>
#include <vector>

namespace {

struct ROUND_BUFFERS {
  size_t bytes = 0;  // of each buffer
  std::vector<std::unique_ptr<char[]>> owned;
  std::vector<char*> pointers;
};

// Per thread: a writer on one job thread never hands out the buffers
// another thread's writer is filling.
thread_local ROUND_BUFFERS round_buffers;

}  // namespace

char* const* parallel_rows_buffers(size_t count, size_t bytes) {
  ROUND_BUFFERS& b = round_buffers;
  if (bytes > b.bytes) {  // a record of longer rows: every buffer grows
    b.owned.clear();
    b.pointers.clear();
    b.bytes = std::max(bytes, PARALLEL_ROWS_BATCH_BYTES);
  }
  while (b.owned.size() < count) {
    b.owned.emplace_back(new char[b.bytes]);
    b.pointers.push_back(b.owned.back().get());
  }
  return b.pointers.data();
}

void free_parallel_rows_buffers() { round_buffers = ROUND_BUFFERS{}; }
