// Reading the play-model shape file (property/play_shape_file.h).
#include "property/play_shape_file.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/blocked_io.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/thread_settings.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/play_model.h"
#include "property/play_model_law.h"

// Turns the shape file into a linked list of play models and binds the play-model materials to it.
// For each block the model line and header card set id, dimension and sizes; the model is then
// built and handed through readers for shape functions, loss rows and initial curves, in the order
// the file holds them. A finished model joins the list at its tail; a failure before that releases
// it and keeps the earlier ones. The material check needs the complete list, so it runs after the
// last block. Head and tail pointers are shared state and change together.
BaseModel* play_model_list = nullptr;

namespace {

// Last model of the list, so that appending keeps file order without a walk; it is null when the
// list is empty.
BaseModel* play_model_list_tail = nullptr;

// The model being read and the table layout of its header.
struct ShapeFileReader {
  // The file and model are borrowed: read_play_model_shapes holds the model until append_model
  // takes it.
  _BLOCKED_FILE* file;
  BaseModel* model;
  int32_t noAngles;     // shape tables per hysteron (1 for No.Angles 0)
  bool angleDependent;  // No.Angles was not 0
};

// The model line is not a counted card, so the message can only place it after the last card that
// was counted.
[[noreturn]] void model_line_error(_BLOCKED_FILE* file, const std::string& why) {
  fail_invalid_argument("Error in the model line after card No." +
                        std::to_string(file->card_counter) + " in file " + file->name + ": " +
                        why + "\n Job stops.\n");
}

// The model line: id and dimension; false at the end of the file or at a
// negative id (which is echoed).
bool read_model_line(_BLOCKED_FILE* file, int32_t* id, int32_t* dimension) {
  char* buffer = nullptr;
  size_t capacity = 0;
  // Frees the line buffer on each way out, including the exceptions thrown by model_line_error.
  const ScopeExit release([&] { std::free(buffer); });
  const std::ptrdiff_t length = read_line(&buffer, &capacity, file->stream);
  if (length < 0) return false;
  // Built from the length, not as a C string, so that an embedded NUL stays visible to the next
  // test instead of cutting the line short.
  const std::string line(buffer, static_cast<size_t>(length));
  if (line.find('\0') != std::string::npos) model_line_error(file, "it holds a NUL character.");
  const std::vector<std::string> tokens = split_card(trim_string(line), ' ');
  *dimension = 2;
  // A line "5" gives id 5 with the default dimension 2, and "7 3" gives id 7 in 3-D. A second
  // token that is no integer is an error and does not fall back to 2.
  if (tokens.empty() || !card_parse_int(tokens[0], id) ||
      (tokens.size() > 1 && !card_parse_int(tokens[1], dimension)))
    model_line_error(file,
                     "a model block starts with a line of its PlayModel_ID and dimension (2 or "
                     "3), with no comment or blank line before it.");
  // Large enough for two integers of 11 characters: 28 for the heading, 11 + 3 + 11 for the values
  // line and 1 for its newline make 54.
  char echo[80];
  std::snprintf(echo, sizeof echo, "* PlayModel_ID * dimension*\n%d   %d\n", *id, *dimension);
  write_card_heading(echo);
  // Tested before the dimension, so an end line such as "-1 0" stops the reading without an error
  // about its dimension.
  if (*id < 0) return false;
  if (*dimension != 2 && *dimension != 3)
    model_line_error(file, "the dimension of model " + std::to_string(*id) + " is " +
                               std::to_string(*dimension) + "; it must be 2 or 3.");
  return true;
}

// The next value card, echoed; card_error at the end of the file.
void next_value_card(_BLOCKED_FILE* file) {
  if (!card_file_has_value_card(file)) card_error(file);
  std::string first;
  // The reader works through shared state: the tokens are taken from card_tokens and the echo from
  // card_line_buffer, both valid until the next card is read.
  read_card(file, first);
  write_card_heading(card_line_buffer);
}

// A record of K values over as many cards as it needs, 10 to every card
// but its last.
void read_value_record(_BLOCKED_FILE* file, size_t K, std::vector<double>& values) {
  // With K = 12 the cards must hold 10 and 2 values; 9 and 3 fail at the first card, because a
  // card that does not complete the record has to be full. The size test comes first, so a record
  // of exactly 10 or 20 values ends on its full card.
  values.clear();
  for (;;) {
    next_value_card(file);
    for (const std::string& token : card_tokens) {
      double v = 0.0;
      if (!card_parse_real(token, &v)) card_error(file);
      values.push_back(v);
    }
    if (values.size() == K) return;
    if (values.size() > K || card_tokens.size() != 10) card_error(file);
  }
}

// The counts of the header size the model: the file must hold their values
// (at least two bytes each) before anything is allocated by them.
void refuse_counts_beyond_file(_BLOCKED_FILE* file, int32_t hysterons, int32_t angles) {
  // Sums the N + 1 - d points of the hysterons d = 0 to N - 1. For N = 3 that is 4 + 3 + 2 = 9 =
  // 0.5 * 3 * 6; with 2 angles, 9 * 3 + 2 = 29 values need 58 bytes. Computed in double, because
  // large counts would overflow an int32_t.
  const double points = 0.5 * static_cast<double>(hysterons) * (hysterons + 3.0);
  const double values = points * (angles + 1.0) + angles;
  if (values > static_cast<double>(blocked_bytes_left(file)) / 2.0) card_error(file);
}

// Fills one table per angle for each hysteron from records that hold the state value followed by a
// shape value per angle, then derives the slopes. The model must already be sized, since its
// hysterons supply the point counts and the grid.
void read_shape_functions(ShapeFileReader& r) {
  BaseModel& m = *r.model;
  const int32_t N = m.getNoHysteron(), a = r.noAngles;
  write_card_heading("* Shape functions *\n");
  std::vector<double> values;
  if (r.angleDependent) {
    read_value_record(r.file, static_cast<size_t>(a), values);
    for (int32_t j = 0; j < a; ++j) {
      // The angle bracket divides by the distance of neighbouring angles.
      if (!(values[j] >= 0.0 && values[j] <= 180.0) || (j > 0 && !(values[j] > values[j - 1])))
        card_error(r.file);
      m.setAngle(j, values[j]);
    }
  }
  for (int32_t d = 0; d < N; ++d) {
    PlayHysteron& h = *m.getHysteron(d);
    const double step = 2.0 * h.dZeta;
    for (int32_t k = 0; k < h.noPoints; ++k) {
      read_value_record(r.file, static_cast<size_t>(a) + 1, values);
      // The lookup finds a point's interval by arithmetic on the grid of
      // step 2 dZeta: a table off that grid would be read wrongly.
      const double grid = -h.BsMinusZeta + k * step;
      // The tolerance is 1 % of a step: with dZeta 0.1 and BsMinusZeta 0.5 the grid runs -0.5,
      // -0.3, -0.1 and a point may be off by 0.002. The negated comparison also rejects NaN.
      if (!(std::fabs(values[0] - grid) <= 0.01 * step)) card_error(r.file);
      for (int32_t j = 0; j < a; ++j) {
        h.shapeTables[j][k].x = values[0];
        h.shapeTables[j][k].y = values[static_cast<size_t>(j) + 1];
      }
    }
    for (int32_t j = 0; j < a; ++j) {
      ShapePoint* t = h.shapeTables[j];
      // The slope at k belongs to the interval from k to k + 1 and is divided by the nominal step,
      // matching a lookup that works on the grid rather than on the stored x.
      for (int32_t k = 0; k + 1 < h.noPoints; ++k) t[k].slope = (t[k + 1].y - t[k].y) / step;
      // The last point has no interval to its right, so its slope is the continuation beyond the
      // table: flat, or ioFactor for a hysteron of zero width.
      t[h.noPoints - 1].slope = h.isZeroWidth ? h.ioFactor : 0.0;
    }
  }
  m.updateAngleRange();
}

// Turns measured losses into correction factors by dividing each by the loss the model itself
// gives. It therefore needs the shape functions and work areas in place before it runs. With no
// rows the model gets no table.
void read_rotational_losses(ShapeFileReader& r, double bMin) {
  BaseModel& m = *r.model;
  write_card_heading("* Rotational losses *\n");
  int32_t rows = 0;
  read_card_values(r.file, "%d", &rows);
  if (rows < 0) card_error(r.file);
  if (rows == 0) return;
  // Two values per row; widened to 64 bits before doubling so that a huge row count cannot
  // overflow.
  refuse_count_beyond_input(r.file, 2 * static_cast<int64_t>(rows));
  std::unique_ptr<LossData> table(new LossData(rows));
  for (int32_t i = 0; i < rows; ++i) {
    double b = 0.0, loss = 0.0;
    read_card_values(r.file, "%lf %lf", &b, &loss);
    // The factor is interpolated between neighbouring amplitudes.
    if (!(b >= 0.0) || (i > 0 && !(b > table->x[static_cast<size_t>(i) - 1])))
      card_error(r.file);
    // Outside the open range from bMin to Bs the factor stays 1 and the loss in the row is not
    // used. With Bs = 2 and 20 hysterons bMin is 0.1: a row at 0.05 keeps 1, while a row at 1.0
    // with loss 300 against a model loss of 240 gets 1.25.
    double factor = 1.0;
    if (b > bMin && b < m.getBs()) {
      const double model_loss = m.rotationalLossWithLimit(0, b);
      factor = loss / model_loss;
      // A zero model loss cannot be scaled to the given one; the finite test also catches a NaN
      // from either operand.
      if (!(model_loss != 0.0) || !std::isfinite(factor)) card_error(r.file);
    }
    table->x[static_cast<size_t>(i)] = b;
    table->y[static_cast<size_t>(i)] = factor;
  }
  // Ownership passes to the model here; until then the unique_ptr frees the table when a row is
  // refused.
  m.attachLossData(table.release());
}

void read_anisotropic_functions(ShapeFileReader& r) {
  write_card_heading("* Anisotropic functions *\n");
  int32_t curves = 0, points = 0;
  read_card_values(r.file, "%d %d", &curves, &points);
  if (curves < 0) card_error(r.file);
  if (curves == 0) return;
  // A curve is interpolated between two magnitudes at least.
  if (points < 2) card_error(r.file);
  // Each curve holds its angle and three columns: 3 curves of 20 points make 3 * 61 = 183 values.
  // Checked before the curves are allocated, and in double to avoid integer overflow.
  const double values = static_cast<double>(curves) * (1.0 + 3.0 * points);
  if (values > static_cast<double>(blocked_bytes_left(r.file)) / 2.0) card_error(r.file);
  std::unique_ptr<AnisoInitialCurves> set(new AnisoInitialCurves(curves));
  for (int32_t i = 0; i < curves; ++i) {
    AnisoInitialCurves::InitialCurve& c = set->curves[static_cast<size_t>(i)];
    c.size(points);
    double angle = 0.0;
    read_card_values(r.file, "%lf", &angle);
    if (!(angle >= 0.0 && angle <= 180.0) ||
        (i > 0 && !(angle > set->curves[static_cast<size_t>(i) - 1].angle)))
      card_error(r.file);
    c.angle = angle;
    for (int32_t k = 0; k < points; ++k) {
      const size_t at = static_cast<size_t>(k);
      read_card_values(r.file, "%lf %lf %lf", &c.x[at], &c.y[at], &c.z[at]);
      // Strictly ascending, because equal neighbours would make the interpolation divide by zero.
      if (k > 0 && !(c.x[at] > c.x[at - 1])) card_error(r.file);
    }
  }
  r.model->attachInitialCurves(set.release());
}

// Takes ownership of a completed model. Ids are not compared, so with a repeated id
// find_play_model returns the earlier block.
void append_model(BaseModel* model) {
  if (play_model_list == nullptr)
    play_model_list = model;
  else
    play_model_list_tail->next = model;
  play_model_list_tail = model;
}

}  // namespace

