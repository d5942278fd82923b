// Readers of the EPOTSUF, EPOTVOL, POTNODE, TEMPSUF and HEATVOL entries of
// the field-source block (JSON form).
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "potential/unknown_numbering.h"
#include "source/scalar_sources.h"
#include "source/source_input_internal.h"
#include "source/source_values.h"

namespace {

bool flag(int32_t v) { return v == 0 || v == 1; }
bool at_least_0(int32_t v) { return v >= 0; }
bool at_least_1(int32_t v) { return v >= 1; }

// An integer key: absent gives fallback. A value that is not a whole number
// in the 32-bit range would otherwise be a key nobody reads, so it is
// refused like a value out of its range (json_block_error naming the key).
int32_t int_key(const Json::Value& in, Json::Value& echo, const char* key, int32_t fallback,
                bool (*valid)(int32_t)) {
  // An absent key still appears in the echo, as null, whereas real_key leaves an absent key out of
  // it.
  echo[key] = in.isMember(key) ? in[key] : Json::Value();
  if (!in.isMember(key)) return fallback;
  int32_t v = 0;
  // The test applies only to a given value, so a fallback may lie outside the valid range. SMAT_ID
  // is read with at_least_1 and fallback 0: an explicit 0 is refused, and a returned 0 therefore
  // means the key was absent.
  if (!json_int_member(in, key, &v) || !valid(v)) json_block_error(key);
  return v;
}

int32_t series_key(const Json::Value& in, Json::Value& echo) {
  int32_t id = 0;
  if (!json_int_member(in, "SERIES_ID", &id)) json_fatal_error(" No SERIES_ID keys found.", in);
  // The id is cast to uint32_t in new_scalar_source, so a negative one must not get past this
  // point.
  if (id < 1) json_block_error("SERIES_ID");
  echo["SERIES_ID"] = in["SERIES_ID"];
  return id;
}

// A real key: a number or an expression; absent gives fallback.
double real_key(const Json::Value& in, Json::Value& echo, const char* key, double fallback) {
  if (!in.isMember(key)) return fallback;
  echo[key] = in[key];
  return json_expression_value(in, key);
}

// The id and value arrays of an entry list; their lengths must agree.
template <typename T>
int32_t paired_arrays(const Json::Value& in, Json::Value& echo, const char* ids_key,
                      const char* values_key, std::vector<int32_t>& ids,
                      std::vector<double>& values) {
  // Entry i of one array belongs to entry i of the other, so 3 ids with 2 values cannot be paired
  // and are refused before anything is echoed or stored.
  json_int_array(in, ids_key, ids);
  json_double_array(in, values_key, values);
  if (ids.size() != values.size())
    json_fatal_error(std::string(" ") + ids_key + " and " + values_key +
                         " are not the same array length.",
                     in);
  if (in.isMember(ids_key)) echo[ids_key] = in[ids_key];
  if (in.isMember(values_key)) echo[values_key] = in[values_key];
  return static_cast<int32_t>(ids.size());
}

// A volume source's values are scaled by its time function; without one
// they would all be 0 and the source passed over.
void refuse_unscaled(const Json::Value& in, const char* kind, const char* values, int32_t time_id) {
  // 0 covers both an absent TIME_ID and one given as 0, since the readers accept 0 through
  // at_least_0 and leave the refusal to this check.
  if (time_id == 0)
    json_fatal_error(std::string(" ") + kind + " needs a TIME_ID: its " + values +
                         " are scaled by the value of that time function, and without one they "
                         "are all 0.",
                     in);
}

// Appends a source record and hands it the kind's data, which free_scalar_kind_data later
// releases. That function casts kind_data by kind alone, so the two arguments must match:
// SOURCE_EPOTVOL with an _EPOTVOL_DATA, and so on.
_FIELD_SOURCE* new_scalar_source(_SOURCE_BLOCK_STATE& block, int32_t series, int32_t kind,
                                 int32_t time_id, void* data) {
  _FIELD_SOURCE* s = add_field_source();
  s->series_id = static_cast<uint32_t>(series);
  s->kind = kind;
  s->time_id = time_id;
  s->kind_data = data;
  // The counter lives in the block state, so sources of different kinds read with the same state
  // share one numbering in reading order.
  s->index = block.running_index++;
  s->circuit_driven = 0;
  s->load_vector = nullptr;
  s->state = nullptr;
  s->joule_loss = 0.0;
  return s;
}

// Every key is read before the record is allocated: a refused key must not
// leave it behind.
void read_epotsuf(_SOURCE_BLOCK_STATE& block, const Json::Value& in, Json::Value& echo) {
  const int32_t series = series_key(in, echo);
  const int32_t smat_id = int_key(in, echo, "SMAT_ID", 0, at_least_1);
  const int32_t pot_or_charge = int_key(in, echo, "POT_OR_CHARGE", 0, flag);
  const int32_t time_id = int_key(in, echo, "TIME_ID", 0, at_least_0);
  const int32_t charge_unit = int_key(in, echo, "UNIT_TYPE", 0, flag);
  // Zero can only mean that SMAT_ID is absent, because int_key refuses an explicit 0 here.
  if (smat_id == 0) json_fatal_error(" EPOTSUF needs the SMAT_ID of its conductor surface.", in);
  auto* d = QVX_CALLOC(_EPOTSUF_DATA, 1);
  d->smat_id = smat_id;
  d->pot_or_charge = pot_or_charge;
  d->charge_unit = charge_unit;
  new_scalar_source(block, series, SOURCE_EPOTSUF, time_id, d);
  // Only POT_OR_CHARGE 1 raises the count of given potentials; with 0, also the fallback, the
  // surface is not counted.
  if (d->pot_or_charge != 0) ++no_given_potentials;
}

void read_epotvol(_SOURCE_BLOCK_STATE& block, const Json::Value& in, Json::Value& echo) {
  const int32_t series = series_key(in, echo);
  const int32_t time_id = int_key(in, echo, "TIME_ID", 0, at_least_0);
  const int32_t unit = int_key(in, echo, "UNIT_TYPE", 0, flag);
  std::vector<int32_t> ids;
  std::vector<double> values;
  const int32_t n = paired_arrays<double>(in, echo, "ELEM_IDS", "CHARGES", ids, values);
  // This must stay ahead of the allocations below for the same reason as the key checks: the
  // refusal would leave the record behind.
  refuse_unscaled(in, "EPOTVOL", "CHARGES", time_id);
  auto* d = QVX_CALLOC(_EPOTVOL_DATA, 1);
  d->count = n;
  d->charge_unit = unit;
  // An empty list keeps a null array with count 0. Loops bounded by count then never touch it, and
  // std::free accepts the null pointer.
  d->charges = n > 0 ? QVX_CALLOC(_ELEMENT_CHARGE, static_cast<size_t>(n)) : nullptr;
  for (int32_t i = 0; i < n; ++i) d->charges[i] = {ids[static_cast<size_t>(i)], values[static_cast<size_t>(i)]};
  new_scalar_source(block, series, SOURCE_EPOTVOL, time_id, d);
}

void read_potnode(_SOURCE_BLOCK_STATE& block, const Json::Value& in, Json::Value& echo) {
  const int32_t series = series_key(in, echo);
  // SMAT_ID is optional for this kind: 0 is stored when it is absent and no error follows, unlike
  // in read_epotsuf and read_tempsuf.
  const int32_t smat_id = int_key(in, echo, "SMAT_ID", 0, at_least_1);
  const int32_t time_id = int_key(in, echo, "TIME_ID", 0, at_least_0);
  std::vector<int32_t> ids;
  std::vector<double> values;
  const int32_t n = paired_arrays<double>(in, echo, "NODE_IDS", "POTENTIALS", ids, values);
  auto* d = QVX_CALLOC(_POTNODE_DATA, 1);
  d->smat_id = smat_id;
  d->count = n;
  d->potentials = n > 0 ? QVX_CALLOC(_NODE_POTENTIAL, static_cast<size_t>(n)) : nullptr;
  for (int32_t i = 0; i < n; ++i)
    d->potentials[i] = {ids[static_cast<size_t>(i)], values[static_cast<size_t>(i)], nullptr};
  new_scalar_source(block, series, SOURCE_POTNODE, time_id, d);
  // The count goes up once per source, whatever its length: a list of 5 nodes adds 1, and so does
  // an empty one.
  ++no_given_potentials;
}

void read_tempsuf(_SOURCE_BLOCK_STATE& block, const Json::Value& in, Json::Value& echo) {
  const int32_t series = series_key(in, echo);
  // The values are gathered in a zeroed local and copied to the heap only after the last check. A
  // given-temperature surface thus stores 0 for both heat-transfer values.
  _TEMPSUF_DATA t{};
  t.smat_id = int_key(in, echo, "SMAT_ID", 0, at_least_1);
  t.type = int_key(in, echo, "TYPE", 0, flag);
  const int32_t time_id = int_key(in, echo, "TIME_ID", 0, at_least_0);
  if (t.type == TEMPSUF_TRANSFER) {
    t.transfer_coeff = real_key(in, echo, "TRANSFER_COEFF", 0.0);
    t.out_temperature = real_key(in, echo, "OUT_TEMPERATURE", 0.0);
  } else {
    // A given-temperature surface reads neither; given anyway they would
    // be keys nobody reads.
    for (const char* key : {"TRANSFER_COEFF", "OUT_TEMPERATURE"})
      if (in.isMember(key))
        json_fatal_error(std::string(" ") + key + " is read only with TYPE 1 (heat transfer).", in);
  }
  // The condition is written as a negated "greater than" so that NaN, for which every comparison
  // is false, is refused too. The fallback 0.0 also fails it, which makes TRANSFER_COEFF mandatory
  // for heat transfer, while an absent OUT_TEMPERATURE is accepted as 0.
  if (t.type == TEMPSUF_TRANSFER && !(t.transfer_coeff > 0.0 && std::isfinite(t.transfer_coeff)))
    json_block_error("TRANSFER_COEFF");
  if (!std::isfinite(t.out_temperature)) json_block_error("OUT_TEMPERATURE");
  if (t.smat_id == 0) json_fatal_error(" TEMPSUF needs the SMAT_ID of its surface.", in);
  auto* d = QVX_CALLOC(_TEMPSUF_DATA, 1);
  *d = t;
  new_scalar_source(block, series, SOURCE_TEMPSUF, time_id, d);
  // A heat-transfer surface fixes no temperature and is left out of the count.
  if (d->type == TEMPSUF_GIVEN) ++no_given_potentials;
}

void read_heatvol(_SOURCE_BLOCK_STATE& block, const Json::Value& in, Json::Value& echo) {
  const int32_t series = series_key(in, echo);
  const int32_t time_id = int_key(in, echo, "TIME_ID", 0, at_least_0);
  const int32_t type = int_key(in, echo, "TYPE", 0, flag);
  std::vector<int32_t> ids;
  std::vector<double> values;
  const int32_t n = paired_arrays<double>(in, echo, "ELEM_IDS", "HEATS", ids, values);
  // The check looks at TIME_ID alone, so even an empty element list needs a time function.
  refuse_unscaled(in, "HEATVOL", "HEATS", time_id);
  auto* d = QVX_CALLOC(_HEATVOL_DATA, 1);
  d->count = n;
  d->type = type;
  d->heats = n > 0 ? QVX_CALLOC(_ELEMENT_HEAT, static_cast<size_t>(n)) : nullptr;
  for (int32_t i = 0; i < n; ++i) d->heats[i] = {ids[static_cast<size_t>(i)], values[static_cast<size_t>(i)]};
  new_scalar_source(block, series, SOURCE_HEATVOL, time_id, d);
}

// Card form. The keyword card is the current card; entry cards follow.
void keyword_card(const char* heading, const char* format, std::initializer_list<int32_t*> values) {
  // The format's leading %s is the keyword, which is converted first and dropped so that the next
  // conversion starts at the first number. The pointers must then follow the order of the %d
  // fields, one pointer for each.
  begin_source_card(heading, format);
  std::string keyword;
  convert_card_value(input_card_file, &keyword);
  for (int32_t* v : values) convert_card_value(input_card_file, v);
}

void check_card(bool ok) {
  if (!ok) card_error(input_card_file);
}

// count cards "id value" after heading; ids below 1 are refused.
void entry_cards(const char* heading, int32_t count, Json::Value& in, const char* ids_key,
                 const char* values_key) {
  // The count comes straight from a card, so it is checked against the input before the loop
  // starts to build arrays from it.
  refuse_count_beyond_input(input_card_file, count);
  write_card_heading(heading);
  Json::Value ids(Json::arrayValue), values(Json::arrayValue);
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    double value = 0.0;
    read_card_values(input_card_file, "%d %lf", &id, &value);
    check_card(id >= 1);
    ids.append(id);
    values.append(value);
  }
  // Both arrays are set even for a count of 0, as a POTNODE card may give; the JSON reader then
  // finds two empty arrays of equal length.
  in[ids_key] = ids;
  in[values_key] = values;
}

