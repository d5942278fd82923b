// Fuzz target: the mesh file "mesh_data" as a later phase reads it back
// (input_mesh_file), on one thread or on four (bit 0 of the first input
// byte). The rest of the input damages a valid file of a block of 4096
// hexahedra, large enough for the team to read its sections side by side:
// 8-byte patches, each a position (taken modulo the file size) and the int32
// written there; with bit 1 of the first byte the file is cut at the last
// patch's position instead.
#include <omp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fem/element_types.h"
#include "fuzz_support.h"
#include "io/files.h"
#include "io/mesh_input_settings.h"
#include "mesh/mesh_data_file.h"
#include "mesh/meshed_model.h"

namespace {

// Feeds damaged copies of one valid mesh file to the mesh reader. block_file builds a BLOCK once,
// writes it with write_mesh_data and keeps the bytes; each input patches a fresh copy, saves it as
// "mesh_data" and reads it with input_mesh_file. The two byte arrays supply addresses that act as
// material records, which the small functions turn into positions and back. The element library
// must exist before block_file first runs, because BLOCK looks up its element types there.
char volume_records[2];
char surface_records[2];
int32_t two() { return 2; }
// A pointer outside the two bytes gives -1, which volume_id turns into 0; the second record has
// position 1 and id 2.
int32_t volume_position(_V_MATERIAL_REF m) {
  const char* p = reinterpret_cast<const char*>(m.property);
  return p >= volume_records && p < volume_records + 2 ? static_cast<int32_t>(p - volume_records)
                                                       : -1;
}
_V_MATERIAL_REF volume_at(int32_t i) {
  _V_MATERIAL_REF m;
  // Only the address has meaning: reading a field through this pointer would run past the two
  // bytes. There is no range check, so i must be 0 or 1.
  m.property = reinterpret_cast<_MAT_PROPERTY*>(&volume_records[i]);
  return m;
}
int32_t volume_id(_V_MATERIAL_REF m) { return 1 + volume_position(m); }
int32_t surface_position(const _SMAT_PROPERTY* m) {
  return static_cast<int32_t>(reinterpret_cast<const char*>(m) - surface_records);
}
_SMAT_PROPERTY* surface_at(int32_t i) {
  return reinterpret_cast<_SMAT_PROPERTY*>(&surface_records[i]);
}

// 16 cells a side need 17 points a side: 4096 cells, 4913 nodes and 4912 edges.
constexpr int32_t kSide = 16, kPoints = kSide + 1;

// The block as pre-processing leaves it: nodes of a grid, one edge per pair
// of consecutive nodes, hexahedra (every seventh with its edge list), two
// partner pairs, a generated face, an input face and a far-boundary face.
struct BLOCK {
  // The records hold raw pointers into these vectors and into other members, so the vectors get
  // their size before an address is taken, and a BLOCK must not be copied or moved.
  std::vector<_NODE> nodes;
  std::vector<_EDGE> edges;
  std::vector<_V_ELEMENT> elements;
  std::vector<_NODE*> node_refs;
  std::vector<_EDGE*> edge_refs;
  std::vector<MY_POINT> centers;
  _RELATED_LIST node_list{}, edge_list{};
  _RELATED_ENTRY node_entry{}, edge_entry{};
  _S_ELEMENT generated{}, input{}, far{};
  _MESHED_MODEL model{};

