// Magnetic energy and Joule heat of the volume elements, per material sums
// and their tables.
#include "post/element_energy.h"

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <vector>

#include "basic/allocation.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/mesh_input_settings.h"
#include "io/post_settings.h"
#include "post/coil_region_field.h"
#include "post/field_values.h"
#include "post/output_json.h"
#include "post/rotor_frame.h"
#include "potential/node_potentials.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "property/temperature_depend/sigma_curves.h"
#include "source/field_sources.h"

// Gauss integration turns field values into energies and losses of single elements, and a shared
// threaded pass adds them up per material. The calculate functions keep their sums in global
// tables that start as null and are allocated on first use; the print functions read those tables
// later, so the calculation has to come first. Joule heat and the cycle averages go into arrays of
// the caller instead. Elements that match no entry of the material table still count in the
// returned totals. Symmetry scaling happens only at printing, so stored and returned values
// describe the modelled part alone.
double* magnetic_energy_per_material = nullptr;
double* magnetic_coenergy_per_material = nullptr;

namespace {

// The index comes from the distance between the element's property pointer and the start of
// mat_properties, so it is valid only while properties point into that table. With no_mat_ids = 3,
// a pointer to the third entry gives 2 and one just past the table gives -1. Callers must handle
// -1 before indexing.
int32_t material_position(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  if (m == nullptr || mat_properties == nullptr) return -1;
  const int64_t k = m - mat_properties;
  return k >= 0 && k < no_mat_ids ? static_cast<int32_t>(k) : -1;
}

// gauss_rule is a pointer to a pointer, so a rule exchanged behind it takes effect at the next
// call. Callers hold the reference for one element only.
const _GAUSS_RULE& element_rule(const _V_ELEMENT* element) { return **element->type->gauss_rule; }

// Runs body(i, slot) over the elements in threads, slot the thread's
// per-material array of width values; then adds the slots in thread order
// into out (width values). Exceptions are rethrown after the region.
template <class BODY>
void per_material_pass(int32_t count, int32_t width, double* out, BODY body) {
  // This is the upper limit for the team of the region below; the team may be smaller, and the
  // slots of threads that never run stay zero and add nothing.
  const int32_t max_threads = omp_get_max_threads();
  // Each thread's slot starts on its own cache line: the slots are written
  // at every element, and shared lines would bounce between the cores.
  const size_t stride = (static_cast<size_t>(width) + 7) / 8 * 8;
  // The 8 spare doubles leave room to move base up to a 64-byte boundary, which takes at most 7
  // steps. A width of 3 gives a stride of 8, a width of 9 one of 16.
  std::vector<double> slots(static_cast<size_t>(max_threads) * stride + 8, 0.0);
  double* base = slots.data();
  while (reinterpret_cast<uintptr_t>(base) % 64 != 0) ++base;
  std::exception_ptr failure = nullptr;
#pragma omp parallel
  {
    const int32_t t = omp_get_thread_num();
    const int32_t threads = omp_get_num_threads();
    // Rounding up covers every element, and the clamps keep late threads inside the range. With 5
    // elements and 4 threads the chunk is 2: the ranges are 0-2, 2-4, 4-5 and an empty 5-5.
    const int32_t chunk = (count + threads - 1) / threads;
    const int32_t begin = std::min(t * chunk, count), end = std::min((t + 1) * chunk, count);
    double* slot = base + static_cast<size_t>(t) * stride;
    // An exception must not leave an OpenMP region, or the program terminates. The failing thread
    // drops the rest of its range while the others finish theirs.
    try {
      for (int32_t i = begin; i < end; ++i) body(i, slot);
    } catch (...) {
#pragma omp critical(per_material_pass_failure)
      // Only the first failure to get here is kept; the critical section guards the shared
      // pointer.
      if (!failure) failure = std::current_exception();
    }
  }
  // Rethrowing before the reduction leaves out unchanged when an element failed.
  if (failure) std::rethrow_exception(failure);
  // Floating-point sums depend on their order, so the fixed ranges and this fixed slot order give
  // the same result for the same number of threads. The values are added to out, not assigned:
  // callers pass zeroed sums, and the AC magnetic energy relies on adding when it runs two passes
  // into one array.
  for (int32_t t = 0; t < max_threads; ++t)
    for (int32_t k = 0; k < width; ++k)
      out[k] += base[static_cast<size_t>(t) * stride + static_cast<size_t>(k)];
}

// The result is used directly as a printf format, so it must hold exactly one conversion for a
// double.
const char* value_format() { return post_wide != 0 ? "%16.8e" : "%11.4e"; }

}  // namespace

