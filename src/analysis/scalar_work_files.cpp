// The work files that carry the system of the scalar-potential analyses
// from one phase to the next (see scalar_system.h): the numbering as node
// and source lists in "potentials", the pattern and values in
// "system_matrices", the unit loads in "load_vector", the solved steps in
// "solutions". Each is sealed with the run's stamps; what the seal cannot
// see (an input changed between the phases) is caught by the digest of the
// model and the amplitudes kept with every step.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/scalar_analysis.h"
#include "analysis/scalar_system.h"
#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/time_axis.h"
#include "matrix/matrix_profile.h"
#include "matrix/sparse_vector.h"
#include "mesh/meshed_model.h"
#include "post/output_step.h"
#include "post/solutions_file.h"
#include "potential/link_owner_services.h"
#include "potential/potentials_file.h"
#include "potential/unknown_list.h"
#include "source/field_sources.h"
#include "source/scalar_sources.h"
#include "source/source_services.h"
#include "source/source_vectors.h"

namespace {

_SCALAR_SYSTEM& sys = scalar_system;

// Ends the job and never returns, so the code after a check may rely on the checked condition. It
// is for files that are whole but were made by another input; damaged contents go to corrupt
// below.
[[noreturn]] void other_input(const std::string& file, const std::string& what,
                              const std::string& rerun) {
  fail_logic_error("File " + file + " " + what + ": it belongs to another input or run. Rerun " +
                   rerun + ".\n");
}

[[noreturn]] void links_of_other_input(const std::string& what) {
  other_input("potentials", what, "the matrix phase (MAKE_SYSTEM_MATRICES 1)");
}

std::string source_name(const _FIELD_SOURCE* s) {
  return std::string(source_kind_name(s->kind)) + " SERIES_ID " + std::to_string(s->series_id);
}

// A list of one link, made in the pools.
_UNKNOWN_LIST* single_link(int32_t code, int32_t unknown, double coefficient) {
  // The unknown is stored as given, so callers pass it 1-based: scalar_system counts from 0 and
  // the links from 1.
  _UNKNOWN_LIST* list = new_unknown_list(1);
  list->links[0] = _UNKNOWN_LINK{coefficient, unknown, code};
  return list;
}

// The one link of a source's list, of the code the source needs.
const _UNKNOWN_LINK& source_link(const _FIELD_SOURCE* s, const _UNKNOWN_LIST* list, int32_t code) {
  // The null test must come first, then the count, since links[0] may be read only once the list
  // is known to hold a link. The returned reference points into the list and is good only as long
  // as the list is.
  if (list == nullptr || list->count != 1 || list->links[0].code != code)
    links_of_other_input("holds no " + std::string(code == PHI_NODE ? "floating" : "given") +
                         " unknown of " + source_name(s));
  return list->links[0];
}

// Given unknown g (1-based) is held by source k with factor; each once.
void claim_given(int32_t k, const _UNKNOWN_LINK& link) {
  _SCALAR_GIVEN& g = sys.given[static_cast<size_t>(link.unknown - 1)];
  if (g.source != SCALAR_NONE)
    links_of_other_input("gives given unknown " + std::to_string(link.unknown) + " to two sources");
  // The link's coefficient becomes the factor of the given unknown: 1 for a conductor or a
  // temperature surface, the entry's potential for a POTNODE entry, as write_scalar_links stores
  // them.
  g = _SCALAR_GIVEN{k, link.coefficient};
}

// The given unknowns the sources can hold: each is held by one source
// link, so a file that counts more is another input's.
size_t given_unknowns_the_sources_hold() {
  // A potential-held EPOTSUF counts 1, a POTNODE its number of entries, a TEMPSUF of given
  // temperature 1; floating conductors and heat-transfer surfaces add nothing. One held conductor,
  // one floating conductor and a POTNODE of 3 entries give 4. A negative entry count is taken as
  // 0, so that it cannot wrap around in size_t.
  size_t held = 0;
  for (int32_t k = 0; k < field_sources.count; ++k) {
    const _FIELD_SOURCE* s = field_source_at(k);
    if (s->kind == SOURCE_EPOTSUF) {
      held += static_cast<const _EPOTSUF_DATA*>(s->kind_data)->pot_or_charge != 0 ? 1 : 0;
    } else if (s->kind == SOURCE_POTNODE) {
      held += static_cast<size_t>(std::max(static_cast<const _POTNODE_DATA*>(s->kind_data)->count, 0));
    } else if (s->kind == SOURCE_TEMPSUF) {
      held += static_cast<const _TEMPSUF_DATA*>(s->kind_data)->type == TEMPSUF_GIVEN ? 1 : 0;
    }
  }
  return held;
}

// The numbering from the lists just read: the node lists give the free and
// given unknown of every node, the source lists which source holds each
// given unknown and which unknown a floating conductor has.
void numbering_from_links() {
  const int32_t n = no_unknowns, given = no_source_values;
  if (n <= 0) links_of_other_input("holds no free unknown");
  const size_t nn = static_cast<size_t>(no_nodes);
  // The counts of the file's head size the tables below: a node has at most
  // one unknown of its own and a floating conductor one.
  if (static_cast<size_t>(n) > nn + static_cast<size_t>(std::max(field_sources.count, 0)))
    links_of_other_input("counts " + std::to_string(n) + " free unknowns, more than the nodes and sources have");
  // The sign is tested before the cast, which would turn a negative count into a huge one. This is
  // only an upper bound; claim_given refuses a second holder and the last loop an unknown without
  // one, so that every given unknown ends up with exactly one source.
  if (given < 0 || static_cast<size_t>(given) > given_unknowns_the_sources_hold())
    links_of_other_input("counts " + std::to_string(given) + " given unknowns, more than the sources hold");
  sys.n = n;
  // Both tables stay at SCALAR_NONE from here on, also in the matrix phase, which runs this
  // function after writing. Once the numbering comes from the lists, a node's value is to be read
  // from its terms and not from free_of or given_of.
  sys.free_of.assign(nn, SCALAR_NONE);
  sys.given_of.assign(nn, SCALAR_NONE);
  sys.term_start.assign(nn + 1, 0);
  sys.terms.clear();
  for (size_t i = 0; i < nn; ++i) {
    // The start is stored before the test for a missing list, so that a node without one gets an
    // empty range (term_start[i] equal to term_start[i + 1]) and loops over its terms do nothing.
    sys.term_start[i] = static_cast<int32_t>(sys.terms.size());
    const _UNKNOWN_LIST* list = nodes[i].unknowns;
    if (list == nullptr) continue;
    // One link for a node of its own unknown; a tied node (periodic
    // partner, servo link) has one per unknown its value is made of.
    for (uint32_t k = 0; k < list->count; ++k) {
      const _UNKNOWN_LINK& link = list->links[k];
      const bool is_free = link.code == PHI_NODE;
      // The upper limit depends on the code, as free and given unknowns are numbered separately,
      // each from 1. With n = 50 and given = 2, unknown 7 passes as PHI_NODE but ends the job as
      // PHI_NODE_GIVEN. A coefficient that is infinite or not a number is refused too, as it would
      // spread into whatever is made from the terms.
      if ((!is_free && link.code != PHI_NODE_GIVEN) || link.unknown < 1 ||
          link.unknown > (is_free ? n : given) || !std::isfinite(link.coefficient))
        links_of_other_input("holds a list of node " + std::to_string(nodes[i].number) + " that the " +
                             "numbering of this analysis does not make");
      // Back to the 0-based count: a link of coefficient -1, unknown 7 and code PHI_NODE becomes
      // the term {6, 0, -1}.
      sys.terms.push_back({link.unknown - 1, is_free ? 0 : 1, link.coefficient});
    }
  }
  sys.term_start[nn] = static_cast<int32_t>(sys.terms.size());
  const int32_t count = field_sources.count;
  // SCALAR_NONE marks an unknown as not yet claimed; claim_given and the loop at the end both test
  // for it, so the table must be reset before the sources are walked.
  sys.given.assign(static_cast<size_t>(given), _SCALAR_GIVEN{SCALAR_NONE, 0.0});
  sys.floating_of.assign(static_cast<size_t>(count), SCALAR_NONE);
  sys.surfaces.assign(static_cast<size_t>(count), {});
  for (int32_t k = 0; k < count; ++k) {
    const _FIELD_SOURCE* s = field_source_at(k);
    if (s->kind == SOURCE_EPOTSUF) {
      const auto* d = static_cast<const _EPOTSUF_DATA*>(s->kind_data);
      // The surface elements are not kept in the file: they are looked up again in the present
      // mesh, here and for TEMPSUF, and a source without any ends the job.
      sys.surfaces[static_cast<size_t>(k)] = scalar_source_surface(s, d->smat_id);
      if (d->pot_or_charge != 0)
        claim_given(k, source_link(s, d->links, PHI_NODE_GIVEN));
      else
        sys.floating_of[static_cast<size_t>(k)] = source_link(s, d->links, PHI_NODE).unknown - 1;
    } else if (s->kind == SOURCE_POTNODE) {
      const auto* d = static_cast<const _POTNODE_DATA*>(s->kind_data);
      for (int32_t i = 0; i < d->count; ++i) {
        // Entry i is matched with the list at the same position. The factors are compared exactly,
        // which holds for an unchanged input because write_scalar_links stores this very potential
        // as the coefficient.
        const _UNKNOWN_LINK& link = source_link(s, d->potentials[i].links, PHI_NODE_GIVEN);
        // The node values are made with the factor of the file.
        if (link.coefficient != d->potentials[i].potential)
          links_of_other_input("holds another potential of node " +
                               std::to_string(d->potentials[i].node_id) + " of " + source_name(s));
        claim_given(k, link);
      }
    } else if (s->kind == SOURCE_TEMPSUF) {
      const auto* d = static_cast<const _TEMPSUF_DATA*>(s->kind_data);
      sys.surfaces[static_cast<size_t>(k)] = scalar_source_surface(s, d->smat_id);
      if (d->type == TEMPSUF_GIVEN)
        claim_given(k, source_link(s, d->links, PHI_NODE_GIVEN));
      else if (d->links != nullptr)
        links_of_other_input("gives an unknown to the heat-transfer surface " + source_name(s));
    }
  }
  for (size_t g = 0; g < sys.given.size(); ++g)
    if (sys.given[g].source == SCALAR_NONE)
      links_of_other_input("holds given unknown " + std::to_string(g + 1) + ", which no source holds");
  collect_scalar_elements();
  // Set last, after the checks and the element collection, so that the flag stands for a complete
  // numbering.
  sys.numbered = true;
}

void write_u64(uint64_t value, _BLOCKED_FILE* file) { blocked_fwrite(&value, sizeof value, 1, file); }
void write_i32(int32_t value, _BLOCKED_FILE* file) { blocked_fwrite(&value, sizeof value, 1, file); }

template <typename T>
T read_value(_BLOCKED_FILE* file) {
  T value{};
  blocked_fread_exact(&value, sizeof value, 1, file);
  return value;
}

[[noreturn]] void corrupt(const _BLOCKED_FILE* file, const std::string& what) {
  // A runtime error, where other_input raises a logic error: the contents contradict themselves,
  // whatever the input says.
  fail_runtime_error(std::string("File ") + file->name + " " + what +
                     " Rerun the phase that writes it.\n");
}

// The digest of this input (computed once per job).
uint64_t present_digest() {
  // A digest of 0 means not computed yet. The value is kept for the rest of the job, so the
  // materials, sources and mesh it is made of must be final before the first call.
  if (sys.model_digest == 0) sys.model_digest = scalar_model_digest();
  return sys.model_digest;
}

// The potential-conductor block of "load_vector": the stiffness couplings
// among the potential-given EPOTSUF conductors, row-major, in table order.
void conductor_couplings(std::vector<double>& block, int32_t* count);

// The output steps of the input with their times, as the solve walks them.
struct STEP_TIME {
  int32_t step;
  double time;
};
std::vector<STEP_TIME> output_step_times() {
  std::vector<STEP_TIME> steps;
  // The time is summed step by step, not multiplied out, because read_scalar_solutions compares it
  // exactly with the stored time and another order of rounding could differ in the last bit. Steps
  // count from 1 through all groups: from time 0, two steps of 0.5 and one of 2 give steps 1, 2
  // and 3 at 0.5, 1 and 3.
  double t = initial_time;
  int32_t step = 0;
  for (int32_t group = 0; group < step_group_count; ++group)
    for (int32_t j = 0; j < step_groups[group].no_steps; ++j) {
      ++step;
      t += step_groups[group].delta_time;
      if (is_output_step(step) != 0) steps.push_back({step, t});
    }
  return steps;
}

}  // namespace

