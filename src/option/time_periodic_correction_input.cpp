// The phase options of the polyphase and dq corrections: the "TP_EEC"
// object of "8_Calculation_Step" or the cards after block 8.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/time_axis.h"
#include "option/time_periodic_correction.h"

namespace {

// Turns the per-phase settings of the input, JSON or cards, into one checked PhaseValues and
// copies it into the record that tp_eec->option_settings owns. The phase count comes from the
// magnitude of tp_eec->option, which must therefore be set before read_tp_eec runs. Both readers
// fill the same struct and apply the same two rules, so the copy at the end need not know the
// input form. The card reader also writes its values into input_json under the keys the JSON form
// uses.
const char* const block_name = "8_Calculation_Step";

// The initial values stand for JSON keys that are absent. Both readers leave one row per phase,
// all of one nonzero length, which the flat copy in read_tp_eec relies on.
struct PhaseValues {
  int32_t source_correction = 0;
  double fundamental_frequency = 0.0;
  int32_t poles_in_mesh = 0;
  std::vector<std::vector<int32_t>> rows;
};

void apply_frequency_rule(int32_t option, PhaseValues* v) {
  if (option >= 3) {
    // Written as a negation so that NaN is refused too; the readers test >= 0.0 the same way.
    if (!(v->fundamental_frequency > 0.0))
      fail_invalid_argument("need to set FUNDAMENTAL_FREQUENCY > 0 for dq-TP-EEC!\n");
    if (v->poles_in_mesh == 0) v->poles_in_mesh = 1;
  } else {
    // Values entered for a polyphase option are dropped here, not refused.
    v->fundamental_frequency = 0.0;
    v->poles_in_mesh = 0;
  }
}

void apply_sliding_rule(const PhaseValues& v) {
  // An absent JSON key also leaves 0, so leaving out SOURCE_CORRECTION asks for sliding motion as
  // well.
  if (v.source_correction == 0 && analysis_type.motion_sliding == 0)
    fail_invalid_argument(
        "Potential correction (SOURCE_CORRECTION = 0) of Polynomial TP-EEC needs "
        "SLIDE_MOTION=ON!\n");
}

void read_json_form(int32_t phases, PhaseValues* v) {
  const Json::Value& tp = input_json[block_name]["TP_EEC"];
  Json::Value& echo = echo_json[block_name]["TP_EEC"];
  // A value that is no integer would be passed over: refused like one out
  // of range.
  if (tp.isMember("SOURCE_CORRECTION")) {
    if (!json_int_key(tp, "SOURCE_CORRECTION", &v->source_correction) || v->source_correction < -1)
      json_block_error("SOURCE_CORRECTION");
    echo["SOURCE_CORRECTION"] = tp["SOURCE_CORRECTION"];
  }
  if (tp.isMember("FUNDAMENTAL_FREQUENCY")) {
    v->fundamental_frequency = json_expression_value(tp, "FUNDAMENTAL_FREQUENCY");
    if (!(v->fundamental_frequency >= 0.0)) json_block_error("FUNDAMENTAL_FREQUENCY");
    echo["FUNDAMENTAL_FREQUENCY"] = tp["FUNDAMENTAL_FREQUENCY"];
  }
  if (tp.isMember("NO_POLES_IN_MESH")) {
    if (!json_int_key(tp, "NO_POLES_IN_MESH", &v->poles_in_mesh) || v->poles_in_mesh < 0)
      json_block_error("NO_POLES_IN_MESH");
    echo["NO_POLES_IN_MESH"] = tp["NO_POLES_IN_MESH"];
  }
  json_int_array_2d(tp, "MAT_IDS_IN_PHASE", v->rows);
  // Has to precede the use of rows[0], which an empty table does not have. Option -3, for example,
  // needs exactly three rows.
  if (static_cast<int64_t>(v->rows.size()) != phases)
    json_fatal_error("MAT_IDS_IN_PHASE in 8_Calculation_Step keys has wrong setting.", tp);
  // The first row fixes the count; a row of another length, or an empty
  // one, would leave the phases unequal.
  const size_t per_phase = v->rows[0].size();
  for (const std::vector<int32_t>& row : v->rows)
    if (row.empty() || row.size() != per_phase)
      json_fatal_error(
          "MAT_IDS_IN_PHASE in 8_Calculation_Step keys has wrong setting: every phase needs the "
          "same number of ids, at least one.",
          tp);
  echo["MAT_IDS_IN_PHASE"] = tp["MAT_IDS_IN_PHASE"];
  apply_sliding_rule(*v);
  // Runs after the echo, which thus keeps what was entered: with option 3, NO_POLES_IN_MESH 0 is
  // echoed as 0 while v takes 1.
  apply_frequency_rule(tp_eec->option, v);
}

// The next value card with its echo; '*' cards are skipped by read_card.
void next_echoed_card() {
  std::string first;
  read_card(input_card_file, first);
  write_card_heading(card_line + "\n");
}

void read_card_form(int32_t phases, PhaseValues* v) {
  write_card_heading(
      "* NO_MAT_IDS_IN_PHASE * SOURCE_CORRECTION * FUNDAMENTAL_FREQUENCY * NO_POLES_IN_MESH *\n");
  int32_t per_phase = 0;
  read_card_values(input_card_file, "%d %d %lf %d", &per_phase, &v->source_correction,
                   &v->fundamental_frequency, &v->poles_in_mesh);
  if (per_phase < 1 || v->source_correction < -1 || v->poles_in_mesh < 0 ||
      !(v->fundamental_frequency >= 0.0))
    card_error(input_card_file);
  // Ten ids on a card at least take twenty bytes.
  refuse_count_beyond_input(input_card_file, static_cast<int64_t>(per_phase) * phases);
  Json::Value& out = input_json[block_name]["TP_EEC"];
  out["SOURCE_CORRECTION"] = v->source_correction;
  out["FUNDAMENTAL_FREQUENCY"] = v->fundamental_frequency;
  out["NO_POLES_IN_MESH"] = v->poles_in_mesh;
  apply_frequency_rule(tp_eec->option, v);
  apply_sliding_rule(*v);
  Json::Value rows(Json::arrayValue);
  for (int32_t j = 0; j < phases; ++j) {
    write_card_heading("* MAT_ID_NOS *\n");
    std::vector<int32_t> ids;
    // Each phase starts on a new card. With 23 ids per phase the cards must hold 10, 10 and 3: a
    // first card of 9 is refused as short, a last card of 4 because it makes 24.
    while (static_cast<int32_t>(ids.size()) < per_phase) {
      next_echoed_card();
      const size_t total = ids.size() + card_tokens.size();
      // Every card but the one that completes the phase holds ten ids.
      if (total > static_cast<size_t>(per_phase) ||
          (total < static_cast<size_t>(per_phase) && card_tokens.size() != 10))
        card_error(input_card_file);
      for (const std::string& token : card_tokens) {
        int32_t id = 0;
        if (!card_parse_int(token, &id) || id == 0) card_error(input_card_file);
        ids.push_back(id);
      }
    }
    Json::Value row(Json::arrayValue);
    for (int32_t id : ids) row.append(id);
    rows.append(row);
    v->rows.push_back(ids);
  }
  out["MAT_IDS_IN_PHASE"] = rows;
}

}  // namespace

