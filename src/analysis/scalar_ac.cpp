// The AC variant of the electro-static and conduction analyses (see
// scalar_system.h): one complex solve at the run's angular frequency, the
// phasor listing of the sources, and the post records at the output phases
// of "8_2_Calculation_Frequency", each the real field Re(X e^(j phase)).
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/scalar_analysis.h"
#include "analysis/scalar_records.h"
#include "analysis/scalar_system.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "io/solver_settings.h"
#include "io/time_axis.h"
#include "matrix/element_matrices.h"
#include "matrix/solve_dispatcher.h"
#include "matrix/sparse_matrix.h"
#include "mesh/meshed_model.h"
#include "property/mat_property.h"
#include "post/ac_averages.h"
#include "post/convergence_history.h"
#include "post/output_json.h"
#include "post/post_driver.h"
#include "solver/system_equation.h"
#include "solver/unconverged_solve.h"
#include "source/conduction_problem.h"
#include "source/field_sources.h"
#include "source/scalar_sources.h"
#include "time_function/time_function.h"

namespace {

using COMPLEX = std::complex<double>;
// Both scalar sources work on the one shared system. Its numbering, terms and unit loads must be
// filled, by the earlier phases or from their work files, before the solve below starts. The
// functions here read it and leave it unchanged.
_SCALAR_SYSTEM& sys = scalar_system;

// The position in the node array, counted from 0, and not the node's number in the mesh. The
// pointer must lead into the current model's array; nothing here checks it.
size_t node_index(const _NODE* node) { return static_cast<size_t>(node - nodes); }

COMPLEX phasor(const _FIELD_SOURCE* s) {
  double re = 0.0, im = 0.0;
  scalar_source_phasor(s, &re, &im);
  return {re, im};
}

const char* analysis_name() {
  return analysis_type.analysis_electric == 1 ? "electro-static" : "conduction";
}

// Entry (i, j) of the element's admittivity matrix K + j c K2.
COMPLEX admittivity(const double* K, const double* K2, int32_t i, int32_t j) {
  // The matrix is symmetric and holds one triangle, so an index pair above the diagonal is
  // swapped: (1, 3) reads the entry stored for (3, 1).
  const size_t at = static_cast<size_t>(i >= j ? packed_index(i, j) : packed_index(j, i));
  // Without a second matrix the entry is purely real. The frequency comes in here, through the
  // factor, so K2 itself does not depend on it.
  return {K[at], K2 != nullptr ? scalar_second_factor() * K2[at] : 0.0};
}

// The node phasors: held nodes from their sources, free ones from x (pairs).
std::vector<COMPLEX> node_phasors(const std::vector<double>& x) {
  // A node without terms keeps 0.
  std::vector<COMPLEX> phi(static_cast<size_t>(no_nodes), 0.0);
  // The given values are worked out once before the node loop, because many nodes of a surface
  // refer to the same one.
  std::vector<COMPLEX> given_value(sys.given.size());
  for (size_t g = 0; g < sys.given.size(); ++g)
    given_value[g] = sys.given[g].factor * phasor(field_source_at(sys.given[g].source));
  for (size_t i = 0; i < phi.size(); ++i)
    for (const _SCALAR_TERM* t = scalar_terms_begin(sys, i); t != scalar_terms_end(sys, i); ++t) {
      // The index means a given unknown or a free one, depending on the term's flag. Free unknowns
      // lie in x as pairs: unknown 3 has its real part in x[6] and its imaginary part in x[7]. A
      // zero x therefore leaves just the held part of the field, which solve_scalar_ac uses for
      // its right-hand side.
      const size_t u = static_cast<size_t>(t->unknown);
      phi[i] += t->coefficient * (t->given != 0 ? given_value[u] : COMPLEX{x[2 * u], x[2 * u + 1]});
    }
  return phi;
}

// The source phasors of the listing: potential and flow (the current of
// conduction, the charge of the electro-static kind) of every source.
struct AC_SOURCE_RESULT {
  // Both are indexed by the source's position in the source table, not by its SERIES_ID.
  std::vector<COMPLEX> potential, flow;
};

// Works from the node phasors alone: the element matrices give the node residual, the terms hand
// it to the sources that hold nodes, and the last loop fills in or replaces what each kind knows
// better from its own data.
AC_SOURCE_RESULT source_results(const std::vector<COMPLEX>& phi) {
  const size_t count = static_cast<size_t>(field_sources.count);
  // The node residual Y phi - b: what flows out of every held node.
  std::vector<COMPLEX> residual(static_cast<size_t>(no_nodes), 0.0);
  scalar_element_matrices([&](_NODE* const* element_nodes, int32_t nn, const double* K, const double* K2) {
    for (int32_t i = 0; i < nn; ++i)
      for (int32_t j = 0; j < nn; ++j)
        residual[node_index(element_nodes[i])] +=
            admittivity(K, K2, i, j) * phi[node_index(element_nodes[j])];
  });
  for (size_t k = 0; k < count; ++k) {
    const COMPLEX a = phasor(field_source_at(static_cast<int32_t>(k)));
    if (a == 0.0) continue;
    // The loads that volume sources put in are taken off, so that the residual of a held node is
    // what the holding source has to deliver and not the charge placed in the elements around it.
    scalar_source_vectors(static_cast<int32_t>(k), [&](_NODE* const* element_nodes, int32_t nn, const double* f) {
      for (int32_t i = 0; i < nn; ++i) residual[node_index(element_nodes[i])] -= a * f[i];
    });
  }
  AC_SOURCE_RESULT r{std::vector<COMPLEX>(count, 0.0), std::vector<COMPLEX>(count, 0.0)};
  // A tied node passes its residual on with its coefficient, the transpose of how it got its
  // value. Terms of free unknowns are passed over, since their equations balance in the solve.
  for (size_t i = 0; i < residual.size(); ++i)
    for (const _SCALAR_TERM* t = scalar_terms_begin(sys, i); t != scalar_terms_end(sys, i); ++t)
      if (t->given != 0)
        r.flow[static_cast<size_t>(sys.given[static_cast<size_t>(t->unknown)].source)] +=
            t->coefficient * residual[i];
  for (size_t k = 0; k < count; ++k) {
    const _FIELD_SOURCE* s = field_source_at(static_cast<int32_t>(k));
    const COMPLEX a = phasor(s);
    if (s->kind == SOURCE_EPOTSUF) {
      const auto* d = static_cast<const _EPOTSUF_DATA*>(s->kind_data);
      if (d->pot_or_charge != 0) {
        // A potential-given surface keeps the flow gathered from the residual above; its potential
        // is simply its own phasor.
        r.potential[k] = a;
      } else {
        // The floating nodes of a conductor share one unknown, so one node gives the potential of
        // the whole.
        r.potential[k] = phi[node_index(sys.surfaces[k].front()->nodes[0])];
        // Here the flow is prescribed and the potential is the result. Given per unit area, a
        // phasor of 5 on an area of 0.02 makes 0.1 in total.
        r.flow[k] = a * (d->charge_unit != 0 ? scalar_conductor_area(static_cast<int32_t>(k)) : 1.0);
      }
    } else if (s->kind == SOURCE_POTNODE) {
      const auto* d = static_cast<const _POTNODE_DATA*>(s->kind_data);
      double sum = 0.0;
      for (int32_t i = 0; i < d->count; ++i) sum += d->potentials[i].potential;
      // The listed potential is the plain mean over the entries: factors 1 and 3 with a phasor of
      // 2 give 4. An empty list gives 0 and no division.
      r.potential[k] = d->count > 0 ? a * (sum / d->count) : 0.0;
    } else if (s->kind == SOURCE_EPOTVOL) {
      // The volume mean takes a real field, so the real and the imaginary part go through it one
      // after the other. Both calls use amplitude 1 and give the same put_in, which does not
      // depend on the field; the phasor scales it afterwards.
      std::vector<double> part(phi.size());
      double mean_re = 0.0, mean_im = 0.0, put_in = 0.0;
      for (size_t i = 0; i < phi.size(); ++i) part[i] = phi[i].real();
      scalar_volume_source_result(s, 1.0, part, &mean_re, &put_in);
      for (size_t i = 0; i < phi.size(); ++i) part[i] = phi[i].imag();
      scalar_volume_source_result(s, 1.0, part, &mean_im, &put_in);
      r.potential[k] = {mean_re, mean_im};
      r.flow[k] = a * put_in;
    }
  }
  return r;
}

// The result lies within -180 to 180: the phasor -1 gives 180 and j gives 90. Zero has no
// direction and is listed with phase 0.
double degrees(COMPLEX z) { return z == 0.0 ? 0.0 : std::atan2(z.imag(), z.real()) * 180.0 / M_PI; }

// The phasors of the sources, once.
void print_phasors(FILE* out, const AC_SOURCE_RESULT& r) {
  const bool wide = post_wide != 0;
  std::fprintf(out, "***  Sources (phasors)  *************************************************\n");
  std::fprintf(out, "       ID No.      Potential(V)                      %s\n",
               analysis_type.analysis_electric == 2 ? "Current(A)" : "Charge(C)");
  std::fprintf(out, "                   real          imaginary           real          imaginary"
                    "     amplitude     phase(deg)\n");
  for (int32_t k = 0; k < field_sources.count; ++k) {
    const COMPLEX v = r.potential[static_cast<size_t>(k)], q = r.flow[static_cast<size_t>(k)];
    // Amplitude and phase in the last two columns are those of the flow; the potential is given by
    // its two parts alone.
    std::fprintf(out,
                 wide ? "       %5d       %16.8e  %16.8e      %16.8e  %16.8e  %16.8e  %10.4f\n"
                      : "       %5d       %12.5e  %12.5e      %12.5e  %12.5e  %12.5e  %10.4f\n",
                 static_cast<int32_t>(field_source_at(k)->series_id), v.real(), v.imag(), q.real(),
                 q.imag(), std::abs(q), degrees(q));
  }
  std::fprintf(out, "\n\n");
}

// The sources at one output phase, Re(X e^(j phase)), in the rows of the
// static listing.
void print_phase_sources(FILE* out, const AC_SOURCE_RESULT& r, COMPLEX turn) {
  const bool wide = post_wide != 0;
  std::fprintf(out, "***  Sources   *********************************************************\n");
  std::fprintf(out, analysis_type.analysis_electric == 2
                        ? "       ID No.      Potential(V)         Current(A) \n"
                        : "       ID No.      Potential(V)         Charge(C) \n");
  // Multiplying by the turn and taking the real part gives the value at that phase: a phasor 2j at
  // 90 degrees, where the turn is j, gives -2.
  for (int32_t k = 0; k < field_sources.count; ++k)
    std::fprintf(out, wide ? "       %5d       %16.8e      %16.8e\n" : "       %5d       %12.5e      %12.5e\n",
                 static_cast<int32_t>(field_source_at(k)->series_id),
                 (r.potential[static_cast<size_t>(k)] * turn).real(),
                 (r.flow[static_cast<size_t>(k)] * turn).real());
  std::fprintf(out, "\n\n");
}

// AVERAGE: one step at the time of a period in place of the phases: the
// phasors, the cycle-average Joule loss per material and, with HEAT, its
// record per element. The result document keeps the frequency in place of
// the time, as the averages of the magnetic AC runs do.
void print_cycle_averages(FILE* out, const std::vector<COMPLEX>& phi, const AC_SOURCE_RESULT& r) {
  const double omega = frequency->angular_frequency;
  // The banner shows this period as the step's time. The angular frequency must not be 0.
  const double period = 2.0 * M_PI / omega;
  const bool heat_record = post_data_format != 0 && post_file_heat != 0;
  // Laid out for volume elements, thin conductors and shell coils together. The sums below read
  // the volume elements, which come first.
  std::vector<double> heat(static_cast<size_t>(no_v_elements) + static_cast<size_t>(no_thin_conductors) +
                               static_cast<size_t>(no_shell_coils) + 1,
                           0.0);
  std::vector<double> re(phi.size()), im(phi.size());
  for (size_t i = 0; i < phi.size(); ++i) re[i] = phi[i].real(), im[i] = phi[i].imag();
  scalar_cycle_average_joule_heat(re.data(), im.data(), heat.data());
  std::vector<double> per_material(static_cast<size_t>(no_mat_ids + no_smat_ids) + 1, 0.0);
  double total = 0.0;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _MAT_PROPERTY* m = v_elements[i].material.property;
    // The material's index is its distance from the start of the property table. An element
    // without a property gets -1: it belongs to no material row but still counts in the total.
    const int64_t k = m != nullptr && mat_properties != nullptr ? m - mat_properties : -1;
    if (k >= 0 && k < no_mat_ids) per_material[static_cast<size_t>(k)] += heat[static_cast<size_t>(i)];
    total += heat[static_cast<size_t>(i)];
  }
  json_set_post_data_list();
  // An angular frequency of 314.16 is stored as about 50.
  json_add_step_time(1, omega / (2.0 * M_PI));
  if (out != nullptr) {
    print_step_banner(out, 1, period);
    if (field_sources.count > 0) print_phasors(out, r);
    print_average_joule_loss(out, total, 0.0, per_material.data());
    std::fflush(out);
  }
  for (int32_t k = 0; k < field_sources.count; ++k) {
    const COMPLEX v = r.potential[static_cast<size_t>(k)], q = r.flow[static_cast<size_t>(k)];
    json_add_electrostatic_phasor(k + 1, v.real(), v.imag(), q.real(), q.imag());
  }
  if (heat_record) write_scalar_average_heat(1, period, heat.data());
  write_output_json();
}

}  // namespace

