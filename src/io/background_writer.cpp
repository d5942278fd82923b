// The helper thread of background work-file writes.
#include "io/background_writer.h"

#include <cstdio>
#include <string>

#include "basic/failure.h"
#include "io/blocked_io.h"

namespace {

// blocked_fwrite's pieces, without its report: the helper thread only
// tells whether everything went out.
bool write_pieces(_BLOCKED_FILE* file, const void* data, size_t bytes) {
  // A closed file counts as a failed write, since this thread must not throw.
  if (file->stream == nullptr) return false;
  const char* from = static_cast<const char*>(data);
  for (size_t done = 0; done < bytes; done += BLOCKED_IO_PIECE_BYTES) {
    const size_t piece = bytes - done < BLOCKED_IO_PIECE_BYTES ? bytes - done : BLOCKED_IO_PIECE_BYTES;
    if (std::fwrite(from + done, 1, piece, file->stream) != piece) return false;
  }
  return true;
}

// Body of the helper thread. It holds the lock except while writing, so callers can queue more
// during a slow write.
void run_writes(_BACKGROUND_WRITER* w) {
  std::unique_lock<std::mutex> hold(w->lock);
  for (;;) {
    w->changed.wait(hold, [w] { return w->stop || !w->queue.empty(); });
    if (w->queue.empty()) return;  // stop, and nothing left to write
    const _BACKGROUND_WRITE job = w->queue.front();
    w->queue.pop_front();
    // Set before the lock is released: the queue may now be empty although the write is still
    // under way, and wait_until_idle must not take that for finished.
    w->busy = true;
    hold.unlock();
    const bool ok = write_pieces(job.file, job.data, job.bytes);
    hold.lock();
    w->busy = false;
    // Only the first failure is kept. Clearing the queue drops the writes behind it, which also
    // lets a waiting finish_background_writes go on.
    if (!ok && w->failed_file == nullptr) {
      w->failed_file = job.file;
      w->queue.clear();
    }
    w->changed.notify_all();
  }
}

void wait_until_idle(_BACKGROUND_WRITER* w, std::unique_lock<std::mutex>& hold) {
  w->changed.wait(hold, [w] { return w->queue.empty() && !w->busy; });
}

}  // namespace

// Started in the body, not in the initialiser list: thread is declared first, and the helper uses
// the lock and queue declared after it.
_BACKGROUND_WRITER::_BACKGROUND_WRITER() { thread = std::thread(run_writes, this); }

_BACKGROUND_WRITER::~_BACKGROUND_WRITER() {
  {
    std::unique_lock<std::mutex> hold(lock);
    wait_until_idle(this, hold);
    stop = true;
  }
  changed.notify_all();
  thread.join();
}

void queue_background_write(_BACKGROUND_WRITER* writer, _BLOCKED_FILE* file, const void* data,
                            size_t bytes) {
  if (bytes == 0) return;
  {
    std::lock_guard<std::mutex> hold(writer->lock);
    if (writer->failed_file != nullptr) return;  // reported at the finish
    writer->queue.push_back({file, data, bytes});
  }
  // One condition variable serves both the helper and callers waiting for idle, so all are woken
  // and each checks its own condition.
  writer->changed.notify_all();
}

void finish_background_writes(_BACKGROUND_WRITER* writer) {
  _BLOCKED_FILE* failed = nullptr;
  {
    std::unique_lock<std::mutex> hold(writer->lock);
    wait_until_idle(writer, hold);
    failed = writer->failed_file;
    // Fetched and cleared under the lock, so the failure is reported once and the writer accepts
    // new writes afterwards.
    writer->failed_file = nullptr;
  }
  if (failed != nullptr) fail_runtime_error(std::string("write error in file ") + failed->name + "\n");
}
