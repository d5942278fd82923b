#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "support/batch_job.h"
#include "gui/about_dialog.h"
#include "gui/job_arguments.h"
#include "gui/main_frame.h"
#include "gui/status_view.h"
#include "gui/velquorant_app.h"
#include "support/job_fixture.h"

namespace {

std::string fresh_folder() {
  char name[] = "/tmp/velquorant_XXXXXX";
  const char* made = mkdtemp(name);
  EXPECT_NE(made, nullptr);
  return std::string(made != nullptr ? made : "/tmp") + "/";
}

// The current-step example, with steps times as many steps (the printed steps
// stay the first 20), copied into a fresh folder.
std::string example_job(int steps) {
  const std::string folder = fresh_folder();
  const std::string from = std::string(QVX_SOURCE_DIR) + "/examples/transient-step/";
  write_text_file(folder + "pre_geom", read_text_file(from + "pre_geom"));
  std::string job = read_text_file(from + "job.json");
  job = std::regex_replace(job, std::regex("\"NO_STEPS\": \\[20\\]"),
                           "\"NO_STEPS\": [" + std::to_string(steps) + "]");
  write_text_file(folder + "job.json", job);
  return folder;
}

// Serves the event loop until done() or the limit; false on the limit.
template <class Done>
bool serve_until(Done done, double seconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > seconds * 1000.0) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Confirms every message box that opens and keeps its text.
struct BoxWatcher {
  std::string texts;
  QTimer timer;
  BoxWatcher() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box == nullptr || !box->isVisible()) continue;
        texts += box->text().toStdString();
        box->button(QMessageBox::Ok)->click();
      }
    });
    timer.start(10);
  }
};

bool blank(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != first) return false;
  return true;
}

int job_exit_code(CVelquorantApp& app) {
  serve_until([&] { return !app.job_thread_running() && app.last_exit_code() >= 0; }, 300);
  // The end is reported to the window through its event queue.
  QApplication::processEvents();
  QApplication::processEvents();
  return app.last_exit_code();
}

char program_name[] = "Velquorant";
char* plain_argv[] = {program_name, nullptr};

}  // namespace

TEST(VelquorantArgumentsTest, InteractiveAndBatchListsAndTheBatchSwitch) {
  const _JOB_ARGUMENTS chosen = interactive_job_arguments("/jobs/case1/model.json");
  EXPECT_EQ(chosen.entries, (std::vector<std::string>{"Velquorant", "-d", "/jobs/case1/", "-m",
                                                      "-f", "model.json"}));
  EXPECT_EQ(chosen.folder_prefix, "/jobs/case1/");
  EXPECT_EQ(interactive_job_arguments("model.json").folder_prefix, "");

  struct Row {
    std::vector<std::string> line;
    BATCH_ARGUMENTS_RESULT result;
    std::vector<std::string> entries;
    std::string prefix;
    bool shown;
  };
  const Row rows[] = {
      {{"-b", "-m", "-d", "/run", "-f", "input.json"}, BATCH_ARGUMENTS_RUN,
       {"Velquorant", "-m", "-d", "/run/", "-f", "input.json"}, "/run/", true},
      // A hyphen in a folder name stays in the value.
      {{"-b", "-d", "/my-run/", "-f", "a.json"}, BATCH_ARGUMENTS_RUN,
       {"Velquorant", "-d", "/my-run/", "-f", "a.json"}, "/my-run/", false},
      {{"-b", "-f", "a.json"}, BATCH_ARGUMENTS_RUN, {"Velquorant", "-f", "a.json"}, "./", false},
      {{"-b", "-a", "200", "-f", "a.json"}, BATCH_ARGUMENTS_RUN,
       {"Velquorant", "-a", "200", "-f", "a.json"}, "./", false},
      {{"-b", "-a", "0"}, BATCH_ARGUMENTS_QUOTA, {}, "", false},
      {{"-b", "-a", "12x"}, BATCH_ARGUMENTS_QUOTA, {}, "", false},
      {{"-b", "-a"}, BATCH_ARGUMENTS_QUOTA, {}, "", false},
      {{"-b", "-h"}, BATCH_ARGUMENTS_ABOUT, {}, "", false},
  };
  for (const Row& row : rows) {
    std::vector<std::string> words = {"Velquorant"};
    words.insert(words.end(), row.line.begin(), row.line.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    const int argc = static_cast<int>(argv.size());
    EXPECT_TRUE(command_line_asks_batch(argc, argv.data()));
    EXPECT_EQ(show_main_window_normally(argc, argv.data()), row.shown) << row.line[1];
    _JOB_ARGUMENTS out;
    ASSERT_EQ(batch_job_arguments(argc, argv.data(), &out), row.result) << row.line[1];
    if (row.result != BATCH_ARGUMENTS_RUN) continue;
    EXPECT_EQ(out.entries, row.entries);
    EXPECT_EQ(out.folder_prefix, row.prefix);
  }
  // "-b" inside a path is no switch.
  std::string path = "/x-b/job.json", f = "-f";
  char* inside[] = {program_name, f.data(), path.data(), nullptr};
  EXPECT_FALSE(command_line_asks_batch(3, inside));
}

// The window runs the example in its job thread and ends as the console
// program does; the chart follows the residuals and the window keeps serving
// its events while the job runs.
TEST(VelquorantWindowTest, RunsTheExampleAsTheConsoleProgramDoes) {
  const std::string folder = example_job(6000);
  const std::string batch_folder = example_job(6000);
  CVelquorantApp app(1, plain_argv);
  ASSERT_TRUE(app.InitInstance());
  CVelquorantView* view = app.view();
  EXPECT_EQ(view->status_text(), "Open file input");
  EXPECT_FALSE(view->chart_enabled());
  EXPECT_TRUE(app.OnUpdateFileOpen());
  const QImage before = view->grab().toImage();
  EXPECT_FALSE(blank(before));

  app.start_interactive_job(folder + "job.json");
  EXPECT_FALSE(app.OnUpdateFileOpen());
  EXPECT_FALSE(app.frame()->open_action()->isEnabled());

  // While the job runs: a timer asks for a turn every 10 ms; the gap between
  // turns is how long the event loop was kept from its events.
  std::vector<double> gaps;
  std::set<qint64> images;
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (app.job_thread_running()) gaps.push_back(static_cast<double>(now - last));
    last = now;
    if (view->chart_count() > 0 && images.size() < 50) {
      const QImage image = view->grab().toImage();
      images.insert(static_cast<qint64>(qHashBits(image.constBits(), image.sizeInBytes())));
    }
  });
  probe.start(10);
  const int code = job_exit_code(app);
  probe.stop();
  EXPECT_EQ(code, 0) << read_text_file(folder + "stderr");
  EXPECT_EQ(code, run_batch_job(batch_folder));
  EXPECT_EQ(view->status_text(), "End");
  EXPECT_EQ(view->step_number(), 20);  // the last printed step of the post-processing
  EXPECT_TRUE(view->chart_enabled());
  EXPECT_GT(view->chart_count(), 0);
  EXPECT_GT(images.size(), 2u) << "the chart's picture did not change with the iterations";
  ASSERT_GT(gaps.size(), 20u);
  std::sort(gaps.begin(), gaps.end());
  std::printf("event-loop gaps while the job ran: %zu turns, median %.0f ms, max %.0f ms\n",
              gaps.size(), gaps[gaps.size() / 2], gaps.back());
  EXPECT_LT(gaps[gaps.size() / 2], 100.0);
  EXPECT_LT(gaps.back(), 1000.0) << "the event loop was blocked while the job ran";
  // One job per window: Open stays off.
  EXPECT_FALSE(app.OnUpdateFileOpen());
  const std::vector<double> energies = total_energies(read_text_file(folder + "output"));
  EXPECT_EQ(energies.size(), 20u);
  EXPECT_EQ(energies, total_energies(read_text_file(batch_folder + "output")));
}

