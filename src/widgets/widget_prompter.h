#pragma once
// The prompter of the running program: message boxes (QMessageBox with the requested buttons and
// default button), file dialogs (QFileDialog) and input queries (QInputDialog). Installed at
// start-up; tests use the scripted prompter instead.
#include <QString>

#include "platform/prompts.h"

class QMessageBox;

class TWidgetPrompter : public TPrompter {
public:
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

// Installs one widget prompter for the process (start-up calls it once).
void InstallWidgetPrompter();
