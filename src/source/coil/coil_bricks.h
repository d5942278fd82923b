// Coil geometry as bricks: every coil element taken apart into 8-node
// hexahedral cells (or 2-node lines for the filaments), for the coil
// counts of the post files and for the conversion of coils into meshed
// coils (TO_MESHED_COIL).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "fem/point.h"
#include "source/coil/coil_elements.h"

// The decomposition of one entry, in its local frame: cells of eight node
// indices (a line uses the first two).
struct _COIL_BRICKS {
  std::vector<MY_POINT> nodes;
  std::vector<std::array<int32_t, 8>> cells;
  bool lines = false;  // the cells are lines (FGCE, FARC)
};

// Segments of an arc of span radians: 15 degrees rounded up (quotients
// within 0.0001 above a whole number rounding down), doubled until at
// least 6. A quarter circle gives 6, a full circle 24, 10 degrees 8. A
// span that is not positive gives 0.
int32_t arc_segment_count(double span);

// Appends the entry's nodes and cells: LOOP 24 bricks about the z axis
// (100 nodes), GCE one brick (S -+ w1 -+ w2, then E, with the parts of
// w1 and w2 that its kernels take as its section), ARC n bricks between
// n + 1 sections of four corners, FGCE one line, FARC n lines, RECT and RACE
// every part, BRICK one brick (its start face, then its end face), MESH its
// elements; the other kinds nothing.
void coil_entry_bricks(const COIL_ELEMENT* element, int32_t type, _COIL_BRICKS* out);

// The cells and nodes of the decompositions of every entry of every COIL
// source.
void count_coil_bricks(int32_t* cells, int32_t* nodes);

// TO_MESHED_COIL: every LOOP, GCE, ARC and BRICK entry of the COIL sources
// that ask for it (every source with a BRICK does) becomes a MESH entry of its bricks in global coordinates (its
// coordinate system then the global one), with the element's current; the
// other kinds stay. Refused (std::logic_error naming the entry): a pick-up
// path ("-" form), whose meshed form has no flux linkage in this build, a
// filament loop, whose bricks have no section, and a brick whose edges from
// face to face are not parallel or that has no section.
void convert_coils_to_meshed();

// ---- The coil cells of the post files.

struct _POST_WRITERS;

// The first coil node (or element) number after the largest of the meshed
// models: (floor(largest / 1000) + 1) x 1000 + 1, or 1 below 1.
int32_t first_coil_number(int32_t largest);

// Writes the coil nodes (write_nodes) and cells (write_elements) of every
// COIL source through the writers, nodes numbered from the first coil node
// number, cells from the first coil element number, each source's cells
// one group numbered after every MAT_ID and SMAT_ID (the group counter
// advances in each pass that runs); group_kinds (when not null) gets 3 for
// a group with solid cells, 1 for one of lines only. Nothing without COIL
// sources. Flushes the stream.
void write_coil_bricks(FILE* stream, const _POST_WRITERS& writers, int32_t write_elements,
                       int32_t write_nodes, std::map<int32_t, int32_t>* group_kinds);

// The displacement record of the coil nodes: one write_node_vector per node
// of every COIL source that a motion moves (numbered as write_coil_bricks
// numbers them), the way from where the post geometry draws it to where
// the motion has put it; no block begin or end, no flush.
void write_displaced_coil_bricks(FILE* stream, const _POST_WRITERS& writers);

// The nodes write_displaced_coil_bricks writes.
int32_t count_moving_coil_brick_nodes();