// Takes the largest of four counts, since a thread number beyond the work areas would index past
// them: 4, 8, 2 and 16 give 16. The result is at least 1.
int32_t play_model_thread_count() {
  int32_t threads = omp_get_max_threads();
  if (omp_get_num_procs() > threads) threads = omp_get_num_procs();
  if (parallel_threads > threads) threads = parallel_threads;
  if (processor_count > threads) threads = processor_count;
  return threads > 0 ? threads : 1;
}

void read_play_model_shapes(_BLOCKED_FILE* file) {
  ShapeFileReader r{file, nullptr, 1, false};
  const int32_t threads = play_model_thread_count();
  int32_t id = 0, dimension = 0;
  while (read_model_line(file, &id, &dimension)) {
    int32_t io_v = 0, hysterons = 0, general = 0, angles = 0, symmetry = 0;
    double bs = 0.0, hs = 0.0, br = 0.0;
    write_card_heading(
        "*IO_v * Bs *Hs *No.Hysteron *isGeneralFormat *br *No.Angles *symmetryMode *\n");
    read_card_values(file, "%d %lf %lf %d %d %lf %d %d", &io_v, &bs, &hs, &hysterons, &general,
                     &br, &angles, &symmetry);
    // The positive tests are written negated so that NaN fails them too. The counts must pass here
    // before they size anything.
    if (!(io_v > 0) || !(bs > 0.0) || !(hs > 0.0) || !(hysterons > 0) || angles < 0 ||
        !std::isfinite(bs))
      card_error(file);
    if (general != 0)
      fail_invalid_argument("Model " + std::to_string(id) + " of file " + file->name +
                            ": the general shape-function format (isGeneralFormat other than "
                            "0) is not available in this build. Give its shape functions in "
                            "the standard format (isGeneralFormat 0).\n");
    // A model without angle dependence still has one table, so the readers loop over at least one;
    // angleDependent tells it from a model that lists a single angle.
    r.noAngles = angles == 0 ? 1 : angles;
    r.angleDependent = angles != 0;
    refuse_counts_beyond_file(file, hysterons, angles);
    // Owns the model while its block is read, so that an error in any later card releases it
    // before it reaches the list.
    std::unique_ptr<BaseModel> model;
    if (dimension == 3)
      model.reset(new PlayModel3d(r.noAngles, 3, io_v, bs, hs, hysterons));
    else
      model.reset(new PlayModel2d(r.noAngles, 2, io_v, bs, hs, hysterons));
    r.model = model.get();
    model->setSymmetryMode(symmetry);
    model->setAngleDependent(r.angleDependent);
    read_shape_functions(r);
    model->allocateThreadWork(threads);
    model->allocateAngleWeights(threads);
    read_rotational_losses(r, bs / hysterons);
    read_anisotropic_functions(r);
    model->setId(id);
    model->setBMinLossCorrection(b_min_loss_correction);
    append_model(model.release());
  }
}

