// Faces of volume elements as surface elements: face nodes and edges with
// their orientation, face tests and node-cycle matching, and the maps from
// face coordinates (u, v) to element reference coordinates.
//
// variant 1 selects the reversed face tables (normal out of the element), 0
// the plain tables (normal into the element); make_s_element_from_face
// accepts only 0 and 1, the other operations treat every value other than 1
// as 0. Face indices k are 0-based.
//
// Serial code only: make_s_element_from_face uses shared scratch arrays and
// the face pools; the other operations write only their outputs.
#pragma once

#include <cstdint>

struct _V_ELEMENT;
struct _S_ELEMENT;
struct _S_ELEMENT_TYPE;
struct _NODE;
struct _EDGE;

// Fills out as face k of e and returns out. number := -1; center and next
// null; area 0; kind and material stay as the caller set them. The node and
// edge arrays come from the job-long face pools when pooled is non-zero,
// else from scratch arrays overwritten by the next temporary face. An
// element without edges gives a face with null edges. A variant other than
// 0 or 1, or a face index outside the element's faces, is a program fault.
_S_ELEMENT* make_s_element_from_face(_S_ELEMENT* out, const _V_ELEMENT* e, int32_t k,
                                     int32_t variant, int32_t pooled);

// The face's node_count (corner_count) nodes turned to begin at corner
// start: corner i is corner (i + start) mod c of the face (c its corner
// count), and every further node (mid-side, centre) is the one that the
// same turn carries to its place, so that mid-side node i still lies between
// the corners it lies between in the face type. Returns the face type.
_S_ELEMENT_TYPE* v_element_face_nodes(const _V_ELEMENT* e, int32_t k, int32_t start,
                                      int32_t variant, _NODE** dst);
_S_ELEMENT_TYPE* v_element_face_corners(const _V_ELEMENT* e, int32_t k, int32_t start,
                                        int32_t variant, _NODE** dst);

// The face's edges in the face type's edge order; the signed form also writes
// +1 when the face edge runs along its shared mesh edge, else -1. Return the
// count, 0 when e has no edges.
int32_t v_element_face_edges_unsigned(const _V_ELEMENT* e, int32_t k, int32_t variant, _EDGE** dst);
int32_t v_element_face_edges(const _V_ELEMENT* e, int32_t k, int32_t variant, _EDGE** dst,
                             int32_t* signs);

// 1 when s has the type of face k and every node of the face is among its
// nodes.
int32_t s_element_is_face(const _S_ELEMENT* s, const _V_ELEMENT* e, int32_t k, int32_t variant);
// 1 when the corners of s are those of face k read in the same sense from
// some corner.
int32_t s_element_face_rotation(const _S_ELEMENT* s, const _V_ELEMENT* e, int32_t k,
                                int32_t variant);
// Matches the corners of s against the corner cycle of a face of type type:
// 1 in the same sense (start_out := position of s's first corner in cycle),
// -1 in the opposite sense (start_out := 0 when that position b is 0, else
// corner_count - b), 0 when they differ or the types differ.
int32_t s_element_match_nodes(const _S_ELEMENT* s, _NODE* const* cycle, const _S_ELEMENT_TYPE* type,
                              int32_t* start_out);
// The same with each corner of s replaced by its periodic partner of
// condition 0 with sign 1; 0 when a corner has none.
int32_t s_element_match_periodic(const _S_ELEMENT* s, _NODE* const* cycle,
                                 const _S_ELEMENT_TYPE* type, int32_t* start_out);
// 0 when one of the n records whose material code is one of the id_count
// ids has count nodes and its corners match the cycle from any start in
// either sense; 1 otherwise, and 1 when ids is null or empty or n <= 0.
int32_t face_absent_from_s_elements(const int32_t* ids, int32_t id_count, int32_t n,
                                    const _S_ELEMENT* records, _NODE* const* cycle, int32_t count);
// 1 when all nodes of s occur among the nodes of e.
int32_t v_element_contains_s_element(const _V_ELEMENT* e, const _S_ELEMENT* s);
int32_t count_s_elements_of_kind(int32_t n, const _S_ELEMENT* records, int32_t kind);
// Every node pointer of e equal to old_node becomes new_node.
void replace_element_node(_V_ELEMENT* e, _NODE* old_node, _NODE* new_node);

// Releases the face pools (end of the job): the start state.
void free_face_pools();

// Element reference coordinates (a, b, c) of the point (u, v) of face k; the
// face's node j (u_j, v_j) goes to element node face_nodes_reversed[k][j]. A
// face number outside the element's faces leaves out unchanged. The pyramid's
// lateral faces return (a, b, c) directly (linear maps onto a = +-(1 - c),
// b = +-(1 - c)), the form the pyramid's shape functions take.
void hexa_face_to_local(int32_t k, double u, double v, double* out);
void prism_face_to_local(int32_t k, double u, double v, double* out);
void tetra_face_to_local(int32_t k, double u, double v, double* out);
void pyramid_face_to_local(int32_t k, double u, double v, double* out);

// (u, v) under corner rotation r: quadrilateral r = 0..3 gives (u, v),
// (v, -u), (-u, -v), (-v, u); triangle r = 0..2 gives (u, v),
// (v, 1 - u - v), (1 - u - v, u). Other r leave the outputs unchanged.
void quad_rotation_map(int32_t r, double u, double v, double* u_out, double* v_out);
void triangle_rotation_map(int32_t r, double u, double v, double* u_out, double* v_out);
