// The layout of the head-ordered blocks: the heads of the thread blocks
// (contiguous row ranges; the heads themselves are split by compact
// partitions), their phases, lists and pulls, and the copy kept for the
// solve after a factorisation.
#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "solver/compact_partition.h"
#include "solver/head_ordered_blocks.h"

namespace {

size_t at_least_one(int64_t count) { return static_cast<size_t>(std::max<int64_t>(count, 1)); }

// Heads are split further while more than n / (kFinalShare blocks) of them
// are left, in at most kMaxPhases phases; the rest is one group.
constexpr int32_t kFinalShare = 8;
constexpr int32_t kMaxPhases = 6;

// Rows of set (ascending) that couple to an earlier row of set in another
// block of part (indexed like set); local maps rows to their index in set
// (-1 elsewhere). With part null: the blocks of block_of.
std::vector<int32_t> rows_reaching_other_blocks(const std::vector<int32_t>& set,
                                                const std::vector<int32_t>& local,
                                                const int32_t* part, const int32_t* rowptr,
                                                const int32_t* counts, const int32_t* cols) {
  std::vector<int32_t> reaching;
  for (size_t s = 0; s < set.size(); ++s) {
    const int32_t i = set[s];
    for (int32_t k = rowptr[i]; k < rowptr[i] + counts[i]; ++k) {
      const int32_t c = local[static_cast<size_t>(cols[k] - 1)];
      if (c >= 0 && part[c] != part[s]) {
        reaching.push_back(i);
        break;
      }
    }
  }
  return reaching;
}

// Compact partition of the graph the pattern induces on set (ascending
// rows; local as above) into blocks parts, indexed like set.
std::vector<int32_t> partition_of_subset(const std::vector<int32_t>& set,
                                         const std::vector<int32_t>& local, const int32_t* rowptr,
                                         const int32_t* counts, const int32_t* cols,
                                         int32_t blocks) {
  const size_t m = set.size();
  std::vector<int32_t> sub_rowptr(m + 1, 0), sub_counts(m, 0), sub_cols;
  for (size_t s = 0; s < m; ++s) {
    const int32_t i = set[s];
    for (int32_t k = rowptr[i]; k < rowptr[i] + counts[i]; ++k) {
      const int32_t c = local[static_cast<size_t>(cols[k] - 1)];
      if (c >= 0) {
        sub_cols.push_back(c + 1);
        ++sub_counts[s];
      }
    }
    sub_rowptr[s + 1] = static_cast<int32_t>(sub_cols.size());
  }
  std::vector<int32_t> part(at_least_one(static_cast<int64_t>(m)), 0);
  compact_row_partition(static_cast<int32_t>(m), sub_rowptr.data(), sub_counts.data(),
                        sub_cols.data(), blocks, part.data());
  return part;
}

// The first row of each of blocks contiguous slabs (blocks + 1 entries, the
// last n) whose largest body is the smallest one can have. A row of the
// slab starting at f is a head when its first (lowest) column lies before
// f. Slab after slab takes rows until its body holds the target; the
// smallest target for which the last slab's body stays within it is found
// by bisection (the equal slabs' size always is one).
std::vector<int32_t> balanced_slab_starts(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                          const int32_t* cols, int32_t blocks) {
  std::vector<int32_t> first(static_cast<size_t>(blocks) + 1, std::max(n, 0));
  first[0] = 0;
  auto body_row = [&](int32_t i, int32_t slab_first) {
    return counts[i] == 0 || cols[rowptr[i]] - 1 >= slab_first;
  };
  // Fills first for the target; true when the last slab's body fits it.
  auto fill = [&](int64_t target) {
    int32_t i = 0;
    for (int32_t t = 0; t + 1 < blocks; ++t) {
      const int32_t f = i;
      int64_t body = 0;
      while (i < n && body < target) body += body_row(i++, f) ? 1 : 0;
      first[static_cast<size_t>(t) + 1] = i;
    }
    int64_t last = 0;
    for (int32_t k = i; k < n; ++k) last += body_row(k, i) ? 1 : 0;
    return last <= target;
  };
  int64_t low = 0, high = (static_cast<int64_t>(std::max(n, 0)) + blocks - 1) / blocks;
  while (high - low > 1) {
    const int64_t middle = (low + high) / 2;
    if (fill(middle))
      high = middle;
    else
      low = middle;
  }
  fill(high);
  first[static_cast<size_t>(blocks)] = std::max(n, 0);
  return first;
}

// One entry of a head's list before sorting.
struct _ENTRY {
  int32_t key, row, position;
};

}  // namespace

