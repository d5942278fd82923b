// Value-by-value binary transfers shared by the writer and the reader of
// "mesh_data".
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/blocked_io.h"
#include "io/files.h"

inline void put_int(_BLOCKED_FILE* file, int32_t value) { blocked_fwrite(&value, 4, 1, file); }
inline void put_double(_BLOCKED_FILE* file, double value) { blocked_fwrite(&value, 8, 1, file); }

// Values gathered in memory and handed to the file in large pieces: the
// writer of "mesh_data" puts a hundred million values, one stream call each
// would cost more than the rest of the writing. The bytes are the same as
// value-by-value writing. flush_values before anything else writes to the
// file, and at the end.
// A writer without a file only gathers (its buffer grows), so that threads
// can format records side by side and hand them over in order.
struct _VALUE_WRITER {
  _BLOCKED_FILE* file;
  std::vector<char> buffer;
  size_t used = 0;
  explicit _VALUE_WRITER(_BLOCKED_FILE* f) : file(f), buffer(size_t{1} << 20) {}
};

inline void flush_values(_VALUE_WRITER* w) {
  if (w->used > 0 && w->file != nullptr) blocked_fwrite(w->buffer.data(), 1, w->used, w->file);
  if (w->file != nullptr) w->used = 0;
}
inline void put_bytes(_VALUE_WRITER* w, const void* data, size_t n) {
  if (w->used + n > w->buffer.size()) {
    if (w->file == nullptr) {
      w->buffer.resize(std::max(2 * w->buffer.size(), w->used + n));
    } else {
      flush_values(w);
      if (n > w->buffer.size()) {
        blocked_fwrite(data, 1, n, w->file);
        return;
      }
    }
  }
  std::memcpy(w->buffer.data() + w->used, data, n);
  w->used += n;
}
inline void put_int(_VALUE_WRITER* w, int32_t value) { put_bytes(w, &value, 4); }
inline void put_double(_VALUE_WRITER* w, double value) { put_bytes(w, &value, 8); }

inline int32_t get_int(_BLOCKED_FILE* file) {
  int32_t value = 0;
  blocked_fread_exact(&value, 4, 1, file);
  return value;
}
inline double get_double(_BLOCKED_FILE* file) {
  double value = 0;
  blocked_fread_exact(&value, 8, 1, file);
  return value;
}

// The reading side: the file read ahead in large pieces, values taken from
// memory. The file position runs ahead of the values taken until
// release_values puts it back, which must come before anything else reads
// the file.
struct _VALUE_READER {
  _BLOCKED_FILE* file;
  std::vector<char> buffer;
  size_t at = 0;
  size_t end = 0;
  explicit _VALUE_READER(_BLOCKED_FILE* f) : file(f), buffer(size_t{1} << 20) {}
};

// Up to n bytes into data (fewer only at the end of the file); the count.
size_t take_bytes(_VALUE_READER* r, void* data, size_t n);

// Exactly n bytes, else "unexpected end of file <name>" (std::runtime_error).
inline void get_bytes(_VALUE_READER* r, void* data, size_t n) {
  if (r->end - r->at >= n) {
    std::memcpy(data, r->buffer.data() + r->at, n);
    r->at += n;
    return;
  }
  if (take_bytes(r, data, n) != n)
    fail_runtime_error(std::string("unexpected end of file ") + r->file->name + "\n");
}
inline int32_t get_int(_VALUE_READER* r) {
  int32_t value = 0;
  get_bytes(r, &value, 4);
  return value;
}
inline double get_double(_VALUE_READER* r) {
  double value = 0;
  get_bytes(r, &value, 8);
  return value;
}

// Moves past n bytes; 0, or -1 when the file cannot be positioned.
int skip_bytes(_VALUE_READER* r, int64_t n);

// The bytes not yet taken (INT64_MAX when the file's size is unknown).
int64_t bytes_left(_VALUE_READER* r);

// Puts the file position back to the first byte not taken.
void release_values(_VALUE_READER* r);

// A file whose content cannot be what this program wrote for this job.
[[noreturn]] inline void mesh_file_corrupt(_BLOCKED_FILE* file, const std::string& what) {
  fail_runtime_error(std::string("file ") + file->name + " " + what + "\n");
}

[[noreturn]] inline void mesh_file_corrupt(_VALUE_READER* r, const std::string& what) {
  mesh_file_corrupt(r->file, what);
}

// The failure of get_int_in, kept out of line so that the check inlines
// into the readers' loops.
template <class SOURCE>
[[noreturn]] __attribute__((noinline, cold)) void value_out_of_range(SOURCE* file, int32_t value,
                                                                     int32_t low, int32_t high,
                                                                     const char* what) {
  mesh_file_corrupt(file, std::string("holds ") + what + " " + std::to_string(value) + " outside " +
                              std::to_string(low) + " .. " + std::to_string(high) + ".");
}

// An int32 in [low, high], else the job ends naming what it is.
template <class SOURCE>
int32_t get_int_in(SOURCE* file, int32_t low, int32_t high, const char* what) {
  const int32_t value = get_int(file);
  if (value < low || value > high) value_out_of_range(file, value, low, high, what);
  return value;
}
