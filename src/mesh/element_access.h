// Node and edge counts of mesh elements, read through their type
// descriptors of the element library.
#pragma once

#include <cstdint>

#include "mesh/mesh_records.h"

int32_t s_element_node_count(const _S_ELEMENT* element);
int32_t s_element_edge_count(const _S_ELEMENT* element);
