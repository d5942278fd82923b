// The run header and the "Summary of mesh" block of one meshed model in the
// listing "output", and the same counts as the model's entry of
// "mesh_info.json".
#include <cstdio>

#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/shape_function_order.h"
#include "io/thread_settings.h"
#include "mesh/mesh_listing.h"
#include "mesh/meshed_model.h"
#include "post/mesh_info_json.h"
#include "property/mat_property.h"

namespace {

// The label is padded to 40 characters and the value right-aligned in 6, which keeps the equals
// signs in one column; a longer label or value widens its line and is not cut.
void count_line(FILE* out, const char* label, int32_t value) {
  std::fprintf(out, "                         %-40s= %6d\n", label, value);
}

// A printed count that the mesh-information document also carries.
void count_entry(FILE* out, const char* section, const char* key, const char* label,
                 int32_t value) {
  // Listing and document get the same value from one call, so the two cannot disagree on a count.
  count_line(out, label, value);
  json_set_mesh_count(section, key, value);
}

// Counts the entries with a partner among the first limit ones. With 5 entries, limit 3 and the
// second one's partner null, the result is 2. A null list counts as 0.
int32_t related_count(const _RELATED_LIST* list, uint32_t limit) {
  if (list == nullptr) return 0;
  int32_t n = 0;
  const uint32_t count = list->count < limit ? list->count : limit;
  for (uint32_t i = 0; i < count; ++i)
    if (list->entries[i].partner != nullptr) ++n;
  return n;
}

}  // namespace

