/*
 * Shows the release text twice beside an OK button; release_line() reads the full line back from
 * its label, not from a separate copy.
 */
#include "gui/about_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "gui/main_frame.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Velquorant");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  const QString release = QString::fromStdString(window_release_text());
  release_line_ = new QLabel("Velquorant/Linux x64 Release " + release, this);
  QLabel* release_only = new QLabel(release, this);
  release_only->setAlignment(Qt::AlignCenter);
  QPushButton* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  // Connected to accept() because reject() is overridden to do nothing and would leave the dialog
  // open.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  QGridLayout* layout = new QGridLayout(this);
  layout->addWidget(release_line_, 0, 0);
  layout->addWidget(ok, 0, 1);
  layout->addWidget(release_only, 1, 0);
}

QString CAboutDlg::release_line() const { return release_line_->text(); }
