// The data-file reader on any bytes, as a record file, a fixed-size import or a TL file (the first
// byte picks which): reading never crashes or allocates beyond the file, and what was read saves
// and reads back to the same records.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "model/datafile/data_file.h"
#include "model/datafile/record_fields.h"
#include "platform/prompts.h"

namespace {

// Messages are answered at once and not shown.
class TSilentPrompter : public TPrompter {
public:
  TModalResult Message(const QString&, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn, const QString&) override {
    return mbOK;
  }
  QString FileDialog(const TFileDialogRequest&) override { return QString(); }
  bool InputQuery(const QString&, const QString&, QString&) override { return false; }
};

void WriteAll(const QString& path, const char* data, qsizetype size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(data, size) != size) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  static TSilentPrompter prompter;
  SetPrompter(&prompter);
  SetDigestSeedSource([] { return uint16_t(1); });
  if (size < 1) return 0;
  static const char* const kExt[] = {"binx", "BIN", "DAT", "dsu", "TL"};
  const QString path = dir.filePath(QStringLiteral("in.%1").arg(kExt[data[0] % 5]));
  WriteAll(path, reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

  TDataFile df(path);
  if (!df.bFileOpenedOK) abort();
  qint64 held = 0;
  for (int i = 0; i < df.nNoofRecords(); ++i) {
    held += 4 * qint64(df.Record(i)->Data.size());
    (void)df.GetRecHeader(i);
    df.RecRead(i);
    for (int k = -1; k <= df.frCurent.nNPoints && k < 300; ++k) (void)df.GetData(k);
    // Every field as text, and the text back into the field.
    for (int n = 0; n <= 103; ++n) {
      const QString text = df.ReadDField(n);
      if (ValidRecordField(n, text) && !df.WriteDfield(n, text)) abort();
    }
  }
  if (held + qint64(df.nNoOfROIs()) * 504 > qint64(size)) abort();  // nothing beyond the file
  for (int p = 0; p <= 49; ++p) (void)df.GetNoofROIsForPosition(p);

  // What was read saves as version 8 and reads back the same.
  const QString out = dir.filePath("out.binx");
  if (!df.SaveFile(out, 8)) abort();
  TDataFile back(out);
  if (back.nNoofRecords() != df.nNoofRecords() || back.nNoOfROIs() != df.nNoOfROIs()) abort();
  for (int i = 0; i < df.nNoofRecords(); ++i)
    if (back.Record(i)->Data != df.Record(i)->Data) abort();
  // And a version 7 save of the same records, for the cast of every header.
  if (!df.SaveFile(dir.filePath("out7.binx"), 7)) abort();
  SetPrompter(nullptr);
  return 0;
}