_BLOCK_HEADS* create_block_heads(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                 const int32_t* cols, int32_t blocks) {
  if (blocks < 1) blocks = 1;
  // Contiguous ranges of the rows: the unknowns come numbered front by
  // front, so each block sweeps its own stretch of the vectors and the
  // factor. On the iron-block models these slabs beat a compact partition
  // of the same pattern at every thread count with as few iterations: the
  // scattered rows of compact blocks cost more per sweep than their fewer
  // heads save, and the phases of the heads keep every coupling either way.
  // With the sweeps on a vector in sweep order, 16 compact blocks of the
  // 473k rows of iron-block m still held 20 % heads (8 slabs: 22 %) and
  // took 1.3 to 2 times the slabs' time per iteration: inside a front the
  // numbering does not follow space, so a compact block's rows lie one by
  // one among the other blocks' and every residual and result is a cache
  // line of its own (runs of 8 to 128 rows kept together gave 51 to 64 %
  // heads).
  //
  // The slabs are sized so that their bodies, which all blocks sweep at
  // once, are equal: the first slab has no heads, each later one loses
  // about a front to them, and equal slabs left the first body 1.24 times
  // the mean at 16 blocks (2.1M rows), the other blocks waiting for it.
  const std::vector<int32_t> first = balanced_slab_starts(n, rowptr, counts, cols, blocks);
  std::vector<int32_t> block_of(at_least_one(n), 0);
  for (int32_t t = 0; t < blocks; ++t)
    for (int32_t i = first[static_cast<size_t>(t)]; i < first[static_cast<size_t>(t) + 1]; ++i)
      block_of[static_cast<size_t>(i)] = t;
  return create_block_heads_of_partition(n, rowptr, counts, cols, blocks, block_of.data());
}

