// The frame of the mesh-converter fuzz targets: a foreign mesh file
// converted by the mesh input of pre-processing (input_mesh_data with
// INPUT_MESH_FILE of its format), its native text read back and taken
// through the mesh definition chain (define_mesh).
#pragma once

#include <cstddef>
#include <cstdint>

// The first byte chooses the settings of earlier blocks: bit 0 second-order
// elements (NODE_ORDER 2), bit 1 the tree gauge, bits 2-3 the unit. The rest
// is the file file_name ("pre_geom" and the format's extension).
void fuzz_converted_mesh(int32_t format, const char* file_name, const uint8_t* data, size_t size);
