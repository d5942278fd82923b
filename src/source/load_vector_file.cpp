// The work file "load_vector": writing the source groups, and reading them
// back only after the whole group has been checked against the table.
#include <cstdio>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "matrix/matrix_profile.h"
#include "matrix/sparse_vector.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "source/source_vectors.h"

namespace {

[[noreturn]] void incorrect_file() { fail_logic_error("File load_vector is incorrect."); }

bool step_groups() {
  return analysis_type.analysis_electric != 0 && analysis_type.analysis_temp_depend != 0;
}

// Form A: the scalar-potential conductor matrix stands in the resistance slot.
bool form_a(int32_t* k) {
  *k = potential_conductor_count();
  return network_present == 0 && (*k > 0 || analysis_type.analysis_thermal != 0);
}

void write_int(int32_t value, _BLOCKED_FILE* file) { blocked_fwrite(&value, sizeof value, 1, file); }

// count values of size bytes, all of them or false.
bool read_all(void* data, size_t size, size_t count, _BLOCKED_FILE* file) {
  const size_t bytes = size * count;
  if (bytes == 0) return true;
  const size_t rest = bytes % BLOCKED_IO_PIECE_BYTES;
  const int64_t last = static_cast<int64_t>(rest == 0 ? BLOCKED_IO_PIECE_BYTES : rest);
  return blocked_fread(data, size, count, file) == last;
}

int32_t read_int(_BLOCKED_FILE* file) {
  int32_t value = 0;
  if (!read_all(&value, sizeof value, 1, file)) incorrect_file();
  return value;
}

void read_doubles(std::vector<double>& out, size_t count, _BLOCKED_FILE* file) {
  out.assign(count, 0.0);
  if (!read_all(out.data(), sizeof(double), count, file)) incorrect_file();
}

// One group as read, before it replaces anything.
struct PendingSource {
  int32_t has_vector = 0;
  std::vector<int32_t> index;
  std::vector<double> value;
  std::vector<double> edge_values;
};
struct PendingGroup {
  std::vector<PendingSource> sources;
  bool form_a = false;
  std::vector<double> resistance;  // s values, or k x k in form A
  std::vector<double> inductance;  // s x s, form B only
};

// Reads and checks the per-source part and the table arrays of one group
// over bound unknowns.
void read_group(_BLOCKED_FILE* file, int32_t bound, PendingGroup& group) {
  const int32_t s = field_sources.count;
  group.sources.assign(static_cast<size_t>(s), PendingSource{});
  for (int32_t i = 0; i < s; ++i) {
    const _FIELD_SOURCE* source = field_source_at(i);
    PendingSource& p = group.sources[static_cast<size_t>(i)];
    const int32_t id = read_int(file);
    p.has_vector = read_int(file);
    if (static_cast<uint32_t>(id) != source->series_id || (p.has_vector != 0 && p.has_vector != 1))
      incorrect_file();
    if (p.has_vector == 0) continue;
    // A vector made from a dense one holds each position once. The bound of
    // a per-step group is itself read from the file, so the length is also
    // held to what the file still holds (an index and a value per entry)
    // before anything of that length is allocated.
    const int32_t m = read_int(file);
    if (m < 0 || m > bound || 12 * static_cast<int64_t>(m) > work_file_bytes_left(file))
      incorrect_file();
    p.index.assign(static_cast<size_t>(m), 0);
    if (!read_all(p.index.data(), sizeof(int32_t), p.index.size(), file)) incorrect_file();
    for (int32_t k : p.index)
      if (k < 0 || k >= bound) incorrect_file();
    read_doubles(p.value, static_cast<size_t>(m), file);
    if (source->kind == SOURCE_COIL)
      read_doubles(p.edge_values, static_cast<size_t>(coil_source_edge_count()), file);
  }
  int32_t k = 0;
  group.form_a = form_a(&k);
  if (group.form_a) {
    read_doubles(group.resistance, static_cast<size_t>(k) * static_cast<size_t>(k), file);
  } else {
    read_doubles(group.resistance, static_cast<size_t>(s), file);
    read_doubles(group.inductance, static_cast<size_t>(s) * static_cast<size_t>(s), file);
  }
}

double* copy_out(const std::vector<double>& values) {
  double* out = double_calloc(values.size(), __FILE__, __LINE__);
  for (size_t i = 0; i < values.size(); ++i) out[i] = values[i];
  return out;
}

// The checked group replaces the table's vectors and arrays.
void commit_group(const PendingGroup& group) {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* source = field_source_at(i);
    const PendingSource& p = group.sources[static_cast<size_t>(i)];
    if (p.has_vector == 1) {
      free_sparse_vector(source->load_vector);
      source->load_vector = create_sparse_vector(static_cast<int32_t>(p.index.size()));
      for (size_t k = 0; k < p.index.size(); ++k) {
        source->load_vector->index[k] = p.index[k];
        source->load_vector->value[k] = p.value[k];
      }
      if (source->kind == SOURCE_COIL) {
        double** edges = coil_edge_values_slot(source);
        free_and_null(edges);
        *edges = copy_out(p.edge_values);
      }
    } else if (source->kind == SOURCE_COIL && source->circuit_driven == 0 &&
               analysis_type.motion_coil != 0) {
      double** edges = coil_edge_values_slot(source);
      free_and_null(edges);
      *edges = double_calloc(static_cast<size_t>(coil_source_edge_count()), __FILE__, __LINE__);
    }
  }
  free_and_null(&field_sources.source_resistance);
  field_sources.source_resistance = copy_out(group.resistance);
  field_sources.resistance_count = static_cast<int32_t>(group.resistance.size());
  if (!group.form_a) {
    free_and_null(&field_sources.coil_inductance);
    field_sources.coil_inductance = copy_out(group.inductance);
  }
}

