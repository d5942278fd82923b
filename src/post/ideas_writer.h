// The I-DEAS universal-file writer set (post format "ideas"): a header
// dataset 151 in every file, nodes (2411) and elements (2412) in the post
// geometry file, element (56) and node (55) data in the result files, and
// the units, coordinate-system and nodal-force datasets (164, 2420, 2414)
// of the surface-force output.
//
// The node, element and value rows of a block are kept until it ends and
// then formatted on the job's threads (kept_rows.h); every operation that
// writes into the stream writes them first. Job thread only.
#pragma once

#include <cstdint>
#include <cstdio>

// Stores the set in slots 0-19 of post_writers (slot 20 untouched).
void install_ideas_writer();

// Datasets 164 (SI units) and 2420 (the identity coordinate system).
void ideas_write_units_cs(FILE* stream);

// The head of a dataset 2414 of node data; the kind is not written. The
// caller closes the dataset with the end_result_block slot.
void ideas_begin_result(FILE* stream, int32_t step, int32_t kind, double time, const char* title);

// One node record of a dataset 2414: the node number, then the first three
// of the values (count is at least 3).
void ideas_write_node_vector(FILE* stream, int32_t node, int32_t count, const double* values);
