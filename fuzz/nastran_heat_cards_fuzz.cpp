// Fuzz target: the post geometry that a later post pass of post format
// NASTRAN opens for its heat cards. Whatever the file holds, the mesh part
// before the first heat card or "ENDDATA" line is kept byte for byte and
// followed by the cards of this pass and one "ENDDATA".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "io/files.h"
#include "post/nastran_heat_cards.h"
#include "post/nastran_writer.h"

namespace {

// The bytes before the first line that starts a heat card or "ENDDATA".
std::string mesh_part(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, 4, "QVOL") == 0 || text.compare(at, 4, "TEMP") == 0 || text.compare(at, 7, "ENDDATA") == 0)
      return text.substr(0, at);
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  fuzz_write_file("post_geom", data, size);
  const std::string input(reinterpret_cast<const char*>(data), size);
  post_geom_file = new_file("post_geom", 0);
  bool opened = false;
  fuzz_outcome([&] {
    nastran_open_heat_cards();
    opened = true;
    nastran_write_qvol(post_geom_file->stream, 1, 7, 2.5);
    nastran_end_heat_cards();
  });
  post_geom_file = delete_file(post_geom_file);
  if (opened) {
    std::ifstream in(fuzz_folder() + "post_geom", std::ios::binary);
    std::ostringstream whole;
    whole << in.rdbuf();
    const std::string cards = "QVOL*                  1  2.50000000e+00               0               7\nENDDATA\n";
    if (whole.str() != mesh_part(input) + cards) std::abort();
  }
  return 0;
}
