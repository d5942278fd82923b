// The format codes shared by the mesh input and the post output, the map of
// their names, and which formats this build can read as a mesh or write as
// post files.
//
// One code table serves INPUT_MESH_FILE of "10_1_Input_Files" and
// POST_DATA_FILE of "10_2_Output_Files". Every code 0-26 has its row in
// format_table, reserved numbers included, so that a unit that builds a mesh
// reader, a converter or a post writer set only has to register its format
// (format_codes.cpp, the one registration place) for the input to accept it.
// The tables are constant and read-only from program start.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

enum MESH_FORMAT : int32_t {
  MESH_FORMAT_NONE = 0,
  MESH_FORMAT_IDEAS = 1,
  MESH_FORMAT_NATIVE = 2,
  MESH_FORMAT_NASTRAN = 3,
  MESH_FORMAT_DRAVK = 4,
  MESH_FORMAT_FEMAP = 5,
  MESH_FORMAT_VELMO = 6,
  MESH_FORMAT_ABAQUS = 7,
  MESH_FORMAT_MARC = 8,
  MESH_FORMAT_HYPERVIEW = 9,
  MESH_FORMAT_JSON = 10,
  MESH_FORMAT_GMSH = 11,
  MESH_FORMAT_HDF5 = 12,
  MESH_FORMAT_GID = 13,
  MESH_FORMAT_RESERVED_14 = 14,
  MESH_FORMAT_NATIVE_CSV = 15,
  MESH_FORMAT_RESERVED_16 = 16,
  MESH_FORMAT_RESERVED_17 = 17,
  MESH_FORMAT_RESERVED_18 = 18,
  MESH_FORMAT_RESERVED_19 = 19,
  MESH_FORMAT_RESERVED_20 = 20,
  MESH_FORMAT_PROSTAR = 21,
  MESH_FORMAT_PELUX = 22,
  MESH_FORMAT_NORVALIKA = 23,
  MESH_FORMAT_VRN = 24,
  MESH_FORMAT_NATIVE_TOVRA = 25,
  MESH_FORMAT_ADVENTURE_TETMESH = 26,
  MESH_FORMAT_COUNT = 27
};

// How pre-processing obtains a mesh given in a format.
enum MESH_INPUT_ROUTE : int32_t {
  MESH_INPUT_NO_ROUTE = 0,    // not a mesh-input format
  MESH_INPUT_GENERATED = 1,   // no file: the block-mesh description is meshed
  MESH_INPUT_NATIVE = 2,      // the native geometry reader reads it directly
  MESH_INPUT_CONVERTED = 3,   // a converter writes the native format first
  MESH_INPUT_OWN_READER = 4,  // a geometry reader of its own
};

// What the post output does with a format.
enum POST_OUTPUT_ROUTE : int32_t {
  POST_OUTPUT_NO_ROUTE = 0,   // no writer set exists for it
  POST_OUTPUT_NOTHING = 1,    // code 0: no outside result files
  POST_OUTPUT_WRITER_SET = 2  // written through its writer set
};

struct _FORMAT_CODE {
  int32_t code;         // MESH_FORMAT, equal to the row's index
  const char* name;     // upper-case name for messages; "" when reserved
  int32_t mesh_input;   // MESH_INPUT_ROUTE
  int32_t post_output;  // POST_OUTPUT_ROUTE
  // Registration: 1 once this build holds the mesh reader or converter (the
  // block-mesh generator for code 0), or the post writer set. Set in
  // format_codes.cpp by the unit that builds it.
  int32_t mesh_input_built;
  int32_t post_output_built;
};

extern const _FORMAT_CODE format_table[MESH_FORMAT_COUNT];

// Lower-case name -> code: exactly the 24 names of the formats ("none" 0,
// "ideas" 1, "native" 2, ..., "hv" and "hyperview" 9, "gid" and "gid_post"
// 13, "native_csv" and "nativecsv" 15, ... "adventure_tetmesh" 26). The
// comparison is exact; callers normalise first (read_format_value).
extern const std::unordered_map<std::string, int32_t> format_codes;

// Whether the input accepts code as INPUT_MESH_FILE: code 0 (no mesh file:
// block-mesh generation or a meshless job, whose own blocks check what they
// need), or a mesh-input format whose reader or converter is registered.
// Negative and unknown codes: false.
bool is_input_mesh_format(int32_t code);

// Whether the input accepts code as POST_DATA_FILE: code 0 (no post files),
// or a format whose post writer set is registered. Negative and unknown
// codes: false.
bool is_post_data_format(int32_t code);

// The names of the codes that accepts(code) admits, in code order, joined
// by ", " ("NONE, NATIVE, NATIVE_CSV"); for the refusal messages.
std::string accepted_format_names(bool (*accepts)(int32_t));
