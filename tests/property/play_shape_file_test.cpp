// The play-model shape file: models of both dimensions with their shape
// tables, angle lists and records spread over lines, loss factors and
// initial curves; the end of the file; the material check; and a table of
// refused files with the card they name.
#include "property/play_shape_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

#include "property/play_model.h"
#include "support/input_fixture.h"

namespace {

constexpr double nu0 = 795774.7154594767;

// The value of shape table j of hysteron d at state x: odd, rising for the
// zero-width hysteron, falling for the others.
double shape(int d, int j, double x) {
  return d == 0 ? (300.0 + 10.0 * j) * x + 80.0 * x * x * x : -(20.0 + d + j) * std::tanh(x);
}

// One model block in the standard format with No.Angles angles (0: one
// table), the loss section `losses` and the anisotropic section
// `curves` given as text.
std::string model_block(const std::string& model_line, int N, double Bs, int angles,
                        const std::string& losses = "0\n", const std::string& curves = "0 0\n") {
  std::ostringstream out;
  out.precision(17);
  out << model_line << "\n* IO_v Bs Hs N general br angles symmetry\n1 " << Bs << " 100 " << N
      << " 0 0 " << angles << " 0\n";
  const int a = angles == 0 ? 1 : angles;
  auto record = [&](const std::vector<double>& v) {
    for (size_t i = 0; i < v.size(); ++i) out << v[i] << ((i % 10 == 9 || i + 1 == v.size()) ? "\n" : " ");
  };
  if (angles > 0) {
    std::vector<double> list;
    for (int j = 0; j < a; ++j) list.push_back(j * 180.0 / a);
    record(list);
  }
  const double dZeta = Bs / N;
  for (int d = 0; d < N; ++d) {
    out << "* hysteron " << d << "\n";
    for (int k = 0; k <= N - d; ++k) {
      const double x = -(Bs - d * dZeta) + 2.0 * k * dZeta;
      std::vector<double> row{x};
      for (int j = 0; j < a; ++j) row.push_back(shape(d, j, x));
      record(row);
    }
  }
  out << "* losses\n" << losses << "* curves\n" << curves;
  return out.str();
}

class PlayShapeFile : public ControlInputTest {
 protected:
  void TearDown() override {
    free_play_model_list();
    ControlInputTest::TearDown();
  }
  void read(const std::string& text) { read_play_model_shapes(card_file("shape", text)); }
  std::string refusal(const std::string& text) {
    free_play_model_list();
    return failure_of<std::invalid_argument>([&] { read(text); });
  }
};

// Three hysterons, one table: 4, 3 and 2 points at their grid; slopes by
// the grid step; the first hysteron continues with the free-space slope.
// A second model of dimension 3 follows; -1 ends the file.
TEST_F(PlayShapeFile, ModelsOfBothDimensionsWithTheirTables) {
  read(model_block("7", 3, 1.5, 0) + model_block("9 3", 2, 1.0, 0) + "-1\nnot read\n");
  auto* m = dynamic_cast<PlayModel2d*>(find_play_model(7));
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->angleDependent);
  for (int d = 0; d < 3; ++d) {
    const PlayHysteron& h = *m->getHysteron(d);
    ASSERT_EQ(h.noPoints, 4 - d);
    for (int k = 0; k < h.noPoints; ++k) {
      EXPECT_DOUBLE_EQ(h.shapeTables[0][k].x, -(1.5 - 0.5 * d) + k * 1.0);
      EXPECT_DOUBLE_EQ(h.shapeTables[0][k].y, shape(d, 0, h.shapeTables[0][k].x));
    }
    EXPECT_DOUBLE_EQ(h.shapeTables[0][0].slope,
                     (h.shapeTables[0][1].y - h.shapeTables[0][0].y) / 1.0);
    EXPECT_EQ(h.shapeTables[0][h.noPoints - 1].slope, d == 0 ? nu0 : 0.0);
  }
  auto* m3 = dynamic_cast<PlayModel3d*>(find_play_model(9));
  ASSERT_NE(m3, nullptr);
  EXPECT_EQ(m3->getNoHysteron(), 2);
  EXPECT_EQ(m->next, m3);
  EXPECT_EQ(m3->next, nullptr);
  EXPECT_NE(check_text().find("* PlayModel_ID * dimension*\n-1   2\n"), std::string::npos);
  // The same file without the closing -1 gives the same models.
  free_play_model_list();
  read(model_block("7", 3, 1.5, 0) + model_block("9 3", 2, 1.0, 0));
  EXPECT_NE(find_play_model(9), nullptr);
}

// No.Angles 12: the angle list spans two lines (10 + 2) and every point a
// record of 13 values over two lines (10 + 3), one value for each of the
// twelve tables of every hysteron.
TEST_F(PlayShapeFile, AngleTablesSpanLinesOfTenValues) {
  read(model_block("3 2", 2, 1.0, 12));
  auto* m = dynamic_cast<PlayModel2d*>(find_play_model(3));
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->angleDependent);
  EXPECT_DOUBLE_EQ(m->getAngle(11), 165.0);
  EXPECT_DOUBLE_EQ(m->angleRange, 165.0);
  const PlayHysteron& h = *m->getHysteron(0);
  EXPECT_DOUBLE_EQ(h.shapeTables[11][2].y, shape(0, 11, 1.0));
  EXPECT_DOUBLE_EQ(h.shapeTables[10][1].y, shape(0, 10, 0.0));
  EXPECT_DOUBLE_EQ(h.shapeTables[5][0].y, shape(0, 5, -1.0));
}

