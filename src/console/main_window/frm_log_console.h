#pragma once
// The logging console window: created hidden at start-up and never written to by the program
// (trace lines go to the loggers' sinks, link/log.h).
#include <QWidget>

class QPlainTextEdit;

class TfrmLogConsole : public QWidget {
  Q_OBJECT
public:
  explicit TfrmLogConsole(QWidget* parent = nullptr);
  QPlainTextEdit* memLog = nullptr;
};
