// The records of the mesh model: nodes, edges, volume and surface elements,
// gap-region records and partner lists, with their flag bits.
//
// References between records are plain pointers into the tables of one
// meshed model. Numbers and counts are int32, flag words uint32 bit sets.
// Edge-direction bit sets use the bit-array layout of basic/blocked_array.h
// (bit i in word i / 32 at position 31 - i % 32), read with bit_test.
#pragma once

#include <cstdint>

#include "fem/point.h"

struct _UNKNOWN_LIST;
struct _MAT_PROPERTY;
struct _SMAT_PROPERTY;
struct _V_ELEMENT_TYPE;
struct _S_ELEMENT_TYPE;

// One partner of a node or edge. code: bits 0-1 the periodic-condition index,
// bit 2 (nodes only) set when the partner is the image of this node.
struct _RELATED_ENTRY {
  void* partner;  // _NODE* or _EDGE*
  uint32_t code;
};

constexpr uint32_t RELATED_CONDITION_MASK = 0x3u;
constexpr uint32_t RELATED_SIGN_BIT = 0x4u;

struct _RELATED_LIST {
  _RELATED_ENTRY* entries;
  uint32_t count;  // for edges only bits 0-1 hold the count (at most 3)
};

struct _NODE {
  MY_POINT position;
  int32_t number;
  _UNKNOWN_LIST* unknowns;  // null until unknowns are numbered
  _RELATED_LIST* related;   // null when the node has no partner
  uint32_t material_flags;  // NODE_DIELECTRIC, NODE_CND
  int32_t Bn0;              // normal-B-zero code 0-2
  int32_t Ht0;              // tangential-H-zero code 0-2
  uint32_t flags;           // NODE_BND ...
  int32_t sliding_face;     // 1-based sliding face holding the node, 0 none
  int32_t nonconformal_face;
  uint32_t surface_flags;  // NODE_CONDUCTOR_SURFACE
  void* temperature;       // entry of the temperature table, null when none
};

// Node material_flags.
constexpr uint32_t NODE_DIELECTRIC = 1u << 0;
constexpr uint32_t NODE_CND = 1u << 1;
// Node flags.
constexpr uint32_t NODE_BND = 1u << 0;
constexpr uint32_t NODE_INT_SHIFT = 1;  // 2-bit interface code
constexpr uint32_t NODE_INT_MASK = 3u << NODE_INT_SHIFT;
constexpr uint32_t NODE_TOTAL = 1u << 5;
constexpr uint32_t NODE_GAP = 1u << 6;
constexpr uint32_t NODE_SURFACE_CURRENT = 1u << 9;
constexpr uint32_t NODE_MESH_INDEX_SHIFT = 14;  // 3-bit model index
constexpr uint32_t NODE_MESH_INDEX_MASK = 7u << NODE_MESH_INDEX_SHIFT;
// Node surface_flags.
constexpr uint32_t NODE_CONDUCTOR_SURFACE = 1u << 0;

struct _EDGE {
  int32_t number;  // 1-based
  _NODE* start;    // the edge is oriented start -> end
  _NODE* end;
  _UNKNOWN_LIST* unknowns;
  _EDGE* next;  // chain of the model's edges while the mesh is defined
  _RELATED_LIST* related;
  uint32_t flags;  // EDGE_FORWARD ...
  int32_t slide;   // 1-based sliding face, 0 none
  int32_t nonconformal_face;
  uint8_t extra_flags;  // EDGE_ELIMINATED
};