// Loss rows: factor 1 at or below Bs / N and at or above Bs, elsewhere the
// measured loss over the model's rotating-input loss; initial curves keep
// their angles and columns.
TEST_F(PlayShapeFile, LossFactorsAndInitialCurves) {
  read(model_block("1", 4, 2.0, 0, "4\n0.5 10\n1.0 99\n1.5 120\n2.0 7\n",
                   "2 3\n0\n0.5 1 1\n1.0 0.9 1.1\n1.5 0.8 1.2\n90\n0.5 1 1\n1.0 1 1\n1.5 1 1\n"));
  auto* m = dynamic_cast<PlayModel2d*>(find_play_model(1));
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->isLossDataAttached());
  const LossData& t = *m->lossData;
  EXPECT_EQ(t.y[0], 1.0);
  EXPECT_EQ(t.y[3], 1.0);
  for (int i : {1, 2})
    EXPECT_DOUBLE_EQ(t.y[i], (i == 1 ? 99.0 : 120.0) / m->rotationalLossWithLimit(0, t.x[i]));
  ASSERT_TRUE(m->hasInitialCurves);
  EXPECT_EQ(m->initialCurves->curves[1].angle, 90.0);
  EXPECT_EQ(m->initialCurves->curves[0].z[2], 1.2);
  // A loss section of no rows attaches no table.
  free_play_model_list();
  read(model_block("1", 4, 2.0, 0));
  EXPECT_FALSE(find_play_model(1)->isLossDataAttached());
}

// Every fault names the card (comments and all counted; model lines not),
// or the model line, and the job stops.
TEST_F(PlayShapeFile, BadFilesAreRefusedNamingTheCard) {
  const std::string good = model_block("1", 2, 1.0, 0);
  // good: model line; cards 1 comment, 2 header, 3 "* hysteron 0", 4-6
  // points, 7 comment, 8-9 points, 10 comment, 11 losses, 12 comment, 13 curves.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  auto replace_last = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    return text.replace(text.rfind(from), from.size(), to);
  };
  const struct {
    std::string text;
    const char* says;
  } rows[] = {
      {replace("1 1 100 2 0 0 0 0", "0 1 100 2 0 0 0 0"), "card No.2 in file shape"},
      {replace("1 1 100 2 0 0 0 0", "1 1 100"), "card No.2 in file shape"},
      {replace("1 1 100 2 0 0 0 0", "1 1.0abc 100 2 0 0 0 0"), "card No.2 in file shape"},
      {replace("1 1 100 2 0 0 0 0", "1 1 100 2 1 0 0 0"), "general shape-function format"},
      {replace("1 1 100 2 0 0 0 0", "1 1 100 2000000 0 0 0 0"), "card No.2 in file shape"},
      {replace("\n0 0\n", "\n0.3 0\n"), "card No.5 in file shape"},  // off the grid
      {replace("\n0 0\n", "\n0 0 7\n"), "card No.5 in file shape"},  // too many values
      {replace("\n0 0\n", "\n0 zero\n"), "card No.5 in file shape"},
      {good.substr(0, good.find("* losses")), "card No.9 in file shape"},  // ends early
      {replace("0\n* curves", "-1\n* curves"), "card No.11 in file shape"},
      {replace_last("0 0\n", "1 2\n-5\n0 1 1\n1 1 1\n"), "card No.14 in file shape"},
      {replace_last("0 0\n", "1 2\n200\n0 1 1\n1 1 1\n"), "card No.14 in file shape"},
      {replace_last("0 0\n", "1 1\n0\n0 1 1\n"), "card No.13 in file shape"},
      {"1 4\n" + good.substr(2), "the dimension of model 1 is 4"},
      {"\n" + good, "model line after card No.0"},
      {good + "* a comment where the next model line should be\n", "model line after card No.13"},
  };
  for (const auto& row : rows) {
    const std::string text = refusal(row.text);
    EXPECT_NE(text.find(row.says), std::string::npos) << row.text << "\n" << text;
  }
  // No.Angles 12 with a row line of 9 values that does not complete its
  // record, and one that brings more than the record needs.
  const std::string angled = model_block("1", 2, 1.0, 12);
  const size_t row = angled.find("* hysteron 0\n") + 13;
  std::string short_line = angled;
  short_line.replace(short_line.find(' ', row + 1), 0, "\n");
  EXPECT_NE(refusal(short_line).find("in file shape"), std::string::npos);
  std::string long_line = angled;
  long_line.insert(long_line.find('\n', row) , " 1 2 3 4");
  EXPECT_NE(refusal(long_line).find("in file shape"), std::string::npos);
}

// A play-model material whose PLAY_ID the file lacks ends the job once
// the whole file has been read; two models of one id: the first is found.
TEST_F(PlayShapeFile, EveryMaterialNeedsItsModel) {
  read(model_block("4", 2, 1.0, 0) + model_block("4 3", 2, 1.0, 0));
  EXPECT_EQ(find_play_model(4), play_model_list);
  EXPECT_EQ(find_play_model(5), nullptr);
  EXPECT_NO_THROW(check_play_model_materials());  // no play-model material in the table
}

}  // namespace
