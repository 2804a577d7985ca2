#pragma once
// Reads TIFF files back with libtiff's own command-line tools (tiffdump for the tags, tiffinfo -d
// for the decoded strips), so that the files are judged by a reader apart from the writer.
#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

struct TTiffTag {
  QString sType;
  QVector<qint64> Values;
};

struct TTiffDirectory {
  QMap<int, TTiffTag> Tags;  // by tag number
  QByteArray Data;           // the decoded strips, in order (bytes as stored)
  qint64 Tag(int tag, int i = 0) const {
    auto it = Tags.find(tag);
    return it == Tags.end() || i >= it->Values.size() ? -1 : it->Values[i];
  }
  // A 16-bit little-endian pixel of a page `width` pixels wide.
  int Pixel(int width, int row, int col) const {
    const qsizetype i = (qsizetype(row) * width + col) * 2;
    if (i + 1 >= Data.size()) return -1;
    return uint8_t(Data[i]) | (uint8_t(Data[i + 1]) << 8);
  }
};

inline QString RunTool(const QString& program, const QStringList& args, bool* ok = nullptr) {
  QProcess p;
  p.start(program, args);
  const bool started = p.waitForStarted(30000);
  const bool finished = started && p.waitForFinished(120000);
  if (ok) *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The directories of a TIFF file with their tags and (withData) their decoded strips. Empty
// when the tools refuse the file.
inline QVector<TTiffDirectory> ReadTiff(const QString& path, bool withData = true) {
  QVector<TTiffDirectory> dirs;
  bool ok = false;
  const QString dump = RunTool(QStringLiteral("tiffdump"), {path}, &ok);
  if (!ok) return {};
  static const QRegularExpression tagLine(QStringLiteral("^\\S+ \\((\\d+)\\) (\\w+) \\(\\d+\\) \\d+<([^>]*)>"));
  for (const QString& line : dump.split(u'\n')) {
    if (line.startsWith(QLatin1String("Directory "))) {
      dirs.append(TTiffDirectory{});
      continue;
    }
    const auto m = tagLine.match(line);
    if (!m.hasMatch() || dirs.isEmpty()) continue;
    TTiffTag t;
    t.sType = m.captured(2);
    for (const QString& v : m.captured(3).split(u' ', Qt::SkipEmptyParts)) t.Values.append(v.toLongLong());
    dirs.last().Tags.insert(m.captured(1).toInt(), t);
  }
  if (!withData) return dirs;
  const QString info = RunTool(QStringLiteral("tiffinfo"), {QStringLiteral("-d"), path}, &ok);
  if (!ok) return {};
  int d = -1;
  bool inStrip = false;
  for (const QString& line : info.split(u'\n')) {
    if (line.startsWith(QLatin1String("=== TIFF directory"))) {
      ++d;
      inStrip = false;
      continue;
    }
    if (line.startsWith(QLatin1String("Strip "))) {
      inStrip = true;
      continue;
    }
    if (!inStrip || d < 0 || d >= dirs.size()) continue;
    if (!line.startsWith(u' ')) {
      inStrip = false;
      continue;
    }
    for (const QString& b : line.split(u' ', Qt::SkipEmptyParts)) dirs[d].Data.append(char(b.toInt(nullptr, 16)));
  }
  return dirs;
}
