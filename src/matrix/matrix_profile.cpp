// Matrix patterns: serial row lists, filling, entry lookup, binary form and
// listing.
#include "matrix/matrix_profile.h"

#include <cstdlib>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/background_writer.h"
#include "io/blocked_io.h"

namespace {

// Turns sorted column lists per row into compressed row arrays, looks entries up in those arrays,
// and moves them to and from a work file. A pattern normally starts as row lists, passes through
// fill_matrix_profile, whose layout follows the kind set beforehand, and then serves the lookups
// and writers. Row and column numbers are 1-based while array positions are 0-based, so the code
// shifts by one wherever the two meet. The read and skip functions pass through read_profile_head
// first, which leaves the file at the row starts.
constexpr int32_t PROFILE_MAGIC = 0x50585651;  // "QVXP"
constexpr int32_t PROFILE_VERSION = 1;
constexpr int32_t PROFILE_FLAG_REDUCED = 1;

int32_t key_count(const _INT_KEY_NODE* node) {
  int32_t count = 0;
  for (; node != nullptr; node = node->next) ++count;
  return count;
}

}  // namespace

_PROFILE_ROW_LISTS* create_profile_row_lists(int32_t n) {
  QVX_CHECK(n >= 0);
  _PROFILE_ROW_LISTS* rows = QVX_CALLOC(_PROFILE_ROW_LISTS, 1);
  rows->n = n;
  rows->heads = QVX_CALLOC(_INT_KEY_NODE*, static_cast<size_t>(n));
  return rows;
}

// Only the array of heads and the record are released here; the list nodes stay in their pool.
void free_profile_row_lists(_PROFILE_ROW_LISTS** holder) {
  if (*holder == nullptr) return;
  free_and_null(&(*holder)->heads);
  free_and_null(holder);
}

// Only the row is checked. A full symmetric fill also uses the column as a row number, so there it
// must lie in 1 .. n too.
static void insert_column(_PROFILE_ROW_LISTS* rows, int32_t row, int32_t column) {
  QVX_CHECK(row >= 1 && row <= rows->n);
  sorted_list_insert(&rows->heads[row - 1], column);
}

void profile_add_all_pairs(const _INT_LIST* list, _PROFILE_ROW_LISTS* rows) {
  // The strict comparison keeps the diagonal out of the lists, since the fill adds it itself.
  // Items 5, 2, 5 offer column 2 to row 5 twice and nothing to row 2.
  for (int32_t p = 0; p < list->count; ++p)
    for (int32_t q = 0; q < list->count; ++q)
      if (list->items[q] < list->items[p]) insert_column(rows, list->items[p], list->items[q]);
}

void profile_add_cross_pairs(const _INT_LIST* rows, const _INT_LIST* cols,
                             _PROFILE_ROW_LISTS* row_lists) {
  for (int32_t p = 0; p < rows->count; ++p)
    for (int32_t q = 0; q < cols->count; ++q) insert_column(row_lists, rows->items[p], cols->items[q]);
}

_MATRIX_PROFILE* create_matrix_profile(int32_t n) {
  QVX_CHECK(n >= 0);
  _MATRIX_PROFILE* profile = QVX_CALLOC(_MATRIX_PROFILE, 1);
  profile->n = n;
  profile->row_counts = int_calloc(static_cast<size_t>(n), __FILE__, __LINE__);
  // The extra word closes the last row, so row i always ends at row_start[i + 1].
  profile->row_start = int_calloc(static_cast<size_t>(n) + 1, __FILE__, __LINE__);
  return profile;
}

_MATRIX_PROFILE* create_matrix_profile_3n(int32_t n) {
  // The bound keeps 3 * (n + 1) within 32 bits: the largest n, 715827881, gives 2147483646.
  QVX_CHECK(n >= 0 && n <= INT32_MAX / 3 - 1);
  _MATRIX_PROFILE* profile = QVX_CALLOC(_MATRIX_PROFILE, 1);
  profile->n = 3 * n;
  profile->row_counts = int_calloc(3 * static_cast<size_t>(n), __FILE__, __LINE__);
  profile->row_start = int_calloc(3 * (static_cast<size_t>(n) + 1), __FILE__, __LINE__);
  return profile;
}

