// Numbering, assembly, solution and listing of the scalar-potential
// analyses (see scalar_analysis.h).
#include "analysis/scalar_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/scalar_kernels.h"
#include "analysis/scalar_records.h"
#include "analysis/scalar_system.h"
#include "basic/allocation.h"
#include "basic/failure.h"
#include "basic/fnv_digest.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/initial_conditions.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "io/solver_settings.h"
#include "io/time_axis.h"
#include "matrix/element_matrices.h"
#include "matrix/matrix_profile.h"
#include "matrix/solve_dispatcher.h"
#include "matrix/sparse_matrix.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "post/convergence_history.h"
#include "post/h5_writer.h"
#include "post/heat_records.h"
#include "post/output_json.h"
#include "post/post_driver.h"
#include "post/output_step.h"
#include "post/post_files.h"
#include "post/velmo_writer.h"
#include "property/mat_property.h"
#include "solver/system_equation.h"
#include "solver/unconverged_solve.h"
#include "source/conduction_problem.h"
#include "source/field_sources.h"
#include "source/scalar_sources.h"
#include "time_function/time_function.h"

namespace {

// Marks a node or source without an unknown of the kind asked for. Unknowns count from 0, so 0
// itself is a valid index.
constexpr int32_t NONE = SCALAR_NONE;
using GIVEN_VALUE = _SCALAR_GIVEN;

// One listed step, made by step_result. Its vectors run over the source positions, so a row of the
// listing is found by the source's index.
struct STEP_RESULT {
  int32_t step;
  double time;
  std::vector<double> source_potential;  // per source position
  std::vector<double> source_flow;       // charge, current or heat per source position
  // Left empty when no result files are asked for, as it is as long as the node table.
  std::vector<double> phi;               // node values, for the post records
};

// A reference to the shared system, which the AC solve uses under the same name; a change made
// here is seen there.
_SCALAR_SYSTEM& sys = scalar_system;
// The steps of the post-processing, from "solutions".
std::vector<STEP_RESULT> results;

// Null when the run has no listing file, so callers test it before they print.
FILE* listing() { return output_file != nullptr ? output_file->stream : nullptr; }

// The thermal flag is tested first; among the electric kinds every value other than 1 is named
// conduction.
const char* analysis_name() {
  if (analysis_type.analysis_thermal != 0) return "steady heat-conduction";
  return analysis_type.analysis_electric == 1 ? "electro-static" : "conduction";
}

size_t node_index(const _NODE* node) { return static_cast<size_t>(node - nodes); }

std::string source_name(const _FIELD_SOURCE* s) {
  return std::string(source_kind_name(s->kind)) + " SERIES_ID " + std::to_string(s->series_id);
}

// Leaves out the four special kinds of surface element. A SMAT_ID that appears on these alone
// therefore counts as missing in surface_of.
bool plain_surface(const _S_ELEMENT& s) {
  return s.kind != S_KIND_IMPEDANCE && s.kind != S_KIND_GAP && s.kind != S_KIND_THIN_CONDUCTOR &&
         s.kind != S_KIND_SHELL_COIL;
}

// The result is never empty, which lets callers take its first element unchecked. It points into
// the input surface elements, so that table must stay in place as long as sys.surfaces is used.
std::vector<const _S_ELEMENT*> surface_of(const _FIELD_SOURCE* s, int32_t smat_id) {
  std::vector<const _S_ELEMENT*> found;
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT& e = input_s_elements[i];
    if (plain_surface(e) && e.material.code == smat_id) found.push_back(&e);
  }
  if (found.empty())
    fail_logic_error(source_name(s) + ": SMAT_ID " + std::to_string(smat_id) +
                     " is on no surface element of the mesh. Give the SMAT_ID of the surface "
                     "elements that form the surface.\n");
  return found;
}

double amplitude(const _FIELD_SOURCE* s, double t) { return scalar_source_amplitude(s, t); }

// The tensor of the analysis: permittivity (STATIC 2), conductivity
// (STATIC 3), thermal conductivity (STATIC 4, kept in the permittivity slot).
const _PROPERTY_TENSOR* element_tensor(const _V_ELEMENT* e) {
  // An element without a property has no tensor and so stays outside the analysis.
  const _MAT_PROPERTY* m = e->material.property;
  if (m == nullptr) return nullptr;
  return analysis_type.analysis_electric == 2 ? m->conductivity : m->permittivity;
}

bool tensor_is_zero(const _PROPERTY_TENSOR* P) {
  // An anisotropic tensor counts as present without a look at its entries; an isotropic one is
  // absent at exactly 0.
  return P == nullptr || (P->anisotropic == 0 && P->value == 0.0);
}

// The AC variant's second tensor: the permittivity of conduction, the
// conductivity of the electro-static kind; none in static runs.
const _PROPERTY_TENSOR* second_tensor(const _V_ELEMENT* e) {
  const _MAT_PROPERTY* m = e->material.property;
  if (m == nullptr || !scalar_ac_variant()) return nullptr;
  return analysis_type.analysis_electric == 2 ? m->permittivity : m->conductivity;
}

// One of the two tensors is enough. In an AC conduction run an insulator with a permittivity and
// no conductivity takes part, while the static run leaves it out.
bool in_analysis(const _V_ELEMENT* e) {
  return !tensor_is_zero(element_tensor(e)) || !tensor_is_zero(second_tensor(e));
}

// Every given unknown of a source: hold the node at it unless the node is
// already held (the first source keeps a node it shares with a later one).
void hold_node(const _NODE* node, int32_t g) {
  // A given unknown that finds all its nodes taken stays in sys.given but gathers no flow.
  int32_t& slot = sys.given_of[node_index(node)];
  if (slot == NONE) slot = g;
}

// Finds the surface of each surface source and opens a given unknown for those with a prescribed
// value. Floating conductors and heat-transfer faces have their surfaces stored here as well, but
// hold no node.
void hold_surfaces() {
  const int32_t count = field_sources.count;
  sys.surfaces.assign(static_cast<size_t>(count), {});
  sys.floating_of.assign(static_cast<size_t>(count), NONE);
  for (int32_t k = 0; k < count; ++k) {
    _FIELD_SOURCE* s = field_source_at(k);
    if (s->kind == SOURCE_EPOTSUF) {
      auto* d = static_cast<_EPOTSUF_DATA*>(s->kind_data);
      sys.surfaces[static_cast<size_t>(k)] = surface_of(s, d->smat_id);
      // A floating conductor gets its unknown later, in number_scalar_unknowns, once it is known
      // which nodes are still free.
      if (d->pot_or_charge == 0) continue;
      // The index is taken before the entry is added, so it is the position that the new entry
      // gets.
      const int32_t g = static_cast<int32_t>(sys.given.size());
      // Factor 1: the whole surface takes the amplitude of the source as it is.
      sys.given.push_back({k, 1.0});
      for (const _S_ELEMENT* e : sys.surfaces[static_cast<size_t>(k)])
        for (int32_t j = 0; j < e->type->node_count; ++j) hold_node(e->nodes[j], g);
    } else if (s->kind == SOURCE_TEMPSUF) {
      auto* d = static_cast<_TEMPSUF_DATA*>(s->kind_data);
      sys.surfaces[static_cast<size_t>(k)] = surface_of(s, d->smat_id);
      // A heat-transfer face leaves its temperature open. It comes in through a face matrix and a
      // load instead.
      if (d->type != TEMPSUF_GIVEN) continue;
      const int32_t g = static_cast<int32_t>(sys.given.size());
      sys.given.push_back({k, 1.0});
      for (const _S_ELEMENT* e : sys.surfaces[static_cast<size_t>(k)])
        for (int32_t j = 0; j < e->type->node_count; ++j) hold_node(e->nodes[j], g);
    }
  }
}