int32_t read_tp_eec() {
  QVX_CHECK(tp_eec != nullptr);
  const int32_t option = tp_eec->option;
  const int32_t phases = option < 0 ? -option : option;
  PhaseValues v;
  if (is_json_input())
    read_json_form(phases, &v);
  else
    read_card_form(phases, &v);

  // A repeated read replaces the earlier record, and only once the new values have passed their
  // checks.
  free_tp_eec_option_settings();
  _TP_EEC_OPTION_SETTINGS* s = QVX_CALLOC(_TP_EEC_OPTION_SETTINGS, 1);
  tp_eec->option_settings = s;
  s->phases = phases;
  s->ids_per_phase = static_cast<int32_t>(v.rows[0].size());
  s->phase_ids = QVX_CALLOC(int32_t, static_cast<size_t>(phases) * s->ids_per_phase);
  // Row-major copy: with 3 phases of 2 ids, id 1 of phase 2 lands at 2 x 2 + 1 = 5.
  for (int32_t j = 0; j < phases; ++j)
    for (int32_t k = 0; k < s->ids_per_phase; ++k)
      s->phase_ids[static_cast<size_t>(j) * s->ids_per_phase + k] = v.rows[j][k];
  s->source_correction = v.source_correction;
  s->fundamental_frequency = v.fundamental_frequency;
  s->poles_in_mesh = v.poles_in_mesh;
  return 0;
}

void free_tp_eec_option_settings() {
  if (tp_eec == nullptr || tp_eec->option_settings == nullptr) return;
  // The phase lists hang on the record, so they go before it; the nulled pointer makes a second
  // call return at once.
  free_tp_eec_phase_lists();
  free_and_null(&tp_eec->option_settings->phase_ids);
  free_and_null(&tp_eec->option_settings);
}
