// Integration rules on the reference shapes and the active rule set.
#include "fem/gauss_rules.h"

#include <cmath>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/gauss_tables.h"
#include "fem/point_tables.h"

// Builds numerical integration rules as point and weight arrays and keeps track of which rules are
// in force. A _GAUSS_SET owns one rule per shape; activating it copies the rule pointers into
// active_gauss_rules, which own nothing. Other code reaches a rule through the fixed address of
// its slot, so a change of set is seen without handing out new pointers. One global set serves as
// the default, and a private set can be activated in its place until restore_global_gauss_set
// switches back. A set has to stay alive while its rules are in the slots.
_GAUSS_RULE* active_gauss_rules[GAUSS_SLOT_COUNT] = {};
// Entry k must be the address of slot k. The list is written out by hand, so a larger
// GAUSS_SLOT_COUNT needs further entries here, or the new ones are null.
_GAUSS_RULE** const gauss_rule_slots[GAUSS_SLOT_COUNT] = {
    &active_gauss_rules[0], &active_gauss_rules[1], &active_gauss_rules[2], &active_gauss_rules[3],
    &active_gauss_rules[4], &active_gauss_rules[5], &active_gauss_rules[6]};
_GAUSS_SET* global_gauss_set = nullptr;

static _GAUSS_RULE* new_rule(int32_t dimension, int32_t count) {
  _GAUSS_RULE* rule = QVX_CALLOC(_GAUSS_RULE, 1);
  rule->dimension = dimension;
  rule->point_count = count;
  // An empty rule is a valid object with point_count 0 and no arrays, so loops over its points
  // simply do nothing.
  if (count <= 0) return rule;
  for (int32_t k = 0; k < dimension; k++)
    rule->coordinates[k] = double_calloc(count, __FILE__, __LINE__);
  rule->weights = double_calloc(count, __FILE__, __LINE__);
  return rule;
}

static void set_point(_GAUSS_RULE* rule, int32_t i, double x, double y, double z, double w) {
  rule->coordinates[0][i] = x;
  // Coordinates beyond the dimension have no array; the callers pass 0 for them and it is dropped
  // here.
  if (rule->dimension > 1) rule->coordinates[1][i] = y;
  if (rule->dimension > 2) rule->coordinates[2][i] = z;
  rule->weights[i] = w;
}

// The n-point Gauss-Legendre row; null for n <= 0 (empty rules).
static const GAUSS_LEGENDRE_ROW* legendre_row(int32_t n) {
  if (n <= 0) return nullptr;
  if (n > GAUSS_LEGENDRE_MAX_POINTS)
    fail_logic_error("Gauss-Legendre rule of " + std::to_string(n) + " points is not available.\n");
  // Row n - 1 holds the n-point rule, as the table starts with one point.
  return &gauss_legendre_table[n - 1];
}

_GAUSS_RULE* gauss_line_rule(int32_t n) {
  const GAUSS_LEGENDRE_ROW* row = legendre_row(n);
  _GAUSS_RULE* rule = new_rule(1, row ? n : 0);
  for (int32_t i = 0; row && i < n; i++)
    set_point(rule, i, row->abscissae[i], 0, 0, row->weights[i]);
  return rule;
}

// Tensor product with x running fastest. For n = 2, point 1 has i = 0 and j = 1, hence x =
// abscissae[1] and y = abscissae[0].
_GAUSS_RULE* gauss_quad_rule(int32_t n) {
  const GAUSS_LEGENDRE_ROW* row = legendre_row(n);
  _GAUSS_RULE* rule = new_rule(2, row ? n * n : 0);
  for (int32_t i = 0; row && i < n; i++)
    for (int32_t j = 0; j < n; j++)
      set_point(rule, i * n + j, row->abscissae[j], row->abscissae[i], 0,
                row->weights[j] * row->weights[i]);
  return rule;
}

// Again x runs fastest and z slowest: for n = 2, point 5 comes from i = 1, j = 0, k = 1.
_GAUSS_RULE* gauss_hexa_rule(int32_t n) {
  const GAUSS_LEGENDRE_ROW* row = legendre_row(n);
  _GAUSS_RULE* rule = new_rule(3, row ? n * n * n : 0);
  for (int32_t i = 0; row && i < n; i++)
    for (int32_t j = 0; j < n; j++)
      for (int32_t k = 0; k < n; k++)
        set_point(rule, (i * n + j) * n + k, row->abscissae[k], row->abscissae[j],
                  row->abscissae[i], row->weights[i] * row->weights[j] * row->weights[k]);
  return rule;
}