// Works in two passes over the same lists: the first counts entries per row, the second places
// them. Both must visit the same entries, or the cursors would run into the next row. With n = 3
// and only column 1 listed in row 3, a full symmetric fill gives starts 0, 2, 3, 5 and columns 1
// 3, 2, 1 3.
int32_t fill_matrix_profile(_MATRIX_PROFILE* profile, const _PROFILE_ROW_LISTS* rows) {
  const int32_t n = profile->n;
  QVX_CHECK(rows->n == n);
  const int32_t diagonal = profile->kind == PROFILE_AS_COLLECTED ? 0 : 1;
  // The counting below only adds, so counts left from an earlier fill have to go first.
  for (int32_t i = 0; i < n; ++i) profile->row_counts[i] = 0;
  for (int32_t i = 0; i < n; ++i) {
    profile->row_counts[i] += key_count(rows->heads[i]) + diagonal;
    if (profile->kind == PROFILE_FULL_SYMMETRIC)
      for (const _INT_KEY_NODE* k = rows->heads[i]; k != nullptr; k = k->next)
        ++profile->row_counts[k->key - 1];
  }
  // The sum is 64-bit and tested after each row, before it is narrowed into row_start.
  int64_t total = 0;
  profile->row_start[0] = 0;
  for (int32_t i = 0; i < n; ++i) {
    total += profile->row_counts[i];
    if (total > INT32_MAX) fail_runtime_error("Matrix profile exceeds 2**31 entries.\n");
    profile->row_start[i + 1] = static_cast<int32_t>(total);
  }
  free_and_null(&profile->columns);
  profile->columns = int_calloc(static_cast<size_t>(total), __FILE__, __LINE__);
  // The counts now restart as write cursors. Each placed entry advances one, so they end as the
  // entries per row again.
  for (int32_t i = 0; i < n; ++i) profile->row_counts[i] = 0;
  int32_t* cursor = profile->row_counts;
  for (int32_t i = 0; i < n; ++i) {
    for (const _INT_KEY_NODE* k = rows->heads[i]; k != nullptr; k = k->next) {
      profile->columns[profile->row_start[i] + cursor[i]++] = k->key;
      if (profile->kind == PROFILE_FULL_SYMMETRIC) {
        const int32_t mirror = k->key - 1;
        // Rows are visited in ascending order, so with strictly lower lists the mirrored columns
        // arrive ascending, after the diagonal of the row they land in.
        profile->columns[profile->row_start[mirror] + cursor[mirror]++] = i + 1;
      }
    }
    if (diagonal) profile->columns[profile->row_start[i] + cursor[i]++] = i + 1;
  }
  profile->nnz = static_cast<int32_t>(total);
  return profile->nnz;
}

void free_matrix_profile(_MATRIX_PROFILE** holder) {
  if (*holder == nullptr) return;
  free_and_null(&(*holder)->row_counts);
  free_and_null(&(*holder)->row_start);
  free_and_null(&(*holder)->columns);
  free_and_null(holder);
}

// Subtracts the one diagonal entry, so it fits only patterns whose rows all hold one. Starts 0, 1,
// 3 give counts 0 and 1.
void set_profile_offdiagonal_counts(_MATRIX_PROFILE* profile) {
  for (int32_t i = 0; i < profile->n; ++i)
    profile->row_counts[i] = profile->row_start[i + 1] - profile->row_start[i] - 1;
}

