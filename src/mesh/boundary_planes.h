// Normal-B-zero and tangential-H-zero boundary planes: the plane list and
// the point, edge, face and surface-element tests against planes.
#pragma once

#include <cstdint>

#include "mesh/mesh_records.h"

// A plane cx x + cy y + cz z + c = 0. Planes read from the input are stored
// normalised, so the residual is a true distance.
struct _PLANE {
  double cx, cy, cz, c;
  int32_t option;  // nonzero: faces on the plane get code 2, else 1
};

struct _PLANE_LIST {
  int32_t count;
  _PLANE* planes;
};

// Appends a plane stored as given (option 0), creating a list of one plane
// when list is null; returns the list. Owned by the caller (free_plane_list).
_PLANE_LIST* add_plane(_PLANE_LIST* list, double cx, double cy, double cz, double c);

// A plane of the input (CX, CY, CZ, C, OPTION) stored normalised:
// (CX/n, CY/n, CZ/n, -C/n) with n = |(CX, CY, CZ)|. A zero normal gives a
// plane of non-numbers that holds no point: readers refuse such rows first
// (plane_normal_valid).
_PLANE normalized_plane(double cx, double cy, double cz, double c, int32_t option);

// Whether (cx, cy, cz) can be normalised: its length is finite and above 0.
bool plane_normal_valid(double cx, double cy, double cz);

// Frees the list and its planes; clears the holder.
void free_plane_list(_PLANE_LIST** holder);

// 1 when (cx x + cy y + cz z + c)^2 < distance_judge^2.
int32_t node_on_plane(const _NODE* node, const _PLANE* plane);

// 1 when the first min(node_count, 4) nodes of the element lie on the plane
// (1 also for an element without nodes).
int32_t face_on_plane(const _S_ELEMENT* element, const _PLANE* plane);

// First plane holding both end nodes of the edge; null when none or when
// the list is null or empty.
_PLANE* edge_find_plane(const _PLANE_LIST* list, const _EDGE* edge);

// First plane holding the first min(node_count, 4) nodes of the element (the
// first plane for an element without nodes); null when none.
_PLANE* s_element_find_plane(const _S_ELEMENT* element, const _PLANE_LIST* list);

// 0 when the list is null or empty or no plane holds all n nodes; else for
// the first plane holding them 2 when its option is nonzero, 1 otherwise
// (n < 1: the first plane's code).
int32_t face_plane_code(_NODE* const* face_nodes, int32_t n, const _PLANE_LIST* list);