// Header item 3 of "potentials": the given potentials of these analyses.
int32_t source_value_count() {
  return scalar_analysis_selected() ? static_cast<int32_t>(sys.given.size()) : 0;
}

void write_scalar_links() {
  // The terms must have been made by number_tied_scalar_nodes for this mesh; its table has one
  // entry more than there are nodes, which the loop needs for the end of the last node.
  QVX_CHECK(sys.term_start.size() == static_cast<size_t>(no_nodes) + 1);
  for (size_t i = 0; i < static_cast<size_t>(no_nodes); ++i) {
    const int32_t count = sys.term_start[i + 1] - sys.term_start[i];
    // A node outside the analysis or held at 0 has no terms and gets no list. Setting null also
    // drops any list it had before, and numbering_from_links turns null back into an empty range.
    if (count == 0) {
      nodes[i].unknowns = nullptr;
      continue;
    }
    _UNKNOWN_LIST* list = new_unknown_list(count);
    for (int32_t k = 0; k < count; ++k) {
      const _SCALAR_TERM& t = sys.terms[static_cast<size_t>(sys.term_start[i] + k)];
      list->links[k] = _UNKNOWN_LINK{t.coefficient, t.unknown + 1, t.given != 0 ? PHI_NODE_GIVEN : PHI_NODE};
    }
    nodes[i].unknowns = list;
  }
  // The given unknowns of a source in the order they were numbered: a
  // POTNODE source's in item order.
  std::vector<std::vector<int32_t>> given_of_source(static_cast<size_t>(field_sources.count));
  // Walking g upwards keeps each source's unknowns in ascending order, which the POTNODE branch
  // below relies on when it pairs them with the entries by position.
  for (size_t g = 0; g < sys.given.size(); ++g)
    given_of_source[static_cast<size_t>(sys.given[g].source)].push_back(static_cast<int32_t>(g));
  for (int32_t k = 0; k < field_sources.count; ++k) {
    _FIELD_SOURCE* s = field_source_at(k);
    const std::vector<int32_t>& held = given_of_source[static_cast<size_t>(k)];
    if (s->kind == SOURCE_EPOTSUF) {
      auto* d = static_cast<_EPOTSUF_DATA*>(s->kind_data);
      // A held conductor owns a given unknown, a floating one a free unknown; the code of the link
      // tells them apart, and source_link insists on the matching one when the list is read. The
      // at(0) throws if the numbering gave a held conductor no unknown.
      d->links = d->pot_or_charge != 0
                     ? single_link(PHI_NODE_GIVEN, held.at(0) + 1, 1.0)
                     : single_link(PHI_NODE, sys.floating_of[static_cast<size_t>(k)] + 1, 1.0);
    } else if (s->kind == SOURCE_POTNODE) {
      auto* d = static_cast<_POTNODE_DATA*>(s->kind_data);
      // There must be one given unknown per entry, as held[i] is paired with entry i below; with
      // fewer the loop would read past the end.
      QVX_CHECK(static_cast<int32_t>(held.size()) == d->count);
      for (int32_t i = 0; i < d->count; ++i)
        d->potentials[i].links =
            single_link(PHI_NODE_GIVEN, held[static_cast<size_t>(i)] + 1, d->potentials[i].potential);
    } else if (s->kind == SOURCE_TEMPSUF) {
      auto* d = static_cast<_TEMPSUF_DATA*>(s->kind_data);
      // A heat-transfer surface holds no unknown. Its pointer is cleared explicitly because
      // numbering_from_links ends the job when it finds a list there.
      d->links = d->type == TEMPSUF_GIVEN ? single_link(PHI_NODE_GIVEN, held.at(0) + 1, 1.0) : nullptr;
    }
  }
  // Both counts must be set before the file is written and read back: numbering_from_links takes
  // its n from no_unknowns. They are equal because this system has no further unknowns for
  // sliding.
  no_unknowns = sys.n;
  no_unknowns_with_sliding = sys.n;
  // This frees the pools in which the lists above were made and fills them again from the file, so
  // no pointer to a list or link may be kept across the call.
  write_and_reload_potentials();
  // The later phases number from the file; so does this one, so that a
  // run in one job and a run phase by phase share one numbering.
  numbering_from_links();
}

