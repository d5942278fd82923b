// Unknown numbering of the magnetic formulations: which edges carry an
// A_EDGE unknown, which nodes an electric scalar potential, a reduced
// magnetic scalar potential, a gauge or a charge variable, which unknowns
// periodic partners share and with which sign, and in which order the
// numbers are given (element by element, 1-based).
#pragma once

#include <vector>

#include <cstdint>

#include "mesh/mesh_records.h"
#include "potential/unknown_list.h"

// Settings of the far boundary (block "13_Boundary_Conditions") that the
// numbering reads besides FAR_BOUNDARY_CONDITION; filled by that block's
// reader.
struct _FAR_BOUNDARY_TERMS {
  int32_t phi_boundary_condition;  // 1: outer nodes keep a scalar potential
  int32_t no_be_terms;             // unknowns per outer edge (and node) in mode 2
  int32_t be_normal;               // mode 2: outer nodes get unknowns too
};
extern _FAR_BOUNDARY_TERMS far_boundary_terms;

// The count of A_EDGE_GIVEN numbers (indices into the given values).
extern int32_t no_given_potentials;

// Numbers everything over the current view (lists cleared first); returns
// the number of unknowns. Sets no_unknowns (before the nonconformal
// constraint).
int32_t define_unknowns();

// The edge-side part of the separate-node mode; returns its count.
int32_t define_unknowns_separate();

// The node unknowns of the separate-node mode after last; returns the new
// count. The thin-layer merge and the nonconformal constraint belong to the
// edge pass and are not repeated here.
int32_t define_node_unknowns(int32_t last);

// Sets NODE_SURFACE_CURRENT on the nodes of the input surfaces (kind other
// than 4) of every SUFCUR surface and clears the entries' on-region flags.
void mark_surface_current_nodes();

// One number per SUFCUR surface entry that matches input surfaces, linked
// with code to the entry and to its conducting (or, in the electric
// variants, dielectric) nodes, each node once per call. Returns last.
int32_t number_surface_current_unknowns(int32_t last, int32_t code);

// The SUFCUR surfaces on gap regions, numbered from 1; returns the last.
int32_t number_region_surface_current_unknowns();

// The A_EDGE_GIVEN numbering of the MPOTSUF sources.
void number_given_edge_links();

// The edge rule: whether the edge carries an A_EDGE unknown.
bool edge_has_unknown(const _EDGE* edge);

// Whether tree edges in conductors keep their A_EDGE unknown: in eddy-current
// (or steady-current) solves without a scalar potential, where the
// conductivity term fixes A in the conductors.
bool conductor_tree_edges_keep_unknowns();

// Where the dielectric carries the electric scalar potential too (the
// analysis variants and AC 4 with POTENTIAL 2 to 4): one flag per node of
// the current view, set for the nodes whose potential is held (no PHI_NODE
// unknown). Empty in every other formulation.
std::vector<char> nodes_holding_their_potential();

// count consecutive A_EDGE numbers for one far-boundary edge or node,
// shared with its partner of the first periodic condition. Returns last.
int32_t number_edge_unknown(int32_t last, _EDGE* edge, int32_t count);
int32_t number_node_unknown(int32_t last, _NODE* node, int32_t count);

// Marks the second-order edge functions that get no unknown (BIRO_STYLE
// pairs, ELIMINATE_HIGHER_ORDER_EDGES faces) by the node numbers.
void eliminate_higher_order_edge_functions(_V_ELEMENT* element);

// Whether eliminate_higher_order_edge_functions may mark a function of the
// element: it has edges and a type and setting that eliminate some.
bool may_eliminate_edge_functions(const _V_ELEMENT* element);

// What the numbering asks of the field sources: the SUFCUR surface entries
// and the MPOTSUF sources, in source-table order, owned by the source
// table; and of the nonconformal interfaces their constraint.
struct _SOURCE_SURFACE_LINK {
  int32_t surface_id;
  _UNKNOWN_LIST* links;
  int32_t on_region;  // SUFCUR: the surface lies on a gap region
  int32_t given;      // MPOTSUF: the given-value flag
};
int32_t sufcur_surface_entries(_SOURCE_SURFACE_LINK** entries);
int32_t mpotsuf_sources(_SOURCE_SURFACE_LINK** entries);
int32_t constrain_nonconformal_edges(_EDGE* edge_table, int32_t last);
// The surface id of a surface-material record (SMAT_ID).
int32_t surface_material_id(const _SMAT_PROPERTY* material);
