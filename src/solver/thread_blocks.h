// Contiguous row blocks of the parallel solver kernels: one block per thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

struct _ROW_BLOCK {
  int32_t first;  // first row of the block
  int32_t end;    // one past its last row; first == end for an empty block
};

// Block t of blocks row blocks over n rows: B = ceil(n / blocks) rows each,
// every bound clipped to n, so blocks that start at or past n are empty.
inline _ROW_BLOCK thread_row_block(int32_t n, int32_t blocks, int32_t t) {
  if (n <= 0 || blocks <= 0) return {0, 0};
  const int64_t size = (static_cast<int64_t>(n) + blocks - 1) / blocks;
  const int64_t first = std::min<int64_t>(static_cast<int64_t>(t) * size, n);
  const int64_t end = std::min<int64_t>(static_cast<int64_t>(t + 1) * size, n);
  return {static_cast<int32_t>(first), static_cast<int32_t>(end)};
}

// Rows per block of the threaded incomplete factor, at least, and its most
// blocks.
constexpr int32_t kFactorBlockRows = 4096;
constexpr int32_t kMostFactorBlocks = 16;

// The block count of the threaded incomplete factor for n rows: the largest
// power of two up to kMostFactorBlocks whose blocks hold kFactorBlockRows
// rows or more, 1 for a small system. It follows from the size alone, so
// the factor, the iterations and the result are the same for any thread
// count; a team takes several blocks per thread. Used by the threaded
// ILU-BiCGSTAB, real and complex, and the sums of the complex BiCG; it
// bounds heads_factor_block_count.
inline int32_t factor_block_count(int32_t n) {
  int32_t blocks = 1;
  while (blocks < kMostFactorBlocks &&
         static_cast<int64_t>(n) >= static_cast<int64_t>(2 * blocks) * kFactorBlockRows)
    blocks *= 2;
  return blocks;
}

// A block of the factor whose heads come last holds at least
// kHeadsBlockDepth n^(2/3) of its n rows: about four fronts.
constexpr double kHeadsBlockDepth = 8.0;

// The block count of the incomplete factor whose heads come last (the
// block ICCG and the complex ICCG) for n rows: factor_block_count(n), but at
// most cbrt(n) / kHeadsBlockDepth. Its blocks are slabs of the
// level-set numbering, whose fronts hold about 2 n^(2/3) rows on a 3-D
// mesh; every block boundary turns about one front into heads, which the
// sweeps reach only through their lists, so a block is kept several fronts
// thick and the heads near a quarter of the rows. On the iron block of
// 473k rows: 8 blocks and 22 % heads, where 16 blocks gave 45 % and a
// one-thread sweep 1.2 to 1.4 times the serial one.
inline int32_t heads_factor_block_count(int32_t n) {
  const int32_t most = factor_block_count(n);
  const double limit = std::cbrt(static_cast<double>(std::max(n, 0))) / kHeadsBlockDepth;
  int32_t blocks = 1;
  while (blocks < most && 2.0 * blocks <= limit) blocks *= 2;
  return blocks;
}

// The row chunks of the products and the vector work (updates and dot
// products) of the solvers whose factor keeps its heads: those sweeps run
// over their own, fewer blocks (heads_factor_block_count), which would
// leave threads idle in the rest of an iteration. The count follows from
// n alone, so the sums, formed chunk by chunk and added in chunk order, are
// the same for any thread count.
inline int32_t vector_chunk_count(int32_t n) { return factor_block_count(n); }