// POTNODE entries: each node its own given unknown, so that any number of
// sources keep their couplings apart.
void hold_potnode_entries() {
  // For a node number that occurs twice, the first node is the one found.
  std::unordered_map<int32_t, const _NODE*> by_id;
  for (int32_t i = 0; i < no_nodes; ++i) by_id.emplace(nodes[i].number, &nodes[i]);
  for (int32_t k = 0; k < field_sources.count; ++k) {
    _FIELD_SOURCE* s = field_source_at(k);
    if (s->kind != SOURCE_POTNODE) continue;
    auto* d = static_cast<_POTNODE_DATA*>(s->kind_data);
    std::vector<unsigned char> on_surface;
    if (d->smat_id > 0) {
      // One flag per node turns the check of each entry into a single lookup, however large the
      // surface is.
      on_surface.assign(static_cast<size_t>(no_nodes), 0);
      for (const _S_ELEMENT* e : surface_of(s, d->smat_id))
        for (int32_t j = 0; j < e->type->node_count; ++j) on_surface[node_index(e->nodes[j])] = 1;
    }
    for (int32_t i = 0; i < d->count; ++i) {
      const auto it = by_id.find(d->potentials[i].node_id);
      const bool found = it != by_id.end() &&
                         (d->smat_id == 0 || on_surface[node_index(it->second)] != 0);
      if (!found)
        fail_logic_error(source_name(s) + ": node " + std::to_string(d->potentials[i].node_id) +
                         (d->smat_id > 0 ? " is not on SMAT_ID " + std::to_string(d->smat_id)
                                         : std::string(" is not in the mesh")) +
                         ". Give the ids of mesh nodes in NODE_IDS.\n");
      const int32_t g = static_cast<int32_t>(sys.given.size());
      // The entry's potential becomes the factor on the source's amplitude: entries 1 and 3 at
      // amplitude 2 hold their nodes at 2 and 6.
      sys.given.push_back({k, d->potentials[i].potential});
      hold_node(it->second, g);
    }
  }
}

// The elements of EPOTVOL and HEATVOL sources must be in the mesh.
void check_volume_sources() {
  // The later passes look elements up by id and count on finding them, so a missing one is
  // reported here by source and number.
  std::unordered_map<int32_t, int32_t> ids;
  for (int32_t i = 0; i < no_v_elements; ++i) ids.emplace(v_elements[i].number, i);
  for (int32_t k = 0; k < field_sources.count; ++k) {
    const _FIELD_SOURCE* s = field_source_at(k);
    std::vector<int32_t> wanted;
    if (s->kind == SOURCE_EPOTVOL) {
      const auto* d = static_cast<const _EPOTVOL_DATA*>(s->kind_data);
      for (int32_t i = 0; i < d->count; ++i) wanted.push_back(d->charges[i].elem_id);
    } else if (s->kind == SOURCE_HEATVOL) {
      const auto* d = static_cast<const _HEATVOL_DATA*>(s->kind_data);
      for (int32_t i = 0; i < d->count; ++i) wanted.push_back(d->heats[i].elem_id);
    }
    // Stops at the first missing id. Entries of value 0 are checked too.
    for (int32_t id : wanted)
      if (ids.find(id) == ids.end())
        fail_logic_error(source_name(s) + ": element " + std::to_string(id) +
                         " is not in the mesh. Give the ids of volume elements in ELEM_IDS.\n");
  }
}

// Writes each pair into the row of the larger index and leaves the diagonal to build_pattern. The
// clique 4, 1, 7 puts 1 into row 4 and both 4 and 1 into row 7. Repeats from neighbouring elements
// are removed later.
void add_pairs(const std::vector<int32_t>& clique) {
  for (int32_t a : clique)
    for (int32_t b : clique)
      if (b < a) sys.rows[static_cast<size_t>(a)].push_back(b);
}

// The free unknowns of the nodes, each once, into clique (cleared first).
void clique_of(_NODE* const* element_nodes, int32_t count, std::vector<int32_t>& clique) {
  // The caller's vector is reused from element to element, which saves an allocation each time.
  clique.clear();
  for (int32_t j = 0; j < count; ++j) {
    const size_t node = node_index(element_nodes[j]);
    // A tied node can bring in several unknowns, and several nodes can share one, so the clique
    // may be longer or shorter than the node list.
    for (const _SCALAR_TERM* t = scalar_terms_begin(sys, node); t != scalar_terms_end(sys, node); ++t)
      if (t->given == 0 && std::find(clique.begin(), clique.end(), t->unknown) == clique.end())
        clique.push_back(t->unknown);
  }
}

// Fixes which entries the matrix has before any value is added. It must visit every set of nodes
// that for_each_element_pair later hands to scatter_matrix, or an entry would be missing there.
void build_pattern() {
  sys.rows.assign(static_cast<size_t>(sys.n), {});
  std::vector<int32_t> clique;
  clique.reserve(MAX_ELEMENT_NODES);
  for (const _V_ELEMENT* e : sys.elements) {
    clique_of(e->nodes, e->type->node_count, clique);
    add_pairs(clique);
  }
  // The heat-transfer faces add matrices of their own, so their node pairs belong to the pattern
  // too.
  for (int32_t k = 0; k < field_sources.count; ++k) {
    const _FIELD_SOURCE* s = field_source_at(k);
    if (s->kind != SOURCE_TEMPSUF ||
        static_cast<const _TEMPSUF_DATA*>(s->kind_data)->type != TEMPSUF_TRANSFER)
      continue;
    for (const _S_ELEMENT* e : sys.surfaces[static_cast<size_t>(k)]) {
      clique_of(e->nodes, e->type->node_count, clique);
      add_pairs(clique);
    }
  }
  sys.row_start.assign(static_cast<size_t>(sys.n) + 1, 0);
  sys.columns.clear();
  for (int32_t i = 0; i < sys.n; ++i) {
    std::vector<int32_t>& row = sys.rows[static_cast<size_t>(i)];
    // Sorting brings repeated columns together so that unique can drop them, and it leaves the row
    // in rising order.
    std::sort(row.begin(), row.end());
    row.erase(std::unique(row.begin(), row.end()), row.end());
    sys.row_start[static_cast<size_t>(i)] = static_cast<int32_t>(sys.columns.size());
    // Columns are stored counting from 1 while row starts count from 0. Row 2 with neighbours 0
    // and 1 is stored as 1, 2, 3.
    for (int32_t c : row) sys.columns.push_back(c + 1);
    // The diagonal closes its row. It is larger than the other columns of the lower triangle, so
    // the order still rises, and a row without neighbours has this one entry.
    sys.columns.push_back(i + 1);
  }
  // The extra last entry is the total count, so a row's length is the difference of two
  // neighbouring starts for the last row as well.
  sys.row_start[static_cast<size_t>(sys.n)] = static_cast<int32_t>(sys.columns.size());
}

// K over nodes, its free pairs into values; the free-given pairs move to
// the right-hand side when a step is solved (b_f -= K_fg g).
// A node's value is a sum of terms, so K enters as T^T K T.
void scatter_matrix(_NODE* const* element_nodes, int32_t nn, const double* K, std::vector<double>& values) {
  for (int32_t i = 0; i < nn; ++i) {
    const size_t ni = node_index(element_nodes[i]);
    for (const _SCALAR_TERM* ti = scalar_terms_begin(sys, ni); ti != scalar_terms_end(sys, ni); ++ti) {
      // Given unknowns have no row of their own in the system.
      if (ti->given != 0) continue;
      const int32_t a = ti->unknown;
      for (int32_t j = 0; j < nn; ++j) {
        const size_t nj = node_index(element_nodes[j]);
        for (const _SCALAR_TERM* tj = scalar_terms_begin(sys, nj); tj != scalar_terms_end(sys, nj); ++tj) {
          const int32_t b = tj->unknown;
          // The lower triangle is all that is stored. A pair with b above a is met again with the
          // roles of i and j swapped, and is added then.
          if (tj->given != 0 || b > a) continue;
          // Two nodes of one floating unknown meet on its diagonal from both
          // sides, as (i, j) and (j, i).
          const double v = ti->coefficient * tj->coefficient * K[i >= j ? packed_index(i, j) : packed_index(j, i)];
          // The search works on columns counted from 1, hence the shift of both indices. The
          // values must have the length of sys.columns, and the pattern must be built first.
          values[static_cast<size_t>(
              locate_matrix_entry(a + 1, b + 1, sys.row_start.data(), sys.columns.data()))] += v;
        }
      }
    }
  }
}

