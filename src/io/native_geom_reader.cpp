// Mesh input: the building pass of the native reader, the node-table helpers
// and the mesh input of the meshed models.
#include "io/native_geom_reader.h"
#include "option/deformation/deform_mesh_preparation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "controller/run_settings.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/geometry_input.h"
#include "io/gmsh_to_native.h"
#include "io/mesh_input_settings.h"
#include "io/native_geom_scan.h"
#include "io/shape_function_order.h"
#include "io/thread_settings.h"
#include "boundary/sliding_edges.h"
#include "mesh/block_mesh.h"
#include "io/2D_to_3D/expansion_input.h"
#include "io/2D_to_3D/mesh_2d.h"
#include "mesh/interface_services.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "option/deformation/deform_set.h"
#include "post/post_writers.h"

namespace {

// Mesh format codes the reader dispatches on.
constexpr int32_t FORMAT_BLOCK_MESH = 0;
constexpr int32_t FORMAT_NATIVE = 2;
constexpr int32_t FORMAT_GMSH = 11;
constexpr int32_t FORMAT_NATIVE_CSV = 15;
constexpr int32_t FORMAT_SITE_A = 23;
constexpr int32_t FORMAT_SITE_B = 24;

// The factor turns millimetres (mesh_unit 1) or micrometres (2) into metres, so a coordinate of 25
// becomes 0.025 with mesh_unit 1. Any other value leaves the numbers as they stand in the file.
double unit_factor_of_input() {
  if (mesh_unit == 1) return 0.001;
  if (mesh_unit == 2) return 1e-6;
  return 1.0;
}

// The slot order of a collapsed element, or false when it is not collapsed.
// n holds the file node numbers; order receives positions into n.
bool collapse_order(int32_t code, const int32_t* n, std::vector<int32_t>* order) {
  // order is replaced only when a case matches. After a false return it still holds what an
  // earlier element left there, so callers must test the result before using it.
  auto set = [order](std::initializer_list<int32_t> list) { order->assign(list); };
  // One of the three edges joining the two triangles has shrunk to a point. The positions are
  // rotated so that the shared node lands in slots 0 and 3, the form the wedge pyramid type takes.
  // With n = {7, 8, 9, 10, 8, 11}, n[1] equals n[4], and the order {1, 2, 0, 1, 5, 3} gives nodes
  // 8, 9, 7, 8, 11, 10.
  if (code == 306) {
    if (n[0] == n[3])
      set({0, 1, 2, 3, 4, 5});
    else if (n[1] == n[4])
      set({1, 2, 0, 1, 5, 3});
    else if (n[2] == n[5])
      set({2, 0, 1, 2, 3, 4});
    else
      return false;
    return true;
  }
  // The first six cases are a hexahedron with one whole face shrunk to a point; the last has edges
  // 0-3, 4-7 and 2-6 shrunk. Each leaves five distinct corners, laid out in six slots with the
  // apex in slots 0 and 3. For n = {5, 5, 5, 5, 11, 12, 13, 14} the result is 5, 14, 11, 5, 13,
  // 12. The first matching case wins.
  if (code == 308) {
    auto eq4 = [n](int a, int b, int c, int d) {
      return n[a] == n[b] && n[b] == n[c] && n[c] == n[d];
    };
    if (eq4(0, 1, 2, 3))
      set({0, 7, 4, 0, 6, 5});
    else if (eq4(4, 5, 6, 7))
      set({4, 0, 3, 4, 1, 2});
    else if (eq4(0, 1, 4, 5))
      set({0, 3, 7, 0, 2, 6});
    else if (eq4(1, 2, 5, 6))
      set({1, 0, 4, 1, 3, 7});
    else if (eq4(2, 3, 6, 7))
      set({2, 1, 5, 2, 0, 4});
    else if (eq4(0, 3, 4, 7))
      set({0, 2, 6, 0, 1, 5});
    else if (n[0] == n[3] && n[4] == n[7] && n[2] == n[6])
      set({2, 0, 1, 2, 4, 5});
    else
      return false;
    return true;
  }
  // The same rotation for the quadratic prism, with the shared corner in slots 0 and 9. Only the
  // corner pairs (0, 9), (2, 11) and (4, 13) are compared; the nodes at positions 6 to 8 are
  // carried along into slots 6 to 8 in rotated order, so 15 slots are kept.
  if (code == 315) {
    if (n[0] == n[9])
      set({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    else if (n[2] == n[11])
      set({2, 3, 4, 5, 0, 1, 7, 8, 6, 2, 12, 13, 14, 9, 10});
    else if (n[4] == n[13])
      set({4, 5, 0, 1, 2, 3, 8, 6, 7, 4, 14, 9, 10, 11, 12});
    else
      return false;
    return true;
  }
  // Other codes, the quadratic hexahedron 320 among them, are not examined for collapse and keep
  // their own type.
  return false;
}

// Collapsed 306 and 308 elements share one type with six slots, so the slot count must come from
// collapse_order and not from the code. Callers dereference the result without a test: a code that
// native_volume_code accepts needs a case here.
_V_ELEMENT_TYPE* volume_type_of(int32_t code, bool collapsed) {
  switch (code) {
    case 304:
      return v_element_types[TETRA_N4E6];
    case 305:
      return v_element_types[PYRAMID_N5E8];
    case 306:
      return collapsed ? v_element_types[PYRAMID_N5E8_WEDGE] : v_element_types[PRISM_N6E9];
    case 308:
      return collapsed ? v_element_types[PYRAMID_N5E8_WEDGE] : v_element_types[HEXA_N8E12];
    case 310:
      return quadratic_types.volume[QUADRATIC_TETRAHEDRON];
    case 313:
      return quadratic_types.volume[QUADRATIC_PYRAMID];
    case 315:
      return collapsed ? quadratic_types.volume[QUADRATIC_WEDGE_PYRAMID]
                       : quadratic_types.volume[QUADRATIC_PRISM];
    case 320:
      return quadratic_types.volume[QUADRATIC_HEXAHEDRON];
    default:
      return nullptr;
  }
}

// As with volume_type_of, callers use the result without a null test, so the cases here must cover
// the codes that native_surface_code accepts.
_S_ELEMENT_TYPE* surface_type_of(int32_t code) {
  switch (code) {
    case 203:
      return s_element_types[TRIANGLE_N3E3];
    case 204:
      return s_element_types[QUAD_N4E4];
    case 206:
      // The surface array begins at QUADRATIC_QUADRILATERAL, so the enumerator is shifted by that
      // base; the quadrilateral itself is entry 0.
      return quadratic_types.surface[QUADRATIC_TRIANGLE - QUADRATIC_QUADRILATERAL];
    case 208:
      return quadratic_types.surface[0];
    default:
      return nullptr;
  }
}

// Not called inside the parallel region: fill_node_lists records the failing element there and
// raises the error after the team has joined.
[[noreturn]] void node_not_found(int32_t node, int32_t element) {
  fail_logic_error("Node " + std::to_string(node) + " is not found for element No." +
                   std::to_string(element));
}

// Index of a node number in the table sorted by number. Mesh files number
// their nodes nearly densely, so a direct table over the number range
// replaces the binary search whenever it costs at most a few entries per
// node; sparse numbers keep the search.
struct NODE_LOOKUP {
  // Borrowed from the caller. The table has to stay in place and in ascending order of number
  // while the lookup is used.
  const _NODE* table = nullptr;
  int32_t count = 0;
  int64_t first = 0;
  // An empty vector means that the binary search is used.
  std::vector<int32_t> index;  // number - first -> table index, -1 for a gap
};

// The number range is taken from the first and last entries, which is right only for a table
// sorted by number. With 1000 nodes the limit is 4 * 1000 + 1024 = 5024: numbers 1 to 5000 get the
// direct table, numbers 1 to 6000 leave index empty and are searched.
void build_node_lookup(const _NODE* table, int32_t count, NODE_LOOKUP* lookup) {
  lookup->table = table;
  lookup->count = count;
  lookup->index.clear();
  if (count == 0) return;
  const int64_t first = table[0].number;
  // Widened to 64 bits because the difference of two 32-bit node numbers can overflow 32 bits.
  const int64_t range = static_cast<int64_t>(table[count - 1].number) - first + 1;
  if (range > 4 * static_cast<int64_t>(count) + 1024) return;
  lookup->first = first;
  lookup->index.assign(static_cast<size_t>(range), -1);
  for (int32_t i = 0; i < count; ++i)
    lookup->index[static_cast<size_t>(table[i].number - first)] = i;
}

// The table index of the node numbered number, or -1.
int32_t node_index_of(const NODE_LOOKUP& lookup, int32_t number) {
  if (!lookup.index.empty()) {
    // Numbers outside the table's range are turned away before indexing; a gap inside the range
    // yields the stored -1, so both kinds of missing node look alike to the caller.
    const int64_t at = static_cast<int64_t>(number) - lookup.first;
    if (at < 0 || at >= static_cast<int64_t>(lookup.index.size())) return -1;
    return lookup.index[static_cast<size_t>(at)];
  }
  // Without this an empty table would be searched with a last index of -1.
  if (lookup.count == 0) return -1;
  const int32_t k = find_node_index(lookup.table, 0, lookup.count - 1, number);
  // The index found counts only when its node really bears the wanted number, so a neighbouring
  // hit is reported as missing.
  return k >= 0 && lookup.table[k].number == number ? k : -1;
}

// Fills the node pointer list of one element: file position i goes to slot
// native_node_order[i] - 1. Returns 0, or the number of the first node
// missing from the table.
int32_t fill_node_list(const NODE_LOOKUP& lookup, _NODE* table, const int32_t* numbers,
                       int32_t file_nodes, int32_t slots, const int32_t* native_order,
                       _NODE** list) {
  for (int32_t i = 0; i < file_nodes; ++i) {
    const int32_t k = node_index_of(lookup, numbers[i]);
    // Zero is the success value, so a missing node numbered 0 is reported as -1; the callers turn
    // it back into 0 for the message.
    if (k < 0) return numbers[i] != 0 ? numbers[i] : -1;
    // The order table is 1-based: native_order[2] = 4 puts the third file node into list[3].
    const int32_t slot = native_order[i] - 1;
    // In the team layout the lists lie back to back in one piece, so a slot beyond this element's
    // own would overwrite the list of its neighbour.
    QVX_CHECK(slot >= 0 && slot < slots);
    // The list keeps addresses inside table, so the table must not be reallocated once lists have
    // been filled.
    list[slot] = &table[k];
  }
  return 0;
}

// The serial way: the list is taken from the pool and resolved at once, so the first missing node
// in file order ends the job immediately. The list belongs to the pool, not to the element.
_NODE** build_node_list(const NODE_LOOKUP& lookup, _NODE* table, const int32_t* numbers,
                        int32_t file_nodes, int32_t slots, const int32_t* native_order,
                        int32_t element_number, _BLOCKED_ARRAY* pool) {
  _NODE** list = static_cast<_NODE**>(blocked_array_alloc(pool, slots));
  const int32_t missing = fill_node_list(lookup, table, numbers, file_nodes, slots, native_order, list);
  if (missing != 0) node_not_found(missing == -1 ? 0 : missing, element_number);
  return list;
}

// Elements a chunk of the node-list pass takes.
constexpr int64_t NODE_LIST_CHUNK = 4096;

// The node lists of the volume and surface elements of lists, whose records
// and (unfilled) lists are in place: element k of lists is the volume or
// surface record counted by the chunk heads (volume_at, surface_at: the
// records before each chunk). The lookups of a large mesh are its longest
// serial walk, so the job's threads share them; a missing node ends the job
// naming the first element in file order that lacks one, as the serial walk
// would.
void fill_node_lists(const _NATIVE_MESH_LISTS& lists, const NODE_LOOKUP& lookup, _NODE* table,
                     _MESHED_MODEL* model, const std::vector<int32_t>& volume_at,
                     const std::vector<int32_t>& surface_at) {
  const int64_t count = static_cast<int64_t>(lists.elements.size());
  // There is one head per NODE_LIST_CHUNK elements, so the heads must have been taken with the
  // same chunk size as the loop below. An empty mesh has no heads and nothing is done.
  const int64_t chunks = static_cast<int64_t>(volume_at.size());
  // The value count stands for no failure; otherwise failed is the lowest failing element index
  // reported so far.
  int64_t failed = count;
  int32_t failed_node = 0;
  std::exception_ptr failure = nullptr;
#pragma omp parallel num_threads(parallel_threads > 1 ? parallel_threads : 1)
  {
    // Scratch space private to each thread, reused from element to element to avoid repeated
    // allocation.
    std::vector<int32_t> order, reordered;
#pragma omp for schedule(dynamic, 1)
    for (int64_t c = 0; c < chunks; ++c) {
      // v and s start at the records that precede this chunk and advance with the element kinds,
      // which lets chunks run in any order and still write to the records laid out in file order.
      int32_t v = volume_at[static_cast<size_t>(c)], s = surface_at[static_cast<size_t>(c)];
      const int64_t end = std::min(count, (c + 1) * NODE_LIST_CHUNK);
      for (int64_t k = c * NODE_LIST_CHUNK; k < end; ++k) {
        const _NATIVE_ELEMENT_ENTRY& e = lists.elements[static_cast<size_t>(k)];
        const int32_t* numbers = &lists.element_node_numbers[static_cast<size_t>(e.first_node)];
        int32_t missing = 0;
        // An exception may not leave an OpenMP region, so it is caught here, kept with its element
        // index and rethrown after the region.
        try {
          if (native_volume_code(e.code)) {
            _V_ELEMENT* element = &model->v_elements[v++];
            const int32_t* slot_numbers = numbers;
            int32_t n = e.code % 100;
            // The layout pass did not store the collapse, so it is worked out again. It must give
            // the same slot count as before, since the list was allocated for exactly that many.
            const bool collapsed = collapse_order(e.code, numbers, &order);
            if (collapsed) {
              reordered.resize(order.size());
              for (size_t i = 0; i < order.size(); ++i) reordered[i] = numbers[order[i]];
              slot_numbers = reordered.data();
              n = static_cast<int32_t>(order.size());
            }
            // The type is derived from the code again rather than read from element->type: with
            // node_order 1 the record holds the linear type, while the list is filled in the order
            // of the full type.
            const _V_ELEMENT_TYPE* type = volume_type_of(e.code, collapsed);
            missing = fill_node_list(lookup, table, slot_numbers, n, n, type->native_node_order,
                                     element->nodes);
          } else if (native_surface_code(e.code)) {
            const _S_ELEMENT_TYPE* type = surface_type_of(e.code);
            missing = fill_node_list(lookup, table, numbers, e.code % 100, e.code % 100,
                                     type->native_node_order,
                                     model->input_s_elements[s++].nodes);
          }
        } catch (...) {
#pragma omp critical(qvx_node_list_failure)
          if (k < failed) {
            failed = k;
            failed_node = 0;
            failure = std::current_exception();
          }
          break;
        }
        // Leaving the chunk at its first failure is enough, because later elements of it cannot be
        // earlier in the file. The other chunks still run, so the lowest index over all of them is
        // the one a serial walk would meet first. Clearing failure drops an exception kept from a
        // later element.
        if (missing != 0) {
#pragma omp critical(qvx_node_list_failure)
          if (k < failed) {
            failed = k;
            failed_node = missing;
            failure = nullptr;
          }
          break;
        }
      }
    }
  }
  if (failed == count) return;
  if (failure != nullptr) std::rethrow_exception(failure);
  node_not_found(failed_node == -1 ? 0 : failed_node, lists.elements[static_cast<size_t>(failed)].number);
}

// The team's layout of the element records of lists (no kept lines): the
// records counted per chunk of NODE_LIST_CHUNK entries, the chunk heads
// (volume_at, surface_at) and the first and last element numbers, then
// every record set in its place with its (unfilled) node list, the lists
// one piece of the pool cut in file order. False, with nothing laid out,
// when the lists' slots overflow one piece.
bool lay_out_records_in_team(_MESHED_MODEL* model, const _NATIVE_MESH_LISTS& lists,
                             _BLOCKED_ARRAY* pointer_pool, std::vector<int32_t>* volume_at,
                             std::vector<int32_t>* surface_at, int32_t* min_element,
                             int32_t* max_element) {
  const int64_t count = static_cast<int64_t>(lists.elements.size());
  // Rounded up, so a last partial chunk counts: 10000 elements give (10000 + 4095) / 4096 = 3
  // chunks.
  const int64_t chunks = (count + NODE_LIST_CHUNK - 1) / NODE_LIST_CHUNK;
  // The caller has already set the counts and the number range to zero, so an empty mesh needs no
  // layout.
  if (chunks == 0) return true;
  // Per chunk: its volume and surface records, node slots, number range.
  struct CHUNK {
    int32_t volumes, surfaces;
    int64_t slots;
    int32_t low, high;
  };
  std::vector<CHUNK> at(static_cast<size_t>(chunks));
  // Used by both passes, so that the slots counted and the slots handed out agree. A 308 element
  // takes 8 slots, or 6 when collapsed.
  auto slot_count = [](const _NATIVE_ELEMENT_ENTRY& e, const int32_t* numbers,
                       std::vector<int32_t>* order, bool* collapsed) {
    *collapsed = native_volume_code(e.code) && collapse_order(e.code, numbers, order);
    return *collapsed ? static_cast<int32_t>(order->size()) : e.code % 100;
  };
  const int32_t threads = parallel_threads > 1 ? parallel_threads : 1;
#pragma omp parallel num_threads(threads)
  {
    std::vector<int32_t> order;
#pragma omp for schedule(static)
    for (int64_t c = 0; c < chunks; ++c) {
      CHUNK piece{0, 0, 0, 0, 0};
      const int64_t end = std::min(count, (c + 1) * NODE_LIST_CHUNK);
      for (int64_t k = c * NODE_LIST_CHUNK; k < end; ++k) {
        const _NATIVE_ELEMENT_ENTRY& e = lists.elements[static_cast<size_t>(k)];
        // The first element of the chunk sets both bounds, since the initial zeros are not real
        // element numbers and would spoil the range.
        if (k == c * NODE_LIST_CHUNK || e.number < piece.low) piece.low = e.number;
        if (k == c * NODE_LIST_CHUNK || e.number > piece.high) piece.high = e.number;
        const int32_t* numbers = &lists.element_node_numbers[static_cast<size_t>(e.first_node)];
        bool collapsed = false;
        if (native_volume_code(e.code)) {
          ++piece.volumes;
          piece.slots += slot_count(e, numbers, &order, &collapsed);
        } else if (native_surface_code(e.code)) {
          ++piece.surfaces;
          piece.slots += e.code % 100;
        }
      }
      at[static_cast<size_t>(c)] = piece;
    }
  }
  // Running sums with one entry more than there are chunks: pieces of 20000 and 18000 slots give
  // 0, 20000, 38000. Each entry is the start of a chunk's lists and the last is the size of the
  // whole piece.
  std::vector<int64_t> slot_at(static_cast<size_t>(chunks) + 1, 0);
  volume_at->assign(static_cast<size_t>(chunks), 0);
  surface_at->assign(static_cast<size_t>(chunks), 0);
  int32_t volumes = 0, surfaces = 0;
  // This sum is serial because each head depends on the chunks before it; it touches only one
  // entry per chunk.
  for (int64_t c = 0; c < chunks; ++c) {
    const CHUNK& piece = at[static_cast<size_t>(c)];
    (*volume_at)[static_cast<size_t>(c)] = volumes;
    (*surface_at)[static_cast<size_t>(c)] = surfaces;
    volumes += piece.volumes;
    surfaces += piece.surfaces;
    slot_at[static_cast<size_t>(c) + 1] = slot_at[static_cast<size_t>(c)] + piece.slots;
    *min_element = c == 0 ? piece.low : std::min(*min_element, piece.low);
    *max_element = c == 0 ? piece.high : std::max(*max_element, piece.high);
  }
  const int64_t slots = slot_at.back();
  // The pool takes a 32-bit count. The heads are cleared because the caller falls back to its
  // element loop, which appends its own heads to these vectors and must find them empty. The
  // number range needs no reset, as that loop starts it afresh at its first element.
  if (slots >= INT32_MAX) {
    volume_at->clear();
    surface_at->clear();
    return false;
  }
  _NODE** pointers =
      slots > 0 ? static_cast<_NODE**>(blocked_array_alloc(pointer_pool, static_cast<int32_t>(slots)))
                : nullptr;
#pragma omp parallel num_threads(threads)
  {
    std::vector<int32_t> order;
#pragma omp for schedule(static)
    // The same chunk bounds as in the counting pass. Each chunk writes only to its own records and
    // its own stretch of pointers, so no lock is needed.
    for (int64_t c = 0; c < chunks; ++c) {
      int32_t v = (*volume_at)[static_cast<size_t>(c)], s = (*surface_at)[static_cast<size_t>(c)];
      _NODE** next = pointers + slot_at[static_cast<size_t>(c)];
      const int64_t end = std::min(count, (c + 1) * NODE_LIST_CHUNK);
      for (int64_t k = c * NODE_LIST_CHUNK; k < end; ++k) {
        const _NATIVE_ELEMENT_ENTRY& e = lists.elements[static_cast<size_t>(k)];
        const int32_t* numbers = &lists.element_node_numbers[static_cast<size_t>(e.first_node)];
        bool collapsed = false;
        if (native_volume_code(e.code)) {
          const int32_t n = slot_count(e, numbers, &order, &collapsed);
          _V_ELEMENT_TYPE* type = volume_type_of(e.code, collapsed);
          _V_ELEMENT* element = &model->v_elements[v++];
          element->number = e.number;
          element->material.id = e.mat_id;
          element->nodes = next;
          // Only the type changes for first order; the list keeps the slots of the full element.
          element->type = node_order == 1 ? type->linear_type : type;
          next += n;
        } else if (native_surface_code(e.code)) {
          _S_ELEMENT_TYPE* type = surface_type_of(e.code);
          _S_ELEMENT* element = &model->input_s_elements[s++];
          element->number = e.number;
          element->kind = S_KIND_PLAIN;
          element->material.code = e.mat_id;
          element->nodes = next;
          element->type = node_order == 1 ? type->linear_type : type;
          next += e.code % 100;
        }
      }
    }
  }
  // Set after the region, once the records these counts cover are in place.
  model->no_v_elements = volumes;
  model->no_input_s_elements = surfaces;
  return true;
}

}  // namespace

// The building pass: the node and element tables of model from the lists
// of its file (file_name in the summary).
void build_native_geom_model(_MESHED_MODEL* model, _NATIVE_MESH_LISTS& lists, const char* file_name,
                             int32_t nodes_only, _BLOCKED_ARRAY* pointer_pool) {
  // Taken first because lists.nodes is emptied further down, while the count is still needed for
  // the lookup and the summary.
  const int32_t node_count = static_cast<int32_t>(lists.nodes.size());
  _NODE* table = QVX_CALLOC(_NODE, static_cast<size_t>(node_count));
  int32_t min_node = 0, max_node = 0;
  for (int32_t i = 0; i < node_count; ++i) {
    const _NATIVE_NODE_ENTRY& entry = lists.nodes[i];
    table[i].number = entry.number;
    table[i].position = {entry.x, entry.y, entry.z};
    if (i == 0 || entry.number < min_node) min_node = entry.number;
    if (i == 0 || entry.number > max_node) max_node = entry.number;
  }
  // Assigning a fresh vector gives the memory back before the element tables are allocated;
  // clear() would keep the capacity. The caller's lists have no nodes from here on.
  lists.nodes = std::vector<_NATIVE_NODE_ENTRY>();
  if (!nodes_only) {
    // The table is not yet owned by the model, so it is freed here when the check throws; the
    // model then still has its former nodes.
    try {
      check_duplicate_nodes(table, node_count);
    } catch (...) {
      std::free(table);
      throw;
    }
  }
  free_and_null(&model->nodes);
  model->nodes = table;
  model->no_nodes = node_count;
  model->min_node_number = min_node;
  model->max_node_number = max_node;

  // With nodes_only the element tables, their counts and the element number range stay as they
  // were.
  if (!nodes_only) {
    int32_t volume_count = 0, surface_count = 0;
    // Counted beforehand so that the arrays get their final size and the records do not move. Kept
    // line elements (102) go to the sliding faces and enter neither count.
    for (const _NATIVE_ELEMENT_ENTRY& e : lists.elements) {
      if (native_volume_code(e.code))
        ++volume_count;
      else if (native_surface_code(e.code))
        ++surface_count;
    }
    free_and_null(&model->v_elements);
    free_and_null(&model->input_s_elements);
    model->v_elements = QVX_CALLOC(_V_ELEMENT, static_cast<size_t>(volume_count));
    model->input_s_elements = QVX_CALLOC(_S_ELEMENT, static_cast<size_t>(surface_count));
    // The element loop below uses these counts as the index of the next free record, so they must
    // start at zero.
    model->no_v_elements = 0;
    model->no_input_s_elements = 0;
    int32_t min_element = 0, max_element = 0;
    std::vector<int32_t> order, reordered;
    NODE_LOOKUP lookup;
    build_node_lookup(table, node_count, &lookup);
    // Kept line elements exist only when the sliding faces want them; the
    // faces of this mesh get their arrays at the counts of the scan.
    const int32_t mesh_index = static_cast<int32_t>(model->mesh_index);
    bool lines_kept = false;
    for (const _NATIVE_ELEMENT_ENTRY& e : lists.elements) lines_kept = lines_kept || e.code == 102;
    // The face arrays must exist before add_sliding_face_entity enters the first line element in
    // the loop below.
    if (lines_kept) alloc_sliding_face_lists(interface_face_table(), mesh_index);
    // Without kept lines (whose faces are entered in file order) the records
    // and their lists are laid out here and the lists filled by the team.
    const bool team = !lines_kept && parallel_threads > 1;
    std::vector<int32_t> volume_at, surface_at;
    // The element loop is reached in two cases: a serial run, and a team run whose slots overflow
    // one piece.
    if (team && lay_out_records_in_team(model, lists, pointer_pool, &volume_at, &surface_at,
                                        &min_element, &max_element)) {
      fill_node_lists(lists, lookup, table, model, volume_at, surface_at);
      model->min_element_number = min_element;
      model->max_element_number = max_element;
    } else {
      // In the team case the list is only allocated here, one piece per element, and
      // fill_node_lists resolves it after the loop. In the serial case it is resolved at once.
      auto node_list = [&](const int32_t* numbers, int32_t count, const int32_t* native_order,
                           int32_t number) {
        return team ? static_cast<_NODE**>(blocked_array_alloc(pointer_pool, count))
                    : build_node_list(lookup, table, numbers, count, count, native_order, number,
                                      pointer_pool);
      };
      for (size_t k = 0; k < lists.elements.size(); ++k) {
        // The heads are taken before the element is counted. For k = 4096 they hold the volume and
        // surface records among elements 0 to 4095, as fill_node_lists expects.
        if (team && k % NODE_LIST_CHUNK == 0) {
          volume_at.push_back(model->no_v_elements);
          surface_at.push_back(model->no_input_s_elements);
        }
        const _NATIVE_ELEMENT_ENTRY& e = lists.elements[k];
        if (k == 0 || e.number < min_element) min_element = e.number;
        if (k == 0 || e.number > max_element) max_element = e.number;
        const int32_t* numbers = &lists.element_node_numbers[static_cast<size_t>(e.first_node)];
        const int32_t file_nodes = e.code % 100;
        if (native_volume_code(e.code)) {
          const bool collapsed = collapse_order(e.code, numbers, &order);
          const int32_t* slots_numbers = numbers;
          int32_t count = file_nodes;
          if (collapsed) {
            // The buffer is reused by the next collapsed element, so node_list has to consume the
            // numbers within this step.
            reordered.resize(order.size());
            for (size_t i = 0; i < order.size(); ++i) reordered[i] = numbers[order[i]];
            slots_numbers = reordered.data();
            count = static_cast<int32_t>(order.size());
          }
          _V_ELEMENT_TYPE* type = volume_type_of(e.code, collapsed);
          _V_ELEMENT* element = &model->v_elements[model->no_v_elements++];
          element->number = e.number;
          element->material.id = e.mat_id;
          element->nodes = node_list(slots_numbers, count, type->native_node_order, e.number);
          element->type = node_order == 1 ? type->linear_type : type;
        } else if (e.code == 102) {
          _NODE* ends[2];
          for (int32_t i = 0; i < 2; ++i) {
            const int32_t at = node_index_of(lookup, numbers[i]);
            if (at < 0) node_not_found(numbers[i], e.number);
            ends[i] = &table[at];
          }
          add_sliding_face_entity(interface_face_table(), e.mat_id, e.number, ends[0], ends[1], mesh_index);
        } else if (native_surface_code(e.code)) {
          _S_ELEMENT_TYPE* type = surface_type_of(e.code);
          _S_ELEMENT* element = &model->input_s_elements[model->no_input_s_elements++];
          element->number = e.number;
          element->kind = S_KIND_PLAIN;
          element->material.code = e.mat_id;
          element->nodes = node_list(numbers, file_nodes, type->native_node_order, e.number);
          element->type = node_order == 1 ? type->linear_type : type;
        }
      }
      if (team) fill_node_lists(lists, lookup, table, model, volume_at, surface_at);
      model->min_element_number = min_element;
      model->max_element_number = max_element;
    }
  }

  // snprintf cuts a long file name to the buffer instead of running past it.
  char line[160];
  std::snprintf(line, sizeof line, "*** %s file has been read ******************\n", file_name);
  std::string text = line;
  if (!nodes_only) {
    std::snprintf(line, sizeof line, "    Number of elements %d : min %d : max %d\n",
                  static_cast<int32_t>(lists.elements.size()), model->min_element_number,
                  model->max_element_number);
    text += line;
  }
  std::snprintf(line, sizeof line, "    Number of nodes    %d : min %d : max %d\n\n", node_count,
                min_node, max_node);
  write_check_message(text + line);
}


void read_native_geom_data(_MESHED_MODEL* model, _BLOCKED_FILE* file, int32_t line_input_wanted,
                           int32_t nodes_only, _BLOCKED_ARRAY* pointer_pool) {
  FILE* stream = open_file(file, "r");
  _NATIVE_MESH_LISTS lists;
  int32_t mesh_index = static_cast<int32_t>(model->mesh_index);
  // Line elements are kept only when asked for and when elements are read; otherwise the scan gets
  // a null callback.
  const bool lines = line_input_wanted != 0 && !nodes_only;
  scan_native_geom_file(stream, file->name, unit_factor_of_input(), nodes_only,
                        lines ? keep_sliding_line_element : nullptr, lines ? &mesh_index : nullptr,
                        &lists);
  // The text is fully held in lists by now, so the stream is closed before the tables are built.
  // The _BLOCKED_FILE object itself remains the caller's to delete.
  close_file(file);
  build_native_geom_model(model, lists, file->name, nodes_only, pointer_pool);
}

// The scan alone, with the same unit factor but without building a model; no callback is given for
// line elements. The file object is deleted on both the normal and the failing way out.
void read_native_geom_lists(const char* name, _NATIVE_MESH_LISTS* lists) {
  _BLOCKED_FILE* file = new_file(name, 0);
  try {
    FILE* stream = open_file(file, "r");
    scan_native_geom_file(stream, name, unit_factor_of_input(), 0, nullptr, nullptr, lists);
  } catch (...) {
    delete_file(file);
    throw;
  }
  delete_file(file);
}

// A Gmsh model: the converted lists go to the building pass directly; the
// native file is written all the same, for the user and for later runs.
static void read_gmsh_model_file(_MESHED_MODEL* model, const char* base_name) {
  // The parts are joined without a separator, so work_directory has to end with one.
  const std::string native_path = std::string(work_directory) + base_name;
  const std::string foreign_path = native_path + mesh_file_extension;
  set_converted_mesh_path(foreign_path.c_str());
  _NATIVE_MESH_LISTS lists;
  read_gmsh_as_native_lists(foreign_path.c_str(), native_path.c_str(), base_name,
                            unit_factor_of_input(), &lists);
  build_native_geom_model(model, lists, base_name, 0, mesh_pools.node_lists);
}

// sequence picks the mesh file: 0 for the main model, the mesh_index of a rotor otherwise.
static void read_model_file(_MESHED_MODEL* model, int32_t sequence, int32_t line_input_wanted) {
  _BLOCKED_FILE* file = new_mesh_file(sequence, input_mesh_format);
  try {
    read_native_geom_data(model, file, line_input_wanted, 0, mesh_pools.node_lists);
  } catch (...) {
    delete_file(file);
    throw;
  }
  delete_file(file);
}

void input_mesh_data(_MESHED_MODEL* model) {
  // The pools come first because the readers below take the node lists from mesh_pools.node_lists.
  create_mesh_pools();
  int32_t line_input_wanted = 0;
  if (analysis_type.motion_sliding || quad_tri == 2)
    line_input_wanted = interface_line_input_wish();
  // The expansion data serve the main mesh and the rotor or deformed meshes alike, so they are
  // read before the first expansion and freed at the very end.
  if (geometry_kind == 4) read_2d_to_3d_expansion();
  const int32_t format = input_mesh_format;
  if (meshless) {
    model->no_nodes = model->no_v_elements = model->no_input_s_elements = 0;
    model->min_node_number = model->max_node_number = 0;
    model->min_element_number = model->max_element_number = 0;
    model->nodes = nullptr;
    model->v_elements = nullptr;
    model->input_s_elements = nullptr;
  } else if (format == FORMAT_BLOCK_MESH) {
    generate_block_mesh(model);
  } else {
    // The main mesh in these formats needs no conversion step; the site formats have their own
    // reader further down.
    const bool native_like = format == FORMAT_NATIVE || format == FORMAT_NATIVE_CSV ||
                             format == FORMAT_SITE_A || format == FORMAT_SITE_B;
    // A Gmsh mesh of a three-dimensional model is read without parsing the
    // text it is converted to.
    // The line elements of the sliding faces come from the native text.
    const bool gmsh_direct = format == FORMAT_GMSH && geometry_kind == 0 && !line_input_wanted;
    if (!native_like && !gmsh_direct)
      convert_mesh_to_native(geometry_kind != 0 ? "pre_geom2D" : "pre_geom");
    // A two-dimensional mesh goes through two files: pre_geom2D holds the plane mesh and its
    // expansion is written to pre_geom, which is what the reader then opens. This must follow the
    // conversion, which produces pre_geom2D for foreign formats.
    if (geometry_kind != 0) expand_2d_mesh("pre_geom2D", "pre_geom", 0);
    if (gmsh_direct) {
      read_gmsh_model_file(model, "pre_geom");
    } else if (format == FORMAT_SITE_A || format == FORMAT_SITE_B) {
      read_site_geom_data(model, format);
    } else {
      read_model_file(model, 0, line_input_wanted);
    }
    // Applied after reading, when the node table exists; block meshes and meshless runs do not
    // pass here.
    twist_mesh_nodes(model);
  }
  if (analysis_type.motion_sliding) {
    _MESHED_MODEL* previous = model;
    // The rotors follow the main model in its list. previous moves along the chain, so each rotor
    // is renumbered against a model that has already been read and, from the second rotor on,
    // renumbered itself.
    for (_MESHED_MODEL* rotor = model->next; rotor != nullptr; rotor = rotor->next) {
      const int32_t i = static_cast<int32_t>(rotor->mesh_index);
      // The first rotor has no number in its file name: mesh_index 1 gives rotor_mesh, 2 gives
      // rotor_mesh2.
      const std::string suffix = i == 1 ? std::string() : std::to_string(i);
      if (format != FORMAT_NATIVE) convert_mesh_to_native(("rotor_mesh" + suffix).c_str());
      if (geometry_kind != 0)
        expand_2d_mesh(("rotor_mesh2D" + suffix).c_str(), ("rotor_mesh" + suffix).c_str(), i);
      read_model_file(rotor, i, line_input_wanted);
      renumber_rotor_mesh(previous, rotor);
      previous = rotor;
    }
  } else if (analysis_type.motion_deform) {
    refuse_unbuilt_deform_modes();
    // The deformed mesh the user gives comes in the mesh input format.
    if (deform_sets.count > 0 && deform_sets.sets[0].control_elem_mat_id == 0) {
      if (format != FORMAT_NATIVE) convert_mesh_to_native(geometry_kind != 0 ? "deform_mesh2D" : "deform_mesh");
      if (geometry_kind != 0) expand_2d_mesh_copy("deform_mesh2D", "deform_mesh");
    }
    // Done for the whole chain of models, after their element tables have been built.
    for (_MESHED_MODEL* m = model; m != nullptr; m = m->next) set_aside_control_volume_elements(m);
  }
  if (geometry_kind == 4) free_2d_to_3d_expansion();
}
