// Piecewise binary reads and writes of work files.
#include "io/blocked_io.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "basic/failure.h"

// Moves work-file data in pieces of at most BLOCKED_IO_PIECE_BYTES, so no single library call gets
// a larger request. The calls first turn size and count into a byte total, and refuse a total that
// overflows or a closed stream. Writes and exact reads end the job when they fall short, while
// blocked_fread leaves a short read to its caller. The positioning calls work on the same stream,
// with blocked_rewind going to the start of the data.
static bool total_bytes(size_t size, size_t count, size_t* bytes) {
  return !__builtin_mul_overflow(size, count, bytes);
}

// Returns the bytes of the last piece, not the total: two full pieces and 5 bytes more give 5, and
// an empty write gives 0.
int64_t blocked_fwrite(const void* data, size_t size, size_t count,
                       _BLOCKED_FILE* record) {
  size_t bytes = 0;
  if (!total_bytes(size, count, &bytes) || record->stream == nullptr)
    fail_runtime_error(std::string("write error in file ") + record->name + "\n");
  const char* from = static_cast<const char*>(data);
  int64_t last = 0;
  for (size_t done = 0; done < bytes; done += BLOCKED_IO_PIECE_BYTES) {
    const size_t piece = bytes - done < BLOCKED_IO_PIECE_BYTES ? bytes - done
                                                               : BLOCKED_IO_PIECE_BYTES;
    const size_t written = std::fwrite(from + done, 1, piece, record->stream);
    if (written != piece)
      fail_runtime_error(std::string("write error in file ") + record->name + "\n");
    last = static_cast<int64_t>(written);
  }
  return last;
}

int64_t blocked_fread(void* data, size_t size, size_t count,
                      _BLOCKED_FILE* record) {
  size_t bytes = 0;
  if (!total_bytes(size, count, &bytes) || record->stream == nullptr)
    fail_runtime_error(std::string("read error in file ") + record->name + "\n");
  // An empty request gives -1, which sets it apart from a read that got 0 bytes.
  if (bytes == 0) return -1;
  char* to = static_cast<char*>(data);
  int64_t last = 0;
  for (size_t done = 0; done < bytes; done += BLOCKED_IO_PIECE_BYTES) {
    const size_t piece = bytes - done < BLOCKED_IO_PIECE_BYTES ? bytes - done
                                                               : BLOCKED_IO_PIECE_BYTES;
    // Each piece replaces the count of the one before, so the result describes the final piece
    // only. Callers that need all the bytes use blocked_fread_exact.
    last = static_cast<int64_t>(std::fread(to + done, 1, piece, record->stream));
  }
  return last;
}

void blocked_fread_exact(void* data, size_t size, size_t count,
                         _BLOCKED_FILE* record) {
  size_t bytes = 0;
  if (!total_bytes(size, count, &bytes) || record->stream == nullptr)
    fail_runtime_error(std::string("read error in file ") + record->name + "\n");
  char* to = static_cast<char*>(data);
  size_t received = 0;
  for (size_t done = 0; done < bytes; done += BLOCKED_IO_PIECE_BYTES) {
    const size_t piece = bytes - done < BLOCKED_IO_PIECE_BYTES ? bytes - done
                                                               : BLOCKED_IO_PIECE_BYTES;
    // Summed over the pieces, so a shortfall in any of them shows in the comparison below. An
    // empty request compares 0 with 0 and succeeds.
    received += std::fread(to + done, 1, piece, record->stream);
  }
  if (received != bytes)
    fail_runtime_error(std::string("unexpected end of file ") + record->name + "\n");
}

int64_t blocked_bytes_left(_BLOCKED_FILE* record) {
  QVX_CHECK(record != nullptr && record->stream != nullptr);
  struct stat status;
  const off_t position = ftello(record->stream);
  // Pipes and other streams without a usable size or position report the largest value, so a
  // caller's check against the bytes left does not refuse them.
  if (fstat(fileno(record->stream), &status) != 0 || !S_ISREG(status.st_mode) || position < 0)
    return INT64_MAX;
  const int64_t left = static_cast<int64_t>(status.st_size) - static_cast<int64_t>(position);
  // The position can lie beyond the end after a seek, and that counts as nothing left.
  return left < 0 ? 0 : left;
}

// Reports failure by a nonzero result, even for a null record, where blocked_rewind ends the job.
int blocked_fseek(_BLOCKED_FILE* record, int64_t offset, int origin) {
  if (record == nullptr || record->stream == nullptr) return -1;
  return fseeko(record->stream, static_cast<off_t>(offset), origin);
}

void blocked_rewind(_BLOCKED_FILE* record) {
  if (record == nullptr || record->stream == nullptr)
    fail_runtime_error(std::string("rewind of the closed file ") +
                       (record != nullptr ? record->name : "(none)") + "\n");
  // A sealed file starts after its seal.
  std::clearerr(record->stream);
  if (fseeko(record->stream, static_cast<off_t>(record->data_start), SEEK_SET) != 0)
    fail_runtime_error(std::string("file ") + record->name + " cannot be positioned.\n");
}
