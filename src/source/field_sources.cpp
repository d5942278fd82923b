// The field-source table: records, look-up, time amplitudes and release.
#include "source/coil/source_edge_matrix.h"
#include "source/field_sources.h"

#include <cmath>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "source/scalar_sources.h"
#include "matrix/sparse_vector.h"
#include "potential/node_potentials.h"
#include "potential/unknown_list.h"
#include "source/coil/coil_source.h"
#include "property/mat_property.h"
#include "source/source_services.h"
#include "source/surface_sources.h"
#include "io/analysis_type.h"
#include "io/time_axis.h"
#include "time_function/time_function.h"

// Holds the job's sources as an array of pointers to separately allocated records and takes them
// from input to release. Records are appended first; resolve_source_time_functions then binds
// their time functions, and only after that can set_source_amplitudes give them values for a time.
// Both amplitude setters also pass the values of potential kinds on as prescribed unknowns.
// Circuit-driven sources take no value from a time function. A record's position is also its place
// in the amplitude array, so the order must not change once records are added.
_FIELD_SOURCES field_sources = {};
int32_t total_coil_elements = 0;
double region_factor = 1.0;
double region_parallel_inverse = 1.0;

const char* source_kind_name(int32_t kind) {
  // Indexed by the kind's value, so the order must follow SOURCE_KIND: SOURCE_MAGNET is 2 and
  // finds the third entry.
  static const char* const names[SOURCE_KIND_COUNT] = {
      "COIL",    "ELMCUR",  "MAGNET",  "SUFCUR", "SDEFCOIL", "PHICOIL", "DCCURR",
      "EPOTSUF", "EPOTVOL", "POTNODE", "WGMODE", "TEMPSUF",  "HEATVOL", "MPOTSUF"};
  static_assert(sizeof(names) / sizeof(names[0]) == SOURCE_KIND_COUNT, "one name per kind");
  return kind >= 0 && kind < SOURCE_KIND_COUNT ? names[kind] : "?";
}

_FIELD_SOURCE* add_field_source() {
  _FIELD_SOURCES& t = field_sources;
  // Without an array any old count or capacity is meaningless, so the table starts again from
  // empty.
  if (t.sources == nullptr) t.count = 0, t.capacity = 0;
  // The capacity goes 8, 16, 32 and so on: the ninth source doubles the array to 16.
  if (t.count == t.capacity) {
    // Only the pointer array moves; the records themselves never do.
    const int32_t capacity = t.capacity == 0 ? 8 : 2 * t.capacity;
    t.sources = static_cast<_FIELD_SOURCE**>(checked_realloc(
        t.sources, sizeof(_FIELD_SOURCE*) * static_cast<size_t>(capacity), __FILE__, __LINE__));
    // Reallocation leaves the new slots undefined; they are null until a record takes them.
    for (int32_t i = t.capacity; i < capacity; ++i) t.sources[i] = nullptr;
    t.capacity = capacity;
  }
  // The record is counted at once with every field zero, index and series_id included, so the
  // caller has to fill them in before a look-up can find it.
  _FIELD_SOURCE* source = QVX_CALLOC(_FIELD_SOURCE, 1);
  t.sources[t.count++] = source;
  return source;
}

_FIELD_SOURCE* lookup_field_source(uint32_t series_id) {
  for (int32_t i = 0; i < field_sources.count; ++i)
    if (field_sources.sources[i]->series_id == series_id) return field_sources.sources[i];
  return nullptr;
}

_FIELD_SOURCE* find_field_source(uint32_t series_id) {
  _FIELD_SOURCE* source = lookup_field_source(series_id);
  if (source == nullptr)
    fail_invalid_argument("Field source data series_no " + std::to_string(series_id) +
                          " is not found.\n");
  return source;
}

