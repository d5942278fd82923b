// The edge load vectors of the surface-current sources, by which circuits
// find the flux a SUFCUR series links: each part's conductor is solved as a
// conduction problem fed through its surface (like a PHICOIL part), and the
// vector of the resulting current density goes to the sealed work file
// "load_vector_sufcur", read back whenever a flux is needed.
//
// File layout after the seal, one record per SUFCUR source in table order:
// int32 series id, then the sparse vector (int32 m, m int32 indices
// ascending, m float64 values); a source without a conductor is the single
// int32 0.
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "circuit/circuit_services.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/work_file_seal.h"
#include "fem/element_types.h"
#include "matrix/sparse_vector.h"
#include "mesh/meshed_model.h"
#include "potential/potentials_file.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"
#include "source/conduction_problem.h"
#include "source/conductor_sources.h"
#include "source/field_sources.h"
#include "source/source_input_internal.h"
#include "source/source_services.h"
#include "source/source_vectors.h"
#include "source/surface_sources.h"

namespace {

// Part k of a SUFCUR source keeps its conduction potential under this code
// plus k (from 1), as a PHICOIL part of the same number does.
constexpr int32_t SURFACE_CURRENT_CODE_BASE = 20000;

_BLOCKED_FILE* sufcur_file_record() {
  if (load_vector_sufcur_file == nullptr) {
    load_vector_sufcur_file = new_file("load_vector_sufcur", 1);
    load_vector_sufcur_file->role = WORK_FILE_OF_SYSTEM;
  }
  return load_vector_sufcur_file;
}

bool sufcur_sources_present() {
  for (int32_t i = 0; i < field_sources.count; ++i)
    if (field_source_at(i)->kind == SOURCE_SUFCUR) return true;
  return false;
}

std::string part_name(const _FIELD_SOURCE* source, int32_t k) {
  return "SUFCUR SERIES_ID " + std::to_string(source->series_id) + " part " + std::to_string(k + 1);
}

bool claims(const _SURFACE_CURRENT_PART& part, const _V_ELEMENT* element) {
  for (int32_t i = 0; i < part.volume_id_count; ++i)
    if (find_mat_property(part.volume_ids[i]) == element->material.property) return true;
  return false;
}

// Nodes of two conductors whose potentials share one link code would carry
// the sum of both: the current densities of both would be wrong.
void refuse_shared_code(const _FIELD_SOURCE* source, int32_t k, const _CONDUCTION_PROBLEM& p) {
  auto refuse = [&]() {
    fail_logic_error(part_name(source, k) +
                     ": its conductor shares nodes with an earlier conductor whose potential "
                     "has the same number (PHICOIL part " + std::to_string(k + 1) + " or part " +
                     std::to_string(k + 1) +
                     " of another SUFCUR source). Give the two sources conductors that do not "
                     "touch.\n");
  };
  for (const _V_ELEMENT* element : p.elements)
    for (int32_t j = 0; j < element->type->node_count; ++j)
      if (find_unknown_link(element->nodes[j]->unknowns, p.tag) != nullptr) refuse();
  for (const _S_ELEMENT* element : p.surfaces)
    for (int32_t j = 0; j < element->type->node_count; ++j)
      if (find_unknown_link(element->nodes[j]->unknowns, p.tag) != nullptr) refuse();
}

// Solves part k as a PHICOIL part of number k + 1 described by phi; false
// when the part names no conductor.
bool solve_part(const _FIELD_SOURCE* source, int32_t k, const _SURFACE_CURRENT_PART& part,
                const _PHI_COIL_PART* phi) {
  if (part.volume_id_count + part.surface_id_count == 0) return false;
  _CONDUCTION_PROBLEM problem;
  problem.name = part_name(source, k);
  problem.tag = SURFACE_CURRENT_CODE_BASE + k + 1;
  problem.electrode = part.surface_id;
  problem.current = part.current;
  for (int32_t e = 0; e < no_v_elements; ++e)
    if (claims(part, &v_elements[e])) {
      problem.elements.push_back(&v_elements[e]);
      problem.sigma.push_back(nullptr);
    }
  for (int32_t i = 0; i < no_input_s_elements; ++i)
    if (phi_coil_covers_surface(phi, &input_s_elements[i]))
      problem.surfaces.push_back(&input_s_elements[i]);
  if (problem.elements.empty() && problem.surfaces.empty())
    fail_logic_error(problem.name +
                     ": no element of the mesh has a material of its MAT_IDS, so no current "
                     "can flow behind its surface. Give the MAT_IDs of the conductor's volume "
                     "groups.\n");
  refuse_shared_code(source, k, problem);
  solve_conduction_problem(problem);
  return true;
}

// The PHICOIL-like vector of one source, or null when no part has a
// conductor. dense holds n doubles of work space.
_SPARSE_VECTOR* source_vector(const _FIELD_SOURCE* source, int32_t n, double* dense) {
  const auto* data = static_cast<const _SURFACE_CURRENT_SOURCE*>(source->kind_data);
  if (data == nullptr || data->part_count == 0) return nullptr;
  _FIELD_SOURCE phi{};
  phi.series_id = source->series_id;
  phi.index = source->index;
  phi.kind = SOURCE_PHICOIL;
  phi.ops = &phi_coil_source_ops;
  _CONDUCTOR_SOURCE* kind = create_conductor_source(&phi, data->part_count);
  phi.kind_data = kind;
  const ScopeExit release([&] { free_conductor_kind_data(&phi); });
  bool solved = false;
  for (int32_t k = 0; k < data->part_count; ++k) {
    const _SURFACE_CURRENT_PART& part = data->parts[k];
    _PHI_COIL_PART& p = kind->phi_coil[k];
    p.part_number = k + 1;
    p.electrode = part.surface_id;
    p.current = part.current;
    p.volume_ids = new std::vector<int32_t>(part.volume_ids, part.volume_ids + part.volume_id_count);
    p.surface_ids =
        new std::vector<int32_t>(part.surface_ids, part.surface_ids + part.surface_id_count);
    solved = solve_part(source, k, part, &p) || solved;
  }
  if (!solved) return nullptr;
  return make_conductor_source_vector(&phi, n, dense, nullptr);
}

void write_int(_BLOCKED_FILE* file, int32_t value) { blocked_fwrite(&value, sizeof value, 1, file); }

[[noreturn]] void refuse_file(const std::string& why) {
  fail_logic_error("File load_vector_sufcur " + why +
                   " Rerun the matrix phase (MAKE_SYSTEM_MATRICES 1).\n");
}

int32_t read_int(_BLOCKED_FILE* file) {
  int32_t value = 0;
  if (blocked_fread(&value, sizeof value, 1, file) != static_cast<int64_t>(sizeof value))
    refuse_file("ends before the record of every SUFCUR source.");
  return value;
}

}  // namespace

