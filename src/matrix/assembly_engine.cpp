// Batched parallel scatter of element-matrix records.
#include "matrix/assembly_engine.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "basic/failure.h"
#include "io/blocked_io.h"
#include "matrix/element_matrix_file.h"
#include "matrix/matrix_profile.h"

namespace {

constexpr int64_t BATCH_VALUES = int64_t{1} << 21;  // 16 MiB pieces

struct Record {
  int32_t number;
  int32_t count;
  int64_t offset;
};

void apply(const _ASSEMBLY_CONTRIBUTION& c, _ASSEMBLY_TARGETS* t) {
  switch (c.target) {
    case TARGET_VALUES: t->values[c.position] += c.value; break;
    case TARGET_UPPER: t->upper[c.position] += c.value; break;
    case TARGET_BOTH:
      t->values[c.position] += c.value;
      t->upper[c.position] += c.value;
      break;
    default: break;
  }
  if (c.member != 0 && t->members != nullptr) t->members[c.position] = c.member;
}

}  // namespace

namespace {

// One piece of the section in memory with its parsed records. Records are
// 8-byte aligned from the file head on (a record head is two int32, its
// values float64), so the values are used where they lie.
struct Piece {
  std::vector<double> raw;
  int64_t filled = 0, cursor = 0;  // bytes in raw; end of the last whole record
  std::vector<Record> records;
  bool done = false;  // the section end was met
};

struct SectionReader {
  _BLOCKED_FILE* file;
  int32_t last, capacity;
  int64_t left;  // file bytes not read yet
};

// Fills next with the unparsed tail of previous and the following bytes of
// the file, and parses the whole records in it.
void read_piece(SectionReader* in, const Piece& previous, Piece* next) {
  const int64_t tail = previous.filled - previous.cursor;
  const int64_t room = std::min<int64_t>(8 * static_cast<int64_t>(BATCH_VALUES), in->left);
  if (next->raw.size() < static_cast<size_t>((tail + room) / 8 + 1))
    next->raw.resize(static_cast<size_t>((tail + room) / 8 + 1));
  char* bytes = reinterpret_cast<char*>(next->raw.data());
  if (tail > 0) std::memcpy(bytes, reinterpret_cast<const char*>(previous.raw.data()) + previous.cursor,
                            static_cast<size_t>(tail));
  const int64_t take = std::min(room, in->left);
  // One read of the whole piece: the stream hands a request this large to
  // the system at once, where 1 KiB pieces would cost a call each.
  if (take > 0 && std::fread(bytes + tail, 1, static_cast<size_t>(take), in->file->stream) != static_cast<size_t>(take))
    fail_corrupt_work_file(in->file, "ends before its section end.");
  in->left -= take;
  next->filled = tail + take;
  next->cursor = 0;
  next->records.clear();
  next->done = false;
  while (next->filled - next->cursor >= 4) {
    int32_t head[2];
    std::memcpy(head, bytes + next->cursor, 4);
    if (head[0] == -1) {
      next->cursor += 4;
      next->done = true;
      return;
    }
    if (next->filled - next->cursor < 8) break;
    std::memcpy(head + 1, bytes + next->cursor + 4, 4);
    check_element_matrix_record(in->file, head[0], head[1], in->last, in->capacity);
    const int64_t size = 8 + 8 * static_cast<int64_t>(head[1]);
    if (next->filled - next->cursor < size) break;
    next->records.push_back({head[0], head[1], (next->cursor + 8) / 8});
    next->cursor += size;
  }
  if (next->records.empty() && in->left == 0) fail_corrupt_work_file(in->file, "ends before its section end.");
}

}  // namespace