_MAT_PROPERTY* source_material(const _FIELD_SOURCE* source, const char* key, int32_t id) {
  for (int32_t i = 0; i < no_mat_ids; ++i)
    if (mat_properties[i].mat_id == id) return &mat_properties[i];
  // Reached only when no material matched. Materials 1 and 3 are listed as "1, 3" in the message.
  std::string held;
  for (int32_t i = 0; i < no_mat_ids; ++i)
    held += (i > 0 ? ", " : "") + std::to_string(mat_properties[i].mat_id);
  fail_logic_error(std::string(source_kind_name(source->kind)) + " SERIES_ID " +
                   std::to_string(source->series_id) + ": " + key + " names MAT_ID " +
                   std::to_string(id) + ", which the model lacks (its materials: MAT_ID " + held +
                   "). Give the MAT_ID of the " +
                   (source->kind == SOURCE_MAGNET ? "magnet" : "conductor") + "'s volume group.\n");
}

// Kinds whose current is given per part or by a circuit, never by a series
// time function.
static bool ignores_time_function(int32_t kind) {
  return kind == SOURCE_ELMCUR || kind == SOURCE_SDEFCOIL || kind == SOURCE_PHICOIL ||
         kind == SOURCE_DCCURR || kind == SOURCE_WGMODE;
}

// The solve takes a source's phasor A e^(j PHASE) from its time function,
// the phases of the post the function's values; for a magnet the two agree
// only when the function is that harmonic at the AC frequency. A constant
// part (the C0 1 of a static magnet) is a bias no phasor holds: the solve
// would pass it over while the post took it into the magnet's H. The
// sources of the AC electric analyses are phasors alone: any other part of
// their function would be passed over (a source without a function is 0).
static void refuse_source_without_phasor(const _FIELD_SOURCE* s) {
  const _TIME_FUNCTION* f = s->time_function;
  const bool magnet = s->kind == SOURCE_MAGNET;
  // A magnet without a time function goes on and is refused below, because a null function can
  // never count as harmonic. Any other source without one passes as zero.
  if (!magnet && f == nullptr) return;
  const _TIME_ANALYTIC* a =
      f != nullptr && f->kind == TIME_ANALYTIC ? f->parameters.analytic : nullptr;
  // Without a frequency record w is 0, which fails the w > 0 test and leads to refusal.
  const double w = frequency != nullptr ? frequency->angular_frequency : 0.0;
  // TCYCLE has to be positive here because the next step divides by it.
  bool harmonic = a != nullptr && w > 0.0 && a->C0 == 0.0 && a->C1 == 0.0 && a->C2 == 0.0 &&
                  a->C5 == 0.0 && a->C6 == 0.0 && a->TCYCLE > 0.0;
  if (harmonic) {
    // The period must match the AC frequency to 1e-9 relative: at 50 Hz that is TCYCLE 0.02. C3
    // and C4 must agree with AMPLITUDE and PHASE, so A = 2 with a phase of pi/2 needs C3 = -2 and
    // C4 = 0. The tolerance grows with |A|; a zero amplitude uses scale 1, so it does not shrink
    // to nothing.
    const double A = f->amplitude, scale = std::fabs(A) > 0.0 ? std::fabs(A) : 1.0;
    harmonic = std::fabs(2.0 * M_PI / a->TCYCLE - w) <= 1e-9 * w &&
               std::fabs(a->C3 + A * std::sin(f->phase)) <= 1e-12 * scale &&
               std::fabs(a->C4 - A * std::cos(f->phase)) <= 1e-12 * scale;
  }
  if (!harmonic && magnet)
    fail_invalid_argument("MAGNET SERIES_ID " + std::to_string(s->series_id) + ": TIME_ID " +
                          std::to_string(s->time_id) +
                          " is not a harmonic at the AC frequency. In an AC calculation a "
                          "magnet's magnetization is a phasor: give it a time function of "
                          "OPTION 2 (AMPLITUDE, PHASE); a static magnet belongs to a static or "
                          "transient analysis.\n");
  if (!harmonic)
    fail_invalid_argument(std::string(source_kind_name(s->kind)) + " SERIES_ID " +
                          std::to_string(s->series_id) + ": TIME_ID " + std::to_string(s->time_id) +
                          " is not a harmonic at the AC frequency. In the AC variant of the "
                          "electric analyses a source is a phasor: give it a time function of "
                          "OPTION 2 (AMPLITUDE, PHASE).\n");
}

