// Frame of the "17_Field_Source" reader: the block's start, the dispatch of
// each entry to its kind's reader in JSON and card form, the block's echo or
// converted block, and the coil-mesh steps after it.
#include <strings.h>

#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "circuit/circuit_data.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/job_folder_names.h"
#include "io/json_input.h"
#include "potential/unknown_numbering.h"
#include "source/network/network_model.h"
#include "source/source_input.h"
#include "source/source_input_internal.h"
#include "source/coil/coil_bricks.h"
#include "source/source_services.h"
#include "source/source_values.h"
#include "source/source_vectors.h"
#include "source/waveguide_port.h"

// Reads the field-source block into field_sources, from the JSON array or from the cards between
// SOURCE and END. read_field_sources clears what an earlier reading left, fills the operation
// tables below, runs the loop of the input's form and then the coil and waveguide steps that need
// the whole block. Both loops wrap an entry in a _SOURCE_ENTRY, hand it to its kind's reader
// through dispatch and compare the series ids added by it with the earlier ones. JSON input leaves
// an echo in echo_json; card input is written back into the input document as a JSON array.
_SOURCE_OPS elmcur_source_ops = {};
_SOURCE_OPS sdefcoil_source_ops = {};
_SOURCE_OPS phi_coil_source_ops = {};
_SOURCE_OPS dccurr_source_ops = {};
_SOURCE_OPS magnet_source_ops = {};

