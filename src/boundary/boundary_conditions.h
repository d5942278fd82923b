// Block "13_Boundary_Conditions": the outer boundary of the mesh, the far
// boundary terms, the coincidence tolerance of the model, the Bn0 and Ht0
// planes with their exempted surfaces, the A0 lines and the surface pairs.
//
// Where the values live: the mesh definition chain reads the far-boundary
// code, the planes, the exempted ids, the A0 lines and the periodic table
// from mesh_settings (mesh/mesh_settings.h) and the tolerance from
// distance_judge (mesh/mesh_records.h); the unknown numbering reads
// PHI_BOUNDARY_CONDITION, NO_BE_TERMS and NORMAL from far_boundary_terms
// (potential/unknown_numbering.h). This block fills those; the record below
// holds the rest. Written while the control input is read, read-only
// afterwards; job thread only.
#pragma once

#include <cstdint>

#include "fem/point.h"

struct _SURFACE_PAIR {
  int32_t surface_no1;
  int32_t surface_no2;
};

struct _PAIR_SURFACES {
  int32_t count;
  _SURFACE_PAIR* pairs;
};

struct _BOUNDARY_CONDITIONS {
  MY_POINT be_center;                       // origin of the far-boundary expansion (m)
  _PAIR_SURFACES* pair_surfaces_condition;  // null when not given
};
extern _BOUNDARY_CONDITIONS boundary_conditions;

// The far-boundary defaults that hold until the block sets them.
constexpr int32_t DEFAULT_NO_BE_TERMS = 3;
// The far boundary's term tables hold this many terms.
constexpr int32_t MAX_BE_TERMS = 10;

// Reads the block from the JSON document or from the next cards and records
// it (converted document or echo). Card order: FAR PHI PAIR; when FAR is 2
// NO_BE_TERMS X Y Z NORMAL; DISTANCE_JUDGE; the Bn0 and the Ht0 plane blocks
// (read_boundary_planes, with the planes of a layered two-dimensional model
// appended to the Bn0 list between them); NO_A0_LINES and one card per
// line; when PAIR is 1, NO_PAIRS and one card per pair. Returns 0.
// Refused (card_error / json_block_error naming the key): FAR outside 0..3,
// PHI outside 0..1, NO_BE_TERMS outside 0..10, NORMAL other than -1 or 0,
// DISTANCE_JUDGE not above 0, a plane row with a zero normal or other than
// five values, an A0 line whose two points lie within DISTANCE_JUDGE, JSON
// arrays of the wrong length, negative counts, surface numbers below 1.
// A missing block, FAR or DISTANCE_JUDGE in JSON: json_fatal_error.
int32_t read_boundary_conditions();

// The Bn0 planes that a layered two-dimensional model implies (block
// "12_Geometry" with ADD_SYMMETRY on, not in electric or thermal analyses):
// GEOMETRY 1: z = 0 and z = DELTA_Z; GEOMETRY 2: the two planes through the
// z axis at -DELTA_THETA/2 and +DELTA_THETA/2. Appended to the Bn0 list.
void add_symmetry_planes();

// Restores the start state: frees what the block and the periodic block
// put into mesh_settings, the pair list, and the far-boundary defaults
// (NO_BE_TERMS 3, NORMAL on, centre at the origin, PHI 0).
void free_boundary_conditions();