void resolve_source_time_functions() {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_sources.sources[i];
    // A kind that ignores time functions gets null whatever its TIME_ID says, and a wrong id there
    // goes unnoticed because it is not looked up.
    s->time_function = ignores_time_function(s->kind) ? nullptr : find_time_function(s->time_id);
    if (s->kind == SOURCE_COIL) resolve_coil_motion(s);
    const bool ac_electric = analysis_type.analysis_ac != 0 && analysis_type.analysis_static == 0 &&
                             analysis_type.analysis_electric != 0;
    // This must follow the binding above, since the check reads time_function. Magnets are checked
    // in every run with the AC flag set, the other kinds only in the AC electric analyses.
    if ((s->kind == SOURCE_MAGNET || ac_electric) && analysis_type.analysis_ac != 0)
      refuse_source_without_phasor(s);
  }
  if (circuit_present != 0) resolve_power_supply_time_functions();
  if (network_present != 0) resolve_network_time_functions();
}

void refuse_conductor_sources_without_supply() {
  if (analysis_type.analysis_ac == 0 || analysis_type.analysis_static != 0 ||
      analysis_type.analysis_electric != 0)
    return;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_sources.sources[i];
    // WGMODE is excluded by name because ignores_time_function covers it too. What remains is
    // ELMCUR, SDEFCOIL, PHICOIL and DCCURR without a circuit, and the first one found ends the
    // loop with the failure.
    if (s->circuit_driven != 0 || s->kind == SOURCE_WGMODE || !ignores_time_function(s->kind))
      continue;
    const std::string id = std::to_string(s->series_id);
    fail_invalid_argument(std::string(source_kind_name(s->kind)) + " SERIES_ID " + id +
                          " has no current in this AC run: an AC run feeds a conductor source "
                          "through a CIRCUIT or NETWORK. Name SERIES_ID " + id +
                          " in SERIES_IDS of a CIRCUIT with a power supply (or in a NETWORK).\n");
  }
}

namespace {

// The prescribed value of a potential kind follows its amplitude.
void publish_given_value(_FIELD_SOURCE* s) {
  switch (s->kind) {
    case SOURCE_EPOTSUF:
    case SOURCE_POTNODE:
    case SOURCE_TEMPSUF:
      set_scalar_source_values(s);
      break;
    case SOURCE_MPOTSUF: {
      // Only a source with its own given unknown writes it: one without
      // shares the unknown of the source before it and must not overwrite
      // that source's value.
      const auto* data = static_cast<const _SURFACE_POTENTIAL_SOURCE*>(s->kind_data);
      const _SOURCE_SURFACE_LINK* entry = surface_potential_link(s);
      // A missing link, an empty link list or a given_potentials array that does not exist yet
      // means there is nowhere to write, so the value is skipped.
      if (data == nullptr || data->given == 0 || entry == nullptr || entry->links == nullptr ||
          entry->links->count == 0 || given_potentials == nullptr)
        break;
      // Unknowns are numbered from 1 and the array from 0: unknown 5 is written to entry 4. Only
      // the first link is used.
      given_potentials[entry->links->links[0].unknown - 1] = s->amplitude;
      break;
    }
    default:
      break;
  }
}

}  // namespace

void set_source_amplitudes(double t) {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_sources.sources[i];
    // The circuit supplies this current, so the amplitude is zero and nothing is published.
    if (s->circuit_driven != 0) {
      s->amplitude = 0.0;
      continue;
    }
    // A source without a time function is still published: a potential kind then prescribes 0
    // instead of keeping the value of an earlier call.
    s->amplitude = s->time_function == nullptr ? 0.0 : time_function_value(t, s->time_function, 0);
    publish_given_value(s);
  }
}

