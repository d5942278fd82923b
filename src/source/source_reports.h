// Source reports of each output step: the Sources listing (with the Power
// Sources of a CIRCUIT) and the Joule losses of the resistive sources
// (ELMCUR, SDEFCOIL, PHICOIL, DCCURR), instantaneous, averaged over steps
// or over one AC cycle, with the per-element Joule heat the post files
// take. Every listed row also goes into "output.json"; the listing of a
// report is written whole before its rows are added to the document.
#pragma once

#include <cstdint>

struct _AC_SOLUTION_DATA;
struct _FIELD_SOURCE;

// Current-carrying kinds, and a COIL without time function (driven by a
// circuit), list their circuit state; the others their amplitude.
bool source_lists_circuit_state(const _FIELD_SOURCE* s);

// "***  Sources  ***" to "output": per source its series id and circuit
// state (current, voltage, flux) for the current-carrying kinds and a COIL
// without time function, else its amplitude; "%16.8e" with WIDE.
void print_sources_table();

// joule_loss of every resistive source (and DCCURR sub-region) += the
// instantaneous loss at the present state.
void accumulate_source_joule_loss();

// Resets, accumulates and lists the instantaneous losses; nothing is
// printed when no resistive source has a non-zero loss.
void print_source_joule_loss();

// heat[e] += the instantaneous Joule heat of volume element e (then thin
// conductors, then shell-coil elements), adding into the sources' losses.
void add_source_joule_heat(double* heat);

// joule_loss := 0 for every source.
void clear_source_joule_loss();

// Lists joule_loss x factor of the resistive sources with a loss (averages
// over steps); no sub-region rows.
void print_source_joule_loss_scaled(double factor);

// Cycle-average Joule heat per element of an AC solution (entries without
// a contribution keep their value), adding into the sources' losses.
void source_joule_heat_cycle(double* heat, const _AC_SOLUTION_DATA* ac);

// Resets and computes the one-cycle average losses (as
// source_joule_heat_cycle); returns their sum.
double source_joule_loss_cycle_average(double* heat, const _AC_SOLUTION_DATA* ac);
// Lists the one-cycle average losses computed last.
void print_source_joule_loss_cycle_average();

// The sum of the losses the sources' tables list (the resistive sources'
// joule_loss as they stand), times factor.
double listed_source_joule_loss(double factor);
