// Meshed models, the current mesh view and rotor renumbering.
#include "mesh/meshed_model.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/marc_servo_links.h"
#include "io/mesh_input_settings.h"

// Keeps the array of meshed models and the global view through which the mesh tables are read.
// After create_meshed_models, load_mesh_view and store_mesh_view move one model in and out of the
// view, until set_global_mesh_view makes it span all models. That call also sets
// contiguous_tables, which decides how free_meshed_models releases memory. The motion lookups walk
// the chain from meshed_models, so the created array must be stored there before they are used.
int32_t no_nodes = 0, no_edges = 0, no_v_elements = 0, no_s_elements = 0, no_input_s_elements = 0;
_NODE* nodes = nullptr;
_EDGE* edges = nullptr;
_V_ELEMENT* v_elements = nullptr;
_S_ELEMENT* s_elements = nullptr;
_S_ELEMENT* input_s_elements = nullptr;
int32_t no_impedance_elements = 0, no_thin_conductors = 0, no_shell_coils = 0, no_s_regions = 0;
_S_REGION* s_regions = nullptr;
_S_ELEMENT* global_s_elements = nullptr;
int32_t no_global_s_elements = 0;
_MESHED_MODEL* meshed_models = nullptr;
_MESHED_MODEL* stator_model = nullptr;

// Set once the tables of all models are contiguous and owned by model 0.
static bool contiguous_tables = false;
// Length of the array created last. free_meshed_models depends on it, so only one array can be
// live at a time.
static int32_t model_count = 0;
static const char GLOBAL_MESH_NAME[] = "Global Mesh";
static const char STATOR_MESH_NAME[] = "Stator Mesh";

// Clears the view only: the tables stay with their models, and global_s_elements and its count are
// left alone.
void reset_mesh_view() {
  no_nodes = no_edges = no_v_elements = no_s_elements = no_input_s_elements = 0;
  nodes = nullptr;
  edges = nullptr;
  v_elements = nullptr;
  s_elements = nullptr;
  input_s_elements = nullptr;
  no_impedance_elements = no_thin_conductors = no_shell_coils = no_s_regions = 0;
  s_regions = nullptr;
}

_MESHED_MODEL* create_meshed_models() {
  // Without sliding motion there is one model whatever mesh_count says; with it, a mesh_count of 3
  // gives a stator and two rotors.
  const int32_t count = analysis_type.motion_sliding && mesh_count > 1 ? mesh_count : 1;
  // An index of 8 would be masked to 0 below and its model would pass for the stator.
  if (count > MAX_MESHED_MODELS)
    fail_logic_error("Number of meshed models " + std::to_string(count) + " exceeds " +
                     std::to_string(MAX_MESHED_MODELS) + ".\n");
  _MESHED_MODEL* models = QVX_CALLOC(_MESHED_MODEL, static_cast<size_t>(count));
  model_count = count;
  contiguous_tables = false;
  // The cast only fits the field type. The name of model 0 is a constant array and must be neither
  // written to nor freed.
  models[0].name = const_cast<char*>(GLOBAL_MESH_NAME);
  models[0].mesh_index = 0;
  models[0].motion = global_motion;
  stator_model = nullptr;
  if (analysis_type.motion_sliding) {
    stator_model = &models[0];
    models[0].name = const_cast<char*>(STATOR_MESH_NAME);
    for (int32_t i = 1; i < count; ++i) {
      models[i - 1].next = &models[i];
      // The longest name, "Rotor Mesh7", takes 11 characters and the terminator.
      models[i].name = static_cast<char*>(checked_calloc(20, 1, __FILE__, __LINE__));
      std::snprintf(models[i].name, 20, "Rotor Mesh%d", i);
      models[i].mesh_index = static_cast<uint32_t>(i) & 7u;
      // Rotor i uses entry i - 1, since the stator has no entry in sliding_motions.
      models[i].motion = sliding_motions != nullptr ? sliding_motions[i - 1] : nullptr;
    }
  }
  return models;
}

// Leaves edges, generated surface elements and the name to the caller, because their ownership
// depends on the stage or on the model.
static void free_model_tables(_MESHED_MODEL* model) {
  free_and_null(&model->nodes);
  free_and_null(&model->v_elements);
  free_and_null(&model->input_s_elements);
  free_and_null(&model->s_regions);
  free_and_null(&model->node_ref_store);
  free_and_null(&model->edge_ref_store);
  free_and_null(&model->related_store);
  free_and_null(&model->related_entry_store);
  free_and_null(&model->center_store);
  free_and_null(&model->extra_node_refs);
  free_and_null(&model->extra_nodes);
}

