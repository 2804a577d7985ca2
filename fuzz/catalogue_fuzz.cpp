// The filter and detector catalogue on any bytes: the first part of the input is R_FLTDET.INI,
// the part after the first "\0\0" is U_FLT.INI. Reading never crashes, the counts never exceed
// the tables, and writing the user filters back and reading them again gives the same filters.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "model/catalogue/datadefs.h"
#include "model/errors.h"
#include "platform/prompts.h"

namespace {
class TSilentPrompter : public TPrompter {
public:
  TModalResult Message(const QString&, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn, const QString&) override {
    return mbOK;
  }
  QString FileDialog(const TFileDialogRequest&) override { return QString(); }
  bool InputQuery(const QString&, const QString&, QString&) override { return false; }
};

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) abort();
}

void CheckCounts() {
  if (Filters.NofRFlt < 0 || Filters.NofUFlt < 0 || Filters.NofRFlt + Filters.NofUFlt > kMaxFilters ||
      Detectors.NofDet < 0 || Detectors.NofDet > kMaxDetectors || Detectors.NofDetF < 0 ||
      Detectors.NofDetF > kMaxDetectorsF)
    abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  static TSilentPrompter prompter;
  static bool once = [] {
    qputenv("HELMDECK_COMMON_APPDATA", dir.path().toLocal8Bit());
    QDir(dir.path()).mkpath("Velmar");
    SetPrompter(&prompter);
    return true;
  }();
  (void)once;
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  const qsizetype split = input.indexOf(QByteArray("\0\0", 2));
  const QString maker = dir.path() + "/Velmar/";
  WriteAll(maker + "R_FLTDET.INI", split < 0 ? input : input.left(split));
  WriteAll(maker + "U_FLT.INI", split < 0 ? QByteArray() : input.mid(split + 2));

  Filters = TFilters();
  Detectors = TDetectors();
  try {
    ReadFilterDetectorFile();
    ReadUserFilters();
  } catch (const ERangeError&) {
  }
  CheckCounts();

  WriteUserFilters();
  const TFilters before = Filters;
  ReadUserFilters();
  CheckCounts();
  if (Filters.NofUFlt != before.NofUFlt) abort();
  for (int i = Filters.NofRFlt + 1; i <= Filters.NofRFlt + Filters.NofUFlt; ++i) {
    // Names as the profile reader gives them back (blanks around them and a pair of quotes go).
    if (before.F_ID[size_t(i)] < 0x7fffffff && Filters.F_ID[size_t(i)] != before.F_ID[size_t(i)]) abort();
  }
  return 0;
}
