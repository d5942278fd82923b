// Fuzz target: the "servo link" blocks of a MARC file read against a node
// table of the numbers 1..64, and the marks and terms of whatever links
// were read, which must name nodes of the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "io/marc_servo_links.h"
#include "mesh/mesh_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  fuzz_write_file("pre_geom.dat", data, size);
  std::vector<_NODE> table(64);
  for (size_t i = 0; i < table.size(); ++i) table[i].number = static_cast<int32_t>(i + 1);
  const std::string path = fuzz_folder() + "pre_geom.dat";
  fuzz_outcome([&] {
    _SERVO_LINKS links;
    read_marc_servo_links(path.c_str(), table.data(), static_cast<int32_t>(table.size()), &links);
    if (links.marks.size() != table.size()) std::abort();
    for (const _SERVO_LINK& l : links.links) {
      if (l.tied < 0 || l.tied >= 64 || l.term_count < 1 ||
          static_cast<size_t>(l.first_term) + static_cast<size_t>(l.term_count) > links.terms.size())
        std::abort();
      if (links.marks[static_cast<size_t>(l.tied)] != SERVO_TIED) std::abort();
    }
    for (const _SERVO_TERM& t : links.terms)
      if (t.node < 0 || t.node >= 64 || links.marks[static_cast<size_t>(t.node)] != SERVO_RETAINED) std::abort();
  });
  fuzz_clear_check();
  return 0;
}
