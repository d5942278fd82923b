// The material-law callbacks that other subsystems supply (vector curves,
// temperature dependence, hysteresis, magnets), and the magnetization of
// MAGNET sources that a linear magnet region subtracts. The argument list
// is the one of MAGNETIC_LAW (property/magnetic_property.h).
#pragma once

#include <json/json.h>

#include <cstdint>

#include "property/magnetic_property.h"

void aniso2d_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v,
                          double w, double H[3], double* tensor);
void aniso2d_h_and_reluctivity(const double B[3], const _V_ELEMENT* element, double u, double v,
                               double w, double H[3], double* nu);
void aniso2d_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                            double w, double H[3], double* coenergy);
void tdep_bh_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v,
                          double w, double H[3], double* tensor);
void tdep_bh_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                            double w, double H[3], double* coenergy);
// Post-processing of Jiles-Atherton materials: H and B . H less the energy
// of the history, from the loaded states (property/jiles_atherton_state.h).
void jiles_atherton_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u,
                                   double v, double w, double H[3], double* coenergy);

// Post-processing of play-model materials: H and B . H less the energy of
// the history, from the loaded states (property/play_model_state.h).
void play_model_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                               double w, double H[3], double* coenergy);

// The payload size of the kinds whose records another subsystem defines
// (6 Jiles-Atherton, 7 play model, 8 nonlinear magnet, 9 temperature-
// dependent magnet), and their callbacks; a kind this build lacks ends the
// job naming it.
size_t hysteresis_or_magnet_payload_size(int32_t kind);
void hysteresis_or_magnet_callbacks(int32_t kind, _MAGNETIC_PROPERTY* property);
void free_hysteresis_or_magnet_payload(_MAGNETIC_PROPERTY* property);

// Bp -= the magnetization (times its source amplitude) of every MAGNET
// source entry bound to the element's material, in global components.
void subtract_magnet_magnetization(const _V_ELEMENT* element, double u, double v, double w,
                                   double Bp[3]);

// Readers of other subsystems that the material block calls: a whole
// material of an electric or thermal analysis, and the iron-loss
// coefficients of a magnetic one (code 1 or 2 per axis set).
void read_electric_property(_MAT_PROPERTY* material, const Json::Value& input, Json::Value& echo);
void read_thermal_property(_MAT_PROPERTY* material, const Json::Value& input, Json::Value& echo);
void read_iron_loss_property(_MAGNETIC_PROPERTY* property, int32_t code, const Json::Value& input,
                             Json::Value& echo);