void write_sufcur_load_vectors(int32_t n) {
  if (!sufcur_sources_present()) return;
  _BLOCKED_FILE* file = sufcur_file_record();
  double* dense = double_calloc(static_cast<size_t>(n > 0 ? n : 1), __FILE__, __LINE__);
  const ScopeExit release([&] { free_and_null(&dense); });
  open_file_replacing(file);
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* source = field_source_at(i);
    if (source->kind != SOURCE_SUFCUR) continue;
    _SPARSE_VECTOR* v = source_vector(source, n, dense);
    if (v == nullptr) {
      write_int(file, 0);
      continue;
    }
    write_int(file, static_cast<int32_t>(source->series_id));
    write_sparse_vector(v, file);
    free_sparse_vector(v);
  }
  close_file_replacing(file);
}

// The records stand in table order, so the source's record is found by its
// place; a series id that is not the expected one means another input.
double sufcur_load_vector_dot(const _FIELD_SOURCE* source, const double* x) {
  _BLOCKED_FILE* file = sufcur_file_record();
  if (try_open_file(file, "r") == nullptr)
    refuse_file("cannot be opened, but SUFCUR SERIES_ID " + std::to_string(source->series_id) +
                " needs its vector.");
  const ScopeExit close([&] { close_file(file); });
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind != SOURCE_SUFCUR) continue;
    const int32_t id = read_int(file);
    if (id != 0 && id != static_cast<int32_t>(s->series_id))
      refuse_file("holds the record of series " + std::to_string(id) + " where SUFCUR SERIES_ID " +
                  std::to_string(s->series_id) + " is expected: it belongs to another input.");
    if (s != source) {
      if (id != 0) free_sparse_vector(read_sparse_vector(file, no_unknowns));
      continue;
    }
    // A surface current without a conductor behind it has no vector.
    if (id == 0) return 0.0;
    _SPARSE_VECTOR* v = read_sparse_vector(file, no_unknowns);
    double dot = 0.0;
    for (int32_t k = 0; k < v->n; ++k) dot += v->value[k] * x[v->index[k]];
    free_sparse_vector(v);
    return dot;
  }
  refuse_file("has no record of SUFCUR SERIES_ID " + std::to_string(source->series_id) + ".");
}