bool at_end(_BLOCKED_FILE* file) {
  char byte = 0;
  return std::fread(&byte, 1, 1, file->stream) == 0;
}

}  // namespace

void write_source_records(_BLOCKED_FILE* file) {
  const int32_t s = field_sources.count;
  for (int32_t i = 0; i < s; ++i) {
    _FIELD_SOURCE* source = field_source_at(i);
    write_int(static_cast<int32_t>(source->series_id), file);
    write_int(source->load_vector != nullptr ? 1 : 0, file);
    if (source->load_vector == nullptr) continue;
    write_sparse_vector(source->load_vector, file);
    if (source->kind == SOURCE_COIL)
      blocked_fwrite(*coil_edge_values_slot(source), sizeof(double),
                     static_cast<size_t>(coil_source_edge_count()), file);
  }
  int32_t k = 0;
  if (form_a(&k)) {
    const size_t count = static_cast<size_t>(k) * static_cast<size_t>(k);
    QVX_CHECK(count == 0 || field_sources.resistance_count >= static_cast<int32_t>(count));
    blocked_fwrite(field_sources.source_resistance, sizeof(double), count, file);
    return;
  }
  QVX_CHECK(s == 0 || (field_sources.source_resistance != nullptr &&
                       field_sources.coil_inductance != nullptr));
  blocked_fwrite(field_sources.source_resistance, sizeof(double), static_cast<size_t>(s), file);
  blocked_fwrite(field_sources.coil_inductance, sizeof(double),
                 static_cast<size_t>(s) * static_cast<size_t>(s), file);
}

void write_source_vectors(int32_t unknowns) {
  open_file_replacing(load_vector_file);
  write_int(unknowns, load_vector_file);
  write_source_records(load_vector_file);
  if (circuit_present != 0) write_circuit_matrices(load_vector_file);
  close_file_replacing(load_vector_file);
}

void append_source_vectors(int32_t count, int32_t step) {
  write_int(step, load_vector_file);
  write_int(count, load_vector_file);
  write_source_records(load_vector_file);
  if (circuit_present != 0) write_circuit_matrices(load_vector_file);
}

void read_source_vectors(int32_t unknowns) {
  if (step_groups()) return;
  open_file(load_vector_file, "r");
  if (read_int(load_vector_file) != unknowns) incorrect_file();
  PendingGroup group;
  read_group(load_vector_file, unknowns, group);
  // The circuit matrices follow; without a circuit the group ends the file.
  if (circuit_present == 0 && !at_end(load_vector_file)) incorrect_file();
  if (circuit_present != 0) read_circuit_matrices(load_vector_file);
  commit_group(group);
  close_file(load_vector_file);
}

void read_source_vectors_for_step(int32_t step) {
  if (!step_groups()) return;
  PendingGroup group;
  for (;;) {
    const int32_t s = read_int(load_vector_file);
    const int32_t count = read_int(load_vector_file);
    if (count < 0) incorrect_file();
    read_group(load_vector_file, count, group);
    if (circuit_present != 0) read_circuit_matrices(load_vector_file);
    if (s == step) break;
  }
  commit_group(group);
}
