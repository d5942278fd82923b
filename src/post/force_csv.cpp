// The per-step force and torque tables "force.csv" and "torque.csv".
#include "post/force_csv.h"

#include <cstdio>
#include <string>

#include "basic/failure.h"
#include "io/files.h"
#include "io/job_file_names.h"
#include "io/mesh_input_settings.h"
#include "io/print_output.h"
#include "mesh/meshed_model.h"
#include "post/forces.h"
#include "property/mat_property.h"

namespace {

// The two tables are handled as a pair: open_force_csv creates both, write_force_csv_rows adds one
// row to each per output step, and close_force_csv resets both to null. If either is null, no row
// is written.
FILE* force_csv = nullptr;
FILE* torque_csv = nullptr;

// Without a region list the count is 0, and the tables hold just the time and the totals.
int32_t csv_region_count() {
  return force_regions.region_list != nullptr ? force_regions.region_list->region_count : 0;
}

FILE* create_csv(const char* name, const char* quantity, const char* unit) {
  FILE* file = fopen_in_workdir(name, "w");
  if (file == nullptr) fail_logic_error(std::string("file ") + name + " cannot be opened.\n");
  std::fprintf(file, "time (s)");
  // The column order has to match write_force_csv_rows: two regions give 1 + 2 x 3 + 3 = 10
  // columns.
  for (int32_t r = 0; r < csv_region_count(); ++r)
    for (const char* axis : {"x", "y", "z"})
      std::fprintf(file, ",region %d %s%s (%s)", r + 1, quantity, axis, unit);
  for (const char* axis : {"x", "y", "z"})
    std::fprintf(file, ",total %s%s (%s)", quantity, axis, unit);
  std::fputc('\n', file);
  return file;
}

// Flushing makes a write error show at this step, and ferror also reports one left by an earlier
// fprintf of the row.
void end_row(FILE* file, const char* name) {
  std::fputc('\n', file);
  if (std::fflush(file) != 0 || std::ferror(file) != 0)
    fail_runtime_error(std::string("The row of the output step cannot be written to \"") + name +
                       "\".\n");
}

}  // namespace

bool force_csv_selected() { return print_output.force_nodal == 2; }

void open_force_csv() {
  // Closes files still open, whose handles would be lost when the pointers are overwritten.
  close_force_csv();
  force_csv = create_csv(FORCE_CSV_NAME, "F", "N");
  torque_csv = create_csv(TORQUE_CSV_NAME, "T", "N m");
}

void write_force_csv_rows(double time) {
  if (force_csv == nullptr || torque_csv == nullptr) return;
  // The listing's "Total" row: the sum over the materials, times the
  // symmetry factor (region_force holds the factor already).
  const double f = mesh_symmetry_factor != 0.0 ? mesh_symmetry_factor : 1.0;
  double total[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  // Six values per material, force first and then torque: the third material's force starts at 12,
  // its torque at 15. Without the array the totals stay 0.
  for (int32_t m = 0; material_nodal_force != nullptr && m < no_mat_ids; ++m)
    for (int32_t s = 0; s < 6; ++s)
      total[s] += material_nodal_force[6 * static_cast<size_t>(m) + s];
  std::fprintf(force_csv, "%.17e", time);
  std::fprintf(torque_csv, "%.17e", time);
  // Same layout per region, without f, which would apply the symmetry factor twice.
  for (int32_t r = 0; region_force != nullptr && r < csv_region_count(); ++r)
    for (int32_t s = 0; s < 3; ++s) {
      std::fprintf(force_csv, ",%.17e", region_force[6 * static_cast<size_t>(r) + s]);
      std::fprintf(torque_csv, ",%.17e", region_force[6 * static_cast<size_t>(r) + 3 + s]);
    }
  for (int32_t s = 0; s < 3; ++s) {
    std::fprintf(force_csv, ",%.17e", f * total[s]);
    std::fprintf(torque_csv, ",%.17e", f * total[3 + s]);
  }
  end_row(force_csv, FORCE_CSV_NAME);
  end_row(torque_csv, TORQUE_CSV_NAME);
}

void close_force_csv() {
  for (FILE** file : {&force_csv, &torque_csv})
    if (*file != nullptr) {
      std::fclose(*file);
      *file = nullptr;
    }
}
