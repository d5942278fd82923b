// The play-model shape file "shape": one model block per vector play model
// of the job, read once at the end of the control input into the model list
// that the play-model materials (property/play_model_law.h) evaluate.
//
// A block: the model line "PlayModel_ID dimension" (dimension 2 or 3; one
// integer alone is a 2-D model; not a card: not counted, never a comment),
// the header card "IO_v Bs Hs No.Hysteron isGeneralFormat br No.Angles
// symmetryMode", the shape functions (per hysteron d its N + 1 - d points,
// each a record of the state value and one shape value per angle table,
// written 10 values to a line; an angle-dependent model first lists its
// table angles), the rotational-loss rows and the anisotropic initial
// curves. The file ends at its end or at a model line with a negative id.
// Cards follow the card rules (io/card_reader.h): a line whose first
// character is '*' is a comment; every card is echoed to "check".
#pragma once

#include <cstdint>

class BaseModel;
struct _BLOCKED_FILE;

// Head of the models in file order, linked through BaseModel::next; owned
// (free_play_model_list releases it).
extern BaseModel* play_model_list;

// The input step: reads "shape" of the job folder and checks that every
// play-model material names one of its models ("  Error : PlayModel ID
// doesn't exist in shape file!\n", std::invalid_argument). A file that
// cannot be opened ends the job ("file shape cannot be opened.",
// std::logic_error). Returns 0.
int32_t read_play_model_shape_file();

// Reads the model blocks of file (open for reading at its start) and
// appends the models to play_model_list. Every fault of the file ends the
// job through card_error (or a message naming the model line): a count the
// file cannot hold, values that are no numbers, points off their grid,
// angles or magnitudes that do not ascend, a model whose rotating-input
// loss is 0 where a loss row needs it; the models of the blocks read
// completely stay in the list, the one being read is released.
void read_play_model_shapes(_BLOCKED_FILE* file);

// Ends the job unless every material of the table with the play-model law
// names a model of the list.
void check_play_model_materials();

// The first model of the list with that id, or null.
BaseModel* find_play_model(int32_t id);

// Releases the list; the start state.
void free_play_model_list();

// The work areas each model keeps: one per thread number that a parallel
// region of the job can use.
int32_t play_model_thread_count();
