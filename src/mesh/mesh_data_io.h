// Value-by-value binary transfers shared by the writer and the reader of
// "mesh_data".
#pragma once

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
struct _VALUE_WRITER {
  _BLOCKED_FILE* file;
  std::vector<char> buffer;
  size_t used = 0;
  explicit _VALUE_WRITER(_BLOCKED_FILE* f) : file(f), buffer(size_t{1} << 20) {}
};

inline void flush_values(_VALUE_WRITER* w) {
  if (w->used > 0) blocked_fwrite(w->buffer.data(), 1, w->used, w->file);
  w->used = 0;
}
inline void put_bytes(_VALUE_WRITER* w, const void* data, size_t n) {
  if (w->used + n > w->buffer.size()) flush_values(w);
  if (n > w->buffer.size()) {
    blocked_fwrite(data, 1, n, w->file);
    return;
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

// A file whose content cannot be what this program wrote for this job.
[[noreturn]] inline void mesh_file_corrupt(_BLOCKED_FILE* file, const std::string& what) {
  fail_runtime_error(std::string("file ") + file->name + " " + what + "\n");
}

// An int32 in [low, high], else the job ends naming what it is.
inline int32_t get_int_in(_BLOCKED_FILE* file, int32_t low, int32_t high, const char* what) {
  const int32_t value = get_int(file);
  if (value < low || value > high)
    mesh_file_corrupt(file, std::string("holds ") + what + " " + std::to_string(value) +
                                " outside " + std::to_string(low) + " .. " + std::to_string(high) +
                                ".");
  return value;
}
