// File form of a sparse matrix and the listing of a gradient matrix.
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/blocked_io.h"
#include "matrix/sparse_matrix.h"

namespace {

// Stores a real sparse matrix in a blocked work file, restores it with checks, and lists gradient
// matrices as text. Writer and reader follow one fixed sequence: magic and version, twelve integer
// fields, the applied factor, the pattern, then value arrays. The flags among the fields decide
// which optional arrays follow, so both sides must test the same flags in the same order. The
// reader validates the head before it allocates, then leaves the rest to a body function whose
// failure releases a newly made record.
constexpr int32_t MATRIX_MAGIC = 0x4d585651;  // "QVXM"
constexpr int32_t MATRIX_VERSION = 1;
constexpr int32_t FLAG_COUNT = 12;

// A null array is accepted only with a zero count; otherwise a flag that promises an array the
// record lacks is stopped here.
void write_doubles(_BLOCKED_FILE* file, const double* data, int64_t count) {
  QVX_CHECK(count == 0 || data != nullptr);
  blocked_fwrite(data, 8, static_cast<size_t>(count), file);
}

// An array already present is filled in place, so its address survives a reload, but it must hold
// count values. That is why the caller compares sizes first.
void read_doubles(_BLOCKED_FILE* file, double** data, int64_t count) {
  if (*data == nullptr) *data = double_calloc(static_cast<size_t>(count), __FILE__, __LINE__);
  blocked_fread_exact(*data, 8, static_cast<size_t>(count), file);
}

bool is_flag(int32_t v) { return v == 0 || v == 1; }

}  // namespace

static void read_matrix_body(_BLOCKED_FILE* file, _SPARSE_MATRIX* m, const int32_t* f, int32_t n, int32_t nnz);

// The scale array depends on scaled, not on scaling, and the factor arrays on factor_done, not on
// needs_factor: what counts is whether they hold results. A symmetric, unscaled matrix without a
// finished factor stores nothing after values.
void write_sparse_matrix(_BLOCKED_FILE* file, const _SPARSE_MATRIX* m) {
  QVX_CHECK(!m->complex_values);
  const int32_t head[2] = {MATRIX_MAGIC, MATRIX_VERSION};
  blocked_fwrite(head, 4, 2, file);
  // The reader addresses these by position (f[0] is n, f[9] is ordering), so a change of order or
  // number must be made in read_matrix_body and in its flag test as well.
  const int32_t fields[FLAG_COUNT] = {m->n,           m->nnz,          m->capacity,    m->asymmetric,
                                      m->scaling,     m->scaled,       m->needs_factor, m->factor_done,
                                      m->reserved_flag, m->ordering,   m->static_pattern, m->modified};
  blocked_fwrite(fields, 4, FLAG_COUNT, file);
  blocked_fwrite(&m->applied_factor, 8, 1, file);
  write_matrix_profile(file, m->profile, 0);
  write_doubles(file, m->values, m->nnz);
  if (m->asymmetric) write_doubles(file, m->upper_values, m->nnz);
  if (m->scaled) write_doubles(file, m->scale, m->n);
  if (m->factor_done) {
    write_doubles(file, m->factor, m->nnz);
    write_doubles(file, m->inverse_pivots, m->n);
    if (m->asymmetric) write_doubles(file, m->upper_factor, m->nnz);
  }
}

