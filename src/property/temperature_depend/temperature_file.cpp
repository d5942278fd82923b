// The "temperature" work file: written step by step, read back whole.
#include "property/temperature_depend/temperature_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/work_file_seal.h"
#include "mesh/mesh_records.h"
#include "property/mat_property.h"
#include "property/temperature_depend/read_temperature.h"
#include "property/temperature_depend/sigma_curves.h"
#include "property/temperature_depend/temperature.h"

_BLOCKED_FILE* temperature_file = nullptr;

namespace {

// The elements of the header, kept for the step lines.
std::vector<const _V_ELEMENT*> file_elements;
// Time-point lines written so far: a run whose stepping ended early (a step
// solve that did not converge) writes fewer than its header announced.
int32_t points_written = 0;
// The header's count has a fixed width, so that closing can put the count
// of lines written in its place without moving the rest of the file.
constexpr const char* kPointCountFormat = "%10d";

bool has_temperature_flags(const _V_ELEMENT* e) {
  const _MAT_PROPERTY* m = e->material.property;
  return m != nullptr && (m->temperature_flags & MAT_TEMPERATURE_MASK) != 0;
}

void write_line(double time) {
  FILE* out = temperature_file->stream;
  std::fprintf(out, "%16.8e", time);
  for (const _V_ELEMENT* e : file_elements) std::fprintf(out, "%16.8e", element_temperature(e));
  std::fputc('\n', out);
  std::fflush(out);
  ++points_written;
}

// The steps kept by a run that stopped early are post-processed before the
// job ends as a failure; a header still announcing every planned step would
// make the file look cut short and hide the solve's own message.
void put_written_point_count() {
  FILE* out = temperature_file->stream;
  if (out == nullptr || std::fseek(out, 0, SEEK_SET) != 0) return;
  std::fprintf(out, kPointCountFormat, points_written);
  std::fseek(out, 0, SEEK_END);
}

}  // namespace

_BLOCKED_FILE* open_temperature_file(int32_t mode, int32_t time_points, double time,
                                     int32_t count, const _V_ELEMENT* elements) {
  if (temperature_file == nullptr) temperature_file = new_file("temperature", 0);
  if (mode != 1) {
    open_file(temperature_file, "r");
    temperature_file->card_counter = 0;
    return temperature_file;
  }
  open_file(temperature_file, "w");
  file_elements.clear();
  points_written = 0;
  for (int32_t i = 0; i < count; ++i)
    if (has_temperature_flags(&elements[i])) file_elements.push_back(&elements[i]);
  FILE* out = temperature_file->stream;
  // The third value ties the file to the system equations it was solved
  // with, as the seals of the binary work files do.
  std::fprintf(out, kPointCountFormat, time_points);
  std::fprintf(out, " %d %llu\n", static_cast<int32_t>(file_elements.size()),
               static_cast<unsigned long long>(work_file_lineage.system));
  std::fputs("                ", out);
  for (const _V_ELEMENT* e : file_elements) std::fprintf(out, "%16d", e->number);
  std::fputc('\n', out);
  write_line(time);
  return temperature_file;
}

void write_temperature_step(double time) {
  QVX_CHECK(temperature_file != nullptr && temperature_file->stream != nullptr);
  write_line(time);
}

void close_temperature_file() {
  if (temperature_file != nullptr && std::string(temperature_file->mode).find('w') != std::string::npos) {
    if (points_written > 0) put_written_point_count();
    close_written_file(temperature_file);
  }
  temperature_file = delete_file(temperature_file);
  file_elements.clear();
  file_elements.shrink_to_fit();
}

void read_temperature_file(int32_t count, _V_ELEMENT* elements) {
  // The stored temperatures replace whatever table the run had.
  free_temperature_tables();
  temperature_table = QVX_CALLOC(_TEMPERATURE_TABLE, 1);
  _TEMPERATURE_TABLE* t = temperature_table;
  _BLOCKED_FILE* record = open_temperature_file(0, 0, 0.0, 0, nullptr);
  const ScopeExit close([] { close_temperature_file(); });
  if (check_file != nullptr && check_file->stream != nullptr)
    std::fputs("\n* Start temperature file *\n", check_file->stream);
  _TEMPERATURE_LINES lines{record, nullptr, 0};
  const ScopeExit release([&] { std::free(lines.buffer); });
  std::vector<std::string> card;
  if (!next_temperature_card(&lines, &card) || card.size() != 3)
    temperature_card_error(record, "the first line must hold the number of time points, the "
                                   "number of elements and the run's stamp");
  int32_t points = 0, n = 0;
  if (!card_parse_int(card[0], &points) || !card_parse_int(card[1], &n) || points < 1 || n < 1)
    temperature_card_error(record, "the number of time points and of elements must be at least 1");
  char* stamp_end = nullptr;
  const unsigned long long stamp = std::strtoull(card[2].c_str(), &stamp_end, 10);
  if (card[2].empty() || *stamp_end != '\0' || card[2][0] == '-')
    temperature_card_error(record, "the run's stamp \"" + card[2] + "\" is not a whole number");
  if (stamp != work_file_lineage.system)
    fail_logic_error("file temperature does not belong to this run: it was written with another "
                     "\"potentials\" and \"system_matrices\"; rerun SOLVE_EQUATION, which heats the "
                     "conductors step by step and writes it again.\n");
  refuse_count_beyond_input(record, static_cast<int64_t>(points) * (static_cast<int64_t>(n) + 1));
  read_temperature_dat_points(&lines, t, points, n, 0, false);
  if (next_temperature_card(&lines, &card))
    temperature_card_error(record, "the file holds more than the " + std::to_string(points) +
                                       " time points of its first line");
  if (check_file != nullptr && check_file->stream != nullptr)
    std::fputs("* End temperature file *\n\n", check_file->stream);
  t->element_count = n;
  t->single_point = 0;
  sort_temperature_table(t);
  // The pairs follow the columns of the file.
  free_and_null(&element_temperatures);
  element_temperatures = double_calloc(2 * static_cast<size_t>(n), __FILE__, __LINE__);
  rebuild_temperature_lookup();
  link_element_temperatures(count, elements);
  interpolate_temperatures_in_time(t->times[0]);
  keep_previous_temperatures();
  update_all_temperature_dependent_sigma();
}
