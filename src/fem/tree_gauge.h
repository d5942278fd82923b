// The tree gauge: a tree of mesh edges whose potentials are fixed at zero,
// so that the edge-element vector potential has no undetermined gradient.
#pragma once

#include <cstdint>

struct _EDGE;

// Marks the tree edges of the current mesh view (edges chain, nodes,
// generated surface elements) with EDGE_TREE, as TREE_GAUGE of
// mesh_settings asks:
//   -1     no tree (every tree flag cleared);
//    0     spanning tree over all edges;
//  1,2,3   only edges within about 15 degrees of the x, y or z axis;
//   -2     only edges of the generated surface elements;
//    4     the sliding-surface tree of the interface subsystem.
// Periodic partner nodes, Bn0 edges and (unless FAR_BOUNDARY_CONDITION is
// 1) outer-boundary edges are merged before any tree edge is chosen, so no
// tree edge is a Bn0 edge and no tree path joins two periodic images. Edges
// with partner edges never enter the tree, nor do the face lines of the
// second-order tetrahedral edge sets (18 and 24 edges), which hold no
// gradient. BIRO_STYLE with the 24-edge tetrahedra or the 36-edge hexahedra
// ends the job (std::invalid_argument naming TREE_GAUGE): its elimination
// leaves no gradient basis for a tree. Union-find keeps the work near linear
// in the mesh size.
void identify_tree();

// An edge between a POTENTIAL region code and another under POTENTIAL 0
// or 2, where a COIL source's potential enters as a source edge: it never
// enters a tree (nor the sliding tree of TREE_GAUGE 4), so its whole
// potential stays an unknown.
bool coil_interface_edge(const _EDGE* edge);

// The squared cosine of the angle between the edge p -> q and axis a (0 x,
// 1 y, 2 z).
double tree_axis_weight(double dx, double dy, double dz, int32_t axis);

// Edges at least this aligned (squared cosine of about 15 degrees) may
// enter an axis tree.
constexpr double TREE_AXIS_WEIGHT_MIN = 0.933;
