// The GiD writer set (post format "gid"): the mesh collected through the
// slots and written as one MESH block per element group ("case.post.msh",
// the boundary-surface and surface-force files), and the result records as
// "Result" blocks of the one results file "case.post.res".
//
// Job thread only. The mesh collection lives from one write_header to the
// next; the Gauss-point text and the results-header flag for the whole job;
// free_gid_writer restores the start state.
#pragma once

struct _BLOCKED_FILE;

// Stores the set in slots 0-19 of post_writers (slot 20 untouched).
void install_gid_writer();

// The MESH blocks of what was collected since the last write_header, one
// per non-empty group in group order, into the open file; nothing unless
// the post format is gid. For "case.post.msh" it also rebuilds the
// Gauss-point text that heads the results file. The collection stays; the
// file stays open. An element that uses a node the mesh pass never sent
// ends the job with a runtime error naming both (GiD cannot place it).
void gid_write_mesh(_BLOCKED_FILE* file);

void free_gid_writer();