// Adds the element vector f over its nodes into the free load.
void scatter_load(_NODE* const* element_nodes, int32_t nn, const double* f, std::vector<double>& b) {
  // The counterpart of scatter_matrix for a load: a tied node passes its share on to each of its
  // free unknowns with the term's coefficient. Shares of given unknowns are dropped, since no
  // equation takes them.
  for (int32_t i = 0; i < nn; ++i) {
    const size_t node = node_index(element_nodes[i]);
    for (const _SCALAR_TERM* t = scalar_terms_begin(sys, node); t != scalar_terms_end(sys, node); ++t)
      if (t->given == 0) b[static_cast<size_t>(t->unknown)] += t->coefficient * f[i];
  }
}

// visit(nodes, count, K, K2): K2 the second block of the AC variant, null
// in static runs and on heat-transfer faces.
template <typename F>
void for_each_element_pair(F visit) {
  // Room for one packed triangle, 36 values for an element of 8 nodes. Both buffers are
  // overwritten for each element, so a visitor has to copy what it wants to keep.
  double K[MAX_ELEMENT_NODES * (MAX_ELEMENT_NODES + 1) / 2];
  double K2[MAX_ELEMENT_NODES * (MAX_ELEMENT_NODES + 1) / 2];
  const bool ac = scalar_ac_variant();
  // Volume elements come first, then the faces source by source. The digest of the model depends
  // on this order, so a change here makes stored digests differ.
  for (const _V_ELEMENT* e : sys.elements) {
    scalar_element_matrix(e, element_tensor(e), K);
    // The second matrix is made on the same element and nodes as the first, so a visitor can use
    // one index for both.
    if (ac) scalar_element_matrix(e, second_tensor(e), K2);
    visit(e->nodes, e->type->node_count, K, ac ? K2 : nullptr);
  }
  for (int32_t k = 0; k < field_sources.count; ++k) {
    const _FIELD_SOURCE* s = field_source_at(k);
    if (s->kind != SOURCE_TEMPSUF) continue;
    const auto* d = static_cast<const _TEMPSUF_DATA*>(s->kind_data);
    if (d->type != TEMPSUF_TRANSFER) continue;
    // Heat transfer adds h times the surface mass matrix, which couples the nodes of the face to
    // one another.
    for (const _S_ELEMENT* e : sys.surfaces[static_cast<size_t>(k)]) {
      surface_mass_matrix(e, d->transfer_coeff, K);
      visit(e->nodes, e->type->node_count, K, static_cast<const double*>(nullptr));
    }
  }
}

template <typename F>
void for_each_element_matrix(F visit) {
  // For callers that work with the first matrix alone, such as the static solve.
  for_each_element_pair([&](_NODE* const* element_nodes, int32_t nn, const double* K, const double*) {
    visit(element_nodes, nn, K);
  });
}

// The element vectors of a volume or heat-transfer source at amplitude 1,
// handed to visit(element nodes, count, f); the first entry of an element
// id is the one used.
template <typename F>
void for_each_source_vector(int32_t k, F visit) {
  // Potential-given surfaces, floating conductors, POTNODE entries and temperature-given surfaces
  // have no element vector, and for them visit is not called.
  const _FIELD_SOURCE* s = field_source_at(k);
  double f[MAX_ELEMENT_NODES];
  if (s->kind == SOURCE_EPOTVOL || s->kind == SOURCE_HEATVOL) {
    // The map is built anew on every call, so a caller in a loop over steps pays for it each time.
    std::unordered_map<int32_t, const _V_ELEMENT*> by_id;
    for (int32_t i = 0; i < no_v_elements; ++i) by_id.emplace(v_elements[i].number, &v_elements[i]);
    std::unordered_map<int32_t, bool> seen;
    auto volume_load = [&](int32_t id, double value, bool total) {
      // The id is marked before the value is tested, so a first entry of 0 still shuts out a later
      // entry of the same element.
      if (!seen.emplace(id, true).second || value == 0.0) return;
      // The lookup relies on check_volume_sources having found every id in the mesh; an unknown id
      // would throw here.
      const _V_ELEMENT* e = by_id.at(id);
      // A total is spread evenly over the element: 6 in a volume of 2 gives a density of 3. The
      // element volumes must have been computed before.
      element_load_vector(e, total ? value / e->volume : value, f);
      visit(e->nodes, e->type->node_count, f);
    };
    if (s->kind == SOURCE_EPOTVOL) {
      const auto* d = static_cast<const _EPOTVOL_DATA*>(s->kind_data);
      for (int32_t i = 0; i < d->count; ++i)
        volume_load(d->charges[i].elem_id, d->charges[i].charge, d->charge_unit == 0);
    } else {
      const auto* d = static_cast<const _HEATVOL_DATA*>(s->kind_data);
      for (int32_t i = 0; i < d->count; ++i)
        volume_load(d->heats[i].elem_id, d->heats[i].heat, d->type == 1);
    }
  } else if (s->kind == SOURCE_TEMPSUF) {
    const auto* d = static_cast<const _TEMPSUF_DATA*>(s->kind_data);
    if (d->type != TEMPSUF_TRANSFER) return;
    for (const _S_ELEMENT* e : sys.surfaces[static_cast<size_t>(k)]) {
      // The outside temperature acts as a load of h times T_out per area: 10 times 300 gives 3000.
      // The part with the unknown temperature is in the face matrix.
      surface_load_vector(e, d->transfer_coeff * d->out_temperature, f);
      visit(e->nodes, e->type->node_count, f);
    }
  }
}

void build_unit_loads() {
  const size_t n = static_cast<size_t>(sys.n);
  // One full vector per source at amplitude 1. A step then needs just a weighted sum of these,
  // however the amplitudes change.
  sys.unit_loads.assign(static_cast<size_t>(field_sources.count), std::vector<double>(n, 0.0));
  for (int32_t k = 0; k < field_sources.count; ++k) {
    const _FIELD_SOURCE* s = field_source_at(k);
    std::vector<double>& b = sys.unit_loads[static_cast<size_t>(k)];
    for_each_source_vector(k, [&](_NODE* const* element_nodes, int32_t nn, const double* f) {
      scatter_load(element_nodes, nn, f, b);
    });
    if (s->kind == SOURCE_EPOTSUF) {
      const auto* d = static_cast<const _EPOTSUF_DATA*>(s->kind_data);
      // A given potential loads the system through the held values at solve time, not through this
      // vector.
      if (d->pot_or_charge != 0) continue;
      // The floating conductor's charge enters its one unknown; per unit
      // area it is spread over the conductor's area.
      double area = 0.0;
      for (const _S_ELEMENT* e : sys.surfaces[static_cast<size_t>(k)]) area += surface_area(e);
      // The index is that of the conductor's shared unknown, so the numbering must have run. A
      // charge of 2 per unit area on an area of 0.5 becomes 1 once the amplitude is applied.
      b[static_cast<size_t>(sys.floating_of[static_cast<size_t>(k)])] +=
          d->charge_unit != 0 ? area : 1.0;
    }
  }
}

// The amplitude that scales a source's unit load: the surface terms of
// heat transfer do not follow a time function.
double load_scale(const _FIELD_SOURCE* s, double t) {
  if (s->kind == SOURCE_TEMPSUF) return 1.0;
  // The other sources follow their time function.
  return amplitude(s, t);
}

// Node values of step t from the free solution x.
void node_values(const std::vector<double>& x, double t, std::vector<double>& phi) {
  // A node outside the analysis has no terms and is listed with 0.
  phi.assign(static_cast<size_t>(no_nodes), 0.0);
  // Each given value is evaluated once for the step and then shared by all nodes that refer to it.
  std::vector<double> given_value(sys.given.size());
  for (size_t g = 0; g < sys.given.size(); ++g)
    given_value[g] = sys.given[g].factor * amplitude(field_source_at(sys.given[g].source), t);
  // With x at zero the sum holds just the given part; the solve uses this for the right-hand side,
  // and the listing passes the real solution.
  for (size_t i = 0; i < phi.size(); ++i)
    for (const _SCALAR_TERM* term = scalar_terms_begin(sys, i); term != scalar_terms_end(sys, i); ++term)
      phi[i] += term->coefficient * (term->given != 0 ? given_value[static_cast<size_t>(term->unknown)]
                                                      : x[static_cast<size_t>(term->unknown)]);
}

