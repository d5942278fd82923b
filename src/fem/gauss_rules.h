// Integration rules on the reference shapes and the job's active rule set.
//
// Reference shapes and the sums of their weights: line [-1, 1] (2),
// quadrilateral [-1, 1]^2 (4), hexahedron [-1, 1]^3 (8), unit triangle (1/2),
// prism = unit triangle x [-1, 1] (1), unit tetrahedron (1/6), pyramid with
// base [-1, 1]^2 at c = 0 and apex (0, 0, 1) (4/3). No Jacobian is included.
//
// Element types never hold a rule: each holds the address of one slot of
// active_gauss_rules, so swapping the set in the slots (activate_gauss_set)
// changes the rule of every type at once. Rules are built, swapped and freed
// in serial code only; while active they are read-only and any number of
// threads may integrate with them.
#pragma once

#include <cstdint>

struct _GAUSS_RULE {
  int32_t dimension;  // 1, 2 or 3 reference coordinates
  int32_t point_count;
  double* coordinates[3];  // coordinate k of point i: coordinates[k][i]
  double* weights;
};

struct _GAUSS_SET {
  int32_t points_1d;
  int32_t points_triangle;
  int32_t points_tetrahedron;
  _GAUSS_RULE* line;
  _GAUSS_RULE* quadrilateral;
  _GAUSS_RULE* triangle;
  _GAUSS_RULE* hexahedron;
  _GAUSS_RULE* prism;
  _GAUSS_RULE* tetrahedron;
  _GAUSS_RULE* pyramid;
};

// Slot order of active_gauss_rules (not the field order of _GAUSS_SET).
enum GAUSS_SLOT : int32_t {
  GAUSS_SLOT_LINE = 0,
  GAUSS_SLOT_QUADRILATERAL = 1,
  GAUSS_SLOT_HEXAHEDRON = 2,
  GAUSS_SLOT_TRIANGLE = 3,
  GAUSS_SLOT_PRISM = 4,
  GAUSS_SLOT_TETRAHEDRON = 5,
  GAUSS_SLOT_PYRAMID = 6,
  GAUSS_SLOT_COUNT = 7
};

// Seven slots, static so that their addresses (held by the element types)
// never dangle; every slot is null before create_gauss_integration and after
// free_gauss_integration. The slots do not own the rules.
extern _GAUSS_RULE* active_gauss_rules[GAUSS_SLOT_COUNT];
// The slot addresses &active_gauss_rules[k].
extern _GAUSS_RULE** const gauss_rule_slots[GAUSS_SLOT_COUNT];
// The job's rule set (owned); null outside create/free_gauss_integration.
extern _GAUSS_SET* global_gauss_set;

// Rule builders. Each returns a new rule owned by the caller (free with
// free_gauss_rule); storage comes from checked_calloc.
//  n: Gauss-Legendre points per direction, 1 .. 12; n <= 0 gives an empty
//     rule; n > 12 is a logic error ("Gauss-Legendre rule of <n> points is
//     not available.").
//  t: triangle selector -3, 1, 3, 4, 6, 7 or 12; tetrahedron selector 1, 4
//     or 5; any other value is a logic error naming the selector.
_GAUSS_RULE* gauss_line_rule(int32_t n);
_GAUSS_RULE* gauss_quad_rule(int32_t n);     // n^2 points, first coordinate fastest
_GAUSS_RULE* gauss_hexa_rule(int32_t n);     // n^3 points
_GAUSS_RULE* gauss_pyramid_rule(int32_t n);  // n^3 points, collapsed product
_GAUSS_RULE* gauss_triangle_rule(int32_t t);
_GAUSS_RULE* gauss_tetra_rule(int32_t t);
_GAUSS_RULE* gauss_prism_rule(int32_t n, int32_t t);  // n x |t| points
void free_gauss_rule(_GAUSS_RULE* rule);              // null: nothing

// The job's set: line(n1d), quadrilateral(n1d), hexahedron(n1d),
// triangle(ntri), prism(n1d, ntri), tetrahedron(ntet), pyramid(n1d). Stores
// it in global_gauss_set and activates it. A global set left by an earlier
// job (one that ended by a failure) is freed first.
_GAUSS_SET* create_gauss_integration(int32_t n1d, int32_t ntri, int32_t ntet);

// The same seven rules, neither stored nor published (owned by the caller).
_GAUSS_SET* create_gauss_set(int32_t n1d, int32_t ntri, int32_t ntet);

// Copies the set's rules into the slots and rebuilds the per-type tables of
// shape values at the rule points (fem/point_tables.h).
void activate_gauss_set(const _GAUSS_SET* set);

// Frees a set that is not active: freeing a set whose rules sit in the slots
// is a program fault (QVX_CHECK). null: nothing.
void free_gauss_set(_GAUSS_SET* set);

// Ends a computation with a private set: re-activates global_gauss_set first,
// then frees the private set and clears the holder, so the slots never point
// to freed rules.
void restore_global_gauss_set(_GAUSS_SET** private_set);

// Clears the slots and frees global_gauss_set with its rules; back to the
// start state. Nothing when no set exists.
void free_gauss_integration();

// Slot addresses 1 .. 6.
_GAUSS_RULE** quad_rule_slot();
_GAUSS_RULE** hexa_rule_slot();
_GAUSS_RULE** triangle_rule_slot();
_GAUSS_RULE** prism_rule_slot();
_GAUSS_RULE** tetra_rule_slot();
_GAUSS_RULE** pyramid_rule_slot();
