// The network's unknown lists in the work file "potentials": one record
// (tag 6) per element with its coupling list, and for a capacitor one more
// (tag 7) with its voltage unknown, after the power-supply records. Job
// thread only.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

// The lists and links the records hold, counted from the loop structure
// (so a later phase counts before it reads them): an element's list holds
// one link per loop through it that is not a current source's, a
// capacitor's one link; static runs have none. FEM elements give their
// source a copy of their list, counted here too.
void count_network_lists(int32_t* lists, int64_t* entries);

void write_network_lists(_BLOCKED_FILE* file);

// Reads (skip: passes over) a tag-6 or tag-7 record whose tag has been
// read. An ID that names no element: "Network element ID=<id> cannot be
// found." (std::invalid_argument); a tag-7 record of an element that is no
// capacitor, a logic error naming the file.
void read_network_list_record(int32_t tag, _BLOCKED_FILE* file, bool skip);

// Every list pointer of the network to null before a file is read.
void clear_network_lists();
