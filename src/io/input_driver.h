// The control-input driver: the fixed order in which every block of the
// control input is read, and the table through which each subsystem
// registers the reader of its block.
//
// The order lives in io/input_blocks.cpp, the one registration place: a
// subsystem that builds a block reader puts its function into that block's
// row (and, where a row has one, its condition). A row without its routine
// is handled honestly until then:
//   - a block row that is required ends the job with a logic error naming
//     the block and its reader;
//   - any other block row ends the job the same way when the input holds the
//     block (JSON: the member is present; cards: a value card follows), and
//     is passed over when the block is absent;
//   - an action row that is required ends the job naming the action; an
//     optional one (a clean-up whose subject does not exist yet) is passed;
//   - a row whose condition is named but not registered ends the job naming
//     the condition.
#pragma once

#include <cstdint>

// A block reader or driver action: reads or prepares, returns 0; failures
// end the job through the failure protocol.
typedef int32_t (*INPUT_STEP_ROUTINE)();
// Whether a conditional row is to run (from flags of earlier blocks).
typedef bool (*INPUT_STEP_CONDITION)();

enum INPUT_STEP_KIND : int32_t {
  INPUT_STEP_BLOCK = 0,   // reads a block of the control input
  INPUT_STEP_ACTION = 1,  // sets derived values between blocks
};

struct _INPUT_STEP {
  int32_t kind;                    // INPUT_STEP_KIND
  const char* name;                // block key ("2_Analysis_Type") or action text
  const char* routine_name;        // the reader or action, for reports
  INPUT_STEP_ROUTINE routine;      // null until its subsystem registers it
  const char* condition_name;      // null: the row always runs
  INPUT_STEP_CONDITION condition;  // must be set when condition_name is
  int32_t required;                // 1: a missing routine always ends the job
};

// Blocks 0 and 1, read by read_control_input_head.
extern const _INPUT_STEP input_release_step;
extern const _INPUT_STEP input_execution_control_step;
// The rows of read_control_input before and after the final echo.
extern const _INPUT_STEP input_block_steps[];
extern const int32_t input_block_step_count;
extern const _INPUT_STEP input_closing_steps[];
extern const int32_t input_closing_step_count;

// Runs one row by the rules above. An exception of the JSON library that
// leaves the row's routine (a member of another JSON type than the reader
// takes) ends the job through json_type_error with the row's name.
void run_input_step(const _INPUT_STEP& step);

// Node and edge counts of a face and of a volume element at the element
// order in use; 4, 4, 8 and 12 at the start of a job.
extern int32_t nodes_per_face;
extern int32_t edges_per_face;
extern int32_t nodes_per_element;
extern int32_t edges_per_element;

// node_order 1: 4, 4, 8, 12; node_order 2: 9, 12, 27, 54; any other value
// leaves the sizes unchanged.
void set_element_sizes(int32_t node_order);
