// The text of the node file "deform_mesh": the positions of the moving nodes
// of every deform set in the deformed state, one node block per set in set
// order, after the seal of the work file (io/work_file_seal.h).
//
// Block of a set:
//   GRID    (I12,3E24.16)
//   <number> <x> <y> <z>        one node a line, coordinates / mesh unit
//         -1
// and a last "      -1" line ends the file. A "UNIT MM" line before a
// block's GRID line scales that block by 0.001 (the other blocks keep the
// mesh unit). Outside a node list, only the first four characters of a
// line's first word count, letter case ignored; other words are passed
// over, and a blank line ends the set's block. Inside, a line that does not
// begin with a number is passed over and a first number of -1 ends the
// list. The coordinates are written with 17 significant digits, so that a
// node read back is at exactly the position written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// Writes one set's block: count nodes, numbers[k] at positions[3k..3k+2]
// (m), divided by unit (the mesh unit in m: 1, 0.001, 1e-6).
void write_deform_mesh_block(FILE* stream, const int32_t* numbers, const double* positions,
                             int32_t count, double unit);
// The last line of the file.
void end_deform_mesh(FILE* stream);

// Node numbers of a set with their set indices, sorted by number (equal
// numbers keep set order), for the look-up of a file's node lines.
struct _DEFORM_NODE_INDEX {
  std::vector<int32_t> numbers;
  std::vector<int32_t> set_index;
};
_DEFORM_NODE_INDEX make_deform_node_index(const std::vector<int32_t>& numbers);

// Reads the next set's block from stream: every node line whose number is a
// set node's (the first with that number) writes its coordinates times the
// unit factor (unit_factor, or 0.001 after a UNIT MM line) into
// deformed[3k..3k+2] and sets found[k] to 1; a number of no set node is
// passed over, a node listed twice keeps its last line. Returns the number
// of node lines taken. The end of the stream ends the block.
// A node line without three finite coordinates, or a line longer than 2000
// characters: std::runtime_error naming file_name and the line, which asks
// to run pre-processing again.
int32_t read_deform_mesh_block(FILE* stream, const char* file_name, double unit_factor,
                               const _DEFORM_NODE_INDEX& index, double* deformed, int32_t* found);
