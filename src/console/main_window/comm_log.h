#pragma once
// The communication log file of the main window: every line that the controller link writes into
// the window's log memo is also kept for the file, with the privileged-mode password masked by
// the link's masker (`TIn_Ctr::MaskSecrets`: "EP ********").
// Lines are collected and appended to the file in batches: when more than 200 lines are waiting,
// and when the log is closed (disconnection, closing the window), so no line is lost or written
// twice whatever the memo itself keeps on screen.
#include <QFile>
#include <QString>
#include <QStringList>

class TCommLogFile {
public:
  static constexpr int nFlushLines = 200;

  TCommLogFile() = default;
  ~TCommLogFile();
  TCommLogFile(const TCommLogFile&) = delete;
  TCommLogFile& operator=(const TCommLogFile&) = delete;

  // Creates (or empties) the file. False with a reason when it cannot be created; an existing
  // file of that name is then left as it was.
  bool Open(const QString& path, QString* error = nullptr);
  bool IsOpen() const { return file.isOpen(); }
  QString FileName() const { return sPath; }

  // One line as the memo shows it; ignored while the log is not open.
  void Add(const QString& line);
  // Appends the waiting lines to the file. False when the write failed.
  bool Flush();
  // Flushes and closes. False when the last write failed.
  bool Close();
  int Pending() const { return int(lsPending.size()); }

private:
  QFile file;
  QString sPath;
  QStringList lsPending;
};
