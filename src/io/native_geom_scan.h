// Scanning pass of the native geometry format: the "UNIT", "GRID" and "CONC"
// sections of a text file turned into flat node and element lists, before
// any mesh record exists. The building pass (io/native_geom_reader.h) makes
// the node and element tables from these lists.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// One node as the file gives it, coordinates already scaled to metres.
struct _NATIVE_NODE_ENTRY {
  int32_t number;
  double x, y, z;
};

// One element kept by the scan: volume (3xx of the table), surface (203,
// 204, 206, 208) or wanted line element (102). Its code mod 100 node numbers
// start at first_node in the lists' node-number array, in file order.
struct _NATIVE_ELEMENT_ENTRY {
  int32_t number;
  int32_t code;
  int32_t mat_id;
  int32_t first_node;
  int32_t line;  // file line of the element number (card number of reports)
};

struct _NATIVE_MESH_LISTS {
  std::vector<_NATIVE_NODE_ENTRY> nodes;  // file order
  std::vector<_NATIVE_ELEMENT_ENTRY> elements;
  std::vector<int32_t> element_node_numbers;
  int32_t comma_form;  // 1 once a "GRID," or "CONC," header was met
};

// Decides whether a 102 line element of the given material id is kept (it
// names a sliding or nonconformal face of the mesh that wants line input).
typedef int32_t (*LINE_ELEMENT_FILTER)(int32_t mat_id, void* context);

// The element codes whose elements become volume / surface elements.
int32_t native_volume_code(int32_t code);
int32_t native_surface_code(int32_t code);

// Reads the whole stream into lists (emptied first). file_name is the base
// name used in reports; unit_factor the factor of the control input (1,
// 0.001 or 1e-6), which a "UNIT MM" line replaces by 0.001. nodes_only skips
// every "CONC" section. keep_line (null: keep none) chooses the 102
// elements to keep.
//
// Blank lines are skipped wherever they stand. Failures (the failure
// protocol, nothing is returned):
//   a number that does not parse, a line cut short, an element code that
//   follows no code rule (below 100, 400-999, above 1000), a surface or
//   volume code (2xx, 3xx) without an element type (307, say: reported on
//   the line of its element number), the file ending inside an element
//       -> "Error in card No.<line> in file <name>\n Job stops.\n",
//          std::invalid_argument;
//   a kept element with material id 0 or below
//       -> "mat_id is not defined in element No. <n>", std::logic_error.
void scan_native_geom_file(FILE* stream, const char* file_name, double unit_factor,
                           int32_t nodes_only, LINE_ELEMENT_FILTER keep_line,
                           void* keep_line_context, _NATIVE_MESH_LISTS* lists);

// The card error of a mesh line: the text above, std::invalid_argument.
[[noreturn]] void mesh_card_error(int32_t line, const char* file_name);
