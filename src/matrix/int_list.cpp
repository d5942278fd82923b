// Growable integer lists of unknown numbers collected per clique.
#include <cstdlib>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "matrix/matrix_profile.h"
#include "potential/unknown_list.h"

// Keeps integers in a heap array that doubles when an append finds it full, and fills it from
// unknown records. A list starts with a positive capacity, because doubling 0 would never make
// room. The collectors append the unknowns whose code matches, in record order and with duplicates
// kept. Clearing resets only the count, so the same buffer serves the next collection.
_INT_LIST* int_list_create(int32_t capacity) {
  QVX_CHECK(capacity > 0);
  _INT_LIST* list = QVX_CALLOC(_INT_LIST, 1);
  list->items = int_calloc(static_cast<size_t>(capacity), __FILE__, __LINE__);
  list->capacity = capacity;
  return list;
}

void int_list_clear(_INT_LIST* list) { list->count = 0; }

int int_list_free(_INT_LIST* list) {
  if (list == nullptr) return 0;
  free_and_null(&list->items);
  std::free(list);
  return 0;
}

void int_list_append(_INT_LIST* list, int32_t value) {
  if (list->count == list->capacity) {
    // Doubled in 64 bits so the limit test sees the true size: 2 * 1073741824 = 2147483648 exceeds
    // INT32_MAX and is caught instead of wrapping to a negative capacity.
    const int64_t grown = 2 * static_cast<int64_t>(list->capacity);
    if (grown > INT32_MAX) fail_runtime_error("Integer list exceeds 2**31 entries.\n");
    list->items = static_cast<int32_t*>(
        checked_realloc(list->items, static_cast<size_t>(grown) * sizeof(int32_t), __FILE__, __LINE__));
    list->capacity = static_cast<int32_t>(grown);
  }
  list->items[list->count++] = value;
}

void int_list_add_unknowns(const _UNKNOWN_LIST* unknowns, int32_t code, _INT_LIST* list) {
  int_list_add_unknowns_offset(unknowns, code, list, 0);
}

void int_list_add_unknowns_offset(const _UNKNOWN_LIST* unknowns, int32_t code, _INT_LIST* list,
                                  int32_t offset) {
  if (unknowns == nullptr || unknowns->links == nullptr) return;
  for (uint32_t k = 0; k < unknowns->count; ++k)
    if (unknowns->links[k].code == code) int_list_append(list, unknowns->links[k].unknown - offset);
}

void int_list_add_unknown_triples(const _UNKNOWN_LIST* unknowns, int32_t code, _INT_LIST* list) {
  if (unknowns == nullptr || unknowns->triples == nullptr) return;
  for (uint32_t k = 0; k < unknowns->count; ++k) {
    const _UNKNOWN_TRIPLE& triple = unknowns->triples[k];
    if (triple.code != code) continue;
    // A matching triple contributes its three unknowns in component order, without the offset that
    // links can have.
    for (int d = 0; d < 3; ++d) int_list_append(list, triple.unknown[d]);
  }
}
