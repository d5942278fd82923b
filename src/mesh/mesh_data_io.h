// Value-by-value binary transfers shared by the writer and the reader of
// "mesh_data".
#pragma once

#include <cstdint>
#include <string>

#include "basic/failure.h"
#include "io/blocked_io.h"
#include "io/files.h"

inline void put_int(_BLOCKED_FILE* file, int32_t value) { blocked_fwrite(&value, 4, 1, file); }
inline void put_double(_BLOCKED_FILE* file, double value) { blocked_fwrite(&value, 8, 1, file); }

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
