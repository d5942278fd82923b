// Flux loops and current-flux surfaces.
#include "post/flux_quantities.h"

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/s_element_geometry.h"
#include "io/files.h"
#include "io/native_post_readers.h"
#include "io/potential_gauge.h"
#include "io/print_output.h"
#include "mesh/meshed_model.h"
#include "post/field_records.h"
#include "post/field_values.h"
#include "post/output_json.h"
#include "post/solution_services.h"
#include "source/coil/coil_source_vector.h"
#include "source/field_sources.h"
#include "property/mat_property.h"

namespace {

// One surface element of a CUR_FLUX surface and the volume element it bounds.
struct FluxFace {
  // Both pointers go into input_s_elements and v_elements and own nothing, so the list has to be
  // set up again whenever those arrays are replaced.
  _S_ELEMENT* surface;
  _V_ELEMENT* volume;
};
// One list per CUR_FLUX surface, at the same index as cur_flux_surfaces.surfaces.
// setup_current_flux_surfaces fills it, calculate_current_fluxes integrates over it and
// free_current_flux_data empties it. While it is empty, calculate_current_fluxes still reports
// each surface, with a current of zero.
std::vector<std::vector<FluxFace>> current_flux_faces;

// Null when the listing is not open: the calculate functions then leave out their tables but still
// store the values and pass them to the JSON output.
FILE* listing() { return output_file != nullptr ? output_file->stream : nullptr; }

// Nodes are compared by pointer, not by number or position, so both elements must take their nodes
// from the same array. The first face node the volume lacks ends the search.
bool has_all_nodes(const _V_ELEMENT& v, const _S_ELEMENT& s) {
  for (int32_t i = 0; i < s.type->node_count; ++i) {
    bool found = false;
    for (int32_t k = 0; k < v.type->node_count && !found; ++k) found = v.nodes[k] == s.nodes[i];
    if (!found) return false;
  }
  return true;
}

// Tests only whether the material has a conductivity entry, not its value. It ranks the volume
// elements that share a face.
bool conducting(const _V_ELEMENT& v) {
  return v.material.property != nullptr && v.material.property->conductivity != nullptr;
}

// J . n |t_u x t_v| at (u, v) of the face's surface element.
void current_density_flux(const _S_ELEMENT* s, double u, double v, double* out, void* data) {
  // The cast relies on data being the FluxFace that calculate_current_fluxes passes along with the
  // integrand.
  const _V_ELEMENT* volume = static_cast<const FluxFace*>(data)->volume;
  // Fills the shared s_element_scratch for (u, v). Shape values, normal and Jacobian below are
  // read from it, so this call has to come first.
  s_element_shape_and_normal(s, u, v, 0);
  _NODE target{};
  s_element_point(s, s_element_scratch.shape_values, &target.position);
  const MY_POINT n = s_element_scratch.normal;
  const double jac = s_element_scratch.s_jacobian;
  double a, b, c, J[3], Q;
  // (u, v) belong to the face, while J is evaluated in the volume element's own coordinates. The
  // point therefore goes to global space first and is then located in the volume as (a, b, c).
  v_element_global_to_local(volume, &target, &a, &b, &c);
  // The whole current: a conductor source's own current as well as the
  // eddy current (a static run has only the first).
  element_current_density(volume, a, b, c, J, &Q);
  // Only the part of J along the normal counts, and jac scales it to the face's area: J = (0, 0,
  // 5), n = (0, 0, 1) and jac = 0.25 give 1.25.
  out[0] = (J[0] * n.x + J[1] * n.y + J[2] * n.z) * jac;
}

// Inside the region of a COIL source an edge's unknown is the potential of
// the reaction field only; on the region's boundary and outside it the
// unknowns are the whole potential. The region code of every edge inside a
// coil's region (0 for the others), kept while the loops are set up.
std::vector<int8_t> inside_coil_region;

// Rebuilds the codes for the present edges array. Without a coil source the vector stays empty,
// which coil_part_of_edge takes as no coil part anywhere.
void mark_edges_inside_coil_regions() {
  inside_coil_region.clear();
  if (field_sources.coil_source_present == 0) return;
  inside_coil_region.assign(static_cast<size_t>(no_edges), 0);
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    const int32_t region = v_element_rgn(&e);
    if (region == 0 || e.edges == nullptr) continue;
    // An edge with a bit of EDGE_INT_MASK set keeps code 0, so calculate_flux_loops adds no coil
    // part to its unknown. Other edges are visited once per element around them, and the last
    // visit's region stays.
    for (int32_t k = 0; k < e.type->edge_count; ++k)
      if ((e.edges[k]->flags & EDGE_INT_MASK) == 0)
        inside_coil_region[static_cast<size_t>(e.edges[k] - edges)] = static_cast<int8_t>(region);
  }
}