// A volume source's row: the volume mean of the potential (temperature)
// over its elements and the charge (heat) it puts in at amplitude a.
void volume_source_result(const _FIELD_SOURCE* s, double a, const std::vector<double>& phi,
                          double* mean, double* total) {
  std::unordered_map<int32_t, const _V_ELEMENT*> by_id;
  for (int32_t i = 0; i < no_v_elements; ++i) by_id.emplace(v_elements[i].number, &v_elements[i]);
  std::unordered_map<int32_t, bool> seen;
  double f[MAX_ELEMENT_NODES];
  double integral = 0.0, volume = 0.0, put_in = 0.0;
  auto add = [&](int32_t id, double value, bool per_element) {
    // The same rule as for the loads: the first entry of an element counts, so the listed total
    // agrees with what was put in.
    if (!seen.emplace(id, true).second) return;
    const _V_ELEMENT* e = by_id.at(id);
    // With a density of 1 the vector holds the integrals of the shape functions, so its product
    // with the node values is the integral of the potential over the element.
    element_load_vector(e, 1.0, f);
    for (int32_t i = 0; i < e->type->node_count; ++i) integral += f[i] * phi[node_index(e->nodes[i])];
    // An element with an entry of 0 puts nothing in but still takes part in the mean.
    volume += e->volume;
    // A density is turned into a total here, the reverse of the division made for the load: 3 in a
    // volume of 2 gives 6.
    put_in += per_element ? value : value * e->volume;
  };
  if (s->kind == SOURCE_EPOTVOL) {
    const auto* d = static_cast<const _EPOTVOL_DATA*>(s->kind_data);
    for (int32_t i = 0; i < d->count; ++i) add(d->charges[i].elem_id, d->charges[i].charge, d->charge_unit == 0);
  } else {
    const auto* d = static_cast<const _HEATVOL_DATA*>(s->kind_data);
    for (int32_t i = 0; i < d->count; ++i) add(d->heats[i].elem_id, d->heats[i].heat, d->type == 1);
  }
  *mean = volume > 0.0 ? integral / volume : 0.0;
  *total = a * put_in;
}

// Charges (currents, heat inflows) per given unknown and floating conductor
// from the node residual r = K phi - b over all nodes.
STEP_RESULT step_result(int32_t step, double t, const std::vector<double>& phi) {
  // Besides returning the rows, this writes charge, potential and heat into the source records.
  // After several steps those records hold the values of the last one.
  const size_t count = static_cast<size_t>(field_sources.count);
  std::vector<double> residual(static_cast<size_t>(no_nodes), 0.0);
  // The element matrices are computed again here, because the assembled system has no rows for the
  // held nodes, and it is those nodes whose residual is wanted.
  for_each_element_matrix([&](_NODE* const* element_nodes, int32_t nn, const double* K) {
    for (int32_t i = 0; i < nn; ++i)
      for (int32_t j = 0; j < nn; ++j)
        residual[node_index(element_nodes[i])] +=
            K[i >= j ? packed_index(i, j) : packed_index(j, i)] * phi[node_index(element_nodes[j])];
  });
  // The loads of the sources, on every node they act on.
  for (size_t k = 0; k < count; ++k) {
    // This must be the same scale as in the solve; a different one would leave a false residual at
    // the held nodes.
    const double a = load_scale(field_source_at(static_cast<int32_t>(k)), t);
    if (a == 0.0) continue;
    for_each_source_vector(static_cast<int32_t>(k), [&](_NODE* const* element_nodes, int32_t nn,
                                                        const double* f) {
      for (int32_t i = 0; i < nn; ++i) residual[node_index(element_nodes[i])] -= a * f[i];
    });
  }
  STEP_RESULT r{step, t, std::vector<double>(count, 0.0), std::vector<double>(count, 0.0), {}};
  // Gathered per given unknown first, because a POTNODE source owns one for each entry; the loop
  // below adds them up per source.
  std::vector<double> per_given(sys.given.size(), 0.0);
  // What flows out of a tied node is held through its terms.
  for (size_t i = 0; i < residual.size(); ++i)
    for (const _SCALAR_TERM* term = scalar_terms_begin(sys, i); term != scalar_terms_end(sys, i); ++term)
      if (term->given != 0) per_given[static_cast<size_t>(term->unknown)] += term->coefficient * residual[i];
  for (size_t g = 0; g < sys.given.size(); ++g) {
    const GIVEN_VALUE& v = sys.given[g];
    r.source_flow[static_cast<size_t>(v.source)] += per_given[g];
  }
  for (size_t k = 0; k < count; ++k) {
    _FIELD_SOURCE* s = field_source_at(static_cast<int32_t>(k));
    const double a = amplitude(s, t);
    if (s->kind == SOURCE_EPOTSUF) {
      auto* d = static_cast<_EPOTSUF_DATA*>(s->kind_data);
      if (d->pot_or_charge != 0) {
        r.source_potential[k] = a;
      } else {
        const _S_ELEMENT* e = sys.surfaces[k].front();
        // One node stands for the conductor, since its floating nodes share a single unknown.
        r.source_potential[k] = phi[node_index(e->nodes[0])];
        double area = 0.0;
        for (const _S_ELEMENT* x : sys.surfaces[k]) area += surface_area(x);
        // The charge is prescribed, so the listing takes it from the source and not from the
        // residual, which collects nothing for a free unknown.
        r.source_flow[k] = a * (d->charge_unit != 0 ? area : 1.0);
      }
      d->charge = r.source_flow[k];
      d->potential = r.source_potential[k];
    } else if (s->kind == SOURCE_POTNODE) {
      auto* d = static_cast<_POTNODE_DATA*>(s->kind_data);
      double sum = 0.0;
      for (int32_t i = 0; i < d->count; ++i) sum += d->potentials[i].potential;
      // The plain mean of the entries, without weighting by area: 1 and 3 at amplitude 2 are
      // listed as 4.
      r.source_potential[k] = d->count > 0 ? a * sum / d->count : 0.0;
      d->charge = r.source_flow[k];
      d->potential = r.source_potential[k];
    } else if (s->kind == SOURCE_TEMPSUF) {
      auto* d = static_cast<_TEMPSUF_DATA*>(s->kind_data);
      if (d->type == TEMPSUF_GIVEN) {
        r.source_potential[k] = a;
        // The residual is the heat that enters the body through the surface.
        r.source_flow[k] = -r.source_flow[k];
      } else {
        // The heat given off: h (T - T_out) over the surface.
        double heat = 0.0, area = 0.0, mean = 0.0;
        for (const _S_ELEMENT* e : sys.surfaces[k]) {
          heat += surface_transfer_heat(e, d->transfer_coeff, d->out_temperature, phi.data(), nodes);
          area += surface_area(e);
          // Each element mean is weighted by its area: means of 20 and 40 on areas of 1 and 3 give
          // 35, not 30.
          mean += surface_mean_value(e, phi.data(), nodes) * surface_area(e);
        }
        r.source_flow[k] = heat;
        r.source_potential[k] = area > 0.0 ? mean / area : 0.0;
      }
      d->heat = r.source_flow[k];
    } else if (s->kind == SOURCE_EPOTVOL || s->kind == SOURCE_HEATVOL) {
      // Mean and total come straight from the elements; the residual plays no part for a volume
      // source.
      volume_source_result(s, a, phi, &r.source_potential[k], &r.source_flow[k]);
    }
  }
  return r;
}

// The value that ends the list of kinds marks no real source and gets no row.
bool listed_kind(const _FIELD_SOURCE* s) { return s->kind != SOURCE_KIND_COUNT; }

