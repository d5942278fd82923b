// The output-writer table, its installation for the job's post format, and
// the value-line writer that every format shares.
#include "post/post_writers.h"

#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/abaqus_to_native.h"
#include "io/adventure_tetmesh_to_native.h"
#include "io/dravk_to_native.h"
#include "io/femap_to_native.h"
#include "io/format_codes.h"
#include "io/gmsh_to_native.h"
#include "io/ideas_to_native.h"
#include "io/marc_to_native.h"
#include "io/nastran_to_native.h"
#include "io/mesh_input_settings.h"
#include "io/native_writers.h"
#include "io/velmo_to_native.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "mesh/mesh_records.h"
#include "io/post_settings.h"
#include "io/thread_settings.h"
#include "post/dravk_writer.h"
#include "post/gid_writer.h"
#include "post/gmsh_writer.h"
#include "post/h5_writer.h"
#include "post/abaqus_writer.h"
#include "post/femap_writer.h"
#include "post/hyperview_writer.h"
#include "post/ideas_writer.h"
#include "post/json_post_writer.h"
#include "post/nastran_writer.h"
#include "post/velmo_writer.h"

// The empty operations: one per slot signature.
static void no_header(FILE*, int32_t) {}
static void no_mark(FILE*) {}
static void no_node(FILE*, int32_t, MY_POINT) {}
static void no_solid(FILE*, int32_t, const _V_ELEMENT_TYPE*, const int32_t*, int32_t, double) {}
static void no_surface(FILE*, int32_t, const _S_ELEMENT_TYPE*, const int32_t*, int32_t) {}
static void no_line(FILE*, int32_t, const int32_t*, int32_t) {}
static void no_begin_step(_BLOCKED_FILE*, int32_t, int32_t, double) {}
static void no_heading(FILE*, int32_t, int32_t, double, const char*, int32_t) {}
static void no_values(FILE*, int32_t, int32_t, const double*) {}
static void no_values_with_property(FILE*, int32_t, int32_t, const double*, int32_t) {}
static void no_finish(_BLOCKED_FILE*) {}
static void no_write_step(_BLOCKED_FILE*, int32_t, const char*, int32_t, int32_t, double) {}
static void no_buffers(int32_t, int32_t, int32_t, int32_t) {}

// The list is positional: its order must be that of the slots in _POST_WRITERS, and a slot added
// there needs its entry here. One slot starts null. The last two are not empty operations: they
// walk an array and call the single-record slots, so a format that sets only write_node and
// write_solid_element can still be given whole arrays.
static _POST_WRITERS empty_writers() {
  return {no_header,  no_mark,      no_mark,       no_mark,   no_mark,
          no_node,    no_mark,      no_solid,      no_surface, no_line,
          no_begin_step, no_heading, no_heading,   no_heading, no_values,
          no_values_with_property,  no_node,       no_finish, no_write_step,
          no_buffers, nullptr,  write_node_rows, write_solid_element_rows};
}

// Filled from the start, so the slots that hold empty operations can be called before a format is
// installed and write nothing.
_POST_WRITERS post_writers = empty_writers();
int32_t mesh_unit_copy = 0;
MESH_CONVERTER mesh_converter = nullptr;
// Room for a dot, three letters and the terminating zero.
char mesh_file_extension[5] = "";
int32_t mesh_dir_prefix = 0;
char* converted_mesh_path = nullptr;

