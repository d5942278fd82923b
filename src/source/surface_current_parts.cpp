// The part reader of the SUFCUR2 surface-current source: per part the
// conductor behind the surface (MAT_IDS), the surface through which the
// current enters (SMAT_ID) and the current, in the JSON form and the card
// form with its converted document.
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/mat_property.h"
#include "source/conductor_sources.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "source/source_values.h"
#include "source/surface_sources.h"

namespace {

int32_t* copy_ids(const std::vector<int32_t>& ids) {
  if (ids.empty()) return nullptr;
  int32_t* out = int_calloc(ids.size(), __FILE__, __LINE__);
  for (size_t i = 0; i < ids.size(); ++i) out[i] = ids[i];
  return out;
}

// A shell coil's id goes to the surface list; any other id must be a 3-D
// material of the model (source_material ends the job otherwise). As for
// PHICOIL, a surface declared by its SMAT_ID alone may share the number of
// the conductor's volume (mesh tools number the groups of each dimension
// apart), and only a shell carries current on a surface.
void store_part_ids(_FIELD_SOURCE* source, const std::vector<int32_t>& ids,
                    _SURFACE_CURRENT_PART* part) {
  std::vector<int32_t> volume, surface;
  for (int32_t id : ids) {
    const _SMAT_PROPERTY* shell = find_smat_property(id);
    if (shell != nullptr && shell->type == SMAT_SHELL_COIL) {
      surface.push_back(id);
      continue;
    }
    source_material(source, "MAT_IDS", id);
    volume.push_back(id);
  }
  part->volume_id_count = static_cast<int32_t>(volume.size());
  part->volume_ids = copy_ids(volume);
  part->surface_id_count = static_cast<int32_t>(surface.size());
  part->surface_ids = copy_ids(surface);
}

}  // namespace

void read_sufcur(_FIELD_SOURCE* source, int32_t parts, Json::Value& data, Json::Value& echo) {
  const bool json = is_json_input();
  // A SUFCUR2 without parts would carry no current at all.
  if (parts < 1) {
    if (json) json_fatal_error(" No data keys found.", data);
    card_error(input_card_file);
  }
  _SURFACE_CURRENT_SOURCE* kind = create_surface_current_source(parts);
  source->kind_data = kind;
  if (!json) write_card_heading("* MAT_IDS * S_MAT_ID_IN * CURRENT *\n");
  for (int32_t i = 0; i < parts; ++i) {
    std::vector<int32_t> ids;
    int32_t electrode = 0, cal_je = 0;
    double current = 0.0;
    if (json) {
      const Json::Value& object = data[i];
      Json::Value& out = echo[i];
      if (object.isObject()) json_int_array(object, "MAT_IDS", ids);
      if (ids.empty()) json_fatal_error(" No MAT_IDS keys found.", object);
      if (json_int_member(object, "SMAT_ID", &electrode) && electrode < 1) json_block_error("SMAT_ID");
      if (object.isMember("CURRENT")) current = json_expression_value(object, "CURRENT");
      for (const char* key : {"MAT_IDS", "SMAT_ID", "CURRENT"})
        out[key] = object.isMember(key) ? object[key] : Json::Value();
    } else {
      std::string text;
      read_card_values(input_card_file, "%s %d %lf %d", &text, &electrode, &current, &cal_je);
      if (electrode < 1) card_error(input_card_file);
      // A part without a conductor has no current path to solve.
      ids = card_id_list(input_card_file, text);
      Json::Value object;
      for (int32_t id : ids) object["MAT_IDS"].append(id);
      object["SMAT_ID"] = electrode;
      object["CURRENT"] = current;
      object["CAL_Je"] = cal_je;
      data.append(object);
    }
    // Without an entry surface the part's current has nowhere to enter.
    if (electrode < 1) json_fatal_error(" No SMAT_ID keys found.", data[i]);
    // A repeated id would count its elements twice in the load vector.
    refuse_repeated_ids(ids, json, "MAT_IDS");
    if (current == 0.0) current = 1.0;
    _SURFACE_CURRENT_PART& part = kind->parts[i];
    store_part_ids(source, ids, &part);
    part.surface_id = electrode;
    part.current = current;
  }
}