namespace {

// At each Gauss point B is built from the edge values, the coil field is added to it, and the
// material law then gives H and the co-energy density. The order matters because a nonlinear law
// must see the full B. amplitudes is passed on to the coil field: null for the present solution,
// one part of the phasors for an AC solution.
void magnetic_energy_at(const _V_ELEMENT* element, const double* values, const double* amplitudes,
                        double* energy, double* coenergy) {
  const _GAUSS_RULE& rule = element_rule(element);
  const _MAT_PROPERTY* m = element->material.property;
  const _MAGNETIC_PROPERTY* law = m != nullptr ? m->magnetic : nullptr;
  double W = 0.0, Wc = 0.0;
  for (int32_t g = 0; g < rule.point_count; ++g) {
    const double a = rule.coordinates[0][g], b = rule.coordinates[1][g], c = rule.coordinates[2][g];
    double B[3];
    const double det = element_B_from_values_at(element, values, a, b, c, B);
    add_coil_field_in_element_at(element, a, b, c, amplitudes, B);
    double H[3], w_co;
    // Both the law and its function may be absent; such elements are treated as vacuum, where
    // energy and co-energy are equal.
    if (law != nullptr && law->h_and_coenergy != nullptr) {
      law->h_and_coenergy(B, element, a, b, c, H, &w_co);
    } else {
      for (int32_t s = 0; s < 3; ++s) H[s] = B[s] / MU0;
      w_co = 0.5 * (B[0] * H[0] + B[1] * H[1] + B[2] * H[2]);
    }
    // The determinant's sign depends on the node numbering, so its absolute value is taken to keep
    // the volume positive.
    const double dv = rule.weights[g] * std::fabs(det);
    // Energy and co-energy densities add up to B.H. With B.H = 3 and w_co = 2, the point adds 1 to
    // the energy and 2 to the co-energy, each times dv.
    W += (B[0] * H[0] + B[1] * H[1] + B[2] * H[2] - w_co) * dv;
    Wc += w_co * dv;
  }
  *energy = W;
  *coenergy = Wc;
}

}  // namespace

void element_magnetic_energy_of(const _V_ELEMENT* element, const double* values, double* energy,
                                double* coenergy) {
  magnetic_energy_at(element, values, nullptr, energy, coenergy);
}

void element_magnetic_energy(const _V_ELEMENT* element, double* energy, double* coenergy) {
  // The buffer is on the stack and sized for the largest element, so threads working on different
  // elements share nothing here.
  double values[MAX_ELEMENT_EDGES];
  element_edge_values(element, 0, values);
  element_magnetic_energy_of(element, values, energy, coenergy);
}

// Freeing first avoids leaking earlier tables. At least one entry is requested even without
// materials, because a null pointer means "not allocated" to calculate_magnetic_energy.
void alloc_magnetic_energy() {
  free_magnetic_energy();
  const size_t n = static_cast<size_t>(no_mat_ids > 0 ? no_mat_ids : 1);
  magnetic_energy_per_material = double_calloc(n, __FILE__, __LINE__);
  magnetic_coenergy_per_material = double_calloc(n, __FILE__, __LINE__);
}

void free_magnetic_energy() {
  free_and_null(&magnetic_energy_per_material);
  free_and_null(&magnetic_coenergy_per_material);
}

double calculate_magnetic_energy(const _V_ELEMENT* elements, int32_t count) {
  // Existing tables keep the size they were allocated with. If no_mat_ids grows,
  // alloc_magnetic_energy must run again before this call, or the copy below writes past their
  // end.
  if (magnetic_energy_per_material == nullptr) alloc_magnetic_energy();
  const int32_t materials = no_mat_ids > 0 ? no_mat_ids : 0;
  // Slot layout: energies per material, co-energies per material, then the
  // energy of elements without a material.
  const int32_t width = 2 * materials + 1;
  // With 3 materials the width is 7: entries 0-2 hold energies, 3-5 co-energies, and entry 6 the
  // energy outside the material table.
  std::vector<double> sums(static_cast<size_t>(width), 0.0);
  per_material_pass(count, width, sums.data(), [&](int32_t i, double* slot) {
    double W, Wc;
    element_magnetic_energy(&elements[i], &W, &Wc);
    const int32_t k = material_position(elements[i]);
    if (k < 0) {
      slot[2 * materials] += W;
      return;
    }
    slot[k] += W;
    slot[materials + k] += Wc;
  });
  double total = sums[static_cast<size_t>(2 * materials)];
  for (int32_t k = 0; k < materials; ++k) {
    // The tables are overwritten, so calling this at every step does not accumulate energy over
    // time.
    magnetic_energy_per_material[k] = sums[static_cast<size_t>(k)];
    magnetic_coenergy_per_material[k] = sums[static_cast<size_t>(materials + k)];
    total += sums[static_cast<size_t>(k)];
  }
  return total;
}

