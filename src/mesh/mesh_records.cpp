// Globals of the mesh record model.
#include "mesh/mesh_records.h"

double distance_judge = DEFAULT_DISTANCE_JUDGE;
