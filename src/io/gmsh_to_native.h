// Conversion of a Gmsh mesh file (format 4.1, ASCII) into the native mesh
// text, and the mesh input that takes the Gmsh file without reading that
// text back.
#pragma once

#include <cstdint>

#include "io/native_geom_scan.h"

// Converts foreign_path into native_path (both full paths): the file is read
// whole (io/gmsh_reader.h) and written with the text of the wide writers,
// both on the job's threads (parallel_threads); nodes and elements
// keep their tags, the material of an element is the first physical tag of
// the entity (dimension, tag) its block belongs to, 1 when the entity has
// none. First- and second-order tetrahedra, hexahedra (8, 20 nodes), prisms
// (6, 15), pyramids (5, 13), triangles, quadrangles (4, 8), lines and points
// are written in the native node order; other point and line types are
// passed over.
// error is set to 0 at the start. Every fault of the input ends the job
// through the failure protocol (std::invalid_argument) with a text naming
// the file, the line and what is wrong: no "$MeshFormat", a version other
// than 4.1 or later 4.x, a binary file, an element type of dimension 2 or 3
// that the system has not, a truncated or malformed section, a tag outside
// the 32-bit range. An unopenable file is a logic error (files.h rule).
// line is the caller's 112-character buffer; this converter does not use it.
void GMSH_to_NATIVE(const char* foreign_path, const char* native_path, int32_t* error, char* line);

// GMSH_to_NATIVE, then the lists scan_native_geom_file would make of the
// native text (native_name its base name in reports) with unit_factor and
// no line elements kept, taken from the converted lists instead of the
// text: the same numbers (coordinates are read back from their text) and
// the same faults in the same order: a node whose text is not a finite
// number ends the job with the card error of its line, a kept element
// without a material with "mat_id is not defined in element No. <n>".
void read_gmsh_as_native_lists(const char* foreign_path, const char* native_path,
                               const char* native_name, double unit_factor,
                               _NATIVE_MESH_LISTS* lists);

// The native node position of each node of a Gmsh element type: native file
// position p takes the element's Gmsh node map[p]. Null for a type not
// converted; *code receives the native code (100 x dimension + nodes).
const int32_t* gmsh_native_node_map(int32_t gmsh_type, int32_t* code);
