// The material tables of a job: one _MAT_PROPERTY per volume material
// (MAT_ID) and one _SMAT_PROPERTY per surface material (SMAT_ID), filled by
// the material reader, read-only for every later phase, released by
// free_material_tables. Mesh elements hold plain pointers into both arrays
// once bound, so the arrays never move after reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "property/magnetic_property.h"
#include "property/property_tensor.h"

struct _MESHED_MODEL;
struct _REGULAR_MESH_REGION;

// Flag bits of _MAT_PROPERTY.flags.
constexpr uint32_t MAT_CONDUCTOR = 1u << 0;
constexpr uint32_t MAT_EDDY_CURRENT = 1u << 1;
constexpr uint32_t MAT_MAGNETIC = 1u << 2;
constexpr uint32_t MAT_ACTIVE = 1u << 3;
constexpr uint32_t MAT_OUTPUT = 1u << 4;
constexpr uint32_t MAT_MOTION_SHIFT = 6;  // 2 bits: 1 rigid, 2 deforming
constexpr uint32_t MAT_MOTION_MASK = 3u << MAT_MOTION_SHIFT;
constexpr uint32_t MAT_POTENTIAL_SHIFT = 8;  // 2 bits: the POTENTIAL region code
constexpr uint32_t MAT_POTENTIAL_MASK = 3u << MAT_POTENTIAL_SHIFT;

// Bits 0-1 of temperature_flags.
constexpr uint32_t MAT_TEMPERATURE_SIGMA = 1;
constexpr uint32_t MAT_TEMPERATURE_EPS = 2;
constexpr uint32_t MAT_TEMPERATURE_MASK = 3;

// source_kind of a material.
constexpr int32_t MATERIAL_SOURCE_NONE = 0;
constexpr int32_t MATERIAL_SOURCE_MAGNET = 2;

// The conductivity-temperature curve of a material: its id as read, and the
// curve once the temperature subsystem resolves it.
struct _SIGMA_CURVE_LINK {
  int32_t id;
  void* curve;
  int32_t resolved;
};

struct _MAT_PROPERTY {
  int32_t mat_id;
  _PROPERTY_TENSOR* conductivity;  // S/m; null: no conductivity
  _MAGNETIC_PROPERTY* magnetic;    // null in electric and thermal analyses
  _PROPERTY_TENSOR* permittivity;  // F/m (thermal: the thermal conductivity)
  int32_t source_kind;             // MATERIAL_SOURCE_*
  void* source_data;               // the magnet input of a bound MAGNET source
  _REGULAR_MESH_REGION* regular_mesh_region;
  uint32_t flags;
  int32_t is_design_domain;
  uint32_t temperature_flags;
  _SIGMA_CURVE_LINK* sigma_curve_link;
};

enum SMAT_TYPE : int32_t {
  SMAT_NONE = 0,
  SMAT_LINEAR_IMPEDANCE = 1,
  SMAT_NONLINEAR_IMPEDANCE = 2,
  SMAT_GAP_ELEMENT = 3,
  SMAT_THIN_CONDUCTOR = 4,
  SMAT_SHELL_COIL = 5,
};

constexpr uint32_t SMAT_OUTPUT = 1u << 0;
constexpr uint32_t SMAT_MOTION_SHIFT = 1;  // 2 bits: 1 rigid, 2 deforming

struct _SMAT_PROPERTY {
  int32_t smat_id;
  int32_t type;  // SMAT_TYPE
  void* data;    // the type's payload (property/surface_material.h), owned
  uint32_t flags;
};

struct _ID_LIST {
  int32_t count;
  int32_t* ids;
};

extern int32_t no_mat_ids;
extern _MAT_PROPERTY* mat_properties;
extern int32_t mat_sources_linked;
extern int32_t no_smat_ids;
extern _SMAT_PROPERTY* smat_properties;

// New zero-filled tables of count records (0: none); the reader's.
void create_material_table(int32_t count);
void create_surface_material_table(int32_t count);

// The first record with that MAT_ID; none: "mat_property <id> is not
// found." (std::invalid_argument).
_MAT_PROPERTY* find_mat_property(int32_t id);
// The first surface record with that SMAT_ID, or null; never reports.
_SMAT_PROPERTY* find_smat_property(int32_t id);

// A repeated MAT_ID, then a repeated SMAT_ID: "mat_property <id> is
// overlapped in input file!" / "smat_property ..." (std::invalid_argument).
// The two id spaces are separate.
void check_duplicate_material_ids();

// 1 when id is among the list's ids, else 0 (also for a null list).
int32_t id_list_contains(const _ID_LIST* list, int32_t id);
// The card list "* MAT_IDS *" of n ids (each at least 1) from the control
// input's card file; card_error for a bad token, too many ids or the end of
// the file.
_ID_LIST* read_mat_ids_list(int32_t n);
void free_id_list(_ID_LIST** list);

// Edits of the material arrays of the control-input document (the
// converted one in card mode): set entry MAT_ID / SMAT_ID's member key to
// value, false when no entry has that id; the MAT_IDs of entries holding
// key, in array order.
bool set_json_material_value(std::string key, int32_t mat_id, int32_t value);
bool set_json_surface_material_value(std::string key, int32_t smat_id, int32_t value);
std::vector<int32_t> list_json_materials_with_key(const std::string& key);

// Gives every kind-10 material its user-law payload, in table order.
void attach_user_defined_magnetic_properties();

// From the output-material list of block 10_2: count 0 marks every
// material; n > 0 the listed ones; -n every one but the first max(n, 1)
// listed. Surface materials by the same ids.
void mark_output_materials();

// Releases what one record owns.
void free_material_record(_MAT_PROPERTY* material);
// Releases every material table, the curve tables and the id lists; a
// second job starts from empty tables.
void free_material_tables();

// The surface payload release of one record (property/surface_material.cpp).
void free_surface_material_data(_SMAT_PROPERTY* material);
