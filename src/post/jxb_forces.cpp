// J x B forces of conducting elements and the force tables of "output".
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/blocked_io.h"
#include "io/mesh_input_settings.h"
#include "io/post_settings.h"
#include "mesh/meshed_model.h"
#include "post/coil_region_field.h"
#include "post/field_values.h"
#include "post/forces.h"
#include "post/output_json.h"
#include "post/rotor_frame.h"
#include "property/mat_property.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

// F = int J x B dV over the element's Gauss rule.
void element_jxb(const _V_ELEMENT* element, bool with_sources, double F[3]) {
  // Zeroed before the early return, so an element that carries no current still leaves a defined
  // force for the caller, which writes straight into the shared result array.
  F[0] = F[1] = F[2] = 0.0;
  const _MAT_PROPERTY* m = element->material.property;
  const bool eddy = m != nullptr && m->conductivity != nullptr;
  // Without conductivity there is no eddy current, and without sources no impressed one. The force
  // is then zero and the Gauss loop can be skipped.
  if (!eddy && !with_sources) return;
  const _GAUSS_RULE& rule = **element->type->gauss_rule;
  double values[MAX_ELEMENT_EDGES];
  // Fetched once per element. The edge values stay the same over the Gauss points, and each point
  // only interpolates B from them.
  element_edge_values(element, 0, values);
  for (int32_t g = 0; g < rule.point_count; ++g) {
    const double a = rule.coordinates[0][g], b = rule.coordinates[1][g], c = rule.coordinates[2][g];
    double J[3] = {0.0, 0.0, 0.0}, Q;
    if (eddy) element_J_at_point(element, a, b, c, J, &Q);
    if (with_sources) {
      double Js[3] = {0.0, 0.0, 0.0}, q;
      // Weight 0: an output evaluation adds nothing to the sources' losses.
      if (source_current_density_at_point(element, a, b, c, 0.0, Js, &q))
        for (int32_t s = 0; s < 3; ++s) J[s] += Js[s];
    }
    // A point without current adds nothing to J x B, so the costlier evaluation of B and of the
    // coil field is left out.
    if (J[0] == 0.0 && J[1] == 0.0 && J[2] == 0.0) continue;
    double B[3];
    // One call fills B and returns the factor that scales the Gauss weight to a volume. Its
    // absolute value is taken so that the element's orientation cannot flip the sign of the force.
    const double dv =
        rule.weights[g] * std::fabs(element_B_from_values_at(element, values, a, b, c, B));
    // Has to follow the call above, which sets B; this adds the coils' part to it before the cross
    // product is formed.
    add_coil_field_in_element(element, a, b, c, B);
    // Cross product, component by component: J = (0, 0, 2) and B = (3, 0, 0) give (0, 6, 0),
    // weighted with dv.
    F[0] += (J[1] * B[2] - J[2] * B[1]) * dv;
    F[1] += (J[2] * B[0] - J[0] * B[2]) * dv;
    F[2] += (J[0] * B[1] - J[1] * B[0]) * dv;
  }
}

// The narrow form is 13 characters wide, a blank and 12 digits' places, which is the width of one
// column in print_heading.
const char* value_format() { return post_wide != 0 ? " %16.8e" : " %12.4e"; }

// A factor of zero counts as one; used as it stands, it would wipe out every force in the tables.
double symmetry_factor() { return mesh_symmetry_factor != 0.0 ? mesh_symmetry_factor : 1.0; }

void print_heading(FILE* stream, const char* title, const char* first_column) {
  std::fprintf(stream, "\n%s\n", title);
  std::fprintf(stream,
               "%s       Fx (N)       Fy (N)       Fz (N)     Tx (N m)     Ty (N m)     Tz (N m)\n",
               first_column);
}

// Takes unscaled values and applies the symmetry factor itself. Values that already hold the
// factor must not pass through here, or it would count twice.
void print_row(FILE* stream, const double v[6]) {
  const double f = symmetry_factor();
  for (int32_t s = 0; s < 6; ++s) std::fprintf(stream, value_format(), f * v[s]);
  std::fputc('\n', stream);
}

