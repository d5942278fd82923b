// Mesh-input settings of block "10_1_Input_Files", read by the mesh input
// of pre-processing. Written only while the control input is read.
#pragma once

#include <cstdint>

extern int32_t input_mesh_format;      // MESH_FORMAT code of the mesh input
extern int32_t mesh_unit;              // 0 metre, 1 millimetre, 2 micrometre
extern int32_t mesh_count;             // meshed models of a sliding-motion run
extern int32_t meshless;               // 1: the job has no mesh
extern double mesh_symmetry_factor;    // multiplier of printed region totals