void print_total_magnetic_energy(FILE* stream, double total) {
  // A symmetry factor of 0 counts as 1, which keeps the table from being scaled to nothing. With a
  // factor of 4, a stored 2.5 J is listed as 10 J.
  const double f = mesh_symmetry_factor != 0.0 ? mesh_symmetry_factor : 1.0;
  std::fprintf(stream, "\n*** Total magnetic energy in regions  **********************\n");
  std::fprintf(stream, "        MAT No.       energy (J) \n");
  // The result document keeps a row per material (the same row at every
  // step, also where the listing leaves a material out), then the total,
  // each with its co-energy and int B.H/2 dV = (W + W')/2.
  int32_t row = 0;
  double total_coenergy = 0.0;
  for (int32_t k = 0; k < no_mat_ids && magnetic_energy_per_material != nullptr; ++k) {
    const double w = f * magnetic_energy_per_material[k];
    const double wc = magnetic_coenergy_per_material != nullptr ? f * magnetic_coenergy_per_material[k] : 0.0;
    total_coenergy += wc;
    json_add_magnetic_energy(row++, mat_properties[k].mat_id, {w, wc, 0.5 * (w + wc)});
    if (magnetic_energy_per_material[k] == 0.0) continue;
    std::fprintf(stream, "         %4d      ", mat_properties[k].mat_id);
    std::fprintf(stream, value_format(), f * magnetic_energy_per_material[k]);
    std::fputc('\n', stream);
  }
  // The total takes the next free row and 0 in place of a material number.
  json_add_magnetic_energy(row, 0, {f * total, total_coenergy, 0.5 * (f * total + total_coenergy)});
  std::fprintf(stream, "         Total     ");
  std::fprintf(stream, value_format(), f * total);
  std::fprintf(stream, "\n\n");
}

// Elements without a conductivity return before any integration. For the others the Jacobian is
// needed only for the volume weight; the loss density comes from element_joule_density.
double element_joule_heat(const _V_ELEMENT* element) {
  const _MAT_PROPERTY* m = element->material.property;
  if (m == nullptr || m->conductivity == nullptr) return 0.0;
  const _GAUSS_RULE& rule = element_rule(element);
  double heat = 0.0;
  for (int32_t g = 0; g < rule.point_count; ++g) {
    const double a = rule.coordinates[0][g], b = rule.coordinates[1][g], c = rule.coordinates[2][g];
    _ELEMENT_POINT_DATA rec;
    const double det = element_jacobian_det(element, a, b, c, &rec);
    heat += element_joule_density(element, a, b, c) * rule.weights[g] * std::fabs(det);
  }
  return heat;
}

double average_joule_heat_in_elements(const _V_ELEMENT* elements, int32_t count,
                                      double* per_element, double* per_material, double) {
  const int32_t materials = no_mat_ids > 0 ? no_mat_ids : 0;
  std::vector<double> sums(static_cast<size_t>(materials + 1), 0.0);
  per_material_pass(count, materials + 1, sums.data(), [&](int32_t i, double* slot) {
    const double q = element_joule_heat(&elements[i]);
    // Each index belongs to exactly one thread, so writing here needs no lock. Both output arrays
    // are optional.
    if (per_element != nullptr) per_element[i] = q;
    const int32_t k = material_position(elements[i]);
    // The extra last entry collects heat of elements outside the material table. It reaches the
    // total but not per_material.
    slot[k < 0 ? materials : k] += q;
  });
  double total = 0.0;
  for (int32_t k = 0; k <= materials; ++k) total += sums[static_cast<size_t>(k)];
  if (per_material != nullptr)
    for (int32_t k = 0; k < materials; ++k) per_material[k] = sums[static_cast<size_t>(k)];
  return total;
}

