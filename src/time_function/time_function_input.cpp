// Reader of block "18_Time_Function": one entry per time function, TIME_ID, OPTION and the
// data of its kind, from the JSON document or from cards, echoed in both modes.
#include "time_function/time_function_input.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/release_number.h"
#include "parser/formula.h"
#include "time_function/motion_services.h"
#include "time_function/time_function.h"

namespace {

// Fills the time-function table from the input, either a JSON document or a card file.
// read_time_functions empties the table, appends one record per entry, lets read_identity set its
// id and option, and hands it to the reader for that option. Each reader checks its data, builds
// the parameter record and writes an echo entry; in card mode that entry becomes part of the
// converted document. The card branches share the card_values scratch buffers, so values are
// copied out before later cards overwrite them. The error helpers are relied on not to return.
constexpr const char* BLOCK = "18_Time_Function";
constexpr double PI = 3.141592653589793;
// From this input release on, OPTION 2 in an AC analysis runs at the AC frequency.
constexpr double AC_FREQUENCY_RELEASE = 7.9;

// Where the data of one entry comes from and where its echo goes.
struct EntryIo {
  bool json;
  const Json::Value* input;  // JSON mode: the entry of the document
  Json::Value* echo;         // JSON mode: echo entry; card mode: the converted entry
};

// Used in the card branches only. The heading goes to the card echo file when one is open,
// otherwise to the check output.
void write_heading(const char* text) {
  if (card_echo_file != nullptr) {
    std::fputs(text, card_echo_file);
  } else {
    write_check_message(text);
  }
}

// The accepted options are 0 to 4 and 11. Option 2 has no kind of its own: read_harmonic turns it
// into an analytic function.
bool is_option(int32_t option) { return (option >= 0 && option <= 4) || option == 11; }

// An optional real of a JSON entry: its value, or fallback when absent.
double optional_value(const Json::Value& entry, const char* key, double fallback) {
  return entry.isMember(key) ? json_expression_value(entry, key) : fallback;
}

// Copies the member as it was given, not the evaluated number, and leaves an absent key out of the
// echo.
void copy_present(const Json::Value& entry, Json::Value* echo, const char* key) {
  if (entry.isMember(key)) (*echo)[key] = entry[key];
}

// ---- OPTION 0: analytic ----

void read_analytic(_TIME_FUNCTION* f, const EntryIo& io) {
  // The order fixes the indices into v: 0 to 6 are the coefficients, 7 is TEXP, 8 is TCYCLE and 9
  // is PHASE4.
  static const char* const keys[10] = {"C0", "C1", "C2",   "C3",     "C4",
                                       "C5", "C6", "TEXP", "TCYCLE", "PHASE4"};
  double v[10] = {};
  if (io.json) {
    const Json::Value& entry = *io.input;
    if (!entry.isMember("C0")) json_fatal_error(" No C0 keys found.", entry);
    for (int k = 0; k < 7; ++k) v[k] = optional_value(entry, keys[k], 0.0);
    if (!entry.isMember("TEXP")) json_fatal_error(" No C0 keys found.", entry);
    for (int k = 7; k < 10; ++k) v[k] = optional_value(entry, keys[k], 0.0);
    // An absent optional key is echoed as null.
    for (const char* key : keys) (*io.echo)[key] = entry.get(key, Json::Value());
  } else {
    double* r = card_values.reals;
    write_heading("*   C0    *   C1    *   C2    *   C3     *   C4     *  C5    *   C6    *\n");
    read_card_values(input_card_file, "%lf %lf %lf %lf %lf %lf %lf", &r[0], &r[1], &r[2], &r[3],
                     &r[4], &r[5], &r[6]);
    for (int k = 0; k < 7; ++k) v[k] = r[k];
    write_heading("*  TEXP   *   TCYCLE  *    PHASE4   *\n");
    read_card_values(input_card_file, "%lf %lf%lf", &r[7], &r[8], &r[9]);
    // Zero passes here; the check further down refuses it only when a term in use divides by it.
    if (r[7] < 0.0 || r[8] < 0.0) card_error(input_card_file);
    for (int k = 7; k < 10; ++k) v[k] = r[k];
    // Echoed before the phase is folded in, so the converted entry keeps C3 and C4 as given and
    // PHASE4 in degrees.
    for (int k = 0; k < 10; ++k) (*io.echo)[keys[k]] = v[k];
  }
  const double C3 = v[3], C4 = v[4], TEXP = v[7], TCYCLE = v[8];
  // A term that divides by TEXP or TCYCLE needs it non-zero.
  const bool uses_texp = v[2] != 0.0 || v[5] != 0.0 || v[6] != 0.0;
  // Testing C3 and C4 before the phase shift is enough, since rotating a pair of zeros leaves
  // zeros.
  const bool uses_tcycle = C3 != 0.0 || C4 != 0.0 || v[5] != 0.0 || v[6] != 0.0;
  if ((uses_texp && TEXP == 0.0) || (uses_tcycle && TCYCLE == 0.0)) {
    // Card input stops here, so the JSON error below is reached only in JSON mode. It names TEXP
    // first when both periods are missing.
    if (!io.json) card_error(input_card_file);
    json_block_error(uses_texp && TEXP == 0.0 ? "TEXP" : "TCYCLE");
  }
  _TIME_ANALYTIC* a = QVX_CALLOC(_TIME_ANALYTIC, 1);
  a->C0 = v[0];
  a->C1 = v[1];
  a->C2 = v[2];
  a->C5 = v[5];
  a->C6 = v[6];
  a->TEXP = TEXP;
  a->TCYCLE = TCYCLE;
  // PHASE4 is given in degrees. With C3 = 0, C4 = 2 and PHASE4 = 90, the stored pair becomes C3 =
  // -2 and C4 = 0, as 2 cos(wt + 90 deg) equals -2 sin(wt).
  const double phi = v[9] * PI / 180.0;
  a->PHASE4 = phi;
  // Takes C4 as given, not the rotated one: the phase is stored separately for the AC form, and
  // the rotated value would count it twice.
  f->amplitude = C4;
  // A period of 0 is legal when no periodic term is in use, so the frequency becomes 0 instead of
  // a division by zero.
  f->angular_frequency = TCYCLE == 0.0 ? 0.0 : 2.0 * PI / TCYCLE;
  f->phase = phi;
  // Shift the harmonic pair by the phase: C3 sin(wt + phi) + C4 cos(wt + phi).
  a->C3 = C3 * std::cos(phi) - C4 * std::sin(phi);
  // Uses the local C3 and C4; reading a->C3 here would pick up the value already rotated on the
  // line before.
  a->C4 = C3 * std::sin(phi) + C4 * std::cos(phi);
  f->parameters.analytic = a;
}

// ---- OPTION 1: table ----

void read_table(_TIME_FUNCTION* f, const EntryIo& io) {
  std::vector<double> times, values;
  double cycle = 0.0;
  if (io.json) {
    const Json::Value& entry = *io.input;
    json_double_array(entry, "TIME", times);
    json_double_array(entry, "VALUE", values);
    if (times.empty() || values.empty()) json_fatal_error(" No TIME, VALUE keys found.", entry);
    // A table needs a segment, and a value for every time.
    if (times.size() < 2) json_block_error("TIME");
    // Surplus values are tolerated: the point count comes from TIME, so 3 times with 5 values use
    // the first 3.
    if (values.size() < times.size()) json_block_error("VALUE");
    if (entry.isMember("CYCLE")) {
      cycle = json_expression_value(entry, "CYCLE");
      // Written as a negated comparison so that NaN is refused along with negative periods.
      if (!(cycle >= 0.0)) json_block_error("CYCLE");
    }
    copy_present(entry, io.echo, "TIME");
    copy_present(entry, io.echo, "VALUE");
    copy_present(entry, io.echo, "CYCLE");
  } else {
    write_heading("* NO_TIME_POINTS * CYCLE *\n");
    read_card_values(input_card_file, "%d %lf", &card_values.ints[0], &card_values.reals[0]);
    const int32_t points = card_values.ints[0];
    cycle = card_values.reals[0];
    if (points < 2 || cycle < 0.0) card_error(input_card_file);
    write_heading("*   Time (sec)   *   Value  *\n");
    Json::Value time_array(Json::arrayValue), value_array(Json::arrayValue);
    for (int32_t k = 0; k < points; ++k) {
      read_card_values(input_card_file, "%lf %lf", &card_values.reals[1], &card_values.reals[2]);
      times.push_back(card_values.reals[1]);
      values.push_back(card_values.reals[2]);
      time_array.append(card_values.reals[1]);
      value_array.append(card_values.reals[2]);
    }
    (*io.echo)["CYCLE"] = cycle;
    (*io.echo)["TIME"] = time_array;
    (*io.echo)["VALUE"] = value_array;
  }
  const int32_t count = static_cast<int32_t>(times.size());
  _TIME_TABLE* table = QVX_CALLOC(_TIME_TABLE, 1);
  // Attached before its arrays are allocated. The kind is already set, so free_time_functions can
  // release a table whose reading stops partway.
  f->parameters.table = table;
  table->point_count = count;
  table->times = double_calloc(static_cast<size_t>(count), __FILE__, __LINE__);
  table->values = double_calloc(static_cast<size_t>(count), __FILE__, __LINE__);
  for (int32_t k = 0; k < count; ++k) {
    table->times[k] = times[static_cast<size_t>(k)];
    table->values[k] = values[static_cast<size_t>(k)];
  }
  table->CYCLE = cycle;
  double smallest = 1e10;
  for (int32_t k = 0; k + 1 < count; ++k) {
    const double d = table->times[k + 1] - table->times[k];
    // Zero steps mark jumps and are skipped, or the epsilon would be 0 and the two sides of a jump
    // could not be told apart. Times 0, 0.5, 0.5, 2 give 0.5, hence an epsilon of 5e-11 and a
    // lookup shift of 2.5e-11.
    if (d != 0.0 && d < smallest) smallest = d;
  }
  table->time_epsilon = smallest * 1e-10;
}

// ---- OPTION 2: amplitude, period and phase ----

void read_harmonic(_TIME_FUNCTION* f, const EntryIo& io) {
  double amplitude = 0.0, tcycle = 0.0, phase = 0.0;
  if (io.json) {
    const Json::Value& entry = *io.input;
    if (!entry.isMember("AMPLITUDE")) json_fatal_error(" No AMPLITUDE keys found.", entry);
    amplitude = json_expression_value(entry, "AMPLITUDE");
    // An absent TCYCLE stays 0, which serves below as the mark for not given; a TCYCLE that is
    // present must be positive.
    if (entry.isMember("TCYCLE")) {
      tcycle = json_expression_value(entry, "TCYCLE");
      if (!(tcycle > 0.0)) json_block_error("TCYCLE");
    }
    phase = optional_value(entry, "PHASE", 0.0);
    copy_present(entry, io.echo, "AMPLITUDE");
    copy_present(entry, io.echo, "TCYCLE");
    copy_present(entry, io.echo, "PHASE");
  } else {
    double* r = card_values.reals;
    write_heading("*  AMPLITUDE   *  TCYCLE(s)   *   PHASE(deg)  *\n");
    read_card_values(input_card_file, "%lf %lf %lf", &r[0], &r[1], &r[2]);
    // Cards have no way to leave the period out, so it must be positive even when the AC frequency
    // replaces it below.
    if (!(r[1] > 0.0)) card_error(input_card_file);
    amplitude = r[0];
    tcycle = r[1];
    phase = r[2];
    (*io.echo)["AMPLITUDE"] = amplitude;
    (*io.echo)["TCYCLE"] = tcycle;
    (*io.echo)["PHASE"] = phase;
  }
  double w;
  // On this path a TCYCLE from the input is echoed but has no effect on the function.
  if (analysis_type.analysis_ac != 0 && input_release_number >= AC_FREQUENCY_RELEASE) {
    w = ac_angular_frequency();
  } else {
    // Without the AC frequency the period must be given.
    if (tcycle == 0.0) json_block_error("TCYCLE");
    w = 2.0 * PI / tcycle;
  }
  const double phi = phase * PI / 180.0;
  f->amplitude = amplitude;
  f->angular_frequency = w;
  f->phase = phi;
  _TIME_ANALYTIC* a = QVX_CALLOC(_TIME_ANALYTIC, 1);
  // Expands amplitude cos(wt + phi) into the sine and cosine pair that analytic_value evaluates:
  // amplitude 10 and PHASE 30 give C3 = -5 and C4 = 8.66.
  a->C3 = -amplitude * std::sin(phi);
  a->C4 = amplitude * std::cos(phi);
  // Derived from w rather than from the input, so the time-domain function and the AC description
  // run at the same frequency.
  a->TCYCLE = 2.0 * PI / w;
  f->parameters.analytic = a;
  // read_identity stored kind 2, which the evaluation switches do not handle; this makes the
  // record an ordinary analytic one.
  f->kind = TIME_ANALYTIC;
}

// ---- OPTION 4: link with the outside circuit simulator ----

void read_psim_link(_TIME_FUNCTION* f, const EntryIo& io) {
  int32_t psim_in = 0, psim_out = 0;
  if (io.json) {
    const Json::Value& entry = *io.input;
    if (!entry.isMember("PSIM")) json_fatal_error("No PSIM key found.", entry);
    const Json::Value& psim = entry["PSIM"];
    // isObject comes first because isMember may only be asked of an object or null. A value of
    // another type than integer counts as missing.
    const bool has_in = psim.isObject() && psim.isMember("PSIM_IN") && psim["PSIM_IN"].isInt();
    if (has_in && psim["PSIM_IN"].asInt() < 1) json_block_error("PSIM_IN");
    const bool has_out = psim.isObject() && psim.isMember("PSIM_OUT") && psim["PSIM_OUT"].isInt();
    // PSIM_OUT may be 0, meaning no output signal, but the key itself is still required.
    if (has_out && psim["PSIM_OUT"].asInt() < 0) json_block_error("PSIM_OUT");
    if (!has_in || !has_out) json_fatal_error(" No PSIM_IN or PSIM_OUT keys found.", entry);
    psim_in = psim["PSIM_IN"].asInt();
    psim_out = psim["PSIM_OUT"].asInt();
    (*io.echo)["PSIM"]["PSIM_IN"] = psim["PSIM_IN"];
    (*io.echo)["PSIM"]["PSIM_OUT"] = psim["PSIM_OUT"];
  } else {
    write_heading("* PSIM_ID * PSIM_OUT_ID \n");
    read_card_values(input_card_file, "%d %d", &card_values.ints[0], &card_values.ints[1]);
    psim_in = card_values.ints[0];
    psim_out = card_values.ints[1];
    if (psim_in < 1 || psim_out < 0) card_error(input_card_file);
    (*io.echo)["PSIM"]["PSIM_IN"] = psim_in;
    (*io.echo)["PSIM"]["PSIM_OUT"] = psim_out;
  }
  _TIME_PSIM_LINK* link = QVX_CALLOC(_TIME_PSIM_LINK, 1);
  link->PSIM_IN = psim_in;
  link->PSIM_OUT = psim_out;
  f->parameters.psim = link;
  // The totals cover the whole table: two links, one of them with PSIM_OUT 0, add 2 inputs and 1
  // output. read_dynamic_motion adds to the same counts.
  ++time_functions.psim_input_links;
  if (psim_out != 0) ++time_functions.psim_output_links;
  psim_coupling = 1;
}

// ---- OPTION 11: formula ----

void read_formula(_TIME_FUNCTION* f, const EntryIo& io) {
  if (io.json) {
    const Json::Value& entry = *io.input;
    const std::string text = entry.isMember("MATH_EQ") ? json_text_form(entry["MATH_EQ"]) : "";
    // The variable name must stay "t", since time_function_derivative differentiates by that name.
    f->parameters.formula =
        parse_function_definition_text(text.c_str(), "t", nullptr, nullptr, nullptr);
    copy_present(entry, io.echo, "MATH_EQ");
  } else {
    write_heading("* FUNCTION f(t) * t(sec) *\n");
    int32_t lines_read = 0;
    f->parameters.formula = parse_function_definitions(input_card_file, "t", nullptr, nullptr,
                                                       nullptr, &lines_read, io.echo, "MATH_EQ");
    // The parser takes its lines from the file itself and reports how many, so the card counter is
    // moved on here to keep step with the file.
    input_card_file->card_counter += lines_read;
  }
}

// TIME_ID and OPTION of entry i; returns the option.
int32_t read_identity(_TIME_FUNCTION* f, const EntryIo& io) {
  int32_t time_id = 0, option = 0;
  if (io.json) {
    const Json::Value& entry = *io.input;
    if (!entry.isObject()) json_fatal_error(" No TIME_ID keys found.", entry);
    const bool has_id = entry.isMember("TIME_ID") && entry["TIME_ID"].isInt();
    // An integer out of range is reported under its own key, before the general error for a
    // missing or non-integer member.
    if (has_id && entry["TIME_ID"].asInt() < 1) json_block_error("TIME_ID");
    const bool has_option = entry.isMember("OPTION") && entry["OPTION"].isInt();
    if (has_option && !is_option(entry["OPTION"].asInt())) json_block_error("OPTION");
    if (!has_id || !has_option) json_fatal_error(" No TIME_ID keys found.", entry);
    time_id = entry["TIME_ID"].asInt();
    option = entry["OPTION"].asInt();
    (*io.echo)["TIME_ID"] = entry["TIME_ID"];
    (*io.echo)["OPTION"] = entry["OPTION"];
  } else {
    write_heading("* TIME_ID * OPTION *\n");
    read_card_values(input_card_file, "%d %d", &card_values.ints[0], &card_values.ints[1]);
    time_id = card_values.ints[0];
    option = card_values.ints[1];
    if (time_id < 1 || !is_option(option)) card_error(input_card_file);
    (*io.echo)["TIME_ID"] = time_id;
    (*io.echo)["OPTION"] = option;
  }
  f->time_id = time_id;
  // Set before the parameters are read, because free_time_functions picks the union member by kind
  // if reading stops later.
  f->kind = option;
  return option;
}

}  // namespace