// A failing job shows its failure in a box, with the console program's exit
// code, and in the status bar.
TEST(VelquorantWindowTest, AFailingJobShowsItsFailure) {
  const std::string folder = example_job(20);
  std::string job = read_text_file(folder + "job.json");
  job = std::regex_replace(job, std::regex("\"THETA\": 1"), "\"THETA\": 1, \"NO_SUCH_KEY\": 1");
  write_text_file(folder + "job.json", job);
  const std::string batch_folder = fresh_folder();
  write_text_file(batch_folder + "job.json", job);
  write_text_file(batch_folder + "pre_geom", read_text_file(folder + "pre_geom"));

  BoxWatcher boxes;
  CVelquorantApp app(1, plain_argv);
  ASSERT_TRUE(app.InitInstance());
  app.start_interactive_job(folder + "job.json");
  const int code = job_exit_code(app);
  const int batch_code = run_batch_job(batch_folder);
  EXPECT_NE(code, 0);
  EXPECT_EQ(code, batch_code);
  EXPECT_NE(boxes.texts.find("NO_SUCH_KEY"), std::string::npos) << boxes.texts;
  EXPECT_NE(app.last_message().find("NO_SUCH_KEY"), std::string::npos);
  EXPECT_NE(read_text_file(folder + "stderr").find("NO_SUCH_KEY"), std::string::npos);
}

// Closing the window during a job stops it at its next stop point; the
// files of the phases completed before stay usable: a later run that only
// solves and post-processes from them ends normally.
TEST(VelquorantWindowTest, ClosingDuringAJobStopsItAndKeepsTheCompletedPhases) {
  const std::string folder = example_job(20000);
  BoxWatcher boxes;
  CVelquorantApp app(1, plain_argv);
  ASSERT_TRUE(app.InitInstance());
  app.start_interactive_job(folder + "job.json");
  ASSERT_TRUE(serve_until([&] { return app.view()->step_number() >= 5; }, 120));
  app.frame()->close();
  EXPECT_FALSE(app.frame()->isVisible());
  const int code = job_exit_code(app);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(boxes.texts, "") << "a closing window shows no box";
  EXPECT_NE(read_text_file(folder + "stderr").find("window was closed"), std::string::npos);

  std::string job = read_text_file(folder + "job.json");
  job = std::regex_replace(job, std::regex("\"PRE_PROCESSING\": 1, \"MAKE_SYSTEM_MATRICES\": 1"),
                           "\"PRE_PROCESSING\": 0, \"MAKE_SYSTEM_MATRICES\": 0");
  job = std::regex_replace(job, std::regex("\"NO_STEPS\": \\[20000\\]"), "\"NO_STEPS\": [20]");
  write_text_file(folder + "job.json", job);
  EXPECT_EQ(run_batch_job(folder), 0) << read_text_file(folder + "stderr");
}

TEST(VelquorantWindowTest, TheAboutBoxClosesThroughOkOnly) {
  CAboutDlg dialog(nullptr);
  EXPECT_EQ(dialog.release_line().toStdString(), "Velquorant/Linux x64 Release " +
                                                     window_release_text());
  dialog.show();
  dialog.reject();
  EXPECT_TRUE(dialog.isVisible());
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
}
