// The conductor sources whose current distribution is computed from a
// conduction potential: PHICOIL (each part its own problem at unit
// conductivity) and DCCURR (one conductor of all parts, each with its own
// SIGMA). Their readers, their conduction solves in the matrix phase, their
// point current densities and their element loads.
#include <cmath>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "mesh/meshed_model.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "source/conduction_problem.h"
#include "source/conductor_sources.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "source/source_values.h"
#include "source/source_vectors.h"

namespace {

// Link codes keep the potentials of different conductors apart on shared nodes. PHICOIL part
// number 3 solves under 20003, DCCURR SERIES_ID 2 under 30002. The two ranges stay separate as
// long as PHICOIL part numbers remain below 10000.
constexpr int32_t PHI_COIL_CODE_BASE = 20000;
constexpr int32_t DCCURR_CODE_BASE = 30000;

// The code depends on the series and not on a part, because all parts of a DCCURR source share one
// continuous potential. The solve and the point evaluation both take it from here and so read the
// same links.
int32_t dccurr_tag(const _CONDUCTOR_SOURCE* data) { return DCCURR_CODE_BASE + data->series_id; }

// E = -scale x sum_i phi_i grad N_i at the point.
void potential_field(const _V_ELEMENT* element, double a, double b, double c, int32_t tag,
                     double scale, double E[3]) {
  MY_POINT gradients[MAX_ELEMENT_NODES];
  // The re-entrant form: several threads evaluate source points at once.
  element_global_gradients_ws(element, a, b, c, gradients);
  // The components are accumulated over the nodes below, so they must start at zero whatever the
  // caller's array held.
  E[0] = E[1] = E[2] = 0.0;
  for (int32_t i = 0; i < element->type->node_count; ++i) {
    // The links hold the solved potential only after the conduction solve has run, so this
    // evaluation must come later. A node with no link of this tag sums to 0, which is the value of
    // a grounded node.
    const double phi = conductor_node_potential(element->nodes[i], tag);
    // The minus sign makes the field point from high to low potential. With phi 5 and 0 at two
    // nodes whose x gradients are -1 and +1, E[0] becomes -(5 x -1) - (0 x 1) = 5.
    E[0] -= phi * gradients[i].x;
    E[1] -= phi * gradients[i].y;
    E[2] -= phi * gradients[i].z;
  }
  // The stored potential already includes current / G, so a scale of 1 gives the field of the full
  // prescribed current. Any other value is a further factor from the caller.
  for (int k = 0; k < 3; ++k) E[k] *= scale;
}

// Hands the caller a heap record holding one real value. read_dccurr stores it in the part, and
// the solve, the point current and the temporary conductivity swap then all use that same pointer.
_PROPERTY_TENSOR* isotropic_tensor(double value) {
  _PROPERTY_TENSOR* P = QVX_CALLOC(_PROPERTY_TENSOR, 1);
  P->value_type = PROPERTY_REAL;
  P->value = value;
  return P;
}

// An element belongs to the part if its material record is the one found for any of the volume
// ids. Records are compared by address, and shell coil ids are not considered here since they are
// kept in surface_ids.
bool phi_coil_claims(const _PHI_COIL_PART* part, const _V_ELEMENT* element) {
  for (int32_t id : *part->volume_ids)
    if (find_mat_property(id) == element->material.property) return true;
  return false;
}

}  // namespace

// The test follows how each kind stores its conductor: a PHICOIL part may span several materials,
// a DCCURR part has one material record, and the other two kinds compare a material id. k must be
// a valid part index of the source.
bool conductor_part_covers(const _FIELD_SOURCE* source, int32_t k, const _V_ELEMENT* element) {
  switch (source->kind) {
    case SOURCE_PHICOIL:
      return phi_coil_claims(&conductor_source(source)->phi_coil[k], element);
    case SOURCE_DCCURR:
      return element->material.property == conductor_source(source)->dccurr[k].material;
    case SOURCE_ELMCUR:
    case SOURCE_SDEFCOIL:
      // The id comparison reads through the material pointer, so an element without a material has
      // to be ruled out first.
      return element->material.property != nullptr &&
             element->material.property->mat_id == conductor_part_material_id(source, k);
    default:
      return false;
  }
}

