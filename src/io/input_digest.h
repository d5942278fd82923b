// The record of the input a stored field was solved from: one digest per
// block of the control input that the field and its post-processing depend
// on, so that a later run which only post-processes the stored field can
// refuse an input that changed in between, naming the blocks that differ.
//
// Covered (every key, with the exceptions in brackets; "comment" members,
// the system's own notes, nowhere): 2_Analysis_Type,
// 3_Potential_Gauge_Conditions, 4_Shape_Function_Order_Added_Features
// [PARALLEL_NO, PARALLEL_OPTION], 5_Convergence_Conditions [all but THETA,
// THETA_NETWORK and THETA_MOTION], 6_Gaussian_Integral_Point,
// 7_Initial_Conditions, 8_Calculation_Step, 8_2_Calculation_Frequency
// [INITIAL_PHASE, LAST_PHSE, PHASE_INTERVAL: the output phases],
// 10_1_Input_Files [POST_DATA_FILE], 12_Geometry to 21_TempDepend_Sigma_Curve.
// Not covered, as a later post run may change them: 0_Release_Number,
// 1_Execution_Control, 9_Output_Step, 10_2_Output_Files, 10_3_Post_Files,
// 11_Print_Output and the solver settings named above. The mesh is tied to
// the field by the seal of the work files (io/work_file_seal.h).
//
// Record (int32 / uint64, little-endian): int32 count, then per block int32
// name length, the name's bytes, uint64 digest.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

struct _BLOCKED_FILE;

constexpr int32_t INPUT_DIGEST_MAX_BLOCKS = 32;
constexpr int32_t INPUT_DIGEST_MAX_NAME = 47;

struct _INPUT_BLOCK_DIGEST {
  char name[INPUT_DIGEST_MAX_NAME + 1];  // the block key, 0-terminated
  uint64_t digest;
};

struct _INPUT_DIGEST {
  int32_t count;  // 0: no record (a file of an earlier layout)
  _INPUT_BLOCK_DIGEST blocks[INPUT_DIGEST_MAX_BLOCKS];
};

// The digests of the covered blocks of document (a block the document does
// not hold has the digest of an absent block). Numbers count by their value
// (50 and 50.0 are the same), members by name whatever their order.
_INPUT_DIGEST input_digest_of(const Json::Value& document);

// The names of the blocks whose digests differ, in the order of present;
// a block that only one of the two holds counts as differing.
std::vector<std::string> input_digest_differences(const _INPUT_DIGEST& stored,
                                                  const _INPUT_DIGEST& present);

// Appends the record of digest to file (unflushed, through blocked_fwrite).
void write_input_digest(const _INPUT_DIGEST& digest, _BLOCKED_FILE* file);

// Reads a record at the current position of file. A record that is cut
// short or holds a count or name length out of range, or a name that is
// not printable text: "file <name> holds a damaged record of its input."
// (std::runtime_error).
_INPUT_DIGEST read_input_digest(_BLOCKED_FILE* file);