void assemble_element_section(_BLOCKED_FILE* file, int32_t last, int32_t capacity, RECORD_SCATTER scatter,
                              const void* context, _ASSEMBLY_TARGETS* targets, int32_t threads,
                              std::vector<_GIVEN_CONTRIBUTION>* given) {
  if (threads < 1) threads = 1;
  QVX_CHECK(capacity <= BATCH_VALUES);
  const int32_t ranges = targets->nnz > 0 ? threads : 1;
  std::vector<std::vector<_ASSEMBLY_CONTRIBUTION>> buckets(static_cast<size_t>(threads) * ranges);
  std::vector<std::vector<_GIVEN_CONTRIBUTION>> given_parts(threads);
  SectionReader in{file, last, capacity, work_file_bytes_left(file)};
  // Two pieces: while the team scatters one, its first thread reads the
  // next, so the file is read while the records are added.
  Piece pieces[2];
  read_piece(&in, pieces[1], &pieces[0]);
  int current = 0;
  for (;;) {
    Piece& now = pieces[current];
    Piece& next = pieces[1 - current];
    const bool read_ahead = !now.done;
    const int64_t count = static_cast<int64_t>(now.records.size());
    std::exception_ptr failure;
#pragma omp parallel num_threads(threads)
    {
      const int32_t team = omp_get_num_threads();
      const int32_t t = omp_get_thread_num();
      // With a team of one the thread reads after it has scattered.
      const bool reader = read_ahead && t == 0;
      const int32_t workers = team > 1 && read_ahead ? team - 1 : team;
      const int32_t w = team > 1 && read_ahead ? t - 1 : t;
      try {
        if (reader && team > 1) read_piece(&in, now, &next);
        if (w >= 0) {
          _ASSEMBLY_SINK sink{&buckets[static_cast<size_t>(t) * ranges], ranges,
                              targets->nnz > 0 ? static_cast<double>(ranges) / targets->nnz : 0.0, &given_parts[t]};
          const int64_t per = (count + workers - 1) / workers;
          const int64_t first = std::min<int64_t>(w * per, count), end = std::min<int64_t>((w + 1) * per, count);
          for (int64_t k = first; k < end; ++k)
            scatter(now.records[k].number, now.records[k].count, now.raw.data() + now.records[k].offset, &sink,
                    context);
        }
        if (reader && team == 1) read_piece(&in, now, &next);
      } catch (...) {
#pragma omp critical(assembly_failure)
        if (!failure) failure = std::current_exception();
      }
#pragma omp barrier
      // Owners add their ranges in thread order, i.e. in record order; a
      // team smaller than asked covers every range.
      for (int32_t r = t; r < ranges && !failure; r += team)
        for (int32_t s = 0; s < threads; ++s) {
          std::vector<_ASSEMBLY_CONTRIBUTION>& bucket = buckets[static_cast<size_t>(s) * ranges + r];
          for (const _ASSEMBLY_CONTRIBUTION& c : bucket) apply(c, targets);
          bucket.clear();
        }
    }
    if (failure) std::rethrow_exception(failure);
    for (std::vector<_GIVEN_CONTRIBUTION>& part : given_parts) {
      if (given != nullptr) given->insert(given->end(), part.begin(), part.end());
      part.clear();
    }
    if (!read_ahead) break;
    current = 1 - current;
  }
  // Whatever was read past the section end belongs to the next section.
  const Piece& end = pieces[current];
  if (end.filled > end.cursor && blocked_fseek(file, -(end.filled - end.cursor), SEEK_CUR) != 0)
    fail_corrupt_work_file(file, "cannot be positioned.");
}

void zero_assembly_targets(_ASSEMBLY_TARGETS* targets, int32_t threads) {
  if (targets->nnz <= 0) return;  // an empty system has no arrays
  if (threads < 1) threads = 1;
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int32_t r = 0; r < threads; ++r) {
    const int64_t a = static_cast<int64_t>(targets->nnz) * r / threads;
    const int64_t b = static_cast<int64_t>(targets->nnz) * (r + 1) / threads;
    std::memset(targets->values + a, 0, sizeof(double) * static_cast<size_t>(b - a));
    if (targets->upper != nullptr) std::memset(targets->upper + a, 0, sizeof(double) * static_cast<size_t>(b - a));
    if (targets->members != nullptr)
      std::memset(targets->members + a, 0, sizeof(int32_t) * static_cast<size_t>(b - a));
  }
}

std::vector<_SPARSE_VECTOR*> given_columns(int32_t given_count, std::vector<_GIVEN_CONTRIBUTION>* c) {
  std::stable_sort(c->begin(), c->end(), [](const _GIVEN_CONTRIBUTION& a, const _GIVEN_CONTRIBUTION& b) {
    return a.given != b.given ? a.given < b.given : a.unknown < b.unknown;
  });
  std::vector<_SPARSE_VECTOR*> columns(static_cast<size_t>(given_count), nullptr);
  size_t k = 0;
  for (int32_t g = 0; g < given_count; ++g) {
    size_t end = k;
    int32_t distinct = 0;
    for (; end < c->size() && (*c)[end].given == g; ++end)
      if (end == k || (*c)[end].unknown != (*c)[end - 1].unknown) ++distinct;
    _SPARSE_VECTOR* v = create_sparse_vector(distinct);
    int32_t m = -1;
    for (size_t p = k; p < end; ++p) {
      if (p == k || (*c)[p].unknown != (*c)[p - 1].unknown) v->index[++m] = (*c)[p].unknown;
      v->value[m] += (*c)[p].value;
    }
    columns[g] = v;
    k = end;
  }
  QVX_CHECK(k == c->size());
  return columns;
}
