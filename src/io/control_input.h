// Entry points of the control-input reader used by the run sequence.
#pragma once

#include <cstdint>
#include <string>

// Loads name into input_json when it is a JSON document (io/json_input.h,
// load_json_input); false when the input is card text.
bool load_json_input(const std::string& name);

// Reads the control input (io/input_driver.h). The head opens the card file
// (card mode), points the card echo at "check" and reads blocks 0 and 1
// with the execution-module line between them; the rest reads every other
// block in the fixed order, writes the converted JSON document (card mode)
// or lists the echo (JSON mode) and closes the card file. Failures end the
// job through the reports of the readers.
void read_control_input_head();
void read_control_input();

// Restores the start state of the control-input reader: both JSON documents
// and the JSON form, the card state and slots, the element sizes, and the
// control records of blocks 0 to 7 (the solver-settings records of block 3
// are freed by free_job_data). Called at
// the start of every run and at its end, so a job never inherits another's
// input.
void free_control_input();