// Edge flags.
constexpr uint32_t EDGE_FORWARD = 1u << 0;
constexpr uint32_t EDGE_CND = 1u << 1;
constexpr uint32_t EDGE_BN0 = 1u << 2;
constexpr uint32_t EDGE_HT0 = 1u << 3;
constexpr uint32_t EDGE_BND = 1u << 4;
constexpr uint32_t EDGE_INT_SHIFT = 5;
constexpr uint32_t EDGE_INT_MASK = 3u << EDGE_INT_SHIFT;
constexpr uint32_t EDGE_TOTAL = 1u << 7;
constexpr uint32_t EDGE_TREE = 1u << 8;
constexpr uint32_t EDGE_LAYERED = 1u << 9;
constexpr uint32_t EDGE_NONCONFORMAL_INSIDE = 1u << 10;
// Edge extra_flags.
constexpr uint8_t EDGE_ELIMINATED = 1u << 1;

// The material of a volume element: the MAT_ID of the mesh file until the
// materials are bound, the material record afterwards.
union _V_MATERIAL_REF {
  _MAT_PROPERTY* property;
  int32_t id;
};

struct _V_ELEMENT {
  int32_t number;
  _V_ELEMENT_TYPE* type;
  _NODE** nodes;                // the type's node_count nodes, in its node order
  _EDGE** edges;                // edge_count edges, or null (no edge unknowns)
  uint32_t edge_directions[2];  // bit i: local edge i runs start -> end
  _V_MATERIAL_REF material;
  MY_POINT* center;
  void* temperature;
  double volume;   // m**3
  uint32_t flags;  // V_ELEMENT_SLIDE ...
};

// Volume-element flags.
constexpr uint32_t V_ELEMENT_SLIDE = 1u << 0;
constexpr uint32_t V_ELEMENT_MESH_INDEX_SHIFT = 1;  // 3 bits
constexpr uint32_t V_ELEMENT_MESH_INDEX_MASK = 7u << V_ELEMENT_MESH_INDEX_SHIFT;
constexpr uint32_t V_ELEMENT_RGN_SHIFT = 4;  // 2 bits
constexpr uint32_t V_ELEMENT_RGN_MASK = 3u << V_ELEMENT_RGN_SHIFT;
constexpr uint32_t V_ELEMENT_INT_SHIFT = 6;
constexpr uint32_t V_ELEMENT_INT_MASK = 3u << V_ELEMENT_INT_SHIFT;
constexpr uint32_t V_ELEMENT_DESIGN_SHIFT = 8;
constexpr uint32_t V_ELEMENT_DESIGN_MASK = 3u << V_ELEMENT_DESIGN_SHIFT;

// The material of a surface element: a surface-material record for kinds 2,
// 4, 5 and 8, otherwise an integer code (surface id of the mesh file, region
// code 1-3, 1001 for conductor interfaces, 0 for other generated elements).
union _S_MATERIAL_REF {
  _SMAT_PROPERTY* property;
  int32_t code;
};

// Surface kinds.
constexpr int32_t S_KIND_PLAIN = 0;
constexpr int32_t S_KIND_GENERATED = 1;
constexpr int32_t S_KIND_IMPEDANCE = 2;
constexpr int32_t S_KIND_GAP = 4;
constexpr int32_t S_KIND_THIN_CONDUCTOR = 5;
constexpr int32_t S_KIND_SHELL_COIL = 8;

struct _S_ELEMENT {
  int32_t number;
  int32_t kind;
  _S_MATERIAL_REF material;
  _S_ELEMENT_TYPE* type;
  _NODE** nodes;
  _EDGE** edges;  // or null
  uint32_t edge_directions;
  MY_POINT* center;
  double area;  // m**2
  _S_ELEMENT* next;
};

// Gap region: one per kind-4 input surface element.
struct _S_REGION {
  _S_ELEMENT* surface;
  _V_ELEMENT* element_a;
  _V_ELEMENT* element_b;
  _NODE** nodes_b;
  _NODE** nodes_a;
  uint32_t faces;  // variants, face indices and rotations of the two sides
};

// The geometric coincidence tolerance in m (DISTANCE_JUDGE of the boundary
// conditions, 1e-4 unless the input sets it). Point tests compare squared
// distances with its square, strictly.
extern double distance_judge;
constexpr double DEFAULT_DISTANCE_JUDGE = 1e-4;
