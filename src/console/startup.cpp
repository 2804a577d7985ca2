/*
 * Shows one titled window and returns the exit code of Qt's event loop.
 */
#include "console/startup.h"

#include <QApplication>
#include <QMainWindow>

int RunHelmdeck(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow w;
  w.setWindowTitle("TL/OSL Helmdeck");
  w.show();
  return app.exec();
}
