// Runs one job in the window, as File > Open would, and saves a picture of
// the window after its end: velquorant-screenshot <control input> <png>.
// Used by scripts/velquorant-screenshot.sh; no part of the program.
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

#include "gui/main_frame.h"
#include "gui/velquorant_app.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velquorant-screenshot <control input> <picture.png>\n");
    return 1;
  }
  QApplication framework(argc, argv);
  char name[] = "Velquorant";
  char* plain[] = {name, nullptr};
  CVelquorantApp app(1, plain);
  if (!app.InitInstance()) return 1;
  app.start_interactive_job(argv[1]);
  int result = 1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (app.job_thread_running() || app.last_exit_code() < 0) return;
    poll.stop();
    // Let the window paint the job's end first.
    QTimer::singleShot(200, [&] {
      result = app.frame()->grab().save(argv[2]) ? app.last_exit_code() : 1;
      QCoreApplication::exit(0);
    });
  });
  poll.start(20);
  framework.exec();
  return result;
}
