// The polyphase and dq corrections of the source currents and of the edge
// potentials of mesh sectors: the phase lists
// (position l of every phase holds the unknown that is the image, under the
// phase shift of its phase, of the phase-0 unknown at l), the phase matrix,
// and the correction at each cycle end.
//
// Polyphase (TP_EEC_OPTION -P): the phases lag each other by pi / P and a
// cycle spans 1 / (2P) of a period, so a periodic field maps phase j at the
// cycle start to phase j + 1 at its end and phase P - 1 to minus phase 0;
// the fixed phase matrix D (-1 below the diagonal, +1 elsewhere) makes
// -(D^T)^-1 D exactly that map, so the correction of a periodic field is
// zero. dq (TP_EEC_OPTION P >= 3): the Park transform at the fundamental
// frequency turns a balanced periodic field into constants; what changes
// over a cycle of angle h is the decaying offset, turned by -h, which the
// correction removes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/files.h"
#include "io/time_axis.h"
#include "option/time_periodic_correction.h"
#include "potential/unknown_list.h"
#include "source/field_sources.h"

namespace {

constexpr double two_pi = 6.283185307179586476925286766559;

bool current_source_kind(int32_t kind) {
  return kind == SOURCE_COIL || kind == SOURCE_ELMCUR || kind == SOURCE_SUFCUR ||
         kind == SOURCE_SDEFCOIL || kind == SOURCE_PHICOIL || kind == SOURCE_DCCURR;
}

// The source-current unknowns (0-based) of series id, in link order.
void append_source_currents(int32_t id, int32_t n, std::vector<int32_t>* list) {
  const _FIELD_SOURCE* s = find_field_source(static_cast<uint32_t>(id));
  if (!current_source_kind(s->kind))
    fail_invalid_argument("MAT_IDS_IN_PHASE of the source correction (SOURCE_CORRECTION 1) lists series " +
                          std::to_string(id) + ", a " + source_kind_name(s->kind) +
                          " source: list the series of COIL, ELMCUR, SUFCUR, SDEFCOIL, PHICOIL or "
                          "DCCURR sources.\n");
  if (s->kind == SOURCE_COIL)
    fail_logic_error(
        "The source correction of COIL series (SOURCE_CORRECTION 1: the correction of their "
        "source-edge potentials) is not available in this build.\n");
  const size_t before = list->size();
  const _UNKNOWN_LIST* coupling = s->state != nullptr ? s->state->coupling : nullptr;
  if (coupling != nullptr)
    for (uint32_t i = 0; i < coupling->count; ++i) {
      const _UNKNOWN_LINK& link = coupling->links[i];
      if (link.code == CIRCUIT_CURRENT && link.unknown >= 1 && link.unknown <= n)
        list->push_back(link.unknown - 1);
    }
  if (list->size() == before)
    fail_invalid_argument("The source correction (SOURCE_CORRECTION 1) corrects the source currents "
                          "a run solves for: series " +
                          std::to_string(id) +
                          " of MAT_IDS_IN_PHASE is not fed by a voltage-driven supply of a "
                          "CIRCUIT.\n");
}

void list_phase_matrix(const _TP_EEC_OPTION_SETTINGS* s) {
  FILE* out = check_file->stream;
  std::fputs("\npolynominal-matrix\n", out);
  for (int32_t r = 0; r < s->phases; ++r) {
    for (int32_t c = 0; c < s->phases; ++c) std::fprintf(out, "%lf   ", s->phase_matrix[r * s->phases + c]);
    std::fputc('\n', out);
  }
  std::fflush(out);
}

// Unknown at position l of phase j; -1 none.
int32_t unknown_at(const _TP_EEC_OPTION_SETTINGS* s, int32_t j, int32_t l) {
  return s->phase_lists[static_cast<size_t>(j) * s->list_length + l];
}

// Mean of c over the listed unknowns of phase j.
double phase_mean(const _TP_EEC_OPTION_SETTINGS* s, int32_t j, const double* c) {
  double sum = 0.0;
  int32_t count = 0;
  for (int32_t l = 0; l < s->list_length; ++l) {
    const int32_t u = unknown_at(s, j, l);
    if (u >= 0) sum += c[u], ++count;
  }
  return count > 0 ? sum / count : 0.0;
}

// The polarity of listed unknown u: the edge potentials of a phase's mesh
// sector may run against those of phase 0; source currents all run alike.
double polarity(const _TP_EEC_OPTION_SETTINGS* s, int32_t u) {
  return s->unknown_sign != nullptr && s->unknown_sign[u] < 0 ? -1.0 : 1.0;
}

enum SIGNED_SIDE : int32_t { SIGN_OF_SOURCE = 0, SIGN_OF_TARGET = 1 };

// c[L_j(l)] += scale D[j][k] x[L_k(l)] (transposed: D[k][j]) over all j, k, l,
// with the polarity of the unknown read (x[L_k(l)]) or of the one written.
void add_phase_products(const _TP_EEC_OPTION_SETTINGS* s, const double* x, double scale, bool transposed,
                        double* c, SIGNED_SIDE side = SIGN_OF_SOURCE) {
  const int32_t P = s->phases;
  for (int32_t j = 0; j < P; ++j)
    for (int32_t k = 0; k < P; ++k) {
      const double d = transposed ? s->phase_matrix[k * P + j] : s->phase_matrix[j * P + k];
      if (d == 0.0) continue;
      for (int32_t l = 0; l < s->list_length; ++l) {
        const int32_t uj = unknown_at(s, j, l), uk = unknown_at(s, k, l);
        if (uj < 0 || uk < 0) continue;
        c[uj] += scale * d * polarity(s, side == SIGN_OF_SOURCE ? uk : uj) * x[uk];
      }
    }
}

// The value a phase takes at its positions at a cycle end: the source
// correction's phases hold the currents of one phase at every position, so
// their mean is that phase's correction; the potential correction's
// positions are distinct edges, each with its own run-in, so each keeps its
// own value.
void settle_phase(const _TP_EEC_OPTION_SETTINGS* s, int32_t j, const double* c, double scale,
                  double* out) {
  const bool per_position = s->source_correction <= 0;
  const double a = per_position ? 0.0 : phase_mean(s, j, c) * scale;
  for (int32_t l = 0; l < s->list_length; ++l) {
    const int32_t u = unknown_at(s, j, l);
    if (u >= 0) out[u] = per_position ? c[u] * scale : a;
  }
}

bool correcting(const _TP_EEC* tp) {
  const int32_t m = tp->max_corrections, d = tp->corrections_done;
  if (m > 0 && d > m) return false;
  if (m > 0 && d < m) {
    std::fputs("   continue Simplified dq-TP-EEC\n", check_file->stream);
    return true;
  }
  if (tp->converged != 0) {
    std::fputs("   Converge Simplified dq-TP-EEC. no need to correct anymore\n", check_file->stream);
    return false;
  }
  return true;
}

// The norm test of the simplified corrections: a correction that grows more
// than 2.5-fold while small is not applied, and the correction stays off.
bool passes_norm_test(_TP_EEC* tp, double* c, int32_t n, const char* label) {
  double norm2 = 0.0;
  for (int32_t u = 0; u < n; ++u) norm2 += c[u] * c[u];
  const bool grows = tp->max_corrections == 0 && tp->last_norm > 0.0 && norm2 < 1.0 &&
                     tp->last_norm < 0.4 * norm2;
  tp->last_norm = norm2;
  std::fprintf(check_file->stream, "   Simplified %s norm2 = %e\n", label, norm2);
  std::fflush(check_file->stream);
  if (grows) {
    tp->converged = 1;
    for (int32_t u = 0; u < n; ++u) c[u] = 0.0;
  }
  return !grows;
}

// The cycle start: c from the start value x of the cycle's first step at
// time t.
void start_cycle(_TP_EEC* tp, _TP_EEC_OPTION_SETTINGS* s, double t, const double* x) {
  const int32_t n = tp->vector_length;
  double* c = tp->correction_term;
  tp->corrections_done += 1;
  // The correction applied last stays readable beside the new one.
  std::memcpy(tp->start_value_term, c, sizeof(double) * static_cast<size_t>(n));
  std::memset(c, 0, sizeof(double) * static_cast<size_t>(n));
  if (tp->option >= 3) {
    tp_eec_park_matrix(t, s->phases, s->fundamental_frequency, s->phase_matrix);
    add_phase_products(s, x, -1.0, false, c);
  } else {
    add_phase_products(s, x, -0.5, false, c);
  }
  tp->cycle_open = 1;
}

// The cycle end at time t: x += the correction; the applied change is left
// in correction_term (what post-processing and the listing add).
bool end_cycle(_TP_EEC* tp, _TP_EEC_OPTION_SETTINGS* s, double t, double* x) {
  const int32_t n = tp->vector_length, P = s->phases;
  double* c = tp->correction_term;
  if (tp->option <= -2) {
    add_phase_products(s, x, -0.5, true, c);
    for (int32_t j = 0; j < P; ++j) settle_phase(s, j, c, 1.0, c);
    if (!passes_norm_test(tp, c, n, "TP-EEC")) return false;
    // c is the correction of the sign-aligned phases; x takes it with each
    // unknown's own polarity.
    if (s->unknown_sign != nullptr)
      for (int32_t u = 0; u < n; ++u)
        if (s->unknown_sign[u] < 0) c[u] = -c[u];
    for (int32_t u = 0; u < n; ++u) x[u] += c[u];
    return true;
  }
  tp_eec_park_matrix(t, P, s->fundamental_frequency, s->phase_matrix);
  add_phase_products(s, x, 1.0, false, c);
  // c now holds the change of the dq components over the cycle, an offset
  // turned by -h: d changes by h q and q by -h d.
  const int32_t pairs = P - P % 2;
  const double h = tp->period_steps * two_pi * s->fundamental_frequency * step_groups[0].delta_time;
  double* dq = s->dq_work;
  for (int32_t j = 0; j < pairs; ++j) settle_phase(s, j, c, 1.0 / h, dq);
  for (int32_t k = 0; k < pairs; ++k) {
    const int32_t partner = k % 2 == 0 ? k + 1 : k - 1;
    const double sign = k % 2 == 0 ? 1.0 : -1.0;
    for (int32_t l = 0; l < s->list_length; ++l) {
      const int32_t u = unknown_at(s, k, l), v = unknown_at(s, partner, l);
      if (u >= 0 && v >= 0) c[u] = sign * dq[v];
    }
  }
  if (!passes_norm_test(tp, c, n, "dq-TP-EEC")) return false;
  // Back to the phases: the change added to x is D^T c.
  std::memset(dq, 0, sizeof(double) * static_cast<size_t>(n));
  add_phase_products(s, c, 1.0, true, dq, SIGN_OF_TARGET);
  for (int32_t u = 0; u < n; ++u) x[u] += dq[u];
  std::memcpy(c, dq, sizeof(double) * static_cast<size_t>(n));
  return true;
}

}  // namespace

