// Fuzz target: the parser of a decrypted B-H table text and the table
// checks every curve passes. (Decryption itself is libcrypto's; its key
// derivation is far too slow per input to fuzz through.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "property/bh_curve.h"
#include "property/bh_table_crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_open_check();
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz_outcome([&] {
    std::vector<double> h, b;
    parse_bh_table_text(text, h, b);
    int32_t point = 0;
    const std::string fault =
        bh_table_fault(static_cast<int32_t>(h.size()), h.data(), b.data(), &point);
    if (!fault.empty() || h.size() != b.size()) return;
    // A sound table evaluates everywhere to finite values.
    std::vector<double> w(h.size());
    _BH_CURVE curve{1, static_cast<int32_t>(h.size()), h.data(), b.data(), nullptr, w.data()};
    bh_curve_coenergy_table(&curve);
    for (double x : {0.0, b[1] * 0.5, b.back(), b.back() * 2}) {
      double hx = 0, d = 0;
      bh_curve_scalar_h(&curve, x, &hx, &d);
      const double v[3] = {x, -x, 0.5 * x};
      double hv[3], t[9];
      bh_curve_h_and_tensor(&curve, v, hv, t);
    }
  });
  fuzz_clear_check();
  return 0;
}
