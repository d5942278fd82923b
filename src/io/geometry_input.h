// Block "12_Geometry": the expansion of a two-dimensional input mesh into
// three dimensions, and the COORDINATE list of local coordinate systems
// (basic/coordinate_system.h).
//
// Written once while the control input is read; read-only afterwards.
#pragma once

#include "io/shape_function_order.h"  // metric_mod of block 4

#include <cstdint>

// GEOMETRY: 0 the mesh is used as given; 1 translation along z; 2 and 3
// rotation about the z axis; 4 positions of the "2D_to_3D" card file.
extern int32_t geometry_kind;
extern double delta_z;        // kind 1: step along z in m
extern double delta_theta;    // kinds 2, 3: angular step in radians
extern int32_t no_layers;     // kinds 2, 3
extern int32_t add_symmetry;  // 0 when ADD_SYMMETRY is -1, else 1
extern double pitch;          // kind 1: length of one full twist; 0 none
extern double pitch_cos;      // cos and sin of the twist per step,
extern double pitch_sin;      // 2 pi DELTA_Z / PITCH (1 and 0 without twist)

// Reads the block (JSON or the geometry card followed by the coordinate
// cards), installs the cylindrical element Jacobian for kinds 2 and 3
// unless METRIC_MOD is -1, reads the coordinate systems and resolves
// post_coordinate (io/post_settings.h) from POST_COORDINATE. Returns 0;
// bad input ends the job.
int32_t read_geometry();

// The COORDINATE list: in JSON mode read_coordinates_json, otherwise the
// coordinate cards ("COORDINATE n", then three cards per system). A system
// without a valid COORD_ID or TYPE, with fewer than three values in an
// array, or whose EZ is zero or EX parallel to EZ, is refused
// (json_block_error naming the key / card_error).
void read_coordinates_text();
void read_coordinates_json();


// Restores the start state of the geometry values (with the Cartesian
// element Jacobian) and frees the table of coordinate systems.
void free_geometry();