int32_t read_play_model_shape_file() {
  _BLOCKED_FILE* shape = new_file("shape", 0);
  // Runs on errors as well, so a failed read still releases the file object.
  const ScopeExit release([&] { shape = delete_file(shape); });
  open_file(shape, "r");
  card_file_begin(shape);
  read_play_model_shapes(shape);
  card_file_end(shape);
  check_play_model_materials();
  return 0;
}

// Besides checking, this stores the model pointer in each play-model material. The pointer is
// borrowed from the list and dangles once free_play_model_list has run.
void check_play_model_materials() {
  for (int32_t i = 0; i < no_mat_ids; ++i) {
    const _MAGNETIC_PROPERTY* law = mat_properties[i].magnetic;
    if (law == nullptr || law->kind != MAGNETIC_PLAY_MODEL) continue;
    auto* p = static_cast<_PLAY_PARAMETERS*>(law->payload);
    p->model = find_play_model(p->play_id);
    if (p->model == nullptr)
      fail_invalid_argument("  Error : PlayModel ID doesn't exist in shape file!\n");
  }
}

BaseModel* find_play_model(int32_t id) {
  for (BaseModel* m = play_model_list; m != nullptr; m = m->next)
    if (m->getId() == id) return m;
  return nullptr;
}

void free_play_model_list() {
  // One model at a time: a model would destroy its successor, and a long
  // list would nest as deep as it is long.
  while (play_model_list != nullptr) {
    BaseModel* next = play_model_list->next;
    play_model_list->next = nullptr;
    delete play_model_list;
    play_model_list = next;
  }
  // Cleared together with the head, so no pointer to a deleted model remains and reading can start
  // again.
  play_model_list_tail = nullptr;
}
