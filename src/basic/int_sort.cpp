// Integer sorting, index sorting and bisection.
#include "basic/int_sort.h"

#include <algorithm>

// Comparisons, never differences: a - b overflows for keys of opposite sign
// far apart (INT32_MIN against 1) and would order them wrongly.
void sort_ints(int32_t n, int32_t* values) {
  if (n > 1) std::sort(values, values + n);
}

void sort_indices_by_value(int32_t n, int32_t* index, const int32_t* values) {
  if (n > 1)
    std::sort(index, index + n, [values](int32_t a, int32_t b) { return values[a] < values[b]; });
}

int32_t binary_search_int(int32_t n, const int32_t* values, int32_t key) {
  int32_t low = 0, high = n - 1;
  while (low <= high) {
    const int32_t mid = low + (high - low) / 2;
    if (values[mid] == key) return mid;
    if (values[mid] < key)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return -1;
}
