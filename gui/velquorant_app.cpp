/*
 * Connects the window with the single job thread. InitInstance installs the hooks and builds the
 * frame; a batch command line, the file dialog or start_interactive_job then leads to start_job,
 * which runs run_job in its own thread. The hooks carry status, steps, residuals and failures from
 * there to the view or to message boxes. The thread's last act is to emit job_ended, which is
 * queued to the interface thread, where job_ended_in_window joins it. Closing the window only sets
 * a stop flag that the job reads through its hook.
 */
#include "gui/velquorant_app.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QSettings>
#include <QThread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "basic/failure.h"
#include "controller/gui_bridge.h"
#include "controller/run_phases.h"
#include "controller/run_settings.h"
#include "gui/about_dialog.h"
#include "gui/main_frame.h"
#include "gui/status_view.h"
#include "io/files.h"

// The hooks are plain functions without an object argument, so they reach the window through this
// pointer. The constructor sets it and the destructor clears it last.
CVelquorantApp* velquorant_app = nullptr;

// The window's side of the solver's hooks; each runs in the job thread.
static CVelquorantView* find_view() {
  return velquorant_app != nullptr ? velquorant_app->view() : nullptr;
}
static void hook_show_status(const char* text) {
  if (CVelquorantView* view = find_view()) view->SetStatusText(text);
}
static void hook_show_step(int32_t step) {
  if (CVelquorantView* view = find_view()) view->SetStep(step);
}
static void hook_init_chart(int32_t decades) {
  if (CVelquorantView* view = find_view()) view->InitChart(decades);
}
static int32_t hook_update_chart(int32_t count, const float* values) {
  CVelquorantView* view = find_view();
  // 0 tells the caller that there was no view to take the values.
  return view != nullptr ? view->UpdateChart(count, values) : 0;
}
static const char* const abnormal_exit_text =
    " The job had an abnormal exit. \nPlease close the window, re-check the input data and try "
    "again.\n Please inspect the files 'check' or 'stderr' for possible error messages.\n";
// Code 0 is a normal end and leaves no record. The failure is recorded before the box is shown,
// because show_message holds the job thread until the user confirms.
static void hook_end_job(int32_t code) {
  if (velquorant_app == nullptr || code == 0) return;
  velquorant_app->record_failure(abnormal_exit_text);
  if (velquorant_app->document().command_line_batch == 0 && !velquorant_app->stop_requested())
    velquorant_app->show_message(false, abnormal_exit_text);
}
static void hook_end_job_with_message(int32_t code, const char* message) {
  if (velquorant_app == nullptr || code == 0) return;
  velquorant_app->record_failure(message != nullptr ? message : "");
  // In batch behaviour the exit code is the report; a job stopped by the
  // closing window has nobody left to read a box.
  if (velquorant_app->document().command_line_batch == 0 && !velquorant_app->stop_requested())
    velquorant_app->show_message(true, message != nullptr ? message : "");
}
static bool hook_stop_requested() {
  return velquorant_app != nullptr && velquorant_app->stop_requested();
}

// Only the argv pointer is kept, so the array must outlive this object. The connection is queued
// so that the slot runs in the interface thread: it joins the thread that emitted the signal, and
// a thread cannot join itself.
CVelquorantApp::CVelquorantApp(int argc, char** argv) : argc_(argc), argv_(argv) {
  document_.command_line_batch = command_line_asks_batch(argc, argv) ? 1 : 0;
  velquorant_app = this;
  connect(this, &CVelquorantApp::job_ended, this, &CVelquorantApp::job_ended_in_window,
          Qt::QueuedConnection);
}

// The order matters: the job may use the hooks, the frame and the global pointer until its thread
// has ended, so they go only after the join. A std::thread destroyed while still joinable would
// end the program.
CVelquorantApp::~CVelquorantApp() {
  stop_requested_ = true;
  if (job_thread_.joinable()) job_thread_.join();
  gui_install_hooks(nullptr);
  delete frame_;
  velquorant_app = nullptr;
}

CVelquorantView* CVelquorantApp::view() const {
  return frame_ != nullptr ? frame_->view() : nullptr;
}

bool CVelquorantApp::InitInstance() {
  // Static, so the pointer handed over stays valid after the return. The entries are matched by
  // position and must follow the member order of _GUI_HOOKS.
  static const _GUI_HOOKS hooks = {hook_show_status,  hook_show_step,
                                   hook_init_chart,   hook_update_chart,
                                   hook_end_job,      hook_end_job_with_message,
                                   hook_stop_requested};
  gui_install_hooks(&hooks);
  frame_ = new CMainFrame(this);
  if (show_main_window_normally(argc_, argv_))
    frame_->show();
  else
    frame_->showMinimized();
  // Needs the frame built above, since without a view OnFileOpen returns without starting
  // anything.
  if (document_.command_line_batch != 0) OnFileOpen();
  return true;
}

// start_job sets the running flag and job_ended_in_window does not reset it, so the end of a job
// does not enable the command again.
bool CVelquorantApp::OnUpdateFileOpen() const {
  const CVelquorantView* v = view();
  return v != nullptr && !v->IsJobRunning();
}

