// Per-type tables of shape values and edge bases at the active rule points.
#include "fem/point_tables.h"

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_types.h"

// Precomputes, per element type, shape values, derivatives, edge bases and edge curls at each
// point of the rule in the type's slot. refresh_point_tables drops the old tables and builds new
// ones in registration order; v_point_table and s_point_table then find them by the type's index
// and check that the slot still holds the rule they were built for. The two static arrays are
// shared without locks, so rebuilding must not overlap with reading.
static _RULE_POINT_TABLE v_tables[ELEMENT_TYPE_SLOTS];
static _RULE_POINT_TABLE s_tables[ELEMENT_TYPE_SLOTS];

static void free_table(_RULE_POINT_TABLE* t) {
  free_and_null(&t->shape_values);
  free_and_null(&t->shape_derivatives);
  free_and_null(&t->edge_basis);
  free_and_null(&t->edge_curls);
  *t = _RULE_POINT_TABLE{};
}

// Overwrites the four array pointers without freeing them, so the table must already have been
// emptied by free_table.
static void allocate_table(_RULE_POINT_TABLE* t, const _GAUSS_RULE* rule, int32_t nodes,
                           int32_t edges, int32_t dimension, int32_t curl_width) {
  const int32_t np = rule->point_count;
  t->rule = rule;
  t->point_count = np;
  t->node_count = nodes;
  t->edge_count = edges;
  t->dimension = dimension;
  // Widening np first makes the whole product size_t arithmetic instead of 32-bit.
  t->shape_values = double_calloc(static_cast<size_t>(np) * nodes, __FILE__, __LINE__);
  t->shape_derivatives =
      double_calloc(static_cast<size_t>(np) * nodes * dimension, __FILE__, __LINE__);
  t->edge_basis = double_calloc(static_cast<size_t>(np) * edges * dimension, __FILE__, __LINE__);
  t->edge_curls = double_calloc(static_cast<size_t>(np) * edges * curl_width, __FILE__, __LINE__);
}

static void build_v_table(const _V_ELEMENT_TYPE* type, _RULE_POINT_TABLE* t) {
  const _GAUSS_RULE* rule = *type->gauss_rule;
  // The table stays empty with a null rule, which still matches the empty slot in v_point_table's
  // check.
  if (rule == nullptr) return;
  const int32_t nn = type->node_count, ne = type->edge_count;
  allocate_table(t, rule, nn, ne, 3, 3);
  static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int32_t p = 0; p < rule->point_count; p++) {
    const double a = rule->coordinates[0][p], b = rule->coordinates[1][p],
                 c = rule->coordinates[2][p];
    type->shape_functions(a, b, c, t->shape_values + p * nn);
    // Rows are packed by point: with 20 nodes, point 2 starts at 40 in the values and at 120 in
    // the derivatives.
    type->shape_derivatives(a, b, c, t->shape_derivatives + p * 3 * nn);
    // MY_POINT is three packed doubles, so the rows are written in place.
    type->edge_basis(a, b, c, identity, reinterpret_cast<MY_POINT*>(t->edge_basis + p * 3 * ne));
    type->edge_curls(a, b, c, identity, reinterpret_cast<MY_POINT*>(t->edge_curls + p * 3 * ne));
  }
}

static void build_s_table(const _S_ELEMENT_TYPE* type, _RULE_POINT_TABLE* t) {
  const _GAUSS_RULE* rule = *type->gauss_rule;
  if (rule == nullptr) return;
  const int32_t nn = type->node_count, ne = type->edge_count;
  // Surface edge bases have two components and the curl is one scalar per edge, hence 2 and 1.
  allocate_table(t, rule, nn, ne, 2, 1);
  for (int32_t p = 0; p < rule->point_count; p++) {
    const double u = rule->coordinates[0][p], v = rule->coordinates[1][p];
    type->shape_functions(u, v, t->shape_values + p * nn);
    type->shape_derivatives(u, v, t->shape_derivatives + p * 2 * nn);
    type->edge_basis(u, v, t->edge_basis + p * 2 * ne);
    type->edge_curls(u, v, t->edge_curls + p * ne);
  }
}

static_assert(sizeof(MY_POINT) == 3 * sizeof(double), "MY_POINT must be three packed doubles");

void refresh_point_tables() {
  free_point_tables();
  // Table i must belong to the type whose index is i, because the lookup goes by type->index.
  for (int32_t i = 0; i < v_element_type_count; i++)
    build_v_table(v_element_types[i], &v_tables[i]);
  for (int32_t i = 0; i < s_element_type_count; i++)
    build_s_table(s_element_types[i], &s_tables[i]);
}

void free_point_tables() {
  // Covers every slot, not just the registered types, so no table is left behind if the type count
  // has shrunk.
  for (int32_t i = 0; i < ELEMENT_TYPE_SLOTS; i++) {
    free_table(&v_tables[i]);
    free_table(&s_tables[i]);
  }
}

const _RULE_POINT_TABLE* v_point_table(const _V_ELEMENT_TYPE* type) {
  QVX_CHECK(type->index >= 0 && type->index < v_element_type_count);
  const _RULE_POINT_TABLE* t = &v_tables[type->index];
  QVX_CHECK(t->rule == *type->gauss_rule);
  return t;
}

const _RULE_POINT_TABLE* s_point_table(const _S_ELEMENT_TYPE* type) {
  QVX_CHECK(type->index >= 0 && type->index < s_element_type_count);
  const _RULE_POINT_TABLE* t = &s_tables[type->index];
  QVX_CHECK(t->rule == *type->gauss_rule);
  return t;
}