// ---- PHICOIL.

void read_phicoil(_FIELD_SOURCE* source, int32_t parts, int32_t* part_counter, Json::Value& data,
                  Json::Value& echo) {
  const bool json = is_json_input();
  _CONDUCTOR_SOURCE* kind = create_conductor_source(source, parts);
  // Both id lists are created for all parts before any input is read. Later loops dereference them
  // without a null test, so a list that stays empty must still exist.
  for (int32_t i = 0; i < parts; ++i) {
    kind->phi_coil[i].volume_ids = new std::vector<int32_t>();
    kind->phi_coil[i].surface_ids = new std::vector<int32_t>();
  }
  if (!json) write_card_heading("* MAT_IDS * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n");
  for (int32_t i = 0; i < parts; ++i) {
    // These are declared inside the loop so that a key left out of one JSON part falls back to 0
    // and does not inherit the value of the part before it.
    std::vector<int32_t> ids;
    int32_t electrode = 0, cal_je = 0;
    double current = 0.0, sigma = 0.0;
    if (json) {
      const Json::Value& object = data[i];
      Json::Value& out = echo[i];
      if (object.isObject()) json_int_array(object, "MAT_IDS", ids);
      if (ids.empty()) json_fatal_error(" No MAT_IDS keys found.", object);
      if (json_int_member(object, "SMAT_ID", &electrode) && electrode < 1)
        json_range_error("SMAT_ID", electrode, "at least 1");
      if (object.isMember("CURRENT")) current = json_expression_value(object, "CURRENT");
      if (object.isMember("SIGMA")) {
        sigma = json_expression_value(object, "SIGMA");
        // The negated comparison also rejects a NaN, which a plain sigma < 0 would let through.
        // Zero is allowed because SIGMA does not enter the PHICOIL solve, only the Joule density.
        if (!(sigma >= 0.0)) json_range_error("SIGMA", sigma, "0 or more");
      }
      if (json_int_member(object, "CAL_Je", &cal_je) && cal_je != 0 && cal_je != 1)
        json_range_error("CAL_Je", cal_je, "0 or 1");
      for (const char* key : {"MAT_IDS", "SMAT_ID", "CURRENT", "SIGMA", "CAL_Je"})
        if (object.isMember(key)) out[key] = object[key];
    } else {
      std::string text;
      read_card_values(input_card_file, "%s %d %lf %lf %d", &text, &electrode, &current, &sigma,
                       &cal_je);
      if (electrode < 1 || !(sigma >= 0.0) || (cal_je != 0 && cal_je != 1))
        card_error(input_card_file);
      ids = card_id_list(input_card_file, text);
      // Card input is rewritten as the JSON object that the same part would have, so data has the
      // same keys under both input forms.
      Json::Value object;
      for (int32_t id : ids) object["MAT_IDS"].append(id);
      object["SMAT_ID"] = electrode;
      object["CURRENT"] = current;
      object["SIGMA"] = sigma;
      object["CAL_Je"] = cal_je;
      data.append(object);
    }
    // A repeated id would count its elements twice in the matrix and load.
    refuse_repeated_ids(ids, json, "MAT_IDS");
    _PHI_COIL_PART& part = kind->phi_coil[i];
    // The counter belongs to the caller and runs on from source to source, which keeps the link
    // codes of PHICOIL parts distinct. A counter at 0 gives part number 1 and code 20001.
    part.part_number = ++*part_counter;
    part.electrode = electrode;
    part.current = current;
    part.sigma = sigma;
    for (int32_t id : ids) {
      // Volume and surface ids are separate: a surface declared by its id
      // alone may share the number of a coil volume, and only a shell coil
      // carries a coil current on a surface.
      const _SMAT_PROPERTY* surface = find_smat_property(id);
      if (surface != nullptr && surface->type == SMAT_SHELL_COIL) {
        part.surface_ids->push_back(id);
        continue;
      }
      // With several volume ids the material of the last one remains: MAT_IDS 3 and 5 leave the
      // record of 5, which also becomes the key material of the domain entry. Code that needs the
      // whole conductor must go through volume_ids.
      part.material = source_material(source, "MAT_IDS", id);
      part.volume_ids->push_back(id);
    }
    _DOMAIN_ENTRY& entry = kind->list.entries[i];
    entry.key_material = part.material;
    // The material binding looks every member up among the 3-D materials.
    entry.parts[0].mat_ids = *part.volume_ids;
    // This is the address of an element of the phi_coil array, so the array must not be moved or
    // reallocated while the entry is in use.
    entry.parts[0].reference = &part;
    // Every coil material is made non-conductive, not only the last one.
    if (cal_je == 0)
      for (int32_t id : *part.volume_ids)
        remove_coil_material_conductivity(find_mat_property(id), "PHICOIL");
  }
}

