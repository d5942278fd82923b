// Conversion of a MARC input file (its "coordinates" and "connectivity"
// blocks) into the native mesh text. The servo links of the same file
// (periodic conditions of a MARC mesh) are not read by this build.
#pragma once

#include <cstdint>

// Converts foreign_path into native_path (full paths). A line beginning
// "connectivity" opens an element block: its header is the keyword and six
// integers, the sixth the material of every element of the block; each
// element line holds the element id, the MARC type and its node numbers.
// A line beginning "coordinates" opens a node block: the keyword, one
// integer passed over and the node count, then that many lines of node id,
// x, y, z. An element block ends at the first line that does not begin with
// a number; sections follow the order of the blocks. Types: 111 (204), 113
// (308), 133 and 233 (310), 134 (304), 228 (203), 234 (208), 236 (320), 237
// (306).
//
// error is set to 0, and to 1 before every refusal. Every fault ends the job
// through the failure protocol (std::invalid_argument) naming the file,
// the line and the card: a MARC type not listed, a field that is not a
// number, a material below 1, a node block cut short by the end of the file,
// an element line with too few or too many node numbers.
void MARC_to_NATIVE(const char* foreign_path, const char* native_path, int32_t* error, char* line);
