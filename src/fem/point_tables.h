// Tables of shape values, derivatives, reference edge bases and reference
// curls at the points of the active integration rules, one per element type.
//
// They are computed once per type and rule, not per element: rebuilt when a
// rule set is activated (activate_gauss_set) and when the types are set up
// (set_v_element_types), read-only afterwards, so parallel assembly reads
// them freely. Reference edge components and curls are those of K = identity;
// map_edge_vectors and map_edge_curls (fem/edge_basis_map.h) turn them into
// global components with an element's inverse Jacobian K.
#pragma once

#include <cstdint>

#include "fem/gauss_rules.h"

struct _V_ELEMENT_TYPE;
struct _S_ELEMENT_TYPE;

struct _RULE_POINT_TABLE {
  const _GAUSS_RULE* rule;  // the rule the table was built for; null: none
  int32_t point_count;
  int32_t node_count;
  int32_t edge_count;
  int32_t dimension;          // 3 volume, 2 surface
  double* shape_values;       // [point][node]
  double* shape_derivatives;  // [point][node][dimension]
  double* edge_basis;         // [point][edge][dimension] reference components
  double* edge_curls;         // volume [point][edge][3], surface [point][edge]
};

// The table of a registered type for the rule now in its slot. Using a table
// that is stale (its rule is not the active one) is a program fault
// (QVX_CHECK); the type must be registered.
const _RULE_POINT_TABLE* v_point_table(const _V_ELEMENT_TYPE* type);
const _RULE_POINT_TABLE* s_point_table(const _S_ELEMENT_TYPE* type);

// Rebuilds the tables of every registered type for the rules in the slots
// (a type whose slot is empty gets an empty table). Serial code only.
void refresh_point_tables();

// Frees every table: the start state.
void free_point_tables();