// Pass null to have a record created, or an existing one of the same size to refill. The size test
// counts 12 bytes per entry and 4 per row: n = 3 and nnz = 5 need at least 40 + 32 = 72 bytes left
// in the file.
_SPARSE_MATRIX* read_sparse_matrix(_BLOCKED_FILE* file, _SPARSE_MATRIX* m) {
  int32_t head[2] = {0, 0};
  // The return value is compared in bytes: two 4-byte integers make 8.
  if (blocked_fread(head, 4, 2, file) != 8 || head[0] != MATRIX_MAGIC)
    fail_corrupt_work_file(file, "does not hold a sparse matrix of this program.");
  if (head[1] != MATRIX_VERSION) fail_corrupt_work_file(file, "was written by another version.");
  int32_t f[FLAG_COUNT];
  blocked_fread_exact(f, 4, FLAG_COUNT, file);
  const int32_t n = f[0], nnz = f[1];
  bool sound = n >= 0 && nnz >= 0;
  // Starts at 3 because fields 0 to 2 are counts, and skips 9 because ordering is an option code,
  // not a 0/1 flag.
  for (int k = 3; k < FLAG_COUNT; ++k)
    if (k != 9) sound = sound && is_flag(f[k]);
  if (!sound) fail_corrupt_work_file(file, "has an invalid sparse-matrix head.");
  // Values alone take 8 nnz bytes: a head promising more than the file holds
  // is refused before anything is allocated.
  if (8 * static_cast<int64_t>(nnz) + 4 * (static_cast<int64_t>(n) + nnz) > work_file_bytes_left(file))
    fail_corrupt_work_file(file, "ends inside its sparse matrix.");
  // Arrays the record already has must be of the size stored, or the read
  // would run past them.
  if (m != nullptr && (m->n != n || m->nnz != nnz || m->complex_values))
    fail_corrupt_work_file(file, "holds a sparse matrix of another size.");
  // created stays null when the caller supplied the record, so the handler below frees only what
  // was allocated here. A supplied record survives a failure but may be partly overwritten.
  _SPARSE_MATRIX* created = m == nullptr ? QVX_CALLOC(_SPARSE_MATRIX, 1) : nullptr;
  if (created != nullptr) m = created;
  try {
    read_matrix_body(file, m, f, n, nnz);
  } catch (...) {
    free_sparse_matrix(&created);
    throw;
  }
  return m;
}

static void read_matrix_body(_BLOCKED_FILE* file, _SPARSE_MATRIX* m, const int32_t* f, int32_t n, int32_t nnz) {
  m->capacity = f[2];
  m->asymmetric = f[3];
  m->scaling = f[4];
  m->scaled = f[5];
  m->needs_factor = f[6];
  m->factor_done = f[7];
  m->reserved_flag = f[8];
  m->ordering = f[9];
  m->static_pattern = f[10];
  m->modified = f[11];
  blocked_fread_exact(&m->applied_factor, 8, 1, file);
  m->profile = read_matrix_profile(file, m->profile, 0);
  // The value arrays are sized from the head while products walk the pattern's offsets, so a
  // disagreement would send them past the end of the arrays.
  if (m->profile->n != n || m->profile->nnz != nnz)
    fail_corrupt_work_file(file, "holds a pattern that does not match its sparse-matrix head.");
  m->profile->kind = PROFILE_LOWER;
  read_doubles(file, &m->values, nnz);
  if (m->asymmetric) read_doubles(file, &m->upper_values, nnz);
  if (m->scaled) read_doubles(file, &m->scale, n);
  if (m->factor_done) {
    read_doubles(file, &m->factor, nnz);
    read_doubles(file, &m->inverse_pivots, n);
    if (m->asymmetric) read_doubles(file, &m->upper_factor, nnz);
  }
  // Set last, so a new record reports zero rows and entries until everything has been read.
  m->n = n;
  m->nnz = nnz;
}

// Rows are counted from 0 here and printed plus one, while the stored columns are 1-based already
// and printed as they are.
void print_matrix_values(FILE* stream, int32_t n, const _GRADIENT_MATRIX* g) {
  std::fprintf(stream, "Matrix: dimension=%d, no_nonzeros = %d\n", n, g->profile->nnz);
  std::fflush(stream);
  const _MATRIX_PROFILE* p = g->profile;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = p->row_start[i]; k < p->row_start[i + 1]; ++k) {
      if (g->complex_values)
        std::fprintf(stream, "%d  %d  %23.15e  %23.15e\n", i + 1, p->columns[k], g->values[2 * k],
                     g->values[2 * k + 1]);
      else
        std::fprintf(stream, "%d  %d  %23.15e\n", i + 1, p->columns[k], g->values[k]);
    }
  std::fprintf(stream, "\n");
  std::fflush(stream);
}
