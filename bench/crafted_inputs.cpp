// Small crafted inputs that once cost minutes and gigabytes, and the parse each one stands for:
//   - a 39 KB sequence of 1,000 command-line cells that each ask for 10,000 lines: refused at
//     once (the time of the refusal), beside a sequence of 1,000 command-line cells that really
//     hold 100 lines each, the most a sequence may hold in all (the time of the parse);
//   - a 326 KB command-definition file (one section of many keys) translated for 19 cells;
//   - a sequence of 10,000 cells written back (every old cell section erased first).
//   - a sequence of 1,000 TL and OSL cells read.
// Prints the time of each beside a reference that does the same work bare in the same run (the
// file's bytes read, decoded and split into sections and key=value pairs; for the write, the
// written bytes put through the same safe writer), the ratio of the two and the peak memory of
// the process. Target: the 1,000-cell sequence reads within 3 x its reference (exit status 1
// when it does not, or when a crafted input is not refused or a full one not parsed).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

#include "model/cells/dia_class.h"
#include "model/cells/osl.h"
#include "model/cells/pause.h"
#include "model/cells/tl.h"
#include "model/sequence/seq_class.h"
#include "model/sequence/seq_options.h"
#include "platform/cp1252.h"
#include "platform/prompts.h"
#include "platform/safe_file.h"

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

// The least a reader of a sequence file must do: read its bytes, decode them and split them into
// sections of key=value pairs. Returns the number of pairs, timed into `ms`.
qsizetype BareSplit(const QString& path, double& ms) {
  QElapsedTimer t;
  t.start();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) std::exit(2);
  const QString text = FromAnsi(f.readAll());
  QHash<QString, QHash<QString, QString>> sections;
  QHash<QString, QString>* current = nullptr;
  qsizetype pairs = 0;
  for (QStringView line : QStringView(text).split(u'\n')) {
    line = line.trimmed();
    if (line.startsWith(u'[')) {
      current = &sections[line.mid(1, line.indexOf(u']') - 1).toString()];
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0 || !current) continue;
    current->insert(line.left(eq).toString(), line.mid(eq + 1).toString());
    ++pairs;
  }
  ms = t.nsecsElapsed() / 1e6;
  return pairs;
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
  if (const int rc = bench::CheckArguments(argc, argv, kHelp, {}); rc >= 0) return rc;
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
  const double rawMs = t.nsecsElapsed() / 1e6;
  double refMs = 0;
  BareSplit(dir.filePath("raw.seq"), refMs);
  std::printf("raw lines asked for: %.1f KB sequence %s in %.1f ms (%s); reference %.1f ms, %.2f x; peak memory "
              "%.0f MB\n",
              seq.size() / 1024.0, read ? "READ (expected a refusal)" : "refused", rawMs,
              qPrintable(prompter.sLast.left(100)), refMs, rawMs / refMs, PeakMB());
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
  const double fullMs = t.nsecsElapsed() / 1e6;
  BareSplit(dir.filePath("full.seq"), refMs);
  std::printf("raw lines held: %.1f KB sequence of 100,000 lines %s in %.1f ms%s; reference %.1f ms, %.2f x; peak "
              "memory %.0f MB\n",
              full.size() / 1024.0, fullRead ? "parsed" : "REFUSED", fullMs,
              fullRead ? "" : qPrintable(" (" + prompter.sLast.left(100) + ")"), refMs, fullMs / refMs, PeakMB());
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
  const double cmdMs = t.nsecsElapsed() / 1e6;
  double oneRef = 0;
  refMs = 0;
  for (int i = 0; i < 19; ++i) {
    BareSplit(dir.filePath("TLQNLL.CMD"), oneRef);
    refMs += oneRef;
  }
  std::printf("definition file: %.0f KB, 19 cells translated in %.1f ms (%lld lines); reference (19 splits of the "
              "file) %.1f ms, %.2f x; peak memory %.0f MB\n",
              cmd.size() / 1024.0, cmdMs, qlonglong(lines), refMs, cmdMs / refMs, PeakMB());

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
  const double writeMs = t.nsecsElapsed() / 1e6;
  QByteArray written;
  {
    QFile f(big.SEQFile);
    if (!f.open(QIODevice::ReadOnly)) return 2;
    written = f.readAll();
  }
  t.start();
  if (!WriteFileSafely(dir.filePath("big-copy.seq"), written)) return 2;
  const double copyMs = t.nsecsElapsed() / 1e6;
  std::printf("10,000 cells written over themselves in %.1f ms; reference (the same bytes through the safe writer) "
              "%.1f ms, %.2f x; peak memory %.0f MB\n",
              writeMs, copyMs, writeMs / copyMs, PeakMB());

  // 4. An ordinary sequence of 1,000 measurement cells, TL and OSL by turns.
  {
    TpxSeqClass many;
    many.SEQFile = dir.filePath("many.seq");
    for (int s = 1; s <= 10; ++s) {
      auto set = std::make_unique<TpxSetOptions>();
      set->SampleSet[1] = true;
      many.SetSetOptions(s, std::move(set));
      for (int r = 1; r <= 100; ++r) {
        if (r % 2) many.SetCell(r, s, std::make_unique<TpxTL>());
        else many.SetCell(r, s, std::make_unique<TpxOSL>());
      }
    }
    many.WriteToFile();
    TpxSeqClass back;
    back.SEQFile = many.SEQFile;
    double best = 1e30, bestRef = 1e30;
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
      t.start();
      ok = back.ReadFromFile() && ok;
      best = std::min(best, t.nsecsElapsed() / 1e6);
      BareSplit(many.SEQFile, refMs);
      bestRef = std::min(bestRef, refMs);
    }
    const double ratio = best / bestRef;
    std::printf("1,000 TL and OSL cells (%.0f KB) read in %.1f ms%s; reference (bare key=value split) %.1f ms; "
                "%.2f x (target 3 x)%s\n",
                QFileInfo(many.SEQFile).size() / 1024.0, best, ok ? "" : " (READ FAILED)", bestRef, ratio,
                ratio <= 3.0 ? "" : " MISSED");
    if (!ok || ratio > 3.0) status = 1;
  }
  SetPrompter(nullptr);
  return status;
}