void CVelquorantApp::OnFileOpen() {
  if (!OnUpdateFileOpen()) return;
  if (document_.command_line_batch != 0) {
    _JOB_ARGUMENTS arguments;
    switch (batch_job_arguments(argc_, argv_, &arguments)) {
      case BATCH_ARGUMENTS_QUOTA:
        show_message(true, "Wrong memory allocation quota in command line.\nPlease verify and "
                           "start again.");
        QCoreApplication::exit(0);
        return;
      case BATCH_ARGUMENTS_ABOUT:
        OnAppAbout();
        QCoreApplication::exit(0);
        return;
      case BATCH_ARGUMENTS_RUN:
        break;
    }
    // Makes job_ended_in_window leave the event loop with the job's exit code.
    quit_when_job_ends_ = true;
    start_job(arguments);
    return;
  }
  QSettings profile("Tervane", "Velquorant");
  const QString last = profile.value("Settings/f").toString();
  const QString path = QFileDialog::getOpenFileName(frame_, "Open", last);
  // A cancelled dialog gives an empty path; the remembered one is then kept.
  if (path.isEmpty()) return;
  profile.setValue("Settings/f", path);
  start_interactive_job(path.toStdString());
}

void CVelquorantApp::start_interactive_job(const std::string& path) {
  // Checked again because this can be called without OnFileOpen, and because the dialog ran an
  // event loop since the first check.
  if (!OnUpdateFileOpen()) return;
  start_job(interactive_job_arguments(path));
}

void CVelquorantApp::OnAppAbout() {
  CAboutDlg dialog(frame_);
  dialog.exec();
}

std::string CVelquorantApp::last_message() const {
  std::lock_guard<std::mutex> guard(message_mutex_);
  return last_message_;
}

void CVelquorantApp::record_failure(const std::string& text) {
  std::lock_guard<std::mutex> guard(message_mutex_);
  last_message_ = text;
}

// Callers must hold no lock that the interface thread may need, as the job thread waits here while
// that thread keeps painting. The thread test is needed because a blocking queued call to one's
// own thread would deadlock.
void CVelquorantApp::show_message(bool error_icon, const std::string& text) {
  auto box = [this, error_icon, text] {
    QMessageBox message(error_icon ? QMessageBox::Critical : QMessageBox::NoIcon, "Velquorant",
                        QString::fromStdString(text), QMessageBox::Ok, frame_);
    message.exec();
  };
  if (QThread::currentThread() == thread())
    box();
  else
    QMetaObject::invokeMethod(this, box, Qt::BlockingQueuedConnection);
}

// Below normal, so the window and the rest of the desktop stay responsive;
// the job's OpenMP threads, created by this thread, inherit it.
static void lower_job_thread_priority() {
  // On Linux the nice value belongs to each thread, so the kernel's thread id lowers this thread
  // alone and the interface thread keeps its priority.
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 5);
}

// Callers must have checked OnUpdateFileOpen: view() is used without a null test, and assigning to
// a job_thread_ that is still joinable would end the program. The running flag is set before
// update_commands so that the menu sees it.
void CVelquorantApp::start_job(const _JOB_ARGUMENTS& arguments) {
  view()->SetJobRunning(1);
  frame_->update_commands();
  {
    std::lock_guard<std::mutex> guard(message_mutex_);
    last_message_.clear();
  }
  // Set before the thread exists; set afterwards, it could overwrite the false that a very short
  // job stores at its end.
  job_active_ = true;
  // The arguments are captured by value, as the caller's object may be gone while the job runs.
  job_thread_ = std::thread([this, arguments] {
    lower_job_thread_priority();
    // A writable copy, since argv needs char pointers that are not const. It must not change size
    // while argv points into it.
    std::vector<std::string> entries = arguments.entries;
    std::vector<char*> argv;
    for (std::string& entry : entries) argv.push_back(entry.data());
    argv.push_back(nullptr);
    int code = 0;
    // Plain concatenation: the prefix has to bring its own trailing separator.
    const std::string stderr_name = arguments.folder_prefix + "stderr";
    error_stream = std::fopen(stderr_name.c_str(), "w");
    if (error_stream == nullptr) {
      show_message(true, "Wrong path in command line or write-protected folder: \n" +
                             arguments.folder_prefix + "\nPlease verify and start again.");
    } else {
      code = run_job(static_cast<int>(entries.size()), argv.data());
      close_job_listings();
    }
    // The code is stored before job_active_ drops, so whoever polls and sees the job ended also
    // reads its final code.
    last_exit_code_ = code;
    job_active_ = false;
    emit job_ended(code);
  });
}

void CVelquorantApp::job_ended_in_window(int code) {
  // A short wait, as the thread has nothing left to do after emitting the signal.
  if (job_thread_.joinable()) job_thread_.join();
  frame_->show_job_end(code, last_message());
  // A job stopped by closing the window ends the program with 0, whatever its own code was.
  if (quit_when_job_ends_) QCoreApplication::exit(stop_requested_ ? 0 : code);
}

// With a job running this returns at once. The queued job_ended can only be handled after that, so
// quit_when_job_ends_ is set in time even if the job ends during this call.
void CVelquorantApp::close_requested() {
  if (!job_active_) {
    QCoreApplication::exit(0);
    return;
  }
  stop_requested_ = true;
  view()->SetStatusText("Stopping the job");
  quit_when_job_ends_ = true;
}