// A conductor part whose material has no element would carry no current (a
// part alone: its electrode would seem ungrounded), so a MAT_IDS entry that no
// element of the mesh has is refused naming the source.
static void refuse_material_without_elements(const _FIELD_SOURCE* source, int32_t mat_id) {
  const _MAT_PROPERTY* material = find_mat_property(mat_id);
  // The scan stops at the first element with the material; running through the whole table means
  // that there is none.
  for (int32_t e = 0; e < no_v_elements; ++e)
    if (v_elements[e].material.property == material) return;
  fail_logic_error(std::string(source_kind_name(source->kind)) + " SERIES_ID " +
                   std::to_string(source->series_id) + ": MAT_IDS names MAT_ID " +
                   std::to_string(mat_id) +
                   ", which no element of the mesh has. Give the MAT_ID of the conductor's "
                   "volume group.\n");
}

// The same for a shell-coil surface material of MAT_IDS without faces.
static void refuse_shell_without_faces(const _FIELD_SOURCE* source, int32_t smat_id) {
  const _SMAT_PROPERTY* material = find_smat_property(smat_id);
  for (int32_t i = 0; i < no_input_s_elements; ++i)
    if (input_s_elements[i].kind == S_KIND_SHELL_COIL &&
        input_s_elements[i].material.property == material)
      return;
  fail_logic_error(std::string(source_kind_name(source->kind)) + " SERIES_ID " +
                   std::to_string(source->series_id) + ": MAT_IDS names the shell coil SMAT_ID " +
                   std::to_string(smat_id) +
                   ", which no surface element of the mesh has. Give the SMAT_ID of the shell's "
                   "surface group.\n");
}

// Solves one independent problem per part, so two parts of the same source do not influence each
// other's current distribution. It needs the mesh tables and the part lists filled by
// read_phicoil.
void solve_phi_coil_sources() {
  for (int32_t s = 0; s < field_sources.count; ++s) {
    const _FIELD_SOURCE* source = field_source_at(s);
    if (source->kind != SOURCE_PHICOIL || source->kind_data == nullptr) continue;
    const _CONDUCTOR_SOURCE* data = conductor_source(source);
    for (int32_t k = 0; k < data->part_count; ++k) {
      const _PHI_COIL_PART& part = data->phi_coil[k];
      // Both checks come before the problem is built, so a wrong id is reported with its source
      // and id and not as a failure of the electrode or the conductance.
      for (int32_t id : *part.volume_ids) refuse_material_without_elements(source, id);
      for (int32_t id : *part.surface_ids) refuse_shell_without_faces(source, id);
      _CONDUCTION_PROBLEM problem;
      problem.name = "PHICOIL SERIES_ID " + std::to_string(source->series_id);
      // phicoil_point_current rebuilds this code from the part number to find the potential again,
      // so the two expressions must stay the same.
      problem.tag = PHI_COIL_CODE_BASE + part.part_number;
      problem.electrode = part.electrode;
      problem.current = part.current;
      for (int32_t e = 0; e < no_v_elements; ++e)
        if (phi_coil_claims(&part, &v_elements[e])) {
          // The claim test gives one yes or no for the whole id list, so an element enters at most
          // once per part. The null pushed with it keeps sigma parallel to elements and selects
          // unit conductivity.
          problem.elements.push_back(&v_elements[e]);
          problem.sigma.push_back(nullptr);
        }
      for (int32_t i = 0; i < no_input_s_elements; ++i)
        if (phi_coil_covers_surface(&part, &input_s_elements[i]))
          problem.surfaces.push_back(&input_s_elements[i]);
      // The returned result is not needed, since the scaled potential is already in the node
      // links. If G is 0.5 and the current 10 A, the unit potential has been multiplied by 20.
      solve_conduction_problem(problem);
    }
  }
}

