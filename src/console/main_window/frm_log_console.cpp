/*
 * Builds a window filled edge to edge by one read-only text box.
 */
#include "console/main_window/frm_log_console.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

// Qt::Window keeps this a top-level window even when a parent is given.
TfrmLogConsole::TfrmLogConsole(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("frmLogConsole");
  setWindowTitle("Log console");
  resize(600, 300);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  memLog = new QPlainTextEdit(this);
  memLog->setObjectName("memLog");
  memLog->setReadOnly(true);
  layout->addWidget(memLog);
}
