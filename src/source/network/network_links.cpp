// Network records of the work file "potentials".
#include "source/network/network_links.h"

#include <string>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "potential/potentials_file.h"
#include "potential/unknown_list.h"
#include "source/field_sources.h"
#include "source/network/network_model.h"

namespace {

// A record is its tag, the element ID and a link list, in that order; the tags tell the two kinds
// apart when the file is read back.
constexpr int32_t ELEMENT_RECORD = 6;
constexpr int32_t CAPACITOR_RECORD = 7;

void write_int(_BLOCKED_FILE* file, int32_t value) {
  blocked_fwrite(&value, sizeof value, 1, file);
}

int32_t read_int(_BLOCKED_FILE* file) {
  int32_t value = 0;
  blocked_fread_exact(&value, sizeof value, 1, file);
  return value;
}

// A loop_list of three terms, one of them belonging to a CPS element, gives 2.
int64_t loop_links(const _NETWORK_ELEMENT* e) {
  int64_t n = 0;
  for (const _NETWORK_TERM& t : e->loop_list)
    if (t.element->type != NETWORK_CPS) ++n;
  return n;
}

}  // namespace

void count_network_lists(int32_t* lists, int64_t* entries) {
  *lists = 0;
  *entries = 0;
  if (network == nullptr || analysis_type.analysis_static == 1) return;
  for (const _NETWORK_ELEMENT* e : network->elements) {
    const int64_t links = loop_links(e);
    if (links > 0) {
      ++*lists;
      *entries += links;
      // The comma joins both additions under the one condition. A FEM element with 2 links and a
      // source state adds 2 lists and 4 entries.
      if (e->type == NETWORK_FEM && e->source->state != nullptr) ++*lists, *entries += links;
    }
    // Stands outside the links test, so a capacitor in no counted loop still adds its voltage list
    // and one entry.
    if (e->type == NETWORK_C) ++*lists, ++*entries;
  }
}

void write_network_lists(_BLOCKED_FILE* file) {
  if (network == nullptr) return;
  for (const _NETWORK_ELEMENT* e : network->elements) {
    write_int(file, ELEMENT_RECORD);
    write_int(file, e->id);
    write_link_list(file, e->coupling_list);
    if (e->type != NETWORK_C) continue;
    write_int(file, CAPACITOR_RECORD);
    write_int(file, e->id);
    write_link_list(file, e->voltage_list);
  }
}

// The caller has consumed the tag and must pass 6 or 7, as anything but 7 is stored as a coupling
// list. The ID is read even when skipping, to keep the file position right, but is then not looked
// up.
void read_network_list_record(int32_t tag, _BLOCKED_FILE* file, bool skip) {
  const int32_t id = read_int(file);
  if (skip) {
    skip_link_list_record(file);
    return;
  }
  _NETWORK_ELEMENT* e = require_network_element(id);
  if (tag == CAPACITOR_RECORD && e->type != NETWORK_C)
    fail_logic_error("File potentials gives a capacitor voltage to network " +
                     network_element_name(e) + ", which is no capacitor.");
  _UNKNOWN_LIST* list = read_link_list(file);
  if (tag == CAPACITOR_RECORD) {
    e->voltage_list = list;
    return;
  }
  e->coupling_list = list;
}

// An element for which the file brings no record thus ends with null pointers and not with lists
// from an earlier read.
void clear_network_lists() {
  if (network == nullptr) return;
  for (_NETWORK_ELEMENT* e : network->elements) {
    e->coupling_list = nullptr;
    e->voltage_list = nullptr;
  }
}
