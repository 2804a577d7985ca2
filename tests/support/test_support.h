#pragma once
// Shared test helpers: a prompter that records and answers message boxes and file dialogs, a
// temporary maker folder with the folder variables pointed at it, the fast test clock, the user's
// locale for a scope, the COM ports pointed at paths of the test's choosing, a bare
// pseudo-terminal, and readable failure output for Qt strings.
#include <QDir>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <deque>
#include <functional>
#include <ostream>

#include "platform/clock.h"
#include "platform/prompts.h"

// Readable test failures: strings in quotes, lists in braces.
void PrintTo(const QString& s, std::ostream* os);
void PrintTo(const QStringList& l, std::ostream* os);

// The user's locale (`UserLocale`) set for the life of a scope; the one before comes back.
class TScopedUserLocale {
public:
  explicit TScopedUserLocale(const QLocale& locale);
  ~TScopedUserLocale();
  TScopedUserLocale(const TScopedUserLocale&) = delete;
  TScopedUserLocale& operator=(const TScopedUserLocale&) = delete;

private:
  QLocale Old;
};

// A file's bytes (empty when it cannot be read); writes bytes to a file, failing the test when the
// file cannot be opened.
QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes);

// A comma locale for the tests of the decimal separator.
inline QLocale CommaLocale() { return QLocale(QLocale::German, QLocale::Germany); }

// Points HELMDECK_COM1..8 at paths that do not exist (so no real serial line of the machine is
// probed); `Map` points one of them at a device. Restores the variables when it goes.
class TComPorts {
public:
  TComPorts();
  ~TComPorts();
  TComPorts(const TComPorts&) = delete;
  TComPorts& operator=(const TComPorts&) = delete;
  void Map(int n, const QString& path);

private:
  std::array<bool, 9> had{};
  std::array<QByteArray, 9> old{};
};

// A pseudo-terminal with nobody on the controller side.
class TBarePty {
public:
  TBarePty();
  ~TBarePty();
  TBarePty(const TBarePty&) = delete;
  TBarePty& operator=(const TBarePty&) = delete;
  QString Path() const { return path; }
  // Everything written to the line so far.
  QByteArray ReadAll();

private:
  int fd = -1;
  QString path;
};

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
