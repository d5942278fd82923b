// Node and edge counts of mesh elements, read through their type
// descriptors of the element library.
#pragma once

#include <cstdint>

#include "mesh/mesh_records.h"

int32_t s_element_node_count(const _S_ELEMENT* element);
int32_t s_element_edge_count(const _S_ELEMENT* element);

struct _S_ELEMENT_TYPE;

// 1-based position, in a coinciding face read from corner r + 1 in the
// reversed sense, of node / edge j of a face of this type.
int32_t rotation_node_order(const _S_ELEMENT_TYPE* type, int32_t r, int32_t j);
int32_t rotation_edge_order(const _S_ELEMENT_TYPE* type, int32_t r, int32_t j);

// The global image of the type's reference centre of a volume element.
void element_reference_center(const _V_ELEMENT* element, MY_POINT* center);
