// Sorting and bisection over int32 arrays.
#pragma once

#include <cstdint>

// Sorts n values ascending in place.
void sort_ints(int32_t n, int32_t* values);

// Reorders index[0 .. n-1] so that values[index[i]] ascend; equal keys may
// come in any order. Every index must address values.
void sort_indices_by_value(int32_t n, int32_t* index, const int32_t* values);

// The position of key in the ascending array, or -1 when it is absent or
// n <= 0.
int32_t binary_search_int(int32_t n, const int32_t* values, int32_t key);
