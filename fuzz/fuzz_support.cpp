// Job folder, job start and end (the mesh-input job too), and the finding
// rule of the fuzz targets.
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

#include "basic/failure.h"
#include "controller/run_phases.h"
#include "controller/run_settings.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/converted_json.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/input_driver.h"
#include "io/json_input.h"
#include "io/mesh_input_settings.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/mesh_records.h"
#include "mesh/meshed_model.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"

// Gives the fuzz targets a private folder, a clean job state and one test that separates a
// rejected input from a finding. The folder name is filled once and serves every later input of
// the process. A control input goes through fuzz_start_job, which first ends the job before it,
// then through the head reader, the block rows and the closing rows, all inside fuzz_outcome.
// Targets that start no job open and clear check_file instead.
static std::string folder;

void fuzz_job_folder() {
  // A filled name marks the setup as done, so later calls neither make a second folder nor reset
  // the settings.
  if (!folder.empty()) return;
  // A memory file system where there is one: every input writes and
  // truncates several files, which on a disk file system waits for the disk.
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the pattern would begin at the root directory.
  if (base == nullptr || base[0] == '\0')
    base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/qvx_fuzz_XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs the writable buffer, and pattern
  // holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("qvx fuzz: mkdtemp");
    std::abort();
  }
  folder = pattern + "/";
  reset_run_settings();
  work_directory = folder.c_str();
  error_stream = std::fopen("/dev/null", "w");
}

const std::string& fuzz_folder() { return folder; }

void fuzz_write_file(const std::string& name, const uint8_t* data, size_t size) {
  FILE* out = std::fopen((folder + name).c_str(), "wb");
  // With size 0 the write is skipped and an empty file results. The result of fclose counts too,
  // because buffered bytes may fail to reach the file only then.
  if (out == nullptr || (size > 0 && std::fwrite(data, 1, size, out) != size) ||
      std::fclose(out) != 0) {
    std::perror("qvx fuzz: writing the input file");
    std::abort();
  }
}

void fuzz_start_job(const std::string& name) {
  fuzz_job_folder();
  // Ending the previous job here lets a target start two jobs in a row, as the JSON target does.
  fuzz_end_job();
  reset_run_settings();
  work_directory = folder.c_str();
  input_file_name = name;
  open_start_files();
  job_start_init();
}

// Whether every row of the driver has its routine.
static bool driver_is_complete() {
  for (int32_t i = 0; i < input_block_step_count; ++i)
    if (input_block_steps[i].routine == nullptr) return false;
  for (int32_t i = 0; i < input_closing_step_count; ++i)
    if (input_closing_steps[i].routine == nullptr) return false;
  return true;
}

static void run_built_rows(const _INPUT_STEP* steps, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (steps[i].routine != nullptr) run_input_step(steps[i]);
}

void fuzz_read_control_input(const std::string& name) {
  // Worked out once per process, so the driver tables must not change between inputs.
  static const bool complete = driver_is_complete();
  fuzz_outcome([&] {
    fuzz_start_job(name);
    read_control_input_head();
    if (complete) {
      read_control_input();
      return;
    }
    // An exception in any row leaves the whole lambda, so later rows and the close are skipped;
    // fuzz_end_job, also called by the next fuzz_start_job, cleans up.
    run_built_rows(input_block_steps, input_block_step_count);
    write_converted_json(input_json, echo_json, input_file_name);
    if (!is_json_input()) card_file_end(input_card_file);
    close_file(input_card_file);
    run_built_rows(input_closing_steps, input_closing_step_count);
  });
}

void fuzz_end_job() {
  free_job_data();
  finish_work_files();
  close_post_files();
}

void fuzz_open_check() {
  fuzz_job_folder();
  if (check_file == nullptr) check_file = new_file("check", 0);
  if (check_file->state != FILE_WRITING) open_file(check_file, "w");
}

void fuzz_clear_check() {
  if (check_file == nullptr || check_file->stream == nullptr) return;
  // Buffered text must go out before the cut, or it would land in the emptied file later. The
  // rewind follows because ftruncate leaves the file offset where it was, and the next write would
  // leave a gap of zero bytes.
  std::fflush(check_file->stream);
  if (ftruncate(fileno(check_file->stream), 0) != 0) std::perror("qvx fuzz: ftruncate");
  std::rewind(check_file->stream);
}

bool fuzz_accepted_end(const std::exception& e) {
  // typeid of a reference gives the dynamic type, so a std::out_of_range is refused although it
  // derives from std::logic_error.
  const std::type_info& kind = typeid(e);
  return kind == typeid(std::invalid_argument) || kind == typeid(std::logic_error) ||
         kind == typeid(std::runtime_error) || kind == typeid(input_ended_error);
}

void fuzz_escaped(const std::exception* e) {
  if (e != nullptr)
    std::fprintf(stderr, "qvx fuzz: exception of kind %s escaped the failure protocol: %s\n",
                 typeid(*e).name(), e->what());
  else
    std::fprintf(stderr, "qvx fuzz: an exception of no standard kind escaped\n");
  std::abort();
}

void fuzz_element_library_for(int32_t order) {
  static int32_t built_order = 0;
  if (built_order == order) return;
  // Element types point to Gauss rules, so they are released before the rules and set up after
  // them.
  free_v_element_types();
  free_gauss_integration();
  create_gauss_integration(3, 7, 5);
  set_v_element_types(order, 1, 0);
  built_order = order;
}

void fuzz_free_mesh_job() {
  free_meshed_models_if_any();
  reset_mesh_view();
  free_mesh_pools();
  reset_mesh_settings();
  free_potential_gauge();
  free_shape_function_order();
  analysis_type = _ANALYSIS_TYPE();
  input_mesh_format = 0;
  mesh_unit = 0;
  mesh_count = 0;
  meshless = 0;
}

_V_ELEMENT* fuzz_state_model(_MAGNETIC_PROPERTY* law) {
  // Every call returns the same static array, so a pointer from an earlier call sees the newer
  // law. The law is kept by pointer and must outlive the use of the model.
  static _MAGNETIC_PROPERTY linear{};
  static _MAT_PROPERTY material{}, air{};
  static double u[2] = {0.25, 0.5}, v[2] = {0.25, 0.125}, w[2] = {0.25, 0.125}, weights[2] = {1, 1};
  static _GAUSS_RULE rule{3, 2, {u, v, w}, weights};
  // gauss_rule is a pointer to a rule pointer; the static slot gives it an address that stays
  // valid after the return.
  static _GAUSS_RULE* slot = &rule;
  static _V_ELEMENT_TYPE type{};
  static _V_ELEMENT elements[3] = {};
  linear.kind = MAGNETIC_LINEAR;
  material.mat_id = 5;
  material.magnetic = law;
  air.mat_id = 1;
  air.magnetic = &linear;
  type.gauss_rule = &slot;
  _MAT_PROPERTY* materials[3] = {&material, &air, &material};
  for (int i = 0; i < 3; ++i) {
    elements[i].number = i + 1;
    elements[i].type = &type;
    elements[i].material.property = materials[i];
  }
  return elements;
}