// The AC flag alone is not enough: the static flag must be 0 and one of the electric kinds chosen,
// so a heat-conduction run gives false.
bool scalar_ac_variant() {
  const _ANALYSIS_TYPE& a = analysis_type;
  return a.analysis_ac != 0 && a.analysis_static == 0 && a.analysis_electric != 0;
}

// Conduction uses sigma + j w eps, hence w. The electro-static kind divides that by j w, giving
// eps - j sigma / w, hence -1/w, so that its right-hand side stays a charge. At w = 314.16 the
// factors are 314.16 and about -0.00318.
double scalar_second_factor() {
  const double w = frequency->angular_frequency;
  return analysis_type.analysis_electric == 2 ? w : -1.0 / w;
}

// Gives amplitude times e^(j phase) with the phase in radians: amplitude 10 at pi/2 gives 0 and
// 10. A source without a time function is off.
void scalar_source_phasor(const _FIELD_SOURCE* source, double* re, double* im) {
  const _TIME_FUNCTION* f = source->time_function;
  *re = f == nullptr ? 0.0 : f->amplitude * std::cos(f->phase);
  *im = f == nullptr ? 0.0 : f->amplitude * std::sin(f->phase);
}

void solve_scalar_ac() {
  const size_t n = static_cast<size_t>(sys.n);
  // Real and imaginary parts alternate, the same pair layout as the values of the complex matrix.
  std::vector<double> rhs(2 * n, 0.0), x(2 * n, 0.0);
  for (int32_t k = 0; k < field_sources.count; ++k) {
    const COMPLEX a = phasor(field_source_at(k));
    const std::vector<double>& b = sys.unit_loads[static_cast<size_t>(k)];
    for (size_t i = 0; i < n; ++i) {
      rhs[2 * i] += a.real() * b[i];
      rhs[2 * i + 1] += a.imag() * b[i];
    }
  }
  // The held potentials move to the right-hand side: b_f -= Y_fg phi_g.
  const std::vector<COMPLEX> held = node_phasors(x);
  // This needs x still at zero, so that the held phasors carry the given values and nothing of a
  // solution. It must therefore stay ahead of the solve.
  scalar_element_matrices([&](_NODE* const* element_nodes, int32_t nn, const double* K, const double* K2) {
    for (int32_t i = 0; i < nn; ++i) {
      const size_t ni = node_index(element_nodes[i]);
      for (const _SCALAR_TERM* t = scalar_terms_begin(sys, ni); t != scalar_terms_end(sys, ni); ++t) {
        // A given unknown has no equation, so rows are made for free unknowns alone.
        if (t->given != 0) continue;
        const size_t a = static_cast<size_t>(t->unknown);
        for (int32_t j = 0; j < nn; ++j) {
          const COMPLEX h = held[node_index(element_nodes[j])];
          if (h == 0.0) continue;
          const COMPLEX y = t->coefficient * admittivity(K, K2, i, j) * h;
          rhs[2 * a] -= y.real();
          rhs[2 * a + 1] -= y.imag();
        }
      }
    }
  });
  json_start_convergence_history(false);
  open_scalar_solutions();
  _SPARSE_MATRIX* matrix = scalar_sparse_matrix();
  _SYSTEM_EQUATION* system = nullptr;
  try {
    system = create_system_equation_for(matrix, 0);
    // The run's own convergence limit is taken when it is positive; otherwise 1e-8 applies.
    _CG_ITERATION settings = node_problem_settings(
        cg_iteration != nullptr && cg_iteration->iccg_conv > 0.0 ? cg_iteration->iccg_conv : 1e-8);
    _SOLVE_RESULT result{};
    solve_sparse_system(matrix, rhs.data(), x.data(), system, &settings, &result);
    // The single solve enters the history as step 1 at time 0.
    json_add_convergence_step(1, 0.0);
    _CONVERGENCE_LISTS lists;
    lists.converged.push_back(result.converged != 0);
    lists.iterations.push_back(result.iterations);
    lists.residuals.push_back(result.residual);
    json_add_convergence_record(&lists);
    if (result.converged == 0)
      note_unconverged_solve(std::string("The AC ") + analysis_name() + " solve", "residual",
                             result.residual, result.iterations, settings.iccg_conv,
                             "Raise the iteration limit or check that every part of the model "
                             "is held by a potential.");
  } catch (...) {
    // Matrix and equation are plain pointers, so they are released here before the failure is
    // passed on, and once more on the normal way out.
    free_system_equation(&system);
    free_sparse_matrix(&matrix);
    throw;
  }
  free_system_equation(&system);
  free_sparse_matrix(&matrix);
  write_scalar_ac_solution(x);
  close_scalar_solutions();
  write_convergence_history_json();
}