// Without an open listing it returns before any json call, so the model gets no entry in the mesh
// document from here either.
void print_run_summary(const _MESHED_MODEL* model) {
  if (output_file == nullptr || output_file->stream == nullptr) return;
  FILE* out = output_file->stream;
  const bool electric = analysis_type.analysis_electric != 0;
  const bool sliding = analysis_type.motion_sliding != 0;

  int32_t bn0 = 0, ht0 = 0, far = 0, periodic = 0, conductor = 0, dielectric = 0, slide = 0,
          nonconformal = 0;
  // Each comparison adds 0 or 1, and the categories overlap: a node on a conductor that also lies
  // on a far boundary is counted in both.
  for (int32_t i = 0; i < model->no_nodes; ++i) {
    const _NODE& n = model->nodes[i];
    bn0 += n.Bn0 != 0;
    ht0 += n.Ht0 != 0;
    far += (n.flags & NODE_BND) != 0;
    // Adds the number of partners, not 1 per node: a node with three partners raises the count by
    // 3. UINT32_MAX means the whole list is looked at.
    periodic += related_count(n.related, UINT32_MAX);
    conductor += (n.material_flags & NODE_CND) != 0;
    dielectric += (n.material_flags & NODE_DIELECTRIC) != 0;
    slide += n.sliding_face != 0;
    nonconformal += n.nonconformal_face != 0;
  }

  // These stay 0 in electric and thermal runs, where the loop is skipped; the lines are still
  // printed, and the reduced potential count then equals the number of volume elements.
  int32_t in_conductor = 0, in_magnetic = 0, in_nonlinear = 0, in_air = 0, in_total = 0;
  if (!electric && analysis_type.analysis_thermal == 0) {
    for (int32_t i = 0; i < model->no_v_elements; ++i) {
      const _V_ELEMENT& e = model->v_elements[i];
      // An element may have no property; all three tests below then come out false and it is
      // counted as air.
      const _MAT_PROPERTY* m = e.material.property;
      const bool cnd = m != nullptr && (m->flags & MAT_CONDUCTOR) != 0;
      const bool mag = m != nullptr && (m->flags & MAT_MAGNETIC) != 0;
      // Decided by the kind of the magnetic data, not by a material flag; a property without
      // magnetic data is not nonlinear.
      const bool nonlinear =
          m != nullptr && m->magnetic != nullptr && m->magnetic->kind != MAGNETIC_LINEAR;
      in_conductor += cnd;
      // A nonlinear material counts as magnetic even when its MAT_MAGNETIC flag is not set, so the
      // nonlinear count never exceeds the magnetic one.
      in_magnetic += mag || nonlinear;
      in_nonlinear += nonlinear;
      in_air += !cnd && !mag;
      // An element with no bit of the region mask set belongs to the total potential; the reduced
      // count is later derived from this one.
      in_total += (e.flags & V_ELEMENT_RGN_MASK) == 0;
    }
  }

  int32_t e_bn0 = 0, e_ht0 = 0, e_far = 0, e_periodic = 0, e_conductor = 0, e_interface = 0,
          e_slide = 0, e_nonconformal = 0, e_tree = 0;
  for (int32_t i = 0; i < model->no_edges; ++i) {
    const _EDGE& e = model->edges[i];
    e_bn0 += (e.flags & EDGE_BN0) != 0;
    e_ht0 += (e.flags & EDGE_HT0) != 0;
    e_far += (e.flags & EDGE_BND) != 0;
    // At most the first three related entries of an edge are looked at, whereas nodes use their
    // whole list.
    e_periodic += related_count(e.related, 3u);
    e_conductor += (e.flags & EDGE_CND) != 0;
    e_interface += (e.flags & EDGE_INT_MASK) != 0;
    e_slide += e.slide != 0;
    // Either mark is enough, and an edge carrying both is still counted once.
    e_nonconformal += (e.flags & EDGE_NONCONFORMAL_INSIDE) != 0 || e.nonconformal_face != 0;
    e_tree += (e.flags & EDGE_TREE) != 0;
  }
  // Both tallies must come before the type loops further down, which read element_count from type
  // tables that are shared, not held by the model.
  count_volume_types(model->no_v_elements, model->v_elements);
  count_surface_types(model->no_input_s_elements, model->input_s_elements);

  // A null name must not reach the %s conversion, so an unnamed model is listed, and labelled in
  // the document, with an empty name.
  const char* name = model->name != nullptr ? model->name : "";
  std::fprintf(out, "      No. of Parallel = %d, No. of Parallel Solver = %d\n\n\n\n",
               processor_count, parallel_threads);
  std::fprintf(
      out,
      "*************************************** %s ***************************************** \n\n",
      name);
  // The label is added before the first count_entry and the summary after the last, so this
  // model's counts are all set between these two calls.
  json_add_mesh_label(name);
  std::fputs("                      *****************  Summary of mesh  ***************** \n\n",
             out);
  count_entry(out, "mesh", "no_nodes", "total number of nodes", model->no_nodes);
  count_entry(out, "mesh", "no_volume_elements", "total number of volume elements",
              model->no_v_elements);
  count_entry(out, "mesh", "no_surface_elements", "total number of surface elements",
              model->no_input_s_elements);
  count_entry(out, "mesh", "no_edges", "total number of edges", model->no_edges);
  std::fputs("\n\n", out);
  std::fputs("                      **********************  Nodes  ********************** \n\n",
             out);
  count_entry(out, "nodes", "on_Bn=0_planes", "on Bn = 0 planes", bn0);
  count_entry(out, "nodes", "on_Ht=0_planes", "on Ht = 0 planes", ht0);
  count_entry(out, "nodes", "on_far_boundaries", "on far boundaries", far);
  count_entry(out, "nodes", "on_periodic_faces", "on periodic face", periodic);
  count_entry(out, "nodes", "on_conductors", "on conductors", conductor);
  // Conditional lines are left out of listing and document alike, so a reader of the document can
  // find the key absent instead of 0.
  if (electric) count_entry(out, "nodes", "on_dielectric", "on dielectric", dielectric);
  if (sliding) count_entry(out, "nodes", "on_sliding_face", "on sliding_face", slide);
  // Nodes are listed only for quad_tri 2, edges further down for any nonzero value: with quad_tri
  // 1 only the edge line appears.
  if (quad_tri == 2)
    count_entry(out, "nodes", "on_nonconformal_face", "on nonconformal_face", nonconformal);
  std::fputs("\n\n                      *****************  Volume elements  ***************** \n\n",
             out);
  // Table slots may be null, and types the model does not use are left out. The type's name serves
  // as both printed label and document key.
  for (int32_t t = 0; t < v_element_type_count; ++t)
    if (v_element_types[t] != nullptr && v_element_types[t]->element_count != 0)
      count_entry(out, "volumeElements", v_element_types[t]->name, v_element_types[t]->name,
                  v_element_types[t]->element_count);
  count_entry(out, "volumeElements", "in_conductors", "in conductors", in_conductor);
  count_entry(out, "volumeElements", "in_magnetic_regions", "in magnetic regions", in_magnetic);
  count_entry(out, "volumeElements", "in_non_linear_magnetic_regions",
              "in non_linear magnetic regions", in_nonlinear);
  count_entry(out, "volumeElements", "in_air_regions", "in air regions", in_air);
  count_entry(out, "volumeElements", "in_total_potential_regions", "in total potential regions",
              in_total);
  // The complement of the total potential count: 1000 elements with 300 in the total potential
  // give 700 here.
  count_entry(out, "volumeElements", "in_reduced_potential_regions", "in reduced potential regions",
              model->no_v_elements - in_total);
  std::fputs("\n\n                      *****************  Surface elements ***************** \n\n",
             out);
  for (int32_t t = 0; t < s_element_type_count; ++t)
    if (s_element_types[t] != nullptr && s_element_types[t]->element_count != 0)
      count_entry(out, "surfaceElements", s_element_types[t]->name, s_element_types[t]->name,
                  s_element_types[t]->element_count);
  // This and the next two counts come ready from the model; they are not summed from the types
  // above.
  count_entry(out, "surfaceElements", "in_surface_conductors", "in surface conductors",
              model->no_thin_conductors);
  count_entry(out, "surfaceElements", "in_surface_impedance_regions",
              "in surface impedance regions", model->no_impedance_elements);
  count_entry(out, "surfaceElements", "in_surface_gap_regions", "in surface gap regions",
              model->no_s_regions);
  std::fputs("\n\n                      **********************  Edges  ********************** \n\n",
             out);
  count_entry(out, "edges", "on_Bn=0_planes", "on Bn = 0 planes", e_bn0);
  count_entry(out, "edges", "on_Ht=0_planes", "on Ht = 0 planes", e_ht0);
  count_entry(out, "edges", "on_far_boundaries", "on far boundaries", e_far);
  count_entry(out, "edges", "on_periodic_face", "on periodic face", e_periodic);
  count_entry(out, "edges", "on_conductors", "on conductors", e_conductor);
  count_entry(out, "edges", "on_interface_of_potential_regions",
              "on interface of potential regions", e_interface);
  if (sliding) count_entry(out, "edges", "on_sliding_face", "on sliding_face", e_slide);
  if (quad_tri != 0)
    count_entry(out, "edges", "on_nonconformal_face", "on nonconformal_face", e_nonconformal);
  // Goes through count_line, so the tree count appears in the listing only and has no key in the
  // document.
  count_line(out, "number of tree edges", e_tree);
  json_add_mesh_summary();
  std::fprintf(out, "\n\n");
  // Pushes the block out of the stream's buffer now, so it can be read while the job runs and is
  // kept if the job later ends abnormally.
  std::fflush(out);
}
