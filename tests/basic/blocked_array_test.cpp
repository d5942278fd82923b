/*
 * Exercises a pool that hands out runs of zeroed elements from chained blocks, an array that grows
 * inside such a pool, and bit access on 32-bit words. The block tests fill a block, force a new
 * one and ask for more than a block holds, reading first_block and left to see which block served
 * the request. The array tests then append through the same pool. Elements are given back by
 * freeing the pool, not one by one.
 */
#include "basic/blocked_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Record {
  int64_t a;
  int64_t b;
};

// Each block begins with the pointer to the next block, so reading a block as void** follows the
// chain; an unused pool gives 0.
int chain_length(const _BLOCKED_ARRAY* pool) {
  int n = 0;
  for (void* block = pool->first_block; block != nullptr; block = *static_cast<void**>(block)) ++n;
  return n;
}

TEST(BlockedArray, FortyThousandRequestsFitOneBlock) {
  _BLOCKED_ARRAY* pool = create_blocked_array(sizeof(Record));
  EXPECT_EQ(pool->first_block, nullptr);
  Record* first = static_cast<Record*>(blocked_array_alloc(pool, 1));
  Record* previous = first;
  for (int i = 1; i < BLOCKED_ARRAY_BLOCK_ELEMENTS; ++i) {
    Record* next = static_cast<Record*>(blocked_array_alloc(pool, 1));
    EXPECT_EQ(next, previous + 1);
    previous = next;
  }
  EXPECT_EQ(chain_length(pool), 1);
  // The loop used up the block exactly, so even one more element has to open a second block.
  blocked_array_alloc(pool, 1);
  EXPECT_EQ(chain_length(pool), 2);
  free_blocked_array(&pool);
  EXPECT_EQ(pool, nullptr);
  free_blocked_array(&pool);  // null holder: nothing happens
}

TEST(BlockedArray, RequestThatDoesNotFitStartsNewBlockAndElementsAreZero) {
  _BLOCKED_ARRAY* pool = create_blocked_array(sizeof(Record));
  blocked_array_alloc(pool, BLOCKED_ARRAY_BLOCK_ELEMENTS - 10);
  EXPECT_EQ(pool->left, 10);
  Record* r = static_cast<Record*>(blocked_array_alloc(pool, 11));
  EXPECT_EQ(chain_length(pool), 2);
  // The 11 elements come whole from the new block; left now describes that block, not the 10
  // elements passed over.
  EXPECT_EQ(pool->left, BLOCKED_ARRAY_BLOCK_ELEMENTS - 11);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(r[i].a + r[i].b, 0);
  free_blocked_array(&pool);
}

TEST(BlockedArray, OversizedRequestGetsItsOwnBlock) {
  _BLOCKED_ARRAY* pool = create_blocked_array(sizeof(int32_t));
  int32_t* small = static_cast<int32_t*>(blocked_array_alloc(pool, 5));
  const int32_t n = 3 * BLOCKED_ARRAY_BLOCK_ELEMENTS;
  int32_t* big = static_cast<int32_t*>(blocked_array_alloc(pool, n));
  for (int32_t i = 0; i < n; ++i) big[i] = i;  // the whole range is ours
  int32_t* after = static_cast<int32_t*>(blocked_array_alloc(pool, 1));
  EXPECT_EQ(after, small + 5);  // the current block keeps serving
  EXPECT_EQ(big[n - 1], n - 1);
  free_blocked_array(&pool);
}

TEST(PoolArray, AppendKeepsOldElementsAndGrowsLinearly) {
  _BLOCKED_ARRAY* pool = create_pool(sizeof(int32_t));
  _POOL_ARRAY array = {0, nullptr};
  int32_t* two = static_cast<int32_t*>(pool_array_append(pool, &array, 2));
  two[0] = 7;
  two[1] = 8;
  int32_t* three = static_cast<int32_t*>(pool_array_append(pool, &array, 3));
  EXPECT_EQ(array.count, 5);
  // The return value points at the first new element, not at the array start: after 2 elements,
  // the next 3 begin at index 2.
  EXPECT_EQ(three, static_cast<int32_t*>(array.elements) + 2);
  EXPECT_EQ(static_cast<int32_t*>(array.elements)[0], 7);
  EXPECT_EQ(static_cast<int32_t*>(array.elements)[1], 8);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(static_cast<int32_t*>(array.elements)[i], 0);
  free_pool(&pool);

  // One-at-a-time appends of 100,000 elements: beyond one block, and the
  // pool storage stays within a small multiple of the array itself.
  pool = create_pool(sizeof(int32_t));
  _POOL_ARRAY grown = {0, nullptr};
  const int32_t n = 100000;
  for (int32_t i = 0; i < n; ++i) *static_cast<int32_t*>(pool_array_append(pool, &grown, 1)) = i;
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(static_cast<int32_t*>(grown.elements)[i], i);
  // Copying the array on every append would use 100,000 * 100,001 / 2 = 5,000,050,000 elements, so
  // a short chain shows that most appends reuse spare room.
  EXPECT_LE(chain_length(pool), 8);
  free_pool(&pool);
}

TEST(BitArray, MostSignificantBitFirst) {
  uint32_t words[2] = {0, 0};
  bit_set(words, 0, 1);
  EXPECT_EQ(words[0], 0x80000000u);
  bit_set(words, 33, 1);
  // Bit 33 is bit 1 of word 1 counted from the top, which is 31 - 1 = 30 from the bottom.
  EXPECT_EQ(words[1], 1u << 30);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bit_test(words, i), (i == 0 || i == 33) ? 1 : 0);
  bit_set(words, 0, 0);
  EXPECT_EQ(words[0], 0u);
}

}  // namespace
