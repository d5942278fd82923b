// Readers of the deformation data of the DEFORM_MOTION entries of block
// "19_Motion": one deform set (option/deformation/deform_set.h) per entry,
// and the motion kind (rigid or deforming) of every material named.
//
// JSON entry, beside its "motion_data": "MESH_NO" (integer >= 0, default 0),
// "POSITIONS" [POSITION0, POSITION1] (numbers or expressions, different and
// finite), "CONTROL_ELEM_MAT_ID" (integer >= 0, default 0), "FEMAP_out" (0 or
// 1). The materials are those of "16_1_3D_Element_Properties" marked
// "is_RIGID" or "is_DEFORM"; every set takes all of them.
// Cards, after all motion cards, per DEFORM_MOTION in entry order:
//   * DEFORM_MOTION_ID * MESH_NO *
//   * POSITION0 * POSITION1 * NO_RIGID_MAT_IDS * NO_DEFORM_MAT_IDS *
//     CONTROL_VOLUME_ID * (and FEMAP_out)
//   * RIGID_MAT_IDS *  (ten ids a card, the last card the rest)
//   * DEFORM_MAT_IDS *
// Every bad value ends the job through the failure protocol naming the
// entry and the key (JSON) or the card (card_error), before any set is
// used; nothing of a refused card reaches a set.
#pragma once

#include <cstdint>

#include <json/json.h>

struct _DEFORM_SET;
struct _MOTION;

// Fills set from the JSON entry of motion (its index in "19_Motion" the
// same as echo's); the entry's deformation keys are copied into echo.
void read_deform_motion_json(_DEFORM_SET* set, _MOTION* motion, const Json::Value& entry,
                             Json::Value& echo);

// Reads the deformation cards of all count sets from the control input's
// card file; the set of DEFORM_MOTION_ID n is driven by the DEFORM_MOTION
// with MOTION_ID n. The deformation data go into the entries of image (the
// converted "19_Motion" array) and the material marks into the converted
// material arrays.
void read_deform_motion_cards(int32_t count, Json::Value& image);

// The whole deformation input of a job whose block 2 asks for a
// deformation, after the motion table is read: creates the set table (one
// set per DEFORM_MOTION), clears the motion kind of every material and runs
// the reader of the input's form. Refuses deformation keys on an entry of
// another motion type.
void read_deformation_input();
