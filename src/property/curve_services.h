// What the material laws use of the curve tables: the look-ups by id and
// the evaluations of one B-H curve. The curve subsystem owns the records;
// a material only points at them once its curve ids are resolved.
//
// Vectors are three doubles in global components, tensors nine doubles row
// by row. Every evaluation is re-entrant and allocates nothing.
#pragma once

#include <json/json.h>

#include <cstdint>

// The B-H and vector curve tables with their look-ups and evaluations.
#include "property/bh_curve.h"
#include "property/bh_curve_2d.h"
#include "property/magnetic_property.h"
#include "property/temperature_depend/temperature_dependent_nonlinear.h"

// Releases the curve tables of the job (B-H, vector and conductivity
// curves); called by free_material_tables.
void free_curve_tables();

// The curve sections of block 20, each reading count curves from its JSON
// member (input, echo) or, in card input, from the next cards: B-H curves
// into the table of find_bh_curve, temperature-dependent sets, vector
// curves, magnet curves, temperature-dependent magnet sets; magnetization
// curves with their own count.
void read_bh_curve_section(int32_t count, const Json::Value& input, Json::Value& echo);
void read_bh_curves_2d(int32_t count, Json::Value& input_document, Json::Value& echo_document);
void read_magnet_bh_curves(int32_t count, Json::Value& input_document,
                           Json::Value& echo_document);
void read_temperature_dependent_magnet_curves(int32_t count, const Json::Value& input,
                                              Json::Value& echo);
void read_magnetization_curves(Json::Value& input_document, Json::Value& echo_document);

// Curve-id resolution of the kinds whose curves other subsystems own.
void resolve_temperature_dependent_bh_curve(_TDEP_BH_REF* reference);
void update_nonlinear_impedances(double angular_frequency);