void tp_eec_park_matrix(double t, int32_t phases, double frequency, double* D) {
  std::memset(D, 0, sizeof(double) * static_cast<size_t>(phases) * phases);
  const double b = std::sqrt(2.0 / phases);
  for (int32_t i = 0; i < phases; ++i) {
    const double theta = two_pi * frequency * t - two_pi * i / phases;
    D[i] = b * std::cos(theta);
    D[phases + i] = -b * std::sin(theta);
    if (phases == 3) D[2 * phases + i] = std::sqrt(1.0 / 3.0);
  }
}

void tp_eec_setup_phase_lists(int32_t n) {
  _TP_EEC_OPTION_SETTINGS* s = tp_eec->option_settings;
  QVX_CHECK(s != nullptr && s->source_correction >= 1);
  free_tp_eec_phase_lists();
  const int32_t P = s->phases;
  std::vector<std::vector<int32_t>> lists(static_cast<size_t>(P));
  for (int32_t j = 0; j < P; ++j)
    for (int32_t k = 0; k < s->ids_per_phase; ++k)
      append_source_currents(s->phase_ids[static_cast<size_t>(j) * s->ids_per_phase + k], n,
                             &lists[static_cast<size_t>(j)]);
  const size_t length = lists[0].size();
  for (const std::vector<int32_t>& list : lists)
    if (list.size() != length) fail_logic_error("elements in properties are not polynominal.");
  std::fprintf(check_file->stream, "polynomial source\n %d   %d\n", s->ids_per_phase,
               static_cast<int32_t>(length));
  std::fflush(check_file->stream);
  tp_eec_store_phase_lists(lists, n);
}