void phicoil_point_current(_FIELD_SOURCE*, const void* part_record, double scale,
                           const _V_ELEMENT* element, double a, double b, double c, const double*,
                           double* current_density, double* joule_density, int32_t) {
  const auto* part = static_cast<const _PHI_COIL_PART*>(part_record);
  // At unit conductivity the field and the current density are the same numbers, so the field is
  // written straight into current_density.
  potential_field(element, a, b, c, PHI_COIL_CODE_BASE + part->part_number, scale, current_density);
  // The loss density is J squared over SIGMA: J = (3, 4, 0) with SIGMA 5 gives 25 / 5 = 5. A SIGMA
  // of 0 means no loss is computed and also avoids the division by zero.
  const double* J = current_density;
  *joule_density =
      part->sigma != 0.0 ? (J[0] * J[0] + J[1] * J[1] + J[2] * J[2]) / part->sigma : 0.0;
}

void add_phi_coil_volume_element(_FIELD_SOURCE* source, const void* part, const _V_ELEMENT* element,
                                 double* dense, double* joule) {
  // Callers may offer any element; one outside the part leaves both dense and joule untouched.
  if (!phi_coil_claims(static_cast<const _PHI_COIL_PART*>(part), element)) return;
  double values[MAX_ELEMENT_EDGES];
  conductor_element_vector(source, part, element, values, joule);
  scatter_conductor_element_vector(element, values, dense);
}

// ---- DCCURR.

void read_dccurr(_FIELD_SOURCE* source, int32_t series_id, int32_t parts, int32_t* part_counter,
                 Json::Value& entry, Json::Value& echo) {
  const bool json = is_json_input();
  std::vector<int32_t> ids;
  std::vector<double> sigmas;
  int32_t electrode = 0, cal_je = 0;
  double current = 0.0;
  // The potential's link code 30000 + SERIES_ID must stay below the codes
  // of mesh deformation.
  if (series_id > 9999) {
    if (json) json_block_error("SERIES_ID");
    card_error(input_card_file);
  }
  if (json) {
    json_int_array(entry, "MAT_IDS", ids);
    if (ids.empty()) json_fatal_error(" No MAT_IDS keys found.", entry);
    json_double_array(entry, "SIGMA", sigmas);
    if (sigmas.empty()) json_fatal_error(" No SIGMA keys found.", entry);
    // One SIGMA per part, each positive: a shorter list or a zero SIGMA
    // leaves a part without a conductivity and the conductor without a
    // conductance.
    if (sigmas.size() < ids.size()) json_block_error("SIGMA");
    // The whole list is checked, including entries beyond the number of materials. With two
    // MAT_IDS and three SIGMA values the third must be positive too, though no part takes it.
    for (double sigma : sigmas)
      if (!(sigma > 0.0)) json_range_error("SIGMA", sigma, "above 0");
    if (!json_int_member(entry, "SMAT_ID", &electrode) || electrode < 1)
      json_block_error("SMAT_ID");
    if (!entry.isMember("CURRENT")) json_fatal_error(" No CURRENT keys found.", entry);
    current = json_expression_value(entry, "CURRENT");
    if (json_int_member(entry, "CAL_Je", &cal_je) && cal_je != 0 && cal_je != 1)
      json_range_error("CAL_Je", cal_je, "0 or 1");
    for (const char* key : {"MAT_IDS", "SIGMA", "SMAT_ID", "CURRENT", "CAL_Je"})
      if (entry.isMember(key)) echo[key] = entry[key];
    // In JSON the length of MAT_IDS decides the number of parts and replaces the argument. This
    // must happen before create_conductor_source sizes the part records.
    parts = static_cast<int32_t>(ids.size());
  } else {
    write_card_heading("* MAT_ID * S_MAT_ID_IN * CURRENT *  SIGMA  * CAL_Je *\n");
    int32_t mat_id = 0;
    double sigma = 0.0;
    // The first card carries the electrode, the current and CAL_Je for the whole source along with
    // the first material. The cards that follow hold just a material and its SIGMA, which is why
    // the loop below starts at 1.
    read_card_values(input_card_file, "%d %d %lf %lf %d", &mat_id, &electrode, &current, &sigma,
                     &cal_je);
    if (mat_id < 1 || electrode < 1 || !(sigma > 0.0) || (cal_je != 0 && cal_je != 1))
      card_error(input_card_file);
    ids.push_back(mat_id);
    sigmas.push_back(sigma);
    if (parts > 1) write_card_heading("* MAT_ID * SIGMA  *\n");
    for (int32_t k = 1; k < parts; ++k) {
      read_card_values(input_card_file, "%d %lf", &mat_id, &sigma);
      if (mat_id < 1 || !(sigma > 0.0)) card_error(input_card_file);
      ids.push_back(mat_id);
      sigmas.push_back(sigma);
    }
    for (int32_t id : ids) entry["MAT_IDS"].append(id);
    entry["SMAT_ID"] = electrode;
    entry["CURRENT"] = current;
    for (double s : sigmas) entry["SIGMA"].append(s);
    entry["CAL_Je"] = cal_je;
  }
  // A material in two parts would be assembled twice.
  refuse_repeated_ids(ids, json, "MAT_IDS");
  _CONDUCTOR_SOURCE* kind = create_conductor_source(source, parts);
  source->conductive = 1;
  for (int32_t k = 0; k < parts; ++k) {
    _DCCURR_PART& part = kind->dccurr[k];
    part.part_number = ++*part_counter;
    part.material = source_material(source, "MAT_IDS", ids[static_cast<size_t>(k)]);
    // The electrode is kept on part 0 alone, where the solve reads it. The current is copied to
    // all parts but is the total of the source, not a share per part.
    part.electrode = k == 0 ? electrode : 0;
    part.current = current;
    part.conductivity = isotropic_tensor(sigmas[static_cast<size_t>(k)]);
    _DOMAIN_ENTRY& domain = kind->list.entries[k];
    domain.key_material = part.material;
    domain.parts[0].mat_ids = {ids[static_cast<size_t>(k)]};
    domain.parts[0].reference = part.material;
    if (cal_je == 0) remove_coil_material_conductivity(part.material, "DC_CURRENT");
  }
}

