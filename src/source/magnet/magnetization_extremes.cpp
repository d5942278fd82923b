// The maxima of the demagnetization indicators over averaging intervals
// (source/magnet/magnetization_extremes.h).
#include "source/magnet/magnetization_extremes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "mesh/meshed_model.h"
#include "post/post_writers.h"
#include "property/mat_property.h"
#include "source/magnet/magnetization_output.h"

namespace {

// One owner: the three arrays, by volume element.
struct Extremes {
  // The index is the element's position in v_elements, not its element number.
  std::vector<double> q1, q2, q3;
};
Extremes extremes;

// Being a starting maximum, this is also the smallest q1 or q2 that can be reported: a zero or
// negative indicator leaves it standing.
constexpr double START_Q12 = 1e-30;

// Refills the arrays without resizing them, so accumulation can go on without a new allocation.
void reset() {
  std::fill(extremes.q1.begin(), extremes.q1.end(), START_Q12);
  std::fill(extremes.q2.begin(), extremes.q2.end(), START_Q12);
  std::fill(extremes.q3.begin(), extremes.q3.end(), 0.0);
}

// The update and the record both use this test, so the rows written are those of the elements that
// were raised.
bool selected(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  return m != nullptr && (m->flags & MAT_OUTPUT) != 0 && m->source_kind == MATERIAL_SOURCE_MAGNET;
}

// max := q where q is greater; a NaN compares false and leaves max.
void raise(double* max, double q) {
  if (q > *max) *max = q;
}

}  // namespace

void allocate_magnetization_extremes() {
  // A negative count is taken as 0 before the cast, which would otherwise turn it into a huge
  // size.
  const size_t n = static_cast<size_t>(no_v_elements > 0 ? no_v_elements : 0);
  extremes.q1.assign(n, START_Q12);
  extremes.q2.assign(n, START_Q12);
  extremes.q3.assign(n, 0.0);
}

void free_magnetization_extremes() {
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<double>().swap(extremes.q1);
  std::vector<double>().swap(extremes.q2);
  std::vector<double>().swap(extremes.q3);
}

bool magnetization_extremes_allocated() {
  // False for a mesh without elements even after allocation, and false once the element count
  // differs from the one allocated for.
  return !extremes.q1.empty() && extremes.q1.size() == static_cast<size_t>(no_v_elements);
}

void update_magnetization_extremes() {
  QVX_CHECK(magnetization_extremes_allocated());
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (!selected(e)) continue;
    // The quantity is taken into four values, of which the first three are tracked.
    double q[4];
    element_magnetization_quantity(&e, q);
    const size_t k = static_cast<size_t>(i);
    raise(&extremes.q1[k], q[0]);
    raise(&extremes.q2[k], q[1]);
    raise(&extremes.q3[k], q[2]);
  }
}

void write_magnetization_extremes(_BLOCKED_FILE* file, int32_t step, double time) {
  QVX_CHECK(magnetization_extremes_allocated());
  const _POST_WRITERS& w = post_writers;
  FILE* S = file->stream;
  w.alloc_step_buffers(no_v_elements, 3, 0, 0);
  w.begin_step(file, step, 5, time);
  if (elem_out != 0) {
    w.begin_element_results(S, step, 5, time, "MAGNETIZATION - MX, MY, MZ, |M|", 3);
    for (int32_t i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT& e = v_elements[i];
      if (!selected(e)) continue;
      const size_t k = static_cast<size_t>(i);
      const double row[3] = {extremes.q1[k], extremes.q2[k], extremes.q3[k]};
      // Here the element number identifies the row, while the maxima were fetched by table
      // position.
      w.write_values_with_property(S, e.number, 3, row, e.type->native_code);
    }
    w.end_result_block(S);
  }
  w.write_step(file, step, "MAGNET", 50, 2, time);
  if (S != nullptr) std::fflush(S);
  // The reset also happens when ELEM_OUT is 0, so each call ends the interval. Values must be read
  // with magnetization_extremes_of before it.
  reset();
}

void magnetization_extremes_of(int32_t i, double q[3]) {
  QVX_CHECK(magnetization_extremes_allocated() && i >= 0 && i < no_v_elements);
  const size_t k = static_cast<size_t>(i);
  q[0] = extremes.q1[k];
  q[1] = extremes.q2[k];
  q[2] = extremes.q3[k];
}
