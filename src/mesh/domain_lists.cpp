// Domain-list look-ups of the conductor field sources.
#include "mesh/domain_lists.h"

#include <cstddef>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/thread_settings.h"
#include "mesh/meshed_model.h"

// Compares record addresses, not contents; the result points into the list's own entries array and
// is valid only as long as that array.
_DOMAIN_ENTRY* domain_find_by_material(const _DOMAIN_LIST* list, const _MAT_PROPERTY* material) {
  if (list == nullptr) return nullptr;
  for (int32_t i = 0; i < list->count; ++i)
    if (list->entries[i].key_material == material) return &list->entries[i];
  return nullptr;
}

_DOMAIN_ENTRY* domain_find_by_member(const _DOMAIN_LIST* list, const _MAT_PROPERTY* material) {
  if (list == nullptr) return nullptr;
  for (int32_t i = 0; i < list->count; ++i) {
    _DOMAIN_ENTRY& entry = list->entries[i];
    // parts[0] is read next, so an entry without part items is passed over.
    if (entry.parts == nullptr || entry.part_count < 1) continue;
    for (int32_t id : entry.parts[0].mat_ids)
      if (find_mat_property(id) == material) return &entry;
  }
  return nullptr;
}

// Unlike domain_find_by_member, this looks through all part items of an entry, not just the first.
_DOMAIN_ENTRY* domain_find_second(const _DOMAIN_LIST* list, const void* ref) {
  if (list == nullptr) return nullptr;
  for (int32_t i = 0; i < list->count; ++i) {
    _DOMAIN_ENTRY& entry = list->entries[i];
    for (int32_t k = 0; k < entry.part_count; ++k)
      if (entry.parts[k].reference == ref) return &entry;
  }
  return nullptr;
}

void free_domain_nodes(_DOMAIN_ENTRY* entry) {
  if (entry->domain_nodes == nullptr) return;
  // The array goes first, since it is reached through the record; the nulled record pointer then
  // makes a repeated call return at once.
  free_and_null(&entry->domain_nodes->nodes);
  free_and_null(&entry->domain_nodes);
}

void collect_domain_nodes(_DOMAIN_ENTRY* entry) {
  // One material asked for gives exactly one list, possibly empty, so [0] exists. Each call walks
  // the whole element table; for several entries, one elements_of_materials call can feed
  // collect_domain_nodes_of.
  collect_domain_nodes_of(entry, elements_of_materials({entry->key_material})[0]);
}

void collect_domain_nodes_of(_DOMAIN_ENTRY* entry, const std::vector<int32_t>& elements) {
  free_domain_nodes(entry);
  std::vector<char> member(static_cast<size_t>(no_nodes > 0 ? no_nodes : 0), 0);
  for (const int32_t i : elements) {
    const _V_ELEMENT& e = v_elements[i];
    for (int32_t k = 0; k < e.type->node_count; ++k) {
      const ptrdiff_t n = e.nodes[k] - nodes;
      // Guards the write below: a node outside the current view's table would index past member.
      QVX_CHECK(n >= 0 && n < no_nodes);
      member[static_cast<size_t>(n)] = 1;
    }
  }
  int32_t count = 0;
  for (char m : member) count += m;
  entry->domain_nodes = QVX_CALLOC(_DOMAIN_NODES, 1);
  entry->domain_nodes->count = count;
  // Without elements count is 0, yet one pointer is still requested, so the allocation size is
  // never zero.
  entry->domain_nodes->nodes = QVX_CALLOC(_NODE*, static_cast<size_t>(count > 0 ? count : 1));
  int32_t j = 0;
  for (int32_t i = 0; i < no_nodes; ++i)
    if (member[static_cast<size_t>(i)]) entry->domain_nodes->nodes[j++] = &nodes[i];
}

std::vector<std::vector<int32_t>> elements_of_materials(
    const std::vector<const _MAT_PROPERTY*>& materials) {
  const size_t wanted = materials.size();
  // Fixed chunks of the table, each filed on its own and joined in order.
  constexpr int32_t CHUNKS = 64;
  std::vector<std::vector<std::vector<int32_t>>> found(CHUNKS,
                                                       std::vector<std::vector<int32_t>>(wanted));
  // 64-bit, because total * c can pass the int32_t range: 40 million elements times 63 is 2.52
  // billion.
  const int64_t total = no_v_elements > 0 ? no_v_elements : 0;
#pragma omp parallel for schedule(dynamic, 1) num_threads(parallel_threads > 1 ? parallel_threads : 1)
  for (int32_t c = 0; c < CHUNKS; ++c) {
    // Each chunk starts where the previous one ends, and the last ends at total. With 100 elements
    // chunk 0 takes element 0 and chunk 1 takes 1 and 2; below 64 elements some chunks are empty.
    const int32_t from = static_cast<int32_t>(total * c / CHUNKS);
    const int32_t to = static_cast<int32_t>(total * (c + 1) / CHUNKS);
    // A chunk appends only to its own found[c], so the threads need no lock.
    for (int32_t e = from; e < to; ++e)
      for (size_t m = 0; m < wanted; ++m)
        if (v_elements[e].material.property == materials[m]) found[c][m].push_back(e);
  }
  std::vector<std::vector<int32_t>> lists(wanted);
  // Joining by chunk number restores table order, whichever thread finished first.
  for (size_t m = 0; m < wanted; ++m) {
    size_t count = 0;
    for (const auto& chunk : found) count += chunk[m].size();
    lists[m].reserve(count);
    for (const auto& chunk : found) lists[m].insert(lists[m].end(), chunk[m].begin(), chunk[m].end());
  }
  return lists;
}
