// The HDF5/XDMF writer set (post format "hdf5"): the mesh outputs become
// HDF5 mesh files with an XDMF description each, every result record a
// group per output step in its result file, and "post.xmf" the time series
// over all of them that ParaView opens.
//
// Job thread only. All state lives in h5_writer_state; free_h5_writer
// restores the start state.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "fem/point.h"

constexpr int32_t H5_GROUP_COUNT = 16;
constexpr int32_t H5_FIRST_SURFACE_GROUP = 2;
constexpr int32_t H5_SURFACE_GROUP_END = 7;  // surface groups 2-6
constexpr int32_t H5_FIRST_SOLID_GROUP = 7;  // solid groups 7-15

// One row of the element-type table shared by the HDF5 and XDMF writers.
struct _H5_ELEMENT_KIND {
  int32_t dimension;  // 0 point, 1 line, 2 surface, 3 solid
  int32_t nodes;      // nodes per cell
  const char* name;   // HDF5 group name and XDMF type name
  int32_t xdmf_code;  // number in an XDMF mixed topology; -1 none
};
extern const _H5_ELEMENT_KIND h5_element_kinds[H5_GROUP_COUNT];

struct _H5_ELEMENT_GROUP {
  std::vector<int32_t> element_ids;
  std::vector<int32_t> connectivity;  // rows of node_ids, nodes per element each, XDMF order
  std::vector<int32_t> property_ids;
};

// The collected mesh of one mesh output.
struct _H5_MESH {
  std::vector<int32_t> node_ids;
  std::vector<double> node_coordinates;  // x, y, z per row
  std::unordered_map<int32_t, int32_t> node_index;
  _H5_ELEMENT_GROUP groups[H5_GROUP_COUNT];
};

// What the time series and the step writer need of the analysis mesh
// ("post_geom"), kept from its h5_write_mesh for the whole post pass, so
// that later mesh outputs or header calls cannot change what the steps
// refer to.
struct _H5_MESH_SNAPSHOT {
  bool present = false;
  std::string base_path;  // without ".h5"
  int64_t node_count = 0;
  std::vector<int32_t> solid_ids;    // all solid elements, in dataset order
  std::vector<int32_t> surface_ids;  // all surface elements, in dataset order
  int64_t solid_connectivity = 0;    // lengths of the mixed topologies
  int64_t surface_connectivity = 0;
};

struct _H5_VALUE_BUFFER {
  std::vector<double> values;  // rows x columns
  std::vector<int32_t> ids;
  std::vector<int32_t> property_ids;
  int32_t columns = 0;
  int32_t rows = 0;  // allocated
  int32_t count = 0;
};

struct _H5_WRITER_STATE {
  std::string mesh_base_path;
  std::string meta_data;
  _H5_MESH mesh;
  _H5_MESH_SNAPSHOT analysis_mesh;
  std::string xdmf_base_path;
  std::vector<std::string> post_base_paths;
  // Appended to the result name of every record while the FFT pass writes
  // the records of one harmonic order ("magnetic" + "3"); empty otherwise.
  std::string record_suffix;
  bool xdmf_series_started = false;
  bool temperature_check_created = false;  // "temperature_check.h5" of this job
  std::string xdmf_surface_series;
  _H5_VALUE_BUFFER node_values;
  _H5_VALUE_BUFFER element_values;
};
extern _H5_WRITER_STATE h5_writer_state;

// Stores the HDF5 set in slots 0-19 of post_writers (slot 20 untouched)
// and derives the cell node orders of the registered element types.
void install_hdf5_writer();

// Direct entries of the post-processing control; each does nothing unless
// the post format is hdf5. Failures end the job through the failure
// protocol (std::runtime_error, exit 3), naming the file.
void h5_set_case_name(const char* name);
void h5_create_post_file(const char* name);
void h5_write_mesh();
void xdmf_write_time_series(int32_t step, double time);
void xdmf_close();

// Result-file base path of a record code; empty when there is none.
std::string h5_post_file_for_record(const char* code);
// Result name of a record code ("BMAG" -> "magnetic"); every code has one.
std::string h5_result_name(const char* code);
std::string path_file_name(const std::string& path);
// Reports "<kind> in file <name of file>: <what cause says>" to "stderr" and
// "check" and throws std::runtime_error: the one report of a failed write.
[[noreturn]] void h5_fail_write(const char* kind, const std::string& file,
                                const std::exception& cause);
// The working-directory option as a path prefix ("" when absent).
std::string h5_directory_prefix();
bool h5_has_surface_elements();

// Mesh description of the collected mesh (called by h5_write_mesh).
void xdmf_write_mesh();

void free_h5_writer();
