// The FEMAP neutral writer set (post format "femap"): every post file a
// neutral file of version 4.41, data blocks opened and closed by "   -1":
// 100 the header, 403 nodes, 404 elements, 601 a placeholder material and
// 402 the properties of the mesh files, 450 an output set per output step
// and 451 the output vectors of each record of the result files.
//
// Job thread only. The row buffers of one record live in femap_writer.cpp;
// free_femap_writer restores the start state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>

// Stores the FEMAP set's operations in post_writers; install_post_writers
// empties slots 0-19 first, so the slots the set leaves keep the empty
// operation (slot 20 untouched).
void install_femap_writer();

// property number -> kind (1 line, 2 surface, 3 volume)
using FEMAP_PROPERTY_MAP = std::map<int32_t, int32_t>;

// Blocks 601 (one material) and 402 (one property per number: volumes,
// then surfaces, then lines, each by number). Nothing unless the post
// format is femap.
void femap_write_properties(FILE* stream, const FEMAP_PROPERTY_MAP& properties);

// A neutral file of nodes alone: the header block, block 403 with one
// record per node (numbers[k] at positions[3k..3k+2]) and the end mark,
// whatever the post format.
void femap_write_node_file(FILE* stream, const int32_t* numbers, const double* positions,
                           int32_t count);

void free_femap_writer();
