// BMAG and CURR records through the output-writer table.
#include "post/field_records.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "io/2D_to_3D/expansion_input.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/s_element_geometry.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/geometry_input.h"
#include "io/post_settings.h"
#include "io/potential_gauge.h"
#include "mesh/boundary_planes.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "post/element_energy.h"
#include "post/field_values.h"
#include "post/post_services.h"
#include "post/post_writers.h"
#include "post/rotor_frame.h"
#include "potential/node_potentials.h"
#include "property/gap_element.h"
#include "property/mat_property.h"
#include "property/surface_material.h"
#include "property/thin_conductor.h"
#include "source/coil/coil_source.h"
#include "source/coil/coil_source_vector.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

// An element without a property record counts as not output, so code that runs after this test may
// dereference e.material.property, as the comma-separated row does for mat_id.
bool output_material(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  return m != nullptr && (m->flags & MAT_OUTPUT) != 0;
}

// The code is compared with the region codes of the coils. Code 0 means that no coil field is
// added to the element's own B; any other code selects the coils whose field must be added to get
// the total.
int32_t region_code(const _V_ELEMENT& e) {
  return static_cast<int32_t>((e.flags & V_ELEMENT_RGN_MASK) >> V_ELEMENT_RGN_SHIFT);
}

// Kind 4 counts as flat only while it has a single expansion layer. The answer decides whether the
// node rows of BMAG carry a fifth column, FLUX.
bool two_dimensional() {
  return geometry_kind == 1 || geometry_kind == 2 || (geometry_kind == 4 && expansion_layer_count == 1);
}

