// Domain-list look-ups of the conductor field sources.
#include "mesh/domain_lists.h"

#include <cstddef>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "mesh/meshed_model.h"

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
    if (entry.parts == nullptr || entry.part_count < 1) continue;
    for (int32_t id : entry.parts[0].mat_ids)
      if (find_mat_property(id) == material) return &entry;
  }
  return nullptr;
}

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
  free_and_null(&entry->domain_nodes->nodes);
  free_and_null(&entry->domain_nodes);
}

void collect_domain_nodes(_DOMAIN_ENTRY* entry) {
  free_domain_nodes(entry);
  std::vector<char> member(static_cast<size_t>(no_nodes > 0 ? no_nodes : 0), 0);
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (e.material.property != entry->key_material) continue;
    for (int32_t k = 0; k < e.type->node_count; ++k) {
      const ptrdiff_t n = e.nodes[k] - nodes;
      QVX_CHECK(n >= 0 && n < no_nodes);
      member[static_cast<size_t>(n)] = 1;
    }
  }
  int32_t count = 0;
  for (char m : member) count += m;
  entry->domain_nodes = QVX_CALLOC(_DOMAIN_NODES, 1);
  entry->domain_nodes->count = count;
  entry->domain_nodes->nodes = QVX_CALLOC(_NODE*, static_cast<size_t>(count > 0 ? count : 1));
  int32_t j = 0;
  for (int32_t i = 0; i < no_nodes; ++i)
    if (member[static_cast<size_t>(i)]) entry->domain_nodes->nodes[j++] = &nodes[i];
}