void read_scalar_links() {
  open_file(potentials_file, "r");
  const ScopeExit close([] { close_file(potentials_file); });
  read_potentials_file(potentials_file);
  numbering_from_links();
}

void write_scalar_matrix_files() {
  const int32_t nnz = static_cast<int32_t>(sys.columns.size());
  _MATRIX_PROFILE profile{};
  profile.kind = PROFILE_LOWER;
  profile.n = sys.n;
  profile.nnz = nnz;
  // The profile only borrows the arrays of scalar_system, so it must not be handed to
  // free_matrix_profile, and the vectors must not change before it is written.
  profile.row_start = sys.row_start.data();
  profile.columns = sys.columns.data();
  open_file_replacing(system_matrices_file);
  write_matrix_profile(system_matrices_file, &profile, 0);
  // read_scalar_matrix_files expects this order: pattern, values, second values, digest. Without
  // the AC variant second_values is empty and its write adds nothing.
  blocked_fwrite(sys.values.data(), sizeof(double), sys.values.size(), system_matrices_file);
  // The AC variant's second block follows the first.
  blocked_fwrite(sys.second_values.data(), sizeof(double), sys.second_values.size(), system_matrices_file);
  write_u64(present_digest(), system_matrices_file);
  close_file_replacing(system_matrices_file);

  for (int32_t k = 0; k < field_sources.count; ++k) {
    _FIELD_SOURCE* s = field_source_at(k);
    // The source owns its load vector, so the one from an earlier assembly is released before the
    // pointer is replaced.
    free_sparse_vector(s->load_vector);
    s->load_vector = sparse_vector_from_dense(sys.n, sys.unit_loads[static_cast<size_t>(k)].data());
  }
  std::vector<double> block;
  int32_t conductors = 0;
  conductor_couplings(block, &conductors);
  // The old block is released and the pointer nulled first; with no potential-held conductor it
  // stays null and the count below becomes 0.
  free_and_null(&field_sources.source_resistance);
  if (!block.empty()) {
    field_sources.source_resistance = double_calloc(block.size(), __FILE__, __LINE__);
    std::memcpy(field_sources.source_resistance, block.data(), block.size() * sizeof(double));
  }
  // This counts the entries of the square block, not the conductors: 3 conductors give 9.
  field_sources.resistance_count = static_cast<int32_t>(block.size());
  // Comes last, since the load vectors and the conductor block must be in place in the sources
  // before they are written.
  write_source_vectors(sys.n);
}

