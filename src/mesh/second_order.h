// Second-order conversion: elements that carry nodal potentials get one
// mid-edge node on each edge (NODE_ORDER 2 with EDGE_ORDER 1).
#pragma once

#include "mesh/meshed_model.h"

// Converts the selected elements of the model (all selectable ones in
// electro-static/conduction analyses; else, unless POTENTIAL is 0 or 1, the
// conducting volume elements and the thin-conductor surfaces). Mid-edge
// nodes are numbered from 1000 floor((max - 1) / 1000) + 1001 in the order
// their edges were first met. The node table may move (every pointer into
// it is rebased). A surface element of another kind is converted only when
// all its edges belong to converted elements. The models after this one are
// renumbered in turn, so their numbers stay above the grown range.
void convert_to_second_order(_MESHED_MODEL* model);

// Makes new_nodes the model's node table and moves every node pointer that
// the model's elements and edges hold from old_nodes to the same index.
void rebase_node_pointers(_MESHED_MODEL* model, const _NODE* old_nodes, _NODE* new_nodes);
