// Cutting a meshed model along its gap surfaces: each side of a gap surface
// gets its own copies of the nodes inside the surface, so that the nodal
// electric potentials of conductors on the two sides are independent and no
// conduction current crosses the gap. Edges stay shared (the vector
// potential stays continuous across the layer), nodes on the rim of a gap
// surface stay shared.
#pragma once

struct _MESHED_MODEL;

// Runs on a model during pre-processing, after its element matrices and
// before "mesh_data" is written. Fills, for every gap region of the model,
// the volume elements of its two sides and the face bits (variant, face
// index and start offset of each side's matching face), and stores the node
// copies in the model (no_extra_nodes, extra_nodes, extra_node_refs; the
// model's max_node_number grows by one per copy). The volume elements and the
// impedance and thin-conductor faces of each side are re-pointed to that
// side's copies; the gap faces keep the original nodes. A copy keeps the
// conductor flag only when a conducting element or a conducting surface
// uses it. A gap face in a periodic boundary, or a gap surface with a node
// inside it that has a periodic partner (one running on across the
// boundary), ends the job naming the SMAT_ID and the condition; a face set's
// rim may lie on the boundary. Allocation failures end the job through the
// checked allocators.
void gap_processing(_MESHED_MODEL* model);