// The post records of these analyses are ELEC (E) and, by HEAT, TEMP (heat
// conduction) or the Joule heat (conduction); any other record asked for
// would get no step.
void refuse_unwritten_post_records(const std::string& what) {
  // Collects every unwritable record before it stops, so one message names all the keys to change.
  const bool thermal = analysis_type.analysis_thermal != 0;
  const bool electro_static = analysis_type.analysis_electric == 1;
  const bool ac = scalar_ac_variant();
  // A value of 0 means that the record is either allowed here or not asked for. CURRENT stands in
  // two rows for its two conditions, static and AC with averages, of which at most one can hold,
  // so the key is not named twice.
  const std::pair<const char*, int32_t> records[] = {
      {"CURRENT", ac ? 0 : post_file_current},
      {"MAGNETIC", post_file_magnetic},
      {"MAGNETIZATION", post_file_magnetization},
      {"FORCE_J_B", post_file_force_j_b},
      {"FORCE_NODAL", post_file_force_nodal},
      {"DISP", post_file_disp},
      {"IRON_LOSS", post_file_iron_loss},
      {"COIL_FORCE", post_file_coil_force},
      {"HEAT", electro_static && !ac ? post_file_heat : 0},
      // A harmonic field's vectors average to zero over the cycle.
      {"E", ac && post_average != 0 ? post_file_e : 0},
      {"CURRENT", ac && post_average != 0 ? post_file_current : 0},
  };
  std::string keys;
  for (const auto& [key, selected] : records)
    if (selected != 0) keys += (keys.empty() ? "" : ", ") + std::string(key);
  // What the analysis writes, for the message.
  const std::string written =
      thermal ? "HEAT writes the TEMP record (heat flux and temperature)"
      : ac && post_average != 0
          ? "with AVERAGE the run writes the cycle averages: HEAT the cycle-average Joule heat "
            "1/2 Re(J . E*) of every element; E and CURRENT take AVERAGE 0"
      : ac ? "E writes the ELEC record (E 1 the flux density D, E 2 the field E, with the energy "
             "density and the potential at the nodes), CURRENT the CURR record (E 1 the current "
             "density J, E 2 the field E, with J . E) and HEAT the Joule heat of every element, "
             "each at every output phase of \"8_2_Calculation_Frequency\""
      : electro_static
          ? "E writes the ELEC record (E 1 the flux density D, E 2 the field E, with the potential "
            "at the nodes)"
          : "E writes the ELEC record (E 1 the current density J, E 2 the field E, with the "
            "potential at the nodes) and HEAT the Joule heat of every element";
  if (!keys.empty())
    fail_invalid_argument("The post records " + keys + " of \"10_3_Post_Files\" have nothing to write in the " +
                          what + " analysis.\nSet them to 0: " + written + ".\n");
  // This needs its own test because HEAT itself can be allowed while its form 2 is not.
  if (post_file_heat == 2 && (thermal || post_data_format == MESH_FORMAT_HDF5))
    fail_invalid_argument(std::string("HEAT 2 (the plain heat table) of \"10_3_Post_Files\" ") +
                          (thermal ? "has no form for the TEMP record of the steady heat-conduction "
                                     "analysis"
                                   : "cannot be written to the result files of post format HDF5") +
                          ".\nSet HEAT 1.\n");
  // AVERAGE gives the cycle averages; POST_FFT is refused with block 10_2.
  if (ac) return;
  // An AC run has already returned above, so this reaches the static analyses alone.
  if (post_fft != 0 || post_average != 0)
    fail_invalid_argument("POST_FFT and AVERAGE of \"10_2_Output_Files\" take the stored steps of "
                          "a transient or AC run; the " +
                          what + " analysis solves each output step on its own.\nSet them to 0.\n");
}

}  // namespace

// The post records of every solved step; the files are closed on every way
// out, so a failed write leaves no stream open for the next job.
void write_scalar_post_records(const std::vector<_SCALAR_POST_STEP>& steps) {
  const bool thermal = analysis_type.analysis_thermal != 0;
  const bool ac = scalar_ac_variant();
  // The static electro-static kind has no conductivity: its HEAT is refused.
  const bool joule = !thermal && post_file_heat != 0;
  mark_output_materials();
  // The guard is set up before the files are opened, so a failure halfway through opening closes
  // them as well.
  const ScopeExit close_files([] { close_result_files(); });
  open_result_files();
  std::vector<double> heat;
  if (joule)
    heat.assign(static_cast<size_t>(no_v_elements) + static_cast<size_t>(no_thin_conductors) +
                    static_cast<size_t>(no_shell_coils) + 1,
                0.0);
  for (const _SCALAR_POST_STEP& r : steps) {
    // The frame lives for one turn of the loop and so encloses all records of the step.
    const VELMO_STEP_FRAME frame(r.step, r.time);
    // The ELEC record belongs to the electric kinds. In a thermal run the same node values go to
    // the thermal record instead.
    if (!thermal && post_file_e != 0) output_ELEC_results(electric_file, r.step, r.time, r.phi);
    if (ac && post_file_current != 0) output_CURR_results(current_file, r.step, r.time, r.phi);
    if (thermal && post_file_heat != 0) output_thermal_results(heat_file, r.step, r.time, r.phi);
    if (joule) {
      // One buffer serves all steps, so each step's heat must be written before the next is
      // computed.
      scalar_joule_heat(r.phi, heat.data());
      write_heat_record(heat_file, r.step, r.time, heat.data());
    }
    xdmf_write_time_series(r.step, r.time);
  }
  // Runs after the last step and before the guard closes the files, and it is skipped when a write
  // fails.
  end_result_files();
}

void write_scalar_average_heat(int32_t step, double period, const double* heat) {
  // Goes through the same sequence as write_scalar_post_records, for a single step whose time is
  // the period and whose heat the caller has already averaged.
  mark_output_materials();
  const ScopeExit close_files([] { close_result_files(); });
  open_result_files();
  const VELMO_STEP_FRAME frame(step, period);
  write_heat_record(heat_file, step, period, heat);
  xdmf_write_time_series(step, period);
  end_result_files();
}

// The single instance behind the references in both scalar sources. It lives through the whole
// program, so a new job has to clear it with free_scalar_analysis.
_SCALAR_SYSTEM scalar_system;

std::vector<const _S_ELEMENT*> scalar_source_surface(const _FIELD_SOURCE* source, int32_t smat_id) {
  return surface_of(source, smat_id);
}

void collect_scalar_elements() {
  // The check comes first because later passes look up the source elements without testing for a
  // missing one.
  check_volume_sources();
  // Cleared first, so a second call rebuilds the list and does not double it. The order of the
  // mesh is kept.
  sys.elements.clear();
  for (int32_t i = 0; i < no_v_elements; ++i)
    if (in_analysis(&v_elements[i])) sys.elements.push_back(&v_elements[i]);
}

double scalar_source_amplitude(const _FIELD_SOURCE* source, double t) {
  // A source without a time function gives 0 at every time.
  return source->time_function == nullptr ? 0.0 : time_function_value(t, source->time_function, 0);
}

