// The layout of "system_matrices" and "ce_matrix_members": which value
// blocks follow the pattern, in which order and form, and which carry a
// member-code block. The writer of the matrix phase and every reader take
// the layout from here, so they cannot disagree on a block.
//
// File: the pattern (matrix/matrix_profile.h), then a head {magic, version,
// layout flags}, then the blocks. A single block is nnz float64; a pair
// block 2 nnz float64, (lower, upper) entry by entry. Every stored value is
// multiplied by REGION_FACTOR. A run writes "system_matrices" behind the
// seal of its work files (io/work_file_seal.h).
#pragma once

#include <cstdint>
#include <vector>

#include "io/files.h"

enum SYSTEM_BLOCK : int32_t {
  BLOCK_H, BLOCK_HI, BLOCK_UPWIND_LOWER, BLOCK_UPWIND_UPPER, BLOCK_C, BLOCK_C3, BLOCK_E, BLOCK_EI,
  BLOCK_E2, BLOCK_E2I, BLOCK_C2, BLOCK_E2_GAUGE, BLOCK_E3, BLOCK_Q, SYSTEM_BLOCK_COUNT
};

// What decides the layout; taken from the analysis flags of the job.
struct _SYSTEM_LAYOUT_FLAGS {
  int32_t magnetic;          // neither electric nor thermal
  int32_t potential_c;       // POTENTIAL 4: no curl-curl blocks
  int32_t steady_current;
  int32_t complex_material;
  int32_t dynamic;           // transient or AC
  int32_t transient;
  int32_t asymmetric;        // MATRIX_ASYMMETRICITY or STEADY_CURRENT
  int32_t ac_4;
  int32_t variant;           // 0..6
  int32_t phi_option;        // member blocks follow their value blocks
};

struct _SYSTEM_BLOCK_ENTRY {
  int32_t block;    // SYSTEM_BLOCK
  int32_t pair;     // 1: lower and upper interleaved
  int32_t members;  // 1: a member block of nnz int32 follows in "ce_matrix_members"
};

_SYSTEM_LAYOUT_FLAGS current_system_layout_flags();
// The blocks in file order.
std::vector<_SYSTEM_BLOCK_ENTRY> system_matrix_layout(const _SYSTEM_LAYOUT_FLAGS& flags);
const char* system_block_name(int32_t block);

// The head behind the pattern: the reader refuses a file written under
// other flags (a stale file of another analysis).
void write_system_layout_head(_BLOCKED_FILE* file, const _SYSTEM_LAYOUT_FLAGS& flags);
// The words write_system_layout_head writes.
constexpr int32_t SYSTEM_LAYOUT_HEAD_WORDS = 12;
void pack_system_layout_head(const _SYSTEM_LAYOUT_FLAGS& flags, int32_t head[SYSTEM_LAYOUT_HEAD_WORDS]);
void read_system_layout_head(_BLOCKED_FILE* file, const _SYSTEM_LAYOUT_FLAGS& flags);

// One block: values (and upper for a pair; a null upper in a pair block
// repeats the lower value, the symmetric case), each times factor.
void write_system_block(_BLOCKED_FILE* file, const _SYSTEM_BLOCK_ENTRY& entry, int32_t nnz, const double* values,
                        const double* upper, double factor);
// The values write_system_block writes, packed into out (nnz doubles, 2 nnz
// for a pair) by a team of threads; the same for any thread count.
void pack_system_block(const _SYSTEM_BLOCK_ENTRY& entry, int32_t nnz, const double* values, const double* upper,
                       double factor, int32_t threads, double* out);
// Reads one block into values (and upper for a pair, which must be given);
// a short file ends the job as a runtime error.
void read_system_block(_BLOCKED_FILE* file, const _SYSTEM_BLOCK_ENTRY& entry, int32_t nnz, double* values,
                       double* upper);
