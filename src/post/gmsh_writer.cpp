// The Gmsh 4.1 ASCII writer set.
#include "post/gmsh_writer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/job_file_names.h"
#include "io/post_settings.h"
#include "post/cell_node_orders.h"
#include "post/post_writers.h"
#include "post/step_value_rows.h"

namespace {

// Collects a mesh and its result rows in memory through the slots of post_writers and prints them
// as Gmsh sections. Nodes and elements gather until gmsh_write_nodes_elements checks, prints and
// empties them, because the counts and number ranges stand ahead of the rows in the file. Result
// rows gather in two buffers, one for nodes and one for elements, until gmsh_write_step turns them
// into views and clears them. install_gmsh_writer comes before the first element, since it builds
// the node orders that the element slots look up, and free_gmsh_writer releases those orders along
// with the collections.
struct GMSH_NODE {
  int32_t number;
  double x, y, z;
};

struct GMSH_ELEMENT_BLOCK {
  int32_t dimension = 0;  // of the block's first element
  std::vector<int32_t> numbers;
  std::vector<int32_t> nodes;  // nodes_per_element per element
  int32_t nodes_per_element = 0;
};

// Row buffers of one result record.
using GMSH_ROWS = _STEP_VALUE_ROWS;

std::vector<GMSH_NODE> gmsh_nodes;
// (property number, Gmsh type) -> elements, property first
std::map<std::pair<int32_t, int32_t>, GMSH_ELEMENT_BLOCK> gmsh_element_blocks;
GMSH_ROWS gmsh_node_buffer;
GMSH_ROWS gmsh_element_buffer;

void gmsh_write_header(FILE* stream, int32_t) {
  // Written at once, while the mesh itself waits in memory. The collected nodes and elements are
  // not cleared here; gmsh_write_nodes_elements does that after printing them.
  std::fputs("$MeshFormat\n4.1 0 8\n$EndMeshFormat\n", stream);
}

// Section marks are printed together with the collected data, so the slots called between rows
// have nothing to do.
void no_mark(FILE*) {}
void no_begin_step(_BLOCKED_FILE*, int32_t, int32_t, double) {}
void no_heading(FILE*, int32_t, int32_t, double, const char*, int32_t) {}

void gmsh_add_node(FILE*, int32_t node, MY_POINT p) { gmsh_nodes.push_back({node, p.x, p.y, p.z}); }

void add_element(int32_t property, int32_t type, int32_t dimension, int32_t element,
                 const int32_t* nodes, const _CELL_ORDER* order, int32_t count) {
  GMSH_ELEMENT_BLOCK& b = gmsh_element_blocks[{property, type}];
  // The first element fixes the block's dimension and its stride through nodes. Later ones must
  // agree, and they do because the Gmsh type is part of the key and each type code stands for one
  // node count.
  if (b.numbers.empty()) {
    b.dimension = dimension;
    b.nodes_per_element = count;
  }
  b.numbers.push_back(element);
  // Output position k takes the node at order[k]: with the order 0, 2, 1 the nodes 7, 8, 9 are
  // stored as 7, 9, 8. Without an order, or with one of another length, the nodes stay as sent.
  for (int32_t k = 0; k < count; ++k)
    b.nodes.push_back(nodes[order != nullptr && order->count == count ? order->order[k] : k]);
}

void gmsh_add_solid_element(FILE*, int32_t element, const _V_ELEMENT_TYPE* type,
                            const int32_t* nodes, int32_t mat_id, double) {
  // The cell follows from the node count alone, so 10 nodes give type 11. A count without a cell
  // is reported before anything of the element is stored.
  const int32_t gmsh = gmsh_volume_type(type->node_count);
  if (gmsh == 0)
    fail_runtime_error("Element " + std::to_string(element) + " of type " + type->name +
                       " has no Gmsh cell.\n");
  add_element(mat_id, gmsh, 3, element, nodes, volume_cell_order(type, CELL_GMSH), type->node_count);
}

void gmsh_add_surface_element(FILE*, int32_t element, const _S_ELEMENT_TYPE* type,
                              const int32_t* nodes, int32_t smat_id) {
  const int32_t gmsh = gmsh_surface_type(type->node_count);
  if (gmsh == 0)
    fail_runtime_error("Element " + std::to_string(element) + " of type " + type->name +
                       " has no Gmsh cell.\n");
  add_element(smat_id, gmsh, 2, element, nodes, surface_cell_order(type, CELL_GMSH),
              type->node_count);
}

void gmsh_add_line_element(FILE*, int32_t element, const int32_t* nodes, int32_t property) {
  add_element(property, 1, 2, element, nodes, nullptr, 2);
}

void gmsh_add_node_values(FILE*, int32_t node, int32_t count, const double* values) {
  append_step_row(&gmsh_node_buffer, node, values, count);
}
void gmsh_add_element_values(FILE*, int32_t element, int32_t count, const double* values, int32_t) {
  append_step_row(&gmsh_element_buffer, element, values, count);
}
// Shares the node buffer with gmsh_add_node_values, as a row of three columns.
void gmsh_add_node_vector(FILE*, int32_t node, MY_POINT v) {
  const double values[3] = {v.x, v.y, v.z};
  append_step_row(&gmsh_node_buffer, node, values, 3);
}

void gmsh_finish_file(_BLOCKED_FILE* file) { close_written_file(file); }

void gmsh_alloc_step_buffers(int32_t element_rows, int32_t element_width, int32_t node_rows,
                             int32_t node_width) {
  reset_step_rows(&gmsh_element_buffer, element_rows, element_width);
  reset_step_rows(&gmsh_node_buffer, node_rows, node_width);
}

// Prints one buffer as separate views. With vector_kind set, columns 1 to 3 form a vector view and
// each column from the fourth on a scalar view, so a width of 6 gives the vector and scalars 4, 5
// and 6. Without it, the same buffer gives scalars 1 to 6.
void write_views(FILE* out, const GMSH_ROWS& b, const char* record, int32_t step, int32_t vector_kind,
                 double time, const char* section, const char* where) {
  // A record usually fills just one of the two buffers; the empty one must leave no section
  // behind.
  if (b.count == 0) return;
  const size_t w = static_cast<size_t>(b.width);
  if (vector_kind != 0) {
    // The heading holds one text (the view name), one real number (the time) and three integers:
    // the step, the 3 components and the row count, which must match the rows that follow.
    std::fprintf(out, "$%s\n1\n\"%s-%s-vector\"\n1\n%13.5e\n3\n%d\n3\n%d\n", section, record, where, time,
                 step, b.count);
    for (int32_t r = 0; r < b.count; ++r) {
      const double* v = &b.values[static_cast<size_t>(r) * w];
      // A vector row always has three components, so columns the buffer lacks are printed as zero
      // and never read.
      std::fprintf(out, "%10d %13.5e %13.5e %13.5e\n", b.ids[static_cast<size_t>(r)],
                   b.width > 0 ? v[0] : 0.0, b.width > 1 ? v[1] : 0.0, b.width > 2 ? v[2] : 0.0);
    }
    std::fprintf(out, "$End%s\n", section);
  }
  const int32_t first = vector_kind != 0 ? 4 : 1;
  for (int32_t c = first; c <= b.width; ++c) {
    std::fprintf(out, "$%s\n1\n\"%s-%s-scalar-%d\"\n1\n%13.5e\n3\n%d\n1\n%d\n", section, record, where, c,
                 time, step, b.count);
    // Rows lie one after another in values: with a width of 6, column 4 of row 2 (counted from 0)
    // is at 2 * 6 + 3 = 15.
    for (int32_t r = 0; r < b.count; ++r)
      std::fprintf(out, "%10d %13.5e\n", b.ids[static_cast<size_t>(r)],
                   b.values[static_cast<size_t>(r) * w + static_cast<size_t>(c - 1)]);
    std::fprintf(out, "$End%s\n", section);
  }
}

void gmsh_write_step(_BLOCKED_FILE* file, int32_t step, const char* record, int32_t, int32_t vector_kind,
                     double time) {
  // The rows of the listing of the temperatures a run applied are a
  // temperature and a conductivity: scalar views, never a vector of the two
  // padded with zero.
  if (file != nullptr && file->name != nullptr && std::strcmp(file->name, TEMPERATURE_CHECK_NAME) == 0)
    vector_kind = 0;
  if (file != nullptr && file->stream != nullptr) {
    write_views(file->stream, gmsh_node_buffer, record, step, vector_kind, time, "NodeData", "nodal");
    write_views(file->stream, gmsh_element_buffer, record, step, vector_kind, time, "ElementData",
                "elemental");
  }
  // Cleared even when no file is open; otherwise this record's rows would turn up in the next one.
  clear_step_rows(&gmsh_node_buffer);
  clear_step_rows(&gmsh_element_buffer);
}

}  // namespace

