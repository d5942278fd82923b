// Conversion of an ABAQUS input file (its nodes and elements) into the
// native mesh text.
#pragma once

#include <cstdint>

// Converts foreign_path into native_path (full paths). Keywords and their
// parameters are read without case; "*NODE" blocks give the nodes (a
// missing third coordinate is 0), "*ELEMENT" blocks the elements of the
// types below, each element's data continuing on the next line while its
// nodes are not complete; the data lines of every other keyword are passed
// over.
//
// Types: 3-D continua "C3D<n>" with n = 4, 5, 6, 8, 10, 15, 20 and any
// formulation letters after it (C3D8R, C3D20RH, C3D10M...); shells and
// surfaces S3, S3R, S3RS, STRI3, R3D3, M3D3 (203), S4, S4R, S4RS, S4R5, R3D4,
// M3D4, M3D4R (204), S8R, S8R5, M3D8, M3D8R (208), STRI65 (206); lines B31, B31H, T3D2,
// T3D2H (102); MASS (101).
//
// The material of an element is the number its element set is named by:
// the decimal digits ending the name ("P12", "12", "Volume3"). It comes from
// the ELSET parameter of its "*ELEMENT" line, else from the last "*ELSET"
// block with such a name that lists the element (lists and GENERATE
// ranges).
//
// error is set to 0, and to 1 before every refusal. Every fault ends the job
// through the failure protocol (std::invalid_argument) naming the file,
// the line and the card: an element type not listed above, a field that is
// not a number, an element whose nodes are missing, an element with no
// material from its element sets, an instance placed by a translation,
// nodes or elements given elsewhere or generated (*INCLUDE, INPUT=, *NGEN,
// *NFILL, *NCOPY, *NMAP, *ELGEN, *ELCOPY), nodes in a SYSTEM other than R.
void abaqus_to_native(const char* foreign_path, const char* native_path, int32_t* error,
                      char* line);