// Solves one problem per source over all its parts, so the current divides between them by
// conductivity and shape. Two equal bars in parallel with SIGMA 1 and 3 would share 8 A as 2 A and
// 6 A.
void solve_dccurr_sources() {
  for (int32_t s = 0; s < field_sources.count; ++s) {
    const _FIELD_SOURCE* source = field_source_at(s);
    if (source->kind != SOURCE_DCCURR || source->kind_data == nullptr) continue;
    const _CONDUCTOR_SOURCE* data = conductor_source(source);
    // The electrode and current are read from part 0 below, so a source without parts has to be
    // skipped here.
    if (data->part_count == 0) continue;
    _CONDUCTION_PROBLEM problem;
    problem.name = "DCCURR SERIES_ID " + std::to_string(source->series_id);
    problem.tag = dccurr_tag(data);
    problem.electrode = data->dccurr[0].electrode;
    problem.current = data->dccurr[0].current;
    for (int32_t k = 0; k < data->part_count; ++k)
      refuse_material_without_elements(source, data->dccurr[k].material->mat_id);
    for (int32_t e = 0; e < no_v_elements; ++e)
      for (int32_t k = 0; k < data->part_count; ++k)
        if (v_elements[e].material.property == data->dccurr[k].material) {
          // The element and its conductivity are pushed together because the solver pairs the two
          // lists by position.
          problem.elements.push_back(&v_elements[e]);
          problem.sigma.push_back(data->dccurr[k].conductivity);
        }
    solve_conduction_problem(problem);
  }
}

void dccurr_point_current(_FIELD_SOURCE* source, const void* part_record, double scale,
                          const _V_ELEMENT* element, double a, double b, double c, const double*,
                          double* current_density, double* joule_density, int32_t) {
  const auto* part = static_cast<const _DCCURR_PART*>(part_record);
  double E[3];
  // Here the field is a true E and not yet a current density, because the problem was solved with
  // the real SIGMA of each part.
  potential_field(element, a, b, c, dccurr_tag(conductor_source(source)), scale, E);
  // J follows from E through the part's own tensor, and the loss density is then E . J. E = (2, 0,
  // 0) with SIGMA 5 gives J = (10, 0, 0) and a loss of 20; doubling scale makes the loss four
  // times as large.
  apply_material_tensor(part->conductivity, E, nullptr, current_density);
  *joule_density =
      E[0] * current_density[0] + E[1] * current_density[1] + E[2] * current_density[2];
}

