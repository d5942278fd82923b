// The card list of thin-element MAT_IDs and the edits of the material
// arrays of the control-input document that motion and deformation make.
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/mat_property.h"

// Reads id lists from cards and finds or edits entries of the material arrays in input_json. A
// list belongs to the caller, who releases it with free_id_list; for n = 0 it is empty, not null,
// and no card is read. Both setters go through set_value, which changes the first entry with the
// id and returns false, leaving the document as it was, when the array or id is missing.
_ID_LIST* read_mat_ids_list(int32_t n) {
  std::vector<int32_t> ids(static_cast<size_t>(n > 0 ? n : 0));
  if (n > 0) {
    write_card_heading("* MAT_IDS *\n");
    read_card_int_list(input_card_file, n, ids.data());
    for (int32_t id : ids)
      if (id < 1) card_error(input_card_file);
  }
  _ID_LIST* list = QVX_CALLOC(_ID_LIST, 1);
  list->count = n;
  list->ids = int_calloc(ids.size(), __FILE__, __LINE__);
  for (size_t k = 0; k < ids.size(); ++k) list->ids[k] = ids[k];
  return list;
}

namespace {

Json::Value* material_array(const char* name) {
  Json::Value& root = input_json;
  // Membership is tested before indexing because operator[] on a mutable Json::Value would insert
  // the missing key.
  if (!root.isObject() || !root.isMember("16_Material_Properties")) return nullptr;
  Json::Value& block = root["16_Material_Properties"];
  if (!block.isObject() || !block.isMember(name) || !block[name].isArray()) return nullptr;
  // Points into input_json itself, so set_value's edits reach the document.
  return &block[name];
}

bool set_value(const char* array, const char* id_key, const std::string& key, int32_t id,
               int32_t value) {
  Json::Value* entries = material_array(array);
  if (entries == nullptr) return false;
  for (Json::Value& entry : *entries)
    if (entry.isObject() && entry[id_key].isInt() && entry[id_key].asInt() == id) {
      entry[key] = value;
      return true;
    }
  return false;
}

}  // namespace

bool set_json_material_value(std::string key, int32_t mat_id, int32_t value) {
  return set_value("16_1_3D_Element_Properties", "MAT_ID", key, mat_id, value);
}

bool set_json_surface_material_value(std::string key, int32_t smat_id, int32_t value) {
  return set_value("16_2_2D_Element_Properties", "SMAT_ID", key, smat_id, value);
}

std::vector<int32_t> list_json_materials_with_key(const std::string& key) {
  std::vector<int32_t> ids;
  Json::Value* entries = material_array("16_1_3D_Element_Properties");
  if (entries == nullptr) return ids;
  // The key's presence counts, not its value; entries without an integer MAT_ID are skipped.
  for (const Json::Value& entry : *entries)
    if (entry.isObject() && entry.isMember(key) && entry["MAT_ID"].isInt())
      ids.push_back(entry["MAT_ID"].asInt());
  return ids;
}
