// Settings of later input blocks that the mesh definition chain reads: the
// boundary planes, A0 lines and far-boundary mode (block 13), the periodic
// conditions (block 14), EXTEND_TOTAL of the material block, and the
// material queries. The mesh model owns this record; the block readers fill
// it while the control input is read. (The gauge, shape-function and
// geometry options come from the records of blocks 3, 4 and 12.)
#pragma once

#include <cstdint>

#include "mesh/mesh_records.h"

struct _PLANE_LIST;

// A periodic or cyclic condition, as far as the mesh chain uses it.
struct _PERIODIC_CONDITION {
  int32_t index;        // position in the condition table, 0-3
  int32_t kind;         // 1 translation, 2 rotation, 3 rotation with mirror in z,
                        // 4 rotation with shift in z, 5 translation
  int32_t symmetry;     // 1 anti-periodic
  int32_t cyclic_type;  // 2 rotation, 4 twisted (with deform)
  double dx, dy, dz;
  double angle;  // radians
  double cos_angle, sin_angle;
  double separation_angle;  // radians
  double pitch;
  double deform;
  int32_t mesh_no;  // 0 all models, else the model index + 1
  int32_t axis;     // kind 5: axis of the PX, PY, PZ part, 0 x, 1 y, 2 z
};

// Highest number of periodic conditions: a partner entry keeps the
// condition index in 2 bits.
constexpr int32_t MAX_PERIODIC_CONDITIONS = 4;

// Answers about the material of a volume element, through the material
// subsystem once materials are bound.
struct _MESH_MATERIAL_QUERIES {
  int32_t (*conducting)(_V_MATERIAL_REF material);        // flag bit 0
  int32_t (*has_conductivity)(_V_MATERIAL_REF material);  // conductivity tensor present
  int32_t (*has_permittivity)(_V_MATERIAL_REF material);  // permittivity tensor present
  int32_t (*design_domain)(_V_MATERIAL_REF material);     // design-domain material
};

struct _MESH_SETTINGS {
  int32_t extend_total;  // EXTEND_TOTAL of the material block
  int32_t far_boundary_condition;
  _PLANE_LIST* bn0_planes;
  _PLANE_LIST* ht0_planes;
  int32_t* ht0_ids_of_bn0_block;  // surface ids exempted on Bn0 planes
  int32_t ht0_ids_count;
  int32_t* bn0_ids_of_ht0_block;  // surface ids exempted on Ht0 planes
  int32_t bn0_ids_count;
  int32_t a0_line_count;
  double* a0_lines;  // six doubles per line: start point, end point
  int32_t periodic_condition_count;
  _PERIODIC_CONDITION* periodic_conditions;
  _MESH_MATERIAL_QUERIES materials;
};

extern _MESH_SETTINGS mesh_settings;

// The start state: EXTEND_TOTAL 0, far boundary 0, distance_judge 1e-4 m, no
// planes, lines or periodic conditions, and the material queries of the
// material subsystem. Frees the lists the record owns (planes, ids, lines,
// conditions).
void reset_mesh_settings();

// Frees and clears what the boundary and periodic blocks put into the record
// (far boundary, planes, exempted ids, A0 lines, periodic conditions) and
// restores distance_judge; the rest of the record is kept.
void free_boundary_settings();

// The material queries of the material subsystem (stand-ins until it
// exists).
_MESH_MATERIAL_QUERIES material_subsystem_queries();
