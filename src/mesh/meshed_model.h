// Meshed models ("Global Mesh", or "Stator Mesh" and "Rotor Mesh" i) and the
// current mesh view: the tables that every subsystem reads. During
// pre-processing the view holds one model at a time; after "mesh_data" is
// read it spans all models.
#pragma once

#include <cstdint>

#include "mesh/mesh_records.h"

struct _MOTION;

// Highest number of meshed models: the model index is a 3-bit field.
constexpr int32_t MAX_MESHED_MODELS = 8;

struct _MESHED_MODEL {
  _MESHED_MODEL* next;  // next model, null for the last
  char* name;           // "Global Mesh", "Stator Mesh", "Rotor Mesh<i>"
  int32_t no_nodes;
  int32_t min_node_number, max_node_number;
  int32_t no_edges;
  int32_t no_v_elements;
  int32_t no_input_s_elements;
  int32_t min_element_number, max_element_number;
  int32_t no_s_elements;
  _NODE* nodes;
  _EDGE* edges;  // chain head (pre-processing) or table
  _V_ELEMENT* v_elements;
  _S_ELEMENT* input_s_elements;
  _S_ELEMENT* s_elements;  // generated chain head (pre-processing) or table
  int32_t no_impedance_elements, no_thin_conductors, no_shell_coils, no_s_regions;
  _S_REGION* s_regions;
  int32_t no_extra_nodes;
  _NODE** extra_node_refs;
  _NODE* extra_nodes;
  _NODE** node_ref_store;
  _EDGE** edge_ref_store;
  void* sliding_links[2];
  MY_POINT* center_store;
  _RELATED_LIST* related_store;
  _RELATED_ENTRY* related_entry_store;
  int32_t node_number_offset;
  int32_t element_number_offset;
  uint32_t mesh_index : 3;
  _MOTION* motion;
};

// The current mesh view.
extern int32_t no_nodes, no_edges, no_v_elements, no_s_elements, no_input_s_elements;
extern _NODE* nodes;
extern _EDGE* edges;
extern _V_ELEMENT* v_elements;
extern _S_ELEMENT* s_elements;
extern _S_ELEMENT* input_s_elements;
extern int32_t no_impedance_elements, no_thin_conductors, no_shell_coils, no_s_regions;
extern _S_REGION* s_regions;
// Far-boundary surface elements of all models (chain, head = created last).
extern _S_ELEMENT* global_s_elements;
extern int32_t no_global_s_elements;

extern _MESHED_MODEL* meshed_models;
extern _MESHED_MODEL* stator_model;  // model 0 in sliding-mesh runs, else null

// Motions of the models, set by the motion block reader: the global motion
// (null when none) and one sliding motion per rotor.
extern _MOTION* global_motion;
extern _MOTION** sliding_motions;

// Allocates mesh_count models (1 when mesh_count is below 1). Model 0 is the
// "Global Mesh" with the global motion; in sliding-mesh runs it is renamed
// "Stator Mesh" and models 1 .. mesh_count - 1 are chained behind it as
// "Rotor Mesh<i>" with their sliding motions. More than MAX_MESHED_MODELS
// models end the job with a logic error (the model index has 3 bits).
_MESHED_MODEL* create_meshed_models();

// Frees the model array the holder points to, everything the models own
// (pre-processing tables of each model while no "mesh_data" view exists,
// the contiguous tables of model 0 afterwards) and global_s_elements'
// counters; clears the holder. Null holder content: nothing.
void free_meshed_models(_MESHED_MODEL** holder);
void free_meshed_models_if_any();

// After "mesh_data" is read: the view's tables are model 0's, its counts the
// sums over the models.
void set_global_mesh_view(_MESHED_MODEL* models);

// Loads the view from one model during pre-processing / stores it back.
void load_mesh_view(const _MESHED_MODEL* model);
void store_mesh_view(_MESHED_MODEL* model);

// Clears every view global (start state of a job).
void reset_mesh_view();

// The motion of the model that owns the node / element; the motion of the
// model across the sliding interface (model 1 for model 0, else model 0).
_MOTION* node_model_data(const _NODE* node);
_MOTION* v_element_model_data(const _V_ELEMENT* element);
_MOTION* node_other_model_data(const _NODE* node);

// Shifts the node and element numbers of rotor above those of previous by
// b = 1000 (m div 1000) + 1000 (m: previous maximum - rotor minimum) when
// they overlap, writing one "check" line per shift.
void renumber_rotor_mesh(const _MESHED_MODEL* previous, _MESHED_MODEL* rotor);

// The model index of a node / volume element.
inline int32_t node_mesh_index(const _NODE* node) {
  return static_cast<int32_t>((node->flags & NODE_MESH_INDEX_MASK) >> NODE_MESH_INDEX_SHIFT);
}
inline int32_t v_element_mesh_index(const _V_ELEMENT* element) {
  return static_cast<int32_t>((element->flags & V_ELEMENT_MESH_INDEX_MASK) >>
                              V_ELEMENT_MESH_INDEX_SHIFT);
}
// The potential-region code (rgn) of a volume element.
inline int32_t v_element_rgn(const _V_ELEMENT* element) {
  return static_cast<int32_t>((element->flags & V_ELEMENT_RGN_MASK) >> V_ELEMENT_RGN_SHIFT);
}

// Index of a node of the current view's node table; a node outside it is a
// program fault.
int32_t view_node_index(const _NODE* node);
