// Block "4_Shape_Function_Order_Added_Features": element orders, added
// features and the thread settings of the job.
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "io/block_keys.h"
#include "io/card_reader.h"
#include "io/control_block_readers.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/shape_function_order.h"
#include "io/thread_settings.h"

// Sets the element orders, the added features and the thread settings from one input block.
// read_shape_function_order reads the eight main values, copies them from the shared slots,
// settles the thread count and, with edge order 2 only, reads the EDGE_HIGH_ORDER values. That
// order is fixed, since the second read overwrites slots 0 to 2. The thread count comes from the
// input if it gave PARALLEL_NO, else from the environment, and is held to the processors present.
int32_t node_order = 1;
int32_t edge_order = 1;
int32_t metric_mod = 0;
int32_t quad_tri = 0;
int32_t calc_ind = 0;
double thin_elem = 0.0;
int32_t edge_type = 0;
int32_t eliminate_higher_order_edges = 0;
int32_t biro_style = 0;

void free_shape_function_order() {
  node_order = 1;
  edge_order = 1;
  metric_mod = 0;
  quad_tri = 0;
  calc_ind = 0;
  thin_elem = 0.0;
  edge_type = 0;
  eliminate_higher_order_edges = 0;
  biro_style = 0;
}

int32_t processor_count = 1;
int32_t parallel_threads = 1;
int32_t parallel_blocks = 1;
int32_t tp_parallel_threads = 1;
int32_t parallel_on = 0;
int32_t factor_blocks_by_size = 0;
int32_t parallel_state = 0;
int32_t parallel_priority_memory = 0;

// Maps a request to a count from 1 up to the processors: with 4 processors, -1 gives 4, 3 gives 3,
// 8 gives 4, and 0 or 1 gives 1. A processor number below 1 counts as 1.
int32_t thread_count_for(int32_t parallel_no, int32_t processors) {
  const int32_t available = std::max(processors, 1);
  // "All processors" on a one-processor machine is simply one thread.
  if (parallel_no == -1) return available;
  if (parallel_no >= 2) return std::min(parallel_no, available);
  return 1;
}

// All four counts get one value, and the two switches follow it: 4 threads turn them on, 1 turns
// them off. parallel_option has an effect only when it is 1.
void set_thread_settings(int32_t parallel_no, int32_t parallel_option, int32_t processors) {
  const int32_t threads = thread_count_for(parallel_no, processors);
  processor_count = threads;
  parallel_threads = threads;
  parallel_blocks = threads;
  tp_parallel_threads = threads;
  parallel_on = threads >= 2 ? 1 : 0;
  factor_blocks_by_size = threads >= 2 ? 1 : 0;
  parallel_state = 0;
  parallel_priority_memory = parallel_option == 1 ? 1 : 0;
}

// One thread, option 0 and one processor give back the values these globals start with.
void free_thread_settings() { set_thread_settings(1, 0, 1); }

static const char* const SHAPE_BLOCK = "4_Shape_Function_Order_Added_Features";
static const char* const HIGH_ORDER_BLOCK = "EDGE_HIGH_ORDER";

// These values are also the card's column numbers: the card read fills v[0] to v[7] by position,
// so a reordering here would mix up the card's values.
enum SHAPE_SLOT : int32_t {
  SLOT_NODE_ORDER = 0,
  SLOT_EDGE_ORDER,
  SLOT_METRIC_MOD,
  SLOT_QUAD_TRI,
  SLOT_CALC_IND,
  SLOT_THIN_ELEM,
  SLOT_PARALLEL_NO,
  SLOT_PARALLEL_OPTION,
};

static const _BLOCK_KEY SHAPE_KEYS[] = {
    {"NODE_ORDER", BLOCK_KEY_INT, SLOT_NODE_ORDER, 1, value_between<0, 2>},
    {"EDGE_ORDER", BLOCK_KEY_INT, SLOT_EDGE_ORDER, 1, value_between<0, 2>},
    {"METRIC_MOD", BLOCK_KEY_INT, SLOT_METRIC_MOD, 0, value_between<-1, 1>},
    {"QUAD_TRI", BLOCK_KEY_INT, SLOT_QUAD_TRI, 0, value_between<0, 2>},
    {"CALC_IND", BLOCK_KEY_INT, SLOT_CALC_IND, 0, value_between<0, 1>},
    {"THIN_ELEM", BLOCK_KEY_INT, SLOT_THIN_ELEM, 0, value_between<0, 1>},
    {"PARALLEL_NO", BLOCK_KEY_INT, SLOT_PARALLEL_NO, 1, value_at_least<-1>},
    {"PARALLEL_OPTION", BLOCK_KEY_INT, SLOT_PARALLEL_OPTION, 0, value_between<0, 1>},
};
static const _BLOCK_KEY HIGH_ORDER_KEYS[] = {
    {"EDGE_TYPE", BLOCK_KEY_INT, 0, 0, value_between<0, 1>},
    {"ELIMINATE_HIGHER_ORDER_EDGES", BLOCK_KEY_INT, 1, 0, value_between<-1, 0>},
    {"BIRO_STYLE", BLOCK_KEY_INT, 2, 0, value_between<-1, 0>},
};

