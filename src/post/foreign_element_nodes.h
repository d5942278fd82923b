// The node lists of an element as the bulk-data formats (NASTRAN, ABAQUS,
// the JSON mesh documents) take them: corners first, then the mid-edge
// nodes, through the type's output order.
//
// Pure functions of the element type descriptors; any thread.
#pragma once

#include <cstdint>

struct _V_ELEMENT_TYPE;
struct _S_ELEMENT_TYPE;

constexpr int32_t FOREIGN_MAX_NODES = 20;

// Writes the element's output node numbers to out (room for
// FOREIGN_MAX_NODES) and returns their count. nodes holds the element's
// own node numbers. A type with nodes beyond those of its native code (the
// 27-node hexahedron, the 9-node quadrilateral) gives the nodes of the code
// (20 and 8): the face and centre nodes have no place in these formats.
// code receives the element's native code in these formats: a pyramid kept
// as a collapsed prism in the native files (its file nodes repeat a corner)
// is a pyramid here (305, 313), its corners once.
int32_t foreign_volume_nodes(const _V_ELEMENT_TYPE* type, const int32_t* nodes, int32_t* out, int32_t* code);
// The surface code of a type without one follows its node count.
int32_t foreign_surface_nodes(const _S_ELEMENT_TYPE* type, const int32_t* nodes, int32_t* out, int32_t* code);

// Nodes of a native element code (304 -> 4, 320 -> 20, 203 -> 3, ...); 0
// for a code without a fixed count.
int32_t native_code_nodes(int32_t code);