// A row whose values are all zero is left out, as is one with a count of 0 or less, so a reader of
// the file cannot expect a line for every id. With post_wide 0 and no comma, ids 12 and 3 with the
// value 0.5 give both ids 8 wide with a space between, then 5.00000e-01 in 14 columns.
void write_value_line(FILE* stream, int32_t first_id, int32_t second_id, int32_t count,
                      const double* values, int32_t comma) {
  bool all_zero = true;
  // Stops at the first value that is not zero. Written as a negated equality, so a NaN counts as a
  // value and its row is printed; negative zero counts as zero.
  for (int32_t i = 0; i < count && all_zero; ++i)
    if (!(values[i] == 0.0)) all_zero = false;
  if (count <= 0 || all_zero) return;
  // post_wide 2 widens the ids, while any nonzero post_wide widens the values: with 1 the ids stay
  // 8 wide and the values take 17 columns. With comma set, the last value is followed by a comma
  // too.
  const char* ids = post_wide == 2 ? (comma ? "%12d, %12d," : "%12d %12d")
                                   : (comma ? "%8d, %8d," : "%8d %8d");
  const char* value = post_wide == 0 ? (comma ? "%14.5e," : "%14.5e")
                                     : (comma ? "%17.8e," : "%17.8e");
  std::fprintf(stream, ids, first_id, second_id);
  for (int32_t i = 0; i < count; ++i) std::fprintf(stream, value, values[i]);
  std::fputc('\n', stream);
}

// out must have room for the node count of the element's type; a buffer of MAX_ELEMENT_NODES is
// what write_solid_element_rows passes. The numbers keep the element's own node order.
int32_t element_node_numbers(const _V_ELEMENT& element, int32_t* out) {
  const int32_t count = element.type->node_count;
  for (int32_t k = 0; k < count; ++k) out[k] = element.nodes[k]->number;
  return count;
}

// Small arrays stay on one thread: 65536 rows still give 1, while 65537 rows give parallel_threads
// if that is above 1. The result is at least 1, as num_threads requires.
int32_t array_fill_threads(int64_t rows) {
  return rows > 65536 && parallel_threads > 1 ? parallel_threads : 1;
}

// The type shared by all the chosen elements, else null; no elements also give null. Types are
// compared by address. A null at means the first count elements as they stand, otherwise at holds
// their indices.
const _V_ELEMENT_TYPE* array_volume_type(const _V_ELEMENT* elements, const int32_t* at, int32_t count) {
  if (count <= 0) return nullptr;
  const _V_ELEMENT_TYPE* type = elements[at != nullptr ? at[0] : 0].type;
  bool one = true;
#pragma omp parallel for schedule(static) reduction(&& : one) num_threads(array_fill_threads(count))
  // Each thread keeps its own copy of one, joined by && at the end, so the result does not depend
  // on how the rows are divided.
  for (int32_t i = 0; i < count; ++i) one = one && elements[at != nullptr ? at[i] : i].type == type;
  return one ? type : nullptr;
}

// The rows go out one after another in the order of at, so the file order is fixed. With at null
// the first count nodes are taken.
void write_node_rows(const _POST_WRITERS& writers, FILE* stream, const _NODE* nodes, const int32_t* at,
                     int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const _NODE& n = nodes[at != nullptr ? at[i] : i];
    writers.write_node(stream, n.number, n.position);
  }
}

// The numbers buffer is reused for each element, so a write_solid_element slot that keeps the
// numbers must copy them before it returns.
void write_solid_element_rows(const _POST_WRITERS& writers, FILE* stream, const _V_ELEMENT* elements,
                              const int32_t* at, int32_t count, const int32_t* properties) {
  int32_t numbers[MAX_ELEMENT_NODES];
  for (int32_t i = 0; i < count; ++i) {
    const _V_ELEMENT& e = elements[at != nullptr ? at[i] : i];
    element_node_numbers(e, numbers);
    // properties is indexed by the written row, not by the element: with at {4, 9}, element 4
    // takes properties[0] and element 9 takes properties[1].
    writers.write_solid_element(stream, e.number, e.type, numbers, properties[i], e.volume);
  }
}

// pro-STAR has no set of its own here: its slots are put in place when the
// post pass starts (install_prostar_writer), the empty slots serve before.
static void install_no_writers() {}

// The installer of each post format that has a writer set; null while this
// build lacks the set.
static void (*const writer_installers[MESH_FORMAT_COUNT])() = {
    nullptr, install_ideas_writer, install_native_writers, install_nastran_writer, install_dravk_writer, install_femap_writer, install_velmo_writer,
    install_abaqus_writers, nullptr, install_hyperview_writer, install_json_post_writer, install_gmsh_writer, install_hdf5_writer, install_gid_writer, nullptr,
    install_native_writers, nullptr, nullptr, nullptr, nullptr, nullptr, install_no_writers,
    nullptr, nullptr, nullptr, install_native_writers, nullptr};

