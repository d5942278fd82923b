// What pre-processing asks of the material subsystem besides the material
// queries of the definition chain (mesh/mesh_settings.h) and the positions
// of "mesh_data" (mesh/mesh_data_file.h).
#pragma once

#include <cstdint>

#include "mesh/meshed_model.h"

// Every volume element's MAT_ID becomes its material record (rgn bits from
// the material), every input surface element naming a surface material of a
// kind (impedance, gap, thin conductor, shell coil) its record and kind; a
// surface whose material has no kind keeps its id. An unknown MAT_ID ends
// the job (std::invalid_argument).
void bind_materials_to_elements(_MESHED_MODEL* models);

// The surface id of an input surface element: the SMAT_ID of its record
// for the kinds that hold one, else its own id.
int32_t s_element_surface_id(const _S_ELEMENT& element);

// True when a surface material of the kinds surface impedance, gap element,
// thin conductor or shell coil exists.
bool surface_material_kinds_used();

// Material answers of the compact mode: the first conductivity value is not
// 0; the bound-source kind; the deformation kind (0 fixed, 1 rigid, 2
// deforming). The material subsystem supplies them; a test may install its
// own.
struct _COMPACT_MATERIAL_QUERIES {
  bool (*conducts)(_V_MATERIAL_REF material);
  int32_t (*bound_source_kind)(_V_MATERIAL_REF material);
  int32_t (*deform_kind)(_V_MATERIAL_REF material);
  // A magnetic law other than the linear one (a B-H curve and its kin).
  bool (*non_linear)(_V_MATERIAL_REF material);
};
extern _COMPACT_MATERIAL_QUERIES compact_material_queries;
_COMPACT_MATERIAL_QUERIES material_subsystem_compact_queries();
