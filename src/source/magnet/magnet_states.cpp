// The store of the TYPE 1 magnet states (source/magnet/magnet_states.h).
#include "source/magnet/magnet_states.h"

#include <algorithm>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/gauss_points.h"
#include "mesh/mesh_records.h"
#include "post/solution_services.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "source/magnet/nonlinear_magnet.h"
#include "source/magnet/tdep_magnet.h"
#include "property/element_state_slot.h"

// Keeps one state record per evaluation point of the elements whose material is a demagnetizable
// magnet, all in one flat array. Allocation walks an element table and gives each such element an
// offset and a point count; a lookup later turns an element and its (u, v, w) into a slot of that
// array. The store is global, and allocating again discards the states held before.
int32_t nonlinear_magnet_mode = 0;

_MAGNET_STATE_STORE magnet_state_store = {nullptr, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 0};

namespace {

// The kind decides which parameter record the payload points to, so it is tested before each cast.
bool demagnetizable(const _MAT_PROPERTY* m) {
  if (m == nullptr || m->magnetic == nullptr) return false;
  if (m->magnetic->kind == MAGNETIC_TDEP_MAGNET)
    return static_cast<const _TDEP_MAGNET_PARAMETERS*>(m->magnetic->payload)->type ==
           MAGNET_DEMAGNETIZABLE;
  if (m->magnetic->kind != MAGNETIC_NONLINEAR_MAGNET) return false;
  const auto* p = static_cast<const _NONLINEAR_MAGNET_PARAMETERS*>(m->magnetic->payload);
  return p->type == MAGNET_DEMAGNETIZABLE;
}

int32_t evaluation_points(const _V_ELEMENT& e) {
  // With mat_points 0 one state serves the whole element; otherwise there is one per Gauss point.
  if (mat_points == 0) return 1;
  return (*e.type->gauss_rule)->point_count;
}

}  // namespace

bool magnet_states_needed() {
  for (int32_t i = 0; i < no_mat_ids; ++i)
    if (demagnetizable(&mat_properties[i])) return true;
  return false;
}

void allocate_magnet_states(int32_t n, const _V_ELEMENT* table) {
  free_magnet_states();
  _MAGNET_STATE_STORE& s = magnet_state_store;
  // At least one entry is allocated, since a null states array means "no store" to the lookup.
  const size_t elements = static_cast<size_t>(n > 0 ? n : 1);
  s.first = QVX_CALLOC(int64_t, elements);
  s.points = QVX_CALLOC(int32_t, elements);
  std::vector<int32_t> owner;  // table places, by ascending element number
  for (int32_t i = 0; i < n; ++i) {
    // Zero is a real offset, that of the first owner, so -1 marks an element without states.
    s.first[i] = -1;
    if (demagnetizable(table[i].material.property)) owner.push_back(i);
  }
  // Slots follow element numbers, not table places: if elements 7 and 3 stand in that order with 8
  // points each, element 3 starts at 0 and element 7 at 8.
  std::stable_sort(owner.begin(), owner.end(),
                   [&](int32_t a, int32_t b) { return table[a].number < table[b].number; });
  s.owners = static_cast<int32_t>(owner.size());
  s.owner_numbers = QVX_CALLOC(int32_t, owner.empty() ? 1 : owner.size());
  s.owner_points = QVX_CALLOC(int32_t, owner.empty() ? 1 : owner.size());
  int64_t count = 0;
  for (size_t k = 0; k < owner.size(); ++k) {
    const int32_t i = owner[k];
    s.first[i] = count;
    s.points[i] = evaluation_points(table[i]);
    s.owner_numbers[k] = table[i].number;
    s.owner_points[k] = s.points[i];
    count += s.points[i];
  }
  s.states = QVX_CALLOC(_MAGNET_STATE, static_cast<size_t>(count > 0 ? count : 1));
  for (int64_t k = 0; k < count; ++k)
    s.states[k] = {MAGNET_STATE_UNSET, MAGNET_STATE_UNSET, 0.0};
  s.count = count;
  // Borrowed, not copied: the table must outlive the store, as lookups go through it.
  s.table = table;
  s.elements = n;
  s.update_mode = 0;
}

void free_magnet_states() {
  _MAGNET_STATE_STORE& s = magnet_state_store;
  free_and_null(&s.states);
  free_and_null(&s.first);
  free_and_null(&s.points);
  free_and_null(&s.owner_numbers);
  free_and_null(&s.owner_points);
  s = {nullptr, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 0};
}

// Call this after allocation, which resets the mode to 0.
void set_magnet_update_mode(int32_t mode) { magnet_state_store.update_mode = mode; }

_MAGNET_STATE* magnet_state_record(const _V_ELEMENT* element, double u, double v, double w) {
  const _MAGNET_STATE_STORE& s = magnet_state_store;
  if (s.states == nullptr) return nullptr;
  const int64_t k = element_state_slot(s.table, s.elements, s.first, s.points, element, u, v, w);
  // A negative slot becomes null, which required_magnet_state turns into a logic error.
  return k < 0 ? nullptr : &s.states[k];
}

_MAGNET_STATE* required_magnet_state(const _V_ELEMENT* element, double u, double v, double w) {
  _MAGNET_STATE* state = magnet_state_record(element, u, v, w);
  if (state == nullptr)
    fail_logic_error("Element " + std::to_string(element->number) + " of magnet MAT_ID " +
                     std::to_string(element->material.property->mat_id) +
                     " has no demagnetization state at the point evaluated.\n");
  return state;
}