// Collapsed product: zeta = (1 + x_i)/2, s = 1 - zeta, point (x_k s, x_j s,
// zeta), weight w_i w_j w_k s^2 / 2 (s^2 from the collapse, 1/2 from dzeta).
// With one point that product misses the s^2 factor (weights summing to 1
// instead of the volume 4/3), so the one-point rule is the centroid
// (0, 0, 1/4) with the whole volume, exact for linear functions.
_GAUSS_RULE* gauss_pyramid_rule(int32_t n) {
  if (n == 1) {
    _GAUSS_RULE* rule = new_rule(3, 1);
    set_point(rule, 0, 0.0, 0.0, 0.25, 4.0 / 3.0);
    return rule;
  }
  const GAUSS_LEGENDRE_ROW* row = legendre_row(n);
  _GAUSS_RULE* rule = new_rule(3, row ? n * n * n : 0);
  for (int32_t i = 0; row && i < n; i++) {
    // Maps the abscissa from [-1, 1] to a height in [0, 1]. For n = 2 the values of s are about
    // 0.789 and 0.211; their squares add up to 2/3, so the weights sum to 4 * (2/3) / 2 = 4/3, the
    // volume.
    const double zeta = (1.0 + row->abscissae[i]) / 2.0;
    const double s = 1.0 - zeta;
    for (int32_t j = 0; j < n; j++)
      for (int32_t k = 0; k < n; k++)
        set_point(rule, (i * n + j) * n + k, row->abscissae[k] * s, row->abscissae[j] * s, zeta,
                  row->weights[i] * row->weights[j] * row->weights[k] * s * s / 2.0);
  }
  return rule;
}

// The symmetric orbit (a, a), (b, a), (a, b) with one weight.
static void orbit3(_GAUSS_RULE* rule, int32_t first, double a, double b, double w) {
  set_point(rule, first, a, a, 0, w);
  set_point(rule, first + 1, b, a, 0, w);
  set_point(rule, first + 2, a, b, 0, w);
}

// t is a key and not always a point count: -3 and 3 are two different three-point rules. The
// weights of a rule sum to the area 1/2. Unlike the Legendre rules, t = 0 is an error and not an
// empty rule.
_GAUSS_RULE* gauss_triangle_rule(int32_t t) {
  _GAUSS_RULE* rule = nullptr;
  switch (t) {
    case 1:
      rule = new_rule(2, 1);
      set_point(rule, 0, 1.0 / 3.0, 1.0 / 3.0, 0, 0.5);
      break;
    case -3:  // edge midpoints
      rule = new_rule(2, 3);
      set_point(rule, 0, 0.5, 0.5, 0, 1.0 / 6.0);
      set_point(rule, 1, 0.0, 0.5, 0, 1.0 / 6.0);
      set_point(rule, 2, 0.5, 0.0, 0, 1.0 / 6.0);
      break;
    case 3:
      rule = new_rule(2, 3);
      orbit3(rule, 0, 1.0 / 6.0, 2.0 / 3.0, 1.0 / 6.0);
      break;
    case 4:
      rule = new_rule(2, 4);
      // The negative centre weight is part of the rule: -0.28125 + 3 * 25/96 = 0.5.
      set_point(rule, 0, 1.0 / 3.0, 1.0 / 3.0, 0, -0.28125);
      orbit3(rule, 1, 0.2, 0.6, 25.0 / 96.0);
      break;
    case 6: {  // degree 4
      rule = new_rule(2, 6);
      orbit3(rule, 0, 0.445948490915965, 0.10810301816807, 0.111690794839005);
      orbit3(rule, 3, 0.091576213509771, 1.0 - 0.183152427019542, 0.054975871827661);
      break;
    }
    case 7: {  // degree 5
      const double s15 = std::sqrt(15.0);
      const double p = (6.0 + s15) / 21.0;
      // p is about 0.4701 and q about 0.1013. The weights close as well: 9/80 + 3 * 31/240 = 0.5,
      // with r cancelling out.
      const double q = 4.0 / 7.0 - p;
      const double r = (155.0 + s15) / 2400.0;
      rule = new_rule(2, 7);
      set_point(rule, 0, 1.0 / 3.0, 1.0 / 3.0, 0, 9.0 / 80.0);
      orbit3(rule, 1, p, 1.0 - 2.0 * p, r);
      orbit3(rule, 4, q, 1.0 - 2.0 * q, 31.0 / 240.0 - r);
      break;
    }
    case 12: {  // degree 6
      const double k = 0.310352451033785, l = 0.053145049844816, m = 1.0 - k - l;
      const double w = 0.041425537809187;
      rule = new_rule(2, 12);
      orbit3(rule, 0, 0.063089014491502, 0.873821971016996, 0.025422453185103);
      orbit3(rule, 3, 0.24928674517091, 1.0 - 0.49857349034182, 0.058393137863189);
      // k, l and m add up to 1, and the six points are their ordered pairs, so the rule favours no
      // corner.
      set_point(rule, 6, k, l, 0, w);
      set_point(rule, 7, l, k, 0, w);
      set_point(rule, 8, m, k, 0, w);
      set_point(rule, 9, m, l, 0, w);
      set_point(rule, 10, k, m, 0, w);
      set_point(rule, 11, l, m, 0, w);
      break;
    }
    default:
      fail_logic_error("Triangle integration rule " + std::to_string(t) + " is not available.\n");
  }
  return rule;
}

