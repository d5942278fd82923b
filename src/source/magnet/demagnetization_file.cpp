// Writing and reading the magnet states of the stored steps
// (source/magnet/demagnetization_file.h).
#include "source/magnet/demagnetization_file.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/gauss_points.h"
#include "io/state_file_values.h"
#include "mesh/mesh_records.h"
#include "mesh/meshed_model.h"
#include "source/magnet/magnet_states.h"

namespace {

// Writes the magnetization states of the global store to a work file and brings them back, one
// record per step. The file starts with a layout that identifies the model, followed by records of
// equal size. A reader must therefore check the layout first, which also leaves the file at the
// first record, and then scans forward. For post-processing, load_stored_magnet_states does both
// behind the flag post_file_open, and finish_stored_magnet_states undoes it.
constexpr const char* STATES = "magnet states";

// States are written and read as raw memory, so padding or a fourth member would change the record
// size: step, time and 100 states take 4 + 8 + 2400 bytes.
static_assert(sizeof(_MAGNET_STATE) == 3 * sizeof(double), "a state is 3 doubles");

// A state that no law could have left: a loss beyond twice the remanence
// would put the recoil line's remanence below -Br.
bool state_is_sound(const _MAGNET_STATE& s) {
  return std::isfinite(s.b_along) && std::isfinite(s.knee) && std::isfinite(s.remanence_loss) &&
         s.remanence_loss >= 0.0 && s.remanence_loss <= 10.0 && std::fabs(s.b_along) <= 10.0 &&
         std::fabs(s.knee) <= 10.0;
}

// True while post-processing holds the open solution file and the store. It is raised before the
// layout is read, so finish_stored_magnet_states still releases both after a refused layout.
bool post_file_open = false;

}  // namespace

void open_demagnetization_file(_BLOCKED_FILE* file, double time) {
  const _MAGNET_STATE_STORE& s = magnet_state_store;
  open_file_replacing(file);
  const int32_t head[4] = {DEMAGNETIZATION_FILE_MAGIC, DEMAGNETIZATION_FILE_VERSION, s.owners,
                           mat_points};
  blocked_fwrite(head, sizeof(int32_t), 4, file);
  blocked_fwrite(&s.count, sizeof s.count, 1, file);
  for (int32_t k = 0; k < s.owners; ++k) {
    const int32_t owner[2] = {s.owner_numbers[k], s.owner_points[k]};
    blocked_fwrite(owner, sizeof(int32_t), 2, file);
  }
  write_magnet_states(file, 0, time);
}

void write_magnet_states(_BLOCKED_FILE* file, int32_t step, double time) {
  const _MAGNET_STATE_STORE& s = magnet_state_store;
  blocked_fwrite(&step, sizeof step, 1, file);
  blocked_fwrite(&time, sizeof time, 1, file);
  // A store without states still gets a record of step and time, so the step can be found again.
  if (s.count > 0)
    blocked_fwrite(s.states, sizeof(_MAGNET_STATE), static_cast<size_t>(s.count), file);
  flush_state_file(file);
}

void read_demagnetization_layout(_BLOCKED_FILE* file) {
  const _MAGNET_STATE_STORE& s = magnet_state_store;
  QVX_CHECK(s.first != nullptr);
  int32_t head[4];
  for (int32_t& word : head) word = read_state_value<int32_t>(file, STATES);
  if (head[0] != DEMAGNETIZATION_FILE_MAGIC || head[1] != DEMAGNETIZATION_FILE_VERSION)
    refuse_state_file(file, "is not a file of magnet states of this version.");
  const int64_t count = read_state_value<int64_t>(file, STATES);
  const std::string other = "holds the magnet states of another model: ";
  if (head[2] != s.owners)
    refuse_state_file(file, other + std::to_string(head[2]) + " magnet elements, this model " +
                     std::to_string(s.owners) + ".");
  if (head[3] != mat_points)
    refuse_state_file(file, other + "MAT_POINTS " + std::to_string(head[3]) + ", this run " +
                     std::to_string(mat_points) + ".");
  if (count != s.count)
    refuse_state_file(file, other + std::to_string(count) + " magnet states, this model " +
                     std::to_string(s.count) + ".");
  for (int32_t k = 0; k < s.owners; ++k) {
    const int32_t number = read_state_value<int32_t>(file, STATES);
    const int32_t points = read_state_value<int32_t>(file, STATES);
    // Equal totals do not prove the same model: states are matched by position, so owner k must
    // have the same element number and the same count of states.
    if (number != s.owner_numbers[k])
      refuse_state_file(file, other + "its magnet element " + std::to_string(k + 1) + " is element " +
                       std::to_string(number) + ", this model's " +
                       std::to_string(s.owner_numbers[k]) + ".");
    if (points != s.owner_points[k])
      refuse_state_file(file, other + "magnet element " + std::to_string(number) +
                       " has another number of magnet states.");
  }
}

