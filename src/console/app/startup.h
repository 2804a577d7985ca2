#pragma once
// The program's entry: configuration record, single instance, windows, message loop.
//
//   1. the configuration path <machine-wide application data>/Velmar/Tovix.cfg
//   2. no file there: the information box of kConfigMissingText, no window, the program ends
//   3. the first 2,514 bytes into `Config` (a short or unreadable file ends start-up with a message)
//   4. another instance runs: it is asked to raise its main window and this one ends at once
//   5. the application title "TL/OSL Helmdeck"
//   6. every window once, in the order of CreateWindows (startup.cpp); all but the main window hidden
//   7. the main window shown and the message loop run until it closes
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/prompts.h"

class TSingleInstance;

inline const char* const kApplicationTitle = "TL/OSL Helmdeck";

class THelmdeckStartup {
public:
  THelmdeckStartup();
  ~THelmdeckStartup();  // frees the windows, the last created first

  // The start before the message loop (a QApplication must exist): the configuration record,
  // the single instance, the title, the single-grain settings and the windows. False when the
  // program ends here; ExitCode then tells how (0: another instance was activated; 1: the
  // configuration record could not be had; 2: another instance runs but did not answer).
  bool Start();
  int ExitCode() const { return nExitCode; }
  // Shows the main window and runs the message loop; the loop's result.
  int Run();

  // The windows created, in creation order (object names), for tests.
  QStringList CreatedWindows() const;

  // Start-up errors go to standard error and, unless this is set (a screen nobody sees), to a box;
  // when it is set the password dialog is not installed either (the prompter asks, and cancels).
  bool bBoxesUnanswered = false;

private:
  bool LoadConfig();
  void Report(const QString& text, const QString& detail, TMsgDlgType type);
  void CreateWindows();
  void Add(QWidget* window);

  int nExitCode = 0;
  QString sConfigPath;
  std::unique_ptr<TSingleInstance> instance_;
  std::vector<QPointer<QWidget>> windows_;
};

// A closed terminal or session (SIGHUP), Ctrl+C (SIGINT) and a kill (SIGTERM) close `window` as
// its close button does: an operation in progress is stopped first, then the window's closing
// steps run ("CA" to the controller, the communication log written out and closed). SIGPIPE is
// ignored meanwhile. The catcher lives as long as the window.
void CloseOnStopSignals(QWidget* window);

// The program's --help.
QString HelmdeckUsageText();
int RunHelmdeck(int argc, char** argv);