// The weights sum to the volume 1/6; with t = 5 that is -2/15 + 4 * 3/40.
_GAUSS_RULE* gauss_tetra_rule(int32_t t) {
  _GAUSS_RULE* rule = nullptr;
  switch (t) {
    case 1:
      rule = new_rule(3, 1);
      set_point(rule, 0, 0.25, 0.25, 0.25, 1.0 / 6.0);
      break;
    case 4: {
      // 3b + d = 1, so the four points are images of one another under exchange of the corners.
      const double b = (5.0 - std::sqrt(5.0)) / 20.0, d = (5.0 + 3.0 * std::sqrt(5.0)) / 20.0;
      rule = new_rule(3, 4);
      set_point(rule, 0, b, b, b, 1.0 / 24.0);
      set_point(rule, 1, b, b, d, 1.0 / 24.0);
      set_point(rule, 2, b, d, b, 1.0 / 24.0);
      set_point(rule, 3, d, b, b, 1.0 / 24.0);
      break;
    }
    case 5: {
      const double s = 1.0 / 6.0;
      rule = new_rule(3, 5);
      set_point(rule, 0, 0.25, 0.25, 0.25, -2.0 / 15.0);
      set_point(rule, 1, s, s, s, 3.0 / 40.0);
      set_point(rule, 2, s, s, 0.5, 3.0 / 40.0);
      set_point(rule, 3, s, 0.5, s, 3.0 / 40.0);
      set_point(rule, 4, 0.5, s, s, 3.0 / 40.0);
      break;
    }
    default:
      fail_logic_error("Tetrahedron integration rule " + std::to_string(t) +
                       " is not available.\n");
  }
  return rule;
}

_GAUSS_RULE* gauss_prism_rule(int32_t n, int32_t t) {
  _GAUSS_RULE* triangle = gauss_triangle_rule(t);
  const GAUSS_LEGENDRE_ROW* row = legendre_row(n);
  // Taken from the rule because t may be -3, which has 3 points.
  const int32_t nt = triangle->point_count;
  _GAUSS_RULE* rule = new_rule(3, row ? n * nt : 0);
  for (int32_t i = 0; row && i < n; i++)
    for (int32_t j = 0; j < nt; j++)
      set_point(rule, i * nt + j, triangle->coordinates[0][j], triangle->coordinates[1][j],
                row->abscissae[i], triangle->weights[j] * row->weights[i]);
  // The triangle rule was a temporary; its values have been copied into the prism rule.
  free_gauss_rule(triangle);
  return rule;
}

void free_gauss_rule(_GAUSS_RULE* rule) {
  if (rule == nullptr) return;
  for (int32_t k = 0; k < 3; k++) free_and_null(&rule->coordinates[k]);
  free_and_null(&rule->weights);
  std::free(rule);
}

