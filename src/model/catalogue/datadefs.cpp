#include "model/catalogue/datadefs.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include "model/errors.h"
#include "model/store/profile_file.h"
#include "platform/bounded_read.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/folders.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "platform/safe_file.h"

TFilters Filters;
TDetectors Detectors;

namespace {

const char kCatalogueFile[] = "R_FLTDET.INI";
const char kUserFilterFile[] = "U_FLT.INI";

// A file of the maker folder; empty when the application-data folder is not set (no file is ever
// looked for at the filesystem root).
QString CatalogueFolder() {
  const QString appData = GetFolderPath(CSIDL_COMMON_APPDATA);
  return appData.isEmpty() ? QString() : appData + "/Velmar";
}

QString CataloguePath(const char* name) {
  const QString folder = CatalogueFolder();
  return folder.isEmpty() ? QString() : folder + "/" + name;
}

float ReadExNoise(const TProfileFile& ini, const QString& section) {
  const QString text = ini.ReadString(section, "ExNoiseFactor", QString());
  double value = 0;
  if (text.isEmpty() || !TryStrToFloat(text, value)) return 1.0f;
  return float(value);
}

[[noreturn]] void TableFull(const char* what, int limit) {
  throw ERangeError(QString("Range check error: more than %1 %2").arg(limit).arg(what).toStdString());
}

// An ini-style file changed key by key in memory, the way the Windows profile functions change it:
// every line not set stays as it was (comments, blank lines, order, case, line ends). Names match
// without regard to case and blanks around them; the first section and the first key of a name
// count.
class TProfileText {
public:
  explicit TProfileText(const QByteArray& bytes) {
    // Lines end at LF (a CR before it belongs to the line end), as the profile reader splits them.
    qsizetype i = 0;
    while (i < bytes.size()) {
      qsizetype lf = bytes.indexOf('\n', i);
      TLine line;
      if (lf < 0) {
        line.text = bytes.mid(i);
        i = bytes.size();
      } else {
        const qsizetype end = (lf > i && bytes[lf - 1] == '\r') ? lf - 1 : lf;
        line.text = bytes.mid(i, end - i);
        line.end = bytes.mid(end, lf + 1 - end);
        i = lf + 1;
      }
      Lines << line;
    }
    for (const TLine& l : Lines)
      if (!l.end.isEmpty()) {
        Eol = l.end;
        break;
      }
  }

  void Set(const QString& section, const QString& key, const QString& value) {
    // A line break inside a name would start a line of its own (and could forge keys).
    QByteArray text = ToAnsi(key) + "=" + ToAnsi(value);
    text.replace('\r', ' ').replace('\n', ' ');
    qsizetype start = -1, end = Lines.size();
    for (qsizetype i = 0; i < Lines.size(); ++i) {
      QString name;
      if (!SectionOf(Lines[i].text, name)) continue;
      if (start < 0) {
        if (name.compare(section, Qt::CaseInsensitive) == 0) start = i;
      } else {
        end = i;
        break;
      }
    }
    if (start < 0) {
      if (!Lines.isEmpty() && Lines.last().end.isEmpty()) Lines.last().end = Eol;
      Lines << TLine{"[" + ToAnsi(section) + "]", Eol} << TLine{text, Eol};
      return;
    }
    qsizetype last = start;
    for (qsizetype i = start + 1; i < end; ++i) {
      if (IsKey(Lines[i].text, key)) {
        Lines[i].text = text;
        return;
      }
      if (!Trim(Lines[i].text).isEmpty()) last = i;
    }
    if (Lines[last].end.isEmpty()) Lines[last].end = Eol;
    Lines.insert(last + 1, TLine{text, Eol});
  }

  QByteArray Bytes() const {
    QByteArray out;
    for (const TLine& l : Lines) out += l.text + l.end;
    return out;
  }

private:
  struct TLine {
    QByteArray text;
    QByteArray end;
  };

  // Blanks and control characters around a line or name do not count.
  static QByteArray Trim(const QByteArray& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && uchar(s[b]) <= 0x20) ++b;
    while (e > b && uchar(s[e - 1]) <= 0x20) --e;
    return s.mid(b, e - b);
  }

  static bool SectionOf(const QByteArray& raw, QString& name) {
    const QByteArray t = Trim(raw);
    if (!t.startsWith('[')) return false;
    const qsizetype close = t.indexOf(']');
    name = FromAnsi(Trim(close < 0 ? t.mid(1) : t.mid(1, close - 1)));
    return true;
  }

  static bool IsKey(const QByteArray& raw, const QString& key) {
    const QByteArray t = Trim(raw);
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('[')) return false;
    const qsizetype eq = t.indexOf('=');
    return eq >= 0 && FromAnsi(Trim(t.left(eq))).compare(key, Qt::CaseInsensitive) == 0;
  }

  QList<TLine> Lines;
  QByteArray Eol = "\r\n";
};

}  // namespace

