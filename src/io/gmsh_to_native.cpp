// The Gmsh 4.1 ASCII converter: the native text written from the lists of
// the Gmsh reader, and the mesh input that takes those lists directly.
#include "io/gmsh_to_native.h"

#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/gmsh_reader.h"
#include "io/native_writers.h"
#include "io/thread_settings.h"
#include "post/parallel_rows.h"

namespace {

// Gmsh numbers the mid-edge nodes edge by edge in its own edge order; the
// native text walks each face ring corner, mid-edge, corner. The maps were
// derived by matching reference coordinates of both numberings.
const int32_t identity_map[8] = {0, 1, 2, 3, 4, 5, 6, 7};
const int32_t tetra10_map[10] = {0, 4, 1, 5, 2, 6, 7, 9, 8, 3};
const int32_t hexa20_map[20] = {0,  8,  1, 11, 2, 13, 3, 9,  10, 12,
                                14, 15, 4, 16, 5, 18, 6, 19, 7,  17};
const int32_t prism15_map[15] = {0, 6, 1, 9, 2, 7, 8, 10, 11, 3, 12, 4, 14, 5, 13};
const int32_t pyramid13_map[13] = {4, 9, 1, 5, 0, 7, 8, 6, 11, 2, 10, 3, 12};
const int32_t quad8_map[8] = {0, 4, 1, 5, 2, 6, 3, 7};
const int32_t triangle6_map[6] = {0, 3, 1, 4, 2, 5};

struct GMSH_TYPE_ROW {
  int32_t gmsh_type;
  int32_t code;
  const int32_t* map;
  const char* name;
};

const GMSH_TYPE_ROW gmsh_types[] = {
    {1, 102, identity_map, "2-node line"},         {2, 203, identity_map, "3-node triangle"},
    {3, 204, identity_map, "4-node quadrangle"},   {4, 304, identity_map, "4-node tetrahedron"},
    {5, 308, identity_map, "8-node hexahedron"},   {6, 306, identity_map, "6-node prism"},
    {7, 305, identity_map, "5-node pyramid"},      {9, 206, triangle6_map, "6-node triangle"},
    {11, 310, tetra10_map, "10-node tetrahedron"}, {15, 101, identity_map, "1-node point"},
    {16, 208, quad8_map, "8-node quadrangle"},     {17, 320, hexa20_map, "20-node hexahedron"},
    {18, 315, prism15_map, "15-node prism"},       {19, 313, pyramid13_map, "13-node pyramid"},
};

const GMSH_TYPE_ROW* type_row(int32_t gmsh_type) {
  for (const GMSH_TYPE_ROW& row : gmsh_types)
    if (row.gmsh_type == gmsh_type) return &row;
  return nullptr;
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The native text of mesh into native_path: the sections the Gmsh file
// held, nodes and elements in file order. With read_back, every node's
// coordinates are replaced by the values its text reads back as (the
// native reader's numbers, before the unit), and the first node whose text
// does not read back as a finite number is returned (-1 for none).
int64_t write_native_text(const char* native_path, int32_t threads, bool read_back,
                          _GMSH_MESH* mesh) {
  FilePtr out(std::fopen(native_path, "w"));
  if (!out) fail_logic_error(std::string("file ") + native_path + " cannot be opened.\n");
  static char out_buffer[1 << 16];
  std::setvbuf(out.get(), out_buffer, _IOFBF, sizeof out_buffer);
  _NATIVE_MESH_LISTS& lists = mesh->lists;
  const int32_t wanted = std::max<int32_t>(1, threads);
  std::vector<int64_t> bad_node(static_cast<size_t>(wanted), -1);
  if (mesh->has_nodes) {
    write_native_node_header_wide(out.get());
    // A node record: the id, three numbers of at most 16 characters each.
    constexpr int64_t NODE_RECORD_MAX = 12 + 3 * 17 + 1;
    write_rows_in_order(out.get(), static_cast<int64_t>(lists.nodes.size()), NODE_RECORD_MAX + 1,
                        [&](int64_t i, char* p) {
                             _NATIVE_NODE_ENTRY& node = lists.nodes[static_cast<size_t>(i)];
                             const MY_POINT position = {node.x, node.y, node.z};
                             char* end = format_native_node_wide(p, node.number, &position);
                             if (!read_back) return end;
                             // The id field, then the three numbers as the native reader takes
                             // them.
                             const char* q = p;
                             while (*q == ' ') ++q;
                             while (*q != ' ') ++q;
                             double xyz[3];
                             bool finite = true;
                             for (double& v : xyz) {
                               char* stop = nullptr;
                               errno = 0;
                               v = std::strtod(q, &stop);
                               finite = finite && errno != ERANGE && std::isfinite(v);
                               q = stop;
                             }
                             node.x = xyz[0];
                             node.y = xyz[1];
                             node.z = xyz[2];
                             int64_t& first_bad =
                                 bad_node[static_cast<size_t>(omp_get_thread_num())];
                             if (!finite && (first_bad < 0 || i < first_bad)) first_bad = i;
                             return end;
                           });
    write_native_section_end(out.get());
  }
  if (mesh->has_elements) {
    write_native_element_header_wide(out.get());
    // The three leading fields and at most 20 node ids, 3 line ends.
    constexpr int64_t ELEMENT_RECORD_MAX = (3 + 20) * 12 + 3;
    write_rows_in_order(
        out.get(), static_cast<int64_t>(lists.elements.size()), ELEMENT_RECORD_MAX + 1,
        [&](int64_t i, char* p) {
          const _NATIVE_ELEMENT_ENTRY& e = lists.elements[static_cast<size_t>(i)];
          return format_native_element_wide(
              p, e.number, e.code, &lists.element_node_numbers[static_cast<size_t>(e.first_node)],
              e.mat_id);
        });
    write_native_section_end(out.get());
  }
  if (std::ferror(out.get()) != 0 || std::fclose(out.release()) != 0)
    fail_runtime_error(std::string("GMSH_to_NATIVE: writing ") + native_path + " failed.\n");
  int64_t first_bad = -1;
  for (int64_t b : bad_node)
    if (b >= 0 && (first_bad < 0 || b < first_bad)) first_bad = b;
  return first_bad;
}

}  // namespace

const int32_t* gmsh_native_node_map(int32_t gmsh_type, int32_t* code) {
  const GMSH_TYPE_ROW* row = type_row(gmsh_type);
  *code = row != nullptr ? row->code : 0;
  return row != nullptr ? row->map : nullptr;
}

void GMSH_to_NATIVE(const char* foreign_path, const char* native_path, int32_t* error, char*) {
  *error = 0;
  try {
    _GMSH_MESH mesh;
    read_gmsh_file(foreign_path, parallel_threads, &mesh);
    write_native_text(native_path, parallel_threads, false, &mesh);
  } catch (...) {
    *error = 1;
    throw;
  }
}

void read_gmsh_as_native_lists(const char* foreign_path, const char* native_path,
                               const char* native_name, double unit_factor,
                               _NATIVE_MESH_LISTS* lists) {
  _GMSH_MESH mesh;
  read_gmsh_file(foreign_path, parallel_threads, &mesh);
  const int64_t bad_node = write_native_text(native_path, parallel_threads, true, &mesh);
  // Node i stands on line i + 2 of the native text, below its header.
  if (bad_node >= 0)
    mesh_card_error(static_cast<int32_t>(std::min<int64_t>(bad_node + 2, INT32_MAX)), native_name);
  if (unit_factor != 1.0)
    for (_NATIVE_NODE_ENTRY& node : mesh.lists.nodes) {
      node.x *= unit_factor;
      node.y *= unit_factor;
      node.z *= unit_factor;
    }
  // The elements the native reader keeps: volumes and surfaces, each with a
  // material; points and lines are read past.
  std::vector<_NATIVE_ELEMENT_ENTRY>& elements = mesh.lists.elements;
  size_t kept = 0;
  for (const _NATIVE_ELEMENT_ENTRY& e : elements) {
    if (!native_volume_code(e.code) && !native_surface_code(e.code)) continue;
    if (e.mat_id <= 0)
      fail_logic_error("mat_id is not defined in element No. " + std::to_string(e.number));
    elements[kept++] = e;
  }
  elements.resize(kept);
  *lists = std::move(mesh.lists);
}