// Rows of the materials with a non-zero entry, then their total. The
// result document takes a row for every material, so that each of its rows
// keeps one material over all output steps, and the total last.
void print_material_table(FILE* stream, const char* title, const double* per_material,
                          void (*append)(int32_t, int32_t, const double[6])) {
  print_heading(stream, title, "        MAT No.");
  const double f = symmetry_factor();
  // Summed from the unscaled values, because print_row scales the total as well. With a factor of
  // 4 and Fx of 1 and 2, the rows show 4 and 8 and the total is 3 * 4 = 12.
  double total[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  for (int32_t m = 0; m < no_mat_ids; ++m) {
    const double* v = per_material + 6 * static_cast<size_t>(m);
    for (int32_t s = 0; s < 6; ++s) total[s] += v[s];
    const double listed[6] = {f * v[0], f * v[1], f * v[2], f * v[3], f * v[4], f * v[5]};
    // Comes before the test for zero rows: the printed table skips such a material, the document
    // does not.
    append(m, mat_properties[m].mat_id, listed);
    if (std::all_of(v, v + 6, [](double x) { return x == 0.0; })) continue;
    std::fprintf(stream, "         %4d  ", mat_properties[m].mat_id);
    print_row(stream, v);
  }
  std::fprintf(stream, "        Total  ");
  print_row(stream, total);
  std::fputc('\n', stream);
  const double listed[6] = {f * total[0], f * total[1], f * total[2],
                            f * total[3], f * total[4], f * total[5]};
  // The total takes the row index after the last material, and 0 in place of a material id.
  append(no_mat_ids, 0, listed);
}

}  // namespace

