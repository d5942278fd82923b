// Mesh input: the native geometry reader ("UNIT", "GRID" and "CONC"
// sections, plain or comma form), the node-table helpers shared by every
// mesh reader, and the mesh input of the meshed models of a job.
#pragma once

#include <cstdint>

#include "basic/blocked_array.h"
#include "io/files.h"
#include "mesh/meshed_model.h"

// Fills the first model and, in sliding-mesh runs, every rotor model (read
// from "rotor_mesh", "rotor_mesh2", ... and renumbered above the model
// before it). Mesh sources other than the native format go through their
// own subsystems. Failures come from the readers it calls.
void input_mesh_data(_MESHED_MODEL* model);

// Reads one native geometry file into model: nodes (metres, sorted by
// number unless nodes_only) and, unless nodes_only, the volume and input
// surface elements with their types and node pointers (lists taken from
// pointer_pool, 8-byte entries). The file is opened "r" here and closed
// before return. line_input_wanted keeps 102 line elements for the sliding
// and nonconformal faces. Writes the summary lines to "check".
// Failures: the scan's card errors (io/native_geom_scan.h); "Node <n> is not
// found for element No.<m>" and "Node No.<n> is input in double" as logic
// errors.
void read_native_geom_data(_MESHED_MODEL* model, _BLOCKED_FILE* file, int32_t line_input_wanted,
                           int32_t nodes_only, _BLOCKED_ARRAY* pointer_pool);

// Scans the native geometry file name of the job folder (the control
// input's unit) into lists, for meshes kept outside the meshed models (the
// coil mesh, the external magnetization). The file's own errors are those
// of the scan; a file that cannot be opened is "file <name> cannot be
// opened." (std::logic_error).
struct _NATIVE_MESH_LISTS;
void read_native_geom_lists(const char* name, _NATIVE_MESH_LISTS* lists);

// The building pass of read_native_geom_data over lists a reader made
// (file_name in the summary and the reports): the node table sorted, the
// elements with their types and node pointers (node numbers in the order
// of the native text), the summary lines in "check". The lists are
// consumed. Failures as read_native_geom_data's.
void build_native_geom_model(_MESHED_MODEL* model, _NATIVE_MESH_LISTS& lists,
                             const char* file_name, int32_t nodes_only,
                             _BLOCKED_ARRAY* pointer_pool);

// Sorts the table by ascending node number (stable, n log n). A number given
// twice ends the job: "Node No.<n> is input in double" (std::logic_error),
// naming the first node in table order whose number occurred before it.
void check_duplicate_nodes(_NODE* node_table, int32_t count);

// In a table sorted by number: the index in [lo, hi] of the first node whose
// number is not below number, or -1 when the node at hi is below it.
int32_t find_node_index(const _NODE* node_table, int32_t lo, int32_t hi, int32_t number);

// With a first periodic condition of cyclic type 4 and nonzero DEFORM:
// rotates every node of the model about z by 2 pi z / PITCH.
void twist_mesh_nodes(_MESHED_MODEL* model);