double magnitude(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Moving coils leave the mesh where it is, and a rotor's vectors are turned
// into the fixed frame (post/rotor_frame.h); the vectors of a deforming
// mesh are not.
void check_motion() {
  if (analysis_type.motion_deform != 0 && post_fft == 0) post_motion_missing();
}

// Both arguments must already be in the fixed frame, because the local axes may depend on where
// the point lies (a cylindrical system, for instance). That is why callers turn v and move p out
// of the rotor's frame first. Without a chosen system v stays as it is.
void to_output_system(double v[3], const MY_POINT& p) {
  if (post_coordinate == nullptr || post_coordinate_id == 0) return;
  const double point[3] = {p.x, p.y, p.z};
  double out[3];
  vector_to_local(post_coordinate, v, out, point);
  v[0] = out[0], v[1] = out[1], v[2] = out[2];
}

// Maps the type's reference centre through the element's geometry. The result is the position in
// the mesh as it stands, so callers pass it through element_point_in_fixed_frame before using it
// with the coils or the output system.
MY_POINT centre_point(const _V_ELEMENT& e) {
  MY_POINT p;
  _ELEMENT_POINT_DATA rec;
  const double* c = e.type->center;
  element_local_to_global_ws(&e, c[0], c[1], c[2], &p, &rec);
  return p;
}

// B . n n for each Ht = 0 plane through the node, n made a unit vector
// (planes need not be stored normalised).
void project_on_ht0_planes(const _NODE& node, double B[3]) {
  const _PLANE_LIST* planes = mesh_settings.ht0_planes;
  if (node.Ht0 == 0 || planes == nullptr) return;
  for (int32_t i = 0; i < planes->count; ++i) {
    const _PLANE& p = planes->planes[i];
    if (node_on_plane(&node, &p) == 0) continue;
    const double length = std::sqrt(p.cx * p.cx + p.cy * p.cy + p.cz * p.cz);
    // Written as a negated test so that a NaN length is skipped along with a zero one, before the
    // division by it.
    if (!(length > 0.0)) continue;
    const double n[3] = {p.cx / length, p.cy / length, p.cz / length};
    const double bn = B[0] * n[0] + B[1] * n[1] + B[2] * n[2];
    // A normal of (0, 0, 2) gives n = (0, 0, 1), so B = (1, 2, 3) becomes (0, 0, 3). B is replaced
    // in place and the next plane projects that result; a node on two perpendicular planes
    // therefore ends with zero.
    for (int32_t k = 0; k < 3; ++k) B[k] = bn * n[k];
  }
}

// Node sums and counts of one record.
struct NodeSums {
  // Laid out node after node, width values each: value k of node n is at width * n + k. The width
  // given to the constructor must match the factor used where the sums are read and written.
  std::vector<double> sum;
  // The number of contributions to a node. Zero marks a node that nothing contributed to, and must
  // be tested before dividing.
  std::vector<int32_t> count;
  explicit NodeSums(int32_t width)
      : sum(static_cast<size_t>(no_nodes) * static_cast<size_t>(width), 0.0),
        count(static_cast<size_t>(no_nodes), 0) {}
  // Pointer difference into the global node array, so the node must be an entry of that array and
  // not a copy.
  size_t index(const _NODE* node) const { return static_cast<size_t>(node - nodes); }
};

// The total, reaction or source field of the element at a reference point.
void element_field(double time, const _V_ELEMENT& e, const double* local, int32_t magnetic,
                   double B[3]) {
  double S[3] = {0, 0, 0};
  // The coils' field is computed directly in the fixed frame, so this case returns before the
  // solution is evaluated and needs no change of frame.
  if (magnetic == 2) {
    source_field_at_element(time, &e, B, 2);
    return;
  }
  element_B_at_local_point(&e, local[0], local[1], local[2], B);
  // The solution's B has to be in the fixed frame before a coil field is added or subtracted,
  // since the coils' field is given there.
  element_vector_to_fixed_frame(e, B);
  // In a coil's region the solution lacks the field of the coils with that same code, so only
  // those are added. With coils of codes 1 and 2, an element of code 1 gets the field of the first
  // coil only.
  if (magnetic != -1 && region_code(e) != 0) {
    source_field_at_element(time, &e, S, 0);
    for (int32_t k = 0; k < 3; ++k) B[k] += S[k];
  } else if (magnetic == -1) {
    source_field_at_element(time, &e, S, 1);
    for (int32_t k = 0; k < 3; ++k) B[k] -= S[k];
  }
}

// The gap elements of output surface materials: B of the layer at the
// face's reference centre, after the volume elements' rows. The fifth value
// of MAGNETIC 11 is the layer's energy density B^2 / (2 mu).
void write_gap_element_rows(FILE* S, int32_t columns) {
  for (int32_t r = 0; r < no_s_regions; ++r) {
    _S_ELEMENT& s = *s_regions[r].surface;
    const _SMAT_PROPERTY* m = s.material.property;
    if (m == nullptr || (m->flags & SMAT_OUTPUT) == 0) continue;
    double B[3];
    gap_element_flux_output(&s_regions[r], s.type->center[0], s.type->center[1], B);
    // A face has no frame of its own here: its first node stands for the motion of the whole face,
    // both for the vector and for the centre point.
    MY_POINT P;
    s_element_center(&s, &P);
    node_vector_to_fixed_frame(*s.nodes[0], B);
    to_output_system(B, node_point_in_fixed_frame(*s.nodes[0], P));
    const double b = magnitude(B);
    // The row always holds five values and columns tells the writer how many to take, 4 or 5. With
    // |B| = 2 and mu = 0.5 the density is 4 / 1 = 4.
    const double row[5] = {B[0], B[1], B[2], b,
                           b * b / (2 * static_cast<const _GAP_PROPERTY*>(m->data)->mu)};
    post_writers.write_values_with_property(S, s.number, columns, row, s.type->native_code);
  }
}

}  // namespace

namespace {

// The field of the COIL sources picked by mode at p: mode 0 those whose
// region code is code, mode 1 those whose code differs, mode 2 all; each at
// its present amplitude.
void coil_field_by_mode(const MY_POINT& p, int32_t code, int32_t mode, double B[3]) {
  // B is cleared first, so the result is the sum of the selected coils alone, and zero when none
  // matches. For coils of codes 1 and 2 and code = 1, mode 0 takes the first, mode 1 the second
  // and mode 2 both.
  B[0] = B[1] = B[2] = 0.0;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    // The kind must be tested before the cast below, because kind_data is read as a _COIL_SOURCE
    // only for SOURCE_COIL entries. A zero amplitude skips the field evaluation, which would add
    // nothing.
    if (s->kind != SOURCE_COIL || s->kind_data == nullptr || s->amplitude == 0.0) continue;
    const auto* coil = static_cast<const _COIL_SOURCE*>(s->kind_data);
    const int32_t region = coil_source_region(coil);
    if ((mode == 0 && region != code) || (mode == 1 && region == code)) continue;
    MY_POINT b;
    coil_source_b_at(coil, &p, &b);
    B[0] += s->amplitude * b.x;
    B[1] += s->amplitude * b.y;
    B[2] += s->amplitude * b.z;
  }
}

}  // namespace