_BLOCK_HEADS* create_block_heads_of_partition(int32_t n, const int32_t* rowptr,
                                              const int32_t* counts, const int32_t* cols,
                                              int32_t blocks, const int32_t* block_of) {
  if (blocks < 1) blocks = 1;
  const size_t nb = static_cast<size_t>(blocks);
  _BLOCK_HEADS* h = QVX_CALLOC(_BLOCK_HEADS, 1);
  h->n = n;
  h->blocks = blocks;
  h->block_of = QVX_CALLOC(int32_t, at_least_one(n));
  std::copy(block_of, block_of + std::max(n, 0), h->block_of);
  h->head_index = QVX_CALLOC(int32_t, at_least_one(n));
  h->body_first = QVX_CALLOC(int32_t, nb + 1);
  // A row coupled to an earlier row of another block is a head: every body
  // row then couples only inside its block or to heads. Heads on the later
  // side keep the elimination closest to the rows' own order.
  std::vector<int32_t> all(static_cast<size_t>(std::max(n, 0))), group_of(all.size(), -1);
  for (int32_t i = 0; i < n; ++i) all[static_cast<size_t>(i)] = i;
  std::vector<int32_t> set =
      rows_reaching_other_blocks(all, all, h->block_of, rowptr, counts, cols);
  // Phases of the heads: the heads are partitioned again, their rows that
  // reach an earlier head of another part go on to the next phase and the
  // others are the phase's group of their part; the last phase is one
  // group. Rows of one phase in different groups never couple.
  std::vector<int32_t> local(all.size(), -1);
  int32_t phase = 0;
  const size_t final_size = static_cast<size_t>(n / (kFinalShare * blocks));
  while (!set.empty()) {
    if (set.size() <= final_size || phase == kMaxPhases - 1 || blocks == 1) {
      for (int32_t i : set) group_of[static_cast<size_t>(i)] = phase * blocks;
      ++phase;
      break;
    }
    for (size_t s = 0; s < set.size(); ++s)
      local[static_cast<size_t>(set[s])] = static_cast<int32_t>(s);
    const std::vector<int32_t> part = partition_of_subset(set, local, rowptr, counts, cols, blocks);
    std::vector<int32_t> next =
        rows_reaching_other_blocks(set, local, part.data(), rowptr, counts, cols);
    for (int32_t i : next) local[static_cast<size_t>(i)] = -2;
    for (size_t s = 0; s < set.size(); ++s) {
      const size_t i = static_cast<size_t>(set[s]);
      if (local[i] != -2) group_of[i] = phase * blocks + part[s];
      local[i] = -1;
    }
    ++phase;
    set.swap(next);
  }
  h->phases = phase;
  const size_t groups = static_cast<size_t>(phase) * nb;
  h->group_first = QVX_CALLOC(int32_t, groups + 1);
  for (int32_t i = 0; i < n; ++i) {
    if (group_of[static_cast<size_t>(i)] >= 0)
      ++h->group_first[group_of[static_cast<size_t>(i)] + 1];
    else
      ++h->body_first[h->block_of[i] + 1];
  }
  for (size_t g = 0; g < groups; ++g) h->group_first[g + 1] += h->group_first[g];
  for (size_t t = 0; t < nb; ++t) h->body_first[t + 1] += h->body_first[t];
  const int32_t head_count = h->group_first[groups];
  h->head_rows = QVX_CALLOC(int32_t, at_least_one(head_count));
  h->head_group = QVX_CALLOC(int32_t, at_least_one(head_count));
  h->body_rows = QVX_CALLOC(int32_t, at_least_one(n - head_count));
  {
    std::vector<int32_t> next_head(h->group_first, h->group_first + groups);
    std::vector<int32_t> next_body(h->body_first, h->body_first + nb);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t g = group_of[static_cast<size_t>(i)];
      if (g >= 0) {
        const int32_t rank = next_head[static_cast<size_t>(g)]++;
        h->head_index[i] = rank;
        h->head_rows[rank] = i;
        h->head_group[rank] = g;
      } else {
        h->head_index[i] = -1;
        h->body_rows[next_body[static_cast<size_t>(h->block_of[i])]++] = i;
      }
    }
  }
  auto key_of = [&](int32_t row) { return h->head_index[row] < 0 ? row : n + h->head_index[row]; };
  // Lists: of the two rows of a pair with a head, the later eliminated one
  // lists the earlier.
  h->list_start = QVX_CALLOC(int32_t, static_cast<size_t>(head_count) + 1);
  // visit(later, earlier, position) for every stored pair with a head.
  auto for_each_head_pair = [&](auto visit) {
    for (int32_t i = 0; i < n; ++i)
      for (int32_t k = rowptr[i]; k < rowptr[i] + counts[i]; ++k) {
        const int32_t c = cols[k] - 1;
        if (h->head_index[i] < 0 && h->head_index[c] < 0) continue;
        if (key_of(c) < key_of(i))
          visit(i, c, k);
        else
          visit(c, i, k);
      }
  };
  for_each_head_pair([&](int32_t later, int32_t earlier, int32_t) {
    const int32_t gl = group_of[static_cast<size_t>(later)];
    const int32_t ge = group_of[static_cast<size_t>(earlier)];
    if (ge >= 0 && ge != gl && ge / blocks == gl / blocks)
      fail_logic_error("Block heads: rows " + std::to_string(later + 1) + " and " +
                       std::to_string(earlier + 1) + " couple in one phase.\n");
    ++h->list_start[h->head_index[later] + 1];
  });
  for (int32_t a = 0; a < head_count; ++a) h->list_start[a + 1] += h->list_start[a];
  const int32_t entries = h->list_start[head_count];
  std::vector<_ENTRY> list(at_least_one(entries));
  {
    std::vector<int32_t> next(h->list_start, h->list_start + head_count);
    for_each_head_pair([&](int32_t later, int32_t earlier, int32_t k) {
      list[static_cast<size_t>(next[static_cast<size_t>(h->head_index[later])]++)] = {
          key_of(earlier), earlier, k};
    });
  }
  h->list_key = QVX_CALLOC(int32_t, at_least_one(entries));
  h->list_row = QVX_CALLOC(int32_t, at_least_one(entries));
  h->list_position = QVX_CALLOC(int32_t, at_least_one(entries));
  for (int32_t a = 0; a < head_count; ++a) {
    std::sort(list.begin() + h->list_start[a], list.begin() + h->list_start[a + 1],
              [](const _ENTRY& u, const _ENTRY& v) { return u.key < v.key; });
    for (int32_t e = h->list_start[a]; e < h->list_start[a + 1]; ++e) {
      h->list_key[e] = list[static_cast<size_t>(e)].key;
      h->list_row[e] = list[static_cast<size_t>(e)].row;
      h->list_position[e] = list[static_cast<size_t>(e)].position;
    }
  }
  // Pulls: every list entry but those of a head's own group, at the slot
  // of its row: its group for a head, groups + its block for a body row.
  const size_t slots = groups + nb;
  h->pull_start = QVX_CALLOC(int32_t, slots + 1);
  auto pull_slot = [&](int32_t a, int32_t e) {
    const int32_t row = h->list_row[e];
    if (h->head_index[row] < 0) return static_cast<int32_t>(groups) + h->block_of[row];
    const int32_t g = h->head_group[h->head_index[row]];
    return g == h->head_group[a] ? -1 : g;
  };
  for (int32_t a = 0; a < head_count; ++a)
    for (int32_t e = h->list_start[a]; e < h->list_start[a + 1]; ++e) {
      const int32_t slot = pull_slot(a, e);
      if (slot >= 0) ++h->pull_start[slot + 1];
    }
  for (size_t q = 0; q < slots; ++q) h->pull_start[q + 1] += h->pull_start[q];
  const int32_t pulls = h->pull_start[slots];
  h->pull_target = QVX_CALLOC(int32_t, at_least_one(pulls));
  h->pull_source = QVX_CALLOC(int32_t, at_least_one(pulls));
  h->pull_position = QVX_CALLOC(int32_t, at_least_one(pulls));
  std::vector<int32_t> next(h->pull_start, h->pull_start + slots);
  for (int32_t a = 0; a < head_count; ++a)
    for (int32_t e = h->list_start[a]; e < h->list_start[a + 1]; ++e) {
      const int32_t slot = pull_slot(a, e);
      if (slot < 0) continue;
      const int32_t q = next[static_cast<size_t>(slot)]++;
      h->pull_target[q] = h->list_row[e];
      h->pull_source[q] = h->head_rows[a];
      h->pull_position[q] = h->list_position[e];
    }
  return h;
}

