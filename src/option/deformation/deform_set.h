// The deform-set table: one _DEFORM_SET per DEFORM_MOTION entry of block
// "19_Motion", with the materials that move rigidly and those that deform,
// the driving motion and the two motion positions between which the mesh
// goes from its shape as read to its deformed shape.
//
// The input readers (option/deformation/deform_input.h) fill everything but
// the node arrays; the run-time side (option/deformation/mesh_deformation.h)
// fills and releases those. The table is owned here, read on the job thread
// only, and released by free_deform_sets at the end of every job.
#pragma once

#include <cstdint>

struct _NODE;
struct _MOTION;
struct _MAT_PROPERTY;
struct _SMAT_PROPERTY;
struct _COORDINATE_SYSTEM;

struct _DEFORM_SET {
  int32_t deform_motion_id;
  int32_t node_count;
  _NODE** node_pointers;  // the set's nodes in the current node table; owned
  double* undeformed;     // 3 per node: the state at POSITION0; owned
  double* deformed;       // 3 per node: the state at POSITION1; owned
  double position1;
  double position0;
  _MOTION* motion;  // the driving motion
  int32_t rigid_count;
  int32_t deform_count;
  int32_t* rigid_mat_ids;   // owned
  int32_t* deform_mat_ids;  // owned
  // 0: the user gives the deformed mesh; -1: smoothing over the deforming
  // region; > 0: MAT_ID of the control volume elements.
  int32_t control_elem_mat_id;
  void* control_volumes;  // control volume records; owned
  int32_t control_volume_count;
  int32_t femap_out;
  int32_t update_conductivity;
  int32_t reserved;
  int32_t mesh_no;
};

struct _DEFORM_SET_TABLE {
  _DEFORM_SET* sets;
  int32_t count;
  int32_t control_volume_element_count;
  void* control_volume_elements;  // one block for all sets; owned
};
extern _DEFORM_SET_TABLE deform_sets;

// A new zeroed table of count sets (the previous one freed first).
void create_deform_sets(int32_t count);

// Releases what one set owns (node arrays, material lists, control
// volumes); the pointers become null.
void free_deform_set(_DEFORM_SET* set);
// Releases every set, the control volume block and the table; the start
// state again. Does nothing without a table.
void free_deform_sets();

// Motion kind of a material: 0 fixed, 1 rigidly moving, 2 deforming, 3 both
// bits (never set by the readers; counts as neither).
constexpr int32_t MOTION_KIND_FIXED = 0;
constexpr int32_t MOTION_KIND_RIGID = 1;
constexpr int32_t MOTION_KIND_DEFORMING = 2;
int32_t material_motion_kind(const _MAT_PROPERTY* material);
int32_t surface_material_motion_kind(const _SMAT_PROPERTY* material);
void set_material_motion_kind(_MAT_PROPERTY* material, int32_t kind);
void set_surface_material_motion_kind(_SMAT_PROPERTY* material, int32_t kind);

// Component i of the motion's present state by its direction kind: kinds 1
// to 4 give x, y, z or phi (degrees) for i = 0; 5 (x, y), 6 (y, z), 7 (z, x)
// and 8 (x, y, z) one per i; anything else 0.
double motion_component(const _MOTION* motion, int32_t i);
// Components after the first: 1 for kinds 5, 6 and 7, 2 for kind 8, else 0.
int32_t motion_component_count(const _MOTION* motion);
// Whether the motion rotates (it has a PHI time function).
bool motion_rotates(const _MOTION* motion);
// The system whose e3 axis the motion turns about (the global one when the
// motion names none).
const _COORDINATE_SYSTEM* motion_axis(const _MOTION* motion);
