// The element temperatures of a job: the table of temperatures over time read
// from the job folder (or from the "temperature" work file of a run that heats
// its conductors), the pair (current, previous) of every element that needs a
// temperature, and element_temperature, the one query every other part uses.
//
// An element needs a temperature when its material has temperature flags
// (conductivity or permittivity from a curve) or, outside the electric
// analyses, a magnetic law of kind 5 or 9. Temperatures are in the unit of the
// curves; times in seconds.
//
// Threads: built, interpolated and freed on the job thread; element_temperature
// and node_temperature only read and may run in every thread of a parallel
// pass.
#pragma once

#include <cstdint>

struct _V_ELEMENT;
struct _NODE;
struct _MAT_PROPERTY;
struct _MESHED_MODEL;

enum TEMPERATURE_TABLE_TYPE : int32_t {
  TEMPERATURE_ELEMENT_TABLE = 0,   // one column per element number
  TEMPERATURE_MATERIAL_TABLE = 1,  // one column per MAT_ID
  TEMPERATURE_NODE_TABLE = 2,      // one column per node number ("temperature.bdf")
};

struct _TEMPERATURE_TABLE {
  int32_t table_type;      // TEMPERATURE_TABLE_TYPE
  int32_t input_type;      // INPUT_TYPE of "temperature.dat"; 2 for "temperature.bdf"
  int32_t element_count;   // elements that need a temperature (columns of an element table)
  int32_t time_count;      // time points
  int32_t node_count;      // marked nodes (columns of a node table)
  int32_t material_count;  // columns of a material table; needed MAT_IDs of a node table
  double* times;           // time_count, ascending
  double* values;          // time-major: column c at point j is values[j * columns + c]
  int32_t* ids;            // element / node numbers of the columns, or the needed elements
  int32_t* material_ids;   // MAT_ID of each column (material table) / needed MAT_IDs (node)
  int32_t single_point;    // 1 once a one-point table has been copied into the pairs
  // Material table: the column of each entry (filled when the entry is linked).
  int32_t* entry_columns;
};

extern _TEMPERATURE_TABLE* temperature_table;
// 2 doubles per entry: [2i] current, [2i+1] previous temperature.
extern double* element_temperatures;

// Bit of _NODE::flags on every node of an element that needs a temperature.
constexpr uint32_t NODE_TEMPERATURE_MARK = 0x400u;

bool material_needs_temperature(const _MAT_PROPERTY* material);
bool element_needs_temperature(const _V_ELEMENT* element);

// Columns of the table: element count, material count or node count by type.
int32_t temperature_table_columns(const _TEMPERATURE_TABLE* table);

// Clears the mark on the given nodes, sets it on the nodes of the given
// elements that need a temperature; returns the marked nodes among the given.
int32_t mark_temperature_nodes(int32_t node_count, _NODE* nodes, const _V_ELEMENT* elements,
                               int32_t element_count);

// Builds the table over every meshed model when none exists (reads the input
// file of the job folder); does nothing when one exists.
void init_mesh_temperatures(_MESHED_MODEL* models);
// Builds the table over one element table when none exists; otherwise only
// relinks the given elements.
void init_element_temperatures(int32_t element_count, _V_ELEMENT* elements, int32_t node_count,
                               _NODE* nodes);
// Element and material tables: each element that needs a temperature gets its
// pair; an element without a column ends the job with "Temperature data for
// element No. <n> is not found\n" (std::invalid_argument). Node tables: each
// node of such an element gets its column, and a node without one ends the job
// naming the node and the file "temperature.bdf".
void link_element_temperatures(int32_t element_count, _V_ELEMENT* elements);

// The exact look-up of element numbers, after the ids of the table changed.
void rebuild_temperature_lookup();

// Both slots of every pair := the first time point's value.
void set_initial_element_temperatures();
// previous := current, current := the table at t (linear, extrapolated from the
// end intervals). A one-point table is copied once and then left alone, so
// temperatures raised by Joule heating survive.
void interpolate_temperatures_in_time(double t);
// previous := current for every entry.
void keep_previous_temperatures();

// The element's current temperature (node tables: shape-function average of
// its nodes' values, at the centre or, with MAT_POINTS, over the rule points).
double element_temperature(const _V_ELEMENT* element);
double node_temperature(const _NODE* node);
// The pair of an element (null when the element needs no temperature).
double* element_temperature_pair(const _V_ELEMENT* element);

// Pre-processing of a temperature-dependent analysis: build, initial values,
// interpolation at initial_time, the conductivity curves of the materials.
void prepare_element_temperatures(_MESHED_MODEL* models, double initial_time);

// Ends the job (std::logic_error, naming the material and what to change)
// when a material of a temperature-dependent analysis follows a curve in an
// analysis that takes none (the electro-static, conduction and heat
// analyses); the magnetic drivers check their own runs.
void refuse_unbuilt_temperature_uses();

// Releases the table, its arrays and the pairs; unlinks nothing (the mesh
// owns its links and is released with them). The start state of a new job.
void free_temperature_tables();

// Table records for the readers: zero-filled arrays of the given sizes.
void allocate_temperature_values(_TEMPERATURE_TABLE* table, int32_t time_count, int32_t columns);
