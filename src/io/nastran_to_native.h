// Conversion of a NASTRAN bulk-data file (its grid points and elements)
// into the native mesh text; also the mesh input of HyperView files.
#pragma once

#include <cstdint>

// Converts foreign_path into native_path (full paths). Cards in small field
// (8 columns), large field (16 columns, names ending in '*') and free field
// (commas) are read, each card in its own form, with its continuation
// lines; every other card (properties, materials, loads) is passed over.
// The property id of an element is its material id in the native file;
// sections follow the order of the grid and element cards.
//
// When foreign_path cannot be opened, the same path with ".bdf" in place of
// its extension is read and becomes the mesh file of the job
// (mesh_file_extension, converted_mesh_path); when neither opens, the job
// stops with the file-open error.
//
// error is set to 0, and to 1 before every refusal. A card the system cannot
// take ends the job through the failure protocol (std::invalid_argument)
// naming the file, the line and the card: a field that is not a number, a
// property id below 1, a grid point 0 or a continuation line missing where
// the element needs one, a coordinate system other than 0 (basic) or 1
// (cylindrical, the angle in degrees), an INCLUDE card.
// line is the caller's 112-character buffer; the card text is in the
// message instead.
void NASTRAN_to_NATIVE(const char* foreign_path, const char* native_path, int32_t* error,
                       char* line);

// The native node position of each node of a NASTRAN element: native node
// k takes the card's grid point map[k] (0-based). Null for a code whose
// order is the card's.
const int32_t* nastran_native_node_map(int32_t code);
