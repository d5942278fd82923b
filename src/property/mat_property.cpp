// The owner of the material tables: creation, look-ups, the duplicate
// check, element binding, output marking and the release at the end of a
// job.
#include "property/play_shape_file.h"
#include "property/mat_property.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/post_settings.h"
#include "io/thread_settings.h"
#include "mesh/material_services.h"
#include "mesh/meshed_model.h"
#include "property/curve_services.h"
#include "property/packing.h"

// Owns the volume and surface material tables through a job. The two create calls allocate zeroed
// arrays, which are filled record by record before the duplicate check and before binding stores
// pointers into them on the mesh elements. Look-ups are linear scans over the counts kept here, so
// a count and its array must change together. free_material_tables ends the cycle and must run
// before tables can be created again.
int32_t no_mat_ids = 0;
_MAT_PROPERTY* mat_properties = nullptr;
int32_t mat_sources_linked = 0;
int32_t no_smat_ids = 0;
_SMAT_PROPERTY* smat_properties = nullptr;

void create_material_table(int32_t count) {
  // The old table must be released first: overwriting the pointer would leak it and leave bound
  // elements pointing into an array nobody tracks.
  QVX_CHECK(mat_properties == nullptr && count >= 0);
  no_mat_ids = count;
  mat_sources_linked = 0;
  mat_properties = QVX_CALLOC(_MAT_PROPERTY, static_cast<size_t>(count));
}

void create_surface_material_table(int32_t count) {
  QVX_CHECK(smat_properties == nullptr && count >= 0);
  no_smat_ids = count;
  smat_properties = QVX_CALLOC(_SMAT_PROPERTY, static_cast<size_t>(count));
}

_MAT_PROPERTY* find_mat_property(int32_t id) {
  for (int32_t i = 0; i < no_mat_ids; ++i)
    if (mat_properties[i].mat_id == id) return &mat_properties[i];
  fail_invalid_argument("mat_property " + std::to_string(id) + " is not found.");
}

// Null is an ordinary answer here, unlike in find_mat_property: bind_materials_to_elements takes
// it for a surface without a surface material, so this look-up must not fail.
_SMAT_PROPERTY* find_smat_property(int32_t id) {
  for (int32_t i = 0; i < no_smat_ids; ++i)
    if (smat_properties[i].smat_id == id) return &smat_properties[i];
  return nullptr;
}

namespace {

template <class RECORD, class ID_OF>
void check_duplicates(const RECORD* records, int32_t count, ID_OF id_of, const char* name) {
  // Compares each pair once and stops at the first match: ids 4, 7, 4 meet at i = 0, j = 2 and
  // report 4. Fewer than two records compare nothing.
  for (int32_t i = 0; i < count; ++i)
    for (int32_t j = i + 1; j < count; ++j)
      if (id_of(records[i]) == id_of(records[j]))
        fail_invalid_argument(std::string(name) + " " + std::to_string(id_of(records[i])) +
                              " is overlapped in input file!");
}

}  // namespace

void check_duplicate_material_ids() {
  check_duplicates(
      mat_properties, no_mat_ids, [](const _MAT_PROPERTY& m) { return m.mat_id; }, "mat_property");
  check_duplicates(
      smat_properties, no_smat_ids, [](const _SMAT_PROPERTY& m) { return m.smat_id; },
      "smat_property");
}

int32_t id_list_contains(const _ID_LIST* list, int32_t id) {
  if (list == nullptr) return 0;
  for (int32_t i = 0; i < list->count; ++i)
    if (list->ids[i] == id) return 1;
  return 0;
}

void free_id_list(_ID_LIST** list) {
  // The ids go first because they are reached through the list; the caller's pointer ends up null,
  // so a second call does nothing.
  if (*list == nullptr) return;
  free_and_null(&(*list)->ids);
  free_and_null(list);
}

namespace {

// Both impedance types share one element kind; a type outside the listed ones leaves the element's
// kind as it was.
int32_t surface_kind_of(int32_t type, int32_t kind) {
  switch (type) {
    case SMAT_LINEAR_IMPEDANCE:
    case SMAT_NONLINEAR_IMPEDANCE:
      return S_KIND_IMPEDANCE;
    case SMAT_GAP_ELEMENT:
      return S_KIND_GAP;
    case SMAT_THIN_CONDUCTOR:
      return S_KIND_THIN_CONDUCTOR;
    case SMAT_SHELL_COIL:
      return S_KIND_SHELL_COIL;
    default:
      return kind;
  }
}

}  // namespace

