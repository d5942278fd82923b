// The format code table and the format-name map; the registration place of
// mesh readers, converters and post writer sets.
#include "io/format_codes.h"

// Columns: code, name, mesh-input route, post-output route, mesh input
// built, post output built. A unit that builds the mesh reader, converter
// or writer set of a format sets its flag here: the native geometry reader
// registers 2 and 15 (and 0 stays accepted, see is_input_mesh_format), the
// converters their codes, the writer installer each writer set.
constexpr _FORMAT_CODE format_table[MESH_FORMAT_COUNT] = {
    {MESH_FORMAT_NONE, "NONE", MESH_INPUT_GENERATED, POST_OUTPUT_NOTHING, 0, 1},
    {MESH_FORMAT_IDEAS, "IDEAS", MESH_INPUT_CONVERTED, POST_OUTPUT_WRITER_SET, 1, 1},
    {MESH_FORMAT_NATIVE, "NATIVE", MESH_INPUT_NATIVE, POST_OUTPUT_WRITER_SET, 1, 1},
    {MESH_FORMAT_NASTRAN, "NASTRAN", MESH_INPUT_CONVERTED, POST_OUTPUT_WRITER_SET, 1, 1},
    {MESH_FORMAT_DRAVK, "DRAVK", MESH_INPUT_CONVERTED, POST_OUTPUT_WRITER_SET, 1, 1},
    {MESH_FORMAT_FEMAP, "FEMAP", MESH_INPUT_CONVERTED, POST_OUTPUT_WRITER_SET, 1, 1},
    {MESH_FORMAT_VELMO, "VELMO", MESH_INPUT_CONVERTED, POST_OUTPUT_WRITER_SET, 1, 1},
    {MESH_FORMAT_ABAQUS, "ABAQUS", MESH_INPUT_CONVERTED, POST_OUTPUT_WRITER_SET, 1, 1},
    {MESH_FORMAT_MARC, "MARC", MESH_INPUT_CONVERTED, POST_OUTPUT_NO_ROUTE, 1, 0},
    // HyperView meshes are NASTRAN bulk data: the NASTRAN converter reads them.
    {MESH_FORMAT_HYPERVIEW, "HYPERVIEW", MESH_INPUT_CONVERTED, POST_OUTPUT_WRITER_SET, 1, 1},
    {MESH_FORMAT_JSON, "JSON", MESH_INPUT_NO_ROUTE, POST_OUTPUT_WRITER_SET, 0, 1},
    {MESH_FORMAT_GMSH, "GMSH", MESH_INPUT_CONVERTED, POST_OUTPUT_WRITER_SET, 1, 1},
    {MESH_FORMAT_HDF5, "HDF5", MESH_INPUT_NO_ROUTE, POST_OUTPUT_WRITER_SET, 0, 1},
    {MESH_FORMAT_GID, "GID", MESH_INPUT_NO_ROUTE, POST_OUTPUT_WRITER_SET, 0, 1},
    {MESH_FORMAT_RESERVED_14, "", MESH_INPUT_NO_ROUTE, POST_OUTPUT_NO_ROUTE, 0, 0},
    {MESH_FORMAT_NATIVE_CSV, "NATIVE_CSV", MESH_INPUT_NATIVE, POST_OUTPUT_WRITER_SET, 1, 1},
    {MESH_FORMAT_RESERVED_16, "", MESH_INPUT_NO_ROUTE, POST_OUTPUT_NO_ROUTE, 0, 0},
    {MESH_FORMAT_RESERVED_17, "", MESH_INPUT_NO_ROUTE, POST_OUTPUT_NO_ROUTE, 0, 0},
    {MESH_FORMAT_RESERVED_18, "", MESH_INPUT_NO_ROUTE, POST_OUTPUT_NO_ROUTE, 0, 0},
    {MESH_FORMAT_RESERVED_19, "", MESH_INPUT_NO_ROUTE, POST_OUTPUT_NO_ROUTE, 0, 0},
    {MESH_FORMAT_RESERVED_20, "", MESH_INPUT_NO_ROUTE, POST_OUTPUT_NO_ROUTE, 0, 0},
    {MESH_FORMAT_PROSTAR, "PROSTAR", MESH_INPUT_NO_ROUTE, POST_OUTPUT_WRITER_SET, 0, 1},
    // PELUX meshes are read by the ADVENTURE TetMesh converter.
    {MESH_FORMAT_PELUX, "PELUX", MESH_INPUT_CONVERTED, POST_OUTPUT_NO_ROUTE, 1, 0},
    {MESH_FORMAT_NORVALIKA, "NORVALIKA", MESH_INPUT_OWN_READER, POST_OUTPUT_NO_ROUTE, 1, 0},
    {MESH_FORMAT_VRN, "VRN", MESH_INPUT_OWN_READER, POST_OUTPUT_NO_ROUTE, 1, 0},
    {MESH_FORMAT_NATIVE_TOVRA, "NATIVE_TOVRA", MESH_INPUT_NO_ROUTE, POST_OUTPUT_WRITER_SET, 0, 1},
    {MESH_FORMAT_ADVENTURE_TETMESH, "ADVENTURE_TETMESH", MESH_INPUT_CONVERTED, POST_OUTPUT_NO_ROUTE,
     1, 0},
};

static constexpr bool rows_in_code_order() {
  for (int32_t i = 0; i < MESH_FORMAT_COUNT; ++i)
    if (format_table[i].code != i) return false;
  return true;
}
static_assert(sizeof(format_table) / sizeof(format_table[0]) == MESH_FORMAT_COUNT,
              "every format code has its row");

const std::unordered_map<std::string, int32_t> format_codes = {
    {"none", 0},
    {"ideas", 1},
    {"native", 2},
    {"nastran", 3},
    {"dravk", 4},
    {"femap", 5},
    {"velmo", 6},
    {"abaqus", 7},
    {"marc", 8},
    {"hyperview", 9},
    {"hv", 9},
    {"json", 10},
    {"gmsh", 11},
    {"hdf5", 12},
    {"gid", 13},
    {"gid_post", 13},
    {"native_csv", 15},
    {"nativecsv", 15},
    {"prostar", 21},
    {"pelux", 22},
    {"norvalika", 23},
    {"vrn", 24},
    {"native_tovra", 25},
    {"adventure_tetmesh", 26},
};

static const _FORMAT_CODE* format_row(int32_t code) {
  if (code < 0 || code >= MESH_FORMAT_COUNT) return nullptr;
  return &format_table[code];
}

bool is_input_mesh_format(int32_t code) {
  static_assert(rows_in_code_order(), "format rows are indexed by their code");
  const _FORMAT_CODE* row = format_row(code);
  if (row == nullptr) return false;
  if (code == MESH_FORMAT_NONE) return true;
  return row->mesh_input != MESH_INPUT_NO_ROUTE && row->mesh_input_built == 1;
}

bool is_post_data_format(int32_t code) {
  const _FORMAT_CODE* row = format_row(code);
  if (row == nullptr) return false;
  return row->post_output != POST_OUTPUT_NO_ROUTE && row->post_output_built == 1;
}

std::string accepted_format_names(bool (*accepts)(int32_t)) {
  std::string names;
  for (const _FORMAT_CODE& row : format_table) {
    if (!accepts(row.code)) continue;
    if (!names.empty()) names += ", ";
    names += row.name;
  }
  return names;
}
