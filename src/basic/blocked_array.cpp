// Block pools, growable pool arrays and bit arrays.
#include "basic/blocked_array.h"

#include <cstring>

#include "basic/allocation.h"
#include "basic/failure.h"

// Serves zero-filled records out of chained calloc blocks, builds growable arrays on top of such
// pools, and packs flags into 32-bit words. A pool keeps the chain head for freeing and, apart
// from it, a current block with a free-space cursor for serving. pool_array_append takes its
// storage from blocked_array_alloc, so outgrown storage stays in the chain until
// free_blocked_array walks it. The bit functions do not depend on the pools.
int32_t bit_word_width = 32;

// A block is a 16-byte header whose first word links to the next block,
// followed by the elements.
static constexpr size_t BLOCK_HEADER_BYTES = 16;

static void* new_block(const _BLOCKED_ARRAY* pool, int32_t elements) {
  // Widened before the product: 40000 elements of 60000 bytes are 2.4e9 bytes, more than an int32
  // holds.
  const size_t bytes =
      BLOCK_HEADER_BYTES + static_cast<size_t>(elements) * pool->element_size;
  return checked_calloc(1, bytes, __FILE__, __LINE__);
}

static void** block_link(void* block) { return static_cast<void**>(block); }

static char* block_elements(void* block) {
  return static_cast<char*>(block) + BLOCK_HEADER_BYTES;
}

_BLOCKED_ARRAY* create_blocked_array(int32_t element_size) {
  QVX_CHECK(element_size > 0);
  _BLOCKED_ARRAY* pool = QVX_CALLOC(_BLOCKED_ARRAY, 1);
  pool->element_size = element_size;
  return pool;
}

_BLOCKED_ARRAY* create_pool(int32_t element_size) {
  return create_blocked_array(element_size);
}

void* blocked_array_alloc(_BLOCKED_ARRAY* pool, int32_t n) {
  QVX_CHECK(n > 0);
  if (n > BLOCKED_ARRAY_BLOCK_ELEMENTS) {
    // An oversized request gets a block of its own at the head of the chain;
    // the current block keeps serving the ordinary requests.
    void* block = new_block(pool, n);
    *block_link(block) = pool->first_block;
    pool->first_block = block;
    // As the current block it still has left = 0, so the next ordinary request opens a regular
    // block and links it behind this one.
    if (pool->current_block == nullptr) pool->current_block = block;
    return block_elements(block);
  }
  // A request is never split over two blocks: with left = 3 and n = 5 the 3 elements stay unused,
  // and the new block is left with 39995.
  if (pool->left < n) {
    void* block = new_block(pool, BLOCKED_ARRAY_BLOCK_ELEMENTS);
    if (pool->current_block == nullptr) {
      pool->first_block = block;
    } else {
      *block_link(block) = *block_link(pool->current_block);
      *block_link(pool->current_block) = block;
    }
    pool->current_block = block;
    pool->next_free = block_elements(block);
    pool->left = BLOCKED_ARRAY_BLOCK_ELEMENTS;
  }
  char* elements = pool->next_free;
  pool->next_free += static_cast<size_t>(n) * pool->element_size;
  pool->left -= n;
  return elements;
}

void free_blocked_array(_BLOCKED_ARRAY** holder) {
  _BLOCKED_ARRAY* pool = *holder;
  if (pool == nullptr) return;
  void* block = pool->first_block;
  while (block != nullptr) {
    // The link lies inside the block, so it has to be read before the block is freed.
    void* next = *block_link(block);
    std::free(block);
    block = next;
  }
  free_and_null(holder);
}

void free_pool(_BLOCKED_ARRAY** holder) { free_blocked_array(holder); }

static int32_t storage_capacity(int32_t count) {
  // Room reserved for an array of count elements: the next power of two.
  int32_t capacity = 1;
  while (capacity < count) capacity *= 2;
  return capacity;
}

void* pool_array_append(_BLOCKED_ARRAY* pool, _POOL_ARRAY* array, int32_t n) {
  QVX_CHECK(n > 0);
  const int32_t old_count = array->count;
  const size_t element_size = pool->element_size;
  const int64_t new_count = static_cast<int64_t>(old_count) + n;
  // Keeps the doubling in storage_capacity within int32: the largest count allowed, 1073741823,
  // rounds up to 2^30.
  QVX_CHECK(new_count <= INT32_MAX / 2);
  // The capacity is not stored but derived from count, so count must not be changed elsewhere.
  // With 5 elements there is room for 8: appending 3 stays in place, appending 4 makes 9 and moves
  // the array to room for 16.
  if (old_count == 0 || new_count > storage_capacity(old_count)) {
    const int32_t capacity = storage_capacity(static_cast<int32_t>(new_count));
    char* storage = static_cast<char*>(blocked_array_alloc(pool, capacity));
    if (old_count > 0)
      std::memcpy(storage, array->elements, old_count * element_size);
    array->elements = storage;
  }
  array->count = static_cast<int32_t>(new_count);
  return static_cast<char*>(array->elements) + old_count * element_size;
}

int32_t bit_test(const uint32_t* words, int32_t i) {
  const uint32_t word = words[i / bit_word_width];
  // For i = 35 the word is 1 and the position 31 - 3 = 28.
  const int32_t position = bit_word_width - 1 - i % bit_word_width;
  return static_cast<int32_t>((word >> position) & 1u);
}

void bit_set(uint32_t* words, int32_t i, int32_t flag) {
  uint32_t& word = words[i / bit_word_width];
  const uint32_t mask = 1u << (bit_word_width - 1 - i % bit_word_width);
  if (flag != 0)
    word |= mask;
  else
    word &= ~mask;
}