void bind_materials_to_elements(_MESHED_MODEL* models) {
  for (_MESHED_MODEL* model = models; model != nullptr; model = model->next) {
    // Each element is its own; the first element in table order without its
    // material is reported after the team's walk.
    const int32_t count = model->no_v_elements;
    // Starts at count, one past the last index, so unbound < count holds only if an element
    // failed. The min reduction makes the reported element independent of the thread split:
    // failures at 7 and 4 give 4. The error waits for the loop's end because an exception may not
    // leave an OpenMP region.
    int32_t unbound = count;
#pragma omp parallel for schedule(static) reduction(min : unbound) \
    num_threads(parallel_threads > 1 && count >= 100000 ? parallel_threads : 1)
    for (int32_t e = 0; e < count; ++e) {
      _V_ELEMENT& element = model->v_elements[e];
      const int32_t id = element.material.id;
      _MAT_PROPERTY* material = nullptr;
      for (int32_t i = 0; i < no_mat_ids && material == nullptr; ++i)
        if (mat_properties[i].mat_id == id) material = &mat_properties[i];
      if (material == nullptr) {
        unbound = std::min(unbound, e);
        continue;
      }
      element.material.property = material;
      // Copies the two-bit potential code into the element: material flags 0x200 give rgn 2, which
      // replaces only the element's region bits.
      const uint32_t rgn = (material->flags & MAT_POTENTIAL_MASK) >> MAT_POTENTIAL_SHIFT;
      element.flags = (element.flags & ~V_ELEMENT_RGN_MASK) | (rgn << V_ELEMENT_RGN_SHIFT);
    }
    if (unbound < count)
      fail_invalid_argument("mat_property " + std::to_string(model->v_elements[unbound].material.id) +
                            " is not found  to v_element " +
                            std::to_string(model->v_elements[unbound].number));
    if (no_smat_ids == 0) continue;
    for (int32_t e = 0; e < model->no_input_s_elements; ++e) {
      _S_ELEMENT& element = model->input_s_elements[e];
      _SMAT_PROPERTY* material = find_smat_property(element.material.code);
      // An id no surface material has, or one whose material gives it no
      // kind (only its SMAT_ID is declared), is an ordinary surface: it keeps
      // its kind and its id, by which the sources and boundary conditions
      // name it.
      if (material == nullptr || material->type == SMAT_NONE) continue;
      element.material.property = material;
      element.kind = surface_kind_of(material->type, element.kind);
    }
  }
}

int32_t s_element_surface_id(const _S_ELEMENT& element) {
  // The kind tells where the id is: the four kinds surface_kind_of can assign go through the bound
  // record, with 0 when there is none, and the others use the code as read.
  switch (element.kind) {
    case S_KIND_IMPEDANCE:
    case S_KIND_GAP:
    case S_KIND_THIN_CONDUCTOR:
    case S_KIND_SHELL_COIL:
      return element.material.property != nullptr ? element.material.property->smat_id : 0;
    default:
      return element.material.code;
  }
}

bool surface_material_kinds_used() {
  for (int32_t i = 0; i < no_smat_ids; ++i)
    if (smat_properties[i].type != SMAT_NONE) return true;
  return false;
}

void attach_user_defined_magnetic_properties() {
  for (int32_t i = 0; i < no_mat_ids; ++i) {
    _MAT_PROPERTY& material = mat_properties[i];
    if (material.magnetic != nullptr && material.magnetic->kind == MAGNETIC_USER_DEFINED)
      user_defined_magnetic_property(&material);
  }
}

void mark_output_materials() {
  // With ids 3 and 5 listed, a count of 2 marks just those, -2 marks all others and 0 marks
  // everything.
  const int32_t count = output_mat_count;
  auto listed = [](int32_t id, int32_t n) {
    for (int32_t k = 0; k < n; ++k)
      if (output_mat_ids[k] == id) return true;
    return false;
  };
  for (int32_t i = 0; i < no_mat_ids; ++i) {
    _MAT_PROPERTY& m = mat_properties[i];
    bool mark = true;
    if (count > 0) mark = listed(m.mat_id, count);
    if (count < 0) mark = !listed(m.mat_id, -count > 1 ? -count : 1);
    // The bit is written either way, so a repeated call clears marks left by an earlier list.
    m.flags = mark ? (m.flags | MAT_OUTPUT) : (m.flags & ~MAT_OUTPUT);
  }
  for (int32_t i = 0; i < no_smat_ids; ++i) {
    _SMAT_PROPERTY& m = smat_properties[i];
    bool mark = true;
    if (count > 0) mark = listed(m.smat_id, count);
    if (count < 0) mark = !listed(m.smat_id, -count > 1 ? -count : 1);
    m.flags = mark ? (m.flags | SMAT_OUTPUT) : (m.flags & ~SMAT_OUTPUT);
  }
}

namespace {

void free_tensor(_PROPERTY_TENSOR** tensor) {
  if (*tensor == nullptr) return;
  free_property_tensor_axes(*tensor);
  free_and_null(tensor);
}

}  // namespace

void free_material_record(_MAT_PROPERTY* material) {
  free_tensor(&material->conductivity);
  free_tensor(&material->permittivity);
  if (material->magnetic != nullptr) {
    // The packing payload must go while the record that points to it still exists, and the cast
    // holds only for this kind.
    if (material->magnetic->kind == MAGNETIC_PACKING && material->magnetic->payload != nullptr)
      free_packing(static_cast<_PACKING*>(material->magnetic->payload));
    free_magnetic_property(material->magnetic);
    free_and_null(&material->magnetic);
  }
  free_and_null(&material->sigma_curve_link);
}

void free_material_tables() {
  // Each record's own data goes before the array that holds the pointers to it.
  for (int32_t i = 0; i < no_mat_ids && mat_properties != nullptr; ++i)
    free_material_record(&mat_properties[i]);
  free_and_null(&mat_properties);
  // With a zero count, later look-ups scan nothing instead of dereferencing the null table.
  no_mat_ids = 0;
  for (int32_t i = 0; i < no_smat_ids && smat_properties != nullptr; ++i)
    free_surface_material_data(&smat_properties[i]);
  free_and_null(&smat_properties);
  no_smat_ids = 0;
  mat_sources_linked = 0;
  free_curve_tables();
  free_play_model_list();
}
