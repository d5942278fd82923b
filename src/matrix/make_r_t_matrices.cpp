// The theta-method matrices R and T of a step, streamed from the value
// blocks of "system_matrices", and the static matrix of "system_t_matrix".
#include "matrix/make_r_t_matrices.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/job_file_names.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "io/theta_weights.h"
#include "io/time_axis.h"
#include "matrix/step_services.h"
#include "matrix/system_matrix_layout.h"
#include "potential/unknown_list.h"
#include "source/source_services.h"

namespace {

// Forms R and then T in two passes over the value blocks, read in pieces of at most PIECE entries
// so that only the work arrays p and q have full length. Each pass reopens the stream, loads the
// starting block, combines C into it by member code, adds the terms that belong to that matrix and
// writes the result. The stream's cursor into the layout tells which block comes next, so the
// calls that consume blocks have to follow the layout order.
constexpr int32_t PIECE = 2048;

int32_t reduced_flag() {
  return cg_iteration != nullptr && cg_iteration->reduced_system != 0 ? 1 : 0;
}

// The value blocks of the open "system_matrices" and the member codes of
// "ce_matrix_members", read in file order. Both files are checked against
// the pattern before anything is combined: a stale or truncated file ends
// the job instead of mixing values of another system into R and T.
struct _BLOCK_STREAM {
  _BLOCKED_FILE* matrices;
  _BLOCKED_FILE* members;  // null without member codes
  std::vector<_SYSTEM_BLOCK_ENTRY> layout;
  size_t next;
  int32_t nnz;
};

// Size of the value blocks, or of the code blocks when members is set. With nnz = 1000, a single
// block and a pair that carries codes take 24000 value bytes and 4000 code bytes. The long long
// factors keep the products out of 32-bit range.
int64_t block_bytes(const std::vector<_SYSTEM_BLOCK_ENTRY>& layout, int32_t nnz, bool members) {
  int64_t bytes = 0;
  for (const _SYSTEM_BLOCK_ENTRY& e : layout)
    bytes += members ? (e.members ? 4LL * nnz : 0) : (e.pair ? 16LL : 8LL) * nnz;
  return bytes;
}

_BLOCK_STREAM open_block_stream(_BLOCKED_FILE* matrices, int32_t nnz) {
  const _SYSTEM_LAYOUT_FLAGS flags = current_system_layout_flags();
  _BLOCK_STREAM s{matrices, nullptr, system_matrix_layout(flags), 0, nnz};
  open_file(matrices, "r");
  blocked_rewind(matrices);
  skip_matrix_profile(matrices, reduced_flag());
  read_system_layout_head(matrices, flags);
  // Compared only after the profile and the layout head have been consumed, since what is left is
  // then the value blocks alone. A remaining size of INT64_MAX passes without a comparison.
  if (blocked_bytes_left(matrices) != block_bytes(s.layout, nnz, false) &&
      blocked_bytes_left(matrices) != INT64_MAX)
    fail_corrupt_work_file(matrices, "does not match the system pattern.");
  const int64_t member_bytes = block_bytes(s.layout, nnz, true);
  // When no block carries codes the member file is not opened and members stays null, which is
  // what make_r_t_matrices tests before closing it.
  if (member_bytes > 0) {
    if (ce_matrix_members_file == nullptr)
      ce_matrix_members_file = new_file(CE_MATRIX_MEMBERS_NAME, 1);
    open_file(ce_matrix_members_file, "r");
    blocked_rewind(ce_matrix_members_file);
    if (blocked_bytes_left(ce_matrix_members_file) != member_bytes &&
        blocked_bytes_left(ce_matrix_members_file) != INT64_MAX)
      fail_corrupt_work_file(ce_matrix_members_file, "does not match the system pattern.");
    s.members = ce_matrix_members_file;
  }
  return s;
}

const _SYSTEM_BLOCK_ENTRY* peek(const _BLOCK_STREAM& s) {
  return s.next < s.layout.size() ? &s.layout[s.next] : nullptr;
}

// Streams the next block in pieces: visit(first, count, lower, upper,
// members) with upper = lower for a single block and members null without
// codes.
template <class Visit>
void stream_block(_BLOCK_STREAM& s, Visit visit) {
  QVX_CHECK(s.next < s.layout.size());
  // Copied and the cursor advanced before any reading, so peek already names the following block
  // while the visitor runs.
  const _SYSTEM_BLOCK_ENTRY entry = s.layout[s.next++];
  double lower[PIECE], upper[PIECE];
  int32_t codes[PIECE];
  for (int32_t first = 0; first < s.nnz; first += PIECE) {
    // The last piece takes the remainder: nnz = 5000 gives pieces of 2048, 2048 and 904.
    const int32_t count = s.nnz - first < PIECE ? s.nnz - first : PIECE;
    read_system_block(s.matrices, entry, count, lower, entry.pair ? upper : nullptr);
    // Lets visitors update both triangles without asking whether the block is a pair; a single
    // block feeds the same values to each.
    if (!entry.pair) std::memcpy(upper, lower, sizeof(double) * static_cast<size_t>(count));
    const int32_t* m = nullptr;
    if (entry.members) {
      blocked_fread_exact(codes, 4, static_cast<size_t>(count), s.members);
      m = codes;
    }
    visit(first, count, lower, upper, m);
  }
}

void read_plain_block(_BLOCK_STREAM& s, double* x, double* y) {
  stream_block(
      s, [&](int32_t first, int32_t count, const double* v, const double* vu, const int32_t*) {
        std::memcpy(x + first, v, sizeof(double) * static_cast<size_t>(count));
        if (y != nullptr) std::memcpy(y + first, vu, sizeof(double) * static_cast<size_t>(count));
      });
}

// The linear block the theta method starts from: H, or nothing with
// POTENTIAL 4 (whose layout holds no curl-curl block).
void read_first_blocks(_BLOCK_STREAM& s, double* p, double* q, bool steady) {
  const _SYSTEM_BLOCK_ENTRY* e = peek(s);
  if (steady) {
    read_plain_block(s, p, nullptr);  // up-wind lower
    read_plain_block(s, q, nullptr);  // up-wind upper
    return;
  }
  if (e != nullptr && e->block == BLOCK_H) {
    read_plain_block(s, p, nullptr);
    if (peek(s) != nullptr && peek(s)->block == BLOCK_HI) ++s.next;  // no complex step matrices
    return;
  }
  // Nothing is consumed here: the zeros stand in for H, so the scaled start contributes nothing
  // and the next block is still to be read.
  std::memset(p, 0, sizeof(double) * static_cast<size_t>(s.nnz));
}

void skip_block(_BLOCK_STREAM& s) {
  // Reads and discards instead of only moving the cursor, which leaves the value file and the code
  // file both at the start of the following block.
  stream_block(s, [](int32_t, int32_t, const double*, const double*, const int32_t*) {});
}

// Analysis-variant blocks after C: code 1 adds v, code 2 adds v / dt, others
// nothing; sign -1 subtracts.
void add_variant_block(_BLOCK_STREAM& s, double dt, double sign, double* x, double* y) {
  const double d = 1.0 / dt;
  stream_block(
      s, [&](int32_t first, int32_t count, const double* v, const double* vu, const int32_t* m) {
        for (int32_t k = 0; k < count; ++k) {
          const int32_t code = m != nullptr ? m[k] : 0;
          // With dt = 0.01 and v = 3, code 1 adds 3 and code 2 adds 300; a block without codes
          // adds nothing.
          const double f = code == 1 ? 1.0 : (code == 2 ? d : 0.0);
          x[first + k] += sign * f * v[k];
          if (y != nullptr) y[first + k] += sign * f * vu[k];
        }
      });
}

void write_values(_BLOCKED_FILE* file, const double* values, int32_t nnz) {
  blocked_fwrite(values, 8, static_cast<size_t>(nnz), file);
}

void open_step_file(_BLOCKED_FILE** holder, const char* name) {
  if (*holder == nullptr) *holder = new_file(name, 1);
  // Read back by the solver layer through the same record.
  open_file(*holder, "w+");
}

bool tp_eec_option_0() { return tp_eec != nullptr && tp_eec->option == 0; }

void circuit_terms(double* values, const _MATRIX_PROFILE* profile, double dt) {
  // A circuit takes precedence: when it follows moving coils nothing is added, and the network
  // terms are not tried either.
  if (circuit_present) {
    if (!circuit_follows_moving_coils()) add_circuit_coupling_to_matrix(values, profile, dt);
  }
  else if (network_present)
    add_network_terms_to_r_t_matrix(values, profile, dt);
}

}  // namespace

