// Partner lists of nodes and edges and the small node and edge tests.
#include "mesh/partner_lists.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "basic/failure.h"
#include "mesh/element_access.h"
#include "mesh/mesh_pools.h"

namespace {

// Builds and searches the partner lists that tie nodes and edges to their periodic images, and
// answers small geometric questions about nodes and edges. The add functions grow a list through
// append_entry and then fill the new entry and store the count themselves. get_cyclic_edge joins
// both kinds of list: the edge's entry gives the partner, and the entries of its end nodes give
// the relative direction. Node partners must therefore be recorded before a sign is requested.
uint32_t entry_condition(const _RELATED_ENTRY& entry) {
  return entry.code & RELATED_CONDITION_MASK;
}

// Appends one entry, taking a grown entry array from the partner pool; the
// old array stays in the pool.
_RELATED_ENTRY* append_entry(_RELATED_LIST** holder, uint32_t count) {
  // create_mesh_pools must have run before the first partner is added.
  QVX_CHECK(mesh_pools.related_lists != nullptr && mesh_pools.related_entries != nullptr);
  if (*holder == nullptr)
    *holder = static_cast<_RELATED_LIST*>(blocked_array_alloc(mesh_pools.related_lists, 1));
  _RELATED_LIST* list = *holder;
  // Each append takes a whole new array to keep the entries contiguous, so a list grown to three
  // partners uses 1 + 2 + 3 = 6 pool entries.
  _RELATED_ENTRY* grown = static_cast<_RELATED_ENTRY*>(
      blocked_array_alloc(mesh_pools.related_entries, static_cast<int32_t>(count + 1)));
  if (count > 0) std::memcpy(grown, list->entries, count * sizeof(_RELATED_ENTRY));
  list->entries = grown;
  return &grown[count];
}

double squared(double v) { return v * v; }

}  // namespace

void node_add_related(_NODE* node, _NODE* partner, const _PERIODIC_CONDITION* condition,
                      int32_t sign, int32_t force) {
  const uint32_t index = static_cast<uint32_t>(condition->index) & RELATED_CONDITION_MASK;
  const uint32_t count = node->related == nullptr ? 0 : node->related->count;
  // Without force the first partner under a condition stays and later ones are ignored. With force
  // a node can hold several under one condition, for example one for each sign.
  if (!force) {
    for (uint32_t i = 0; i < count; ++i) {
      if (entry_condition(node->related->entries[i]) == index) return;
    }
  }
  _RELATED_ENTRY* entry = append_entry(&node->related, count);
  entry->partner = partner;
  // Condition index 2 with the sign set gives code 6.
  entry->code = index | (sign ? RELATED_SIGN_BIT : 0u);
  node->related->count = count + 1;
}

_NODE* node_find_related(const _NODE* node, int32_t condition_index, int32_t sign) {
  if (node->related == nullptr) return nullptr;
  for (uint32_t i = 0; i < node->related->count; ++i) {
    const _RELATED_ENTRY& entry = node->related->entries[i];
    // The index is compared unmasked, so a value outside 0-3 matches nothing.
    if (entry_condition(entry) != static_cast<uint32_t>(condition_index)) continue;
    const int32_t entry_sign = (entry.code & RELATED_SIGN_BIT) ? 1 : 0;
    // A sign of 2 accepts either direction, and the entry added first wins.
    if (sign == 2 || entry_sign == sign) return static_cast<_NODE*>(entry.partner);
  }
  return nullptr;
}

void edge_add_related(_EDGE* edge, _EDGE* partner, const _PERIODIC_CONDITION* condition) {
  const uint32_t index = static_cast<uint32_t>(condition->index) & RELATED_CONDITION_MASK;
  const uint32_t count = edge_partner_count(edge);
  for (uint32_t i = 0; i < count; ++i) {
    if (entry_condition(edge->related->entries[i]) == index) return;
  }
  // The duplicate test comes first, so repeating a known condition on a full list is ignored and
  // does not end the job.
  if (count >= MAX_EDGE_PARTNERS)
    fail_logic_error("Edge " + std::to_string(edge->number) + " has more than " +
                     std::to_string(MAX_EDGE_PARTNERS) + " periodic partners.\n");
  _RELATED_ENTRY* entry = append_entry(&edge->related, count);
  entry->partner = partner;
  entry->code = index;
  edge->related->count = count + 1;
}

