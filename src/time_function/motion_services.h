// What the time functions use of the motion and coupling subsystem and of the release and
// AC-frequency records. Defined by their own subsystems; until those are built the job ends
// with a logic error naming what is missing whenever one of them is needed.
#pragma once

#include <json/value.h>

#include <cstdint>

struct _DYNAMIC_MOTION;

// Reads the dynamic-motion data of a time-function entry's "DYNAMIC" member (in card mode
// from the card file, storing the values into input_member), copies the keys into
// echo_member, counts its coupling signals into the link counts of time_functions and appends
// the record to the list of dynamic motions.
_DYNAMIC_MOTION* read_dynamic_motion(Json::Value& input_member, Json::Value& echo_member);

// Card input: reads the DYNAMIC cards that follow the entry's "* TIME_ID * OPTION *" card into
// source (the entry's member of the converted document) in its JSON form, marks the materials
// of MAT_IDS with "add_FORCE_for_DYNAMIC_MOTION", and ends the job through card_error at a bad
// card.
void read_dynamic_motion_cards(Json::Value& source);

// Frees what a dynamic-motion record owns, not the record itself.
void free_dynamic_motion(_DYNAMIC_MOTION* motion);

// Empties the list of dynamic motions (the records belong to the time functions).
void clear_dynamic_motions();

// Current position and velocity of a part moved by the equation of motion.
double dynamic_motion_position(const _DYNAMIC_MOTION* motion);
double dynamic_motion_velocity(const _DYNAMIC_MOTION* motion);

// Appends one table time function (TIME_ID 1001 + i, points points) per loop of the ITER
// source kind, filled from the loop-current data file.
void read_iter_currents(int32_t points);

// Angular frequency (rad/s) of the AC frequency block.
double ac_angular_frequency();
