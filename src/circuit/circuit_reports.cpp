// The Power Sources rows of the Sources listing and their "output.json"
// records.
#include <cstdio>

#include "circuit/circuit_data.h"
#include "post/output_json.h"
#include "source/source_services.h"

// The rows follow array order, not PS_ID order. A nonzero wide gives eight decimals instead of
// five: 12.5 A prints as 1.25000000e+01 rather than 1.25000e+01.
void print_power_supply_rows(FILE* listing, int32_t wide) {
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k) {
    const _POWER_SUPPLY& s = circuit.power_supplies[k];
    std::fprintf(listing,
                 wide != 0 ? "       %5d       %16.8e      %16.8e\n"
                           : "       %5d       %13.5e      %13.5e\n",
                 s.ps_id, s.current, s.voltage);
  }
}

// Passes k, the 0-based position, beside PS_ID because the two need not agree.
void json_add_power_supply_rows() {
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k) {
    const _POWER_SUPPLY& s = circuit.power_supplies[k];
    json_add_power_supply_value(k, s.ps_id, s.current, s.voltage);
  }
}