void ReadFilterDetectorFile() {
  const QString path = CataloguePath(kCatalogueFile);
  const TProfileFile ini(path);
  Filters.NofRFlt = 0;
  Detectors.NofDet = 0;
  Detectors.NofDetF = 0;
  const int nFilters = path.isEmpty() ? 0 : ini.ReadInteger("Common", "NofFilters", 0);
  if (nFilters <= 0) {
    // (A FIFO, a device or a huge file in its place is not read: the message says why.)
    ShowError("Velmar Filter and Detector file " + CatalogueFolder() + "/" + kCatalogueFile +
              (ini.ReadError().isEmpty() ? QString(" is not found") : " is not read: " + ini.ReadError()));
    return;
  }
  for (int i = 1; i <= nFilters; ++i) {
    if (i > kMaxFilters) TableFull("filters", kMaxFilters);
    const QString sec = "Flt" + QString::number(i);
    Filters.F_ID[size_t(i)] = ini.ReadInteger(sec, "ID", 0);
    Filters.F_Name[size_t(i)] = ini.ReadString(sec, "Name", QString());
    Filters.NofRFlt = i;
  }
  const int nDet = ini.ReadInteger("Common", "NofDet", 0);
  for (int i = 1; i <= nDet; ++i) {
    if (i > kMaxDetectors) TableFull("detectors", kMaxDetectors);
    const QString sec = "Det" + QString::number(i);
    Detectors.D_ID[size_t(i)] = ini.ReadInteger(sec, "ID", 0);
    Detectors.D_Name[size_t(i)] = ini.ReadString(sec, "Name", QString());
    Detectors.D_ExNoiseF[size_t(i)] = ReadExNoise(ini, sec);
    Detectors.NofDet = i;
  }
  const int nDetF = ini.ReadInteger("Common", "NofDetF", 0);
  for (int i = 1; i <= nDetF; ++i) {
    if (i > kMaxDetectorsF) TableFull("entries of the second detector list", kMaxDetectorsF);
    const QString sec = "DetF" + QString::number(i);
    Detectors.DF_ID[size_t(i)] = ini.ReadInteger(sec, "ID", 0);
    Detectors.DF_Name[size_t(i)] = ini.ReadString(sec, "Name", QString());
    Detectors.DF_ExNoiseF[size_t(i)] = ReadExNoise(ini, sec);
    Detectors.NofDetF = i;
  }
}

void ReadUserFilters() {
  Filters.NofUFlt = 0;
  const QString path = CataloguePath(kUserFilterFile);
  if (path.isEmpty()) return;
  const TProfileFile ini(path);
  if (!ini.ReadError().isEmpty()) ShowError("The user filter file " + path + " is not read: " + ini.ReadError());
  const int nUser = ini.ReadInteger("Common", "NofFilters", 0);
  const int base = qBound(0, int(Filters.NofRFlt), kMaxFilters);
  for (int i = 1; i <= nUser; ++i) {
    if (base + i > kMaxFilters) TableFull("filters", kMaxFilters);
    const QString sec = "Flt" + QString::number(i);
    // An ID so large that the offset would leave the 32-bit range is held at the largest one.
    const qint64 id = qint64(ini.ReadInteger(sec, "ID", 0)) + kUserFilterIdOffset;
    Filters.F_ID[size_t(base + i)] = int32_t(qMin<qint64>(id, 0x7fffffff));
    Filters.F_Name[size_t(base + i)] = ini.ReadString(sec, "Name", QString());
    Filters.NofUFlt = i;
  }
}

void WriteUserFilters() {
  const QString path = CataloguePath(kUserFilterFile);
  if (path.isEmpty())
    throw EInOutError("The application-data folder is not set: the user filters cannot be written");
  // The file as the profile reader reads it: a FIFO, a device or a huge file is not rewritten.
  QByteArray old;
  QString why;
  const TReadFile read = ReadFileBounded(path, kMaxProfileFileBytes, &old, &why);
  if (read != TReadFile::rfOk && read != TReadFile::rfMissing)
    throw EInOutError(("Cannot read \"" + path + "\": " + why).toStdString());
  TProfileText text(old);
  const int base = qBound(0, int(Filters.NofRFlt), kMaxFilters);
  const int count = qBound(0, int(Filters.NofUFlt), kMaxFilters - base);
  text.Set("Common", "NofFilters", QString::number(count));
  for (int i = 1; i <= count; ++i) {
    const QString sec = "Flt" + QString::number(i);
    text.Set(sec, "ID", QString::number(qint64(Filters.F_ID[size_t(base + i)]) - kUserFilterIdOffset));
    text.Set(sec, "Name", Filters.F_Name[size_t(base + i)]);
  }
  QString error;
  if (!WriteFileSafely(path, text.Bytes(), &error))
    throw EInOutError(("Cannot write \"" + path + "\": " + error).toStdString());
}

QString TimeStampText(const QTime& time, const QLocale& locale) {
  // The long time format without its time-zone part (the stamp holds the clock time only).
  QString format = locale.timeFormat(QLocale::LongFormat);
  format.remove(QChar(u't'));
  const QString text = locale.toString(time, format.trimmed());
  QString digits;
  for (QChar c : text)
    if (c >= u'0' && c <= u'9') digits += c;
  if (digits.size() >= 8) {
    digits[4] = digits[6];
    digits[5] = digits[7];
  }
  return digits.left(6);
}

QString DateStampText(const QDate& date) { return date.toString("ddMMyy").left(6); }

String6 TimeStamp6() {
  String6 s;
  s.SetText(TimeStampText(Clock().Now().time(), UserLocale()));
  return s;
}

String6 DateStamp6() {
  String6 s;
  s.SetText(DateStampText(Clock().Now().date()));
  return s;
}

QString LightSourceName(int code) {
  return code >= 0 && code < kLightSources ? QString::fromLatin1(LightSourceNames[size_t(code)])
                                           : QString();
}

QString LightSourceLetter(int code) {
  return code >= 0 && code < kLightSources ? QString::fromLatin1(LightSourceLetters[size_t(code)])
                                           : QString();
}
