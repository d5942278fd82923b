// Block "14_Periodic_Boundary_Conditions": the periodic-condition table
// (mesh_settings.periodic_conditions, mesh/mesh_settings.h) with the
// transform of every condition, and the sector symmetry of the flux-density
// evaluation points that a rotational first condition implies.
//
// Kinds (CYCLIC) and how the mesh maps a point onto its partner
// (transform_periodic_point): 1 translation by DXYZ; 2 rotation about the z
// axis by ANGLE (a half turn moves only the points on one side of the line
// at SEPERATE_ANGLE); 3 rotation with z mirrored; 4 screw, rotation by
// 2 pi |DXYZ| / PITCH with a shift DZ; 5 translation by DXYZ + PXYZ.
// SYMMETRY 1 makes the partners antiperiodic (opposite signs).
//
// Position 0 holds the implicit entry of a layered two-dimensional model
// when one is made; the conditions of the input follow in input order.
// Every entry's index is its position; a partner keeps the index in two
// bits, so at most MAX_PERIODIC_CONDITIONS entries exist.
// Job thread only, while the control input is read.
#pragma once

#include <json/json.h>

#include <cstdint>

#include "mesh/mesh_settings.h"

// Reads the block (JSON, or the first card and the cards of each condition)
// and records it in the converted document or the echo; then, for inputs of
// release 8.2 or later that ask for B_INTEG or COIL_FORCE output, sets the
// sector symmetry of periodic_output_expansion from a first entry of kind 2
// or 3. Returns 0.
// Refused (card_error / json_block_error naming the key): a kind outside
// 1..5 (1..3 with sliding), SYMMETRY other than 0 or 1, more conditions
// than the table holds, a negative N_CYCLIC, further conditions announced
// after a first card of kind 0, FITNESS outside [0, 0.5), and the transform
// errors of read_periodic_transform. A JSON condition without CYCLIC:
// json_fatal_error. A rotation too small to count its sectors ends the job
// (invalid argument) when the sector count is asked for.
// The MESH_NO of a further card is recorded as "MESH_NO" of its condition,
// and a JSON condition may restrict itself to one meshed model with it. The sliding faces of a
// condition go to sliding_faces (read_slide_conditions, boundary/sliding_faces.h).
int32_t read_periodic_conditions();

// Allocates the table for count conditions (none when first_cyclic is 0)
// plus the implicit entry of a layered model: GEOMETRY 1 or 2 of block
// "12_Geometry" in an electric or thermal analysis or with ADD_SYMMETRY off
// (a translation by DELTA_Z, or a rotation by DELTA_THETA). A table of an
// earlier reading is freed first. Returns 1 when the implicit entry was
// made (the input's conditions then start at position 1), else 0.
int32_t alloc_periodic_conditions(int32_t first_cyclic, int32_t count);

// The number of entries alloc_periodic_conditions would make.
int32_t periodic_table_size(int32_t first_cyclic, int32_t count);

// Reads the transform of one condition into entry: index (its two low
// bits), kind, symmetry and mesh_no as given, then the values of the kind
// from the condition object element (JSON; each key read is copied to
// echo_element) or from the next cards (card mode; the values are written
// into element). A rotation (kind 2) with symmetry 1 also appends the z
// axis as an A0 line. A kind outside 1..5 is stored as 0 and reads nothing.
// Refused: ANGLE outside (0, 360]; DXYZ or PXYZ absent, not of three values
// or all zero (kind 1 on cards: not along a positive axis; kind 4 on cards:
// not along z); PITCH 0 or absent; DEFORM other than 0 or 1 or absent;
// SEPERATE_ANGLE absent where a half turn of a release 11.1 input needs it.
void read_periodic_transform(int32_t index, int32_t cyclic, _PERIODIC_CONDITION* entry,
                             int32_t symmetry, int32_t mesh_no, Json::Value& element,
                             Json::Value& echo_element);