namespace {

constexpr const char* BLOCK = "17_Field_Source";

// The entry keywords in dispatch order (JSON keys and card keywords).
enum ENTRY_KEYWORD : int32_t {
  // The value doubles as the index into entry_keys, and KEY_COUNT doubles as the "no such keyword"
  // result of the card loop's search.
  KEY_COIL,
  KEY_ELMCUR,
  KEY_SDEFCOIL,
  KEY_PHICOIL,
  KEY_DCCURR,
  KEY_MAGNET,
  KEY_SUFCUR2,
  KEY_SUFCUR,
  KEY_MPOTSUF,
  KEY_EPOTSUF,
  KEY_EPOTVOL,
  KEY_POTNODE,
  KEY_TEMPSUF,
  KEY_HEATVOL,
  KEY_WGMODE,
  KEY_CIRCUIT,
  KEY_NETWORK,
  KEY_COUNT
};
// Indexed by ENTRY_KEYWORD: a new kind needs its text at the same position here and a case in
// dispatch. Two swapped texts would send an entry to the wrong reader.
const char* const entry_keys[KEY_COUNT] = {
    "COIL",    "ELMCUR",  "SDEFCOIL", "PHICOIL", "DCCURR",  "MAGNET",
    "SUFCUR2", "SUFCUR",  "MPOTSUF",  "EPOTSUF", "EPOTVOL", "POTNODE",
    "TEMPSUF", "HEATVOL", "WGMODE",   "CIRCUIT", "NETWORK"};
static_assert(sizeof(entry_keys) / sizeof(entry_keys[0]) == KEY_COUNT, "one text per keyword");

// The sources keep the address of their table, not a copy, which is why the tables are globals. A
// magnet has no point-current function, so code that calls the second member must allow for null.
void install_source_ops() {
  elmcur_source_ops = {conductor_element_vector, elmcur_point_current};
  sdefcoil_source_ops = {conductor_element_vector, sdefcoil_point_current};
  phi_coil_source_ops = {conductor_element_vector, phicoil_point_current};
  dccurr_source_ops = {conductor_element_vector, dccurr_point_current};
  magnet_source_ops = {magnet_element_load, nullptr};
}

// Circuit and network data live outside the block state and are released here, so a second reading
// does not add to the first. read_field_sources clears meshed_coil_present and no_given_potentials
// itself, later but still before the first entry.
void start_block(_SOURCE_BLOCK_STATE& block) {
  block = _SOURCE_BLOCK_STATE{};
  free_circuit();
  free_network();
  field_sources.coil_source_present = 0;
  total_coil_elements = 0;
}

// COIL gets the running index itself because one entry may create several sources; the readers
// that get the block state take their index from it in finish_source. CIRCUIT and NETWORK get
// neither, as they take no source index.
void dispatch(int32_t key, _SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& entry) {
  switch (key) {
    case KEY_COIL:
      read_coil_source(&block.running_index, *entry.input, *entry.echo);
      break;
    case KEY_ELMCUR:
      read_conductor_entry(SOURCE_ELMCUR, block, entry);
      break;
    case KEY_SDEFCOIL:
      read_conductor_entry(SOURCE_SDEFCOIL, block, entry);
      break;
    case KEY_PHICOIL:
      read_conductor_entry(SOURCE_PHICOIL, block, entry);
      break;
    case KEY_DCCURR:
      read_conductor_entry(SOURCE_DCCURR, block, entry);
      break;
    case KEY_MAGNET:
      read_magnet_entry(block, entry);
      break;
    case KEY_SUFCUR2:
      read_sufcur2_entry(block, entry);
      break;
    case KEY_SUFCUR:
      read_sufcur_entry(block, entry);
      break;
    case KEY_MPOTSUF:
      read_mpotsuf_entry(block, entry);
      break;
    case KEY_EPOTSUF:
      read_scalar_entry(SOURCE_EPOTSUF, block, entry);
      break;
    case KEY_EPOTVOL:
      read_scalar_entry(SOURCE_EPOTVOL, block, entry);
      break;
    case KEY_POTNODE:
      read_scalar_entry(SOURCE_POTNODE, block, entry);
      break;
    case KEY_TEMPSUF:
      read_scalar_entry(SOURCE_TEMPSUF, block, entry);
      break;
    case KEY_HEATVOL:
      read_scalar_entry(SOURCE_HEATVOL, block, entry);
      break;
    case KEY_WGMODE:
      read_wgmode_entry(block, entry);
      break;
    case KEY_CIRCUIT:
      read_circuit_entry(entry);
      break;
    case KEY_NETWORK:
      read_network_entry(entry);
      break;
    default:
      // Both callers pass a key below KEY_COUNT, so this is reached when a keyword was added
      // without a case.
      QVX_CHECK(false);
  }
}

// Link codes and the source's columns derive from its series id, so two
// sources may not share one; checks the records added since first.
void check_new_series_ids(int32_t first, bool json) {
  // An entry that added no source leaves first equal to count and passes at once. Comparing with
  // all records before i also finds duplicates within one entry: with first 3 and count 5, record
  // 4 is compared with records 0 to 3.
  for (int32_t i = first; i < field_sources.count; ++i) {
    const uint32_t id = field_source_at(i)->series_id;
    for (int32_t j = 0; j < i; ++j) {
      if (field_source_at(j)->series_id != id) continue;
      const std::string message = "Field source series_no " + std::to_string(id) +
                                  " is defined twice.";
      if (json) json_key_error(message, "SERIES_ID");
      write_card_heading(message);
      card_error(input_card_file);
    }
  }
}

// ---- JSON form ----

std::string kind_list() {
  std::string list;
  for (int32_t key = 0; key < KEY_COUNT; ++key)
    list += std::string(key > 0 ? ", " : "") + entry_keys[key];
  return list;
}

// An entry is an object with one source kind; COIL_LINE_APPROX_LIMIT may
// stand beside it or alone. Anything else would be passed over without a
// source. (Unknown members were refused with the document's keys.)
void check_entry_shape(const Json::Value& item, Json::ArrayIndex m) {
  const std::string entry = std::string(BLOCK) + " entry " + std::to_string(m + 1);
  if (!item.isObject())
    json_fatal_error(entry + " is not an object holding a source kind (" + kind_list() + ").",
                     item);
  // Collects the names for the message while counting: an entry with COIL and MAGNET gives "COIL
  // and MAGNET" and count 2, which ends the job below.
  std::string kinds;
  int32_t count = 0;
  for (int32_t key = 0; key < KEY_COUNT; ++key) {
    if (!item.isMember(entry_keys[key])) continue;
    kinds += std::string(count > 0 ? " and " : "") + entry_keys[key];
    ++count;
  }
  if (count > 1)
    json_fatal_error(entry + " holds " + kinds + ": one entry holds one source kind.", item);
  if (count == 0 && !item.isMember("COIL_LINE_APPROX_LIMIT"))
    json_fatal_error(entry + " holds no source kind (" + kind_list() + ").", item);
}

// "PHICOIL SERIES_ID 1 (17_Field_Source entry 1)": what a refused value of
// entry m belongs to.
std::string source_owner(const Json::Value& kind, const char* name, Json::ArrayIndex m) {
  std::string owner = name;
  // The object test must come first, because jsoncpp does not allow a member lookup on a number or
  // a string. Without an integer SERIES_ID the entry number alone identifies the entry.
  if (kind.isObject() && kind["SERIES_ID"].isInt())
    owner += " SERIES_ID " + std::to_string(kind["SERIES_ID"].asInt());
  return owner + " (" + BLOCK + " entry " + std::to_string(m + 1) + ")";
}

void read_json_block(_SOURCE_BLOCK_STATE& block) {
  // A copy, so the entries handed to the readers are not part of the input document. The non-const
  // operator[] of jsoncpp adds a null member for a missing key, and such additions stay in the
  // copies.
  const Json::Value input = input_json_root()[BLOCK];
  if (!input.isArray()) json_key_error("%s is not array.", BLOCK);
  Json::Value echo;
  for (Json::ArrayIndex m = 0; m < input.size(); ++m) {
    Json::Value item = input[m];
    Json::Value& echo_item = echo[m];
    check_entry_shape(item, m);
    for (int32_t key = 0; key < KEY_COUNT; ++key) {
      if (!item.isMember(entry_keys[key])) continue;
      _SOURCE_ENTRY entry{true, &item[entry_keys[key]], &echo_item[entry_keys[key]], &input,
                          entry_keys[key]};
      // Lives to the end of this pass, so it covers both the kind's reader and the series id
      // check.
      const JsonInputOwner owner(source_owner(*entry.input, entry_keys[key], m));
      const int32_t first = field_sources.count;
      dispatch(key, block, entry);
      check_new_series_ids(first, true);
      // check_entry_shape has refused entries with two kinds, so no further key can match.
      break;
    }
    if (item.isMember("COIL_LINE_APPROX_LIMIT") && item["COIL_LINE_APPROX_LIMIT"].isNumeric()) {
      const double limit = item["COIL_LINE_APPROX_LIMIT"].asDouble();
      // Written as a negated comparison so that a NaN is refused together with negative values.
      if (!(limit >= 0.0)) json_block_error("COIL_LINE_APPROX_LIMIT");
      echo_item["COIL_LINE_APPROX_LIMIT"] = item["COIL_LINE_APPROX_LIMIT"];
      // 0 keeps the limit in force.
      if (limit > 0.0) set_coil_line_approx_limit(limit);
    }
  }
  echo_json[BLOCK] = echo;
}

// ---- Card form ----

bool same_keyword(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Passes over cards until one holds SOURCE, in upper or lower case.
void open_card_block() {
  std::string token;
  do {
    read_single_token_card(input_card_file, "* SOURCE *\n", token);
  } while (!same_keyword(token, "SOURCE"));
}

// Leaves the loop at END; a keyword that is neither a kind, ITER nor END stops the job. c is the
// next free place of the converted array and moves on once per kind entry and once per ITER line.
void read_card_block(_SOURCE_BLOCK_STATE& block) {
  Json::Value converted(Json::arrayValue);
  Json::ArrayIndex c = 0;
  for (;;) {
    std::string keyword;
    read_card(input_card_file, keyword);
    // A linear search over whole keywords, so SUFCUR does not match SUFCUR2. Ending at KEY_COUNT
    // means the card is no source kind and may still be ITER or END.
    int32_t key = 0;
    while (key < KEY_COUNT && !same_keyword(keyword, entry_keys[key])) ++key;
    if (key < KEY_COUNT) {
      Json::Value scratch;
      // The converted entry is created here, before the reader runs, and the reader fills it in
      // place. What the reader writes as echo goes to scratch and is dropped.
      _SOURCE_ENTRY entry{false, &converted[c][entry_keys[key]], &scratch, nullptr, keyword};
      const int32_t first = field_sources.count;
      dispatch(key, block, entry);
      check_new_series_ids(first, false);
      ++c;
    } else if (same_keyword(keyword, "ITER")) {
      std::string file_name;
      read_iter_line(input_card_file, keyword, file_name);
      const std::string path = job_folder_path(file_name, "ITER FILE_NAME");
      const int32_t first = field_sources.count;
      read_iter_loops(path, &block.running_index);
      check_new_series_ids(first, false);
      converted[c++] = Json::Value();
    } else if (same_keyword(keyword, "END")) {
      read_end_of_source_line(input_card_file, keyword);
      if (total_coil_elements >= 1) {
        const double limit = coil_line_approx_limit();
        // Takes the next free place as an entry of its own: after three entries it becomes the
        // fourth. The JSON form accepts an entry with this key alone.
        if (limit > 0.0) converted[c]["COIL_LINE_APPROX_LIMIT"] = limit;
      }
      input_json_root()[BLOCK] = converted;
      return;
    } else {
      card_error(input_card_file);
    }
  }
}

}  // namespace

void refuse_source_entry(const _SOURCE_ENTRY& entry, const std::string& message,
                         const Json::Value& shown) {
  // The function is declared noreturn and its callers carry on without a return statement, so both
  // branches must end in a call that does not come back.
  if (entry.json) json_fatal_error(message, shown);
  write_card_heading(message);
  card_error(input_card_file);
}

// The order matters: the state is reset first, the entries are read next, and the coil and port
// steps come last because they work on the complete list of sources. The return value is 0 in both
// forms, since errors end the job instead of being returned.
int32_t read_field_sources() {
  _SOURCE_BLOCK_STATE block;
  start_block(block);
  if (is_json_input()) {
    // The JSON block must be there before anything else is set up.
    const Json::Value& root = input_json_root();
    if (!root.isObject() || !root.isMember(BLOCK))
      json_fatal_error(" No 17_Field_Source keys found.", root);
  } else {
    open_card_block();
  }
  install_source_ops();
  // Cleared before the entries and tested after them, so a value from an earlier reading cannot
  // start read_meshed_coils.
  field_sources.meshed_coil_present = 0;
  // Counted up by read_mpotsuf_entry for each MPOTSUF with a time function.
  no_given_potentials = 0;
  if (is_json_input()) {
    read_json_block(block);
  } else {
    read_card_block(block);
  }
  if (field_sources.meshed_coil_present != 0) read_meshed_coils();
  convert_coils_to_meshed();
  if (field_sources.coil_source_present != 0) check_coil_sources_after_block();
  check_waveguide_ports_after_block();
  return 0;
}