// Extension and folder rule of each mesh-input format that is converted.
// The converter is null while this build lacks it.
struct _MESH_CONVERSION {
  // The rows below fill these fields by position, so their order matters.
  int32_t format;
  const char* extension;
  int32_t dir_prefix;
  MESH_CONVERTER converter;
};
// One row per format. Several formats may share a converter, and an input format without a row
// changes none of the mesh settings.
static const _MESH_CONVERSION mesh_conversions[] = {
    {MESH_FORMAT_IDEAS, ".unv", 0, ideas_to_native},
    {MESH_FORMAT_NASTRAN, ".nas", 0, NASTRAN_to_NATIVE},
    {MESH_FORMAT_DRAVK, ".dvk", 1, read_dravk_mesh},
    {MESH_FORMAT_FEMAP, ".neu", 0, femap_to_native},
    {MESH_FORMAT_VELMO, ".vlm", 0, velmo_to_native},
    {MESH_FORMAT_ABAQUS, ".inp", 0, abaqus_to_native},
    {MESH_FORMAT_MARC, ".dat", 0, MARC_to_NATIVE},
    {MESH_FORMAT_HYPERVIEW, ".nas", 0, NASTRAN_to_NATIVE},
    {MESH_FORMAT_GMSH, ".msh", 0, GMSH_to_NATIVE},
    {MESH_FORMAT_NATIVE_CSV, ".csv", 0, nullptr},
    {MESH_FORMAT_PELUX, ".msh", 0, Adventure_TetMesh_to_NATIVE},
    {MESH_FORMAT_ADVENTURE_TETMESH, ".msh", 0, Adventure_TetMesh_to_NATIVE},
};

// Starts from the empty table, so no slot of a format installed earlier survives. The installer
// then overwrites what its format needs, and what it leaves alone keeps the empty operation or the
// row-by-row array writer.
int32_t install_post_writers() {
  post_writers = empty_writers();
  // Set before the installer runs, so that a format can still put its own line writer in this
  // slot.
  post_writers.write_value_line = write_value_line;
  const int32_t format = post_data_format;
  // The range is tested before format indexes either table. Format 0, and a format whose output
  // does not go through a writer set, keep the empty slots.
  if (format > 0 && format < MESH_FORMAT_COUNT &&
      format_table[format].post_output == POST_OUTPUT_WRITER_SET) {
    // Without this stop the job would run on with the empty slots and write no results.
    if (writer_installers[format] == nullptr)
      fail_logic_error(std::string("The writer set of post format ") + format_table[format].name +
                       " is not available in this build.\n");
    writer_installers[format]();
  }
  mesh_unit_copy = mesh_unit;
  // A converter this build lacks stays null: its format is refused as mesh
  // input, and convert_mesh_to_native reports it.
  for (const _MESH_CONVERSION& c : mesh_conversions) {
    if (c.format != input_mesh_format) continue;
    // The copy is bounded by the array, so a longer extension would be cut to four characters
    // rather than run past the end.
    std::snprintf(mesh_file_extension, sizeof mesh_file_extension, "%s", c.extension);
    mesh_dir_prefix = c.dir_prefix;
    mesh_converter = c.converter;
  }
  return 0;
}

// Puts the table and the mesh settings back to their starting values, so that a later install does
// not inherit them. This matters for the extension, folder rule and converter, which
// install_post_writers sets only when the input format has a row. The line-writer slot is null
// again until the next install.
void free_post_writers() {
  post_writers = empty_writers();
  mesh_unit_copy = 0;
  mesh_converter = nullptr;
  reset_ideas_node_order();
  reset_femap_version();
  mesh_file_extension[0] = '\0';
  mesh_dir_prefix = 0;
  // The path is owned here: it is released and its pointer cleared, so a second call finds nothing
  // left to free.
  free_and_null(&converted_mesh_path);
}
