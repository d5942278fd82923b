// Block pools of fixed-size records, growable arrays kept inside a pool, and
// bit arrays of 32-bit words.
//
// A pool hands out zero-filled records from blocks of 40,000 records; records
// are never released singly and stay in place until the whole pool is freed.
#pragma once

#include <cstdint>

constexpr int32_t BLOCKED_ARRAY_BLOCK_ELEMENTS = 40000;

struct _BLOCKED_ARRAY {
  void* first_block;    // head of the block chain; null until the first request
  void* current_block;  // block that requests are served from
  int32_t left;         // elements still free at the end of the current block
  char* next_free;      // first free element of the current block
  int32_t element_size; // bytes per element, fixed at creation
};

// A pool of element_size-byte records; no block is allocated yet.
_BLOCKED_ARRAY* create_blocked_array(int32_t element_size);

// n consecutive zero-filled elements. A request that does not fit the current
// block starts a new block (the tail of the old one is abandoned); a request
// larger than a block gets a block of its own. n < 1 is a program fault.
void* blocked_array_alloc(_BLOCKED_ARRAY* pool, int32_t n);

// Frees every block and the pool record, and clears the holder (null is a
// no-op).
void free_blocked_array(_BLOCKED_ARRAY** holder);

// The same two operations under the names the unknown-list code uses.
_BLOCKED_ARRAY* create_pool(int32_t element_size);
void free_pool(_BLOCKED_ARRAY** holder);

// A growable array whose elements live in a pool. Its storage holds room for
// the next power of two of count elements, so appends cost amortised
// constant pool storage per element.
struct _POOL_ARRAY {
  int32_t count;
  void* elements;
};

// Grows the array by n elements (zero-filled) and returns the first new one.
// The array may move; earlier element addresses become stale.
void* pool_array_append(_BLOCKED_ARRAY* pool, _POOL_ARRAY* array, int32_t n);

// Bit i lives in word i / 32 at bit position 31 - i % 32 (bit 0 is the most
// significant bit of word 0). The caller owns the words; no bound check.
extern int32_t bit_word_width;
int32_t bit_test(const uint32_t* words, int32_t i);
void bit_set(uint32_t* words, int32_t i, int32_t flag);
