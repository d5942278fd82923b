// Seals of binary work files: head, checksum and run stamps.
#include "io/work_file_seal.h"

#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/thread_settings.h"

_WORK_FILE_LINEAGE work_file_lineage = {0, 0, false, false, false};

namespace {

struct _SEAL_HEAD {
  int32_t magic;
  int32_t version;
  int32_t flags;
  int32_t unused;
  uint64_t mesh;
  uint64_t system;
  int64_t bytes;
  uint64_t checksum;
};
static_assert(sizeof(_SEAL_HEAD) == WORK_FILE_SEAL_BYTES, "the seal head has no padding");

// Per role: the stamps a file must share with the run, and the phase to
// rerun when it does not belong or is damaged.
struct _ROLE_RULE {
  bool needs_mesh;
  bool needs_system;
  const char* rerun;
};
const _ROLE_RULE role_rules[WORK_FILE_ROLE_COUNT] = {
    {false, false, ""},
    {false, false, "rerun the pre-processing (PRE_PROCESSING 1)"},
    {true, false, "rerun the pre-processing (PRE_PROCESSING 1)"},
    {true, false, "rerun the matrix phase (MAKE_SYSTEM_MATRICES 1)"},
    {true, true, "rerun the matrix phase (MAKE_SYSTEM_MATRICES 1)"},
    {true, true, "rerun the solve (SOLVE_EQUATION 1)"},
    {false, false, "give it the \"solutions\" of a finished run"},
};

uint64_t new_stamp() {
  static uint64_t drawn = 0;
  std::random_device device;
  const uint64_t clock =
      static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  uint64_t stamp = (static_cast<uint64_t>(device()) << 32) ^ device() ^ clock ^ (++drawn << 48);
  // 0 means "no stamp".
  return stamp == 0 ? 1 : stamp;
}

constexpr uint64_t kHashSeed = 0x9E3779B97F4A7C15ull;

// One step of the hash chain over a 64-bit word, and over a single byte.
inline uint64_t mix_word(uint64_t h, uint64_t word) {
  h = (h ^ word) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}
inline uint64_t mix_byte(uint64_t h, unsigned char byte) {
  h = (h ^ byte) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 31);
}

// The chain over bytes [0, count) of data, from h: the words in order, then
// the bytes that do not fill a word. Each step is one-to-one in h, so any
// byte changed changes the result.
uint64_t mix_bytes(uint64_t h, const unsigned char* data, size_t count) {
  size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    uint64_t word;
    std::memcpy(&word, data + k, 8);
    h = mix_word(h, word);
  }
  for (; k < count; ++k) h = mix_byte(h, data[k]);
  return h;
}

// Seal version 1: one chain over all bytes from the current position to
// the end of the file. Returns false on a read error.
bool serial_checksum_to_end(FILE* stream, uint64_t* sum, int64_t* bytes) {
  std::vector<unsigned char> buffer(size_t{1} << 20);
  uint64_t h = kHashSeed;
  int64_t total = 0;
  for (;;) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), stream);
    // A piece of a whole number of words keeps the chain of one pass.
    h = mix_bytes(h, buffer.data(), got);
    total += static_cast<int64_t>(got);
    if (got < buffer.size()) break;
  }
  if (std::ferror(stream) != 0) return false;
  *sum = h ^ static_cast<uint64_t>(total);
  *bytes = total;
  return true;
}

// Bytes of one piece of the version-2 checksum: fixed, so that the sum does
// not depend on the thread count.
constexpr int64_t kSealPiece = int64_t{1} << 20;

// Reads count bytes at offset of the open file into buffer; false when the
// file ends before or a read fails.
bool read_at(int descriptor, unsigned char* buffer, int64_t count, int64_t offset) {
  while (count > 0) {
    const ssize_t got = pread(descriptor, buffer, static_cast<size_t>(count), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    count -= got;
    offset += got;
  }
  return true;
}

// Seal version 2: the file after the head in pieces of kSealPiece bytes,
// each hashed by its own chain on the job's threads, the piece sums then
// chained in file order. Reads with pread, so the stream's position and
// buffer are left alone. Returns false on a read error.
bool piecewise_checksum(FILE* stream, uint64_t* sum, int64_t* bytes) {
  const int descriptor = fileno(stream);
  struct stat status;
  if (descriptor < 0 || fstat(descriptor, &status) != 0 || status.st_size < WORK_FILE_SEAL_BYTES)
    return false;
  const int64_t total = static_cast<int64_t>(status.st_size) - WORK_FILE_SEAL_BYTES;
  const int64_t pieces = (total + kSealPiece - 1) / kSealPiece;
  std::vector<uint64_t> piece_sums(static_cast<size_t>(pieces));
  int failed = 0;
  const int threads = pieces > 1 ? std::max(1, static_cast<int>(parallel_threads)) : 1;
#pragma omp parallel num_threads(threads) reduction(| : failed)
  {
    std::vector<unsigned char> buffer(static_cast<size_t>(std::min(total, kSealPiece)));
#pragma omp for schedule(dynamic, 1)
    for (int64_t p = 0; p < pieces; ++p) {
      const int64_t count = std::min(kSealPiece, total - p * kSealPiece);
      if (!read_at(descriptor, buffer.data(), count, WORK_FILE_SEAL_BYTES + p * kSealPiece)) {
        failed = 1;
        continue;
      }
      piece_sums[static_cast<size_t>(p)] =
          mix_bytes(kHashSeed, buffer.data(), static_cast<size_t>(count));
    }
  }
  if (failed != 0) return false;
  uint64_t h = kHashSeed;
  for (const uint64_t piece : piece_sums) h = mix_word(h, piece);
  *sum = h ^ static_cast<uint64_t>(total);
  *bytes = total;
  return true;
}

[[noreturn]] void write_error(const _BLOCKED_FILE* record) {
  fail_runtime_error(std::string("write error in file ") + record->name + "\n");
}

[[noreturn]] void damaged(const _BLOCKED_FILE* record, const std::string& what) {
  fail_runtime_error(std::string("file ") + record->name + " " + what + "; " +
                     role_rules[record->role].rerun + ".\n");
}

}  // namespace

