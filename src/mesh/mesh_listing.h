// The mesh listings of "output": nodes, volume elements, edges and surface
// elements of a meshed model, and the per-run mesh summary.
#pragma once

#include <cstdio>

#include "mesh/meshed_model.h"

// The title box of every mesh table: a line of 97 '*', the blank box line
// (first_blank, or the plain "*" + 95 blanks + "*"), the title, the plain
// blank box line, and the line of 97 '*' followed by an empty line.
void print_title_box(FILE* out, const char* title, const char* first_blank);

// The tables of one model as it stands after "mesh_data" was read.
void print_nodes(FILE* out, const _MESHED_MODEL* model);
void print_v_elements(FILE* out, const _MESHED_MODEL* model);
void print_edges(FILE* out, const _MESHED_MODEL* model);
void print_s_elements(FILE* out, const _MESHED_MODEL* model);

// For every model: the run summary into the mesh-info document and, when
// the print option MESH is set, the material table and the four mesh
// tables into "output"; then "mesh_info.json" is written.
void print_mesh(_MESHED_MODEL* models);

// What print_mesh asks of the material table and the result writers.
void print_material_table();
void print_run_summary(const _MESHED_MODEL* model);
