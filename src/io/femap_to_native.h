// Conversion of a FEMAP neutral file (its nodes and elements) into the
// native mesh text.
#pragma once

#include <cstdint>

// Converts foreign_path into native_path (full paths) in two passes: the
// nodes of data blocks 403, then the elements of data blocks 404; the
// header block 100 gives the neutral-file version, which decides how many
// fields the records carry. Records are read as numbers separated by
// blanks and commas, across lines. The property id of an element is its
// material; every other block is passed over.
//
// The version of a file without a header block is that of the job's last
// FEMAP file with one, 4.5 at first (reset_femap_version).
//
// Topologies: 0 (line), 2, 3 (3- and 6-node triangles), 4, 5 (4- and
// 8-node quadrilaterals), 6, 10 (4- and 10-node tetrahedra), 7, 11 (6- and
// 15-node wedges), 8, 12 (8- and 20-node bricks), 14, 19 (5- and 13-node
// pyramids), 9 (point).
//
// error is set to 0, and to 1 before every refusal. Every fault ends the job
// through the failure protocol (std::invalid_argument) naming the file,
// the line and the card: a topology not listed, a property id below 1, a
// node slot of the element empty, a field that is not a number, a record
// cut short by the end of its block.
void femap_to_native(const char* foreign_path, const char* native_path, int32_t* error, char* line);

// The start state of the version kept between files (4.5).
void reset_femap_version();