void read_scalar_matrix_files() {
  {
    open_file(system_matrices_file, "r");
    const ScopeExit close([] { close_file(system_matrices_file); });
    _MATRIX_PROFILE* profile = read_matrix_profile(system_matrices_file, nullptr, 0);
    // Declared after the file's guard and therefore run before it: the profile is freed first,
    // then the file closed. Whatever is needed later must be copied out of the profile inside this
    // block.
    const ScopeExit release([&] { free_matrix_profile(&profile); });
    if (profile->n != sys.n)
      other_input("system_matrices",
                  "holds a system of " + std::to_string(profile->n) + " unknowns, the numbering of "
                  "file potentials has " + std::to_string(sys.n),
                  "the matrix phase (MAKE_SYSTEM_MATRICES 1)");
    const int32_t nnz = profile->nnz;
    const int64_t blocks = scalar_ac_variant() ? 2 : 1;
    // What is left must be exactly the 8-byte values of one or two blocks plus the 8-byte digest:
    // 10 pattern entries need 88 bytes, or 168 in the AC variant. A file made with the other
    // variant fails here too, before any value is read. As blocks is 64 bits wide, the product
    // cannot overflow for a large pattern.
    if (8 * (blocks * nnz + 1) != blocked_bytes_left(system_matrices_file))
      corrupt(system_matrices_file, "does not hold the values of its matrix pattern.");
    sys.row_start.assign(profile->row_start, profile->row_start + sys.n + 1);
    sys.columns.assign(profile->columns, profile->columns + nnz);
    sys.values.assign(static_cast<size_t>(nnz), 0.0);
    blocked_fread_exact(sys.values.data(), sizeof(double), sys.values.size(), system_matrices_file);
    sys.second_values.assign(blocks == 2 ? static_cast<size_t>(nnz) : 0, 0.0);
    blocked_fread_exact(sys.second_values.data(), sizeof(double), sys.second_values.size(),
                        system_matrices_file);
    // Infinite values are refused as well. The test comes before the digest, so a damaged matrix
    // is reported as damage and not as another input's.
    for (const std::vector<double>* block : {&sys.values, &sys.second_values})
      for (double v : *block)
        if (!std::isfinite(v)) corrupt(system_matrices_file, "holds a matrix value that is not a number.");
    if (read_value<uint64_t>(system_matrices_file) != present_digest())
      other_input("system_matrices",
                  scalar_ac_variant()
                      ? "was made of other materials, sources, frequency or mesh than this input gives"
                      : "was made of other materials, sources or mesh than this input gives",
                  "the matrix phase (MAKE_SYSTEM_MATRICES 1)");
  }
  read_source_vectors(sys.n);
  sys.unit_loads.assign(static_cast<size_t>(field_sources.count),
                        std::vector<double>(static_cast<size_t>(sys.n), 0.0));
  for (int32_t k = 0; k < field_sources.count; ++k) {
    const _SPARSE_VECTOR* v = field_source_at(k)->load_vector;
    // A missing vector ends the job rather than counting as a load of zero, which would give a
    // plausible but wrong solution.
    if (v == nullptr) corrupt(load_vector_file, "holds no load of " + source_name(field_source_at(k)) + ".");
    sparse_vector_to_dense(v, sys.n, sys.unit_loads[static_cast<size_t>(k)].data());
  }
  sys.assembled = true;
}

