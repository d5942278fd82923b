// Fuzz target: the curve sections of block 20 of a nonlinear
// temperature-dependent analysis with the magnet curve sets in their two
// forms (input beginning with '[': the JSON array
// "20_5_TempDepend_Magnet_BH_Curve"; otherwise the card text from the
// curve-count card on), and the release of whatever was read.
#include <cstddef>
#include <cstdint>

#include "curve_sections_fuzz.h"
#include "io/analysis_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  analysis_type = _ANALYSIS_TYPE{};
  analysis_type.analysis_static = 1;
  analysis_type.analysis_non_linear = 1;
  analysis_type.analysis_temp_depend = 1;
  fuzz_curve_sections(data, size, "20_5_TempDepend_Magnet_BH_Curve");
  return 0;
}
