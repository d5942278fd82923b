// Binary transfers of work files in pieces of at most 1,024 bytes. Data are
// written exactly as they lie in memory (no conversion, padding or record
// marks); a file is read back with the sequence of sizes it was written with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/files.h"

constexpr size_t BLOCKED_IO_PIECE_BYTES = 1024;

// Writes size x count bytes. Returns the byte count of the last piece (0 when
// nothing was to be written). A piece that does not go out whole (full disk,
// closed stream) ends the job: "write error in file <name>" and
// std::runtime_error.
int64_t blocked_fwrite(const void* data, size_t size, size_t count,
                       _BLOCKED_FILE* record);

// Reads size x count bytes. Returns the byte count fread delivered for the
// last piece: the full last piece when everything came, less (0 past the end
// of the file) when the file ended early, and -1 for a request of 0 bytes.
int64_t blocked_fread(void* data, size_t size, size_t count,
                      _BLOCKED_FILE* record);

// As blocked_fread, but anything short of the whole request ends the job:
// "unexpected end of file <name>" and std::runtime_error. For formats whose
// length is fixed by what was written before.
void blocked_fread_exact(void* data, size_t size, size_t count,
                         _BLOCKED_FILE* record);

// Bytes from the current position to the end of an open regular file;
// INT64_MAX when that is unknown (a pipe, a device). Used to refuse a count
// read from a file that the rest of the file cannot hold, before the count
// sizes an allocation.
int64_t blocked_bytes_left(_BLOCKED_FILE* record);

// 64-bit seek (origin SEEK_SET, SEEK_CUR or SEEK_END); 0 on success, -1
// when the record is closed (or none).
int blocked_fseek(_BLOCKED_FILE* record, int64_t offset, int origin);

// Back to the start of an open record (of a sealed work file read: the first
// byte after its seal); a closed one ends the job: "rewind of
// the closed file <name>" and std::runtime_error.
void blocked_rewind(_BLOCKED_FILE* record);
