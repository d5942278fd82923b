// The binding of materials to the field sources that act on them: conductor
// currents mark their materials as eddy-current conductors, magnets attach
// their input record to theirs. Runs once per job, in the job thread,
// after the sources and their domain lists exist.
#pragma once

#include "property/mat_property.h"

// For each material, the first source in table order whose domain list
// claims it (ELMCUR and SDEFCOIL by key material, PHICOIL by member id,
// DCCURR by part reference): flags gain MAT_EDDY_CURRENT | MAT_ACTIVE; a
// MAGNET source: flags gain MAT_MAGNETIC | MAT_ACTIVE, source_kind
// MATERIAL_SOURCE_MAGNET and source_data its magnet input, and the source
// takes the material's design-domain mark. Every magnet input of every
// MAGNET entry is then bound to its material, also where another source
// claimed the material first. A second call does nothing.
void link_materials_to_sources();

// The magnet subsystem's binding of one magnet input to its material: its
// COORD_ID becomes the coordinate system, and the laws of nonlinear and
// temperature-dependent magnets take their magnetization direction (a zero
// magnetization ends the job).
void bind_magnet_input(void* magnet_input, _MAT_PROPERTY* material);
