// The About box: the program's release; it closes through OK only.
#pragma once

#include <QDialog>

class QLabel;

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent);
  QString release_line() const;

 public slots:
  // Escape and the close box do nothing.
  void reject() override {}

 private:
  QLabel* release_line_;
};