_EDGE* get_cyclic_edge(const _EDGE* edge, const _PERIODIC_CONDITION* condition, int32_t* sign) {
  const uint32_t index = static_cast<uint32_t>(condition->index) & RELATED_CONDITION_MASK;
  _EDGE* partner = nullptr;
  for (uint32_t i = 0; i < edge_partner_count(edge); ++i) {
    if (entry_condition(edge->related->entries[i]) == index) {
      partner = static_cast<_EDGE*>(edge->related->entries[i].partner);
      break;
    }
  }
  // Without a sign request a missing partner is a normal null result; with one, the partner must
  // exist.
  if (sign == nullptr) return partner;
  QVX_CHECK(partner != nullptr);
  _NODE* images[2];
  _NODE* ends[2] = {edge->start, edge->end};
  for (int k = 0; k < 2; ++k) {
    int32_t s = 1;
    // Kind 3 mirrors z, so a node on the axis is paired with the one at -z. The lower node of such
    // a pair looks for the entry without the sign bit.
    if (condition->kind == 3 && node_on_axis(ends[k]) && ends[k]->position.z < -distance_judge)
      s = 0;
    _NODE* image = node_find_related(ends[k], condition->index, s);
    // An end without a matching entry stands for itself, as a node on a rotation axis is its own
    // image.
    images[k] = image != nullptr ? image : ends[k];
  }
  // If the ends map to nodes 11 and 12, a partner running 11 to 12 gives 1 and one running 12 to
  // 11 gives -1. Any other pair ends the job.
  if (images[0] == partner->start && images[1] == partner->end) {
    *sign = 1;
  } else if (images[0] == partner->end && images[1] == partner->start) {
    *sign = -1;
  } else {
    fail_logic_error(
        "ERROR in get_cyclic_edge\n   start_node=" + std::to_string(images[0]->number) +
        ", end_node = " + std::to_string(images[1]->number));
  }
  return partner;
}

// Measures the distance from the z axis and ignores z. With a tolerance of 1e-4, a node at x = y =
// 6e-5 passes, since 7.2e-9 is below 1e-8.
int32_t node_on_axis(const _NODE* node) {
  const double dj = distance_judge;
  return squared(node->position.x) + squared(node->position.y) < dj * dj;
}

int32_t node_on_line(const _NODE* node, const double* segment, int32_t mode) {
  const double* p0 = segment;
  const double* p1 = segment + 3;
  if (mode != 0) {
    // The ray starts at the end nearer the origin (the start on a tie).
    const double r0 = squared(p0[0]) + squared(p0[1]) + squared(p0[2]);
    const double r1 = squared(p1[0]) + squared(p1[1]) + squared(p1[2]);
    if (r1 < r0) std::swap(p0, p1);
  }
  const double d[3] = {node->position.x - p0[0], node->position.y - p0[1],
                       node->position.z - p0[2]};
  const double e[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  // For d = (3, 4, 0) and e = (2, 0, 0), dd is 25, ee is 4 and de is 6, so the squared distance
  // below is 25 - 36 / 4 = 16.
  const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  const double ee = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
  const double de = d[0] * e[0] + d[1] * e[1] + d[2] * e[2];
  const double dj = distance_judge;
  // Squared distance from the line: |d|^2 - (d.e)^2 / |e|^2.
  const double off_line = dd - de * de / ee;
  // The negated test also rejects NaN, which arises as 0 / 0 when both segment points coincide.
  if (!(off_line < dj * dj)) return 0;
  // Mode 0 takes the infinite line, so nodes beyond either end of the segment count as well.
  if (mode == 0) return 1;
  // On the ray: the foot of the perpendicular is not behind the base point
  // by more than the tolerance, a length compared with a length.
  return de / std::sqrt(ee) > -dj;
}

// Compares node pointers, so a different node at the same position does not match.
int32_t edge_orientation(const _EDGE* edge, const _NODE* p, const _NODE* q) {
  if (edge->start == p && edge->end == q) return 1;
  if (edge->start == q && edge->end == p) return -1;
  return 0;
}

int32_t edge_direction_on_line(const _EDGE* edge, const double* segment, int32_t mode) {
  if (!node_on_line(edge->start, segment, mode) || !node_on_line(edge->end, segment, mode))
    return 0;
  // Uses the segment as given, not the ends swapped inside node_on_line, so reversing the segment
  // reverses the sign.
  const double along =
      (edge->end->position.x - edge->start->position.x) * (segment[3] - segment[0]) +
      (edge->end->position.y - edge->start->position.y) * (segment[4] - segment[1]) +
      (edge->end->position.z - edge->start->position.z) * (segment[5] - segment[2]);
  return along > 0 ? 1 : -1;
}

// Steps through a contiguous table of n records and does not follow next, so a chain of generated
// elements cannot be passed here.
int32_t edge_in_s_elements(const _EDGE* edge, const _S_ELEMENT* elements, int32_t n, int32_t kind) {
  for (int32_t i = 0; i < n; ++i) {
    const _S_ELEMENT& s = elements[i];
    if (s.kind != kind || s.edges == nullptr) continue;
    const int32_t count = s_element_edge_count(&s);
    for (int32_t k = 0; k < count; ++k) {
      if (s.edges[k] == edge) return 1;
    }
  }
  return 0;
}

double edge_length(const _EDGE* edge) {
  return std::sqrt(squared(edge->end->position.x - edge->start->position.x) +
                   squared(edge->end->position.y - edge->start->position.y) +
                   squared(edge->end->position.z - edge->start->position.z));
}