void free_meshed_models(_MESHED_MODEL** holder) {
  _MESHED_MODEL* models = *holder;
  if (models == nullptr) return;
  for (int32_t i = 0; i < model_count; ++i) {
    _MESHED_MODEL* model = &models[i];
    // Rotor pointers now lead into the middle of model 0's blocks and must not be passed to free.
    // Nulling them first makes free_model_tables pass over them.
    if (i > 0 && contiguous_tables) {
      // Slices of model 0's tables.
      model->nodes = nullptr;
      model->v_elements = nullptr;
      model->input_s_elements = nullptr;
      model->s_regions = nullptr;
    }
    // Only at this stage are the edges and generated elements tables that model 0 owns, so they
    // are freed before the pointers are dropped below.
    if (i == 0 && contiguous_tables) {
      free_and_null(&model->edges);
      free_and_null(&model->s_elements);
    }
    // Pre-processing edges and generated elements live in the mesh pools.
    model->edges = nullptr;
    model->s_elements = nullptr;
    model->motion = nullptr;
    free_model_tables(model);
    // Only the rotor names were allocated.
    if (i > 0) free_and_null(&model->name);
  }
  // The view may still point into the tables just freed.
  if (nodes != nullptr || v_elements != nullptr) reset_mesh_view();
  std::free(models);
  *holder = nullptr;
  // The holder may be a variable other than meshed_models; the global must then be cleared as
  // well.
  if (meshed_models == models) meshed_models = nullptr;
  stator_model = nullptr;
  global_s_elements = nullptr;
  no_global_s_elements = 0;
  model_count = 0;
  contiguous_tables = false;
  free_servo_links();
}

void free_meshed_models_if_any() {
  if (meshed_models != nullptr) free_meshed_models(&meshed_models);
}

void set_global_mesh_view(_MESHED_MODEL* models) {
  // Call this only when the rotor tables really are slices of model 0's tables. Otherwise
  // free_meshed_models would drop the rotors' own tables without freeing them.
  contiguous_tables = true;
  nodes = models[0].nodes;
  edges = models[0].edges;
  v_elements = models[0].v_elements;
  s_elements = models[0].s_elements;
  input_s_elements = models[0].input_s_elements;
  s_regions = models[0].s_regions;
  no_nodes = no_edges = no_v_elements = no_s_elements = no_input_s_elements = 0;
  no_impedance_elements = no_thin_conductors = no_shell_coils = no_s_regions = 0;
  // With 1000 stator and 400 rotor nodes, no_nodes becomes 1400 and nodes[1000] is the first rotor
  // node, so the models' records must follow each other in chain order.
  for (_MESHED_MODEL* model = models; model != nullptr; model = model->next) {
    no_nodes += model->no_nodes;
    no_edges += model->no_edges;
    no_v_elements += model->no_v_elements;
    no_s_elements += model->no_s_elements;
    no_input_s_elements += model->no_input_s_elements;
    no_impedance_elements += model->no_impedance_elements;
    no_thin_conductors += model->no_thin_conductors;
    no_shell_coils += model->no_shell_coils;
    no_s_regions += model->no_s_regions;
  }
}

// Copies counts and pointers, not tables. A change to a record is seen by the model at once, but a
// new chain head or count is not until store_mesh_view runs.
void load_mesh_view(const _MESHED_MODEL* model) {
  no_nodes = model->no_nodes;
  no_v_elements = model->no_v_elements;
  nodes = model->nodes;
  v_elements = model->v_elements;
  no_input_s_elements = model->no_input_s_elements;
  input_s_elements = model->input_s_elements;
  s_regions = model->s_regions;
  no_impedance_elements = model->no_impedance_elements;
  no_thin_conductors = model->no_thin_conductors;
  no_shell_coils = model->no_shell_coils;
  no_s_regions = model->no_s_regions;
  no_edges = model->no_edges;
  edges = model->edges;
  no_s_elements = model->no_s_elements;
  s_elements = model->s_elements;
}

// Writes back only the edges and generated surface elements; changes to any other view global are
// lost when the next model is loaded.
void store_mesh_view(_MESHED_MODEL* model) {
  model->no_edges = no_edges;
  model->edges = edges;
  model->no_s_elements = no_s_elements;
  model->s_elements = s_elements;
}

