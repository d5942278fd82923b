// Kind data of the meshed-conductor sources and the part look-ups that the
// load vectors and reports make through it.
#include "source/conductor_sources.h"

#include <algorithm>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "source/field_sources.h"
#include "source/magnet/magnet_input.h"
#include "source/source_services.h"

namespace {

// The axes hang off the tensor, so they go first, while the tensor can still be reached. A null
// tensor is accepted, which lets the release loop pass parts that never received one.
void free_tensor(_PROPERTY_TENSOR** tensor) {
  if (*tensor == nullptr) return;
  free_property_tensor_axes(*tensor);
  free_and_null(tensor);
}

}  // namespace

_CONDUCTOR_SOURCE* create_conductor_source(_FIELD_SOURCE* source, int32_t parts) {
  auto* data = new _CONDUCTOR_SOURCE{};
  data->kind = source->kind;
  data->series_id = static_cast<int32_t>(source->series_id);
  data->part_count = parts;
  data->list.count = parts;
  // The trailing () zeroes the entries, so every pointer in them starts null. With parts = 0 the
  // list stays null and the loop below does not run.
  data->list.entries = parts > 0 ? new _DOMAIN_ENTRY[static_cast<size_t>(parts)]() : nullptr;
  for (int32_t k = 0; k < parts; ++k) {
    data->list.entries[k].parts = new _DOMAIN_PART[1]();
    data->list.entries[k].part_count = 1;
  }
  // At least one record is allocated: parts = 0 gives n = 1, so the kind's array exists while
  // part_count stays 0.
  const size_t n = static_cast<size_t>(parts > 0 ? parts : 1);
  // Only the array of the source's own kind is allocated; the others stay null from the {} above,
  // and the release depends on that.
  switch (source->kind) {
    case SOURCE_ELMCUR:
      data->elmcur = new _ELMCUR_PART[n]();
      break;
    case SOURCE_SDEFCOIL:
      data->sdefcoil = new _SDEFCOIL_PART[n]();
      break;
    case SOURCE_PHICOIL:
      data->phi_coil = new _PHI_COIL_PART[n]();
      break;
    case SOURCE_MAGNET:
      break;  // the magnet reader allocates its records
    default:
      data->dccurr = new _DCCURR_PART[n]();
      break;
  }
  source->kind_data = data;
  source->joule_loss = 0.0;
  return data;
}

_CONDUCTOR_SOURCE* conductor_source(const _FIELD_SOURCE* source) {
  return static_cast<_CONDUCTOR_SOURCE*>(source->kind_data);
}

// A material without conductivity returns before the message, so parts sharing one coil material
// warn only for the first of them.
void remove_coil_material_conductivity(_MAT_PROPERTY* material, const char* kind_name) {
  if (material == nullptr || material->conductivity == nullptr) return;
  write_check_message(std::string(" *** warning *** SIGMA of ") + kind_name +
                      " MAT_ID=" + std::to_string(material->mat_id) +
                      " should be zero! set to be zero to continue.\n");
  free_tensor(&material->conductivity);
  material->flags &= ~(MAT_CONDUCTOR | MAT_EDDY_CURRENT);
}

// Sorting brings equal ids together, so comparing neighbours is enough: {5, 2, 5} becomes {2, 5,
// 5} and is refused. The work is done on a copy because the caller's order must survive.
void refuse_repeated_ids(const std::vector<int32_t>& ids, bool json, const char* key) {
  std::vector<int32_t> sorted(ids);
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return;
  // Relies on json_block_error not returning; otherwise JSON input would go on to the card error.
  if (json) json_block_error(key);
  card_error(input_card_file);
}

// ---- What the source table and the load vectors ask of every kind.

void free_conductor_kind_data(_FIELD_SOURCE* source) {
  // The source must have kind data here, as the pointer is used without a test.
  _CONDUCTOR_SOURCE* data = conductor_source(source);
  if (data->magnets != nullptr) {
    free_magnet_source_records(data->magnets, data->magnet_count);
    free_and_null(&data->magnets);
  }
  for (int32_t k = 0; k < data->list.count; ++k) {
    free_domain_nodes(&data->list.entries[k]);
    delete[] data->list.entries[k].parts;
  }
  delete[] data->list.entries;
  delete[] data->elmcur;
  delete[] data->sdefcoil;
  // The id vectors are held by raw pointer, so deleting the array alone would leak them.
  if (data->phi_coil != nullptr)
    for (int32_t k = 0; k < data->part_count; ++k) {
      delete data->phi_coil[k].volume_ids;
      delete data->phi_coil[k].surface_ids;
    }
  delete[] data->phi_coil;
  // Only the SIGMA tensor belongs to the part. own_conductivity is the material's and is left
  // alone.
  if (data->dccurr != nullptr)
    for (int32_t k = 0; k < data->part_count; ++k) free_tensor(&data->dccurr[k].conductivity);
  delete[] data->dccurr;
  delete data;
  source->kind_data = nullptr;
}

int32_t conductor_part_count(const _FIELD_SOURCE* source) {
  const _CONDUCTOR_SOURCE* data = conductor_source(source);
  return data == nullptr ? 0 : data->part_count;
}

// The record type behind the returned pointer follows source->kind, so a caller must cast by the
// same kind. k is 0-based and not range-checked.
const void* conductor_part(const _FIELD_SOURCE* source, int32_t k) {
  const _CONDUCTOR_SOURCE* data = conductor_source(source);
  switch (source->kind) {
    case SOURCE_ELMCUR:
      return &data->elmcur[k];
    case SOURCE_SDEFCOIL:
      return &data->sdefcoil[k];
    case SOURCE_PHICOIL:
      return &data->phi_coil[k];
    case SOURCE_DCCURR:
      return &data->dccurr[k];
    default:
      // MAGNET: the domain entry, whose first part item is the record.
      return &data->list.entries[k];
  }
}

// 0 stands for an entry without key material; it cannot be mistaken for an ELMCUR material, whose
// MAT_ID is at least 1.
int32_t conductor_part_material_id(const _FIELD_SOURCE* source, int32_t k) {
  const _MAT_PROPERTY* material = conductor_source(source)->list.entries[k].key_material;
  return material == nullptr ? 0 : material->mat_id;
}

// Only ELMCUR fills edge_values; the other kinds leave the array untouched.
double conductor_part_joule_switch(const _FIELD_SOURCE* source, const void* part,
                                   const _V_ELEMENT* element, double* edge_values) {
  switch (source->kind) {
    case SOURCE_ELMCUR: {
      const auto* p = static_cast<const _ELMCUR_PART*>(part);
      // Scale is 1.0 because elmcur_point_current applies its own scale to J later. OPTION 1 is
      // already included: CURRENT 500 on an IN face of area 0.02 gives a factor of 10.
      elmcur_edge_current_density(p, element, 1.0, edge_values);
      return p->sigma;
    }
    case SOURCE_SDEFCOIL:
      return static_cast<const _SDEFCOIL_PART*>(part)->sigma;
    case SOURCE_PHICOIL:
      return static_cast<const _PHI_COIL_PART*>(part)->sigma;
    case SOURCE_DCCURR:
      return 1.0;  // the conductor's loss is the loss of its own SIGMA
    default:
      return 0.0;  // a magnet carries no current
  }
}