namespace {

// 1/2 omega^2 int (T P_re . P_re + T P_im . P_im) dV per element, P = A +
// grad V of the phasor x and T the tensor the selector takes from the
// element's material (elements without it give 0); per element and per
// material as the public passes; returns the total.
template <class TENSOR>
double ac_tensor_integral(const _V_ELEMENT* elements, int32_t count, double omega, const double* x,
                          TENSOR tensor_of, double* per_material, double* per_element) {
  const int32_t materials = no_mat_ids > 0 ? no_mat_ids : 0;
  std::vector<double> sums(static_cast<size_t>(materials + 1), 0.0);
  per_material_pass(count, materials + 1, sums.data(), [&](int32_t i, double* slot) {
    const _V_ELEMENT* e = &elements[i];
    // The selector may build its tensor here, so scratch has to live as long as T is used. Being
    // local to the call, it is separate for each thread.
    _PROPERTY_TENSOR scratch;
    // The property check must come before the selector, since the permittivity selector reads the
    // property without testing it.
    const _PROPERTY_TENSOR* T = e->material.property != nullptr ? tensor_of(e, &scratch) : nullptr;
    double q = 0.0;
    // A rotor's conductors see the field change at its slip frequency.
    const double seen = omega * rotor_frequency_factor(*e);
    if (T != nullptr && e->edges != nullptr) {
      const _V_ELEMENT_TYPE* type = e->type;
      double re[MAX_ELEMENT_EDGES], im[MAX_ELEMENT_EDGES], vr[MAX_ELEMENT_NODES],
          vi[MAX_ELEMENT_NODES];
      element_edge_values_complex(e, omega, x, re, im);
      for (int32_t n = 0; n < type->node_count; ++n)
        node_potential_complex(omega, x, e->nodes[n], &vr[n], &vi[n]);
      const _GAUSS_RULE& rule = element_rule(e);
      for (int32_t g = 0; g < rule.point_count; ++g) {
        const double a = rule.coordinates[0][g], b = rule.coordinates[1][g],
                     c = rule.coordinates[2][g];
        _ELEMENT_POINT_DATA rec;
        // The steps on rec depend on each other: the inverse Jacobian must be there before the
        // edge basis and the node gradients, which both take it as input.
        type->shape_derivatives(a, b, c, &rec.shape_derivatives[0][0]);
        const double det = element_inverse_jacobian_cached(e, a, b, c, &rec);
        type->edge_basis(a, b, c, rec.inverse_jacobian, rec.edge_basis_values);
        // The shape derivatives refer to the element's local coordinates; the inverse Jacobian
        // turns them into the global gradients that grad V needs.
        MY_POINT reference[MAX_ELEMENT_NODES];
        for (int32_t n = 0; n < type->node_count; ++n)
          reference[n] = {rec.shape_derivatives[n][0], rec.shape_derivatives[n][1],
                          rec.shape_derivatives[n][2]};
        transform_vectors(type->node_count, reference, rec.inverse_jacobian, rec.node_gradients);
        // P = A + grad V (complex); E = -j omega P, so |E|^2 = omega^2 |P|^2.
        double Pr[3] = {0, 0, 0}, Pi[3] = {0, 0, 0};
        for (int32_t k = 0; k < type->edge_count; ++k) {
          const MY_POINT& W = rec.edge_basis_values[k];
          Pr[0] += re[k] * W.x, Pr[1] += re[k] * W.y, Pr[2] += re[k] * W.z;
          Pi[0] += im[k] * W.x, Pi[1] += im[k] * W.y, Pi[2] += im[k] * W.z;
        }
        for (int32_t n = 0; n < type->node_count; ++n) {
          const MY_POINT& G = rec.node_gradients[n];
          Pr[0] += vr[n] * G.x, Pr[1] += vr[n] * G.y, Pr[2] += vr[n] * G.z;
          Pi[0] += vi[n] * G.x, Pi[1] += vi[n] * G.y, Pi[2] += vi[n] * G.z;
        }
        double point[3] = {0, 0, 0};
        // Only a cylindrical tensor needs the global position of the point; for the others point
        // stays at zero and the mapping is saved.
        if (T->cylindrical != 0) {
          MY_POINT p;
          element_local_to_global_ws(e, a, b, c, &p, &rec);
          point[0] = p.x, point[1] = p.y, point[2] = p.z;
        }
        double Jr[3], Ji[3];
        apply_material_tensor(T, Pr, point, Jr);
        apply_material_tensor(T, Pi, point, Ji);
        // The tensor acts on the real and imaginary parts separately and the two products are
        // added. With T = 2 times identity, Pr = (1,0,0), Pi = (0,1,0) and seen = 10, the density
        // is 0.5 * 100 * (2 + 2) = 200.
        const double density = 0.5 * seen * seen *
                               (Jr[0] * Pr[0] + Jr[1] * Pr[1] + Jr[2] * Pr[2] + Ji[0] * Pi[0] +
                                Ji[1] * Pi[1] + Ji[2] * Pi[2]);
        q += density * rule.weights[g] * std::fabs(det);
      }
    }
    // This is written for skipped elements too, so each entry of the array is set, with 0 where
    // there is no tensor or no edges.
    if (per_element != nullptr) per_element[i] = q;
    const int32_t k = material_position(*e);
    slot[k < 0 ? materials : k] += q;
  });
  double total = 0.0;
  for (int32_t k = 0; k <= materials; ++k) total += sums[static_cast<size_t>(k)];
  if (per_material != nullptr)
    for (int32_t k = 0; k < materials; ++k) per_material[k] = sums[static_cast<size_t>(k)];
  return total;
}

}  // namespace