// Zero means that no cell exists, which the element slots turn into an error. Volumes and surfaces
// need separate tables because they share node counts: 8 nodes are type 5 here but 16 as a
// surface.
int32_t gmsh_volume_type(int32_t nodes) {
  switch (nodes) {
    case 4: return 4;
    case 5: return 7;
    case 6: return 6;
    case 8: return 5;
    case 10: return 11;
    case 13: return 19;
    case 15: return 18;
    case 20: return 17;
    case 27: return 12;
    default: return 0;
  }
}

int32_t gmsh_surface_type(int32_t nodes) {
  switch (nodes) {
    case 3: return 2;
    case 4: return 3;
    case 6: return 9;
    case 8: return 16;
    case 9: return 10;
    default: return 0;
  }
}

void install_gmsh_writer() {
  build_cell_orders();
  post_writers.write_header = gmsh_write_header;
  post_writers.end_geometry = no_mark;
  post_writers.end_block = no_mark;
  post_writers.end_result_block = no_mark;
  post_writers.begin_nodes = no_mark;
  post_writers.write_node = gmsh_add_node;
  post_writers.begin_elements = no_mark;
  post_writers.write_solid_element = gmsh_add_solid_element;
  post_writers.write_surface_element = gmsh_add_surface_element;
  post_writers.write_line_element = gmsh_add_line_element;
  post_writers.begin_step = no_begin_step;
  post_writers.begin_element_results = no_heading;
  post_writers.begin_node_results = no_heading;
  post_writers.begin_displacements = no_heading;
  post_writers.write_values = gmsh_add_node_values;
  post_writers.write_values_with_property = gmsh_add_element_values;
  post_writers.write_node_vector = gmsh_add_node_vector;
  post_writers.finish_file = gmsh_finish_file;
  post_writers.write_step = gmsh_write_step;
  post_writers.alloc_step_buffers = gmsh_alloc_step_buffers;
}

