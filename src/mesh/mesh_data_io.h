// Value-by-value binary transfers shared by the writer and the reader of
// "mesh_data".
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/background_writer.h"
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

// The records of count entities, formatted by the threads in rounds of
// consecutive pieces of `piece` records and handed on in order, so the bytes
// are those of one thread: each record reads data that lies anywhere in
// memory. Below `min_pieces` pieces one thread writes them all (a team costs
// more than it saves). A writer with a file gets each round on a helper
// thread while the team formats the next round into the other set of
// pieces; a write that falls short ends the job as blocked_fwrite does.
template <class PUT>
void put_records_in_threads(_VALUE_WRITER* out, int32_t count, int32_t piece, int32_t min_pieces,
                            PUT put_record) {
  if (count < int64_t{min_pieces} * piece || omp_get_max_threads() < 2) {
    for (int32_t i = 0; i < count; ++i) put_record(out, i);
    return;
  }
  const int32_t pieces = omp_get_max_threads();
  std::vector<_VALUE_WRITER> formatted[2];
  for (std::vector<_VALUE_WRITER>& set : formatted)
    for (int32_t p = 0; p < pieces; ++p) set.emplace_back(nullptr);
  std::unique_ptr<_BACKGROUND_WRITER> writer;
  if (out->file != nullptr) {
    flush_values(out);
    writer = std::make_unique<_BACKGROUND_WRITER>();
  }
  int32_t rounds = 0;
  for (int64_t round = 0; round < count; round += int64_t{piece} * pieces) {
    std::vector<_VALUE_WRITER>& parts = formatted[rounds++ % 2];
    std::exception_ptr failure = nullptr;
#pragma omp parallel for schedule(static, 1)
    for (int32_t p = 0; p < pieces; ++p) {
      try {
        _VALUE_WRITER& part = parts[static_cast<size_t>(p)];
        part.used = 0;
        const int64_t from = std::min<int64_t>(count, round + int64_t{piece} * p);
        const int64_t to = std::min<int64_t>(count, from + piece);
        for (int64_t i = from; i < to; ++i) put_record(&part, static_cast<int32_t>(i));
      } catch (...) {
#pragma omp critical(put_records_in_threads_failure)
        if (failure == nullptr) failure = std::current_exception();
      }
    }
    if (failure != nullptr) std::rethrow_exception(failure);
    if (writer == nullptr) {
      for (const _VALUE_WRITER& part : parts) put_bytes(out, part.buffer.data(), part.used);
      continue;
    }
    // The round before is out (its pieces are formatted into next).
    finish_background_writes(writer.get());
    for (const _VALUE_WRITER& part : parts)
      queue_background_write(writer.get(), out->file, part.buffer.data(), part.used);
  }
  if (writer != nullptr) finish_background_writes(writer.get());
}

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

// Makes the next n bytes (fewer only at the end of the file) lie in the
// buffer from r->at on, growing it when n is larger; the count held.
size_t hold_bytes(_VALUE_READER* r, size_t n);

// One record's bytes in memory, taken value by value by one thread of a
// team. Its failures throw _RECORD_FAULT with the message and write
// nothing: the team reports the first record's failure once.
struct _RECORD_READER {
  _BLOCKED_FILE* file;  // named in the message
  const char* at;
  const char* end;
};

struct _RECORD_FAULT {
  std::string message;
};

inline void get_bytes(_RECORD_READER* r, void* data, size_t n) {
  if (static_cast<size_t>(r->end - r->at) < n)
    throw _RECORD_FAULT{std::string("unexpected end of file ") + r->file->name + "\n"};
  std::memcpy(data, r->at, n);
  r->at += n;
}
inline int32_t get_int(_RECORD_READER* r) {
  int32_t value = 0;
  get_bytes(r, &value, 4);
  return value;
}
inline double get_double(_RECORD_READER* r) {
  double value = 0;
  get_bytes(r, &value, 8);
  return value;
}

// A file whose content cannot be what this program wrote for this job.
[[noreturn]] inline void mesh_file_corrupt(_BLOCKED_FILE* file, const std::string& what) {
  fail_runtime_error(std::string("file ") + file->name + " " + what + "\n");
}

[[noreturn]] inline void mesh_file_corrupt(_VALUE_READER* r, const std::string& what) {
  mesh_file_corrupt(r->file, what);
}

[[noreturn]] inline void mesh_file_corrupt(_RECORD_READER* r, const std::string& what) {
  throw _RECORD_FAULT{std::string("file ") + r->file->name + " " + what + "\n"};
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