// Null means either that no model has this index or that the model has no motion; the caller
// cannot tell which.
static _MOTION* motion_of_index(int32_t index) {
  for (_MESHED_MODEL* model = meshed_models; model != nullptr; model = model->next) {
    if (static_cast<int32_t>(model->mesh_index) == index) return model->motion;
  }
  return nullptr;
}

_MOTION* node_model_data(const _NODE* node) { return motion_of_index(node_mesh_index(node)); }

_MOTION* v_element_model_data(const _V_ELEMENT* element) {
  return motion_of_index(v_element_mesh_index(element));
}

_MOTION* node_other_model_data(const _NODE* node) {
  // In a run with a single model there is no index 1, so the result is null.
  return motion_of_index(node_mesh_index(node) == 0 ? 1 : 0);
}

// b = 1000 (m div 1000) + 1000: the shift keeps the last three digits. Taken in 64 bits: the
// numbers of two files may lie anywhere in the 32-bit range.
static int64_t thousand_shift(int64_t m) { return 1000 * (m / 1000) + 1000; }

// The shift of a rotor's numbers above the previous model's; numbers, or a shift summed in the
// offset, that would leave the 32-bit range end the job.
static int32_t rotor_shift(int32_t previous_max, int32_t rotor_min, int32_t rotor_max,
                           int32_t offset, const char* what, const _MESHED_MODEL* rotor) {
  // With a previous maximum of 12345 and a rotor minimum of 1, m is 12344 and b is 13000, so the
  // rotor starts at 13001. As m is not negative here, b is always greater than m and the ranges
  // cannot meet.
  const int64_t b = thousand_shift(static_cast<int64_t>(previous_max) - rotor_min);
  // Both sums are formed in 64 bits because b is, so the test itself cannot overflow.
  if (rotor_max + b > INT32_MAX || offset + b > INT32_MAX)
    fail_runtime_error(std::string(what) + " numbers of rotor mesh " +
                       std::to_string(rotor->mesh_index) +
                       " overflow when shifted above the mesh before it.\n");
  return static_cast<int32_t>(b);
}

void renumber_rotor_mesh(const _MESHED_MODEL* previous, _MESHED_MODEL* rotor) {
  char line[128];
  // A rotor lying wholly below the previous model is shifted too: 1-100 against 5000-6000 gives b
  // = 6000 and 6001-6100. With several rotors, go in order, so that each is compared with a model
  // already shifted.
  if (previous->max_node_number >= rotor->min_node_number) {
    const int32_t b = rotor_shift(previous->max_node_number, rotor->min_node_number,
                                  rotor->max_node_number, rotor->node_number_offset, "Node", rotor);
    for (int32_t i = 0; i < rotor->no_nodes; ++i) rotor->nodes[i].number += b;
    // The offset sums all shifts, and the limits move along so that this rotor can serve as
    // previous for the next one.
    rotor->node_number_offset += b;
    rotor->min_node_number += b;
    rotor->max_node_number += b;
    std::snprintf(line, sizeof line, "*** %d is added to node numbers of rotor mesh %d ***\n", b,
                  static_cast<int32_t>(rotor->mesh_index));
    write_check_message(line);
  }
  if (previous->max_element_number >= rotor->min_element_number) {
    const int32_t b =
        rotor_shift(previous->max_element_number, rotor->min_element_number,
                    rotor->max_element_number, rotor->element_number_offset, "Element", rotor);
    for (int32_t i = 0; i < rotor->no_v_elements; ++i) rotor->v_elements[i].number += b;
    // Volume and input surface elements share one number range, so both take the same shift.
    for (int32_t i = 0; i < rotor->no_input_s_elements; ++i) rotor->input_s_elements[i].number += b;
    rotor->element_number_offset += b;
    rotor->min_element_number += b;
    rotor->max_element_number += b;
    std::snprintf(line, sizeof line, "*** %d is added to element numbers of rotor mesh %d ***\n", b,
                  static_cast<int32_t>(rotor->mesh_index));
    write_check_message(line);
  }
}

int32_t view_node_index(const _NODE* node) {
  const ptrdiff_t i = node - nodes;
  // The bounds are those of the current view, so while one model is loaded only its own nodes
  // pass.
  QVX_CHECK(i >= 0 && i < no_nodes);
  return static_cast<int32_t>(i);
}
