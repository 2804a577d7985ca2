#pragma once
// Reading a file that someone else may have put in place: every file the programs read is opened
// here. The open never waits (a FIFO or a device in a file's place would hold the opener until a
// writer came), only a regular file is read, and no more of it than its format can hold (a
// sparse file of 64 GB, or a link to /dev/zero, would otherwise be read into memory whole).
//
//   QByteArray bytes;
//   QString why;
//   if (ReadFileBounded(path, kMaxThisFile, &bytes, &why) != TReadFile::rfOk) ... why
//
// Each reader states its bound beside itself, as a named constant saying why the format cannot
// be larger. The reasons are the system's or ours ("it is a FIFO, not a regular file"); they
// do not name the file, which the caller's message does.
#include <QByteArray>
#include <QFile>
#include <QString>

enum class TReadFile {
  rfOk,
  rfMissing,     // no file of that name (or a dangling link)
  rfNotRegular,  // a FIFO, a device, a socket or a folder
  rfTooLarge,    // more bytes than the bound
  rfFailed,      // the system refused the open or a read
};

// Reads the whole regular file `path` of at most `maxBytes` bytes into `bytes`. On anything but
// rfOk `bytes` is empty and `error` (when given) holds the reason.
TReadFile ReadFileBounded(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error = nullptr);

// Reads the first `count` bytes of the regular file `path` (all of it when it is shorter), for a
// format that ignores what follows its record: the file's size is no bound there.
TReadFile ReadFileHead(const QString& path, qint64 count, QByteArray* bytes, QString* error = nullptr);

// Opens `file` read-only on the regular file `path` of at most `maxBytes` bytes, with the same
// checks, for a reader that reads in pieces or maps the file (the size cannot grow past the bound
// unnoticed only when the reader keeps to `file.size()`, as mapping does). The file is opened by
// its descriptor: its `fileName()` is empty, the caller names it.
// A reader that maps the file and checks every record against the file's size as it goes (the
// data file) passes `kNoSizeBound`: any size of regular file is opened.
TReadFile OpenFileBounded(QFile& file, const QString& path, qint64 maxBytes, QString* error = nullptr);
constexpr qint64 kNoSizeBound = -1;