// The coils' own potential along a loop edge inside their region.
double coil_part_of_edge(const _EDGE* edge) {
  // The vector is indexed by the edge's position in edges, so an edge outside that array has no
  // entry and counts as 0.
  if (inside_coil_region.empty() || edge < edges || edge >= edges + no_edges) return 0.0;
  const int32_t region = inside_coil_region[static_cast<size_t>(edge - edges)];
  return region == 0 ? 0.0 : coil_source_edge_integral_in_region(edge, region);
}

}  // namespace

// The text begins with a space because it is appended to a finished sentence, and it is empty for
// option 0, so the caller can append it without a test.
std::string scalar_region_loop_hint() {
  if (potential_option_b == 0) return "";
  return " Under POTENTIAL 1 or 3 the elements of a nonzero POTENTIAL region carry a scalar "
         "potential and no edges: lead the loop through materials of POTENTIAL 0.";
}

// Turns each loop's node list into edge pointers and signs once, leaving calculate_flux_loops only
// a sum. The pointers and the coil marks both refer to the present edges array, so a new mesh
// needs a new call.
void setup_flux_loops() {
  if (mag_flux_loops.present == 0 || mag_flux_loops.loop_count == 0) return;
  // These loops do not pass through the node search and the closure test below, but their edges
  // need the coil marks just the same.
  if (mag_flux_loops.read_option == 1) {
    read_flux_loop_lines(&mag_flux_loops, meshed_models);
    mark_edges_inside_coil_regions();
    return;
  }
  if (mag_flux_loops.read_option == 2) flux_surface_loops_missing();
  // A node's number need not be its position in nodes, hence the map. If a number occurs twice,
  // the later node wins.
  std::unordered_map<int32_t, const _NODE*> by_number;
  by_number.reserve(static_cast<size_t>(no_nodes));
  for (int32_t i = 0; i < no_nodes; ++i) by_number[nodes[i].number] = &nodes[i];
  // The index is needed only during this search. Each failure below frees it before raising its
  // error, since the normal release at the end is then not reached.
  build_edge_index(edges, no_edges);
  for (int32_t k = 0; k < mag_flux_loops.loop_count; ++k) {
    _FLUX_LOOP& loop = mag_flux_loops.loops[k];
    // A list of n nodes gives n - 1 edges: nodes 4, 7, 9, 4 give the edges 4-7, 7-9 and 9-4 at
    // positions 0, 1 and 2.
    for (int32_t i = 0; i + 1 < loop.node_count; ++i) {
      const _NODE* ends[2] = {nullptr, nullptr};
      for (int32_t j = 0; j < 2; ++j) {
        const auto it = by_number.find(loop.node_ids[i + j]);
        if (it == by_number.end()) {
          free_edge_index();
          fail_invalid_argument("Node No." + std::to_string(loop.node_ids[i + j]) +
                                " of flux loop " + std::to_string(k + 1) + " is not found.");
        }
        ends[j] = it->second;
      }
      int32_t sign = 0;
      // The edge's own direction may run against the walk from ends[0] to ends[1], so the sign is
      // kept with the edge and multiplies its value later.
      _EDGE* edge = find_edge_by_nodes(ends[0], ends[1], &sign);
      if (edge == nullptr) {
        free_edge_index();
        fail_invalid_argument("Nodes " + std::to_string(loop.node_ids[i]) + " and " +
                              std::to_string(loop.node_ids[i + 1]) + " of flux loop " +
                              std::to_string(k + 1) + " are not joined by an edge." +
                              scalar_region_loop_hint());
      }
      loop.loop_edges[i] = edge;
      loop.loop_edge_signs[i] = sign;
    }
    // The line integral of A along an open path depends on the gauge, which
    // the solver leaves free: its value would change with the thread count.
    const int32_t first = loop.node_ids[0];
    const int32_t last = loop.node_ids[loop.node_count - 1];
    // The list 4, 7, 9, 4 passes, while 4, 7, 9 fails even if each pair has an edge.
    if (first != last) {
      free_edge_index();
      fail_invalid_argument("Flux loop " + std::to_string(k + 1) + " is open: its node list ends at node " +
                            std::to_string(last) + ", not at its first node " + std::to_string(first) +
                            ". A flux is the integral of A around a closed path: end the list with node " +
                            std::to_string(first) + ".");
    }
  }
  free_edge_index();
  mark_edges_inside_coil_regions();
}

