// Entry points of the control-input reader used by the run sequence.
#pragma once

#include <cstdint>
#include <string>

// Loads name as the JSON control-input document when it ends with ".json"
// and parses; false otherwise (the input is then read as card text).
bool load_json_input(const std::string& name);

// Reads the head of the control input, then every block in the fixed order.
void read_control_input_head();
void read_control_input();

// Releases the control-input document and the reader's state.
void free_control_input();

// The post format code of the output block (0: no post files).
extern int32_t post_data_format;
