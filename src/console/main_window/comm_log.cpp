#include "console/main_window/comm_log.h"

#include <QRegularExpression>

#include "platform/cp1252.h"

TCommLogFile::~TCommLogFile() { Close(); }

bool TCommLogFile::Open(const QString& path, QString* error) {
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
  lsPending << MaskPassword(line);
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

QString TCommLogFile::MaskPassword(const QString& line) {
  // "EP" as a word, blanks, then the password up to the end of the line or the shown line end.
  static const QRegularExpression re(QStringLiteral("(\\bEP +)(.*?)((?:#13)?(?:#10)?\\s*)$"));
  QRegularExpressionMatch m = re.match(line);
  if (!m.hasMatch() || m.capturedLength(2) == 0) return line;
  QString out = line;
  out.replace(m.capturedStart(2), m.capturedLength(2), QStringLiteral("*****"));
  return out;
}