// Clears the edge pointers and signs but keeps the loops and their arrays, which setup_flux_loops
// fills again.
void free_flux_loops() {
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<int8_t>().swap(inside_coil_region);
  for (int32_t k = 0; k < mag_flux_loops.loop_count && mag_flux_loops.loops != nullptr; ++k) {
    _FLUX_LOOP& loop = mag_flux_loops.loops[k];
    const int32_t edges_of_loop = loop.node_count > 0 ? loop.node_count - 1 : 0;
    for (int32_t i = 0; i < edges_of_loop && loop.loop_edges != nullptr; ++i) {
      loop.loop_edges[i] = nullptr;
      loop.loop_edge_signs[i] = 0;
    }
  }
}

// Needs the edges, signs and coil marks of setup_flux_loops for the same mesh. The time argument
// is not used: the values are those of the present solution.
void calculate_flux_loops(double) {
  if (mag_flux_loops.present == 0) return;
  FILE* out = listing();
  if (out != nullptr) {
    std::fprintf(out, "\n*** Magnetic fluxes of flux loops  **********************\n");
    std::fprintf(out, "        Loop No.      flux (Wb)\n");
  }
  for (int32_t k = 0; k < mag_flux_loops.loop_count && mag_flux_loops.loops != nullptr; ++k) {
    const _FLUX_LOOP& loop = mag_flux_loops.loops[k];
    double flux = 0.0;
    const int32_t edges_of_loop = loop.node_count > 0 ? loop.node_count - 1 : 0;
    // Signs 1, -1, 1 with edge values 0.2, -0.1, 0.3 give 0.6. A null edge, as free_flux_loops
    // leaves it, adds nothing.
    for (int32_t i = 0; i < edges_of_loop; ++i)
      if (loop.loop_edges[i] != nullptr)
        flux += loop.loop_edge_signs[i] *
                (edge_unknown_value(0, loop.loop_edges[i]) + coil_part_of_edge(loop.loop_edges[i]));
    mag_flux_loops.loop_fluxes[k] = flux;
    if (out != nullptr) std::fprintf(out, "         %4d      %13.5e\n", k + 1, flux);
    json_add_flux_loop(0, k, k + 1, flux, 0.0);
  }
  if (out != nullptr) {
    std::fputc('\n', out);
    std::fflush(out);
  }
}