void read_magnet_states(_BLOCKED_FILE* file, int32_t step, double* time) {
  const _MAGNET_STATE_STORE& s = magnet_state_store;
  QVX_CHECK(s.first != nullptr);
  // The layout agrees with the model, so one record has a known size.
  const int64_t count = s.count;
  std::vector<_MAGNET_STATE> records(static_cast<size_t>(count > 0 ? count : 1));
  const size_t bytes = sizeof(_MAGNET_STATE) * static_cast<size_t>(count);
  while (true) {
    int32_t stored = 0;
    // A step that was not stored ends the scan here, when no further step number can be read. The
    // same happens for a step behind the current position, as nothing in this loop rewinds.
    if (blocked_fread(&stored, sizeof stored, 1, file) != static_cast<int64_t>(sizeof stored))
      fail_runtime_error("Step " + std::to_string(step) + " of file " + file->name +
                         " cannot be read.\n");
    const double at = read_state_value<double>(file, STATES);
    // Tested before the skip as well as before the read, so a record cut short is refused even
    // when its step is not the wanted one.
    if (static_cast<int64_t>(bytes) > blocked_bytes_left(file))
      refuse_state_file(file, "is cut short: it ends inside its magnet states.");
    if (stored != step) {
      if (bytes > 0 && blocked_fseek(file, static_cast<int64_t>(bytes), SEEK_CUR) != 0)
        refuse_state_file(file, "cannot be read.");
      continue;
    }
    if (bytes > 0)
      blocked_fread_exact(records.data(), sizeof(_MAGNET_STATE), static_cast<size_t>(count), file);
    // The states are all tested in the local buffer before the copy, so a refused record leaves
    // the store unchanged.
    for (int64_t k = 0; k < count; ++k)
      if (!state_is_sound(records[static_cast<size_t>(k)]))
        refuse_state_file(file, "holds a magnet state that no magnet can be in at step " +
                         std::to_string(step) + ".");
    if (count > 0) std::memcpy(s.states, records.data(), bytes);
    *time = at;
    return;
  }
}

// The file stays open between calls and is read onward from the last record, so steps have to be
// asked for in ascending order.
void load_stored_magnet_states(int32_t step) {
  if (!post_file_open) {
    if (!magnet_states_needed()) return;
    // The layout check compares the file with the store and requires it to be allocated, so this
    // comes first.
    allocate_magnet_states(no_v_elements, v_elements);
    if (try_open_file(demagnetization_solution_file, "r") == nullptr)
      fail_logic_error(
          "The stored steps of a model with demagnetizable magnets (TYPE 1) need the file "
          "demagnetization_solution that their solve wrote: rerun the solve (SOLVE_EQUATION "
          "1).\n");
    post_file_open = true;
    read_demagnetization_layout(demagnetization_solution_file);
  }
  double time = 0.0;
  read_magnet_states(demagnetization_solution_file, step, &time);
}

void finish_stored_magnet_states() {
  if (!post_file_open) return;
  close_file(demagnetization_solution_file);
  free_magnet_states();
  post_file_open = false;
}
