/*
 * Builds a fixed-size binary record from texts of the form NAME=VALUE and writes it to a file. One
 * table, returned by Layout, holds the offset, type and index range of the fields; SetField looks
 * names up in it and FieldList prints it, so both follow a change made there. A setting passes
 * from SetField to Assign, which parses the value and checks its range before any byte changes.
 * Run picks the starting record, applies the settings from left to right, and writes to disk only
 * after all of them were accepted.
 */
#include "write-config/config_writer.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <cerrno>
#include <unistd.h>

#include "platform/bounded_read.h"
#include "platform/cp1252.h"
#include "platform/safe_file.h"
#include "platform/system_error.h"

namespace configwriter {
namespace {

// A new kind needs a case in SizeOf, KindName and Assign; without one, Assign returns false with
// no reason text.
enum class TKind { U8, I8, U16, I16, I32, F32, F64, Bool, Str, Date };

// The offset counts from the start of the group's element, not of the record: in kCalibration the
// date is at 8 within each 88-byte element.
struct TField {
  const char* name;
  int offset;
  TKind kind;
  int capacity = 0;  // strings: characters
};

// Element i of a group starts at offset + (i - low) * stride. A stride above 0 marks an array,
// even one of a single element, and makes the index compulsory in SetField.
struct TGroup {
  const char* name;
  int offset;
  int low, count, stride;  // 1 / 0 / 0 for a single field
  std::vector<TField> fields;  // one unnamed field for a plain array
};

// Bytes a field takes in the record. A string has one length byte before its characters, so a
// capacity of 25 takes 26 bytes. Arr uses this as the distance between elements.
int SizeOf(const TField& f) {
  switch (f.kind) {
    case TKind::U8: case TKind::I8: case TKind::Bool: return 1;
    case TKind::U16: case TKind::I16: return 2;
    case TKind::I32: case TKind::F32: return 4;
    case TKind::F64: case TKind::Date: return 8;
    case TKind::Str: return f.capacity + 1;
  }
  return 0;
}

// Type names for the listing only; parsing never looks at them.
const char* KindName(const TField& f) {
  switch (f.kind) {
    case TKind::U8: return "Byte";
    case TKind::I8: return "Shortint";
    case TKind::U16: return "Word";
    case TKind::I16: return "Smallint";
    case TKind::I32: return "Int32";
    case TKind::F32: return "Single";
    case TKind::F64: return "Double";
    case TKind::Bool: return "Boolean";
    case TKind::Str: return "String";
    case TKind::Date: return "Date";
  }
  return "";
}

// One element is 88 bytes: the text starts at 16 and takes 1 + 71. The stride of BetaCal and
// AlphaCal in Layout is this sum written as a number, so a change here must be made there too.
const std::vector<TField> kCalibration = {
    {"fDoseRate", 0, TKind::F32}, {"fDoseRateErr", 4, TKind::F32},
    {"dtCalDate", 8, TKind::Date}, {"sCalText", 16, TKind::Str, 71}};
// Packed to 7 bytes without alignment gaps: the 16-bit fields sit at the odd offsets 1 and 3. That
// is why values are stored byte by byte and not through a struct.
const std::vector<TField> kValidComb = {
    {"nLightSource", 0, TKind::I8}, {"snFlt1ID", 1, TKind::I16}, {"snFlt2ID", 3, TKind::I16},
    {"nDetID", 5, TKind::I8}, {"bChecked", 6, TKind::Bool}};

// The low index 1 is never shown; SetField takes it when no index is given, and the stride of 0
// then adds nothing to the offset.
TGroup One(const char* name, int offset, TKind kind, int capacity = 0) {
  return TGroup{name, offset, 1, 1, 0, {TField{"", 0, kind, capacity}}};
}
// Elements follow each other without gaps, so the stride is the size of one: four U16 from 1904
// end at 1912, where the next group begins.
TGroup Arr(const char* name, int offset, int low, int count, TKind kind, int capacity = 0) {
  TField f{"", 0, kind, capacity};
  return TGroup{name, offset, low, count, SizeOf(f), {f}};
}

// The entries cover bytes 0 to 2513 without gap or overlap; each offset is the previous one plus
// that group's count times its size, so resizing a field moves all that follow. The table is built
// at the first call and copies the two field lists above, which must be initialised by then.
const std::vector<TGroup>& Layout() {
  static const std::vector<TGroup> layout = {
      One("nComPort", 0, TKind::U8),
      One("nMaxTemp", 1, TKind::I32),
      One("nCarouselTiming", 5, TKind::I32),
      One("nBaudRate", 9, TKind::I32),
      One("nSystemType", 13, TKind::I32),
      One("bSingleGrain", 17, TKind::Bool),
      One("bPulsing", 18, TKind::Bool),
      One("nPhotonTimer", 19, TKind::U8),
      One("bRL", 20, TKind::Bool),
      One("bRLHeater", 21, TKind::Bool),
      One("bXRF", 22, TKind::Bool),
      One("bCamera", 23, TKind::Bool),
      One("nHeadType", 24, TKind::U8),
      One("bDetChanger", 25, TKind::Bool),
      One("bFltChanger", 26, TKind::Bool),
      One("bEMCCD", 27, TKind::Bool),
      One("bSpectrometer", 28, TKind::Bool),
      Arr("reserved29", 29, 0, 6, TKind::U8),
      One("bBlueDisabled", 35, TKind::Bool),
      One("bDTCorrection", 36, TKind::Bool),
      Arr("fDeadTime", 37, 1, 3, TKind::F32),
      TGroup{"BetaCal", 49, 0, 10, 88, kCalibration},
      One("nBetaCal", 929, TKind::U8),
      TGroup{"AlphaCal", 930, 0, 10, 88, kCalibration},
      One("nAlphaCal", 1810, TKind::U8),
      Arr("nDetID", 1811, 1, 3, TKind::U8),
      Arr("sDetName", 1814, 1, 3, TKind::Str, 25),
      Arr("fDetExNoiseF", 1892, 1, 3, TKind::F32),
      Arr("unFlt1ID", 1904, 1, 4, TKind::U16),
      Arr("sFlt1Name", 1912, 1, 4, TKind::Str, 25),
      Arr("unFlt2ID", 2016, 1, 4, TKind::U16),
      Arr("sFlt2Name", 2024, 1, 4, TKind::Str, 25),
      Arr("bLSInstalled", 2128, 0, 30, TKind::Bool),
      One("nValidComb", 2158, TKind::U8),
      TGroup{"ValidComb", 2159, 1, 50, 7, kValidComb},
      One("nSafeFlt1Pos", 2509, TKind::U8),
      One("nSafeFlt2Pos", 2510, TKind::U8),
      One("reserved2511", 2511, TKind::U8),
      One("reserved2512", 2512, TKind::U8),
      One("bCoolerOnAtStart", 2513, TKind::Bool),
  };
  return layout;
}

// Lowest byte first, whatever the byte order of the machine: 57600 (0xE100) in 4 bytes becomes 00
// E1 00 00. The caller must keep offset + size within the record.
void PutLE(QByteArray& rec, int offset, uint64_t v, int size) {
  for (int i = 0; i < size; ++i) rec[offset + i] = char(uint8_t(v >> (8 * i)));
}

// Both limits are inclusive, and `out` is left alone on failure. Blanks around the number are
// dropped.
bool ParseInt(const QString& text, int64_t lo, int64_t hi, int64_t& out) {
  QString t = text.trimmed();
  bool ok = false;
  qlonglong v;
  // The prefix is cut off before the conversion with base 16, so "0x1F" gives 31 and "-0x10" gives
  // -16. Without a prefix the base is fixed at 10, so "010" is ten and not octal.
  if (t.startsWith("0x", Qt::CaseInsensitive)) v = t.mid(2).toLongLong(&ok, 16);
  else if (t.startsWith("-0x", Qt::CaseInsensitive)) v = -t.mid(3).toLongLong(&ok, 16);
  else v = t.toLongLong(&ok, 10);
  if (!ok || v < lo || v > hi) return false;
  out = v;
  return true;
}

// The conversion accepts words such as "inf" and "nan", so the finite check is what keeps them out
// of the record.
bool ParseReal(const QString& text, double& out) {
  bool ok = false;
  double v = text.trimmed().toDouble(&ok);  // "." always
  if (!ok || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// A plain number is tried first and taken as a day count, so "2024" means day 2024 and not a year.
bool ParseDate(const QString& text, double& out) {
  if (ParseReal(text, out)) return true;
  QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODate);
  if (!dt.isValid()) {
    QDate d = QDate::fromString(text.trimmed(), Qt::ISODate);
    if (!d.isValid()) return false;
    dt = QDateTime(d, QTime(0, 0));
  }
  // Day 0 is 1899-12-30 and the time of day is the fraction: "1900-01-01T12:00:00" is 2 days plus
  // 43200000 / 86400000, so 2.5.
  const QDate epoch(1899, 12, 30);
  out = double(epoch.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
  return true;
}

// Stores one value at byte `at`. Each case checks before it writes, so a refused value leaves
// `rec` as it was and puts the reason in `*why`, which must not be null. The caller guarantees
// that the field fits behind `at`.
bool Assign(QByteArray& rec, int at, const TField& f, const QString& value, QString* why) {
  int64_t iv = 0;
  double rv = 0;
  switch (f.kind) {
    case TKind::U8:
      if (!ParseInt(value, 0, 255, iv)) { *why = "a number 0..255 is expected"; return false; }
      PutLE(rec, at, uint64_t(iv), 1);
      return true;
    case TKind::I8:
      if (!ParseInt(value, -128, 127, iv)) { *why = "a number -128..127 is expected"; return false; }
      // Widening a negative number to 64 bits keeps its two's complement form, and PutLE takes
      // just the low bytes: -1 is stored as FF.
      PutLE(rec, at, uint64_t(iv), 1);
      return true;
    case TKind::U16:
      if (!ParseInt(value, 0, 65535, iv)) { *why = "a number 0..65535 is expected"; return false; }
      PutLE(rec, at, uint64_t(iv), 2);
      return true;
    case TKind::I16:
      if (!ParseInt(value, -32768, 32767, iv)) { *why = "a number -32768..32767 is expected"; return false; }
      PutLE(rec, at, uint64_t(iv), 2);
      return true;
    case TKind::I32:
      if (!ParseInt(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), iv)) {
        *why = "a 32-bit integer is expected";
        return false;
      }
      PutLE(rec, at, uint64_t(uint32_t(int32_t(iv))), 4);
      return true;
    case TKind::F32: {
      // The range is checked on the double, because converting a value beyond the largest float is
      // undefined. A finite value within range is rounded to the nearest float.
      if (!ParseReal(value, rv) || std::fabs(rv) > std::numeric_limits<float>::max()) {
        *why = "a real number (with \".\") is expected";
        return false;
      }
      float fv = float(rv);
      uint32_t u;
      // Copies the bit pattern of the float; a cast to an integer would store the rounded number
      // instead.
      std::memcpy(&u, &fv, 4);
      PutLE(rec, at, u, 4);
      return true;
    }
    case TKind::F64:
    case TKind::Date: {
      bool ok = f.kind == TKind::Date ? ParseDate(value, rv) : ParseReal(value, rv);
      if (!ok) {
        *why = f.kind == TKind::Date ? "a day count or a date YYYY-MM-DD[THH:MM:SS] is expected"
                                     : "a real number (with \".\") is expected";
        return false;
      }
      uint64_t u;
      std::memcpy(&u, &rv, 8);
      PutLE(rec, at, u, 8);
      return true;
    }
    case TKind::Bool: {
      QString t = value.trimmed().toLower();
      bool b;
      if (t == "1" || t == "true" || t == "yes") b = true;
      else if (t == "0" || t == "false" || t == "no") b = false;
      else { *why = "0, 1, true or false is expected"; return false; }
      rec[at] = char(b ? 1 : 0);
      return true;
    }
    case TKind::Str: {
      // The capacity is compared after the conversion, in bytes as stored. The value is not
      // trimmed, so blanks after the "=" become part of the text.
      QByteArray a = ToAnsi(value);
      if (a.size() > f.capacity) {
        *why = QString("at most %1 characters fit").arg(f.capacity);
        return false;
      }
      // The length byte comes first and tells where the text ends. Bytes behind a shorter new text
      // keep what they held before.
      rec[at] = char(a.size());
      for (int i = 0; i < a.size(); ++i) rec[at + 1 + i] = a[i];
      return true;
    }
  }
  return false;
}

// Why `folder` could not be made: its nearest existing parent is no folder, or this user may not
// write it (the default folders belong to root).
QString FolderFailure(QString folder) {
  // Climbs one level at a time until something exists: if only "/data" is there, "/data/a/b" is
  // tried, then "/data/a", then "/data".
  for (;;) {
    const QFileInfo f(folder);
    // A link whose target is gone does not count as existing, so links are tested separately; such
    // a link is then reported as no folder.
    if (f.exists() || f.isSymLink()) {
      if (!f.isDir()) return QString("\"%1\" is not a folder").arg(folder);
      // Making an entry in a folder needs both the write and the search permission.
      if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QString("\"%1\": %2 (it belongs to %3; the default folders need root: run write-config as "
                       "root, or choose a folder of yours and set HELMDECK_COMMON_APPDATA to it)")
            .arg(folder, SystemErrorText(errno), f.owner().isEmpty() ? QString::number(f.ownerId()) : f.owner());
      return QString("reason unknown");
    }
    const QString up = f.absolutePath();
    // The root is its own parent, so this ends the climb.
    if (up == folder || up.isEmpty()) return QString("reason unknown");
    folder = up;
  }
}

}  // namespace

// Fields not listed stay zero. The settings go through SetField like those of a user, but errors
// are dropped: a default whose name no longer matches Layout would silently stay zero.
QByteArray DefaultRecord() {
  QByteArray rec(kRecordSize, '\0');
  QString ignored;
  const char* defaults[] = {"nComPort=1", "nMaxTemp=700", "nCarouselTiming=25", "nBaudRate=57600",
                            "nSystemType=0", "nHeadType=0", "nBetaCal=255", "nAlphaCal=255",
                            "fDetExNoiseF[1]=1", "fDetExNoiseF[2]=1", "fDetExNoiseF[3]=1"};
  for (const char* d : defaults) SetField(rec, d, &ignored);
  return rec;
}

// Applied in this order on top of DefaultRecord. The dead time is in seconds, so 3e-8 is 30 ns.
QStringList DemoFields() {
  return {"nComPort=1",       "nMaxTemp=700",      "nCarouselTiming=25", "nBaudRate=57600",
          "nSystemType=0",    "nHeadType=0",       "bDetChanger=1",      "bFltChanger=1",
          "bDTCorrection=1",  "fDeadTime[1]=3e-8", "nDetID[1]=1",        "nDetID[2]=2",
          "nDetID[3]=3",      "unFlt1ID[1]=1",     "unFlt1ID[2]=2",      "unFlt1ID[3]=3",
          "unFlt1ID[4]=0",    "unFlt2ID[1]=0",     "unFlt2ID[2]=4",      "unFlt2ID[3]=5",
          "unFlt2ID[4]=0",    "bLSInstalled[1]=1", "bLSInstalled[2]=1",  "bLSInstalled[3]=1",
          "bLSInstalled[4]=1", "bLSInstalled[11]=1", "nSafeFlt1Pos=3",   "nSafeFlt2Pos=4",
          "BetaCal[0].fDoseRate=0.1", "nBetaCal=0", "nAlphaCal=255"};
}

// A rejected entry gives an empty array instead of a partly filled record, so a caller can tell by
// the size.
QByteArray DemoRecord() {
  QByteArray rec = DefaultRecord();
  for (const QString& f : DemoFields()) {
    QString error;
    if (!SetField(rec, f, &error)) return {};  // a field of this list that the layout lacks
  }
  return rec;
}

// `error` may be null.
bool SetField(QByteArray& record, const QString& assignment, QString* error) {
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return false;
  };
  if (record.size() != kRecordSize) return fail("the record is not 2514 bytes long");
  // The first "=" splits the text, so a value may itself contain "=". A text that starts with "="
  // has no name and is refused.
  int eq = assignment.indexOf('=');
  if (eq <= 0) return fail(QString("\"%1\": FIELD=VALUE expected").arg(assignment));
  const QString name = assignment.left(eq).trimmed();
  const QString value = assignment.mid(eq + 1);
  // Three captures: the name, an optional index and an optional part. "ValidComb[3].bChecked"
  // gives "ValidComb", "3" and "bChecked"; what is absent comes back empty.
  static const QRegularExpression re(R"(^([A-Za-z0-9]+)(?:\[(-?\d+)\])?(?:\.([A-Za-z0-9]+))?$)");
  auto m = re.match(name);
  if (!m.hasMatch()) return fail(QString("\"%1\": not a field name").arg(name));
  const QString base = m.captured(1), index = m.captured(2), sub = m.captured(3);
  for (const TGroup& g : Layout()) {
    // Names are compared with case. "nDetID" is both a group and a part of ValidComb; only the
    // group name is matched here, so the two don't clash.
    if (base != QLatin1String(g.name)) continue;
    bool isArray = g.count > 1 || g.stride > 0;
    if (isArray && index.isEmpty())
      return fail(QString("\"%1\" is an array [%2..%3]: give an index").arg(base).arg(g.low).arg(g.low + g.count - 1));
    if (!isArray && !index.isEmpty()) return fail(QString("\"%1\" is not an array").arg(base));
    int i = index.isEmpty() ? g.low : index.toInt();
    if (i < g.low || i >= g.low + g.count)
      return fail(QString("\"%1\": index %2 outside %3..%4").arg(name).arg(i).arg(g.low).arg(g.low + g.count - 1));
    const TField* f = nullptr;
    // A single unnamed field marks a plain value or plain array, where a part after the dot makes
    // no sense.
    if (g.fields.size() == 1 && g.fields[0].name[0] == '\0') {
      if (!sub.isEmpty()) return fail(QString("\"%1\" has no part \"%2\"").arg(base, sub));
      f = &g.fields[0];
    } else {
      for (const TField& c : g.fields)
        if (sub == QLatin1String(c.name)) f = &c;
      // An absent part matches no field and ends here too, with the first field as example:
      // "BetaCal[0]" suggests "BetaCal[0].fDoseRate".
      if (!f) return fail(QString("\"%1\": name one of the record's fields after the index (\"%2[%3].%4\")")
                              .arg(name, base).arg(i).arg(g.fields[0].name));
    }
    QString why;
    QByteArray copy = record;
    // For "ValidComb[3].bChecked" the byte is 2159 + (3 - 1) * 7 + 6 = 2179. The work is done on a
    // copy, so `record` changes only after success.
    if (!Assign(copy, g.offset + (i - g.low) * g.stride + f->offset, *f, value, &why))
      return fail(QString("\"%1\": %2").arg(assignment, why));
    record = copy;
    return true;
  }
  return fail(QString("\"%1\": unknown field").arg(base));
}

// Arrays get one line per field, with the offset of their first element: fDeadTime shows 37 and
// [1..3].
QStringList FieldList() {
  QStringList l;
  for (const TGroup& g : Layout()) {
    for (const TField& f : g.fields) {
      QString n = g.name;
      if (g.count > 1 || g.stride > 0) n += QString("[%1..%2]").arg(g.low).arg(g.low + g.count - 1);
      if (f.name[0]) n += QString(".") + f.name;
      QString type = KindName(f);
      if (f.kind == TKind::Str) type += QString("[%1]").arg(f.capacity);
      l << QString("%1 %2 %3").arg(g.offset + f.offset, 4).arg(type, -10).arg(n);
    }
  }
  return l;
}

// Exit codes: 0 for success, 1 when a file or folder is the trouble, 2 for a wrong command line.
int Run(const QStringList& args, QString& out, QString& err) {
  const QString usage =
      "usage: write-config PATH [--zero | --edit | --demo] [FIELD=VALUE ...]\n"
      "       write-config --list\n"
      "Writes a configuration record (2514 bytes). It starts from a fresh installation's record,\n"
      "from zeros (--zero), from the file at PATH (--edit) or from the demo reader (--demo), then\n"
      "sets the fields given. Without --edit an existing PATH is replaced only when it holds a\n"
      "record (or nothing); --edit keeps any bytes behind the record.\n";
  if (args.isEmpty() || args[0] == "--help" || args[0] == "-h") {
    (args.isEmpty() ? err : out) = usage;
    return args.isEmpty() ? 2 : 0;
  }
  if (args[0] == "--list") {
    out = FieldList().join('\n') + '\n';
    return 0;
  }
  // PATH comes first; a word beginning with "-" there is a mistyped option, never a file name
  // (a file of such a name is given as "./-name").
  if (args[0].startsWith('-')) {
    const bool mode = args[0] == "--zero" || args[0] == "--edit" || args[0] == "--demo";
    err = (mode ? QString("write-config: PATH comes before %1\n").arg(args[0])
                : QString("write-config: unknown option \"%1\"\n").arg(args[0])) +
          usage;
    return 2;
  }
  const QString path = args[0];
  bool edit = false;
  QByteArray rec = DefaultRecord();
  QByteArray tail;
  // A mode option replaces the whole record, so fields given before it are lost: "nMaxTemp=500
  // --zero" leaves nMaxTemp at 0, the reverse order sets it to 500.
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == "--zero") {
      rec = QByteArray(kRecordSize, '\0');
    } else if (a == "--demo") {
      rec = DemoRecord();
    } else if (a == "--edit") {
      // A record is 2514 bytes; what another program put behind it is kept, up to 1 MB. A FIFO or
      // a device is not read.
      constexpr qint64 kMaxRecordFileBytes = 1 << 20;
      QByteArray old;
      QString why;
      if (ReadFileBounded(path, kMaxRecordFileBytes, &old, &why) != TReadFile::rfOk) {
        err = QString("write-config: cannot read \"%1\": %2\n").arg(path, why);
        return 1;
      }
      // A longer file is accepted and split: one of 2600 bytes gives a record of 2514 and a tail
      // of 86.
      if (old.size() < kRecordSize) {
        err = QString("write-config: \"%1\" holds %2 bytes, a record has %3\n").arg(path).arg(old.size()).arg(kRecordSize);
        return 1;
      }
      // Bytes behind the record (which the console ignores) are kept as they were.
      tail = old.mid(kRecordSize);
      rec = old.left(kRecordSize);
      edit = true;
    } else if (a.startsWith("--")) {
      err = QString("write-config: unknown option \"%1\"\n").arg(a) + usage;
      return 2;
    } else {
      QString why;
      if (!SetField(rec, a, &why)) {
        err = "write-config: " + why + "\n";
        return 2;
      }
    }
  }
  // Without --edit the record is written from scratch: what is at PATH is replaced only when it
  // is a record itself (or an empty file), never a file or folder of some other kind.
  const QFileInfo at(path);
  // The link test catches a link without a target, which would otherwise pass as a free path; it
  // is refused as not a regular file.
  if (!edit && (at.exists() || at.isSymLink())) {
    QString what;
    if (at.isDir()) what = "is a folder";
    else if (!at.isFile()) what = "is not a regular file";
    else if (at.size() != 0 && at.size() != kRecordSize)
      what = QString("holds %1 bytes, a record has %2").arg(at.size()).arg(kRecordSize);
    if (!what.isEmpty()) {
      err = QString("write-config: \"%1\" %2: not overwritten (remove it first, or use --edit on a record)\n")
                .arg(path, what);
      return 1;
    }
  }
  // The record's folders are made first (the maker folder "Velmar" of a new machine).
  const QString folder = QFileInfo(path).absolutePath();
  // Tested again by mkpath's result, so FolderFailure runs only after a real failure and looks for
  // the cause afterwards.
  if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
    err = QString("write-config: cannot make the folder \"%1\": %2\n").arg(folder, FolderFailure(folder));
    return 1;
  }
  QString why;
  // The tail is empty unless --edit filled it, so otherwise exactly one record is written.
  if (!WriteFileSafely(path, rec + tail, &why)) {
    err = QString("write-config: cannot write \"%1\": %2\n").arg(path, why);
    return 1;
  }
  return 0;
}

}  // namespace configwriter