void gmsh_write_names_entities(FILE* out, const GMSH_PROPERTY_MAP& properties) {
  if (post_data_format != MESH_FORMAT_GMSH) return;
  std::fprintf(out, "$PhysicalNames\n%d\n", static_cast<int32_t>(properties.size()));
  // Counted while the names are printed, since the entity heading needs the totals before its
  // rows. A dimension outside 0 to 3 still gets a name but no entity.
  int32_t per_dimension[4] = {0, 0, 0, 0};
  for (const auto& [property, dimension] : properties) {
    const char* name = dimension == 1 ? "Line" : dimension == 2 ? "Surface" : dimension == 3 ? "Volume" : "Unknown";
    std::fprintf(out, "%d %d \"%s%d\"\n", dimension, property, name, property);
    if (dimension >= 0 && dimension <= 3) ++per_dimension[dimension];
  }
  std::fprintf(out, "$EndPhysicalNames\n$Entities\n%d %d %d %d\n", per_dimension[0], per_dimension[1],
               per_dimension[2], per_dimension[3]);
  // Entities must be listed by rising dimension, whatever order the map has, hence one pass over
  // it per dimension.
  for (int32_t d = 0; d <= 3; ++d)
    for (const auto& [property, dimension] : properties) {
      if (dimension != d) continue;
      // A point carries one position, the others a box of two corners. These coordinates are
      // constants, not taken from the nodes. Entity and physical group both bear the property
      // number, which the element blocks refer to.
      if (d == 0)
        std::fprintf(out, "%d 0 0 0 1 %d 0\n", property, property);
      else
        std::fprintf(out, "%d 0 0 0 1 1 1 1 %d 0\n", property, property);
    }
  std::fputs("$EndEntities\n", out);
}

