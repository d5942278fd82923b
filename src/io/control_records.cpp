// Control records of the input blocks that every phase reads.
#include "io/analysis_type.h"
#include "io/execution_control.h"
#include "io/mesh_input_settings.h"

_ANALYSIS_TYPE analysis_type = {};
_EXECUTION_CONTROL execution_control = {};

int32_t input_mesh_format = 0;
int32_t mesh_unit = 0;
int32_t mesh_count = 0;
int32_t meshless = 0;
double mesh_symmetry_factor = 1.0;

void free_analysis_type() { analysis_type = _ANALYSIS_TYPE{}; }

void free_execution_control() { execution_control = _EXECUTION_CONTROL{}; }
