#pragma once
// Writing a file so that a failure never destroys the file that was there: everything goes to a
// temporary file beside the target, which replaces the target only when every write, the flush
// and the sync to disk succeeded. QSaveFile alone is not enough: it can commit after its last
// buffered write failed (a full disk), renaming a short file over the old one.
//
//   TSafeFile f(path);
//   if (!f.Open()) ... f.ErrorString()
//   f.Write(bytes); ...            // later writes are skipped once one failed
//   if (!f.Commit()) ... f.ErrorString()   // the old file is unchanged
//
// A TSafeFile that goes without `Commit` discards what was written.
#include <QByteArray>
#include <QSaveFile>
#include <QString>

class TSafeFile {
public:
  explicit TSafeFile(const QString& path);
  ~TSafeFile();
  TSafeFile(const TSafeFile&) = delete;
  TSafeFile& operator=(const TSafeFile&) = delete;

  bool Open();
  // False once any write failed (this one or an earlier one).
  bool Write(const QByteArray& bytes);
  bool Write(const char* data, qint64 size);
  // Flushes, syncs and renames over the target; false (target unchanged) when anything failed.
  bool Commit();
  // Gives up: the target stays as it was.
  void Cancel();
  bool Failed() const { return bFailed; }
  // The system's reason for the first failure.
  QString ErrorString() const { return sError; }
  QSaveFile& Device() { return file; }

private:
  void Fail(const QString& why);
  QSaveFile file;
  bool bOpen = false;
  bool bFailed = false;
  QString sError;
};

// The whole of `bytes` as the new content of `path`, through a TSafeFile. False with the reason
// in `error` when it failed; the old file is then unchanged.
bool WriteFileSafely(const QString& path, const QByteArray& bytes, QString* error = nullptr);