void combine_matrix_values(int32_t nnz, const double* v, const int32_t* members, double c,
                           double dt, double* x) {
  const double d = 1.0 / dt;
  for (int32_t k = 0; k < nnz; ++k) {
    // The side sign of an edge-node coupling (asymmetric storage) does not
    // change its scaling.
    const int32_t m = members != nullptr ? std::abs(members[k]) : 0;
    // Works in place, x holding H on entry. For v = 3, x = 4, dt = 0.01 and c = -0.5, code 1 gives
    // 0.03 - 2 = -1.97, code 2 gives 1, and other codes give 298.
    if (m == 1)
      x[k] = dt * v[k] + c * x[k];
    else if (m == 2)
      x[k] = v[k] + c * x[k];
    else
      x[k] = d * v[k] + c * x[k];
  }
}

void combine_matrix_values_pair(int32_t nnz, const double* v, const double* v_upper,
                                const int32_t* members, double c, double dt, double* x, double* y) {
  const double d = 1.0 / dt;
  for (int32_t k = 0; k < nnz; ++k) {
    const int32_t m = members != nullptr ? std::abs(members[k]) : 0;
    if (m == 1) {
      x[k] = c * x[k];
      y[k] = c * y[k];
    } else if (m == 2) {
      x[k] = c * x[k] + v[k];
      y[k] = c * y[k] + v_upper[k];
    } else {
      x[k] = d * v[k] + c * x[k];
      y[k] = d * v_upper[k] + c * y[k];
    }
  }
}

