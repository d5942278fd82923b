// The slot of an evaluation point in the per-point state stores of the
// hysteresis models and the demagnetizable magnets, which lay their records
// out element by element.
#pragma once

#include <cstdint>

struct _V_ELEMENT;

// The slot of element's point (u, v, w) in a store over the elements of
// table (first: each element's first slot, -1 for none; points: its number
// of slots), or -1 when the element or the point has none. Without
// MAT_POINTS an element holds one slot, whatever the point.
int64_t element_state_slot(const _V_ELEMENT* table, int32_t elements, const int64_t* first,
                           const int32_t* points, const _V_ELEMENT* element, double u, double v,
                           double w);
