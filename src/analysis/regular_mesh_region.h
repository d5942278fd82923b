// The layered (regular) meshes of steady-current runs with motion: a moving
// conductor meshed as a stack of identical layers along the motion, built
// from the block "14_2_Regular_Mesh_Condition_for_STEADY_CURRENT".
#pragma once

#include <cstdint>
#include <cstdio>

#include "mesh/mesh_records.h"

struct _V_ELEMENT;

// An edge from node i of layer k to node i of layer k + 1.
struct _REGULAR_EDGE_ENTRY {
  _EDGE* edge;
  int16_t sign;  // orientation of the edge along the stack
};

// An edge within a layer, between the nodes at positions first and second.
struct _REGULAR_TRANSVERSE_ENTRY {
  _EDGE* edge;
  int16_t sign;
  int32_t first;
  int32_t second;
};

struct _REGULAR_MESH_REGION {
  int32_t layers;                // L, REGULAR_NDIV: layers over one period
  int32_t nodes_per_layer;       // n, also the parallel edges per layer
  int32_t transverse_per_layer;  // m
  int32_t full_turn;  // 1: layer 0 follows layer L - 1; 0: an extra layer L closes the period
  _NODE** nodes;      // L + 1 layers of n (layer L repeats layer 0 on a full turn)
  _REGULAR_EDGE_ENTRY* parallel;          // L layers of n
  _REGULAR_TRANSVERSE_ENTRY* transverse;  // L + 1 layers of m (the last unused on a full turn)
  double velocity;    // m per s, or rad per s for a rotation
  double pitch;       // layer thickness: m, or rad for a rotation
  double shift_rate;  // velocity / pitch: layers passed per second
  int32_t rotation;   // 1: the stack turns about z; 0: it moves along the translation
  double direction[3];  // the translation vector of the first periodic condition
  int32_t material_count;
  int32_t* material_ids;  // REGULAR_MAT_IDS
  // The unknown (1-based, 0 for none) of each slot's edge, layers 0 to
  // L - 1: taken by the matrix phase for "regular_mesh_pot", which the
  // solve phase writes when the tables are gone.
  int32_t* transverse_unknowns;  // L layers of m
  int32_t* parallel_unknowns;    // L layers of n
  // The base layer and the layer after it (node positions within
  // DISTANCE_JUDGE, the positions each base edge joins), taken with the
  // unknowns: a file of another mesh with the same counts differs in it.
  uint64_t base_layer_digest;
};

struct _REGULAR_MESH_REGIONS {
  int32_t count;
  _REGULAR_MESH_REGION* records;
};
extern _REGULAR_MESH_REGIONS regular_mesh_regions;

// Block "14_2_Regular_Mesh_Condition_for_STEADY_CURRENT" in both forms: the
// region records up to the shift rate. The direction and the pitch come from
// the first periodic condition of block 14, which must be a translation
// (CYCLIC 1) or a rotation about z (CYCLIC 2); anything the records cannot
// hold (no such condition, a zero pitch, a MAT_ID listed twice) is refused
// here. Returns 0.
int32_t read_regular_mesh_condition();

// Points every listed material at its region; an id without a material ends
// the job through find_mat_property. Returns 0.
int32_t link_regular_mesh_materials();
// What a time-stepped steady-current run (TRANSIENT 1) cannot serve ends
// the job once the input is read: NON_LINEAR and TP_EEC (logic error), and
// with PHI_OPTION 1 a THETA or TIME_DIFF other than 1 (invalid argument).
int32_t refuse_unstepped_steady_current();

// The shift rate of the region holding the element's material, 0 when none.
double regular_mesh_shift_rate(const _V_ELEMENT* element);

// Builds the node and edge tables of every region from the mesh's volume
// elements and nodes (the tables of the current model) and prints them to
// "check". A node or edge that falls in no slot of its region's stack ends
// the job naming it.
void build_regular_mesh();

// Frees the node and edge tables of every region (the records stay). The
// tables point into the mesh view of the phase that built them: each phase
// builds its own and frees them when done.
void free_regular_mesh_tables();

// Marks (EDGE_LAYERED) the parallel edges above base nodes that two regions
// share, unless FIXED_COORDINATE is set.
void connect_regular_mesh_regions();

// The listing of one region's tables.
void print_regular_mesh(FILE* stream, const _REGULAR_MESH_REGION& region);

// Frees every region's tables and ids and the records; clears the table.
void free_regular_mesh();
