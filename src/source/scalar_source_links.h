// The unknown lists of the scalar-potential sources in file "potentials":
// one record of tag 3 per EPOTSUF source and per item of a POTNODE source
// (items in order, each record with the source's series id), and one of
// tag 10 per TEMPSUF source in a steady thermal analysis. The lists belong
// to the unknown-list pools while the matrix phase builds them and to the
// compact storage once the file has been read. Job thread only.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;
struct _FIELD_SOURCE;

// The non-null lists of the scalar sources and their entries, added to the
// counts.
void count_scalar_source_link_lists(int32_t* lists, int64_t* entries);

// The records of one source (nothing for the other kinds).
void write_scalar_source_link_record(_BLOCKED_FILE* file, const _FIELD_SOURCE* source);

// Clears every list pointer of the scalar sources.
void clear_scalar_source_link_lists();

// One record whose tag (3 or 10) has been read: the series id and the
// lists, or with skip only passed over. A series id that names no source of
// that kind in the input, a POTNODE record whose following items are not
// records of the same source, and a TEMPSUF record outside a steady thermal
// analysis end the job (std::logic_error: the file belongs to another
// input; rerun the matrix phase).
void read_scalar_source_link_record(int32_t tag, _BLOCKED_FILE* file, bool skip);
