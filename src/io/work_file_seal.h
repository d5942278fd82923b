// The seal of a binary work file: a fixed head in front of the file's own
// layout that ties the file to the run that wrote it and to the files it was
// derived from, and lets a reader refuse a file that was cut short or
// damaged before it trusts a single count in it.
//
// Head (48 bytes, little-endian): int32 magic "QVXW", int32 seal version,
// int32 flags (WORK_FILE_FLAG), int32 0, uint64 mesh stamp, uint64 system
// stamp, int64 bytes that follow the head, uint64 checksum of those bytes. The mesh stamp is drawn
// when pre-processing writes "mesh_data" and the element-matrix files; the system stamp when the
// matrix phase writes "potentials", "system_matrices", "system_t_matrix" and "load_vector". A file
// carries the stamps of the run that wrote it; a reader takes the stamps of the files it read first
// ("mesh_data", then "potentials") and refuses a later file whose stamps
// differ: it belongs to another run or model.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

constexpr int32_t WORK_FILE_SEAL_MAGIC = 0x57585651;  // "QVXW"
// Version 2 sums the bytes after the head in pieces of 1 MiB, each by the
// chain of version 1, and chains the piece sums in file order (so that the
// pieces can be summed on several threads); version 1 chained all bytes at
// once. Files of both versions are read; version 2 is written.
constexpr int32_t WORK_FILE_SEAL_VERSION = 2;
constexpr int32_t WORK_FILE_SEAL_SERIAL_VERSION = 1;
constexpr int64_t WORK_FILE_SEAL_BYTES = 48;

// Flags of a seal.
enum WORK_FILE_FLAG : int32_t {
  // "solutions" holds the best iterate of a solve that did not converge: a
  // later post-processing of it ends the job as a failure as well.
  WORK_FILE_FLAG_UNCONVERGED = 1,
  // "solutions" of a run whose time-periodic correction changed the field
  // after some stored steps: post-processing must carry them over with
  // "time_correction_solutions".
  WORK_FILE_FLAG_CORRECTED = 2,
};

// What a sealed record is to the run: which stamps it must share with the
// files read before it, which it hands on, and the phase that writes it.
enum WORK_FILE_ROLE : int32_t {
  WORK_FILE_UNSEALED = 0,   // listings, scratch files of one run
  WORK_FILE_MESH = 1,       // "mesh_data": sets the run's mesh stamp
  WORK_FILE_OF_MESH = 2,    // element matrices: the mesh stamp must agree
  WORK_FILE_LINKS = 3,      // "potentials": mesh stamp must agree; sets the system stamp
  WORK_FILE_OF_SYSTEM = 4,  // matrices, load vector: both stamps must agree
  WORK_FILE_SOLUTIONS = 5,  // "solutions": both stamps must agree
  WORK_FILE_FOREIGN = 6,    // "old_solutions": any run's, only whole
  WORK_FILE_ROLE_COUNT = 7
};

// The stamps of the files this run has written or read.
struct _WORK_FILE_LINEAGE {
  uint64_t mesh;
  uint64_t system;
  // Set when the solve of this run did not converge (the seal of
  // "solutions" then carries WORK_FILE_FLAG_UNCONVERGED), or when the
  // "solutions" read carry it.
  bool solutions_unconverged;
  // Set when this run corrects its solution (the seal of "solutions" then
  // carries WORK_FILE_FLAG_CORRECTED), or when the "solutions" read carry it.
  bool solutions_corrected;
  // Set when a foreign file read ("old_solutions") carries
  // WORK_FILE_FLAG_CORRECTED: the earlier run added corrections after some
  // of its stored steps, which "old_time_correction_solutions" holds.
  bool foreign_corrected;
};
extern _WORK_FILE_LINEAGE work_file_lineage;

// Pre-processing that writes a new mesh draws a new mesh stamp (and drops
// the system stamp); the matrix phase draws a new system stamp.
void start_mesh_lineage();
void start_system_lineage();

// The start state (no stamps).
void reset_work_file_lineage();

// Writes a blank head into a record just opened for writing (mode "wb+").
void write_seal_placeholder(_BLOCKED_FILE* record);

// After the record's last write (flushed): fills in its head with the run's
// stamps, the length and the checksum of what follows. A failing write,
// read or seek is "write error in file <name>" (std::runtime_error).
void seal_work_file(_BLOCKED_FILE* record);

// A sealed record just opened for reading: checks its head, length and
// checksum (a file that is no sealed work file, or was cut short or
// altered: std::runtime_error naming it and the phase to rerun), then its
// stamps against the run's by the record's role (another run's file:
// std::logic_error naming it and the phase to rerun), takes over the stamps
// it hands on, and leaves the stream at the first byte after the head, which
// is where blocked_rewind goes from then on.
void check_work_file_seal(_BLOCKED_FILE* record);
