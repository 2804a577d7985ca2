#pragma once
// The prompter of the running program: message boxes (QMessageBox with the requested buttons and
// default button), file dialogs (QFileDialog) and input queries (QInputDialog). Installed at
// start-up; tests use the scripted prompter instead.
#include <QString>

#include "platform/prompts.h"

class QMessageBox;

// The answer that changes nothing, for a box that nobody can answer: Cancel where the box has it,
// else No, else OK, else its first button.
TMsgDlgBtn NoChangeAnswer(TMsgDlgButtons buttons);

class TWidgetPrompter : public TPrompter {
public:
  // Where nobody can see the screen (an offscreen platform, a screenshot run) no box is shown:
  // each goes to standard error and takes the answer that changes nothing (NoChangeAnswer); a
  // file dialog or an input query is cancelled.
  bool bUnseen = false;

  TModalResult Message(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                       TMsgDlgBtn defaultBtn, const QString& caption) override;
  QString FileDialog(const TFileDialogRequest& request) override;
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
  // QApplication::beep, unless HELMDECK_NO_BEEP is set.
  void Beep() override;

  // The box Message shows, built but not run (tests look at it).
  static QMessageBox* BuildBox(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                               TMsgDlgBtn defaultBtn, const QString& caption);
  // Filters given as "Text files (*.txt)|*.txt|All (*.*)|*.*" become Qt's "Text files (*.txt);;All (*.*)".
  static QString QtFilter(const QString& filter);
};

// Installs one widget prompter for the process (start-up calls it once); `unseen`: nobody can
// see the screen (see bUnseen).
void InstallWidgetPrompter(bool unseen = false);
// True when the platform's windows reach no screen (offscreen, minimal).
bool NobodySeesTheScreen();