// What the system and its listing are made of: the analysis, every element
// and face matrix with its nodes, every source's vectors and kind, the
// factor of every given unknown, and the periodic conditions that tie the
// numbering's nodes (the pairs and their signs, the sign of servo links):
// a later phase takes the numbering from its work files, so a condition
// changed in between must change the digest.
uint64_t scalar_model_digest() {
  // The digest depends on the order of the calls to add, so moving one of them changes the result
  // for an unchanged model.
  FNV1A_DIGEST digest;
  auto add = [&](const void* data, size_t bytes) { digest.add(data, bytes); };
  auto add_nodes = [&](_NODE* const* element_nodes, int32_t nn, const double* values, size_t count) {
    for (int32_t i = 0; i < nn; ++i) {
      // The mesh number goes in, and not the pointer, which would differ from job to job for the
      // same model.
      const int32_t number = element_nodes[i]->number;
      add(&number, sizeof number);
    }
    add(values, count * sizeof(double));
  };
  const int32_t kind[2] = {analysis_type.analysis_electric, analysis_type.analysis_thermal};
  add(kind, sizeof kind);
  // The AC variant's system is made at its frequency too.
  if (scalar_ac_variant()) {
    const double w = frequency->angular_frequency;
    add(&w, sizeof w);
  }
  // Material values and geometry need no entry of their own: a change in either that matters to
  // the system shows up in the element matrices.
  for_each_element_pair([&](_NODE* const* element_nodes, int32_t nn, const double* K, const double* K2) {
    const size_t count = static_cast<size_t>(nn) * static_cast<size_t>(nn + 1) / 2;
    add_nodes(element_nodes, nn, K, count);
    if (K2 != nullptr) add(K2, count * sizeof(double));
  });
  for (int32_t k = 0; k < field_sources.count; ++k) {
    const _FIELD_SOURCE* s = field_source_at(k);
    const int32_t head[2] = {s->kind, static_cast<int32_t>(s->series_id)};
    add(head, sizeof head);
    // The flags decide whether the surface is held or floating, which no element vector shows,
    // since this kind has none.
    if (s->kind == SOURCE_EPOTSUF) {
      const auto* d = static_cast<const _EPOTSUF_DATA*>(s->kind_data);
      const int32_t flags[3] = {d->smat_id, d->pot_or_charge, d->charge_unit};
      add(flags, sizeof flags);
    }
    for_each_source_vector(k, [&](_NODE* const* element_nodes, int32_t nn, const double* f) {
      add_nodes(element_nodes, nn, f, static_cast<size_t>(nn));
    });
  }
  // The members are added one by one, so that padding bytes between them cannot change the digest.
  for (const GIVEN_VALUE& g : sys.given) {
    add(&g.source, sizeof g.source);
    add(&g.factor, sizeof g.factor);
  }
  add(&mesh_settings.periodic_condition_count, sizeof(int32_t));
  for (int32_t c = 0; c < mesh_settings.periodic_condition_count; ++c) {
    const _PERIODIC_CONDITION& p = mesh_settings.periodic_conditions[c];
    // The values are copied into plain arrays for the same reason; the last slot is a constant 0.
    const int32_t codes[7] = {p.index, p.kind, p.symmetry, p.cyclic_type, p.mesh_no, p.axis, 0};
    const double values[7] = {p.dx, p.dy, p.dz, p.angle, p.separation_angle, p.pitch, p.deform};
    add(codes, sizeof codes);
    add(values, sizeof values);
  }
  // 0 stands for "not computed yet".
  return digest.h == 0 ? 1 : digest.h;
}

// Covers the block that scatter_matrix leaves out, where both unknowns are given. Each pair is
// visited once per element and in both orders, so the caller has to add up the values. The indices
// are positions in sys.given. The second matrix of the AC variant is not included.
void scalar_given_couplings(const std::function<void(int32_t, int32_t, double)>& visit) {
  for_each_element_matrix([&](_NODE* const* element_nodes, int32_t nn, const double* K) {
    for (int32_t i = 0; i < nn; ++i) {
      const size_t ni = node_index(element_nodes[i]);
      for (const _SCALAR_TERM* ti = scalar_terms_begin(sys, ni); ti != scalar_terms_end(sys, ni); ++ti) {
        if (ti->given == 0) continue;
        for (int32_t j = 0; j < nn; ++j) {
          const size_t nj = node_index(element_nodes[j]);
          for (const _SCALAR_TERM* tj = scalar_terms_begin(sys, nj); tj != scalar_terms_end(sys, nj); ++tj)
            if (tj->given != 0)
              visit(ti->unknown, tj->unknown,
                    ti->coefficient * tj->coefficient * K[i >= j ? packed_index(i, j) : packed_index(j, i)]);
        }
      }
    }
  });
}

const _PROPERTY_TENSOR* scalar_element_tensor(const _V_ELEMENT* element) { return element_tensor(element); }

bool scalar_element_in_analysis(const _V_ELEMENT* element) { return in_analysis(element); }

void scalar_element_matrices(const SCALAR_MATRIX_VISIT& visit) { for_each_element_pair(visit); }

void scalar_source_vectors(int32_t k, const std::function<void(_NODE* const*, int32_t, const double*)>& visit) {
  for_each_source_vector(k, visit);
}

void scalar_volume_source_result(const _FIELD_SOURCE* s, double a, const std::vector<double>& phi,
                                 double* mean, double* total) {
  volume_source_result(s, a, phi, mean, total);
}

// The surface must have been found by hold_surfaces. For a source of a kind without a surface the
// sum is 0.
double scalar_conductor_area(int32_t k) {
  double area = 0.0;
  for (const _S_ELEMENT* e : sys.surfaces[static_cast<size_t>(k)]) area += surface_area(e);
  return area;
}

bool scalar_analysis_selected() {
  return analysis_type.analysis_electric != 0 || analysis_type.analysis_thermal != 0;
}

void refuse_unbuilt_scalar_requests() {
  if (!scalar_analysis_selected()) return;
  const _ANALYSIS_TYPE& a = analysis_type;
  const std::string what = analysis_name();
  // Each refusal ends the run, so the tests below stand in order of importance and the first that
  // applies gives the message.
  auto refuse = [&](const std::string& request, const std::string& fix) {
    fail_logic_error(request + " of the " + what + " analysis is not available in this build: " +
                     fix + ".\n");
  };
  // The analysis variants (AC 3, 4, 5, -2 .. -6, TRANSIENT 3 and 5) belong
  // to the magnetic analyses; a static run would pass them over.
  if (a.analysis_variant != 0 || a.analysis_ac_4 != 0)
    refuse("The analysis variant of AC or TRANSIENT in \"2_Analysis_Type\"",
           "set AC 1 for the AC variant, or AC 0 and TRANSIENT 0");
  // The heat conduction is steady: it has no frequency form.
  if (a.analysis_thermal != 0 && a.analysis_ac != 0)
    fail_invalid_argument("The steady heat-conduction analysis (STATIC 4) has no AC form: set AC 0 "
                          "in \"2_Analysis_Type\" (the AC variant belongs to the electro-static "
                          "and conduction analyses, STATIC 2 and 3).\n");
  // What remains after the tests above is a run with neither the static nor the AC form complete,
  // for instance AC and STATIC both set.
  if ((a.analysis_static == 0 || a.analysis_ac != 0) && !scalar_ac_variant())
    refuse("The AC variant", "run the static analysis (STATIC 2, 3 or 4 without AC)");
  if (a.analysis_temp_depend != 0) refuse("Temperature dependence", "switch it off");
  // Each step is solved on its own from the sources: a stored state would
  // be read and passed over.
  if (initial_step != -1)
    refuse("A start from a stored step (INITIAL_STEP of \"7_Initial_Conditions\")",
           "set INITIAL_STEP to -1; every output step is solved from its sources alone");
  if (a.motion_present || a.motion_coil || a.motion_sliding || a.motion_deform)
    refuse("Motion", "remove the moving parts");
  if (post_data_format != 0) refuse_unwritten_post_records(what);
  // The magnetic listings have nothing to show here; asked for, they would
  // be passed over.
  const _PRINT_OUTPUT& o = print_output;
  // Each row pairs the key as the user writes it with whether it was asked for, so a new listing
  // needs one more row and no further code.
  const std::pair<const char*, bool> listings[] = {
      {"V (node potentials)", o.v != 0},
      {"A", o.a != 0},
      {"GAP_B", o.gap_b != 0},
      {"B_INTEG", o.b_integ != 0},
      {"Q_AVERAGE", o.q_average != 0},
      {"HEAT", o.heat != 0},
      {"FORCE_J_B", o.force_j_b != 0},
      {"FORCE_NODAL", o.force_nodal != 0},
      {"MAGNETIC_ENERGY", o.magnetic_energy != 0},
      {"IRON_LOSS", o.iron_loss != 0},
      {"MAG_FLUX", mag_flux_loops.present != 0},
      {"CURRENT_FLUX", cur_flux_surfaces.write_option != 0},
  };
  for (const auto& [key, asked] : listings)
    if (asked)
      refuse(std::string("The listing ") + key + " of \"11_Print_Output\"",
             "set it to 0; the sources listing in \"output\" holds the results");
  // Looks at the kind of each source alone. It does not compare it with the chosen analysis.
  for (int32_t k = 0; k < field_sources.count; ++k) {
    const int32_t kind = field_source_at(k)->kind;
    if (kind != SOURCE_EPOTSUF && kind != SOURCE_EPOTVOL && kind != SOURCE_POTNODE &&
        kind != SOURCE_TEMPSUF && kind != SOURCE_HEATVOL)
      fail_logic_error(source_name(field_source_at(k)) + " cannot drive the " + what +
                       " analysis: its sources are EPOTSUF, EPOTVOL and POTNODE (electric) or "
                       "TEMPSUF and HEATVOL (thermal).\n");
  }
}