// Here per_material comes before per_element, the reverse of average_joule_heat_in_elements. Both
// have the same type, so the compiler does not notice a swap.
double element_joule_heat_ac(const _V_ELEMENT* elements, int32_t count, double omega,
                             const double* x, double* per_material, double* per_element) {
  return ac_tensor_integral(
      elements, count, omega, x, element_eddy_conductivity,
      per_material, per_element);
}

double element_electric_energy_ac(const _V_ELEMENT* elements, int32_t count, double omega,
                                  const double* x, double* per_material) {
  // 1/4 int eps |E|^2 dV, half the integral of the Joule-heat form.
  const double total = ac_tensor_integral(
      elements, count, omega, x,
      [](const _V_ELEMENT* e, _PROPERTY_TENSOR*) { return e->material.property->permittivity; },
      per_material, nullptr);
  // The shared integral carries a factor 1/2 where this average needs 1/4, so the material sums
  // must be halved along with the total or they would no longer agree with it.
  for (int32_t k = 0; per_material != nullptr && k < no_mat_ids; ++k) per_material[k] *= 0.5;
  return 0.5 * total;
}

double element_magnetic_energy_ac(const _V_ELEMENT* elements, int32_t count, double omega,
                                  const double* x, double* per_material) {
  const int32_t materials = no_mat_ids > 0 ? no_mat_ids : 0;
  std::vector<double> sums(static_cast<size_t>(materials + 1), 0.0);
  // In a coil's region the real and imaginary parts each add the coil's
  // field at their part of its phasor.
  std::vector<double> coil_re, coil_im;
  ac_source_phasors(&coil_re, &coil_im);
  // A magnet's law takes its magnetization at the source's present
  // amplitude: with magnets each part of the field is paired with that
  // part of the magnets' phasors, one pass per part.
  bool magnets = false;
  for (int32_t s = 0; s < field_sources.count; ++s)
    magnets = magnets || field_source_at(s)->kind == SOURCE_MAGNET;
  // Without magnets both parts fit in one pass, because the coil phasors are passed as arguments
  // and no thread has to change a shared source.
  if (!magnets) {
    per_material_pass(count, materials + 1, sums.data(), [&](int32_t i, double* slot) {
      const _V_ELEMENT* e = &elements[i];
      double re[MAX_ELEMENT_EDGES], im[MAX_ELEMENT_EDGES], Wr, Wi, c;
      element_edge_values_complex(e, omega, x, re, im);
      // Correction and coil field must use the same part of the phasors: coil_re goes with re,
      // coil_im with im, here and in the energy calls below.
      remove_coil_part_on_region_boundary_at(e, coil_re.data(), re);
      remove_coil_part_on_region_boundary_at(e, coil_im.data(), im);
      magnetic_energy_at(e, re, coil_re.data(), &Wr, &c);
      magnetic_energy_at(e, im, coil_im.data(), &Wi, &c);
      const int32_t k = material_position(*e);
      // The cycle mean is half the sum of the two energies. Wr = 3 and Wi = 1 give 2; for a linear
      // law this is the usual 1/4 nu |B|^2.
      slot[k < 0 ? materials : k] += 0.5 * (Wr + Wi);
    });
  } else {
    std::vector<double> kept(coil_re.size(), 0.0);
    // The source amplitudes are shared state that the passes below overwrite for magnets, so all
    // of them are saved first.
    for (size_t s = 0; s < kept.size(); ++s) kept[s] = field_source_at(int32_t(s))->amplitude;
    // The guard puts the amplitudes back when the block is left, also when a pass rethrows an
    // element's exception. Without it later evaluations would use a phasor part as the magnet's
    // amplitude.
    const ScopeExit restore([&] {
      for (size_t s = 0; s < kept.size(); ++s) field_source_at(int32_t(s))->amplitude = kept[s];
    });
    // Part 0 is the real and part 1 the imaginary field. Both passes add into the same sums, each
    // with weight 0.5, which gives the same mean as the single pass above.
    for (const int part : {0, 1}) {
      const std::vector<double>& phasor = part == 0 ? coil_re : coil_im;
      for (size_t s = 0; s < phasor.size(); ++s) {
        _FIELD_SOURCE* source = field_source_at(int32_t(s));
        // Amplitudes change only between passes, while no element thread is reading them. Other
        // kinds of source keep theirs; the coils' phasor part is passed as an argument instead.
        if (source->kind == SOURCE_MAGNET) source->amplitude = phasor[s];
      }
      per_material_pass(count, materials + 1, sums.data(), [&](int32_t i, double* slot) {
        const _V_ELEMENT* e = &elements[i];
        double re[MAX_ELEMENT_EDGES], im[MAX_ELEMENT_EDGES], W, c;
        element_edge_values_complex(e, omega, x, re, im);
        double* values = part == 0 ? re : im;
        remove_coil_part_on_region_boundary_at(e, phasor.data(), values);
        magnetic_energy_at(e, values, phasor.data(), &W, &c);
        const int32_t k = material_position(*e);
        slot[k < 0 ? materials : k] += 0.5 * W;
      });
    }
  }
  double total = 0.0;
  for (int32_t k = 0; k <= materials; ++k) total += sums[static_cast<size_t>(k)];
  if (per_material != nullptr)
    for (int32_t k = 0; k < materials; ++k) per_material[k] = sums[static_cast<size_t>(k)];
  return total;
}

