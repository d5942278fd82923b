// The read-ahead of "mesh_data": refills, skips and the hand-back of the
// file position.
#include "mesh/mesh_data_io.h"

#include <algorithm>
#include <cstdio>

// Serves reads from a buffer filled ahead of the caller, where the span from at to end holds bytes
// already read from the stream but not yet taken. The stream thus stands end - at bytes past the
// caller's place, and skips, the count of bytes left and the hand-back each correct for that
// distance. A refill overwrites the buffer only once the span is empty, or after its rest has
// moved to the front.
size_t take_bytes(_VALUE_READER* r, void* data, size_t n) {
  char* to = static_cast<char*>(data);
  size_t done = 0;
  while (done < n) {
    if (r->at == r->end) {
      if (n - done >= r->buffer.size()) {
        // A large request goes straight to its destination.
        const size_t got = std::fread(to + done, 1, n - done, r->file->stream);
        return done + got;
      }
      r->at = 0;
      r->end = std::fread(r->buffer.data(), 1, r->buffer.size(), r->file->stream);
      if (r->end == 0) return done;
    }
    const size_t piece = std::min(n - done, r->end - r->at);
    std::memcpy(to + done, r->buffer.data() + r->at, piece);
    r->at += piece;
    done += piece;
  }
  return done;
}

int skip_bytes(_VALUE_READER* r, int64_t n) {
  const int64_t held = static_cast<int64_t>(r->end - r->at);
  if (n >= 0 && n <= held) {
    r->at += static_cast<size_t>(n);
    return 0;
  }
  // With 100 bytes held, a skip of 250 seeks only 150 further; a negative n seeks back over the
  // held bytes too.
  const int64_t beyond = n - held;
  r->at = r->end = 0;
  return blocked_fseek(r->file, beyond, SEEK_CUR);
}

int64_t bytes_left(_VALUE_READER* r) {
  const int64_t in_file = blocked_bytes_left(r->file);
  const int64_t held = static_cast<int64_t>(r->end - r->at);
  return in_file > INT64_MAX - held ? INT64_MAX : in_file + held;
}

void release_values(_VALUE_READER* r) {
  const int64_t held = static_cast<int64_t>(r->end - r->at);
  r->at = r->end = 0;
  if (held > 0 && blocked_fseek(r->file, -held, SEEK_CUR) != 0)
    mesh_file_corrupt(r->file, "cannot be positioned.");
}

size_t hold_bytes(_VALUE_READER* r, size_t n) {
  if (r->end - r->at >= n) return r->end - r->at;
  const size_t held = r->end - r->at;
  // The two ranges may overlap, which memcpy does not allow.
  std::memmove(r->buffer.data(), r->buffer.data() + r->at, held);
  r->at = 0;
  r->end = held;
  if (r->buffer.size() < n) r->buffer.resize(n);
  while (r->end < n) {
    const size_t got =
        std::fread(r->buffer.data() + r->end, 1, r->buffer.size() - r->end, r->file->stream);
    if (got == 0) break;
    r->end += got;
  }
  return r->end - r->at;
}
