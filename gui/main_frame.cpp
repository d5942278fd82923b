/*
 * Builds the fixed-size main window around a central view and passes its Open and About commands
 * to the application object. The frame keeps no job state: it asks the application whether Open is
 * allowed and whether a job thread runs. When a job ends, show_job_end refreshes the command and
 * reports the exit code in the status bar.
 */
#include "gui/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include "controller/release.h"
#include "controller/run_phases.h"
#include "gui/status_view.h"
#include "gui/velquorant_app.h"

std::string window_release_text() {
  return std::string(RELEASE_VERSION) + "." + std::to_string(RELEASE_BUILD_NUMBER);
}

CMainFrame::CMainFrame(CVelquorantApp* app) : QMainWindow(nullptr), app_(app) {
  // A title bar with system menu, minimise and close; no maximise, no
  // sizing border.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(550, 355);
  setWindowTitle(QString::fromStdString("Velquorant x64 r" + window_release_text()));

  QMenu* file = menuBar()->addMenu("&File");
  open_ = file->addAction("&Open...");
  open_->setShortcut(QKeySequence("Ctrl+O"));
  open_->setStatusTip("Open an Velquorant input file");
  open_->setToolTip("Open");
  open_->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  connect(open_, &QAction::triggered, app_, [this] { app_->OnFileOpen(); });
  file->addSeparator();
  QAction* recent = file->addAction("Recent File");
  recent->setEnabled(false);
  file->addSeparator();
  QAction* exit = file->addAction("E&xit");
  // Exit goes through close() and so reaches closeEvent, which treats a running job the same way
  // as for the close box.
  connect(exit, &QAction::triggered, this, &QWidget::close);
  QMenu* help = menuBar()->addMenu("&Help");
  QAction* about = help->addAction("&About Velquorant...");
  about->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  connect(about, &QAction::triggered, app_, [this] { app_->OnAppAbout(); });

  QToolBar* tools = addToolBar("Standard");
  tools->setMovable(false);
  tools->addAction(open_);
  tools->addSeparator();
  tools->addAction(about);

  statusBar()->showMessage("Ready");
  view_ = new CVelquorantView(this);
  setCentralWidget(view_);
}

// The menu and the toolbar hold the same action, so this one call switches both, and Ctrl+O with
// them.
void CMainFrame::update_commands() { open_->setEnabled(app_->OnUpdateFileOpen()); }

void CMainFrame::show_job_end(int code, const std::string& message) {
  update_commands();
  std::string text = "The job ended with exit code " + std::to_string(code);
  // Only the first line of the message fits the bar: code 3 with "No mesh\nsee log" ends in "3: No
  // mesh". Without a line break find() gives npos and substr keeps the whole text.
  if (code != 0 && !message.empty()) text += ": " + message.substr(0, message.find('\n'));
  statusBar()->showMessage(QString::fromStdString(text));
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  job_exit(0);
  // An accepted event would let Qt close the window, and closing the last window by default ends
  // the event loop while the job thread still runs. Hence the event is ignored and the frame only
  // hidden.
  if (app_->job_thread_running()) {
    // The job stops at its next status, step or residual; the window goes
    // at once and the program ends with the job thread.
    event->ignore();
    hide();
    app_->close_requested();
    return;
  }
  event->accept();
  app_->close_requested();
}
