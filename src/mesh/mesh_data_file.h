// The binary mesh file "mesh_data": the finished mesh of every meshed model,
// written once at the end of pre-processing and read back by every run into
// contiguous tables that span all models.
//
// Layout (int32 / float64, little-endian, no padding): a head {magic,
// version, flags, model count, volume and surface material counts}, the 8
// totals over all models, then per model its 21-value header and its node,
// edge, volume, generated-surface, input-surface and gap-region records (the
// far-boundary surfaces after the first model), and in sliding-mesh runs the
// sliding-face table, and with QUAD_TRI the quadrilateral/triangle joints
// (mesh/quad_tri_joints.h). References are stored as positions: nodes 0-based in
// the model's node table (extra nodes follow the nodes), edges by number,
// types by index, materials by position in the material tables.
//
// A run writes it behind the seal of its work files (io/work_file_seal.h).
#pragma once

#include <cstdint>

#include "mesh/meshed_model.h"

struct _BLOCKED_FILE;

constexpr int32_t MESH_DATA_MAGIC = 0x4D585651;  // "QVXM"
constexpr int32_t MESH_DATA_VERSION = 1;
// Head flags.
constexpr int32_t MESH_DATA_NODE_MATERIAL_BITS = 1;  // node item 3 present
constexpr int32_t MESH_DATA_SLIDING_FACES = 2;       // sliding-face table follows
constexpr int32_t MESH_DATA_QUAD_TRI_JOINTS = 4;     // then the joint sections (QUAD_TRI)
constexpr int32_t MESH_DATA_NONCONFORMAL_FACES = 8;  // then the nonconformal faces (QUAD_TRI 2)

// The material tables as "mesh_data" stores them: a material by its 0-based
// position. The material subsystem supplies these; a test may install its
// own. A position of -1 means "not in the table".
struct _MESH_FILE_MATERIALS {
  int32_t (*volume_count)();
  int32_t (*volume_position)(_V_MATERIAL_REF material);
  _V_MATERIAL_REF (*volume_at)(int32_t position);
  int32_t (*volume_id)(_V_MATERIAL_REF material);  // MAT_ID
  int32_t (*surface_count)();
  int32_t (*surface_position)(const _SMAT_PROPERTY* material);
  _SMAT_PROPERTY* (*surface_at)(int32_t position);
};
extern _MESH_FILE_MATERIALS mesh_file_materials;
// The material subsystem's answers (stand-ins until it exists).
_MESH_FILE_MATERIALS material_table_positions();

// Whether node records carry the dielectric and conductor-surface bits:
// electro-static or conduction analyses, AC 4, or an analysis variant.
bool node_material_bits_stored();

// Writes "mesh_data" for the model chain (and the sliding-face table in
// sliding-mesh runs), then frees per model the volume, input-surface and
// gap-region tables and the extra nodes, clears the far-boundary chain and
// frees every node table. Edges, generated surfaces and partner lists live
// in the mesh pools and die with them.
void output_mesh_data(_MESHED_MODEL* models);

// Frees what output_mesh_data frees after writing: per model the volume,
// input-surface and gap-region tables and the extra nodes, the far-boundary
// chain holder and every node table; clears the view.
void free_pre_processing_tables(_MESHED_MODEL* models);

// The file image of the model chain into an open file: the pre-processing
// chains, or the tables as input_mesh_file leaves them (their edges and
// generated surfaces chained in table order).
void write_mesh_data(_BLOCKED_FILE* file, _MESHED_MODEL* models);

// Reads "mesh_data" into contiguous tables, gives every model its slices
// and stores and sets the current view to all models. A file that is not a
// mesh file of this version, was written for another model chain or
// material table, holds a reference out of range, has totals that disagree
// with its model headers, ends early or runs on past its end ends the job
// with a runtime error naming "mesh_data"; an unopenable file fails in
// open_file.
void input_mesh_file(_MESHED_MODEL* models);

// The records the compact mode keeps: per record kind of the full view, -1
// for a record not kept, else its compact position; and the sizes of the
// compact tables and reference stores.
struct _MESH_FILE_MAPS {
  const int32_t* v_elements;
  const int32_t* s_elements;
  const int32_t* input_s_elements;
  const int32_t* nodes;
  const int32_t* edges;
  int32_t full[5];  // full counts: volume, generated, input, nodes, edges
  int32_t kept[5];  // kept counts in the same order
  int32_t node_refs;
  int32_t edge_refs;
};

// Reads the first (only) model of "mesh_data" into new compact tables and
// stores sized by maps, records not kept being passed over by seeking:
// nodes without partner lists, edges with mapped ends, elements with mapped
// references and no centres, no gap regions. Model 0 owns the new tables;
// the view shows them. A file that does not hold the mesh of the maps ends
// the job as input_mesh_file does.
void read_compact_mesh_file(const _MESH_FILE_MAPS& maps, _MESHED_MODEL* model);

// Frees the tables and stores of model 0 (contiguous or compact) and clears
// the view, so that "mesh_data" can be read again.
void free_mesh_file_model(_MESHED_MODEL* model);

// Frees the far-boundary table that input_mesh_file allocated.
void free_mesh_file_tables();

// The sliding-face table of sliding-mesh runs, owned by the interface
// subsystem.
void write_sliding_faces(_BLOCKED_FILE* file);
void read_sliding_faces(_BLOCKED_FILE* file, _MESHED_MODEL* models);
// With QUAD_TRI 2 the nonconformal face table in the same layout, after the
// joint sections; nothing otherwise.
void write_nonconformal_faces(_BLOCKED_FILE* file);
void read_nonconformal_faces(_BLOCKED_FILE* file, _MESHED_MODEL* models);
