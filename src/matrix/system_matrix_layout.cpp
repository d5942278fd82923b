// The one layout of the system-matrices work file.
#include "matrix/system_matrix_layout.h"

#include <vector>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/potential_gauge.h"
#include "matrix/matrix_profile.h"

namespace {
// Turns the analysis flags of the job into an ordered list of value blocks and moves those blocks
// to and from the work file. The flags are also stored in the head, so a reader first compares
// them with its own and then walks the same list the writer walked. The blocks themselves carry no
// name or length in the file, hence both sides must use equal flags, the same nnz and the list's
// order.
constexpr int32_t LAYOUT_MAGIC = 0x53585651;  // "QVXS"
constexpr int32_t LAYOUT_VERSION = 1;
constexpr int32_t LAYOUT_FIELDS = 10;

// The order of the fields is part of the file format: the reader compares word by word, so a
// reordering or a new field calls for a new LAYOUT_VERSION.
void pack(const _SYSTEM_LAYOUT_FLAGS& f, int32_t out[LAYOUT_FIELDS]) {
  const int32_t v[LAYOUT_FIELDS] = {f.magnetic, f.potential_c, f.steady_current, f.complex_material, f.dynamic,
                                    f.transient, f.asymmetric, f.ac_4, f.variant, f.phi_option};
  for (int k = 0; k < LAYOUT_FIELDS; ++k) out[k] = v[k];
}
}  // namespace

_SYSTEM_LAYOUT_FLAGS current_system_layout_flags() {
  const _ANALYSIS_TYPE& a = analysis_type;
  _SYSTEM_LAYOUT_FLAGS f{};
  // Flags are reduced to 0 or 1, because the head check compares for equality; only the variant
  // keeps its number.
  f.magnetic = !a.analysis_electric && !a.analysis_thermal;
  f.potential_c = potential_option_c != 0;
  f.steady_current = a.analysis_steady_current != 0;
  f.complex_material = a.complex_material != 0;
  f.dynamic = a.analysis_transient || a.analysis_ac;
  f.transient = a.analysis_transient != 0;
  f.asymmetric = matrix_asymmetric != 0;
  f.ac_4 = a.analysis_ac_4 != 0;
  f.variant = a.analysis_variant;
  f.phi_option = phi_option != 0;
  return f;
}

// A transient, asymmetric run of variant 0 with phi_option, real material and neither potential_c,
// steady_current nor ac_4 gets H (single), C (pair, members) and C3 (pair). With nnz = 100 that is
// 100 + 200 + 200 = 500 doubles.
std::vector<_SYSTEM_BLOCK_ENTRY> system_matrix_layout(const _SYSTEM_LAYOUT_FLAGS& f) {
  std::vector<_SYSTEM_BLOCK_ENTRY> blocks;
  if (!f.magnetic) return blocks;  // the nodal analyses keep their values elsewhere
  const int32_t m = f.phi_option ? 1 : 0;
  const int32_t asym = f.asymmetric ? 1 : 0;
  if (!f.potential_c && !f.steady_current) blocks.push_back({BLOCK_H, 0, 0});
  if (!f.potential_c && f.complex_material) blocks.push_back({BLOCK_HI, 0, 0});
  if (f.steady_current) {
    blocks.push_back({BLOCK_UPWIND_LOWER, 0, 0});
    blocks.push_back({BLOCK_UPWIND_UPPER, 0, 0});
  }
  if (!f.dynamic) return blocks;
  blocks.push_back({BLOCK_C, asym, m});
  // C3 carries no member codes.
  if (f.transient && f.asymmetric) blocks.push_back({BLOCK_C3, 1, 0});
  // Variant 6 takes E too: its charge terms (E3, Q) reach only the
  // conductors' nodes, and without E the potential in the dielectric would
  // have no equation at all.
  if ((f.ac_4 || f.variant != 0) && f.variant <= 6) {
    blocks.push_back({BLOCK_E, asym, m});
    // The imaginary blocks HI, EI and E2I stay single even when the system is asymmetric.
    if (f.complex_material) blocks.push_back({BLOCK_EI, 0, m});
  }
  if (f.variant == 2 || f.variant == 3 || f.variant == 5) blocks.push_back({BLOCK_E2, asym, m});
  if (f.variant == 5 && f.complex_material) blocks.push_back({BLOCK_E2I, 0, m});
  // The blocks of variants 4 and 6 are pairs whatever asym says, so a reader must supply an upper
  // array for them in a symmetric run too.
  if (f.variant == 4) {
    blocks.push_back({BLOCK_C2, 1, m});
    blocks.push_back({BLOCK_E2_GAUGE, 1, m});
  }
  if (f.variant == 6) {
    blocks.push_back({BLOCK_E3, 1, m});
    blocks.push_back({BLOCK_Q, 1, m});
  }
  return blocks;
}