namespace {

// The kept heads and what they were built from.
struct _SHARED_HEADS {
  _BLOCK_HEADS* heads;
  int32_t n, blocks;
  const int32_t* rowptr;
  const int32_t* counts;
  const int32_t* cols;
  uint64_t checksum;
};
_SHARED_HEADS shared{};

// Sum over the rows of a mix of the row, its start, count and columns:
// changes with any entry, the same for any thread count.
uint64_t pattern_checksum(int32_t n, const int32_t* rowptr, const int32_t* counts,
                          const int32_t* cols) {
  auto mix = [](uint64_t v) {
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    return v;
  };
  uint64_t sum = 0;
#pragma omp parallel for reduction(+ : sum) schedule(static)
  for (int32_t i = 0; i < n; ++i) {
    uint64_t row = mix((static_cast<uint64_t>(i) << 32) ^ static_cast<uint32_t>(rowptr[i])) +
                   mix(static_cast<uint64_t>(static_cast<uint32_t>(counts[i])) + 0x9e37u);
    for (int32_t k = rowptr[i]; k < rowptr[i] + counts[i]; ++k)
      row += mix((static_cast<uint64_t>(k) << 32) ^ static_cast<uint32_t>(cols[k]));
    sum += row;
  }
  return sum;
}

}  // namespace

const _BLOCK_HEADS* shared_block_heads(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                       const int32_t* cols, int32_t blocks) {
  if (blocks < 1) blocks = 1;
  const uint64_t checksum = pattern_checksum(n, rowptr, counts, cols);
  if (shared.heads != nullptr && shared.n == n && shared.blocks == blocks &&
      shared.rowptr == rowptr && shared.counts == counts && shared.cols == cols &&
      shared.checksum == checksum)
    return shared.heads;
  free_shared_block_heads();
  shared = {create_block_heads(n, rowptr, counts, cols, blocks),
            n,
            blocks,
            rowptr,
            counts,
            cols,
            checksum};
  return shared.heads;
}

void free_shared_block_heads() {
  free_block_heads(&shared.heads);
  shared = _SHARED_HEADS{};
}

void free_block_heads(_BLOCK_HEADS** heads) {
  if (heads == nullptr || *heads == nullptr) return;
  _BLOCK_HEADS* h = *heads;
  for (int32_t* p :
       {h->block_of, h->body_first, h->body_rows, h->head_index, h->head_rows, h->head_group,
        h->group_first, h->list_start, h->list_key, h->list_row, h->list_position, h->pull_start,
        h->pull_target, h->pull_source, h->pull_position})
    std::free(p);
  std::free(h);
  *heads = nullptr;
}
