// Sliding edge detection: the cross polyline of every face (the chain of
// mesh edges that runs across the moving direction, found by the line
// elements of SLIDE_MAT_ID or by LINE_INPUT lines), the division points of
// nonconformal faces, and per meshed model the side records of the mesh
// edges and nodes that lie on each face; and the collection of the line
// elements of the sliding materials while a native mesh is read.
//
// Failures (logic error, message to "stderr" and "check"):
//   "Sliding edges do not detect by LINE_INPUT."   no model edges, no edge on
//       the lines, no lines, or division counts that sum to 0;
//   "Sliding edges do not detect by MAT_ID=<id>"   a face without edges;
//   "Sliding edges do not connect."                two or more chain starts, a
//       gap, or edges that the chain from its start does not reach;
//   "Sliding edges of moving direction do not detect by MAT_ID=<id>" and
//   "Sliding edges of moving direction do not connect." likewise;
//   "Sliding edges do not detect."                 a nonconformal face without
//       edges in a model;
//   "Something is wrong in definition of sliding face."  a face edge with an
//       end on no cross point.
// A closed chain is a warning ("** Warning ** Sliding edges are circulating.
// Job continues. ") and the job goes on.
#pragma once

#include <cstdint>

#include "boundary/sliding_faces.h"

struct _MESHED_MODEL;

// (u, v, s) of a point for the face's transform (rotation kinds 2 and 3:
// radius, z, angle; translation kind 1 along period_axis; else zero).
_FACE_POINT face_coordinates(const _SLIDING_FACE* face, const MY_POINT& p);

// LINE_INPUT route: the edges of models[mesh_no] that lie on a face's
// lines, in edge order and line order, oriented along the line. models is
// indexed by mesh index and holds model_count models; does nothing when the
// first face has line_ndiv.
void get_sliding_edge_from_line(_MESHED_MODEL* models, int32_t model_count, _SLIDING_FACES* table);

// Chains every face's sliding edges into its cross polyline (period, pitch,
// cross points, closed_chain, end_periodicity) and releases the edge
// copies. Hands the table to divide_sliding_lines when the first face has
// line_ndiv. The chain follows, from each edge, the first edge in array
// order that starts at its end node; the work is linear in the edge count.
void connect_sliding_edges(_SLIDING_FACES* table);

// LINE_INPUT with per-line division counts: equally spaced cross points.
void divide_sliding_lines(_SLIDING_FACES* table);

// The moving-direction chain of every face with a moving_direction_mat_id
// (nonconformal table): slide_ndiv, period, pitch and division points.
void connect_moving_direction_edges(_SLIDING_FACES* table);

// The side records of one model for every face it has edges on, with the
// end-row flags. Called once per model, in model order.
void setup_sliding_mesh_model(_MESHED_MODEL* model, _SLIDING_FACES* table);

// The cross point (0 .. no_sliding_edges) a point lies on, or -1.
int32_t cross_point_index(const MY_POINT& point, const _SLIDING_FACE* face);

void make_sliding_edge_entry(_EDGE* edge, _SLIDING_EDGE_ENTRY* entry, const _SLIDING_FACE* face);
void make_sliding_node_entry(_NODE* node, _SLIDING_NODE_ENTRY* entry, const _SLIDING_FACE* face);

// While the native mesh of the model with mesh index mesh_index is read:
// the counts are cleared before a model's mesh; the first pass counts each
// two-node line element on the first face whose SLIDE_MAT_ID (else
// MOVING_DIRECTION_MAT_ID) is its material (returns 1 when a face takes
// it, and sets that face's mesh_no); the arrays are then made; the second
// pass stores the element (id, node 1, node 2) on the same face.
void reset_sliding_face_counts(_SLIDING_FACES* table);
int32_t count_sliding_face_entities(_SLIDING_FACES* table, int32_t material_id, int32_t mesh_index);
void alloc_sliding_face_lists(_SLIDING_FACES* table, int32_t mesh_index);
void add_sliding_face_entity(_SLIDING_FACES* table, int32_t material_id, int32_t element_id,
                             _NODE* node1, _NODE* node2, int32_t mesh_index);
