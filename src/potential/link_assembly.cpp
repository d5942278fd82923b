// Products of unknown lists added into profile matrices.
#include "potential/link_assembly.h"

namespace {

// Calls add(position, factor) for every pair of entries of a and b, factor
// c_i c_j f with the mirror factor f of one unknown named twice.
template <class Add>
void walk_link_pairs(const int32_t* row_start, const int32_t* columns, const _UNKNOWN_LIST* a,
                     const _UNKNOWN_LIST* b, Add add) {
  // Equal pointers, not equal contents, select the triangular walk. One list of 3 entries gives
  // the 6 pairs with j <= i; two separate lists give every pair, even if their links agree.
  const bool same = a == b;
  for (uint32_t i = 0; i < a->count; ++i) {
    const _UNKNOWN_LINK& p = a->links[i];
    const uint32_t last = same ? i + 1 : b->count;
    for (uint32_t j = 0; j < last; ++j) {
      const _UNKNOWN_LINK& q = b->links[j];
      // The factor keeps the diagonal complete. One list naming unknown 5 twice, with 1.0 and 0.5,
      // adds 1 + 2 x 0.5 + 0.25 = 2.25, which is (1.0 + 0.5) squared.
      const double f = p.unknown == q.unknown && !(same && i == j) ? 2.0 : 1.0;
      add(locate_matrix_entry(p.unknown, q.unknown, row_start, columns),
          f * p.coefficient * q.coefficient);
    }
  }
}

}  // namespace

void assemble_link_pair(double* values, const int32_t* row_start, const int32_t* columns,
                        const _UNKNOWN_LIST* a, const _UNKNOWN_LIST* b, double x) {
  // With x 0 no position is looked up, so a pair outside the pattern matters only when it would
  // add something.
  if (x == 0.0 || a == nullptr || b == nullptr) return;
  walk_link_pairs(row_start, columns, a, b,
                  [&](int32_t position, double c) { values[position] += x * c; });
}

void assemble_link_pair_complex(double* values, const _MATRIX_PROFILE* profile,
                                const _UNKNOWN_LIST* a, const _UNKNOWN_LIST* b, double re,
                                double im) {
  if ((re == 0.0 && im == 0.0) || a == nullptr || b == nullptr) return;
  walk_link_pairs(profile->row_start, profile->columns, a, b, [&](int32_t position, double c) {
    // The position counts complex entries, so entry 7 has its real part at 14 and its imaginary
    // part at 15.
    values[2 * position] += re * c;
    values[2 * position + 1] += im * c;
  });
}

void assemble_link_vector(double* values, const int32_t* row_start, const int32_t* columns,
                          const _UNKNOWN_LIST* list, const _SPARSE_VECTOR* vector, double x) {
  // There is no shortcut for x 0 here, unlike the pair version: the vector is still walked.
  if (list == nullptr || vector == nullptr) return;
  for (uint32_t i = 0; i < list->count; ++i)
    sparse_vector_add_to_matrix(vector, x * list->links[i].coefficient, list->links[i].unknown,
                                values, row_start, columns);
}

void assemble_link_vector_complex(double* values, const _MATRIX_PROFILE* profile,
                                  const _UNKNOWN_LIST* list, const _SPARSE_VECTOR* vector,
                                  double re, double im) {
  if (list == nullptr || vector == nullptr) return;
  for (uint32_t i = 0; i < list->count; ++i) {
    const double c = list->links[i].coefficient;
    // A link of coefficient 0 is passed over before its unknown is used as a matrix row.
    if (c == 0.0) continue;
    sparse_vector_add_to_matrix_complex(vector, re * c, im * c, list->links[i].unknown, values,
                                        profile->row_start, profile->columns);
  }
}