void start_mesh_lineage() {
  work_file_lineage.mesh = new_stamp();
  work_file_lineage.system = 0;
}

void start_system_lineage() { work_file_lineage.system = new_stamp(); }

void reset_work_file_lineage() { work_file_lineage = {0, 0, false, false, false}; }

void write_seal_placeholder(_BLOCKED_FILE* record) {
  const _SEAL_HEAD blank{};
  blocked_fwrite(&blank, sizeof blank, 1, record);
}

void seal_work_file(_BLOCKED_FILE* record) {
  QVX_CHECK(record->role > WORK_FILE_UNSEALED && record->role < WORK_FILE_ROLE_COUNT);
  FILE* stream = record->stream;
  _SEAL_HEAD head{
      WORK_FILE_SEAL_MAGIC, WORK_FILE_SEAL_VERSION, 0, 0, work_file_lineage.mesh, 0, 0, 0};
  if (record->role == WORK_FILE_SOLUTIONS && work_file_lineage.solutions_unconverged)
    head.flags |= WORK_FILE_FLAG_UNCONVERGED;
  if (record->role == WORK_FILE_SOLUTIONS && work_file_lineage.solutions_corrected)
    head.flags |= WORK_FILE_FLAG_CORRECTED;
  // Files derived from the mesh alone do not carry a system stamp.
  if (record->role != WORK_FILE_MESH && record->role != WORK_FILE_OF_MESH)
    head.system = work_file_lineage.system;
  if (std::fflush(stream) != 0 || !piecewise_checksum(stream, &head.checksum, &head.bytes) ||
      fseeko(stream, 0, SEEK_SET) != 0 || std::fwrite(&head, sizeof head, 1, stream) != 1 ||
      std::fflush(stream) != 0)
    write_error(record);
}

void check_work_file_seal(_BLOCKED_FILE* record) {
  QVX_CHECK(record->role > WORK_FILE_UNSEALED && record->role < WORK_FILE_ROLE_COUNT);
  FILE* stream = record->stream;
  _SEAL_HEAD head{};
  if (std::fread(&head, sizeof head, 1, stream) != 1 || head.magic != WORK_FILE_SEAL_MAGIC ||
      (head.version != WORK_FILE_SEAL_VERSION && head.version != WORK_FILE_SEAL_SERIAL_VERSION))
    damaged(record, "is not a work file of this version");
  uint64_t sum = 0;
  int64_t bytes = 0;
  // Files of the earlier seal version carry one chain over all their bytes.
  const bool read = head.version == WORK_FILE_SEAL_SERIAL_VERSION
                        ? serial_checksum_to_end(stream, &sum, &bytes)
                        : piecewise_checksum(stream, &sum, &bytes);
  if (!read) damaged(record, "cannot be read");
  if (bytes != head.bytes)
    damaged(record, "is cut short or runs on: it holds " + std::to_string(bytes) +
                        " bytes after its head, written were " + std::to_string(head.bytes));
  if (sum != head.checksum) damaged(record, "is damaged (its checksum does not match)");
  const _ROLE_RULE& rule = role_rules[record->role];
  if (rule.needs_mesh && head.mesh != work_file_lineage.mesh)
    fail_logic_error(std::string("file ") + record->name +
                     " does not belong to this run: it was written for another \"mesh_data\"; " +
                     rule.rerun + ".\n");
  if (rule.needs_system && head.system != work_file_lineage.system)
    fail_logic_error(std::string("file ") + record->name +
                     " does not belong to this run: it was written with another \"potentials\" "
                     "and \"system_matrices\"; " +
                     rule.rerun + ".\n");
  // Another mesh leaves no system of this run standing.
  if (record->role == WORK_FILE_MESH && head.mesh != work_file_lineage.mesh) {
    work_file_lineage.mesh = head.mesh;
    work_file_lineage.system = 0;
  }
  if (record->role == WORK_FILE_LINKS) work_file_lineage.system = head.system;
  if (record->role == WORK_FILE_SOLUTIONS && (head.flags & WORK_FILE_FLAG_UNCONVERGED) != 0)
    work_file_lineage.solutions_unconverged = true;
  if (record->role == WORK_FILE_SOLUTIONS && (head.flags & WORK_FILE_FLAG_CORRECTED) != 0)
    work_file_lineage.solutions_corrected = true;
  if (record->role == WORK_FILE_FOREIGN && (head.flags & WORK_FILE_FLAG_CORRECTED) != 0)
    work_file_lineage.foreign_corrected = true;
  record->data_start = WORK_FILE_SEAL_BYTES;
  if (fseeko(stream, WORK_FILE_SEAL_BYTES, SEEK_SET) != 0) damaged(record, "cannot be positioned");
}