void calculate_force_J_B(double* element_forces, double* thin, double* shell, double* node_forces) {
  const int32_t count = no_v_elements;
  const bool with_sources = field_sources.count > 0;
  // An exception must not leave an OpenMP region. Each thread catches its own, the first one
  // caught is kept here, and it is rethrown once the threads have joined.
  std::exception_ptr failure = nullptr;
#pragma omp parallel
  {
    const int32_t t = omp_get_thread_num();
    const int32_t threads = omp_get_num_threads();
    // Rounded up, so the chunks cover all elements. Ten elements on four threads give chunks of 3:
    // 0-2, 3-5, 6-8 and 9. The clamping to count shortens the last range and leaves surplus
    // threads an empty one.
    const int32_t chunk = (count + threads - 1) / threads;
    const int32_t begin = std::min(t * chunk, count), end = std::min((t + 1) * chunk, count);
    try {
      // A rotor's element gives its force in its own frame.
      for (int32_t i = begin; i < end; ++i) {
        // Each element has its own three entries and belongs to one thread's range, so these
        // writes need no lock.
        double* f = element_forces + 3 * static_cast<size_t>(i);
        element_jxb(&v_elements[i], with_sources, f);
        element_vector_to_fixed_frame(v_elements[i], f);
      }
    } catch (...) {
#pragma omp critical(jxb_force_failure)
      if (!failure) failure = std::current_exception();
    }
  }
  // Rethrown before anything reads element_forces, since a thread that failed has left the rest of
  // its range uncomputed.
  if (failure) std::rethrow_exception(failure);
  if (thin != nullptr) thin_conductor_jxb_forces(thin);
  if (shell != nullptr) shell_coil_jxb_forces(shell);
  // The faces' forces of a rotor, in its frame too, in the order of the
  // input faces of their kind.
  auto turn_faces = [](int32_t kind, int32_t faces, double* forces) {
    // i runs over the input faces of every kind, position only over those of the wanted kind. With
    // kinds shell, thin, thin, the first thin force belongs to input face 1. The first node of a
    // face decides its turn.
    for (int32_t i = 0, position = 0;
         forces != nullptr && i < no_input_s_elements && position < faces; ++i) {
      const _S_ELEMENT& s = input_s_elements[i];
      if (s.kind == kind)
        node_vector_to_fixed_frame(*s.nodes[0], forces + 3 * static_cast<size_t>(position++));
    }
  };
  // The turn has to come before share_faces, which adds these forces to node sums that are already
  // in the fixed frame.
  if (rotor_results_turned()) {
    turn_faces(S_KIND_THIN_CONDUCTOR, no_thin_conductors, thin);
    turn_faces(S_KIND_SHELL_COIL, no_shell_coils, shell);
  }
  // Node shares: each element's force split equally over its nodes (a sum
  // over the nodes gives the element forces back); with a negative post
  // setting the node value is the average over the sharing elements.
  std::fill(node_forces, node_forces + 3 * static_cast<size_t>(std::max(no_nodes, 0)), 0.0);
  std::vector<int32_t> shares(static_cast<size_t>(no_nodes > 0 ? no_nodes : 1), 0);
  for (int32_t i = 0; i < count; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    const double* f = element_forces + 3 * static_cast<size_t>(i);
    const int32_t n = e.type->node_count;
    for (int32_t k = 0; k < n; ++k) {
      // The node's index is its distance from the start of the nodes array, so element nodes must
      // point into that array.
      const size_t p = static_cast<size_t>(e.nodes[k] - nodes);
      // An element with 8 nodes and a force of 16 N gives 2 N to each node.
      for (int32_t s = 0; s < 3; ++s) node_forces[3 * p + s] += f[s] / n;
      shares[p] += 1;
    }
  }
  // The faces' forces (thin conductors, shell coils) shared the same way
  // over their nodes.
  auto share_faces = [&](int32_t kind, int32_t faces, const double* forces) {
    // Walks the faces in the same way as turn_faces, so that position picks the same force for the
    // same face.
    for (int32_t i = 0, position = 0;
         forces != nullptr && i < no_input_s_elements && position < faces; ++i) {
      const _S_ELEMENT& s = input_s_elements[i];
      if (s.kind != kind) continue;
      const double* f = forces + 3 * static_cast<size_t>(position++);
      const int32_t n = s.type->node_count;
      for (int32_t k = 0; k < n; ++k) {
        const size_t p = static_cast<size_t>(s.nodes[k] - nodes);
        for (int32_t c = 0; c < 3; ++c) node_forces[3 * p + c] += f[c] / n;
        shares[p] += 1;
      }
    }
  };
  share_faces(S_KIND_THIN_CONDUCTOR, no_thin_conductors, thin);
  share_faces(S_KIND_SHELL_COIL, no_shell_coils, shell);
  // Shares of 2 N and 6 N at one node stay 8 N as a sum and become 4 N as an average. Nodes with
  // one share or none need no division, which also keeps a zero count out of the divisor.
  if (post_file_force_j_b_negative != 0)
    for (int32_t p = 0; p < no_nodes; ++p)
      if (shares[static_cast<size_t>(p)] > 1)
        for (int32_t s = 0; s < 3; ++s)
          node_forces[3 * static_cast<size_t>(p) + s] /= shares[static_cast<size_t>(p)];
  // Uses the element forces after their turn to the fixed frame. The forces of thin conductors and
  // shell coils are not passed on, so they do not enter the material sums.
  sum_material_jxb_forces(element_forces);
}

