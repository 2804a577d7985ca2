// Small crafted inputs that once cost minutes and gigabytes:
//   - a 39 KB sequence of 1,000 command-line cells that each ask for 10,000 lines;
//   - a 326 KB command-definition file (one section of many keys) translated for 19 cells;
//   - a sequence of 10,000 cells written back (every old cell section erased first).
// Prints the time of each and the peak memory of the process.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

#include "model/cells/dia_class.h"
#include "model/cells/pause.h"
#include "model/cells/tl.h"
#include "model/sequence/seq_class.h"
#include "model/sequence/seq_options.h"
#include "platform/prompts.h"

namespace {

class TQuietPrompter : public TPrompter {
public:
  TModalResult Message(const QString& text, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn, const QString&) override {
    sLast = text;
    return mbOK;
  }
  QString FileDialog(const TFileDialogRequest&) override { return QString(); }
  bool InputQuery(const QString&, const QString&, QString&) override { return false; }
  void Beep() override {}
  QString sLast;
};

void Put(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) std::exit(2);
}

double PeakMB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TQuietPrompter prompter;
  SetPrompter(&prompter);
  QTemporaryDir dir;
  qputenv("HELMDECK_PROGRAM_DIR", dir.path().toLocal8Bit());
  QElapsedTimer t;

  // 1. Raw lines.
  QByteArray seq = "[Sequence]\r\nVersion=3\r\n[Set1]\r\nCommand=2\r\nSampleInterval=1\r\n";
  for (int i = 0; i < 1000; ++i)
    seq += "[Cell(" + QByteArray::number(i % 100 + 1) + "," + QByteArray::number(i / 100 + 1) +
           ")]\r\nCommand=17\r\nLines=10000\r\n";
  Put(dir.filePath("raw.seq"), seq);
  TpxSeqClass raw;
  raw.SEQFile = dir.filePath("raw.seq");
  t.start();
  const bool read = raw.ReadFromFile();
  std::printf("raw lines: %.1f KB sequence read in %.1f ms (%s); peak memory %.0f MB\n", seq.size() / 1024.0,
              t.nsecsElapsed() / 1e6, read ? "read" : qPrintable(prompter.sLast.left(120)), PeakMB());

  // 2. A large command-definition file.
  QByteArray cmd = "[TL0]\r\n";
  while (cmd.size() < 326 * 1024) cmd += "K" + QByteArray::number(cmd.size()) + "=TL $3 $5 $7\r\n";
  Put(dir.filePath("TLQNLL.CMD"), cmd);
  t.start();
  qsizetype lines = 0;
  for (int i = 0; i < 19; ++i) {
    TpxTL tl;
    tl.ToLowLevel(i + 1);
    lines += tl.QNLL.size();
  }
  std::printf("definition file: %.0f KB, 19 cells translated in %.1f ms (%lld lines); peak memory %.0f MB\n",
              cmd.size() / 1024.0, t.nsecsElapsed() / 1e6, qlonglong(lines), PeakMB());

  // 3. Many cells written back over a file that holds them.
  TpxSeqClass big;
  big.SEQFile = dir.filePath("big.seq");
  for (int s = 1; s <= 100; ++s) {
    auto set = std::make_unique<TpxSetOptions>();
    set->SampleSet[1] = true;
    big.SetSetOptions(s, std::move(set));
    for (int r = 1; r <= 100; ++r) big.SetCell(r, s, std::make_unique<TpxPause>());
  }
  big.WriteToFile();
  t.start();
  big.WriteToFile();
  std::printf("10,000 cells written over themselves in %.1f ms; peak memory %.0f MB\n", t.nsecsElapsed() / 1e6,
              PeakMB());
  SetPrompter(nullptr);
  return 0;
}
