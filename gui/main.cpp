// Entry point of the windowed program Velquorant.
#include <QApplication>

#include "gui/velquorant_app.h"

int main(int argc, char** argv) {
  QApplication framework(argc, argv);
  CVelquorantApp app(argc, argv);
  if (!app.InitInstance()) return 0;
  return framework.exec();
}