// Turns the cards of one source into the keys its JSON reader expects. The variables a to d change
// meaning with the kind: an EPOTVOL card with 7 2 3 1 gives SERIES_ID 7, two element cards to
// follow, TIME_ID 3 and UNIT_TYPE 1. Checks on the keyword card come before the entry cards are
// read, since its count decides how many there are.
void scalar_card_entry(int32_t kind, Json::Value& in) {
  int32_t series = 0, a = 0, b = 0, c = 0, d = 0;
  switch (kind) {
    case SOURCE_EPOTSUF:
      keyword_card("* EPOTSUF  *  SERIES_NO  * SMAT_ID * POT_OR_CHARGE * TIME_ID * UNIT_TYPE * \n",
                   "%s %d %d %d %d %d", {&series, &a, &b, &c, &d});
      check_card(series >= 1 && a >= 1 && flag(b) && c >= 0 && flag(d));
      in["SERIES_ID"] = series;
      in["SMAT_ID"] = a;
      in["POT_OR_CHARGE"] = b;
      in["TIME_ID"] = c;
      in["UNIT_TYPE"] = d;
      break;
    case SOURCE_EPOTVOL:
      keyword_card("* EPOTVOL  * SERIES_NO *  NO_ELEMENTS * TIME_ID * UNIT_TYPE *\n",
                   "%s %d %d %d %d", {&series, &a, &b, &c});
      // TIME_ID must be at least 1 here, in step with refuse_unscaled, which turns down 0 for
      // volume sources.
      check_card(series >= 1 && a >= 1 && b >= 1 && flag(c));
      in["SERIES_ID"] = series;
      in["TIME_ID"] = b;
      in["UNIT_TYPE"] = c;
      entry_cards(c == 1 ? "*  ELEM_ID    *   CHARGE(C/m3)    *\n" : "*  ELEM_ID    *   CHARGE(C)    *\n",
                  a, in, "ELEM_IDS", "CHARGES");
      break;
    case SOURCE_POTNODE:
      keyword_card("* POTNODE  *  SERIES_NO  * SMAT_ID * NO_NODES * TIME_ID * \n", "%s %d %d %d %d",
                   {&series, &a, &b, &c});
      check_card(series >= 1 && a >= 0 && b >= 0 && c >= 0);
      in["SERIES_ID"] = series;
      // A 0 on the card means no surface. The key has to be left out in that case, because int_key
      // would refuse SMAT_ID 0 as out of range.
      if (a > 0) in["SMAT_ID"] = a;
      in["TIME_ID"] = c;
      entry_cards("* NODE_ID * POTENTIAL *\n", b, in, "NODE_IDS", "POTENTIALS");
      break;
    case SOURCE_TEMPSUF: {
      keyword_card("* TEMPSUF  *  SERIES_ID  * SMAT_ID * TYPE * TIME_ID *\n", "%s %d %d %d %d",
                   {&series, &a, &b, &c});
      check_card(series >= 1 && a >= 1 && flag(b) && c >= 0);
      in["SERIES_ID"] = series;
      in["SMAT_ID"] = a;
      in["TYPE"] = b;
      in["TIME_ID"] = c;
      // A given-temperature surface has no second card, and its two keys must stay unset because
      // read_tempsuf refuses them for this type.
      if (b != TEMPSUF_TRANSFER) break;
      write_card_heading("* TRANSFER_COEFF * OUT_TEMPERATURE *\n");
      double h = 0.0, out = 0.0;
      read_card_values(input_card_file, "%lf %lf", &h, &out);
      check_card(h > 0.0);
      in["TRANSFER_COEFF"] = h;
      in["OUT_TEMPERATURE"] = out;
      break;
    }
    default:
      keyword_card("* HEATVOL  * SERIES_NO *  NUM_ELEMENTS * TIME_ID * TYPE *\n", "%s %d %d %d %d",
                   {&series, &a, &b, &c});
      check_card(series >= 1 && a >= 1 && b >= 1 && flag(c));
      in["SERIES_ID"] = series;
      in["TIME_ID"] = b;
      in["TYPE"] = c;
      // The flag runs opposite to EPOTVOL's: 1 is the total per element (W) here, but the density
      // (C/m3) there.
      entry_cards(c == 1 ? "*  ELEM_ID    *   HEAT(W)    *\n" : "*  ELEM_ID    *   HEAT(W/m3)    *\n", a,
                  in, "ELEM_IDS", "HEATS");
      break;
  }
}

}  // namespace

