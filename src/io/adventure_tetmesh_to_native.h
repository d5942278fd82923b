// Conversion of an ADVENTURE TetMesh file (also the mesh input of PELUX)
// into the native mesh text.
#pragma once

#include <cstdint>

// Converts foreign_path into native_path (full paths). The file holds three
// parts, each headed by its count: the elements (four 0-based node indices
// a line), the nodes (x, y, z a line; node i is line i of the part) and the
// groups (per group its count, then one 0-based element index a line).
// Node i is written with id i, element i as a 4-node tetrahedron with id i
// and the number of the last group listing it as its material.
//
// error is set to 0, and to 1 before every refusal. Every fault ends the job
// through the failure protocol (std::invalid_argument) naming the file,
// the line and the card: a count that is not a number or below 0, a part
// cut short by the end of the file, an index outside its part, an element
// in no group (its material is not known).
void Adventure_TetMesh_to_NATIVE(const char* foreign_path, const char* native_path, int32_t* error,
                                 char* line);
