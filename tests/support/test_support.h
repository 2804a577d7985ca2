#pragma once
// Shared test helpers: a prompter that records and answers message boxes and file dialogs, a
// temporary maker folder with the folder variables pointed at it, and the fast test clock.
#include <QDir>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <functional>

#include "platform/clock.h"
#include "platform/prompts.h"

struct TShownMessage {
  QString sText;
  TMsgDlgType Type;
  TMsgDlgButtons Buttons;
  TMsgDlgBtn Default;
  QString sCaption;
};

// Installs itself as the process-wide prompter for its lifetime. Messages are answered from
// `Answers` (front first); when it is empty, with the default button (or the first button).
class TScriptedPrompter : public TPrompter {
public:
  TScriptedPrompter();
  ~TScriptedPrompter() override;

  TModalResult Message(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                       TMsgDlgBtn defaultBtn, const QString& caption) override;
  QString FileDialog(const TFileDialogRequest& request) override;
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
  void Beep() override { ++nBeeps; }

  std::deque<TModalResult> Answers;         // answers to message boxes
  std::deque<QString> FileAnswers;          // answers to file dialogs ("" = cancel)
  std::deque<std::pair<bool, QString>> InputAnswers;
  QList<TShownMessage> Shown;               // every message box, in order
  QList<TFileDialogRequest> FileRequests;
  // Called for each message before it is answered (may inspect or answer by returning non-zero).
  std::function<TModalResult(const TShownMessage&)> OnMessage;
  int nBeeps = 0;

  QStringList Texts() const;
  QString LastText() const { return Shown.isEmpty() ? QString() : Shown.last().sText; }
};

// A temporary folder set as HELMDECK_COMMON_APPDATA (with the maker folder "Velmar" in it) and
// as HELMDECK_PROGRAM_FILES and HELMDECK_PROGRAM_DIR (subfolders "programs" and "program");
// the variables are restored when it goes.
class TTempMachine {
public:
  TTempMachine();
  ~TTempMachine();
  QString AppData() const;     // <tmp>/appdata
  QString Maker() const;       // <tmp>/appdata/Velmar
  QString ProgramDir() const;  // <tmp>/program
  QString ProgramFiles() const;
  QString Path(const QString& rel) const;  // <tmp>/rel
  // Writes bytes to a file (folders created).
  static void WriteFile(const QString& path, const QByteArray& bytes);
  static QByteArray ReadFile(const QString& path);

private:
  QTemporaryDir dir;
  QByteArray oldAppData, oldProgFiles, oldProgDir;
  bool hadAppData, hadProgFiles, hadProgDir;
};
