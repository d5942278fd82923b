// The coil mesh "COIL_geom" of the meshed coils: read once after the source
// block, its hexahedra copied into the MESH entries that select them by
// material number, with their kinds and current densities. The file's
// tables are not kept.
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "basic/failure.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/mesh_input_settings.h"
#include "io/native_geom_reader.h"
#include "io/native_geom_scan.h"
#include "source/coil/coil_source.h"
#include "source/coil/meshed_coil.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

// Gives each MESH entry its hexahedra and their current densities from the coil mesh.
// read_meshed_coils loads the node and element lists once, indexes the nodes by number and calls
// set_up_coil for each MESH entry of the COIL sources. That function filters by material, copies
// the node positions, checks the shape and derives the density. The entries must already exist
// with their mesh_id and current. Problems found in the mesh end in fail_logic_error, so no coil
// is left partly filled for later use.
constexpr int32_t kHexahedronCode = 308;

// i counts from 0, the name from 1, in line with the item numbers the JSON reader gives.
std::string entry_name(const _FIELD_SOURCE* source, int32_t i) {
  return "COIL SERIES_ID " + std::to_string(source->series_id) + " element " +
         std::to_string(i + 1) + " (MESH)";
}

// Does not return, so the code after each call may rely on the failed test being ruled out, such
// as at->second after the node lookup.
[[noreturn]] void refuse_element(const _NATIVE_ELEMENT_ENTRY& e, const std::string& why) {
  fail_logic_error("Meshed_COIL: element No. " + std::to_string(e.number) + " of COIL_geom " +
                   why + "\n");
}

// The hexahedra of MESH_ID coil->mesh_id, in file order.
void set_up_coil(const _FIELD_SOURCE* source, int32_t i, MESHED_COIL* coil,
                 const _NATIVE_MESH_LISTS& lists,
                 const std::unordered_map<int32_t, size_t>& node_at) {
  // Starts from an empty list, so reading the mesh again replaces the elements and does not double
  // them.
  coil->elements.clear();
  for (const _NATIVE_ELEMENT_ENTRY& e : lists.elements) {
    // Comes before the shape check, so elements of other materials may have any shape, and
    // non-volume elements with this material number are passed over.
    if (e.mat_id != coil->mesh_id || native_volume_code(e.code) == 0) continue;
    if (e.code != kHexahedronCode)
      fail_logic_error("Meshed_COIL: Element in COIL mesh is not linear hexahedral.\n");
    _COIL_MESH_ELEMENT r{};
    r.number = e.number;
    // An element's nodes stand one after another in the shared list: with first_node 16 they are
    // at positions 16 to 23.
    for (int k = 0; k < 8; ++k) {
      const int32_t number = lists.element_node_numbers[static_cast<size_t>(e.first_node + k)];
      const auto at = node_at.find(number);
      if (at == node_at.end())
        refuse_element(e, "names node " + std::to_string(number) + ", which the file lacks.");
      const _NATIVE_NODE_ENTRY& node = lists.nodes[at->second];
      r.node_number[k] = number;
      r.node[k] = {node.x, node.y, node.z};
    }
    // Comes before the classification and the density, so both work on edges that have a length.
    if (coil_hexahedron_has_zero_edge(r.node))
      refuse_element(e, "has a face edge of no length (GCE: Edge of element is ZERO).");
    r.kind = classify_coil_hexahedron(r.node);
    // Such elements need a current density per tetrahedron of their split.
    if (r.kind == COIL_HEX_SKEW)
      refuse_element(e,
                     "has edges from its bottom face (nodes 1-4) to its top face (nodes 5-8) that "
                     "are not parallel: meshed coils of such elements are not available in this "
                     "build. Mesh the coil with elements whose four edges along the current are "
                     "parallel.");
    // The test below rejects an infinite or NaN component, so such a density never reaches the
    // stored elements.
    r.J = uniform_coil_current_density(r.node, coil->current);
    if (!std::isfinite(r.J.x) || !std::isfinite(r.J.y) || !std::isfinite(r.J.z))
      refuse_element(e, "has a bottom face (nodes 1-4) of no area across the current.");
    coil->elements.push_back(r);
  }
  // A coil without elements would add no field to its source.
  if (coil->elements.empty())
    fail_logic_error(entry_name(source, i) + ": no volume element of COIL_geom has MESH_ID " +
                     std::to_string(coil->mesh_id) +
                     ". Give the material number of the coil's hexahedra in COIL_geom.\n");
}

}  // namespace

void read_meshed_coils() {
  // Checked before the file is opened, so a job in another format gets this reason and not a
  // reading error.
  if (input_mesh_format != MESH_FORMAT_NATIVE)
    fail_logic_error(
        "Meshed coils read the coil mesh COIL_geom in the native format only: with "
        "INPUT_MESH_FILE other than NATIVE, its conversion is not available in this build. Give "
        "the job a native mesh, or write COIL_geom natively and use INPUT_MESH_FILE NATIVE.\n");
  _NATIVE_MESH_LISTS lists;
  read_native_geom_lists("COIL_geom", &lists);
  std::unordered_map<int32_t, size_t> node_at;
  // emplace reports false when the number is already there. Refusing duplicates keeps the lookup
  // by node number unambiguous.
  for (size_t k = 0; k < lists.nodes.size(); ++k)
    if (!node_at.emplace(lists.nodes[k].number, k).second)
      fail_logic_error("Node No." + std::to_string(lists.nodes[k].number) +
                       " is input in double in COIL_geom\n");
  for (int32_t s = 0; s < field_sources.count; ++s) {
    const _FIELD_SOURCE* source = field_source_at(s);
    // kind_data may be cast to _COIL_SOURCE only for this kind. In the same way, the type test in
    // the inner loop is what makes the cast to MESHED_COIL valid.
    if (source->kind != SOURCE_COIL || source->kind_data == nullptr) continue;
    const auto* coil = static_cast<const _COIL_SOURCE*>(source->kind_data);
    for (int32_t i = 0; i < coil->element_count; ++i)
      if (coil->element_types[i] == COIL_TYPE_MESH)
        set_up_coil(source, i, static_cast<MESHED_COIL*>(coil->entries[i].element), lists,
                    node_at);
  }
}

// The coil mesh is not kept: the records hold their own nodes.
void free_meshed_coil_model() {}