void set_source_amplitude_values(const double* amplitudes) {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_sources.sources[i];
    s->amplitude = amplitudes[i];
    // Unlike in set_source_amplitudes, a circuit-driven source keeps the given amplitude here, and
    // its state takes the same number as the current. Sources without a state get the amplitude
    // alone.
    if (s->circuit_driven == 0)
      publish_given_value(s);
    else if (s->state != nullptr)
      s->state->current = amplitudes[i];
  }
}

int32_t has_free_coil_source() {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_sources.sources[i];
    if (s->kind == SOURCE_COIL && s->circuit_driven == 0) return 1;
  }
  return 0;
}

int32_t count_current_sources() {
  int32_t n = 0;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const int32_t kind = field_sources.sources[i]->kind;
    // Circuit-driven sources are counted as well; only the kind decides.
    if (kind != SOURCE_MAGNET && kind != SOURCE_MPOTSUF) ++n;
  }
  return n;
}

void free_field_source(_FIELD_SOURCE* source) {
  if (source == nullptr) return;
  // The load vector and state go first because a record without kind data returns early below and
  // would otherwise keep them.
  free_sparse_vector(source->load_vector);
  source->load_vector = nullptr;
  free_and_null(&source->state);
  if (source->kind_data == nullptr) return;
  // kind_data is an untyped pointer, so kind alone selects the matching release; it must not
  // change while kind_data is held.
  switch (source->kind) {
    case SOURCE_COIL:
      free_coil_kind_data(source);
      break;
    case SOURCE_ELMCUR:
    case SOURCE_MAGNET:
    case SOURCE_SDEFCOIL:
    case SOURCE_PHICOIL:
    case SOURCE_DCCURR:
      free_conductor_kind_data(source);
      break;
    case SOURCE_SUFCUR:
      free_surface_current_source(static_cast<_SURFACE_CURRENT_SOURCE*>(source->kind_data));
      break;
    case SOURCE_WGMODE:
      free_waveguide_kind_data(source);
      break;
    case SOURCE_MPOTSUF:
      // This record is released as one plain block, so it must come from the C allocator and own
      // nothing further.
      std::free(source->kind_data);
      break;
    // EPOTSUF, EPOTVOL, POTNODE, TEMPSUF and HEATVOL end here. A new kind with a record of another
    // type needs its own case, or it would be released as a scalar one.
    default:
      free_scalar_kind_data(source);
      break;
  }
  // The record itself lives on, so the pointer is cleared to keep a second call from releasing the
  // same data again.
  source->kind_data = nullptr;
}

void free_field_sources() {
  _FIELD_SOURCES& t = field_sources;
  free_surface_source_links();
  // The flag has to be read before the table is reset below, which clears it.
  if (t.meshed_coil_present != 0) free_meshed_coil_model();
  for (int32_t i = 0; i < t.count; ++i) {
    // The contents are released before the record, whose kind and pointers are needed to find
    // them.
    free_field_source(t.sources[i]);
    free_and_null(&t.sources[i]);
  }
  free_and_null(&t.sources);
  free_and_null(&t.source_resistance);
  free_and_null(&t.coil_inductance);
  free_and_null(&t.coil_inductance_previous);
  free_and_null(&t.coil_inductance_static);
  // The reset comes after the arrays are released, since it overwrites their pointers along with
  // the count, capacity and flags. The next add_field_source then starts again with 8 slots.
  t = _FIELD_SOURCES{};
  total_coil_elements = 0;
  free_source_edge_state();
  free_coil_input_state();
  // Both factors return to their initial 1.0, so a following job does not inherit the values of
  // this one.
  region_factor = 1.0;
  region_parallel_inverse = 1.0;
}
