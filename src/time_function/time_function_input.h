// Reader of the control-input block "18_Time_Function" (JSON array or cards) into the
// time-function table.
#pragma once

// Reads the block of the current input into time_functions (time_function/time_function.h),
// replacing what an earlier job left there. JSON mode copies the keys used into echo_json;
// card mode stores the JSON form of the cards under "18_Time_Function" in input_json. Bad
// input ends the job: std::invalid_argument through json_fatal_error, json_block_error or
// card_error; std::logic_error from expressions and formula texts.
void read_time_functions();
