#pragma once
// Shared test helpers: a prompter that records and answers message boxes and file dialogs, a
// temporary maker folder with the folder variables pointed at it, the fast test clock, the user's
// locale for a scope, the COM ports pointed at paths of the test's choosing, a bare
// pseudo-terminal, and readable failure output for Qt strings.
#include <QColor>
#include <QDir>
#include <QList>
#include <QObject>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <deque>
#include <functional>
#include <ostream>

#include <gtest/gtest.h>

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

// Waits in real time until `done` gives true, for what another thread (a receive thread, a
// simulated device or controller, a child process) brings about; returns its last answer. The
// time-out only bounds a peer that never gets there: a test never relies on it passing or not.
// `WaitFor` processes no events (nothing is handed over meanwhile); `WaitForEvents` processes
// them (queued hand-overs from other threads arrive).
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000);
bool WaitForEvents(const std::function<bool()>& done, int timeoutMs = 20000);

// A file's bytes (empty when it cannot be read); writes bytes to a file, failing the test when the
// file cannot be opened.
QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes);

// The platform's button-face colour (the background of Windows' buttons and dialogs), which the
// pictures of the single-grain windows are filled with.
inline QColor ButtonFaceColour() { return QColor(240, 240, 240); }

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

// One end of a raw pseudo-terminal line: bytes go both ways as they are. The reads that wait do
// so in real time for the bytes they need (a time-out only bounds a peer that never answers);
// none sleeps a fixed time.
class TPtyLine {
public:
  TPtyLine() = default;
  ~TPtyLine();
  TPtyLine(const TPtyLine&) = delete;
  TPtyLine& operator=(const TPtyLine&) = delete;
  bool IsOpen() const { return fd >= 0; }
  // Everything that has arrived (does not wait).
  QByteArray ReadAll();
  // Waits until `n` bytes have arrived (at most `timeoutMs`) and returns them (fewer on a
  // time-out); bytes beyond them stay for the next read.
  QByteArray Read(qsizetype n, int timeoutMs = 10000);
  // Waits for the next CR LF (at most `timeoutMs`) and returns the line with it; empty on a
  // time-out, when the bytes so far stay for the next read.
  QByteArray ReadLine(int timeoutMs = 10000);
  // Writes all of `bytes` to the line.
  void Write(const QByteArray& bytes);
  // Closes this end (the other end sees the line hang up).
  void Close();

protected:
  // Sets the line raw (and to `baud` when not 0), reads without blocking.
  void MakeRaw(int baud = 0);
  // Appends what has arrived to `pending`, waiting at most `timeoutMs` for a first byte; false
  // when nothing came.
  bool Fill(int timeoutMs);

  int fd = -1;
  QByteArray pending;
  qint64 nWritten = 0, nRead = 0;  // bytes written to and read from the line since it opened
};

// A pseudo-terminal with nobody on the controller side, or with the test playing the controller
// on its master end; `Path` is the device a port opens.
class TBarePty : public TPtyLine {
public:
  TBarePty();
  QString Path() const { return path; }

private:
  QString path;
};

// The console's end of a line whose controller is a simulated one: the device at `path`, raw, at
// `baud` (9600, 38400 or 57600), its queues emptied as a serial port's are when it opens.
class TPtyPort : public TPtyLine {
public:
  explicit TPtyPort(const QString& path, int baud = 9600);
  void SetBaud(int baud);
};

// The child of `parent` named `name` (a test failure when there is none).
template <class T>
T* FindChild(const QObject* parent, const char* name) {
  T* c = parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// `n` bytes that look random, any value among them, the same every time for a `seed` (file and
// memory contents, binary blocks, noise that is no text).
QByteArray TestBytes(qsizetype n, quint32 seed = 1);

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