void sum_material_jxb_forces(const double* element_forces) {
  if (material_jxb_force == nullptr) return;
  const int32_t count = no_v_elements;
  // Per material: force, and torque of the element forces at their centres.
  const _COORDINATE_SYSTEM* system =
      post_coordinate != nullptr ? post_coordinate : &global_coordinate;
  // Collected in global axes first; the change to the output axes is made once per material at the
  // end, not once per element.
  std::vector<double> sums(6 * static_cast<size_t>(no_mat_ids > 0 ? no_mat_ids : 1), 0.0);
  for (int32_t i = 0; i < count; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    const _MAT_PROPERTY* m = e.material.property;
    if (m == nullptr || mat_properties == nullptr) continue;
    // The material's index is its distance from the start of mat_properties. An element whose
    // index falls outside the table is left out of the sums.
    const int64_t k = m - mat_properties;
    if (k < 0 || k >= no_mat_ids) continue;
    const double* f = element_forces + 3 * static_cast<size_t>(i);
    // The centre is the plain mean of the node positions.
    MY_POINT p{0.0, 0.0, 0.0};
    for (int32_t j = 0; j < e.type->node_count; ++j) {
      p.x += e.nodes[j]->position.x / e.type->node_count;
      p.y += e.nodes[j]->position.y / e.type->node_count;
      p.z += e.nodes[j]->position.z / e.type->node_count;
    }
    // The force is already in the fixed frame, so its point of application has to be brought there
    // too; otherwise lever arm and force would belong to different rotor positions.
    p = element_point_in_fixed_frame(e, p);
    const double r[3] = {p.x - system->origin[0], p.y - system->origin[1], p.z - system->origin[2]};
    double* out = sums.data() + 6 * static_cast<size_t>(k);
    for (int32_t s = 0; s < 3; ++s) out[s] += f[s];
    // Torque r x f about the origin of the output system: r = (2, 0, 0) and f = (0, 3, 0) give a
    // torque of 6 about z.
    out[3] += r[1] * f[2] - r[2] * f[1];
    out[4] += r[2] * f[0] - r[0] * f[2];
    out[5] += r[0] * f[1] - r[1] * f[0];
  }
  for (int32_t m = 0; m < no_mat_ids; ++m) {
    // Force and torque are two separate vectors, entries 0-2 and 3-5 of the material's row, and
    // each is converted by itself.
    vector_to_local(system, sums.data() + 6 * static_cast<size_t>(m),
                    material_jxb_force + 6 * static_cast<size_t>(m), nullptr);
    vector_to_local(system, sums.data() + 6 * static_cast<size_t>(m) + 3,
                    material_jxb_force + 6 * static_cast<size_t>(m) + 3, nullptr);
  }
}

void force_J_B_to_file(double* element_forces, double* thin, double* shell, double* node_forces) {
  // Tested before the calculation, so a missing file ends the step before any force is computed.
  if (solutions_force_file == nullptr)
    fail_logic_error("The force record of the step has no open file.");
  calculate_force_J_B(element_forces, thin, shell, node_forces);
  // The record's order is thin conductors, shell coils, volume elements, then nodes; whatever
  // reads it has to follow the same order. A negative count is raised to 0, as it would turn into
  // a huge size_t.
  blocked_fwrite(thin, sizeof(double), 3 * static_cast<size_t>(std::max(no_thin_conductors, 0)),
                 solutions_force_file);
  blocked_fwrite(shell, sizeof(double), 3 * static_cast<size_t>(std::max(no_shell_coils, 0)),
                 solutions_force_file);
  blocked_fwrite(element_forces, sizeof(double),
                 3 * static_cast<size_t>(std::max(no_v_elements, 0)), solutions_force_file);
  // The node forces are computed in any case, but they enter the record only with node output on,
  // so the record's length depends on this setting.
  if (node_out != 0)
    blocked_fwrite(node_forces, sizeof(double), 3 * static_cast<size_t>(std::max(no_nodes, 0)),
                   solutions_force_file);
}

void print_total_jb_forces(FILE* stream) {
  if (material_jxb_force == nullptr) return;
  print_material_table(stream, "*** J x B force and torque in regions  **********************",
                       material_jxb_force, json_add_force_jb);
}

void print_total_nodal_forces(FILE* stream) {
  if (material_nodal_force == nullptr) return;
  print_material_table(stream, "*** Nodal force and torque in regions  **********************",
                       material_nodal_force, json_add_nodal_force);
}

void print_region_forces(FILE* stream) {
  if (region_force == nullptr || force_regions.region_list == nullptr) return;
  print_heading(stream, "*** Nodal force and torque of force regions  **********************",
                "     Region No.");
  for (int32_t r = 0; r < force_regions.region_list->region_count; ++r) {
    // The printed number starts at 1, while json_add_region_force below gets the index from 0.
    std::fprintf(stream, "         %4d  ", r + 1);
    // region_force already holds the symmetry factor.
    const double* v = region_force + 6 * static_cast<size_t>(r);
    for (int32_t s = 0; s < 6; ++s) std::fprintf(stream, value_format(), v[s]);
    std::fputc('\n', stream);
    json_add_region_force(r, v);
  }
  std::fputc('\n', stream);
}
