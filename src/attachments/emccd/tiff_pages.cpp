/*
 * Builds a new or extended TIFF in a temporary file and swaps it in by rename. WriteTiffPages
 * keeps a fixed order: create the temporary file, copy the present file into it when appending,
 * let libtiff write the pages, close, sync, rename, sync the folder. libtiff's errors are
 * collected in a TTiffErrors local to the call, so calls share no error state. Once the temporary
 * file exists, a step that fails removes it again.
 */
#include "attachments/emccd/tiff_pages.h"

#include "platform/bounded_read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Outcome of one libtiff session: an error sets bFailed, and sFirst keeps the first message, which
// later ones do not overwrite.
struct TTiffErrors {
  QString sFirst;
  bool bFailed = false;
};

// A message longer than the buffer is cut, still terminated. The nonzero return tells libtiff the
// message is dealt with, so its global handler does not run as well.
int OnTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* e = static_cast<TTiffErrors*>(user);
  if (!e->bFailed) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    e->sFirst = (module && *module ? QString::fromLocal8Bit(module) + QStringLiteral(": ") : QString()) +
                QString::fromLocal8Bit(buf);
  }
  e->bFailed = true;
  return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// fsync acts on the file, not on one descriptor's writes, so a fresh read-only descriptor is
// enough. errno becomes text before close can change it.
bool SyncFile(const QString& path, QString& error) {
  const QByteArray p = QFile::encodeName(path);
  const int fd = ::open(p.constData(), O_RDONLY);
  if (fd < 0 || ::fsync(fd) != 0) {
    error = QString::fromLocal8Bit(std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

// Makes the rename itself durable, as names are stored in the folder. Failure is ignored because
// the new file is already in place.
void SyncFolder(const QString& folder) {
  const QByteArray p = QFile::encodeName(folder);
  const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// The POSIX call replaces an existing target in one step, where QFile::rename refuses one. Both
// paths must be on the same file system.
bool RenameOver(const QString& from, const QString& to, QString& error) {
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  return true;
}

bool CopyFileTo(const QString& from, const QString& to, QString& error) {
  // (Copied a piece at a time: any size of regular file, never a FIFO or a device.)
  QFile in, out(to);
  if (OpenFileBounded(in, from, kNoSizeBound, &error) != TReadFile::rfOk) return false;
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    error = out.errorString();
    return false;
  }
  std::vector<char> buf(1 << 20);
  for (;;) {
    const qint64 n = in.read(buf.data(), qint64(buf.size()));
    if (n < 0) {
      error = in.errorString();
      return false;
    }
    if (n == 0) break;
    if (out.write(buf.data(), n) != n) {
      error = out.errorString();
      return false;
    }
  }
  // QFile buffers writes, so a full disk may show only here.
  if (!out.flush()) {
    error = out.errorString();
    return false;
  }
  return true;
}

}  // namespace

// "run.tif" gives "run_prev1.tif", or "run_prev2.tif" when that exists; "a.b.tif" gives
// "a.b_prev1.tif". The name is only looked up, not reserved.
QString FreeKeepName(const QString& path) {
  const QFileInfo fi(path);
  const QString suffix = fi.suffix().isEmpty() ? QString() : QStringLiteral(".") + fi.suffix();
  for (int n = 1;; ++n) {
    const QString name = fi.dir().filePath(fi.completeBaseName() + QStringLiteral("_prev%1").arg(n) + suffix);
    if (!QFileInfo::exists(name)) return name;
  }
}

TTiffResult WriteTiffPages(const QString& path, const TTiffPages& pages) {
  TTiffResult res;
  if (!pages.pFrames || pages.nCount < 1 || pages.nWidth < 1 || pages.nHeight < 1) {
    res.sError = QStringLiteral("no pages to write");
    return res;
  }
  const QFileInfo target(path);
  const bool exists = target.exists();
  const bool append = pages.bAppend && exists;

  // The temporary file beside the target.
  QString temp;
  {
    QTemporaryFile t(target.dir().filePath(target.fileName() + QStringLiteral(".XXXXXX.tmp")));
    // The file must outlive this object, which only supplies a unique name.
    t.setAutoRemove(false);
    if (!t.open()) {
      res.sError = t.errorString();
      return res;
    }
    temp = t.fileName();
    // QTemporaryFile creates files for the owner alone; the rename would carry that over to the
    // target.
    t.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                     QFileDevice::ReadOther);
  }
  // With a TIFF handle open, close it before calling this.
  const auto fail = [&](const QString& why) {
    QFile::remove(temp);
    res.bOk = false;
    res.sError = why;
    return res;
  };
  if (append) {
    QString error;
    if (!CopyFileTo(path, temp, error)) return fail(error);
  }

  TTiffErrors errors;
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  // The handle keeps a pointer to `errors`, which must therefore live until TIFFClose.
  TIFFOpenOptionsSetErrorHandlerExtR(opts, OnTiffError, &errors);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, OnTiffWarning, nullptr);
  TIFF* tif = TIFFOpenExt(QFile::encodeName(temp).constData(), append ? "a" : "w", opts);
  TIFFOpenOptionsFree(opts);
  if (!tif) return fail(errors.bFailed ? errors.sFirst : QStringLiteral("cannot open as TIFF"));

  const int first = append ? int(TIFFNumberOfDirectories(tif)) : 0;
  res.nFirstPage = first;
  // PageNumber is a 16-bit pair: 65530 present pages take 5 more, but not 6.
  if (!pages.bFixedPageNumber && first + pages.nCount > 65535) {
    TIFFClose(tif);
    return fail(QStringLiteral("a TIFF file holds at most 65535 pages"));
  }
  const size_t w = size_t(pages.nWidth), h = size_t(pages.nHeight);
  std::vector<uint16_t> row(w);
  bool ok = true;
  for (int i = 0; ok && i < pages.nCount; ++i) {
    // Set anew for each page, because TIFFWriteDirectory starts the next one with an empty
    // directory.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(pages.bLZW ? COMPRESSION_LZW : COMPRESSION_NONE));
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
    // With 3 pages present and 2 added, the new ones get (3, 5) and (4, 5); the earlier pages keep
    // their old totals.
    if (pages.bFixedPageNumber)
      TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(pages.nPage), uint16_t(pages.nPages));
    else
      TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(first + i), uint16_t(first + pages.nCount));
    // The size_t arithmetic matters: 10000 frames of 512 x 512 are 2621440000 pixels, beyond an
    // int.
    const uint16_t* frame = pages.pFrames + size_t(i) * w * h;
    for (size_t j = 0; ok && j < h; ++j) {
      const uint16_t* src = frame + j * w;
      if (pages.bMirror)
        for (size_t c = 0; c < w; ++c) row[c] = src[w - 1 - c];
      else
        std::memcpy(row.data(), src, w * sizeof(uint16_t));
      ok = TIFFWriteScanline(tif, row.data(), uint32_t(j), 0) == 1;
    }
    if (ok) ok = TIFFWriteDirectory(tif) == 1;
  }
  // Closing can still write and report errors, so the result is judged only afterwards.
  TIFFClose(tif);
  if (!ok || errors.bFailed)
    return fail(errors.bFailed ? errors.sFirst : QStringLiteral("writing the TIFF page failed"));

  QString error;
  if (!SyncFile(temp, error)) return fail(error);
  if (exists && !append && pages.bKeepOld) {
    res.sKeptAs = FreeKeepName(path);
    if (!RenameOver(path, res.sKeptAs, error)) {
      res.sKeptAs.clear();
      return fail(QStringLiteral("the earlier file cannot be kept: ") + error);
    }
  }
  if (!RenameOver(temp, path, error)) {
    // Between the two renames no file has the target's name; if the second fails, the old file is
    // moved back.
    if (!res.sKeptAs.isEmpty()) {
      QString ignored;
      RenameOver(res.sKeptAs, path, ignored);
      res.sKeptAs.clear();
    }
    return fail(error);
  }
  SyncFolder(target.absolutePath());
  res.bOk = true;
  return res;
}
