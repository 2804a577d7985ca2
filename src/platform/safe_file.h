#pragma once
// Writing a file so that a failure never destroys the file that was there: everything goes to a
// temporary file beside the target, which replaces the target only when every write, the flush
// and the sync to disk succeeded. (QSaveFile is not used: it can commit after its last buffered
// write failed (a full disk), renaming a short file over the old one, and it writes through a
// symbolic link.)
//
//   TSafeFile f(path);
//   if (!f.Open()) ... f.ErrorString()
//   f.Write(bytes); ...            // later writes are skipped once one failed
//   if (!f.Commit()) ... f.ErrorString()   // the old file is unchanged
//
// A TSafeFile that goes without `Commit` discards what was written. An existing target keeps its
// permissions; a new one gets the usual rights less the umask.
//
// No write follows a symbolic link at the target's name: the maker folder is shared by every user
// of the machine, and a link planted there (as Tovix.cfg, DeadTime.txt) would have the next
// user's save write into a file of that user's own. The link itself is replaced by the new file,
// whoever made it; the file it pointed to is not touched.
//
// The temporary file has no name until the commit; then it is given one beside the target
// ("<name>.hd<random>", or from the start where the file system cannot make unnamed files) and
// renamed over the target. A write cut between those two steps (the program killed) leaves that
// name behind: the next commit to the same target removes such leftovers of this user's (never a
// file of another user's, nor one of another name). After the rename the folder is synced too, so
// that the new name survives a power cut.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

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
  // The next `size` bytes of the file (at most `kBufferSize`), in the write buffer (or beside it,
  // when they would cross its end), for the caller to fill before any other call: a record is
  // encoded in place instead of being copied in. nullptr once a write failed (or for a size
  // larger than the buffer).
  char* Extend(qint64 size);
  // A buffer of this size stays in the processor's cache while it fills and empties, and a new
  // one costs few fresh pages.
  static constexpr qint64 kBufferSize = 256 * 1024;
  // Writes of at least this size are not buffered.
  static constexpr qint64 kDirectSize = 64 * 1024;
  // Once a stretch of the file is written, the disk is set to work on it: the first stretch is
  // `kFirstWriteback`, each next one a quarter of all before it (at least `kFirstWriteback`, at
  // most `kWritebackStep`): a small file goes to the disk while it is made as a large one does,
  // and a large one in few calls.
  static constexpr qint64 kFirstWriteback = 256 << 10;
  static constexpr qint64 kWritebackStep = 4 << 20;
  // Takes room on the disk for a file of `size` bytes at once, so that the writes that follow
  // need not find it piece by piece; a disk without that room fails here, before a byte is
  // written. The file's size is still what is written. A file system that cannot take room in
  // advance is written as without.
  bool Reserve(qint64 size);
  // Flushes, syncs and renames over the target; false (target unchanged) when anything failed.
  bool Commit();
  // Gives up: the target stays as it was.
  void Cancel();
  bool Failed() const { return bFailed; }
  // The system's reason for the first failure.
  QString ErrorString() const { return sError; }
  QString FileName() const { return sPath; }

private:
  void Fail(const QString& why);
  bool WriteOut(const char* data, qint64 size);
  bool FlushBuffer();
  bool Append(const char* data, qint64 size);
  bool PutSpill();
  void Close();
  QString sPath;
  QString sTempName;  // the temporary file's name while it has one (empty: an unnamed file)
  std::unique_ptr<char[]> Buffer;  // written out when full and at the commit; made at the first small write
  qint64 nBuffered = 0;
  // The file's bytes written so far, and those the disk was set to work on.
  qint64 nWritten = 0;
  qint64 nStarted = 0;
  // A piece given out by `Extend` that did not fit the buffer's rest: it goes in at the next call.
  static constexpr qint64 kSpillSize = 64 * 1024;
  std::unique_ptr<char[]> Spill;
  qint64 nSpill = 0;
  int nFd = -1;
  bool bOpen = false;
  bool bFailed = false;
  QString sError;
};

// The whole of `bytes` as the new content of `path`, through a TSafeFile. False with the reason
// in `error` when it failed; the old file is then unchanged.
bool WriteFileSafely(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Appends `bytes` to the end of `path` (created when missing) and syncs it (and its folder, when
// it was created). When a write or the sync fails (a full disk), the file is cut back to the size
// it had, so it holds exactly its old bytes, and `error` gets the system's reason. `oldSize` (when
// given) receives that size. A symbolic link at `path` is not followed: the append is refused,
// and nothing is written anywhere.
bool AppendFileSafely(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                      qint64* oldSize = nullptr);

// Makes the names in `folder` durable (a file created, renamed or removed there); false when the
// folder cannot be opened or synced.
bool SyncFolder(const QString& folder);

// Copies `from` over `to` through a TSafeFile; refuses a copy onto itself (the same file by any
// path) and one from or over any of `protectedFiles`. False with the reason in `error`; the
// target is then unchanged.
bool CopyFileSafely(const QString& from, const QString& to, const QStringList& protectedFiles = {},
                    QString* error = nullptr);
