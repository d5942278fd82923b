// What the potentials file asks of the other owners of unknown lists: the
// field sources, the power supplies of a circuit and the network items.
// Each owner writes, reads and skips its own records of "potentials"; until
// an owner is built its part holds no lists.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

// The non-null lists of the owners and their total entry count.
void count_owner_link_lists(int32_t* lists, int64_t* entries);

// Writes the owners' records (tags 2-7, 10, 11) in their fixed order.
void write_owner_link_records(_BLOCKED_FILE* file);

// Clears every list pointer of the owners before a file is read.
void clear_owner_link_lists();

// Reads (or, with skip, passes over) one record whose tag has been read.
// False when no owner writes records of that tag.
bool read_owner_link_record(int32_t tag, _BLOCKED_FILE* file, bool skip);

// The length of the vector of source values (header item 3).
int32_t source_value_count();

