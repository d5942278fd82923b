// Work-file bytes written by one helper thread while the caller computes
// what comes next: the writes go out in the order they were queued, each as
// blocked_fwrite would write it, so the files are the same bytes as a
// serial write gives.
//
// Ownership: the caller keeps every queued buffer alive and unchanged, and
// leaves the queued files alone (no write, seek or close), until
// finish_background_writes returns. A write that does not go out whole is
// reported by the caller's thread at finish_background_writes, with the
// message blocked_fwrite gives ("write error in file <name>",
// std::runtime_error); the helper thread never reports or throws, and
// whatever was queued after a failed write is dropped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "io/files.h"

struct _BACKGROUND_WRITE {
  _BLOCKED_FILE* file;
  const void* data;
  size_t bytes;
};

struct _BACKGROUND_WRITER {
  std::thread thread;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<_BACKGROUND_WRITE> queue;
  bool busy = false;                     // the helper holds a write it took off the queue
  bool stop = false;
  _BLOCKED_FILE* failed_file = nullptr;  // the first file whose write fell short

  _BACKGROUND_WRITER();
  // Waits for the queued writes and joins the helper; reports nothing (a
  // failure not fetched by finish_background_writes is a job that already
  // ends on another failure).
  ~_BACKGROUND_WRITER();
  _BACKGROUND_WRITER(const _BACKGROUND_WRITER&) = delete;
  _BACKGROUND_WRITER& operator=(const _BACKGROUND_WRITER&) = delete;
};

// Queues bytes of data for file (an open binary work file); returns at once.
void queue_background_write(_BACKGROUND_WRITER* writer, _BLOCKED_FILE* file, const void* data,
                            size_t bytes);

// Waits until every queued write is out; then the buffers and files are the
// caller's again. A failed write ends the job as described above.
void finish_background_writes(_BACKGROUND_WRITER* writer);