void print_scalar_ac_results() {
  // The field is rebuilt from the stored solution, so the listing does not need the solve to have
  // run in the same job.
  const std::vector<COMPLEX> phi = node_phasors(read_scalar_ac_solution());
  const AC_SOURCE_RESULT r = source_results(phi);
  for (int32_t k = 0; k < field_sources.count; ++k) {
    _FIELD_SOURCE* s = field_source_at(k);
    // The source records keep the real parts, the field at phase 0.
    if (s->kind == SOURCE_EPOTSUF) {
      auto* d = static_cast<_EPOTSUF_DATA*>(s->kind_data);
      d->charge = r.flow[static_cast<size_t>(k)].real();
      d->potential = r.potential[static_cast<size_t>(k)].real();
    } else if (s->kind == SOURCE_POTNODE) {
      auto* d = static_cast<_POTNODE_DATA*>(s->kind_data);
      d->charge = r.flow[static_cast<size_t>(k)].real();
      d->potential = r.potential[static_cast<size_t>(k)].real();
    }
  }
  FILE* out = output_file != nullptr ? output_file->stream : nullptr;
  // The averages take the place of the output phases, and they write the result document
  // themselves.
  if (post_average != 0) {
    print_cycle_averages(out, phi, r);
    return;
  }
  // Every output phase is a step of the result documents: the sources at
  // Re(X e^(j phase)) there, and their phasors once.
  json_set_post_data_list();
  const double omega = frequency->angular_frequency;
  // The phases are set in degrees and used in radians from here on.
  const double last = post_last_phase * M_PI / 180.0;
  const double interval = post_phase_interval * M_PI / 180.0;
  std::vector<double> times;
  std::vector<std::vector<double>> fields;
  for (double p = post_initial_phase * M_PI / 180.0; phase_in_range(p, last); p += interval) {
    const COMPLEX turn = std::polar(1.0, p);
    // The phase is turned into a time within the period: 90 degrees at 50 Hz is 0.005 s.
    times.push_back(p / omega);
    if (out != nullptr) {
      print_step_banner(out, static_cast<int32_t>(times.size()), times.back());
      if (times.size() == 1 && field_sources.count > 0) print_phasors(out, r);
      if (field_sources.count > 0) print_phase_sources(out, r, turn);
    }
    // A full node field is kept for each phase, so this is done just when result files are asked
    // for.
    if (post_data_format != 0) {
      fields.emplace_back(phi.size());
      for (size_t i = 0; i < phi.size(); ++i) fields.back()[i] = (phi[i] * turn).real();
    }
    for (int32_t k = 0; k < field_sources.count; ++k)
      json_add_electrostatic_value(k + 1, static_cast<int32_t>(field_source_at(k)->series_id),
                                   (r.potential[static_cast<size_t>(k)] * turn).real(),
                                   (r.flow[static_cast<size_t>(k)] * turn).real());
    // A phase interval that does not advance would never leave the loop.
    if (!(interval > 0.0)) break;
  }
  for (int32_t k = 0; k < field_sources.count; ++k) {
    const COMPLEX v = r.potential[static_cast<size_t>(k)], q = r.flow[static_cast<size_t>(k)];
    json_add_electrostatic_phasor(k + 1, v.real(), v.imag(), q.real(), q.imag());
  }
  if (out != nullptr) std::fflush(out);
  for (size_t i = 0; i < times.size(); ++i) json_add_step_time(static_cast<int32_t>(i) + 1, times[i]);
  // Without result files the document is written here; otherwise write_scalar_post_records
  // finishes the output.
  if (post_data_format == 0) {
    write_output_json();
    return;
  }
  // The steps point into the vectors of fields, which must stay unchanged until the records are
  // written.
  std::vector<_SCALAR_POST_STEP> steps;
  for (size_t i = 0; i < fields.size(); ++i)
    steps.push_back({static_cast<int32_t>(i) + 1, times[i], fields[i].data()});
  write_scalar_post_records(steps);
}
