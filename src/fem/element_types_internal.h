// Storage of the type descriptors shared by the two units that build them.
#pragma once

#include "fem/element_types.h"

// The static descriptor records, indexed by type index; registered in
// v_element_types / s_element_types by set-up.
extern _S_ELEMENT_TYPE s_type_records[S_ELEMENT_TYPE_TOTAL];