void tp_eec_store_phase_lists(const std::vector<std::vector<int32_t>>& lists, int32_t n) {
  _TP_EEC_OPTION_SETTINGS* s = tp_eec->option_settings;
  const int32_t P = s->phases;
  const size_t length = lists[0].size();
  s->list_length = static_cast<int32_t>(length);
  s->phase_lists = int_calloc(static_cast<size_t>(P) * length + 1, __FILE__, __LINE__);
  // An unknown listed twice in one phase is corrected once, at its first
  // position.
  std::vector<uint8_t> listed;
  for (int32_t j = 0; j < P; ++j) {
    listed.assign(static_cast<size_t>(n > 0 ? n : 0), 0);
    for (size_t l = 0; l < length; ++l) {
      int32_t u = lists[static_cast<size_t>(j)][l];
      if (u >= 0) {
        QVX_CHECK(u < n);
        if (listed[static_cast<size_t>(u)] != 0)
          u = -1;
        else
          listed[static_cast<size_t>(u)] = 1;
      }
      s->phase_lists[static_cast<size_t>(j) * length + l] = u;
    }
  }
  s->phase_matrix = double_calloc(static_cast<size_t>(P) * P, __FILE__, __LINE__);
  if (tp_eec->option == 3 && P == 3) {
    tp_eec_park_matrix(0.0, P, 1.0, s->phase_matrix);
  } else {
    for (int32_t r = 0; r < P; ++r)
      for (int32_t c = 0; c < P; ++c) s->phase_matrix[r * P + c] = c < r ? -1.0 : 1.0;
  }
  list_phase_matrix(s);
  s->dq_work = double_calloc(static_cast<size_t>(n > 0 ? n : 1), __FILE__, __LINE__);
}

