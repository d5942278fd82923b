// The block mesh: a rectangular material box inside a rectangular air box,
// every axis cut into three segments (lower air, material, upper air), each
// divided into equal or graded divisions. Block "15_Block_Mesh_Generation"
// describes it (read_block_mesh_input); generate_block_mesh fills the meshed
// model with it in place of a mesh file.
//
// One process-wide record, read and written on the job thread only.
#pragma once

#include <cstdint>

struct _MESHED_MODEL;
namespace Json {
class Value;
}

// A signed division count: n > 0 n equal divisions, n < 0 |n| graded ones,
// 0 none (only for a segment of zero length). The ratio array holds the
// relative lengths of the |n| divisions, null for 0.
struct _BLOCK_MESH_AXIS {
  double AIR_LOWER;
  double MAT_LOWER;
  double MAT_UPPER;
  double AIR_UPPER;
  int32_t DIV_AIR_LOWER;
  double* DIV_AIR_LOWER_DIVISION;
  int32_t DIV_MAT;
  double* DIV_MAT_DIVISION;
  int32_t DIV_AIR_UPPER;
  double* DIV_AIR_UPPER_DIVISION;
};

struct _BLOCK_MESH_INPUT {
  int32_t ELEMENT_TYPE;   // 0 hexahedra, 1 prisms, 2 tetrahedra, 3 pyramids and tetrahedra
  int32_t DIVISION_TYPE;  // tetrahedra: 0 five alternating, 1 six, 2 six alternating
  int32_t HYBRID;         // 1: hexahedra in the material box, tetrahedra in the air
  _BLOCK_MESH_AXIS X;
  _BLOCK_MESH_AXIS Y;
  _BLOCK_MESH_AXIS Z;
  int32_t RATIO_TYPE;  // graded segments: 0 explicit ratio lists, 1 power ratio
};

extern _BLOCK_MESH_INPUT block_mesh_input;

// Largest |count| of one segment. Node and element counts of the whole mesh
// must also fit the 32-bit numbers of the mesh tables.
constexpr int32_t MAX_SEGMENT_DIVISIONS = 1000000;

// The block reader of the input driver. Does nothing unless the run has no
// mesh file (INPUT_MESH_FILE 0) and is not mesh-less. Every fault ends the
// job: json_fatal_error / json_block_error in JSON form, card_error in card
// form; a HYBRID mesh that would join a hexahedron face to two triangles
// is refused with a message naming HYBRID.
int32_t read_block_mesh_input();

// The ratio array of one segment (count signed, key such as
// "YDIV_MAT_DIVISION", block the JSON block: read in JSON mode, filled in
// card mode). New array of |count| doubles owned by the caller; null for 0.
double* read_division_ratios(int32_t count, const char* key, Json::Value& block);

// Releases the nine ratio arrays when the mesh-input format is 0 (runs whose
// pre-processing does not run the generator).
void free_block_mesh_input();

// Restores the start state: arrays released, record zero.
void reset_block_mesh_input();

// Fills model with the nodes and volume elements of the description and
// releases the ratio arrays (ten-node tetrahedra: NODE_ORDER 2,
// ELEMENT_TYPE 2, DIVISION_TYPE 0, through generate_block_mesh_Q_tetra).
void generate_block_mesh(_MESHED_MODEL* model);
void generate_block_mesh_Q_tetra(_MESHED_MODEL* model);

// n + 1 grid coordinates of an axis with n = sum of |counts| (checked
// allocation; the caller frees).
double* axis_coordinates(int32_t n, _BLOCK_MESH_AXIS axis);
