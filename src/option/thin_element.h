// Thin-layer elements: edges across a layer that is thin in one direction
// are tied into signed classes, and each class shares one extra unknown.
#pragma once

#include <cstdint>

#include "mesh/mesh_records.h"

// THIN_CRITERION (at least 2) and the MAT_IDs of the thin-layer materials,
// set by the thin-element card of the material block; no list: no element
// is a thin element.
extern double thin_criterion;
extern int32_t thin_element_mat_id_count;
extern int32_t* thin_element_mat_ids;

// The thin tests of HEXA_N8E12 and PRISM_N6E9: test i of the type's table
// sets the two local edges a and b and returns the tie sign when
// min(L_a, L_b) >= thin_criterion x the thickness of test i, else 0.
int32_t hexa_thin_test(const double* lengths, int32_t i, int32_t* a, int32_t* b);
int32_t prism_thin_test(const double* lengths, int32_t i, int32_t* a, int32_t* b);

// Ties the edges of the thin elements into classes (within elements, then
// across the first periodic condition), drops classes holding an edge
// without an unknown of its own, and gives each remaining class a new
// unknown after last, linked to every edge of the class (on top of the
// edge's own link) with the edge's sign relative to the class's first
// edge. Returns the new last number.
int32_t merge_thin_element_edges(int32_t element_count, _V_ELEMENT* elements, int32_t edge_count,
                                 _EDGE* edge_table, int32_t last);

// The start state: no criterion, no materials.
void free_thin_element_settings();
