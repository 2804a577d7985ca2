// Small crafted inputs that once cost minutes and gigabytes, and the parse each one stands for:
//   - a 39 KB sequence of 1,000 command-line cells that each ask for 10,000 lines: refused at
//     once (the time of the refusal), beside a sequence of 1,000 command-line cells that really
//     hold 100 lines each, the most a sequence may hold in all (the time of the parse);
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

#include "bench_support.h"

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

const char* const kHelp =
    "bench_crafted_inputs\n"
    "Times crafted inputs: a sequence whose command-line cells ask for far too many lines (refused)\n"
    "beside one that holds the most lines a sequence may (parsed), a 326 KB command-definition file\n"
    "translated for 19 cells, and 10,000 cells written over themselves; prints each time and the\n"
    "process's peak memory. Its files go to a temporary folder, removed at the end or on\n"
    "SIGINT/SIGTERM.\n";

int main(int argc, char** argv) {
  if (bench::HelpAsked(argc, argv, kHelp)) return 0;
  QCoreApplication app(argc, argv);
  TQuietPrompter prompter;
  SetPrompter(&prompter);
  const auto tmp = bench::TempDir(QStringLiteral("bench_crafted_inputs"));
  if (!tmp) return 2;
  QTemporaryDir& dir = *tmp;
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
  std::printf("raw lines asked for: %.1f KB sequence %s in %.1f ms (%s); peak memory %.0f MB\n",
              seq.size() / 1024.0, read ? "READ (expected a refusal)" : "refused",
              t.nsecsElapsed() / 1e6, qPrintable(prompter.sLast.left(100)), PeakMB());
  int status = read ? 1 : 0;

  // 1b. Raw lines that are there: 1,000 cells of 100 lines each, 100,000 lines in all.
  QByteArray full = "[Sequence]\r\nVersion=3\r\n[Set1]\r\nCommand=2\r\nSampleInterval=1\r\n";
  for (int i = 0; i < 1000; ++i) {
    full += "[Cell(" + QByteArray::number(i % 100 + 1) + "," + QByteArray::number(i / 100 + 1) +
            ")]\r\nCommand=17\r\nLines=100\r\n";
    for (int k = 1; k <= 100; ++k)
      full += "Line" + QByteArray::number(k) + "=#LF " + QByteArray::number(i * 100 + k) + "\r\n";
  }
  Put(dir.filePath("full.seq"), full);
  TpxSeqClass parsed;
  parsed.SEQFile = dir.filePath("full.seq");
  prompter.sLast.clear();
  t.start();
  const bool fullRead = parsed.ReadFromFile();
  std::printf("raw lines held: %.1f KB sequence of 100,000 lines %s in %.1f ms%s; peak memory %.0f MB\n",
              full.size() / 1024.0, fullRead ? "parsed" : "REFUSED", t.nsecsElapsed() / 1e6,
              fullRead ? "" : qPrintable(" (" + prompter.sLast.left(100) + ")"), PeakMB());
  if (!fullRead) status = 1;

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
  return status;
}