void add_dccurr_volume_element(_FIELD_SOURCE* source, const void* part, const _V_ELEMENT* element,
                               double* dense, double* joule) {
  // Material records are compared by address, so an element of another part of the same source is
  // left for that part's own call.
  if (element->material.property != static_cast<const _DCCURR_PART*>(part)->material) return;
  double values[MAX_ELEMENT_EDGES];
  conductor_element_vector(source, part, element, values, joule);
  scatter_conductor_element_vector(element, values, dense);
}

// Each part holds one conductor material: the sub-regions of the source's
// first part are that material alone.
int32_t dccurr_region_count(const _FIELD_SOURCE* source) {
  // The count of 0 covers a source without data or parts. The two functions below index part 0
  // without a test, so they may be called only when this returns 1.
  const _CONDUCTOR_SOURCE* data = conductor_source(source);
  return data == nullptr || data->part_count == 0 ? 0 : 1;
}

int32_t dccurr_region_id(const _FIELD_SOURCE* source, int32_t) {
  const _MAT_PROPERTY* material = conductor_source(source)->dccurr[0].material;
  return material == nullptr ? 0 : material->mat_id;
}

// The caller gets the address of the part's own loss field, so whatever it writes there is kept in
// the source record.
double* dccurr_region_loss(_FIELD_SOURCE* source, int32_t) {
  return &conductor_source(source)->dccurr[0].loss;
}

// The conductivity slot of a DCCURR material holds the part's SIGMA while
// the load vector is built; the material's own conductivity (kept under
// CAL_Je 1) is put back afterwards.
void restore_dccurr_electrode_values(_FIELD_SOURCE* source) {
  _CONDUCTOR_SOURCE* data = conductor_source(source);
  for (int32_t k = 0; k < data->part_count; ++k) {
    _DCCURR_PART& part = data->dccurr[k];
    // The material's own pointer must be saved before it is overwritten. A second call without
    // clear_dccurr_electrode_values in between would save the lent tensor as the own one and lose
    // the original.
    part.own_conductivity = part.material->conductivity;
    part.material->conductivity = part.conductivity;
  }
}

void clear_dccurr_electrode_values(_FIELD_SOURCE* source) {
  _CONDUCTOR_SOURCE* data = conductor_source(source);
  // The parts are undone in the reverse order of the swap. Had two parts held the same material,
  // the later one would have saved the earlier one's tensor, and only going backwards ends with
  // the original pointer.
  for (int32_t k = data->part_count - 1; k >= 0; --k) {
    _DCCURR_PART& part = data->dccurr[k];
    part.material->conductivity = part.own_conductivity;
    part.own_conductivity = nullptr;
  }
}

// True only while a DCCURR source has its tensor in the material's slot and the material had no
// conductivity of its own to save. A material that kept its own conductivity gives false even
// during the swap.
bool conductivity_lent_by_dccurr(const _MAT_PROPERTY* material) {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind != SOURCE_DCCURR) continue;
    const _CONDUCTOR_SOURCE* data = conductor_source(s);
    for (int32_t k = 0; data != nullptr && k < data->part_count; ++k) {
      const _DCCURR_PART& part = data->dccurr[k];
      // The tensors are compared by address, not by value, so another tensor with an equal SIGMA
      // does not count as lent. After the swap is undone the slot no longer holds the part's
      // tensor and the test fails.
      if (part.material == material && material->conductivity == part.conductivity &&
          part.own_conductivity == nullptr)
        return true;
    }
  }
  return false;
}

// The current is taken from part 0 and not summed, since each part stores the same total: two
// parts at 10 A give 10, not 20. A source without data or parts gives 0.
double dccurr_source_current(const _FIELD_SOURCE* source) {
  const _CONDUCTOR_SOURCE* data = conductor_source(source);
  return data == nullptr || data->part_count == 0 ? 0.0 : data->dccurr[0].current;
}