// The coils stand in the fixed frame: their field is taken where the motion
// has put a rotor's element or node.
void source_field_at_element(double, const _V_ELEMENT* element, double B[3], int32_t mode) {
  // The time argument is not used: the amplitudes are read from the sources as they stand, so they
  // must have been set for the record's time before the call.
  coil_field_by_mode(element_point_in_fixed_frame(*element, centre_point(*element)),
                     region_code(*element), mode, B);
}

// A node can be shared by elements of different regions and has no code of its own, so the caller
// passes the code of the element it is working on.
void source_field_at_node(double, const _NODE* node, double B[3], int32_t code, int32_t mode) {
  coil_field_by_mode(node_position_in_fixed_frame(*node), code, mode, B);
}

// Element rows are written as they are computed, while node rows need a full pass over the
// elements to build sums and a second pass over the nodes to average them. The writer calls keep a
// fixed order: buffers, step, each block begun and ended, then write_step.
void write_flux_density_record(_BLOCKED_FILE* file, int32_t step, double time) {
  const int32_t magnetic = post_file_magnetic;
  if (magnetic == 0) return;
  check_motion();
  FILE* S = file->stream;
  const bool csv = magnetic == 3;
  // The comma-separated form is a text table; a result file kept by a binary
  // writer has no text stream to take it.
  if (csv && S == nullptr)
    fail_invalid_argument("MAGNETIC 3 (comma-separated flux density) cannot be written to the "
                          "result files of this post format.\nChoose another MAGNETIC value.\n");
  const bool flat = two_dimensional();
  const int32_t ce = magnetic == 11 ? 5 : 4, cn = flat ? 5 : 4;
  const _POST_WRITERS& w = post_writers;
  // The row count is an upper bound, one row per volume element and per gap region; materials
  // without output leave rows unused. The comma-separated form bypasses the writer table and so
  // needs no buffers.
  if (!csv) w.alloc_step_buffers(no_v_elements + no_s_regions, ce, no_nodes, cn);
  if (csv) {
    std::fprintf(S, "Time, %12.5e\n", time);
    std::fprintf(S, "No,Prop.No,X(m),Y(m),Z(m),Bx(T),By(T),Bz(T),|B|(T),\n");
  } else {
    w.begin_step(file, step, 3, time);
  }
  if (elem_out == 1) {
    if (!csv) w.begin_element_results(S, step, 3, time, "ELEMENT - BX, BY, BZ, |B|", ce);
    for (int32_t i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT& e = v_elements[i];
      if (!output_material(e)) continue;
      double B[3];
      element_field(time, e, e.type->center, magnetic, B);
      to_output_system(B, element_point_in_fixed_frame(e, centre_point(e)));
      double row[7];
      if (csv) {
        const MY_POINT c =
            element_point_in_fixed_frame(e, e.center != nullptr ? *e.center : centre_point(e));
        const double line[7] = {c.x, c.y, c.z, B[0], B[1], B[2], magnitude(B)};
        write_value_line(S, e.number, e.material.property->mat_id, 7, line, 1);
        continue;
      }
      row[0] = B[0], row[1] = B[1], row[2] = B[2], row[3] = magnitude(B);
      if (magnetic == 11) {
        double W, Wc;
        element_magnetic_energy(&e, &W, &Wc);
        // Energy over volume gives the element's mean density. A volume that is not positive gives
        // 0 instead of a division by zero.
        row[4] = e.volume > 0.0 ? W / e.volume : 0.0;
      }
      w.write_values_with_property(S, e.number, ce, row, e.type->native_code);
    }
    // The comma-separated table holds volume elements only, closed by a blank line; the gap rows
    // go through the writer table and must come before the block is ended.
    if (csv) {
      std::fputc('\n', S);
    } else {
      write_gap_element_rows(S, ce);
      w.end_result_block(S);
    }
  }
  if (node_out == 1 && !csv) {
    std::vector<double> flux;
    if (flat) {
      // FLUX: the value of A along the edges at each node (a later edge
      // overwrites an earlier one).
      flux.assign(static_cast<size_t>(no_nodes), 0.0);
      // Skipped edges leave the value from the assign above, so a node touched by no other edge is
      // written with FLUX 0.
      for (int32_t i = 0; i < no_edges; ++i) {
        if ((edges[i].flags & EDGE_BN0) != 0) continue;
        // Inside a coil's region the unknown is the reaction's potential.
        const bool inside = (edges[i].flags & (EDGE_TOTAL | EDGE_INT_MASK)) == 0;
        const double v = edge_unknown_value(0, &edges[i]) +
                         (inside && field_sources.coil_source_present != 0
                              ? coil_source_edge_integral(&edges[i])
                              : 0.0);
        flux[static_cast<size_t>(edges[i].start - nodes)] = v;
        flux[static_cast<size_t>(edges[i].end - nodes)] = v;
      }
    }
    NodeSums sums(3);
    // The coils' field at a node, computed once per node and region code in
    // the record (a record uses one mode), though every element at the node
    // asks for it.
    std::vector<double> node_source;
    // Twelve values per node are four region codes times three components. NaN marks a slot not
    // yet computed, which zero could not do because zero is a valid field.
    if (field_sources.coil_source_present != 0)
      node_source.assign(static_cast<size_t>(no_nodes) * 12, std::numeric_limits<double>::quiet_NaN());
    auto source_field = [&](const _NODE* node, double* B, int32_t code, int32_t mode) {
      if (node_source.empty()) {
        source_field_at_node(time, node, B, code, mode);
        return;
      }
      // Node 5 with code 2 starts at 12 * 5 + 3 * 2 = 66. The mask keeps the offset within the
      // node's twelve values.
      double* slot = node_source.data() + 12 * sums.index(node) + 3 * static_cast<size_t>(code & 3);
      // Testing the first component is enough, since one call fills all three.
      if (std::isnan(slot[0])) source_field_at_node(time, node, slot, code, mode);
      for (int32_t k = 0; k < 3; ++k) B[k] = slot[k];
    };
    for (int32_t i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT& e = v_elements[i];
      if (!output_material(e)) continue;
      // B is evaluated inside each element at the node's reference coordinates, so neighbours may
      // give different values at the same node. Each contribution counts once, without weighting
      // by volume.
      for (int32_t j = 0; j < e.type->node_count; ++j) {
        const _NODE* node = e.nodes[j];
        double B[3] = {0, 0, 0}, S3[3];
        if (magnetic == 2) {
          source_field(node, B, region_code(e), 2);
        } else {
          element_B_at_local_point(&e, e.type->node_coords[j][0], e.type->node_coords[j][1],
                                   e.type->node_coords[j][2], B);
          element_vector_to_fixed_frame(e, B);
          if (magnetic != -1 && region_code(e) != 0) {
            source_field(node, S3, region_code(e), 0);
            for (int32_t k = 0; k < 3; ++k) B[k] += S3[k];
          } else if (magnetic == -1 && region_code(e) == 0) {
            source_field(node, S3, 0, 1);
            for (int32_t k = 0; k < 3; ++k) B[k] -= S3[k];
          }
        }
        const size_t n = sums.index(node);
        for (int32_t k = 0; k < 3; ++k) sums.sum[3 * n + static_cast<size_t>(k)] += B[k];
        ++sums.count[n];
      }
    }
    w.begin_node_results(S, step, 4, time, "NODE - BX, BY, BZ, |B|, FLUX", cn);
    for (int32_t i = 0; i < no_nodes; ++i) {
      const size_t n = static_cast<size_t>(i);
      if (sums.count[n] == 0) continue;
      double B[3];
      for (int32_t k = 0; k < 3; ++k) B[k] = sums.sum[3 * n + static_cast<size_t>(k)] / sums.count[n];
      // The planes are those of the node's mesh as read.
      node_vector_to_own_frame(nodes[i], B);
      project_on_ht0_planes(nodes[i], B);
      node_vector_to_fixed_frame(nodes[i], B);
      to_output_system(B, node_position_in_fixed_frame(nodes[i]));
      // |B| is the length of the averaged vector, not the average of the lengths: contributions
      // (1, 0, 0) and (-1, 0, 0) give 0. The flux array is empty unless the model is flat, hence
      // the test.
      const double row[5] = {B[0], B[1], B[2], magnitude(B), flat ? flux[n] : 0.0};
      w.write_values(S, nodes[i].number, cn, row);
    }
    w.end_result_block(S);
  }
  if (!csv) w.write_step(file, step, "BMAG", 30, 2, time);
  // With a binary writer S is null, and fflush then flushes all open output streams.
  std::fflush(S);
}