int32_t check_scalar_element_volumes(_MESHED_MODEL* models) {
  // Bad elements are counted and do not stop the loop, so one run can report all of them. The
  // return value is 1 when there are none.
  int32_t bad = 0;
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next)
    for (int32_t k = 0; k < m->no_v_elements; ++k) {
      _V_ELEMENT* e = &m->v_elements[k];
      // This stores the volume that the loads and the means divide and multiply by later, so it
      // has to run before the assembly.
      e->volume = scalar_element_volume(e);
      bad += check_element_volume(e, e->volume, false) == 0;
    }
  return bad == 0 ? 1 : 0;
}

int32_t number_scalar_unknowns() {
  // Starts from an empty system, so nothing of an earlier model is left in the lists that are
  // extended below.
  free_scalar_analysis();
  const size_t nn = static_cast<size_t>(no_nodes);
  sys.free_of.assign(nn, NONE);
  sys.given_of.assign(nn, NONE);
  // Surfaces come before the POTNODE entries. A node that both ask for keeps the surface's value,
  // whatever the order of the two sources.
  hold_surfaces();
  hold_potnode_entries();
  // The nodes that a property reaches; the others have no equation.
  collect_scalar_elements();
  // Nodes that just touch air without a property, or belong to no volume element, stay at 0 here
  // and get no unknown.
  std::vector<unsigned char> reached(nn, 0);
  for (const _V_ELEMENT* e : sys.elements)
    for (int32_t j = 0; j < e->type->node_count; ++j) reached[node_index(e->nodes[j])] = 1;
  // Floating conductors: one unknown for all their nodes, numbered first.
  int32_t last = 0;
  for (int32_t k = 0; k < field_sources.count; ++k) {
    const _FIELD_SOURCE* s = field_source_at(k);
    if (s->kind != SOURCE_EPOTSUF || static_cast<const _EPOTSUF_DATA*>(s->kind_data)->pot_or_charge != 0)
      continue;
    bool any = false;
    for (const _S_ELEMENT* e : sys.surfaces[static_cast<size_t>(k)])
      for (int32_t j = 0; j < e->type->node_count; ++j) {
        const size_t i = node_index(e->nodes[j]);
        // A node is left alone when a source holds it, when an earlier conductor has taken it, or
        // when no element of the analysis reaches it.
        if (sys.given_of[i] != NONE || sys.free_of[i] != NONE || reached[i] == 0) continue;
        // All nodes of the conductor get the same number, as the count moves on after the loop.
        // Two conductors take 0 and 1, and the remaining nodes start at 2.
        sys.free_of[i] = last;
        any = true;
      }
    // Without a node the unknown would have an empty row, and the system could not be solved.
    if (!any)
      fail_logic_error(source_name(s) +
                       ": no node of the conductor surface is free to float (each is held by "
                       "an earlier source or outside every material of the analysis).\n");
    sys.floating_of[static_cast<size_t>(k)] = last++;
  }
  // The outer boundary holds 0 with FAR_BOUNDARY_CONDITION 0; a symmetry
  // plane of the model is an outer face too and needs 1 (natural).
  const bool held_outside = mesh_settings.far_boundary_condition == 0;
  bool held = false;
  // Numbering goes on from the conductors' count and returns the new one. It also reports whether
  // any node is held, and for that it needs both the held and the reached nodes marked already.
  last = number_tied_scalar_nodes(reached, last, held_outside, &held);
  for (int32_t k = 0; k < field_sources.count; ++k) {
    const _FIELD_SOURCE* s = field_source_at(k);
    // A heat-transfer face fixes the temperature level without holding a node, because its matrix
    // ties the surface to the outside temperature.
    held = held || (s->kind == SOURCE_TEMPSUF &&
                    static_cast<const _TEMPSUF_DATA*>(s->kind_data)->type == TEMPSUF_TRANSFER);
  }
  // Without a held value the potential is fixed only up to a constant.
  if (!held)
    fail_logic_error(std::string("Nothing holds the ") + analysis_name() +
                     (analysis_type.analysis_thermal != 0
                          ? " temperature: give a TEMPSUF surface"
                          : " potential: give a potential-given EPOTSUF surface or POTNODE nodes") +
                     ", or FAR_BOUNDARY_CONDITION 0 to hold the outer boundary at 0.\n");
  sys.n = last;
  if (sys.n == 0)
    fail_logic_error(std::string("The ") + analysis_name() +
                     " model has no free node: every node is held by a source or by the outer "
                     "boundary (FAR_BOUNDARY_CONDITION 0).\n");
  // The links are stored so that a later phase in another job can take up the same numbering.
  write_scalar_links();
  return sys.n;
}

void assemble_scalar_system() {
  // The pattern comes first: the values are sized from it and scatter_matrix looks its entries up
  // in it.
  build_pattern();
  sys.values.assign(sys.columns.size(), 0.0);
  // Stays empty in a static run. In the AC variant it shares the pattern of the first matrix, so
  // one position serves both.
  sys.second_values.assign(scalar_ac_variant() ? sys.columns.size() : 0, 0.0);
  for_each_element_pair([](_NODE* const* element_nodes, int32_t nn, const double* K, const double* K2) {
    scatter_matrix(element_nodes, nn, K, sys.values);
    if (K2 != nullptr) scatter_matrix(element_nodes, nn, K2, sys.second_values);
  });
  build_unit_loads();
  // Tells solve_scalar_steps that the system is in memory and need not be read from its files.
  sys.assembled = true;
  write_scalar_matrix_files();
  if (FILE* out = listing()) {
    std::fprintf(out, "                      *****************  System matrix    ***************** \n\n");
    std::fprintf(out, "                         Number of unknowns                      = %9d\n", sys.n);
    std::fprintf(out, "                         Number of non_zero elements             = %9d\n",
                 static_cast<int32_t>(sys.columns.size()));
    std::fprintf(out, "                         Number of given unknowns                = %9d\n",
                 static_cast<int32_t>(sys.given.size()));
    std::fprintf(out, "%s\n\n\n", std::string(97, '*').c_str());
    std::fflush(out);
  }
}

_SPARSE_MATRIX* scalar_sparse_matrix() {
  const int32_t n = sys.n;
  const int32_t nnz = static_cast<int32_t>(sys.columns.size());
  const bool ac = scalar_ac_variant();
  // The caller owns the matrix and has to free it. Everything is copied from sys, which stays as
  // it was and can serve the next step.
  _SPARSE_MATRIX* matrix = create_sparse_matrix_for(n, nnz, 0, ac ? 1 : 0, 0);
  _MATRIX_PROFILE* p = matrix->profile;
  p->kind = PROFILE_LOWER;
  p->n = n;
  p->nnz = nnz;
  for (int32_t i = 0; i <= n; ++i) p->row_start[i] = sys.row_start[static_cast<size_t>(i)];
  for (int32_t i = 0; i < nnz; ++i) p->columns[i] = sys.columns[static_cast<size_t>(i)];
  for (int32_t i = 0; i < n; ++i)
    p->row_counts[i] = sys.row_start[static_cast<size_t>(i) + 1] - sys.row_start[static_cast<size_t>(i)] - 1;
  if (!ac) {
    for (int32_t i = 0; i < nnz; ++i) matrix->values[i] = sys.values[static_cast<size_t>(i)];
    return matrix;
  }
  // The frequency is applied while copying, so the stored second values are free of it.
  const double c = scalar_second_factor();
  for (size_t i = 0; i < static_cast<size_t>(nnz); ++i) {
    // Each entry takes two places, the real part first. With c = 314.16, entries 2 and 0.01 become
    // 2 and 3.1416.
    matrix->values[2 * i] = sys.values[i];
    matrix->values[2 * i + 1] = c * sys.second_values[i];
  }
  return matrix;
}