void open_scalar_solutions() {
  open_file_replacing(solutions_file);
  // The reader takes the parts in this same order: links, header, digest, source count. A change
  // here needs the same change in read_scalar_solutions_head.
  write_potentials_file(solutions_file);
  write_solution_header();
  write_u64(present_digest(), solutions_file);
  write_i32(field_sources.count, solutions_file);
}

void write_scalar_solution(int32_t step, double time, const std::vector<double>& x) {
  // The amplitudes are appended to a copy, so the caller's solution keeps its length. With 100
  // free unknowns and 3 sources a record holds 103 values.
  std::vector<double> values(x);
  for (int32_t k = 0; k < field_sources.count; ++k)
    values.push_back(scalar_source_amplitude(field_source_at(k), time));
  write_solution_record(step, time, static_cast<int32_t>(values.size()), values.data(), solutions_file);
}

void close_scalar_solutions() { close_file_replacing(solutions_file); }

// The head of "solutions" open for reading: its unknowns, header and digest
// checked against this input (other_sources / other_model name what
// differs); returns the count of source values each record carries.
static int32_t read_scalar_solutions_head(const char* other_sources, const char* other_model,
                                          const std::string& rerun) {
  check_solution_unknowns(solutions_file);
  const _SOLUTION_HEADER header = read_solution_header(solutions_file);
  const uint64_t digest = read_value<uint64_t>(solutions_file);
  const int32_t count = read_value<int32_t>(solutions_file);
  // The source count is compared before the digest, so that a differing set of sources is named as
  // such. It also fixes the record length, which the callers work out from the returned count. A
  // header with moving coils cannot come from this analysis.
  if (header.moving_coils != 0 || count != field_sources.count)
    other_input("solutions", other_sources, rerun);
  if (digest != present_digest()) other_input("solutions", other_model, rerun);
  return count;
}

