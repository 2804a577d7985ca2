/*
 * Patches the pulse processor's configuration file and formats the results of an acquisition. The
 * patch reads the file whole, splits it into lines, replaces three of them by position, then joins
 * the lines with the line end found first and writes them back. The dead time, the spectrum's file
 * name and its text come from separate functions that touch no file. Nothing is kept between
 * calls.
 */
#include "attachments/xrf/xrf_files.h"

#include <QFile>
#include <QFileInfo>

#include "attachments/xrf/xrf_error.h"
#include "platform/bounded_read.h"
#include "platform/numfmt.h"
#include "platform/safe_file.h"

QByteArray DppChannelLine(int points) {
  switch (points) {
    case 256:
    case 512:
    case 1024:
    case 2048:
    case 4096:
    case 8192:
      return "MCA" + QByteArray::number(points);
    default:
      return QByteArray();
  }
}

bool DppGainLines(int gain, QByteArray& line14, QByteArray& line20) {
  switch (gain) {
    case 25: line14 = "10"; line20 = "9135"; return true;
    case 50: line14 = "13"; line20 = "8629"; return true;
    case 75: line14 = "14"; line20 = "9274"; return true;
    case 100: line14 = "15"; line20 = "8031"; return true;
    case 120: line14 = "15"; line20 = "9632"; return true;
    default: return false;
  }
}

QList<QByteArray> PatchDppConfig(QList<QByteArray> lines, int points, int gain) {
  while (lines.size() < 43) lines.append(QByteArray());
  const QByteArray channels = DppChannelLine(points);
  if (!channels.isEmpty()) lines[8] = channels;
  QByteArray l14, l20;
  if (DppGainLines(gain, l14, l20)) {
    lines[13] = l14;
    lines[19] = l20;
  }
  return lines;
}

TTextLines SplitTextLines(const QByteArray& bytes) {
  TTextLines t;
  bool eolKnown = false;
  QByteArray line;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    QByteArray eol(1, c);
    // CR LF counts as one line end; without the skip its LF would add an empty line. "a", CR LF,
    // "b", LF, "c" gives three lines with CR LF as the line end, so joining them makes mixed ends
    // uniform.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      eol = "\r\n";
      ++i;
    }
    if (!eolKnown) {
      t.Eol = eol;
      eolKnown = true;
    }
    t.Lines.append(line);
    line.clear();
  }
  // Only a last line without a line end is still held here; text that ends in one gets no extra
  // empty line.
  if (!line.isEmpty()) t.Lines.append(line);
  return t;
}

QByteArray JoinTextLines(const QList<QByteArray>& lines, const QByteArray& eol) {
  QByteArray out;
  for (const QByteArray& l : lines) out += l + eol;
  return out;
}

namespace {
// The pulse processor's configuration is some hundred short "NAME=value;" commands: a few KB.
// 1 MB is far beyond any; a larger file (or a FIFO, a device) is not read.
constexpr qint64 kMaxDppConfigBytes = 1 << 20;
}  // namespace

void PatchDppConfigFile(const QString& path, int points, int gain) {
  QByteArray bytes;
  QString why;
  switch (ReadFileBounded(path, kMaxDppConfigBytes, &bytes, &why)) {
    case TReadFile::rfOk: break;
    case TReadFile::rfMissing:
      throw EXRFError("The pulse processor's configuration file " + path + " does not exist");
    default: throw EXRFError("The pulse processor's configuration file " + path + " cannot be read: " + why);
  }
  const TTextLines text = SplitTextLines(bytes);
  // Tested before the patch, because the padding would turn an empty file into 43 lines and hide
  // that it was empty.
  if (text.Lines.isEmpty())
    throw EXRFError("The pulse processor's configuration file " + path + " is empty");
  QString error;
  if (!WriteFileSafely(path, JoinTextLines(PatchDppConfig(text.Lines, points, gain), text.Eol), &error))
    throw EXRFError("The pulse processor's configuration file " + path + " cannot be written: " + error);
}

int DeadTimeRatio(uint32_t fast, uint32_t slow) {
  // Keeps the division away from zero and the result from going negative. A fast count of 100 and
  // a slow count of 80 give 20.
  if (slow > fast || slow == 0 || fast == 0) return 0;
  return int(Round((1.0 - double(slow) / double(fast)) * 100.0));
}

QString McaFileNameFor(const QString& name) {
  if (name.endsWith(QLatin1String(".mca"), Qt::CaseInsensitive)) return name;
  return name + QStringLiteral(".mca");
}

QByteArray McaText(const int32_t* counts, int channels) {
  static const char* const kHeader[] = {
      "<<PMCA SPECTRUM>>", "TAG - live_data", "DESCRIPTION - ",      "GAIN - 2",
      "THRESHOLD - 0",     "LIVE_MODE - 0",   "PRESET_TIME - 0",     "LIVE_TIME - 0",
      "REAL_TIME - 0",     "START_TIME - 0",  "SERIAL_NUMBER - 123456", "<<DATA>>"};
  QByteArray out;
  out.reserve(300 + channels * 8);
  for (const char* h : kHeader) out += QByteArray(h) + "\r\n";
  for (int i = 0; i < channels; ++i) out += QByteArray::number(counts[i]) + "\r\n";
  out += "<<END>>\r\n";
  return out;
}