int32_t system_t_matrix_blocks() {
  const _ANALYSIS_TYPE& a = analysis_type;
  // The order of the tests matters: AC wins over the static flags, and steady current is tested
  // before the static case so that it gets both of its blocks.
  if (a.analysis_ac) return 0;
  if (a.analysis_steady_current != 0) return 2;
  return (a.analysis_static || potential_option_c) ? 1 : 0;
}

// R = -(1 - THETA) H + C / dt and T = THETA H + C / dt (by member code),
// one streamed pass each.
void make_r_t_matrices(_BLOCKED_FILE* matrices, const _MATRIX_PROFILE* profile, double* p,
                       double* q, double dt) {
  const _ANALYSIS_TYPE& a = analysis_type;
  const int32_t nnz = profile->nnz;
  const double complement = 1.0 - theta;
  const bool steady = a.analysis_steady_current != 0;
  const int32_t variant = a.analysis_variant;
  // Steady runs are left out because their two triangles already arrive as separate blocks in p
  // and q.
  const bool variant_pairs = variant != 0 && matrix_asymmetric != 0 && !steady;
  open_step_file(&system_r_matrix_file, "system_r_matrix");
  open_step_file(&system_t_matrix_file, "system_t_matrix");

  for (int pass = 0; pass < 2; ++pass) {
    const bool r_pass = pass == 0;
    // THETA = 0.5 gives c = -0.5 for R and 0.5 for T; with THETA = 1 the H part drops out of R.
    const double c = r_pass ? -complement : theta;
    _BLOCKED_FILE* out = r_pass ? system_r_matrix_file : system_t_matrix_file;
    _BLOCK_STREAM s = open_block_stream(matrices, nnz);
    read_first_blocks(s, p, q, steady);
    // Has to come before C is streamed: H was loaded into p only, and both triangles start from
    // the same values.
    if (variant_pairs) std::memcpy(q, p, sizeof(double) * static_cast<size_t>(nnz));
    QVX_CHECK(peek(s) != nullptr && peek(s)->block == BLOCK_C);
    const bool pairs = steady || variant_pairs;
    stream_block(
        s, [&](int32_t first, int32_t count, const double* v, const double* vu, const int32_t* m) {
          if (steady) {
            // The steady-current C carries no member codes.
            combine_matrix_values(count, v, nullptr, c, dt, p + first);
            combine_matrix_values(count, vu, nullptr, c, dt, q + first);
          } else if (variant_pairs && r_pass) {
            // The two passes differ for code 1: this rule leaves C out of R, whereas the T pass
            // adds dt C.
            combine_matrix_values_pair(count, v, vu, m, c, dt, p + first, q + first);
          } else {
            combine_matrix_values(count, v, m, c, dt, p + first);
            if (variant_pairs) combine_matrix_values(count, vu, m, c, dt, q + first);
          }
        });
    // Must be consumed before the variant blocks, which add_variant_block takes from wherever the
    // cursor stands.
    if (peek(s) != nullptr && peek(s)->block == BLOCK_C3) skip_block(s);
    if (!r_pass) {
      if (variant != 0) {
        add_variant_block(s, dt, 1.0, p, variant_pairs ? q : nullptr);
        if (variant == 5 || (variant_pairs && variant == 2)) {
          if (peek(s) != nullptr && peek(s)->block == BLOCK_EI) skip_block(s);
          // The second variant block is subtracted for variant 5 and added for variant 2 with
          // pairs.
          add_variant_block(s, dt, variant == 5 ? -1.0 : 1.0, p, variant_pairs ? q : nullptr);
        }
      }
      circuit_terms(p, profile, dt);
      if (pairs) circuit_terms(q, profile, dt);
      if (!steady && tp_eec_option_0()) tp_eec_add_matrix_values(p);
    }
    blocked_rewind(out);
    write_values(out, p, nnz);
    if (pairs) write_values(out, q, nnz);
    // Runs while p still holds R; p is cleared just below for a variant and reloaded by the T
    // pass.
    if (r_pass && !steady && !variant_pairs && tp_eec_option_0()) tp_eec_set_matrix_values(p, dt);
    if (r_pass && variant != 0) {
      // R2: the analysis-variant blocks by member code.
      std::memset(p, 0, sizeof(double) * static_cast<size_t>(nnz));
      if (variant_pairs) std::memset(q, 0, sizeof(double) * static_cast<size_t>(nnz));
      add_variant_block(s, dt, 1.0, p, variant_pairs ? q : nullptr);
      if (variant == 5) {
        if (peek(s) != nullptr && peek(s)->block == BLOCK_EI) skip_block(s);
        add_variant_block(s, dt, -1.0, p, variant_pairs ? q : nullptr);
      }
      // Appended behind R in the same file, so a variant with pairs leaves four arrays of nnz
      // doubles: R lower, R upper, R2 lower, R2 upper.
      write_values(out, p, nnz);
      if (variant_pairs) write_values(out, q, nnz);
    }
    std::fflush(out->stream);
    // The next pass opens the codes again from the start; matrices is left open for the caller.
    if (s.members != nullptr) close_file(s.members);
  }
}

unsigned char* non_phi_unknown_mask(int32_t n, int32_t count, const _NODE* nodes) {
  // At least one byte is requested, so n = 0 still allocates a block to free.
  unsigned char* mask = static_cast<unsigned char*>(
      checked_calloc(n > 0 ? static_cast<size_t>(n) : 1, 1, __FILE__, __LINE__));
  if (n > 0) std::memset(mask, 1, static_cast<size_t>(n));
  for (int32_t i = 0; i < count; ++i) {
    const _UNKNOWN_LIST* list = nodes[i].unknowns;
    if (list == nullptr || list->links == nullptr) continue;
    for (uint32_t k = 0; k < list->count; ++k) {
      const _UNKNOWN_LINK& link = list->links[k];
      // Unknowns are 1-based, and numbers outside 1 to n are passed over to keep the write inside
      // the mask. With n = 5, a PHI_NODE link to unknown 3 clears mask[2]; further links to it
      // change nothing.
      if ((link.code == PHI_NODE || link.code == PHI_NODE_GIVEN || link.code == GAUGE_NODE) &&
          link.unknown >= 1 && link.unknown <= n)
        mask[link.unknown - 1] = 0;
    }
  }
  return mask;
}