// Whether the input gave PARALLEL_NO: a JSON integer under the key (the key
// check refused any other type). A card always gives it: a missing
// trailing value reads as 0, one thread, and the converted document says so.
static bool parallel_no_given = false;

static void read_orders() {
  int32_t* v = card_values.ints;
  // Cleared for each read because the flag is static and would keep the answer of an earlier job
  // when the block is missing.
  parallel_no_given = false;
  if (is_json_input()) {
    put_block_defaults(SHAPE_KEYS, 8);
    if (!input_json.isMember(SHAPE_BLOCK)) {
      print_message(
          "No '4_Shape_Function_Order_Added_Features' key found in JSON. Use default parameters "
          "instead.");
      return;
    }
    const Json::Value& block = input_json[SHAPE_BLOCK];
    // This runs before the key check, so the block's type is tested first: in JsonCpp isMember
    // fails on a value that is neither an object nor null.
    parallel_no_given =
        block.isObject() && block.isMember("PARALLEL_NO") && block["PARALLEL_NO"].isInt();
    read_json_block_keys(block, SHAPE_KEYS, 8, {SHAPE_BLOCK});
    return;
  }
  std::fputs(
      "* NODE_ORDER * EDGE_ORDER *  METRIC_MOD * QUAD_TRI * CALC_IND *  THIN_ELEM * PARALLEL_NO * "
      "PARALLEL_OPTION\n",
      card_echo_file);
  read_card_values(input_card_file, "%d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4],
                   &v[5], &v[6], &v[7]);
  parallel_no_given = true;
  if (!block_values_allowed(SHAPE_KEYS, 8)) card_error(input_card_file);
  // An order of 0 means 1. It is replaced before the values enter input_json, so the document
  // holds the order in use.
  if (v[SLOT_NODE_ORDER] == 0) v[SLOT_NODE_ORDER] = 1;
  if (v[SLOT_EDGE_ORDER] == 0) v[SLOT_EDGE_ORDER] = 1;
  enter_block_values(SHAPE_KEYS, 8, input_json[SHAPE_BLOCK]);
}

static void read_edge_high_order() {
  int32_t* v = card_values.ints;
  if (is_json_input()) {
    put_block_defaults(HIGH_ORDER_KEYS, 3);
    // The outer key is tested first because JsonCpp's non-const operator[] would otherwise add a
    // null block to input_json.
    if (!input_json.isMember(SHAPE_BLOCK) || !input_json[SHAPE_BLOCK].isMember(HIGH_ORDER_BLOCK))
      return;
    read_json_block_keys(input_json[SHAPE_BLOCK][HIGH_ORDER_BLOCK], HIGH_ORDER_KEYS, 3,
                         {SHAPE_BLOCK, HIGH_ORDER_BLOCK});
    return;
  }
  std::fputs("* EDGE_TYPE * ELIMINATE_HIGHER_ORDER_EDGES * BIRO_STYLE *\n", card_echo_file);
  read_card_values(input_card_file, "%d %d %d", &v[0], &v[1], &v[2]);
  if (!block_values_allowed(HIGH_ORDER_KEYS, 3)) card_error(input_card_file);
  enter_block_values(HIGH_ORDER_KEYS, 3, input_json[SHAPE_BLOCK][HIGH_ORDER_BLOCK]);
}

int32_t read_shape_function_order() {
  read_orders();
  const int32_t* v = card_values.ints;
  node_order = v[SLOT_NODE_ORDER] == 0 ? 1 : v[SLOT_NODE_ORDER];
  edge_order = v[SLOT_EDGE_ORDER] == 0 ? 1 : v[SLOT_EDGE_ORDER];
  metric_mod = v[SLOT_METRIC_MOD];
  quad_tri = v[SLOT_QUAD_TRI];
  calc_ind = v[SLOT_CALC_IND];
  thin_elem = static_cast<double>(v[SLOT_THIN_ELEM]);
  // The only place that asks the runtime: a job's thread count stays as
  // its input fixed it.
  const int32_t parallel_no =
      parallel_no_given ? v[SLOT_PARALLEL_NO] : thread_request_of_environment();
  const int32_t processors = omp_get_num_procs();
  set_thread_settings(parallel_no, v[SLOT_PARALLEL_OPTION], processors);
  // The regions that leave their team to the runtime take OMP_NUM_THREADS
  // as it stands: beyond the processors it only slows them, and a value far
  // beyond cannot start them at all.
  if (omp_get_max_threads() > processors) omp_set_num_threads(processors);
  std::fprintf(check_file->stream, "**** Number of parallel threads: %d ****\n", parallel_threads);
  std::fputs(parallel_priority_memory == 1 ? "**         priority : memory\n"
                                           : "**         priority : speed\n",
             check_file->stream);
  // Reset here so that a job with edge order 1 does not keep the features of an earlier one.
  edge_type = 0;
  eliminate_higher_order_edges = 0;
  biro_style = 0;
  // A card input holds the EDGE_HIGH_ORDER card only with order 2; reading it otherwise would take
  // the card that follows.
  if (edge_order < 2) return 0;
  read_edge_high_order();
  edge_type = v[0];
  // The input uses 0 for on and -1 for off; adding 1 gives 1 and 0. The default 0 therefore turns
  // both eliminations on.
  eliminate_higher_order_edges = v[1] + 1;
  biro_style = v[2] + 1;
  return 0;
}