// A prescribed source current takes precedence; only without one is the current computed from the
// solution. The result is nonzero when J and Q hold a current and 0 when the element carries none,
// in which case callers leave it out of rows and averages.
int32_t element_current_density(const _V_ELEMENT* element, double a, double b, double c,
                                double J[3], double* Q) {
  J[0] = J[1] = J[2] = 0.0;
  *Q = 0.0;
  const int32_t r = source_current_density_at_point(element, a, b, c, 0.0, J, Q);
  if (r != 0) return r;
  const _MAT_PROPERTY* m = element->material.property;
  if (m == nullptr || m->conductivity == nullptr) return 0;
  // A static solution drives no current in conductors unless it is a steady-current analysis,
  // which is static yet has conduction current.
  if (analysis_type.analysis_static != 0 && analysis_type.analysis_steady_current == 0) return 0;
  element_J_at_point(element, a, b, c, J, Q);
  return 1;
}

void write_current_density_record(_BLOCKED_FILE* file, int32_t step, double time) {
  check_motion();
  const bool not_static = analysis_type.analysis_static == 0;
  FILE* S = file->stream;
  const bool with_potential = analysis_type.analysis_steady_current != 0 && phi_option != 0;
  const int32_t cn = with_potential ? 6 : 5;
  // Format 12 gets a row, zeros if need be, for each output element and each node; the other
  // formats get rows only where there is a current.
  const bool every_row = post_data_format == 12;
  const _POST_WRITERS& w = post_writers;
  w.alloc_step_buffers(no_v_elements + no_thin_conductors + no_shell_coils, 5, no_nodes, cn);
  // Four sums per node: the three components of J, then Q.
  NodeSums sums(4);
  w.begin_step(file, step, 1, time);
  if (elem_out == 1) w.begin_element_results(S, step, 1, time, "ELEMENT - JX, JY, JZ, |J|, Q", 5);
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (!output_material(e)) continue;
    if (elem_out == 1) {
      double J[3], Q;
      const double* p = e.type->center;
      if (element_current_density(&e, p[0], p[1], p[2], J, &Q) != 0) {
        element_vector_to_fixed_frame(e, J);
        to_output_system(J, element_point_in_fixed_frame(e, centre_point(e)));
        const double row[5] = {J[0], J[1], J[2], magnitude(J), Q};
        w.write_values_with_property(S, e.number, 5, row, e.type->native_code);
      } else if (every_row) {
        const double row[5] = {0, 0, 0, 0, 0};
        w.write_values_with_property(S, e.number, 5, row, e.type->native_code);
      }
    }
    if (node_out == 1) {
      for (int32_t j = 0; j < e.type->node_count; ++j) {
        double J[3], Q;
        const double* p = e.type->node_coords[j];
        // Elements without current are not counted, so they do not dilute the average at a
        // conductor's surface: two elements with J = 10 and three without give 20 / 2 = 10, not 4.
        if (element_current_density(&e, p[0], p[1], p[2], J, &Q) == 0) continue;
        element_vector_to_fixed_frame(e, J);
        // Each contribution is turned at the node's own position, so all of them share the same
        // local axes and can be added after the change of system.
        to_output_system(J, node_position_in_fixed_frame(*e.nodes[j]));
        const size_t n = sums.index(e.nodes[j]);
        for (int32_t k = 0; k < 3; ++k) sums.sum[4 * n + static_cast<size_t>(k)] += J[k];
        sums.sum[4 * n + 3] += Q;
        ++sums.count[n];
      }
    }
  }
  // Face rows: J = J_s / THICK of the PHICOIL parts that cover a shell-coil
  // face, J = sigma E_t in a thin conductor (none in static runs), each with
  // its heat density.
  auto face_rows = [&](int32_t kind, auto current_at) {
    for (int32_t i = 0; i < no_input_s_elements; ++i) {
      const _S_ELEMENT& s = input_s_elements[i];
      if (s.kind != kind || (s.material.property->flags & SMAT_OUTPUT) == 0) continue;
      double J[3], Q;
      if (elem_out == 1) {
        current_at(s, s.type->center[0], s.type->center[1], J, &Q);
        // A face without current or heat gives no row, except in format 12.
        if (Q != 0.0 || magnitude(J) != 0.0 || every_row) {
          MY_POINT centre;
          s_element_center(&s, &centre);
          node_vector_to_fixed_frame(*s.nodes[0], J);
          to_output_system(J, node_point_in_fixed_frame(*s.nodes[0], centre));
          const double row[5] = {J[0], J[1], J[2], magnitude(J), Q};
          w.write_values_with_property(S, s.number, 5, row, s.type->native_code);
        }
      }
      if (node_out == 1)
        for (int32_t j = 0; j < s.type->node_count; ++j) {
          current_at(s, s.type->node_coords[j][0], s.type->node_coords[j][1], J, &Q);
          // As with volume elements, a zero contribution is left out of the count and does not
          // lower the node's average.
          if (Q == 0.0 && magnitude(J) == 0.0) continue;
          node_vector_to_fixed_frame(*s.nodes[j], J);
          to_output_system(J, node_position_in_fixed_frame(*s.nodes[j]));
          const size_t n = sums.index(s.nodes[j]);
          for (int32_t k = 0; k < 3; ++k) sums.sum[4 * n + static_cast<size_t>(k)] += J[k];
          sums.sum[4 * n + 3] += Q;
          ++sums.count[n];
        }
    }
  };
  if (no_thin_conductors > 0 && not_static)
    face_rows(S_KIND_THIN_CONDUCTOR,
              [](const _S_ELEMENT& s, double u, double v, double J[3], double* Q) {
                thin_conductor_current_density_at(&s, u, v, J, Q);
              });
  // Area 0: an output evaluation adds nothing to the sources' losses.
  if (no_shell_coils > 0)
    face_rows(S_KIND_SHELL_COIL, [](const _S_ELEMENT& s, double u, double v, double J[3],
                                    double* Q) { phi_coil_joule_heat_at(&s, u, v, 0.0, J, Q); });
  // The block is ended only here because volume and face rows share it. The node block follows,
  // once both have added to the sums.
  if (elem_out == 1) w.end_result_block(S);
  if (node_out == 1) {
    w.begin_node_results(S, step, 2, time, "NODE - JX, JY, JZ, |J|, Q", cn);
    for (int32_t i = 0; i < no_nodes; ++i) {
      const size_t n = static_cast<size_t>(i);
      double row[6] = {0, 0, 0, 0, 0, 0};
      if (sums.count[n] == 0) {
        // The row is still all zeros here, including the potential column where there is one.
        if (every_row) w.write_values(S, nodes[i].number, cn, row);
        continue;
      }
      double J[3];
      for (int32_t k = 0; k < 3; ++k) J[k] = sums.sum[4 * n + static_cast<size_t>(k)] / sums.count[n];
      row[0] = J[0], row[1] = J[1], row[2] = J[2], row[3] = magnitude(J);
      row[4] = sums.sum[4 * n + 3] / sums.count[n];
      // The potential is taken at the node itself, not averaged from elements, and only for nodes
      // that have a current contribution.
      if (with_potential) row[5] = node_field_potential(&nodes[i], 0.0);
      w.write_values(S, nodes[i].number, cn, row);
    }
    w.end_result_block(S);
  }
  w.write_step(file, step, "CURR", 10, 2, time);
  std::fflush(S);
}
