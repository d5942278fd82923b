// Conversion of a VELMO mesh file into the native mesh text.
#pragma once

#include <cstdint>

// Converts foreign_path into native_path (full paths). Fixed columns: line
// 1 selects the wide coordinate layout with "EX8D" in its columns 76-79
// (0-based); line 2 holds the node count (columns 0-7) and the element
// count (8-15); each node line its id (0-7) and x, y, z (24 columns from 8,
// 32, 56 in the wide layout, else 13 columns from 8, 21, 34); each element
// a record line of id (0-7), four-digit VELMO type (8-15) and material
// (16-23), then its node numbers in 8-column fields, continued on further
// lines for more nodes than one line holds. The native code is the type
// divided by 10; the nodes are put in the native order.
//
// error is set to 0, and to 1 before every refusal. Every fault ends the job
// through the failure protocol (std::invalid_argument) naming the file,
// the line and the card: a field that is not a number, a type whose code
// has no element (209-300, or more than 27 nodes), a material below 1, a
// node number 0, the file ending before its counts of nodes and elements.
void velmo_to_native(const char* foreign_path, const char* native_path, int32_t* error, char* line);

// The node order of a VELMO element of native code: native node k is VELMO
// node order[k] (0-based); null where the two orders agree. The VELMO writer
// lays its elements out by the same table, so that its files convert back.
const int32_t* velmo_native_order(int32_t code);
