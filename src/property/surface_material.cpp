// The surface-material payloads: release and the presence flags.
#include "property/surface_material.h"

#include "basic/allocation.h"

// Holds the job-wide presence flags and frees the payload behind a surface material according to
// its kind.
int32_t surface_impedance_used = 0;
int32_t gap_element_used = 0;
int32_t thin_conductor_used = 0;
int32_t shell_coil_used = 0;

void free_surface_material_data(_SMAT_PROPERTY* material) {
  if (material->type == SMAT_THIN_CONDUCTOR && material->data != nullptr) {
    auto* thin = static_cast<_THIN_CONDUCTOR_PROPERTY*>(material->data);
    // The axes hang off the tensor, so they are released while the pointer to it is still valid.
    if (thin->sigma != nullptr) free_property_tensor_axes(thin->sigma);
    free_and_null(&thin->sigma);
    free_and_null(&thin->temperature);
  }
  free_and_null(&material->data);
}

void reset_surface_material_flags() {
  surface_impedance_used = 0;
  gap_element_used = 0;
  thin_conductor_used = 0;
  shell_coil_used = 0;
}
