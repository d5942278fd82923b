// The formulation switches of block "3_Potential_Gauge_Conditions" as the
// unknown numbering reads them. (The mesh settings record declares inline
// functions under the names of two of these globals, so a unit that reads
// both goes through these accessors.)
#pragma once

#include <cstdint>

int32_t formulation_without_phi();        // POTENTIAL 0, 1 (gap materials may clear it)
int32_t formulation_without_phi_input();  // POTENTIAL 0, 1 as read
int32_t formulation_option_b();           // POTENTIAL 1, 3
int32_t formulation_option_c();           // POTENTIAL 4
