// The windowed program: its document (the batch switch), the main frame, the
// Open and About commands, and the one job thread of the process.
#pragma once

#include <QObject>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "gui/job_arguments.h"

class CMainFrame;
class CVelquorantView;

struct CVelquorantDoc {
  int command_line_batch = 0;  // the command line asked for batch behaviour
};

class CVelquorantApp : public QObject {
  Q_OBJECT
 public:
  CVelquorantApp(int argc, char** argv);
  ~CVelquorantApp() override;

  // Builds the frame and its view, installs the window's hooks of the solver
  // and shows the window; in batch behaviour starts the job. False when the
  // program should end at once.
  bool InitInstance();
  void OnFileOpen();
  bool OnUpdateFileOpen() const;
  void OnAppAbout();
  // What OnFileOpen does once the file dialog gave a path.
  void start_interactive_job(const std::string& path);

  CMainFrame* frame() const { return frame_; }
  CVelquorantView* view() const;
  const CVelquorantDoc& document() const { return document_; }
  bool job_thread_running() const { return job_active_.load(); }
  // Exit code and failure text of the last job (-1 and empty before one ended).
  int last_exit_code() const { return last_exit_code_.load(); }
  std::string last_message() const;

  // Closing the window: a running job is asked to stop at its next status,
  // step or residual and the program ends when its thread has ended; the
  // event loop keeps running meanwhile, so nothing waits on a blocked window.
  void close_requested();
  bool stop_requested() const { return stop_requested_.load(); }

  // Shows a message box in the interface thread and waits until it is
  // confirmed; from the interface thread itself it just runs it.
  void show_message(bool error_icon, const std::string& text);
  void record_failure(const std::string& text);

 signals:
  void job_ended(int code);

 private:
  void start_job(const _JOB_ARGUMENTS& arguments);
  void job_ended_in_window(int code);
  CVelquorantDoc document_;
  int argc_;
  char** argv_;
  CMainFrame* frame_ = nullptr;
  std::thread job_thread_;
  std::atomic<bool> job_active_{false};
  std::atomic<bool> stop_requested_{false};
  std::atomic<int> last_exit_code_{-1};
  bool quit_when_job_ends_ = false;
  mutable std::mutex message_mutex_;
  std::string last_message_;
};

// The one application object (null outside the windowed program).
extern CVelquorantApp* velquorant_app;