static int32_t find_in_row(int32_t row, int32_t column, const int32_t* row_start,
                           const int32_t* columns) {
  // Rows are ascending: a binary search keeps the lookup short for the long
  // rows of coupled sources and circuits. Its halving step is a select, not
  // a branch: assembly searches tens of millions of short rows, where each
  // mispredicted branch costs more than the probe itself.
  const int32_t* base = columns + row_start[row - 1];
  int32_t count = row_start[row] - row_start[row - 1];
  // An empty row must leave here, because the final comparison reads *base, which would then
  // belong to another row or lie past the end.
  if (count <= 0) return -1;
  // base[0 .. count - 1] holds the last column <= column, when there is one.
  while (count > 1) {
    const int32_t half = count / 2;
    // Searching 1 4 6 9 for 6: half is 2 and base[2] is 6, so base moves there; then half is 1,
    // base[1] is 9 and base stays, giving offset 2 in the row.
    base = base[half] <= column ? base + half : base;
    // Subtracting half, not setting count to it, keeps enough entries for an odd count whichever
    // side was chosen: 5 becomes 3.
    count -= half;
  }
  return *base == column ? static_cast<int32_t>(base - columns) : -1;
}

int32_t locate_matrix_entry(int32_t i, int32_t j, const int32_t* row_start, const int32_t* columns) {
  // The larger number becomes the row, so (2, 5) and (5, 2) find the same entry. No row count is
  // passed in, so the caller must keep both numbers within n.
  const int32_t r = i > j ? i : j, c = i > j ? j : i;
  const int32_t position = c >= 1 ? find_in_row(r, c, row_start, columns) : -1;
  if (position < 0)
    fail_runtime_error("Location error in matrix i=" + std::to_string(i) + ", j = " + std::to_string(j));
  return position;
}

// A row number below 1 skips the scan and ends in the failure without reading row_start.
int32_t locate_source_matrix_entry(int32_t i, int32_t j, const int32_t* row_start,
                                   const int32_t* columns) {
  // Rectangular rows are as collected, so not necessarily ascending.
  for (int32_t p = i >= 1 ? row_start[i - 1] : 0; i >= 1 && p < row_start[i]; ++p)
    if (columns[p] == j) return p;
  fail_runtime_error("Location error in source matrix i=" + std::to_string(i) +
                     ", j = " + std::to_string(j));
}

void fail_corrupt_work_file(const _BLOCKED_FILE* file, const char* what) {
  fail_runtime_error(std::string("File ") + (file->name != nullptr ? file->name : "?") + " " + what +
                     "\n");
}

// The old position is restored before returning, so a reader can call this between two reads.
int64_t work_file_bytes_left(_BLOCKED_FILE* file) {
  const int64_t here = ftello(file->stream);
  if (here < 0 || blocked_fseek(file, 0, SEEK_END) != 0) fail_corrupt_work_file(file, "cannot be positioned.");
  const int64_t end = ftello(file->stream);
  if (blocked_fseek(file, here, SEEK_SET) != 0) fail_corrupt_work_file(file, "cannot be positioned.");
  return end - here;
}

// The head words; returns how many there are.
static size_t fill_profile_head(const _MATRIX_PROFILE* profile, int32_t reduced_system, int32_t words[7]) {
  words[0] = PROFILE_MAGIC;
  words[1] = PROFILE_VERSION;
  words[2] = reduced_system ? PROFILE_FLAG_REDUCED : 0;
  words[3] = profile->n;
  words[4] = profile->nnz;
  // Words 5 and 6 stay unset without the reduced flag, so callers must write only as many words as
  // this returns.
  if (!reduced_system) return 5;
  words[5] = profile->reduced_n;
  words[6] = profile->reduced_nnz;
  return 7;
}

void write_matrix_profile(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, int32_t reduced_system) {
  int32_t head[7];
  blocked_fwrite(head, 4, fill_profile_head(profile, reduced_system, head), file);
  blocked_fwrite(profile->row_start, 4, static_cast<size_t>(profile->n) + 1, file);
  blocked_fwrite(profile->columns, 4, static_cast<size_t>(profile->nnz), file);
}