// The caller owns the result, which is not active until activate_gauss_set is called.
_GAUSS_SET* create_gauss_set(int32_t n1d, int32_t ntri, int32_t ntet) {
  _GAUSS_SET* set = QVX_CALLOC(_GAUSS_SET, 1);
  set->points_1d = n1d;
  set->points_triangle = ntri;
  set->points_tetrahedron = ntet;
  set->line = gauss_line_rule(n1d);
  set->quadrilateral = gauss_quad_rule(n1d);
  set->hexahedron = gauss_hexa_rule(n1d);
  set->triangle = gauss_triangle_rule(ntri);
  set->prism = gauss_prism_rule(n1d, ntri);
  set->tetrahedron = gauss_tetra_rule(ntet);
  set->pyramid = gauss_pyramid_rule(n1d);
  return set;
}

_GAUSS_SET* create_gauss_integration(int32_t n1d, int32_t ntri, int32_t ntet) {
  // A job that ended by a failure leaves its set behind; the next job
  // replaces it.
  free_gauss_integration();
  global_gauss_set = create_gauss_set(n1d, ntri, ntet);
  activate_gauss_set(global_gauss_set);
  return global_gauss_set;
}

// The point tables are refreshed after all slots are switched, so that the refresh runs with the
// new rules in place.
void activate_gauss_set(const _GAUSS_SET* set) {
  active_gauss_rules[GAUSS_SLOT_LINE] = set->line;
  active_gauss_rules[GAUSS_SLOT_QUADRILATERAL] = set->quadrilateral;
  active_gauss_rules[GAUSS_SLOT_HEXAHEDRON] = set->hexahedron;
  active_gauss_rules[GAUSS_SLOT_TRIANGLE] = set->triangle;
  active_gauss_rules[GAUSS_SLOT_PRISM] = set->prism;
  active_gauss_rules[GAUSS_SLOT_TETRAHEDRON] = set->tetrahedron;
  active_gauss_rules[GAUSS_SLOT_PYRAMID] = set->pyramid;
  refresh_point_tables();
}

static bool set_is_active(const _GAUSS_SET* set) {
  // The line rule stands for the whole set, since sets do not share rules. The null test keeps
  // cleared slots from matching a set without a line rule.
  return active_gauss_rules[GAUSS_SLOT_LINE] == set->line && set->line != nullptr;
}

// Leaves the slots alone, so callers must make sure beforehand that they no longer point into the
// set.
static void free_set_rules(_GAUSS_SET* set) {
  free_gauss_rule(set->line);
  free_gauss_rule(set->quadrilateral);
  free_gauss_rule(set->triangle);
  free_gauss_rule(set->hexahedron);
  free_gauss_rule(set->prism);
  free_gauss_rule(set->tetrahedron);
  free_gauss_rule(set->pyramid);
  std::free(set);
}

void free_gauss_set(_GAUSS_SET* set) {
  if (set == nullptr) return;
  QVX_CHECK(!set_is_active(set));
  free_set_rules(set);
}

void restore_global_gauss_set(_GAUSS_SET** private_set) {
  QVX_CHECK(global_gauss_set != nullptr);
  // The global set has to be activated first, or free_gauss_set would find the private set still
  // active and its check would fail.
  activate_gauss_set(global_gauss_set);
  free_gauss_set(*private_set);
  *private_set = nullptr;
}

void free_gauss_integration() {
  // Slots and point tables are cleared before the rules are freed, so no slot is left pointing to
  // released memory. Private sets remain with their owners. A repeated call finds a null global
  // set and frees no rules.
  for (int32_t k = 0; k < GAUSS_SLOT_COUNT; k++) active_gauss_rules[k] = nullptr;
  free_point_tables();
  if (global_gauss_set != nullptr) free_set_rules(global_gauss_set);
  global_gauss_set = nullptr;
}

// These accessors return the slot's address, which stays the same for the whole run; the rule
// found there changes with the active set and may be null.
_GAUSS_RULE** quad_rule_slot() { return gauss_rule_slots[GAUSS_SLOT_QUADRILATERAL]; }
_GAUSS_RULE** hexa_rule_slot() { return gauss_rule_slots[GAUSS_SLOT_HEXAHEDRON]; }
_GAUSS_RULE** triangle_rule_slot() { return gauss_rule_slots[GAUSS_SLOT_TRIANGLE]; }
_GAUSS_RULE** prism_rule_slot() { return gauss_rule_slots[GAUSS_SLOT_PRISM]; }
_GAUSS_RULE** tetra_rule_slot() { return gauss_rule_slots[GAUSS_SLOT_TETRAHEDRON]; }
_GAUSS_RULE** pyramid_rule_slot() { return gauss_rule_slots[GAUSS_SLOT_PYRAMID]; }