int32_t tp_eec_phase_after_step(int32_t step, double t, double dt, const double* x_start, double* x) {
  _TP_EEC* tp = tp_eec;
  _TP_EEC_OPTION_SETTINGS* s = tp->option_settings;
  const int32_t n = tp->vector_length;
  double* c = tp->correction_term;
  if (tp->steps_in_period == 0 && tp->converged == 0 && correcting(tp)) start_cycle(tp, s, t - dt, x_start);
  tp->steps_in_period += 1;
  tp_eec_keep_back_solution(x);
  if (tp->steps_in_period < tp->period_steps) return 0;

  tp->steps_in_period = 0;
  const bool open = tp->cycle_open != 0;
  tp->cycle_open = 0;
  if (!open || !correcting(tp)) {
    std::memset(c, 0, sizeof(double) * static_cast<size_t>(n));
    return 0;
  }
  const bool applied = end_cycle(tp, s, t, x);
  // The roll-back adds the change of the phases' field, the offset that
  // stays alike over the few steps back, to the solution kept N_BACK steps
  // before the cycle end; the steps after it, not stored yet, are solved
  // again (from that solution alone when the norm test kept the
  // correction back).
  if (tp->back_steps != 0) return tp_eec_roll_back(step, c, x);
  if (!applied) return 0;
  write_tp_eec_correction(step, c, n);
  return 1;
}

void free_tp_eec_phase_lists() {
  if (tp_eec == nullptr || tp_eec->option_settings == nullptr) return;
  _TP_EEC_OPTION_SETTINGS* s = tp_eec->option_settings;
  free_and_null(&s->phase_lists);
  free_and_null(&s->phase_matrix);
  free_and_null(&s->dq_work);
  free_and_null(&s->unknown_sign);
  s->list_length = 0;
}
