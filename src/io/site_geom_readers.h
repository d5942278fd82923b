// The site mesh readers NORVALIKA and VRN: files of numbers read straight
// into the lists of the native reader, on the job's threads.
#pragma once

#include <cstdint>

#include "io/native_geom_scan.h"

// Reads the site mesh file at path of format (MESH_FORMAT_NORVALIKA or
// MESH_FORMAT_VRN) into lists (emptied first): the nodes and volume
// elements in file order, as the native scan leaves them. The same lists
// and the same refusal for any thread count. Failures: a file that cannot
// be opened, std::logic_error "file <path> cannot be opened."; a number
// that does not parse, a count below 0, a node or element position out of
// range, a VRN element of another node count than 4, 6, 8 or 20, the file
// ending early: the card error naming the file and the line
// (std::invalid_argument).
void read_site_mesh_lists(const char* path, int32_t format, _NATIVE_MESH_LISTS* lists);