void write_scalar_ac_solution(const std::vector<double>& x) {
  std::vector<double> values(x);
  for (int32_t k = 0; k < field_sources.count; ++k) {
    double re = 0.0, im = 0.0;
    scalar_source_phasor(field_source_at(k), &re, &im);
    values.push_back(re);
    values.push_back(im);
  }
  // The single record is always step 1 at time 0, and the reader insists on that step number. It
  // holds 2 n values of the solution, then 2 per source.
  write_solution_record(1, 0.0, static_cast<int32_t>(values.size()), values.data(), solutions_file);
}

std::vector<double> read_scalar_ac_solution() {
  const std::string rerun = "the solve (SOLVE_EQUATION 1)";
  open_file(solutions_file, "r");
  const ScopeExit close([] { close_file(solutions_file); });
  const int32_t count = read_scalar_solutions_head(
      "holds the solution of another set of sources",
      "was solved with other materials, sources, frequency or mesh than this input gives", rerun);
  // The real and imaginary parts alternate, so the phasors begin at position 2 n: with n = 100,
  // source 1 has its real part at 202 and its imaginary part at 203.
  const size_t n = 2 * static_cast<size_t>(sys.n);
  std::vector<double> values(n + 2 * static_cast<size_t>(count), 0.0);
  int32_t step = 0;
  double time = 0.0;
  if (read_solution_record(&step, &time, static_cast<int32_t>(values.size()), values.data(),
                           solutions_file) != 1)
    other_input("solutions", "holds no AC solution", rerun);
  if (step != 1) corrupt(solutions_file, "holds an AC solution of step " + std::to_string(step) + ".");
  for (int32_t k = 0; k < count; ++k) {
    double re = 0.0, im = 0.0;
    scalar_source_phasor(field_source_at(k), &re, &im);
    // Exact comparison is meant: both sides come from scalar_source_phasor, so an unchanged input
    // gives the same bits. A stored value that is not a number compares unequal and is refused as
    // well.
    if (values[n + 2 * static_cast<size_t>(k)] != re || values[n + 2 * static_cast<size_t>(k) + 1] != im)
      other_input("solutions", "was solved with another amplitude or phase of " +
                                   source_name(field_source_at(k)),
                  rerun);
  }
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(values[i])) corrupt(solutions_file, "holds a solution value that is not a number.");
  // The phasors have served their purpose; callers get the solution pairs alone.
  values.resize(n);
  return values;
}

