// Look-ups in the domain lists that conductor field sources keep: a domain
// is a set of materials with its parts and, once collected, its nodes.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/mesh_records.h"

// One part item of a domain: the first item of an entry holds the MAT_ID
// list of the domain; every item holds a reference as its second field.
struct _DOMAIN_PART {
  std::vector<int32_t> mat_ids;
  void* reference;
};

struct _DOMAIN_NODES {
  int32_t count;
  _NODE** nodes;
};

struct _DOMAIN_ENTRY {
  _MAT_PROPERTY* key_material;
  _DOMAIN_PART* parts;
  _DOMAIN_NODES* domain_nodes;  // null until collect_domain_nodes
  int32_t part_count;
};

struct _DOMAIN_LIST {
  int32_t count;
  _DOMAIN_ENTRY* entries;
};

// The first entry whose key_material is material; null when none or when
// the list is null or empty.
_DOMAIN_ENTRY* domain_find_by_material(const _DOMAIN_LIST* list, const _MAT_PROPERTY* material);

// The first entry whose MAT_ID list (first part item) holds an id whose
// material record (the material table's look-up) is material; null when
// none. An unknown id ends the job in the material look-up.
_DOMAIN_ENTRY* domain_find_by_member(const _DOMAIN_LIST* list, const _MAT_PROPERTY* material);

// The first entry having a part item whose reference is ref; null when none.
_DOMAIN_ENTRY* domain_find_second(const _DOMAIN_LIST* list, const void* ref);

// Builds entry->domain_nodes (replacing an earlier one): every node of the
// current view that belongs to a volume element whose material is the
// entry's key_material, each once, in node-table order. The record and its
// array are checked allocations owned by the entry (free_domain_nodes).
void collect_domain_nodes(_DOMAIN_ENTRY* entry);
void free_domain_nodes(_DOMAIN_ENTRY* entry);

// The same from the indices of the entry's volume elements in the view's
// table (as elements_of_materials lists them), without a walk of the table.
void collect_domain_nodes_of(_DOMAIN_ENTRY* entry, const std::vector<int32_t>& elements);

// The indices of the view's volume elements whose material is materials[m],
// one list per m in table order: one walk of the table on the job's threads
// for all of them. A material listed twice gets the same list twice.
std::vector<std::vector<int32_t>> elements_of_materials(
    const std::vector<const _MAT_PROPERTY*>& materials);

// The material record of a MAT_ID, from the material table.
_MAT_PROPERTY* find_mat_property(int32_t id);
