// Binding of materials to their conductor and magnet sources.
#include "property/material_sources.h"

#include "mesh/domain_lists.h"
#include "source/field_sources.h"

namespace {

const _DOMAIN_LIST* domain_list(const _FIELD_SOURCE* source) {
  return static_cast<const _DOMAIN_LIST*>(source->kind_data);
}

// The magnet input an entry carries (its first part item's reference).
void* magnet_input_of(const _DOMAIN_ENTRY* entry) {
  return entry->part_count > 0 && entry->parts != nullptr ? entry->parts[0].reference : nullptr;
}

// Whether source claims material, and what that adds to it.
bool claim(_FIELD_SOURCE* source, _MAT_PROPERTY* material) {
  const _DOMAIN_LIST* list = domain_list(source);
  switch (source->kind) {
    case SOURCE_ELMCUR:
    case SOURCE_SDEFCOIL:
      if (domain_find_by_material(list, material) == nullptr) return false;
      break;
    case SOURCE_PHICOIL:
      if (domain_find_by_member(list, material) == nullptr) return false;
      break;
    case SOURCE_DCCURR:
      if (domain_find_second(list, material) == nullptr) return false;
      break;
    case SOURCE_MAGNET: {
      const _DOMAIN_ENTRY* entry = domain_find_by_material(list, material);
      if (entry == nullptr) return false;
      material->source_kind = MATERIAL_SOURCE_MAGNET;
      material->source_data = magnet_input_of(entry);
      material->flags |= MAT_MAGNETIC | MAT_ACTIVE;
      source->design_domain = material->is_design_domain;
      return true;
    }
    default:
      return false;
  }
  material->flags |= MAT_EDDY_CURRENT | MAT_ACTIVE;
  return true;
}

}  // namespace

void link_materials_to_sources() {
  if (mat_sources_linked == 1) return;
  mat_sources_linked = 1;
  for (int32_t i = 0; i < no_mat_ids; ++i)
    for (int32_t s = 0; s < field_sources.count; ++s)
      if (claim(field_source_at(s), &mat_properties[i])) break;
  // Each magnet entry's input is bound once, whichever source claimed its
  // material: an input left unbound would keep its COORD_ID where the
  // magnet code reads a coordinate system.
  for (int32_t s = 0; s < field_sources.count; ++s) {
    const _FIELD_SOURCE* source = field_source_at(s);
    if (source->kind != SOURCE_MAGNET || domain_list(source) == nullptr) continue;
    const _DOMAIN_LIST* list = domain_list(source);
    for (int32_t e = 0; e < list->count; ++e) {
      void* input = magnet_input_of(&list->entries[e]);
      if (input != nullptr) bind_magnet_input(input, list->entries[e].key_material);
    }
  }
}
