// What the mesh, unknown and output code ask of the material tables,
// answered through the element's material record.
#include <vector>

#include "controller/output_signal.h"
#include "mesh/material_services.h"
#include "mesh/mesh_data_file.h"
#include "mesh/mesh_settings.h"
#include "potential/unknown_numbering.h"
#include "property/mat_property.h"

namespace {

// Answers questions about a material by following the element's reference to its record, and hands
// the answers out as tables of function pointers. The flag test, the presence tests and the value
// test in conducts are separate questions and can differ for one material. Positions are indices
// into the property tables, not material ids. Apart from volume_at and the position look-ups, the
// functions dereference their material without a null check.
int32_t conducting(_V_MATERIAL_REF m) { return (m.property->flags & MAT_CONDUCTOR) != 0 ? 1 : 0; }
int32_t has_conductivity(_V_MATERIAL_REF m) { return m.property->conductivity != nullptr ? 1 : 0; }
int32_t has_permittivity(_V_MATERIAL_REF m) { return m.property->permittivity != nullptr ? 1 : 0; }
int32_t design_domain(_V_MATERIAL_REF m) { return m.property->is_design_domain; }

int32_t volume_count() { return no_mat_ids; }
// The inverse of volume_at: the record at mat_properties[2] gives 2 whatever its mat_id. A null
// reference or a record outside the table gives -1.
int32_t volume_position(_V_MATERIAL_REF m) {
  const std::ptrdiff_t k = m.property - mat_properties;
  return m.property != nullptr && k >= 0 && k < no_mat_ids ? static_cast<int32_t>(k) : -1;
}
// An out-of-range position gives a reference with a null property, which must be tested before it
// goes to volume_id.
_V_MATERIAL_REF volume_at(int32_t position) {
  _V_MATERIAL_REF ref;
  ref.property = position >= 0 && position < no_mat_ids ? &mat_properties[position] : nullptr;
  return ref;
}
int32_t volume_id(_V_MATERIAL_REF m) { return m.property->mat_id; }
int32_t surface_count() { return no_smat_ids; }
int32_t surface_position(const _SMAT_PROPERTY* m) {
  const std::ptrdiff_t k = m - smat_properties;
  return m != nullptr && k >= 0 && k < no_smat_ids ? static_cast<int32_t>(k) : -1;
}
_SMAT_PROPERTY* surface_at(int32_t position) {
  return position >= 0 && position < no_smat_ids ? &smat_properties[position] : nullptr;
}

bool conducts(_V_MATERIAL_REF m) {
  const _PROPERTY_TENSOR* sigma = m.property->conductivity;
  if (sigma == nullptr) return false;
  if (sigma->anisotropic == 0) return sigma->value != 0.0;
  return sigma->axes->x != 0.0;
}
int32_t bound_source_kind(_V_MATERIAL_REF m) { return m.property->source_kind; }
int32_t deform_kind(_V_MATERIAL_REF m) {
  return static_cast<int32_t>((m.property->flags & MAT_MOTION_MASK) >> MAT_MOTION_SHIFT);
}

// Whatever is not the linear kind counts, packed iron included; a material without magnetic data
// does not.
bool non_linear(_V_MATERIAL_REF m) {
  return m.property->magnetic != nullptr && m.property->magnetic->kind != MAGNETIC_LINEAR;
}

// Kept at file scope so that the pointer returned by volume_material_ids outlives the call.
std::vector<int32_t> material_id_column;

}  // namespace

_MESH_MATERIAL_QUERIES material_subsystem_queries() {
  // The entries are matched to the structure's members by position, so their order must follow its
  // declaration.
  return {conducting, has_conductivity, has_permittivity, design_domain};
}

_MESH_FILE_MATERIALS material_table_positions() {
  return {volume_count,  volume_position,  volume_at, volume_id,
          surface_count, surface_position, surface_at};
}

_COMPACT_MATERIAL_QUERIES material_subsystem_compact_queries() {
  return {conducts, bound_source_kind, deform_kind, non_linear};
}

// The column is rebuilt on each call, so a pointer from an earlier call must not be used after a
// new one.
const int32_t* volume_material_ids(int32_t* count) {
  material_id_column.assign(static_cast<size_t>(no_mat_ids), 0);
  for (int32_t i = 0; i < no_mat_ids; ++i) material_id_column[i] = mat_properties[i].mat_id;
  *count = no_mat_ids;
  return material_id_column.data();
}

int32_t surface_material_id(const _SMAT_PROPERTY* material) { return material->smat_id; }