void read_time_functions() {
  // A job starts from an empty table, also after an earlier job in this process failed.
  free_time_functions(&time_functions.time_function_count);
  clear_dynamic_motions();
  const bool json = is_json_input();
  Json::Value& root = input_json_root();
  int32_t count = 0;
  int32_t loop_points = 0;
  if (json) {
    if (!root.isObject() || !root.isMember(BLOCK))
      json_fatal_error(" No 18_Time_Function keys found.", root);
    if (!root[BLOCK].isArray()) json_key_error("%s is not array.", BLOCK);
    count = static_cast<int32_t>(root[BLOCK].size());
  } else {
    write_heading("* NO_DATA *\n");
    read_card_values(input_card_file, "%d %d", &card_values.ints[0], &card_values.ints[1]);
    count = card_values.ints[0];
    loop_points = card_values.ints[1];
    if (count < 1) card_error(input_card_file);
  }
  // The loop-current functions are appended first, so they precede the entries of the block in the
  // array.
  if (loop_points != 0) read_iter_currents(loop_points);
  // Must come before the loop, whose link and motion readers raise these counts.
  time_functions.psim_input_links = 0;
  time_functions.psim_output_links = 0;

  Json::Value entries(Json::arrayValue);
  for (int32_t i = 0; i < count; ++i) {
    // Taken from the table and not from i: after three loop-current functions, entry 0 is stored
    // at index 3.
    const int32_t index = time_functions.time_function_count;
    add_time_function();
    // Refers to the element inside entries, so the readers fill the echo in place and the block is
    // stored once at the end.
    Json::Value& echo = entries.append(Json::Value(Json::objectValue));
    const Json::Value* input = json ? &root[BLOCK][static_cast<Json::ArrayIndex>(i)] : nullptr;
    const EntryIo io{json, input, &echo};
    // Records move while the table grows: reach this one by its index.
    _TIME_FUNCTION* f = &time_functions.functions[index];
    switch (read_identity(f, io)) {
      case 0:
        read_analytic(f, io);
        break;
      case 1:
        read_table(f, io);
        break;
      case 2:
        read_harmonic(f, io);
        break;
      case 3: {
        // read_dynamic_motion stores card values into its input member, so in card mode that is
        // the converted entry itself, and the separate echo goes to a scratch value that is
        // dropped.
        Json::Value& input_member =
            json ? root[BLOCK][static_cast<Json::ArrayIndex>(i)]["DYNAMIC"] : echo["DYNAMIC"];
        Json::Value echo_scratch;
        Json::Value& echo_member = json ? echo["DYNAMIC"] : echo_scratch;
        _DYNAMIC_MOTION* motion = read_dynamic_motion(input_member, echo_member);
        // Stored before the check below can end the job, so the record is already owned by the
        // table and free_time_functions can release it.
        time_functions.functions[index].parameters.dynamic = motion;
        // Without a motion to move, the equation of motion is never stepped and the
        // function would stay at INITIAL_POSITION.
        if (analysis_type.motion_present == 0)
          fail_invalid_argument(
              "ERROR: time function TIME_ID " +
              std::to_string(time_functions.functions[index].time_id) +
              " is DYNAMIC (OPTION 3): its position follows the equation of motion of a part "
              "moved by block \"19_Motion\", and this job has no motion. Give the motion or "
              "use another OPTION.\n");
        break;
      }
      case 4:
        read_psim_link(f, io);
        break;
      // Only option 11 arrives here, as read_identity has refused values outside the accepted set.
      default:
        read_formula(f, io);
        break;
    }
  }
  // JSON input is left in place and its echo goes to the echo document; card input has no such
  // block yet, so the converted entries become it.
  if (json)
    echo_json[BLOCK] = entries;
  else
    root[BLOCK] = entries;
}