void print_surface_material_losses(FILE* stream, const double* per_surface_material,
                                   double factor) {
  // row counts the thin conductors only and is not the table index: if the first and third of
  // three materials are thin conductors, they get rows 0 and 1.
  int32_t row = 0;
  for (int32_t k = 0; k < no_smat_ids; ++k) {
    if (smat_properties[k].type != SMAT_THIN_CONDUCTOR) continue;
    const double q = factor * per_surface_material[k];
    // The document keeps a row per sheet material over all steps.
    json_add_surface_heat(row++, smat_properties[k].smat_id, q);
    // A zero loss is left out of the listing only after its document row has been added, so row
    // numbers do not depend on the losses.
    if (q == 0.0) continue;
    std::fprintf(stream, "         %4d      ", smat_properties[k].smat_id);
    std::fprintf(stream, value_format(), q);
    std::fputc('\n', stream);
  }
}

void print_total_joule_loss(FILE* stream, double total, const double* per_material,
                            const double* per_surface_material, double sources) {
  const double f = mesh_symmetry_factor != 0.0 ? mesh_symmetry_factor : 1.0;
  std::fprintf(stream, "\n*** Total Joule heatin loss in regions  **********************\n");
  std::fprintf(stream, "        MAT No.       Q (W)\n");
  int32_t row = 0;
  for (int32_t k = 0; k < no_mat_ids && per_material != nullptr; ++k) {
    // Materials without conductivity are left out of both the listing and the document. A
    // conductor with zero loss keeps its line.
    if (mat_properties[k].conductivity == nullptr) continue;
    std::fprintf(stream, "         %4d      ", mat_properties[k].mat_id);
    std::fprintf(stream, value_format(), f * per_material[k]);
    std::fputc('\n', stream);
    json_add_heat(row++, mat_properties[k].mat_id, f * per_material[k]);
  }
  // The surface rows are only listed here. The final line is built from total and sources alone,
  // so sheet losses appear in it only if the caller included them in total.
  if (per_surface_material != nullptr)
    print_surface_material_losses(stream, per_surface_material, f);
  // Source losses are not multiplied by the symmetry factor: f = 4, total = 2 and sources = 1 give
  // 9, not 12.
  json_add_heat(row, 0, f * total + sources);
  std::fprintf(stream, "        Total      ");
  std::fprintf(stream, value_format(), f * total + sources);
  std::fprintf(stream, "\n\n");
}