// Both input forms end in the same readers, so their checks also cover card input, on top of those
// in scalar_card_entry. For cards, *e.input is filled in and stays changed after the call. Any
// kind other than the four named is read as HEATVOL, here and in scalar_card_entry alike, so a new
// kind needs a case in both switches.
void read_scalar_source(int32_t kind, _SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& e) {
  // Card input: the card's values, checked, become the entry's object of
  // the converted document, which the JSON form then reads.
  if (!e.json) scalar_card_entry(kind, *e.input);
  const Json::Value& in = *e.input;
  Json::Value scratch;
  // Card input has no echo to fill; the readers write theirs into a local value that is dropped on
  // return.
  Json::Value& echo = e.json ? *e.echo : scratch;
  switch (kind) {
    case SOURCE_EPOTSUF:
      read_epotsuf(block, in, echo);
      break;
    case SOURCE_EPOTVOL:
      read_epotvol(block, in, echo);
      break;
    case SOURCE_POTNODE:
      read_potnode(block, in, echo);
      break;
    case SOURCE_TEMPSUF:
      read_tempsuf(block, in, echo);
      break;
    default:
      read_heatvol(block, in, echo);
      break;
  }
}

// Releases the kind's data, inner array first because its address is held in the record freed
// last. Unknown lists reached through links are not released here. The source keeps the old
// kind_data address, so this is to be called once per source.
void free_scalar_kind_data(_FIELD_SOURCE* source) {
  void* data = source->kind_data;
  if (data == nullptr) return;
  switch (source->kind) {
    case SOURCE_EPOTVOL:
      std::free(static_cast<_EPOTVOL_DATA*>(data)->charges);
      break;
    case SOURCE_POTNODE:
      std::free(static_cast<_POTNODE_DATA*>(data)->potentials);
      break;
    case SOURCE_HEATVOL:
      std::free(static_cast<_HEATVOL_DATA*>(data)->heats);
      break;
    default:
      break;
  }
  std::free(data);
}
