/*
 * Masks lines as they arrive, holds them in memory and writes them to the open file in batches,
 * with CR LF endings.
 */
#include "console/main_window/comm_log.h"

#include "link/in_ctr.h"
#include "platform/cp1252.h"

TCommLogFile::~TCommLogFile() { Close(); }

bool TCommLogFile::Open(const QString& path, QString* error) {
  // Lines still waiting for the previous file are written there first.
  Close();
  lsPending.clear();
  file.setFileName(path);
  // Truncating in place: a file that cannot be opened for writing keeps its contents.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    if (error) *error = file.errorString();
    sPath.clear();
    return false;
  }
  sPath = path;
  return true;
}

void TCommLogFile::Add(const QString& line) {
  if (!file.isOpen()) return;
  lsPending << TIn_Ctr::MaskSecrets(line);
  // 200 lines still wait; the 201st triggers the write.
  if (lsPending.size() > nFlushLines) Flush();
}

bool TCommLogFile::Flush() {
  if (!file.isOpen()) return false;
  if (lsPending.isEmpty()) return true;
  QByteArray bytes;
  for (const QString& l : lsPending) {
    bytes += ToAnsi(l);
    bytes += "\r\n";
  }
  // Emptied before the write, so a later Flush does not repeat a batch that failed.
  lsPending.clear();
  const bool ok = file.write(bytes) == bytes.size() && file.flush();
  return ok;
}

bool TCommLogFile::Close() {
  if (!file.isOpen()) return true;
  const bool ok = Flush();
  file.close();
  return ok;
}