void gmsh_write_nodes_elements(FILE* out) {
  if (post_data_format != MESH_FORMAT_GMSH) return;
  std::unordered_set<int32_t> known;
  known.reserve(gmsh_nodes.size());
  // Without nodes the range stays 1 to 0, which is empty. Nodes 12, 5 and 9 give 5 to 12.
  int32_t low = 1, high = 0;
  for (size_t i = 0; i < gmsh_nodes.size(); ++i) {
    const int32_t n = gmsh_nodes[i].number;
    known.insert(n);
    low = i == 0 ? n : std::min(low, n);
    high = i == 0 ? n : std::max(high, n);
  }
  size_t elements = 0;
  int32_t first = 1, last = 0;
  // This pass over the elements finds their total and range and checks their nodes before the
  // first line is printed, so an unknown node stops the job with neither section begun.
  for (const auto& [key, b] : gmsh_element_blocks) {
    for (size_t e = 0; e < b.numbers.size(); ++e) {
      const int32_t number = b.numbers[e];
      first = elements == 0 ? number : std::min(first, number);
      last = elements == 0 ? number : std::max(last, number);
      ++elements;
      for (int32_t k = 0; k < b.nodes_per_element; ++k) {
        const int32_t node = b.nodes[e * static_cast<size_t>(b.nodes_per_element) + static_cast<size_t>(k)];
        if (known.count(node) == 0)
          fail_runtime_error("Element " + std::to_string(number) + " refers to node " +
                             std::to_string(node) + ", which the Gmsh file does not hold.\n");
      }
    }
  }
  const int32_t node_count = static_cast<int32_t>(gmsh_nodes.size());
  // All nodes go into a single block, so the block count is 1, or 0 when there are none.
  std::fprintf(out, "$Nodes\n%d %d %d %d\n", node_count > 0 ? 1 : 0, node_count, low, high);
  if (node_count > 0) {
    std::fprintf(out, "3 1 0 %d\n", node_count);
    // The format wants all numbers of a block first, then all positions; both loops must run in
    // the same order to keep them paired.
    for (const GMSH_NODE& n : gmsh_nodes) std::fprintf(out, "%d\n", n.number);
    for (const GMSH_NODE& n : gmsh_nodes) std::fprintf(out, "%.16g %.16g %.16g\n", n.x, n.y, n.z);
  }
  std::fputs("$EndNodes\n", out);
  std::fprintf(out, "$Elements\n%d %zu %d %d\n", static_cast<int32_t>(gmsh_element_blocks.size()), elements,
               first, last);
  // The map sorts by property, then by type, so a property with two cell types gives two
  // neighbouring blocks with the same entity number.
  for (const auto& [key, b] : gmsh_element_blocks) {
    std::fprintf(out, "%d %d %d %zu\n", b.dimension, key.first, key.second, b.numbers.size());
    for (size_t e = 0; e < b.numbers.size(); ++e) {
      std::fprintf(out, "%d", b.numbers[e]);
      for (int32_t k = 0; k < b.nodes_per_element; ++k)
        std::fprintf(out, " %d", b.nodes[e * static_cast<size_t>(b.nodes_per_element) + static_cast<size_t>(k)]);
      std::fputc('\n', out);
    }
  }
  std::fputs("$EndElements\n", out);
  // Emptied so that the next mesh starts afresh; a second call without new nodes and elements
  // would print empty sections.
  gmsh_nodes.clear();
  gmsh_element_blocks.clear();
}

void free_gmsh_writer() {
  // Swapping with an empty vector gives the memory back, which clear alone would keep.
  std::vector<GMSH_NODE>().swap(gmsh_nodes);
  gmsh_element_blocks.clear();
  free_step_rows(&gmsh_node_buffer);
  free_step_rows(&gmsh_element_buffer);
  free_cell_orders();
}
