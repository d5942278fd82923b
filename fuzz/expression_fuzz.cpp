// Fuzz target: the evaluation of a numeric value written as an expression.
#include <cstddef>
#include <cstdint>
#include <string>

#include "basic/expression.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_open_check();
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz_outcome([&] { evaluate_expression(text); });
  fuzz_clear_check();
  return 0;
}