void setup_current_flux_surfaces() {
  // Faces are appended below, so without this a second set-up would count them twice.
  free_current_flux_data();
  if (cur_flux_surfaces.write_option == 0) return;
  // Volume elements at every node, to find the one a surface element bounds.
  std::vector<std::vector<int32_t>> at_node(static_cast<size_t>(no_nodes));
  for (int32_t i = 0; i < no_v_elements; ++i)
    for (int32_t k = 0; k < v_elements[i].type->node_count; ++k) {
      const int64_t n = v_elements[i].nodes[k] - nodes;
      if (n >= 0 && n < no_nodes) at_node[static_cast<size_t>(n)].push_back(i);
    }
  current_flux_faces.resize(static_cast<size_t>(cur_flux_surfaces.surface_count));
  for (int32_t k = 0; k < cur_flux_surfaces.surface_count; ++k) {
    const int32_t id = cur_flux_surfaces.surfaces[k].mat_id;
    for (int32_t j = 0; j < no_input_s_elements; ++j) {
      _S_ELEMENT& s = input_s_elements[j];
      // A face joins each surface whose mat_id equals its material code, so an id listed twice
      // gets the same faces in both lists.
      if (s.kind != S_KIND_PLAIN || s.material.code != id) continue;
      // A volume that holds all nodes of the face also holds its first one, so the elements at
      // that node are the only candidates.
      const int64_t n = s.nodes[0] - nodes;
      if (n < 0 || n >= no_nodes) continue;
      _V_ELEMENT* chosen = nullptr;
      for (int32_t i : at_node[static_cast<size_t>(n)]) {
        _V_ELEMENT& v = v_elements[i];
        if (!has_all_nodes(v, s)) continue;
        // A later candidate replaces the first only if it conducts and the chosen one does not.
        // Between air and copper the copper is taken; between two conductors, the one earlier in
        // v_elements.
        if (chosen == nullptr || (!conducting(*chosen) && conducting(v))) chosen = &v;
      }
      // A surface element that bounds no volume is left out. Only a surface with no face at all is
      // an error.
      if (chosen != nullptr) current_flux_faces[static_cast<size_t>(k)].push_back({&s, chosen});
    }
    if (current_flux_faces[static_cast<size_t>(k)].empty()) {
      // Drops the lists of the surfaces already handled, so that no partial set remains after the
      // error.
      free_current_flux_data();
      fail_invalid_argument("Surface material " + std::to_string(id) +
                            " of CUR_FLUX has no surface elements.");
    }
  }
}

void free_current_flux_data() {
  current_flux_faces.clear();
  current_flux_faces.shrink_to_fit();
}

void calculate_current_fluxes(double time) {
  if (cur_flux_surfaces.write_option == 0) return;
  FILE* out = listing();
  FILE* rows = cur_flux_surfaces.write_option == 2 && current_flux_file != nullptr
                   ? current_flux_file->stream
                   : nullptr;
  if (out != nullptr) {
    std::fprintf(out, "\n*** Current fluxes through surfaces  **********************\n");
    std::fprintf(out, "        SMAT No.      current (A)\n");
  }
  for (int32_t k = 0; k < cur_flux_surfaces.surface_count; ++k) {
    double current = 0.0;
    if (static_cast<size_t>(k) < current_flux_faces.size())
      for (FluxFace& f : current_flux_faces[static_cast<size_t>(k)]) {
        // One component is integrated, so single values suffice. Both start at 0 for each face,
        // and the face's record travels along as data for current_density_flux.
        double acc = 0.0, tmp = 0.0;
        integrate_on_s_element(f.surface, current_density_flux, 1, &acc, &tmp, &f);
        current += acc;
      }
    _CURRENT_FLUX_SURFACE& s = cur_flux_surfaces.surfaces[k];
    // The normal comes from the surface element, so this switch turns the counting direction: 3.5
    // becomes -3.5 before it is stored, and listing, JSON and row file agree.
    if (s.positive == 0) current = -current;
    s.current = current;
    if (cur_flux_surfaces.surface_currents != nullptr) cur_flux_surfaces.surface_currents[k] = current;
    if (out != nullptr) std::fprintf(out, "         %4d      %13.5e\n", s.mat_id, current);
    json_add_current_flux(k, s.mat_id, current);
    if (rows != nullptr) std::fprintf(rows, "%14.5e %8d %14.5e\n", time, s.mat_id, current);
  }
  if (out != nullptr) {
    std::fputc('\n', out);
    std::fflush(out);
  }
  if (rows != nullptr) std::fflush(rows);
}