  BLOCK() {
    const int32_t n = kPoints * kPoints * kPoints, cells = kSide * kSide * kSide;
    nodes.assign(static_cast<size_t>(n), _NODE{});
    for (int32_t i = 0; i < n; ++i) {
      nodes[i].number = i + 1;
      // x runs fastest: node index 300 is 11 + 17 * (0 + 17 * 1), so it lies at (0.11, 0, 0.01).
      nodes[i].position = {0.01 * (i % kPoints), 0.01 * (i / kPoints % kPoints),
                           0.01 * (i / (kPoints * kPoints))};
      nodes[i].Bn0 = i % 3 == 0 ? 1 : 0;
    }
    edges.assign(static_cast<size_t>(n - 1), _EDGE{});
    // Edges follow the numbering, not the grid: edge 17 joins the end of one grid row to the start
    // of the next.
    for (int32_t k = 0; k + 1 < n; ++k) {
      edges[k].number = k + 1;
      edges[k].start = &nodes[k];
      edges[k].end = &nodes[k + 1];
      edges[k].flags = EDGE_FORWARD;
      if (k > 0) edges[k - 1].next = &edges[k];
    }
    // The node pair carries the sign bit and the edge pair does not, so the file holds both forms.
    node_entry = {&nodes[1], 1u | RELATED_SIGN_BIT};
    node_list = {&node_entry, 1};
    nodes[0].related = &node_list;
    edge_entry = {&edges[5], 1};
    edge_list = {&edge_entry, 1};
    edges[0].related = &edge_list;
    _V_ELEMENT_TYPE* hexa = find_volume_type(HEXA_N8E12);
    elements.assign(static_cast<size_t>(cells), _V_ELEMENT{});
    node_refs.resize(8 * static_cast<size_t>(cells));
    edge_refs.resize(12 * static_cast<size_t>(cells));
    centers.resize(static_cast<size_t>(cells));
    auto point = [](int32_t i, int32_t j, int32_t k) { return i + kPoints * (j + kPoints * k); };
    for (int32_t e = 0; e < cells; ++e) {
      // Cell 300 is i = 12, j = 2, k = 1, and its first corner is node index 12 + 17 * (2 + 17) =
      // 335.
      const int32_t i = e % kSide, j = e / kSide % kSide, k = e / (kSide * kSide);
      const int32_t corner[8] = {point(i, j, k),         point(i + 1, j, k),
                                 point(i + 1, j + 1, k), point(i, j + 1, k),
                                 point(i, j, k + 1),     point(i + 1, j, k + 1),
                                 point(i + 1, j + 1, k + 1), point(i, j + 1, k + 1)};
      _V_ELEMENT& v = elements[static_cast<size_t>(e)];
      v.number = e + 1;
      v.type = hexa;
      v.nodes = &node_refs[8 * static_cast<size_t>(e)];
      for (int32_t c = 0; c < 8; ++c) v.nodes[c] = &nodes[static_cast<size_t>(corner[c])];
      if (e % 7 == 0) {
        v.edges = &edge_refs[12 * static_cast<size_t>(e)];
        // These are twelve consecutive edges, not the cell's geometric ones. The last cell, 4095,
        // is a multiple of 7 and reaches index 4605 + 11 = 4616, still below 4912.
        for (int32_t c = 0; c < 12; ++c) v.edges[c] = &edges[static_cast<size_t>(corner[0] + c)];
        v.edge_directions[0] = 0xA5000000u;
      }
      v.material = volume_at(e % 2);
      v.volume = 1e-6;
      centers[static_cast<size_t>(e)] = {0.01 * i + 0.005, 0.01 * j + 0.005, 0.01 * k + 0.005};
      v.center = &centers[static_cast<size_t>(e)];
    }
    _S_ELEMENT_TYPE* quad = find_surface_type(QUAD_N4E4);
    for (_S_ELEMENT* s : {&generated, &input, &far}) {
      s->number = 1;
      s->type = quad;
      s->nodes = elements[0].nodes;
    }
    // Element 0 is one of those with an edge list, so this pointer is not null.
    generated.edges = elements[0].edges;
    input.kind = S_KIND_PLAIN;
    input.material.code = 7;
    model.nodes = nodes.data();
    model.no_nodes = n;
    model.edges = edges.data();
    model.no_edges = n - 1;
    model.v_elements = elements.data();
    model.no_v_elements = cells;
    model.s_elements = &generated;
    model.no_s_elements = 1;
    model.input_s_elements = &input;
    model.no_input_s_elements = 1;
    model.min_node_number = 1;
    model.max_node_number = n;
    model.min_element_number = 1;
    model.max_element_number = cells;
  }
};

// The file image of the block, written once.
const std::string& block_file() {
  static const std::string bytes = [] {
    static BLOCK block;
    // The far-boundary face is not part of the model; it is offered through these globals, which
    // are set only around the write.
    global_s_elements = &block.far;
    no_global_s_elements = 1;
    _BLOCKED_FILE* file = new_file("mesh_data_block", 1);
    open_file(file, "w");
    write_mesh_data(file, &block.model);
    delete_file(file);
    global_s_elements = nullptr;
    no_global_s_elements = 0;
    std::string text;
    if (FILE* in = std::fopen((fuzz_folder() + "mesh_data_block").c_str(), "rb")) {
      char buffer[1 << 16];
      size_t got = 0;
      while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
      std::fclose(in);
    }
    return text;
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_job_folder();
  fuzz_open_check();
  fuzz_element_library_for(1);
  mesh_file_materials = {two, volume_position, volume_at, volume_id,
                         two, surface_position, surface_at};
  std::string bytes = block_file();
  size_t cut = bytes.size();
  // Patches start after the selector byte and an incomplete last one is ignored: 17 bytes hold two
  // patches, 16 only one. The test for an empty image, left when the block file could not be
  // opened, prevents a modulo by zero.
  for (size_t at = 1; at + 8 <= size && !bytes.empty(); at += 8) {
    uint32_t position = 0;
    int32_t value = 0;
    std::memcpy(&position, data + at, 4);
    std::memcpy(&value, data + at + 4, 4);
    const size_t p = position % bytes.size();
    cut = p;
    // A position in the last three bytes writes nothing but still sets the cut: in a file of 100
    // bytes, position 298 gives p = 98.
    if (p + 4 <= bytes.size()) std::memcpy(&bytes[p], &value, 4);
  }
  // Without a complete patch cut is still the full size, so nothing is removed; a cut at 0 leaves
  // an empty file.
  if ((data[0] & 2) != 0) bytes.resize(cut);
  fuzz_write_file("mesh_data", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const int threads_before = omp_get_max_threads();
  omp_set_num_threads((data[0] & 1) != 0 ? 4 : 1);
  mesh_data_file = new_file("mesh_data", 1);
  mesh_count = 1;
  _MESHED_MODEL* models = create_meshed_models();
  fuzz_outcome([&] { input_mesh_file(models); });
  // The cleanup stands outside fuzz_outcome, so it also runs after a rejected read that left the
  // models partly filled.
  close_file(mesh_data_file);
  free_meshed_models(&models);
  free_mesh_file_tables();
  reset_mesh_view();
  mesh_data_file = delete_file(mesh_data_file);
  mesh_count = 0;
  mesh_file_materials = material_table_positions();
  omp_set_num_threads(threads_before);
  fuzz_clear_check();
  return 0;
}
