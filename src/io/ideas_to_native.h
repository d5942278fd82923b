// Conversion of an I-DEAS universal file (its nodes and elements) into the
// native mesh text.
#pragma once

#include <cstdint>

// Converts foreign_path into native_path (full paths) in two passes: nodes
// of datasets 15, 781 and 2411 (and the groups of datasets 2467 and 2477),
// then the elements of datasets 780 and 2412; every other dataset is passed
// over. Fields are read as blank-separated numbers (D exponents included).
//
// An element's material is its material property number; an element whose
// number is 0 takes the number that ends the name of the last group
// (2467, 2477) listing it ("PhysicalVolume3" gives 3), as meshers that
// keep materials in groups write it.
//
// FE descriptors: 11, 21 (2-node beams, one orientation line before the
// nodes), 91, 92 (3- and 6-node triangles), 94, 95 (4- and 8-node
// quadrilaterals), 111, 118 (4- and 10-node tetrahedra), 112 (6-node
// wedge), 113 (5-node pyramid), 115, 116 (8- and 20-node bricks), 161
// (point); nodes in the file's order, which is the native one, except the
// bricks of dataset 2412 after a header dataset 151 with a line beginning
// "TOSCA" (their face rings run the other way): that order holds for the
// rest of the job (every mesh of it comes from the same program), until
// reset_ideas_node_order.
//
// error is set to 0, and to 1 before every refusal. Every fault ends the job
// through the failure protocol (std::invalid_argument) naming the file,
// the line and the card: an FE descriptor not listed, a node count that is
// not the descriptor's, a field that is not a number, a record cut short
// by the end of its dataset, an element without a material.
void ideas_to_native(const char* foreign_path, const char* native_path, int32_t* error, char* line);

// The start state of the TOSCA brick order (off).
void reset_ideas_node_order();
