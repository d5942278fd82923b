// Element-matrix work files: head, records and section ends.
#include "matrix/element_matrix_file.h"

#include "basic/failure.h"
#include "io/blocked_io.h"
#include "matrix/matrix_profile.h"

namespace {
// Writes and reads binary work files of element matrices: a four-word head, then sections of
// numbered records, each closed by a lone -1. Writer and reader must go through the sections in
// the same order, head first, because nothing in the stream says which section follows. The reader
// compares the head with the kind and element count of its own job, and checks each record's
// number and size before its values reach the caller's buffer.
constexpr int32_t ELEMENT_MATRIX_MAGIC = 0x45585651;  // "QVXE"
constexpr int32_t ELEMENT_MATRIX_VERSION = 1;
}  // namespace

void write_element_matrix_head(_BLOCKED_FILE* file, int32_t kind, int32_t elements) {
  const int32_t head[4] = {ELEMENT_MATRIX_MAGIC, ELEMENT_MATRIX_VERSION, kind, elements};
  blocked_fwrite(head, 4, 4, file);
}

void write_element_matrix_record(_BLOCKED_FILE* file, int32_t number, int32_t count, const double* values) {
  const int32_t head[2] = {number, count};
  blocked_fwrite(head, 4, 2, file);
  blocked_fwrite(values, 8, static_cast<size_t>(count), file);
}

// Record numbers start at 1, so -1 cannot be mistaken for one. No count follows it.
void write_element_matrix_section_end(_BLOCKED_FILE* file) {
  const int32_t end = -1;
  blocked_fwrite(&end, 4, 1, file);
}

void read_element_matrix_head(_BLOCKED_FILE* file, int32_t kind, int32_t elements) {
  int32_t head[4] = {0, 0, 0, 0};
  // The read is compared in bytes, 4 words of 4, so a file shorter than its head is refused here
  // too.
  if (blocked_fread(head, 4, 4, file) != 16 || head[0] != ELEMENT_MATRIX_MAGIC)
    fail_corrupt_work_file(file, "does not hold element matrices of this program.");
  if (head[1] != ELEMENT_MATRIX_VERSION) fail_corrupt_work_file(file, "was written by another version.");
  if (head[2] != kind) fail_corrupt_work_file(file, "holds element matrices of another kind.");
  if (head[3] != elements)
    fail_corrupt_work_file(file, "was written for another mesh (its element count differs).");
}

void check_element_matrix_record(const _BLOCKED_FILE* file, int32_t number, int32_t count, int32_t last,
                                 int32_t capacity) {
  if (number < 1 || number > last) fail_corrupt_work_file(file, "holds a record of an unknown element.");
  if (count < 0 || count > capacity) fail_corrupt_work_file(file, "holds an element matrix of an invalid size.");
}

bool read_element_matrix_record(_BLOCKED_FILE* file, int32_t last, double* buffer, int32_t capacity,
                                int32_t* number, int32_t* count) {
  int32_t head[2] = {0, 0};
  // Only the number is read at first: a section end is a single word, and reading two would take
  // the first word of the next section.
  if (blocked_fread(head, 4, 1, file) != 4) fail_corrupt_work_file(file, "ends before its section end.");
  if (head[0] == -1) return false;
  if (head[0] < 1 || head[0] > last) fail_corrupt_work_file(file, "holds a record of an unknown element.");
  blocked_fread_exact(head + 1, 4, 1, file);
  // The count must pass before the next read, which puts that many doubles into buffer.
  check_element_matrix_record(file, head[0], head[1], last, capacity);
  blocked_fread_exact(buffer, 8, static_cast<size_t>(head[1]), file);
  *number = head[0];
  *count = head[1];
  return true;
}