void queue_matrix_profile(_BACKGROUND_WRITER* writer, _BLOCKED_FILE* file, const _MATRIX_PROFILE* profile,
                          int32_t reduced_system, _PROFILE_HEAD* head) {
  // Sizes are queued in bytes: without the reduced pair, n = 3 and nnz = 5 give 20 for the head,
  // 16 for the starts and 20 for the columns.
  const size_t words = fill_profile_head(profile, reduced_system, head->words);
  queue_background_write(writer, file, head->words, 4 * words);
  queue_background_write(writer, file, profile->row_start, 4 * (static_cast<size_t>(profile->n) + 1));
  queue_background_write(writer, file, profile->columns, 4 * static_cast<size_t>(profile->nnz));
}

// Reads and checks the head; returns n and nnz.
static void read_profile_head(_BLOCKED_FILE* file, int32_t reduced_system, int32_t* n, int32_t* nnz,
                              int32_t reduced[2]) {
  int32_t head[5] = {0, 0, 0, 0, 0};
  // The result is compared with 20 bytes, five words of four, so a short head fails like a wrong
  // magic.
  if (blocked_fread(head, 4, 5, file) != 20 || head[0] != PROFILE_MAGIC)
    fail_corrupt_work_file(file, "does not hold a matrix pattern of this program.");
  if (head[1] != PROFILE_VERSION) fail_corrupt_work_file(file, "was written by another version.");
  // Only the reduced bit is compared; other flag bits are ignored.
  if ((head[2] & PROFILE_FLAG_REDUCED) != (reduced_system ? PROFILE_FLAG_REDUCED : 0))
    fail_corrupt_work_file(file, "was written for another reduced-system setting.");
  if (head[3] < 0 || head[4] < 0) fail_corrupt_work_file(file, "has a negative matrix size.");
  *n = head[3];
  *nnz = head[4];
  reduced[0] = reduced[1] = 0;
  // The pair must be read before the size check below, which measures from the first row start.
  if (reduced_system) blocked_fread_exact(reduced, 4, 2, file);
  // The counts size the solver's matrix before the pattern is read.
  if ((static_cast<int64_t>(*n) + 1 + *nnz) * 4 > work_file_bytes_left(file))
    fail_corrupt_work_file(file, "ends inside its matrix pattern.");
}

// Arrays already present are reused, so the caller must have matched their sizes to n and nnz
// first.
static void read_profile_arrays(_BLOCKED_FILE* file, _MATRIX_PROFILE* profile, int32_t n, int32_t nnz) {
  if (profile->row_counts == nullptr) profile->row_counts = int_calloc(static_cast<size_t>(n), __FILE__, __LINE__);
  if (profile->row_start == nullptr)
    profile->row_start = int_calloc(static_cast<size_t>(n) + 1, __FILE__, __LINE__);
  if (profile->columns == nullptr) profile->columns = int_calloc(static_cast<size_t>(nnz), __FILE__, __LINE__);
  blocked_fread_exact(profile->row_start, 4, static_cast<size_t>(n) + 1, file);
  blocked_fread_exact(profile->columns, 4, static_cast<size_t>(nnz), file);
  // A pattern that would send a later product outside its arrays is refused
  // here, once, rather than trusted in every hot loop.
  // The system's pattern is lower triangular: row i holds ascending
  // columns 1 .. i, its diagonal last, which the products and the
  // factorisations take for granted.
  const int32_t* start = profile->row_start;
  const int32_t* columns = profile->columns;
  bool sound = start[0] == 0 && start[n] == nnz;
  // This loop must finish before columns is indexed: it proves that every row is non-empty and
  // ends within nnz.
  for (int32_t i = 0; sound && i < n; ++i) sound = start[i] < start[i + 1] && start[i + 1] <= nnz;
  // A last column of i + 1 with strictly ascending columns before it bounds the whole row. Row 3
  // passes as 1 3 and fails as 3 3; a full symmetric row with mirrored columns fails too, as it
  // does not end in its diagonal.
  for (int32_t i = 0; sound && i < n; ++i) {
    sound = columns[start[i + 1] - 1] == i + 1;
    for (int32_t p = start[i]; sound && p < start[i + 1] - 1; ++p)
      sound = columns[p] >= 1 && columns[p] < columns[p + 1];
  }
  if (!sound) fail_corrupt_work_file(file, "holds a malformed matrix pattern.");
}

