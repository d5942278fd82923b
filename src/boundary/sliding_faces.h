// The sliding-face tables: the faces between meshed models that move against
// each other (SLIDE_CONDITION of a periodic condition, table sliding_faces)
// and the faces of the nonconformal interfaces (nonconformal_faces), with
// everything later steps add to a face: the cross polyline of the sliding
// edges, the side records of the mesh edges and nodes on the face, and the
// link rows of the interface grid.
//
// Face coordinates (u, v, s): for a rotation about z (radius, z, angle), for
// a translation along period_axis a the coordinates p[(a+2)%3], p[(a+1)%3],
// p[a]. s is the moving coordinate.
//
// Ownership: each table owns its face array; a face owns its lines and every
// array below; a side record owns its entry and link arrays. Everything is
// released by free_sliding_faces. Job thread only.
#pragma once

#include <json/json.h>

#include <cstdint>

#include "basic/linked_list.h"
#include "fem/point.h"

struct _EDGE;
struct _NODE;
struct _MESHED_MODEL;
struct _PERIODIC_CONDITION;
struct _UNKNOWN_LINK;
struct _UNKNOWN_LIST;
struct _V_ELEMENT;

struct _SLIDE_LINE {
  MY_POINT start;  // m
  MY_POINT end;
};

struct _SLIDING_EDGE_ENTRY {
  _EDGE* edge;
  int32_t start_index;  // cross index of the start node, -1 none
  int32_t end_index;
  double start_s;  // moving coordinate of the start node
  double end_s;
};

struct _SLIDING_NODE_ENTRY {
  _NODE* node;
  int32_t index;  // cross index, -1 none
  double s;
};

struct _SLIDING_SIDE {
  int32_t no_edges;
  int32_t no_nodes;
  _SLIDING_EDGE_ENTRY* edges;
  _SLIDING_NODE_ENTRY* nodes;  // null when the side has no node entries
  _MESHED_MODEL* model;
  int32_t no_links;
  int32_t no_previous_links;
  int32_t no_older_links;
  _UNKNOWN_LIST* link_lists;  // one header per entry, edges first
  _UNKNOWN_LINK* links;
  _UNKNOWN_LINK* previous_links;
  _UNKNOWN_LINK* older_links;
};

// A point of the cross polyline or of the division points: (u, v, s).
struct _FACE_POINT {
  double u, v, s;
};

struct _SLIDING_FACE {
  int32_t face_no;     // 1-based position in its list, 1 for an inline face
  int32_t slide_ndiv;  // divisions of one period along the moving direction
  int32_t no_sliding_edges;
  int32_t no_moving_direction_edges;
  int32_t period_axis;  // translations: 0 x, 1 y, 2 z
  double period;        // radians (rotations) or m (translations)
  double pitch;         // period / slide_ndiv
  int32_t slide_mat_id;
  int32_t moving_direction_mat_id;  // 0 none
  _EDGE* sliding_edges;             // build-time copies, released after chaining
  _EDGE* moving_direction_edges;
  _FACE_POINT* cross_points;     // no_sliding_edges + 1
  _FACE_POINT* division_points;  // no_moving_direction_edges + 1
  _UNKNOWN_LINK* interface_links;
  _UNKNOWN_LIST* s_edge_rows;
  _UNKNOWN_LIST* cross_edge_rows;
  _UNKNOWN_LIST* node_rows;
  int32_t first_row_active;
  int32_t last_row_active;
  double fitness;  // snapping tolerance, fraction of a division, [0, 0.5)
  _SLIDE_LINE* lines;
  int32_t no_lines;
  int32_t* line_ndiv;  // per-line division counts, or null
  int32_t first_on_axis;
  int32_t last_on_axis;
  int32_t mesh_no;  // mesh index of the model whose side is sides[1]
  _SLIDING_SIDE* sides[2];
  int32_t closed_chain;
  int32_t no_interface_unknowns;
  const _PERIODIC_CONDITION* transform;
  int32_t end_periodicity;  // 0, 1 or -1
  int32_t no_interface_variables;
  int32_t* disconnected;
  int32_t has_node_entries;
  int32_t nonconformal;
};

// A model face that lies on a sliding face, as the surface definition found
// it (a node of surface_list): its corners, its edges (a second-order face
// keeps the first SLIDING_SURFACE_FACE_EDGES), its element and face index,
// and the mesh index of its model.
constexpr int32_t SLIDING_SURFACE_FACE_EDGES = 12;
struct _SLIDING_SURFACE_FACE {
  _LIST_NODE link;
  _NODE* corners[4];
  _EDGE* edges[SLIDING_SURFACE_FACE_EDGES];
  int32_t corner_count;
  int32_t edge_count;
  _V_ELEMENT* element;
  int32_t face;
  int32_t mesh_index;
};

struct _SLIDING_FACES {
  int32_t no_faces;
  _SLIDING_FACE* faces;
  int32_t no_added_unknowns;
  int32_t no_added_nonzeros;
  int32_t line_input;  // 1: the faces are given by LINE_INPUT lines
  uint32_t scaling_kept : 1;
  _LINKED_LIST* surface_list;
  int32_t nonconformal_table;  // 1 for nonconformal_faces
  // Nonconformal faces own their transforms (one per face, face order);
  // sliding faces point into the periodic-condition table instead.
  _PERIODIC_CONDITION* owned_transforms;
};

extern _SLIDING_FACES sliding_faces;
extern _SLIDING_FACES nonconformal_faces;

// Enlarges the table by n zeroed faces; the faces already there keep their
// contents. Returns the first new face. Pointers to faces taken before the
// call are no longer valid.
_SLIDING_FACE* grow_sliding_faces(_SLIDING_FACES* table, int32_t n);

// Releases a side record with its entry and link arrays; null does nothing.
void free_sliding_side(_SLIDING_SIDE* side);

// Releases every face's arrays, the face array and the surface list, and
// returns the table to its start state (all zero).
void free_sliding_faces(_SLIDING_FACES* table);

// The sliding faces of one periodic condition (called by the periodic block
// reader for every condition in sliding mode), appended to sliding_faces.
//   slide_mat_id > 0: one face whose values the caller read (inline form);
//   -1: the faces follow as a list (JSON: the elements of slide_list; cards:
//   a count card and one card per face); any other value reads nothing.
// JSON: every face appends its converted entry to
// echo_element["SLIDE_CONDITION"]. Cards: slide_list receives the converted
// entries; sliding_faces.line_input must be set before the call.
// Refused (json_block_error / json_key_error naming the key, card_error):
// SLIDE_NDIV below 1, FITNESS outside [0, 0.5), MESH_NO below 0, a face
// count below 1, a face without SLIDE_MAT_ID outside LINE_INPUT, a face
// given by a moving-direction material (it would have no division count),
// a START_END_XYZ row of fewer than six values, faces of one table that mix
// LINE_INPUT with SLIDE_MAT_ID. A JSON list of two or more faces is read as
// a list whatever its first element holds, so that no face is passed over.
void read_slide_conditions(int32_t slide_mat_id, int32_t slide_ndiv, double fitness,
                           const _PERIODIC_CONDITION* entry, int32_t slide_option,
                           Json::Value& slide_list, Json::Value& echo_element);
