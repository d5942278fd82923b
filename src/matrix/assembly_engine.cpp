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

// Bytes from the current position to the end of the file.
static int64_t bytes_left(_BLOCKED_FILE* file) {
  const int64_t here = ftello(file->stream);
  if (here < 0 || blocked_fseek(file, 0, SEEK_END) != 0) fail_corrupt_work_file(file, "cannot be positioned.");
  const int64_t end = ftello(file->stream);
  if (blocked_fseek(file, here, SEEK_SET) != 0) fail_corrupt_work_file(file, "cannot be positioned.");
  return end - here;
}

void assemble_element_section(_BLOCKED_FILE* file, int32_t last, int32_t capacity, RECORD_SCATTER scatter,
                              const void* context, _ASSEMBLY_TARGETS* targets, int32_t threads,
                              std::vector<_GIVEN_CONTRIBUTION>* given) {
  if (threads < 1) threads = 1;
  const int32_t ranges = targets->nnz > 0 ? threads : 1;
  std::vector<std::vector<_ASSEMBLY_CONTRIBUTION>> buckets(static_cast<size_t>(threads) * ranges);
  std::vector<std::vector<_GIVEN_CONTRIBUTION>> given_parts(threads);
  // The section is read in large pieces and parsed in memory: records are
  // 8-byte aligned from the head on (a record head is two int32, its values
  // float64), so the values are used where they lie.
  int64_t left = bytes_left(file);
  const int64_t chunk = std::min<int64_t>(8 * BATCH_VALUES, left);
  std::vector<double> raw(static_cast<size_t>((chunk + 7) / 8 + 1));
  int64_t filled = 0, cursor = 0;  // bytes in raw; parse position
  bool done = false;
  std::vector<Record> records;
  while (!done) {
    // Keep the unparsed tail, then read on.
    const int64_t tail = filled - cursor;
    if (tail > 0) std::memmove(raw.data(), reinterpret_cast<char*>(raw.data()) + cursor, static_cast<size_t>(tail));
    filled = tail;
    cursor = 0;
    const int64_t room = static_cast<int64_t>(raw.size()) * 8 - filled;
    const int64_t take = std::min(room, left);
    if (take > 0) blocked_fread_exact(reinterpret_cast<char*>(raw.data()) + filled, 1, static_cast<size_t>(take), file);
    filled += take;
    left -= take;
    const char* bytes = reinterpret_cast<const char*>(raw.data());
    records.clear();
    while (filled - cursor >= 4) {
      int32_t head[2];
      std::memcpy(head, bytes + cursor, 4);
      if (head[0] == -1) {
        cursor += 4;
        done = true;
        break;
      }
      if (filled - cursor < 8) break;
      std::memcpy(head + 1, bytes + cursor + 4, 4);
      check_element_matrix_record(file, head[0], head[1], last, capacity);
      const int64_t size = 8 + 8 * static_cast<int64_t>(head[1]);
      if (size > static_cast<int64_t>(raw.size()) * 8) {
        raw.resize(static_cast<size_t>(size / 8 + 1));  // a record longer than a piece
        bytes = reinterpret_cast<const char*>(raw.data());
      }
      if (filled - cursor < size) break;
      records.push_back({head[0], head[1], (cursor + 8) / 8});
      cursor += size;
    }
    if (!done && records.empty() && left == 0) fail_corrupt_work_file(file, "ends before its section end.");
    const int64_t count = static_cast<int64_t>(records.size());
    if (count == 0) continue;
    std::exception_ptr failure;
#pragma omp parallel num_threads(threads)
    {
      const int32_t team = omp_get_num_threads();
      const int32_t t = omp_get_thread_num();
      try {
        _ASSEMBLY_SINK sink{&buckets[static_cast<size_t>(t) * ranges], ranges,
                            targets->nnz > 0 ? static_cast<double>(ranges) / targets->nnz : 0.0, &given_parts[t]};
        const int64_t per = (count + team - 1) / team;
        const int64_t first = std::min<int64_t>(t * per, count), end = std::min<int64_t>((t + 1) * per, count);
        for (int64_t k = first; k < end; ++k)
          scatter(records[k].number, records[k].count, raw.data() + records[k].offset, &sink, context);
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
  }
  // Whatever was read past the section end belongs to the next section.
  if (filled > cursor && blocked_fseek(file, -(filled - cursor), SEEK_CUR) != 0)
    fail_corrupt_work_file(file, "cannot be positioned.");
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