std::vector<_SCALAR_STORED_STEP> read_scalar_solutions() {
  const std::string rerun = "the solve (SOLVE_EQUATION 1)";
  open_file(solutions_file, "r");
  const ScopeExit close([] { close_file(solutions_file); });
  const int32_t count = read_scalar_solutions_head(
      "holds the steps of another set of sources",
      "was solved with other materials, sources or mesh than this input gives", rerun);
  const std::vector<STEP_TIME> wanted = output_step_times();
  std::vector<_SCALAR_STORED_STEP> steps;
  const int32_t n = sys.n + count;
  std::vector<double> values(static_cast<size_t>(n), 0.0);
  // Since last starts at 0, a first record with step 0 or a negative step is already out of order.
  int32_t step = 0, last = 0;
  double time = 0.0;
  size_t next = 0;
  while (read_solution_record(&step, &time, n, values.data(), solutions_file) == 1) {
    // Steps must rise strictly. The single pass below depends on it, as next never moves back, and
    // it keeps a step from being taken twice.
    if (step <= last) corrupt(solutions_file, "holds its steps out of order.");
    last = step;
    while (next < wanted.size() && wanted[next].step < step) ++next;
    // Stored steps that are not output steps are passed over. With 2, 4 and 6 wanted and 1 to 6
    // stored, record 3 moves next on to 4, does not match and is skipped; record 4 then matches.
    if (next == wanted.size() || wanted[next].step != step) continue;
    if (time != wanted[next].time)
      other_input("solutions", "holds step " + std::to_string(step) + " at another time", rerun);
    for (int32_t k = 0; k < count; ++k)
      if (values[static_cast<size_t>(sys.n + k)] != scalar_source_amplitude(field_source_at(k), time))
        other_input("solutions",
                    "holds step " + std::to_string(step) + " solved with another amplitude of " +
                        source_name(field_source_at(k)),
                    rerun);
    // The source amplitudes at the end of the record have been checked and are left out.
    steps.push_back({step, time, std::vector<double>(values.begin(), values.begin() + sys.n)});
  }
  // Each output step is added at most once and in order, so unequal sizes mean that steps is the
  // shorter one. That is also why wanted cannot be empty inside and front() is allowed.
  if (steps.size() != wanted.size()) {
    int32_t missing = wanted.front().step;
    // The first position where the lists part is the first missing step: with 2, 4 and 6 wanted
    // and 2 and 6 found, position 1 holds 6 instead of 4, so step 4 is named.
    for (size_t i = 0; i < wanted.size(); ++i)
      if (i >= steps.size() || steps[i].step != wanted[i].step) {
        missing = wanted[i].step;
        break;
      }
    other_input("solutions", "holds no solution of output step " + std::to_string(missing), rerun);
  }
  return steps;
}

