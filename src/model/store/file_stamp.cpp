/*
 * Fills a stamp from a single stat call and leaves st untouched when that call fails.
 */
#include "model/store/file_stamp.h"

#include <QFile>

#include <sys/stat.h>

bool Stamp(const QString& fileName, TFileStamp& st) {
  struct stat s {};
  if (fileName.isEmpty() || ::stat(QFile::encodeName(fileName).constData(), &s) != 0) return false;
  st.dev = s.st_dev;
  st.ino = s.st_ino;
  st.size = s.st_size;
  st.mtime = s.st_mtim;
  st.ctime = s.st_ctim;
  return true;
}
