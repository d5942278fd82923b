// The post geometry file ("post_geom"; "case.post.msh" for GiD): every node
// and every volume and surface element of all meshed models in the post
// format, through the output-writer table; restricted to the output
// materials and their nodes when OUTPUT_MAT_IDS names some. And the
// element volume list "elem".
#pragma once

#include "post/post_writers.h"

struct _MESHED_MODEL;

// Written at the end of pre-processing when MESH of "10_3_Post_Files" is
// set with a post format. writers is the caller's copy of the table.
void output_geom_file(_MESHED_MODEL* models, _POST_WRITERS writers);

// "elem": number, volume and centre of every output-material element (ELEM
// 1), with its MAT_ID (other ELEM values).
void write_element_volumes(_MESHED_MODEL* models);
