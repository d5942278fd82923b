// Contiguous row blocks of the parallel solver kernels: one block per thread.
#pragma once

#include <algorithm>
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
// count; a team takes several blocks per thread. Used by the block ICCG and
// the complex ICCG when factor_blocks_by_size is set (io/thread_settings.h),
// and always by the threaded ILU-BiCGSTAB, real and complex, and by the
// sums of the complex BiCG.
inline int32_t factor_block_count(int32_t n) {
  int32_t blocks = 1;
  while (blocks < kMostFactorBlocks &&
         static_cast<int64_t>(n) >= static_cast<int64_t>(2 * blocks) * kFactorBlockRows)
    blocks *= 2;
  return blocks;
}