void solve_scalar_steps() {
  // Without the matrix phase in this job the system comes from its files.
  if (!sys.numbered) read_scalar_links();
  if (!sys.assembled) read_scalar_matrix_files();
  if (scalar_ac_variant()) {
    solve_scalar_ac();
    return;
  }
  const int32_t n = sys.n;
  json_start_convergence_history(false);
  open_scalar_solutions();
  // Time is summed over every step, listed or not. From 0 with steps of 0.1 the third step is at
  // 0.3 even when the first two give no output.
  double t = initial_time;
  int32_t step = 0;
  std::vector<double> x(static_cast<size_t>(n), 0.0), rhs(static_cast<size_t>(n), 0.0);
  for (int32_t group = 0; group < step_group_count; ++group)
    for (int32_t j = 0; j < step_groups[group].no_steps; ++j) {
      ++step;
      t += step_groups[group].delta_time;
      // The step is passed over after the clock has moved on. No step needs the one before it, so
      // nothing is lost.
      if (is_output_step(step) == 0) continue;
      // The vector is reused, so the loads of the previous output step must be cleared.
      std::fill(rhs.begin(), rhs.end(), 0.0);
      for (int32_t k = 0; k < field_sources.count; ++k) {
        const double a = load_scale(field_source_at(k), t);
        if (a == 0.0) continue;
        const std::vector<double>& b = sys.unit_loads[static_cast<size_t>(k)];
        for (int32_t i = 0; i < n; ++i) rhs[static_cast<size_t>(i)] += a * b[static_cast<size_t>(i)];
      }
      std::vector<double> held;
      // A zero solution is passed in, so the result carries the given values alone: the g of b_f
      // -= K_fg g.
      node_values(std::vector<double>(static_cast<size_t>(n), 0.0), t, held);
      for_each_element_matrix([&](_NODE* const* element_nodes, int32_t nn, const double* K) {
        for (int32_t i = 0; i < nn; ++i) {
          const size_t ni = node_index(element_nodes[i]);
          // Within this loop t is a term and hides the time of the same name, so the time cannot
          // be used here.
          for (const _SCALAR_TERM* t = scalar_terms_begin(sys, ni); t != scalar_terms_end(sys, ni); ++t) {
            if (t->given != 0) continue;
            for (int32_t jj = 0; jj < nn; ++jj) {
              const double h = held[node_index(element_nodes[jj])];
              if (h != 0.0)
                rhs[static_cast<size_t>(t->unknown)] -=
                    t->coefficient * K[i >= jj ? packed_index(i, jj) : packed_index(jj, i)] * h;
            }
          }
        }
      });
      // Each output step gets its own copy, which is freed below; the assembled values in sys are
      // not touched.
      _SPARSE_MATRIX* matrix = scalar_sparse_matrix();
      _SYSTEM_EQUATION* system = nullptr;
      try {
        system = create_system_equation_for(matrix, 0);
        _CG_ITERATION settings = node_problem_settings(
            cg_iteration != nullptr && cg_iteration->iccg_conv > 0.0 ? cg_iteration->iccg_conv : 1e-8);
        _SOLVE_RESULT result{};
        // Every solve starts from zero, so the result of a step does not depend on which steps
        // were solved before it.
        std::fill(x.begin(), x.end(), 0.0);
        solve_sparse_system(matrix, rhs.data(), x.data(), system, &settings, &result);
        json_add_convergence_step(step, t);
        _CONVERGENCE_LISTS lists;
        lists.converged.push_back(result.converged != 0);
        lists.iterations.push_back(result.iterations);
        lists.residuals.push_back(result.residual);
        json_add_convergence_record(&lists);
        if (result.converged == 0)
          note_unconverged_solve(std::string("The ") + analysis_name() + " solve of step " +
                                     std::to_string(step),
                                 "residual", result.residual, result.iterations, settings.iccg_conv,
                                 "Raise the iteration limit or check that every part of the model "
                                 "is held by a potential or temperature.");
      } catch (...) {
        // Both are released by hand on this way out too, as nothing else owns them.
        free_system_equation(&system);
        free_sparse_matrix(&matrix);
        throw;
      }
      free_system_equation(&system);
      free_sparse_matrix(&matrix);
      // Each solution is stored at once, so x can be overwritten by the next step.
      write_scalar_solution(step, t, x);
    }
  close_scalar_solutions();
  write_convergence_history_json();
}

void print_scalar_results() {
  // The links are enough here. The assembled matrix is not read, since step_result works with the
  // element matrices.
  if (!sys.numbered) read_scalar_links();
  if (scalar_ac_variant()) {
    print_scalar_ac_results();
    return;
  }
  results.clear();
  for (const _SCALAR_STORED_STEP& stored : read_scalar_solutions()) {
    std::vector<double> phi;
    node_values(stored.x, stored.time, phi);
    // The rows are made while phi is still in place; moving it into the result comes after.
    results.push_back(step_result(stored.step, stored.time, phi));
    // The post records need the node values; the listing alone does not.
    if (post_data_format != 0) results.back().phi = std::move(phi);
  }
  FILE* out = listing();
  const bool thermal = analysis_type.analysis_thermal != 0;
  const bool wide = post_wide != 0;
  bool any = false;
  for (int32_t k = 0; k < field_sources.count; ++k) any = any || listed_kind(field_source_at(k));
  // Called before the first step is added to the document.
  json_set_post_data_list();
  for (const STEP_RESULT& r : results) {
    // Step times go into the document even when there is no listing file.
    json_add_step_time(r.step, r.time);
    if (out == nullptr) continue;
    print_step_banner(out, r.step, r.time);
    if (!any) continue;
    std::fprintf(out, "***  Sources   *********************************************************\n");
    if (thermal)
      std::fprintf(out, "       ID No.      Temperature          Heat(W) \n");
    else if (analysis_type.analysis_electric == 2)
      std::fprintf(out, "       ID No.      Potential(V)         Current(A) \n");
    else
      std::fprintf(out, "       ID No.      Potential(V)         Charge(C) \n");
    int32_t row = 0;
    for (int32_t k = 0; k < field_sources.count; ++k) {
      const _FIELD_SOURCE* s = field_source_at(k);
      if (!listed_kind(s)) continue;
      const double v = r.source_potential[static_cast<size_t>(k)];
      const double q = r.source_flow[static_cast<size_t>(k)];
      std::fprintf(out, wide ? "       %5d       %16.8e      %16.8e\n" : "       %5d       %12.5e      %12.5e\n",
                   static_cast<int32_t>(s->series_id), v, q);
      // The document's row number counts from 1 within each step. Thermal rows appear in the
      // listing alone.
      if (!thermal) json_add_electrostatic_value(++row, static_cast<int32_t>(s->series_id), v, q);
    }
    std::fprintf(out, "\n\n");
  }
  if (out != nullptr) std::fflush(out);
  // The result files end with the JSON document written.
  if (post_data_format != 0) {
    std::vector<_SCALAR_POST_STEP> steps;
    // The steps point at the node values inside results, so that list must not change before the
    // records are written.
    for (const STEP_RESULT& r : results) steps.push_back({r.step, r.time, r.phi.data()});
    write_scalar_post_records(steps);
  } else
    write_output_json();
}

void free_scalar_analysis() {
  // Assigning a new system returns every list and flag to its starting state, so the next phase
  // reads its files or numbers again.
  sys = _SCALAR_SYSTEM();
  results.clear();
}

// The scalar analyses take their given values from the source amplitudes
// when they solve; nothing else holds them.
void set_scalar_source_values(_FIELD_SOURCE*) {}

// Counts the surfaces with a prescribed potential. Floating conductors and POTNODE sources are
// left out.
int32_t potential_conductor_count() {
  int32_t count = 0;
  for (int32_t k = 0; k < field_sources.count; ++k) {
    const _FIELD_SOURCE* s = field_source_at(k);
    if (s->kind == SOURCE_EPOTSUF && static_cast<const _EPOTSUF_DATA*>(s->kind_data)->pot_or_charge != 0)
      ++count;
  }
  return count;
}
