// Batched parallel scatter of element-matrix records.
#include "matrix/assembly_engine.h"

#include <omp.h>

#include <algorithm>
#include <exception>

#include "basic/failure.h"
#include "matrix/element_matrix_file.h"

namespace {

constexpr int64_t BATCH_VALUES = int64_t{1} << 22;
constexpr int32_t BATCH_RECORDS = 1 << 16;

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

void assemble_element_section(_BLOCKED_FILE* file, int32_t last, int32_t capacity, RECORD_SCATTER scatter,
                              const void* context, _ASSEMBLY_TARGETS* targets, int32_t threads,
                              std::vector<_GIVEN_CONTRIBUTION>* given) {
  if (threads < 1) threads = 1;
  const int32_t ranges = targets->nnz > 0 ? threads : 1;
  // Grows to one batch at most; small files never take the full batch.
  std::vector<double> values;
  std::vector<Record> records;
  records.reserve(BATCH_RECORDS);
  std::vector<std::vector<_ASSEMBLY_CONTRIBUTION>> buckets(static_cast<size_t>(threads) * ranges);
  std::vector<std::vector<_GIVEN_CONTRIBUTION>> given_parts(threads);
  bool more = true;
  while (more) {
    records.clear();
    int64_t used = 0;
    while (used < BATCH_VALUES && static_cast<int32_t>(records.size()) < BATCH_RECORDS) {
      Record r{0, 0, used};
      if (values.size() < static_cast<size_t>(used + capacity))
        values.resize(std::max(values.size() * 2, static_cast<size_t>(used + capacity)));
      if (!read_element_matrix_record(file, last, values.data() + used, capacity, &r.number, &r.count)) {
        more = false;
        break;
      }
      records.push_back(r);
      used += r.count;
    }
    const int64_t count = static_cast<int64_t>(records.size());
    if (count == 0) break;
    std::exception_ptr failure;
#pragma omp parallel num_threads(threads)
    {
      const int32_t team = omp_get_num_threads();
      const int32_t t = omp_get_thread_num();
      try {
        _ASSEMBLY_SINK sink{&buckets[static_cast<size_t>(t) * ranges], ranges, targets->nnz, &given_parts[t]};
        const int64_t chunk = (count + team - 1) / team;
        const int64_t first = std::min<int64_t>(t * chunk, count), end = std::min<int64_t>((t + 1) * chunk, count);
        for (int64_t k = first; k < end; ++k)
          scatter(records[k].number, records[k].count, values.data() + records[k].offset, &sink, context);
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
