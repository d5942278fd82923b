// The run-time side of mesh deformation: the moving mark of the nodes, the
// node list and the two states (undeformed, deformed) of every deform set,
// the placement of the nodes at the present position of the driving motion
// and the return to the mesh as read.
//
// A set node k has its position as read U_k and its position D_k at
// POSITION1 (from "deform_mesh"); at motion position s it stands at
//   b = (s - POSITION0) / (POSITION1 - POSITION0),  x_k = D_k b + U_k (1 - b)
// (b not clamped). For a rotating motion U_k and D_k are (r, theta, z) of
// the motion's coordinate system, theta unwrapped in the direction of the
// motion, and the blend is converted back to a global point.
//
// Everything works on the global deform_sets (option/deformation/deform_set.h)
// on the job thread.
#pragma once

#include <cstdint>

struct _V_ELEMENT;
struct _NODE;
struct _S_REGION;
struct _S_ELEMENT;

// Bit of _NODE::flags that marks a node moving with a rigid or deforming
// material.
constexpr uint32_t NODE_MOVING = 1u << 12;

// Sets the moving mark: the nodes of elements of moving materials, less
// those shared with a fixed element; across a region interface a pair of
// doubled nodes stays marked only when both sides are; the nodes of
// thin-conductor surfaces of a moving surface material.
void mark_moving_nodes(int32_t element_count, _V_ELEMENT* elements, int32_t node_count,
                       _NODE* nodes, int32_t region_count, const _S_REGION* regions,
                       int32_t surface_count, const _S_ELEMENT* surfaces);

// Builds the node list of every set (the marked nodes of its materials'
// elements, in element order) with both states, reading the deformed one
// from "deform_mesh" (deform_mesh_file, sealed). unit_factor: the mesh unit
// in m. A set node that the file does not list takes the deformed state of
// its region-interface partner; one without partner: "Node data for ID=<n>
// is not found in deform_mesh" (std::logic_error).
void read_deform_mesh(int32_t element_count, _V_ELEMENT* elements, int32_t node_count,
                      _NODE* nodes, int32_t region_count, const _S_REGION* regions,
                      double unit_factor);

// The node list and the undeformed state of every set from the current
// mesh, with the deformed state equal to it (the first half of
// read_deform_mesh, for a caller that supplies the deformed state).
void build_deform_set_nodes(int32_t element_count, _V_ELEMENT* elements, int32_t node_count,
                            _NODE* nodes);

// Writes "deform_mesh" (sealed, replacing an earlier one whole): every
// set's nodes with their deformed state in global coordinates (before
// convert_rotating_sets), divided by unit (the mesh unit in m).
void write_deform_mesh(double unit);

// Converts both states of every rotating set to (r, theta, z) and unwraps
// theta of the deformed state in the direction of the motion.
void convert_rotating_sets();

// Puts every set's nodes at the present position of its motion (the motion
// state as update_motions left it). Allocates nothing.
void deform_nodes();

// Every set's nodes back to their undeformed positions; the node arrays
// are released (node_count keeps its value).
void restore_original_nodes();

// After the node table was rebuilt: every set node's pointer into old_table
// becomes the entry map[index] of new_table.
void rebase_deform_node_pointers(const _NODE* old_table, _NODE* new_table, const int32_t* map);
