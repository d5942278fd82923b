// The JSON Schema of the control input, made from the key tables, so that
// editors can check and complete a job's control input as it is typed.
#pragma once

#include <string>

// The text of docs/control-input.schema.json (JSON Schema draft 2020-12):
// every block a property of the top object, every object of the tables an
// entry of "$defs" with its keys as properties and no other key than
// "comment"; each key's JSON type as the readers take it. Blocks and keys
// keep the order of the tables (the order the readers read them). Keys that
// no reader of this build takes say so in their description.
std::string control_input_schema_text();
