// Fuzz target: the work files that the later phases of the scalar-potential
// analyses read ("potentials" with the EPOTSUF and POTNODE lists,
// "system_matrices", "load_vector", "solutions"; an earlier run may have
// left any of them in the job folder). Each input first writes a sound set
// for an electro-static model of 3 nodes, a conductor at a given potential
// (SMAT 7), a floating one (SMAT 8) and a POTNODE source of two items, over
// two output steps, or in the AC variant (STATIC 2 with AC 1 at 50 Hz) with
// the second matrix block and the one complex solution (written once; each
// input starts from copies of them); then the first byte picks the set and
// the file that the rest of the input replaces, and the files are read back
// as the solve and the post-processing of a later job read them.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/scalar_analysis.h"
#include "analysis/scalar_system.h"
#include "basic/allocation.h"
#include "fuzz_support.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/time_axis.h"
#include "mesh/meshed_model.h"
#include "post/output_step.h"
#include "potential/compact_storage.h"
#include "potential/potentials_file.h"
#include "potential/unknown_list.h"
#include "source/field_sources.h"
#include "source/scalar_sources.h"

namespace {

_NODE node_table[3] = {};
_FREQUENCY fifty_hertz = {50.0, 100.0 * 3.141592653589793, 50.0, 0.0, 0};
_S_ELEMENT surface_table[2] = {};

_BLOCKED_FILE** const files[] = {&potentials_file, &system_matrices_file, &load_vector_file,
                                 &solutions_file};
const char* const names[] = {"potentials", "system_matrices", "load_vector", "solutions"};

void add_source(int32_t kind, uint32_t id, void* data) {
  _FIELD_SOURCE* s = add_field_source();
  s->kind = kind;
  s->series_id = id;
  s->index = field_sources.count - 1;
  s->kind_data = data;
}

void make_model(bool ac) {
  for (int32_t i = 0; i < 3; ++i) node_table[i] = _NODE{}, node_table[i].number = i + 1;
  no_nodes = 3, nodes = node_table;
  surface_table[0] = _S_ELEMENT{}, surface_table[1] = _S_ELEMENT{};
  surface_table[0].material.code = 7;
  surface_table[1].material.code = 8;
  no_input_s_elements = 2, input_s_elements = surface_table;
  analysis_type = {};
  analysis_type.analysis_static = ac ? 0 : 1;
  analysis_type.analysis_ac = ac ? 1 : 0;
  analysis_type.analysis_electric = 1;
  frequency = ac ? &fifty_hertz : nullptr;
  free_field_sources();
  auto* given = QVX_CALLOC(_EPOTSUF_DATA, 1);
  given->smat_id = 7, given->pot_or_charge = 1;
  add_source(SOURCE_EPOTSUF, 1, given);
  auto* floating = QVX_CALLOC(_EPOTSUF_DATA, 1);
  floating->smat_id = 8;
  add_source(SOURCE_EPOTSUF, 2, floating);
  auto* entries = QVX_CALLOC(_POTNODE_DATA, 1);
  entries->count = 2;
  entries->potentials = QVX_CALLOC(_NODE_POTENTIAL, 2);
  entries->potentials[0] = {1, 0.5, nullptr};
  entries->potentials[1] = {3, 0.0, nullptr};
  add_source(SOURCE_POTNODE, 3, entries);
  create_step_groups(1);
  step_groups[0] = {2, 1.0};
  initial_time = 0.0;
  create_output_step_sets(1);
  output_step_sets.sets[0] = {1, 2, 1};
}

// The sound files of the model, as the matrix phase and the solve write them.
void write_sound_files(bool ac) {
  _SCALAR_SYSTEM& sys = scalar_system;
  sys = _SCALAR_SYSTEM();
  sys.n = 2;
  sys.free_of = {SCALAR_NONE, 0, 1};
  sys.given_of = {0, SCALAR_NONE, SCALAR_NONE};
  sys.term_start = {0, 1, 2, 3};
  sys.terms = {{0, 1, 1.0}, {0, 0, 1.0}, {1, 0, 1.0}};
  sys.given = {{0, 1.0}, {2, 0.5}, {2, 0.0}};
  sys.floating_of = {SCALAR_NONE, 0, SCALAR_NONE};
  write_scalar_links();
  sys.row_start = {0, 1, 3};
  sys.columns = {1, 1, 2};
  sys.values = {2.0, -1.0, 2.0};
  if (ac) sys.second_values = {0.5, -0.25, 0.5};
  sys.unit_loads = {{0.0, 0.0}, {1.0, 0.0}, {0.5, 0.0}};
  write_scalar_matrix_files();
  open_scalar_solutions();
  if (ac) {
    write_scalar_ac_solution({0.25, -0.5, 0.75, 1.0});
  } else {
    write_scalar_solution(1, 1.0, {0.25, 0.5});
    write_scalar_solution(2, 2.0, {0.75, -1.0});
  }
  close_scalar_solutions();
}

// The bytes of the sound files of each set, made on its first input.
std::string sound[2][4];
bool sound_made[2] = {false, false};

void make_sound_files(bool ac) {
  if (sound_made[ac]) return;
  fuzz_outcome([ac] { write_sound_files(ac); });
  for (size_t k = 0; k < 4; ++k) {
    std::ifstream in(fuzz_folder() + names[k], std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    sound[ac][k] = bytes.str();
  }
  sound_made[ac] = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  for (size_t k = 0; k < 4; ++k)
    if (*files[k] == nullptr) *files[k] = new_file(names[k], 1);
  const bool ac = size > 0 && (data[0] / 4) % 2 == 1;
  make_model(ac);
  make_sound_files(ac);
  free_compact_link_storage();
  free_unknown_list_pools();
  free_scalar_analysis();
  const size_t chosen = size > 0 ? data[0] % 4 : 4;
  for (size_t k = 0; k < 4; ++k)
    if (k == chosen)
      fuzz_write_file(names[k], data + 1, size - 1);
    else
      fuzz_write_file(names[k], reinterpret_cast<const uint8_t*>(sound[ac][k].data()), sound[ac][k].size());
  fuzz_outcome([ac] {
    read_scalar_links();
    read_scalar_matrix_files();
    volatile size_t kept = ac ? read_scalar_ac_solution().size() : read_scalar_solutions().size();
    (void)kept;
  });
  for (_BLOCKED_FILE** file : files) close_file(*file);
  free_scalar_analysis();
  free_compact_link_storage();
  free_unknown_list_pools();
  reset_unknown_counts();
  free_field_sources();
  free_output_steps();
  no_nodes = 0, nodes = nullptr;
  no_input_s_elements = 0, input_s_elements = nullptr;
  analysis_type = {};
  frequency = nullptr;
  fuzz_clear_check();
  return 0;
}