// A null profile makes a new record that the caller then owns; otherwise the given one is filled
// in place. Neither row_counts nor the reduced pair is set from the file.
_MATRIX_PROFILE* read_matrix_profile(_BLOCKED_FILE* file, _MATRIX_PROFILE* profile,
                                     int32_t reduced_system) {
  int32_t n = 0, nnz = 0, reduced[2];
  read_profile_head(file, reduced_system, &n, &nnz, reduced);
  // The entry count is compared only if columns exist, since otherwise they are allocated to the
  // size in the file.
  if (profile != nullptr && (profile->n != n || (profile->columns != nullptr && profile->nnz != nnz)))
    fail_corrupt_work_file(file, "holds a matrix pattern of another size.");
  if ((static_cast<int64_t>(n) + 1 + nnz) * 4 > work_file_bytes_left(file))
    fail_corrupt_work_file(file, "ends inside its matrix pattern.");
  _MATRIX_PROFILE* created = profile == nullptr ? create_matrix_profile(n) : nullptr;
  if (created != nullptr) profile = created;
  try {
    read_profile_arrays(file, profile, n, nnz);
  } catch (...) {
    // Only a record made here is freed; for a caller's own record created is null and this does
    // nothing.
    free_matrix_profile(&created);
    throw;
  }
  profile->n = n;
  profile->nnz = nnz;
  return profile;
}

void read_matrix_profile_counts(_BLOCKED_FILE* file, int32_t reduced_system, int32_t* n, int32_t* nnz,
                                int32_t reduced[2]) {
  read_profile_head(file, reduced_system, n, nnz, reduced);
}

void read_system_matrix_counts(_BLOCKED_FILE* file, int32_t unknowns, int32_t* nnz) {
  int32_t n = 0, reduced[2];
  // Passing 0 also refuses a file written with the reduced flag.
  read_profile_head(file, 0, &n, nnz, reduced);
  if (n != unknowns)
    fail_logic_error(std::string("file ") + file->name + " holds a system of " + std::to_string(n) +
                     " unknowns, the model has " + std::to_string(unknowns) +
                     "; rerun the matrix phase (MAKE_SYSTEM_MATRICES 1).\n");
}

int32_t skip_matrix_profile(_BLOCKED_FILE* file, int32_t reduced_system) {
  int32_t n = 0, nnz = 0, reduced[2];
  read_profile_head(file, reduced_system, &n, &nnz, reduced);
  // For n = 3 and nnz = 5 this moves (3 + 1 + 5) * 4 = 36 bytes, computed in 64 bits so that large
  // patterns do not overflow.
  if (blocked_fseek(file, (static_cast<int64_t>(n) + 1 + nnz) * 4, SEEK_CUR) != 0)
    fail_corrupt_work_file(file, "ends inside its matrix pattern.");
  return nnz;
}

// The row count comes from n, not from the record, so n must not exceed profile->n.
void print_matrix_profile(FILE* stream, int32_t n, const _MATRIX_PROFILE* profile) {
  std::fprintf(stream, "Matrix: dimension=%d, no_nonzeros = %d\n", n, profile->nnz);
  std::fflush(stream);
  for (int32_t i = 0; i < n; ++i) {
    std::fprintf(stream, "     row-%d ", i + 1);
    for (int32_t p = profile->row_start[i]; p < profile->row_start[i + 1]; ++p)
      std::fprintf(stream, "  %d", profile->columns[p]);
    std::fprintf(stream, "\n");
  }
}
