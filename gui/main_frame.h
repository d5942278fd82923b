// The main frame: a small window of fixed size with the File and Help
// menus, a toolbar, a status bar and the status view as its client area.
#pragma once

#include <QMainWindow>

#include <string>

class CVelquorantApp;
class CVelquorantView;
class QAction;

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CMainFrame(CVelquorantApp* app);
  CVelquorantView* view() const { return view_; }
  // Enables File > Open exactly while no job has been started.
  void update_commands();
  // The end of a job in the status bar: its exit code and, for a failure,
  // the first line of its message.
  void show_job_end(int code, const std::string& message);
  QAction* open_action() const { return open_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CVelquorantApp* app_;
  CVelquorantView* view_;
  QAction* open_;
};

// The release text of the window title and the About box ("2025.11.2").
std::string window_release_text();