const char* system_block_name(int32_t block) {
  // Indexed by SYSTEM_BLOCK, so the names must follow the order of the enum.
  static const char* const names[SYSTEM_BLOCK_COUNT] = {"H",  "HI", "H up-wind lower", "H up-wind upper", "C",
                                                        "C3", "E",  "EI",              "E2",              "E2I",
                                                        "C2", "E2 (gauge)", "E3",      "Q"};
  return block >= 0 && block < SYSTEM_BLOCK_COUNT ? names[block] : "?";
}

static_assert(SYSTEM_LAYOUT_HEAD_WORDS == 2 + LAYOUT_FIELDS, "the layout head is magic, version and the flags");

void pack_system_layout_head(const _SYSTEM_LAYOUT_FLAGS& flags, int32_t head[SYSTEM_LAYOUT_HEAD_WORDS]) {
  head[0] = LAYOUT_MAGIC;
  head[1] = LAYOUT_VERSION;
  pack(flags, head + 2);
}

void write_system_layout_head(_BLOCKED_FILE* file, const _SYSTEM_LAYOUT_FLAGS& flags) {
  int32_t head[SYSTEM_LAYOUT_HEAD_WORDS];
  pack_system_layout_head(flags, head);
  blocked_fwrite(head, 4, SYSTEM_LAYOUT_HEAD_WORDS, file);
}

void read_system_layout_head(_BLOCKED_FILE* file, const _SYSTEM_LAYOUT_FLAGS& flags) {
  int32_t head[2 + LAYOUT_FIELDS] = {};
  int32_t expected[LAYOUT_FIELDS];
  pack(flags, expected);
  // The return value is compared as a byte count. Magic comes before version and version before
  // flags, since the flag words have a known meaning only once the first two match. A file of
  // variant 2 read under variant 4 fails at k = 8.
  if (blocked_fread(head, 4, 2 + LAYOUT_FIELDS, file) != 4 * (2 + LAYOUT_FIELDS) || head[0] != LAYOUT_MAGIC)
    fail_corrupt_work_file(file, "does not hold system matrices of this program.");
  if (head[1] != LAYOUT_VERSION) fail_corrupt_work_file(file, "was written by another version.");
  for (int k = 0; k < LAYOUT_FIELDS; ++k)
    if (head[2 + k] != expected[k]) fail_corrupt_work_file(file, "was written for another analysis.");
}

void write_system_block(_BLOCKED_FILE* file, const _SYSTEM_BLOCK_ENTRY& entry, int32_t nnz, const double* values,
                        const double* upper, double factor) {
  const int32_t piece = 4096;
  double buffer[2 * 4096];
  // Works in pieces so that the stack buffer stays fixed: nnz = 10000 goes out as 4096, 4096 and
  // 1808 entries, and a pair doubles the values written, not the entries per piece.
  for (int32_t start = 0; start < nnz; start += piece) {
    const int32_t count = nnz - start < piece ? nnz - start : piece;
    for (int32_t k = 0; k < count; ++k) {
      const double lower = values[start + k] * factor;
      if (entry.pair) {
        buffer[2 * k] = lower;
        buffer[2 * k + 1] = upper != nullptr ? upper[start + k] * factor : lower;
      } else {
        buffer[k] = lower;
      }
    }
    blocked_fwrite(buffer, 8, static_cast<size_t>(count) * (entry.pair ? 2 : 1), file);
  }
}

void pack_system_block(const _SYSTEM_BLOCK_ENTRY& entry, int32_t nnz, const double* values, const double* upper,
                       double factor, int32_t threads, double* out) {
  const bool pair = entry.pair != 0;
#pragma omp parallel for num_threads(threads < 1 ? 1 : threads) schedule(static)
  // Each k writes only its own slots, which makes the result independent of the team size. The
  // pair index is widened because 2 * k leaves int32 from k = 2^30 on.
  for (int32_t k = 0; k < nnz; ++k) {
    const double lower = values[k] * factor;
    if (pair) {
      out[2 * static_cast<int64_t>(k)] = lower;
      out[2 * static_cast<int64_t>(k) + 1] = upper != nullptr ? upper[k] * factor : lower;
    } else {
      out[k] = lower;
    }
  }
}

// The values come back still multiplied by the writer's factor. For a single block upper is left
// untouched, so a caller holding both triangles has to fill it itself.
void read_system_block(_BLOCKED_FILE* file, const _SYSTEM_BLOCK_ENTRY& entry, int32_t nnz, double* values,
                       double* upper) {
  if (!entry.pair) {
    blocked_fread_exact(values, 8, static_cast<size_t>(nnz), file);
    return;
  }
  QVX_CHECK(upper != nullptr);
  const int32_t piece = 4096;
  double buffer[2 * 4096];
  for (int32_t start = 0; start < nnz; start += piece) {
    const int32_t count = nnz - start < piece ? nnz - start : piece;
    blocked_fread_exact(buffer, 8, 2 * static_cast<size_t>(count), file);
    for (int32_t k = 0; k < count; ++k) {
      values[start + k] = buffer[2 * k];
      upper[start + k] = buffer[2 * k + 1];
    }
  }
}
