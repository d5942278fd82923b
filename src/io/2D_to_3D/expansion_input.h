// The description of a layered expansion of a two-dimensional mesh
// (GEOMETRY 4 of block "12_Geometry"): block "2D_to_3D_expansion" of the
// JSON control input, or the card file "2D_to_3D" of the job folder.
//
// Boundaries are numbered 0 (the base, the plane of the 2-D mesh) to
// NO_LAYERS along the expansion; layer i (1 to NO_LAYERS) lies between
// boundaries i - 1 and i. The input names boundary m - 1 by the 1-based
// number m, so the top boundary is NO_LAYERS + 1.
//
// Job thread only; the record lives from read_2d_to_3d_expansion to
// free_2d_to_3d_expansion.
#pragma once

#include <cstdint>
#include <vector>

struct _COORDINATE_SYSTEM;

struct _EXPANSION_2D_TO_3D {
  int32_t NO_LAYERS;
  int32_t NO_BASE_MAT;
  int32_t NO_SURFS;
  std::vector<int32_t> BASE_MAT_IDS;  // column j of MAT_IDS belongs to BASE_MAT_IDS[j]
  // Per boundary: a length in the mesh unit (EX_DIRECT 0) or an angle in
  // degrees (EX_DIRECT 1).
  std::vector<double> Z_COORDINATE;
  // Row i - 1, column j: the material of the layer-i elements made from
  // base material BASE_MAT_IDS[j]; 0 makes no element there.
  std::vector<std::vector<int32_t>> MAT_IDS;
  std::vector<int32_t> BASE_MAT_ID;  // per surface creation
  std::vector<int32_t> SMAT_ID;
  // The 1-based boundary number m of the surface (boundary m - 1); -m the
  // same boundary with the node order reversed.
  std::vector<int32_t> LAYER_POSITION;
  int32_t EX_DIRECT;  // 0 translation along the local z axis, 1 rotation about it
  double PITCH;       // twist pitch of the main mesh in a translation; 0 none
  double ROTOR_PITCH;
  // Per boundary: 1 turns it by its pitch angle; -1 or 0 does not.
  std::vector<int32_t> TWIST;
  const _COORDINATE_SYSTEM* COORDINATE;
};

extern _EXPANSION_2D_TO_3D* expansion_2d_to_3d;  // null outside the reader's span
extern int32_t expansion_layer_count;            // NO_LAYERS, kept after the free

// Reads and checks the description, sets both globals and echoes what it
// read (card input: into the converted JSON document; JSON input: into
// "check"). Bad input ends the job through the input-error reports: the key
// and block errors of the JSON input, card_error of "2D_to_3D".
void read_2d_to_3d_expansion();
void free_2d_to_3d_expansion();
