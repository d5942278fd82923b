// The play-model material law (magnetic-property kind 7): its parameters and
// the job-wide values its materials set.
#pragma once

#include <cstdint>

struct _COORDINATE_SYSTEM;
class BaseModel;

// The payload of a kind-7 law: the material frame, the permeability of the
// components beyond the model's dimension (H/m), the flux-density
// increment of one sub-step (T), the MATERIAL value of the card form, the
// shape-file model and the sub-step factor (0 is stored as 1; negative:
// every change is cut into that many sub-steps).
struct _PLAY_PARAMETERS {
  const _COORDINATE_SYSTEM* coordinate;
  double mu_z;
  double db_cal;
  int32_t material;
  int32_t play_id;
  double db_factor;
  BaseModel* model;  // the model of play_id, set once the shape file is read
};

// -1 once a play-model material gives DB_FACTOR 0 or a negative one; else
// 0 while a nonlinear solve takes its coarse sub-steps (DB_CAL times
// DB_FACTOR) and 1 once it goes on with DB_CAL alone.
extern int32_t play_model_db_mode;
// B_MIN_LOSS_CORRECTION of the last play-model material read (negative
// values as 0): below it the models make no loss-table correction.
extern double b_min_loss_correction;