namespace {

void conductor_couplings(std::vector<double>& block, int32_t* count) {
  // Conductor index of every given unknown (SCALAR_NONE: not a conductor).
  std::vector<int32_t> conductor(sys.given.size(), SCALAR_NONE);
  // Two tables lead from a given unknown to its row: first from the unknown to its source, then
  // from the source to its conductor number. Floating conductors and other kinds of source keep
  // SCALAR_NONE and do not use up a number.
  std::vector<int32_t> index(static_cast<size_t>(field_sources.count), SCALAR_NONE);
  int32_t k = 0;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind == SOURCE_EPOTSUF && static_cast<const _EPOTSUF_DATA*>(s->kind_data)->pot_or_charge != 0)
      index[static_cast<size_t>(i)] = k++;
  }
  for (size_t g = 0; g < sys.given.size(); ++g)
    conductor[g] = index[static_cast<size_t>(sys.given[g].source)];
  *count = k;
  block.assign(static_cast<size_t>(k) * static_cast<size_t>(k), 0.0);
  // Without a held conductor the block stays empty and the walk over the element matrices is
  // spared. The count has been set by then, so the caller reads 0.
  if (k == 0) return;
  // The visit brings every ordered pair, so (a, b) and (b, a) each fill their own place and
  // nothing needs mirroring afterwards.
  scalar_given_couplings([&](int32_t ga, int32_t gb, double v) {
    const int32_t a = conductor[static_cast<size_t>(ga)], b = conductor[static_cast<size_t>(gb)];
    // Pairs with a POTNODE or TEMPSUF unknown are dropped. The rest are summed over the elements,
    // row by row: with k = 3, conductors 1 and 2 meet at position 1 * 3 + 2 = 5, and pairs within
    // one conductor add up on the diagonal.
    if (a != SCALAR_NONE && b != SCALAR_NONE)
      block[static_cast<size_t>(a) * static_cast<size_t>(k) + static_cast<size_t>(b)] += v;
  });
}

}  // namespace