double* electric_energy_per_material = nullptr;

// As with the magnetic tables, the old table is released first and at least one entry is
// requested, so null keeps meaning "not allocated".
void alloc_electric_energy() {
  free_electric_energy();
  electric_energy_per_material =
      double_calloc(static_cast<size_t>(no_mat_ids > 0 ? no_mat_ids : 1), __FILE__, __LINE__);
}

void free_electric_energy() { free_and_null(&electric_energy_per_material); }

// Without a permittivity the result is 0 and the field is never evaluated. Otherwise E of the
// present solution is taken at each Gauss point, and the global position is worked out only for a
// cylindrical tensor.
double element_electric_energy(const _V_ELEMENT* element) {
  const _MAT_PROPERTY* m = element->material.property;
  const _PROPERTY_TENSOR* eps = m != nullptr ? m->permittivity : nullptr;
  if (eps == nullptr) return 0.0;
  const _GAUSS_RULE& rule = element_rule(element);
  double energy = 0.0;
  for (int32_t g = 0; g < rule.point_count; ++g) {
    const double a = rule.coordinates[0][g], b = rule.coordinates[1][g], c = rule.coordinates[2][g];
    _ELEMENT_POINT_DATA rec;
    const double det = element_jacobian_det(element, a, b, c, &rec);
    double E[3], D[3], point[3] = {0.0, 0.0, 0.0};
    element_E_at_point(element, a, b, c, E);
    if (eps->cylindrical != 0) {
      MY_POINT p;
      element_local_to_global_ws(element, a, b, c, &p, &rec);
      point[0] = p.x, point[1] = p.y, point[2] = p.z;
    }
    // w_e = 1/2 E . D, D = eps E.
    apply_material_tensor(eps, E, point, D);
    energy += 0.5 * (E[0] * D[0] + E[1] * D[1] + E[2] * D[2]) * rule.weights[g] * std::fabs(det);
  }
  return energy;
}

double calculate_electric_energy(const _V_ELEMENT* elements, int32_t count) {
  // The table is allocated only when it is null, so its size must still match no_mat_ids on later
  // calls. Its values are replaced each time, not added to.
  if (electric_energy_per_material == nullptr) alloc_electric_energy();
  const int32_t materials = no_mat_ids > 0 ? no_mat_ids : 0;
  std::vector<double> sums(static_cast<size_t>(materials + 1), 0.0);
  per_material_pass(count, materials + 1, sums.data(), [&](int32_t i, double* slot) {
    const int32_t k = material_position(elements[i]);
    slot[k < 0 ? materials : k] += element_electric_energy(&elements[i]);
  });
  double total = 0.0;
  for (int32_t k = 0; k <= materials; ++k) total += sums[static_cast<size_t>(k)];
  for (int32_t k = 0; k < materials; ++k)
    electric_energy_per_material[k] = sums[static_cast<size_t>(k)];
  return total;
}

void print_total_electric_energy(FILE* stream, double total) {
  const double f = mesh_symmetry_factor != 0.0 ? mesh_symmetry_factor : 1.0;
  std::fprintf(stream, "\n*** Total electric energy in regions  **********************\n");
  std::fprintf(stream, "        MAT No.       energy (J) \n");
  // A linear dielectric stores as much co-energy as energy.
  int32_t row = 0;
  for (int32_t k = 0; k < no_mat_ids && electric_energy_per_material != nullptr; ++k) {
    const double w = f * electric_energy_per_material[k];
    json_add_electric_energy(row++, mat_properties[k].mat_id, {w, w});
    // The document row is already written at this point, so each material keeps its row number
    // there, while the listing shows only materials with a permittivity, even at zero energy.
    if (mat_properties[k].permittivity == nullptr) continue;
    std::fprintf(stream, "         %4d      ", mat_properties[k].mat_id);
    std::fprintf(stream, value_format(), w);
    std::fputc('\n', stream);
  }
  json_add_electric_energy(row, 0, {f * total, f * total});
  std::fprintf(stream, "         Total     ");
  std::fprintf(stream, value_format(), f * total);
  std::fprintf(stream, "\n\n");
}
