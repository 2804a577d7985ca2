// Small crafted inputs that once cost minutes and gigabytes, and the parse each one stands for:
//   - a 39 KB sequence of 1,000 command-line cells that each ask for 10,000 lines: refused at
//     once (the time of the refusal), beside a sequence of 1,000 command-line cells that really
//     hold 100 lines each, the most a sequence may hold in all (the time of the parse);
//   - a 326 KB command-definition file (one section of many keys) translated for 19 cells;
//   - a sequence of 10,000 cells written back (every old cell section erased first);
//   - a sequence of 1,000 cells made from data/sample-sar.SEQ (its six cells over and over, ten
//     sets of 100 runs) read, and written over itself.
// Each is timed beside a reference that does the least the same work needs, in plain C++ on the
// same bytes: for a read, the file's bytes read and split into sections of key=value pairs of
// std::string; for a write, the written bytes put into a temporary file beside the target, synced,
// renamed over it and the folder synced. The sequence reads and writes and their references are
// timed by turns over several rounds, each keeping its best, so that a burst of load on the
// machine falls on both. Prints each time, the ratio of the two and the peak memory of the
// process. Targets: the sequence reads and writes within 3 x their references (exit status 1
// when one is missed, or when a crafted input is not refused or a full one not parsed).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "model/cells/dia_class.h"
#include "model/cells/osl.h"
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

QByteArray Get(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) std::exit(2);
  return f.readAll();
}

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// ---- the plain references ----------------------------------------------------------------------

struct TPlainSection {
  std::string sName;
  std::vector<std::pair<std::string, std::string>> Pairs;
};
using TPlainFile = std::vector<TPlainSection>;

// The least a reader of an ini-style file must do, in plain C++: read its bytes and split them into
// sections of key=value pairs (std::string), the line ends CR LF or LF, blank and ";" lines
// skipped. The pairs go to `out`, which the caller frees outside the timing.
void PlainSplit(const QString& path, TPlainFile& out) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::exit(2);
  struct stat st {};
  if (::fstat(fd, &st) != 0) std::exit(2);
  std::string bytes(size_t(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  bytes.resize(got);
  out.clear();
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    size_t stop = end;
    if (stop > pos && bytes[stop - 1] == '\r') --stop;
    const std::string_view line(bytes.data() + pos, stop - pos);
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      out.push_back({std::string(line.substr(1, close == std::string_view::npos ? 0 : close - 1)), {}});
      continue;
    }
    if (out.empty()) out.emplace_back();
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      out.back().Pairs.emplace_back(std::string(), std::string(line));
    else
      out.back().Pairs.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
}

size_t PairsOf(const TPlainFile& file) {
  size_t n = 0;
  for (const TPlainSection& s : file) n += s.Pairs.size();
  return n;
}

// The least a safe writer must do, in plain POSIX: the bytes into a temporary file beside the
// target, synced, renamed over the target, the folder synced.
void PlainWrite(const QString& path, const QByteArray& bytes) {
  const QByteArray target = QFile::encodeName(path);
  const QByteArray temp = target + ".plain-tmp";
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::exit(2);
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n <= 0) std::exit(2);
    done += n;
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) std::exit(2);
  if (::rename(temp.constData(), target.constData()) != 0) std::exit(2);
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) std::exit(2);
  ::fsync(dfd);
  ::close(dfd);
}

// The program and its reference by turns, `rounds` times each, alternating which goes first;
// each keeps its best time.
struct TTurns {
  double fBest = 1e30;
  double fBestRef = 1e30;
  double Ratio() const { return fBest / fBestRef; }
};
TTurns ByTurns(int rounds, const std::function<double()>& program, const std::function<double()>& reference) {
  TTurns t;
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      t.fBest = std::min(t.fBest, program());
      t.fBestRef = std::min(t.fBestRef, reference());
    } else {
      t.fBestRef = std::min(t.fBestRef, reference());
      t.fBest = std::min(t.fBest, program());
    }
  }
  return t;
}

double PeakMB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}

// ---- the 1,000-cell sequence made from the sample ----------------------------------------------

// The lines of each section of an ini-style text (CR LF), by name, in file order.
std::vector<std::pair<QByteArray, QList<QByteArray>>> SectionsOf(const QByteArray& text) {
  std::vector<std::pair<QByteArray, QList<QByteArray>>> out;
  for (QByteArray line : text.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) continue;
    if (line.startsWith('[')) out.emplace_back(line.mid(1, line.indexOf(']') - 1), QList<QByteArray>());
    else if (!out.empty()) out.back().second << line;
  }
  return out;
}

// The sample's [Sequence] section, ten sets of its set and 100 runs of its cells in each, cell
// (r, s) being the sample's cell ((r - 1) mod n + 1); in the writer's own order.
QByteArray SampleMade(const QByteArray& sample, int sets) {
  const auto sections = SectionsOf(sample);
  QList<QByteArray> sequence, set;
  QList<QList<QByteArray>> cells;
  for (const auto& [name, lines] : sections) {
    if (name == "Sequence") sequence = lines;
    else if (name == "Set1") set = lines;
    else if (name.startsWith("Cell(")) cells << lines;
  }
  if (sequence.isEmpty() || set.isEmpty() || cells.isEmpty()) std::exit(2);
  QByteArray out = "[Sequence]\r\n" + sequence.join("\r\n") + "\r\n[Set Contents]\r\n";
  for (int s = 1; s <= sets; ++s) out += QByteArray::number(s) + "=Set" + QByteArray::number(s) + "\r\n";
  for (int s = 1; s <= sets; ++s) out += "[Set" + QByteArray::number(s) + "]\r\n" + set.join("\r\n") + "\r\n";
  out += "[Cell Contents]\r\n";
  int m = 0;
  for (int s = 1; s <= sets; ++s)
    for (int r = 1; r <= 100; ++r)
      out += QByteArray::number(++m) + "=Cell(" + QByteArray::number(r) + "," + QByteArray::number(s) + ")\r\n";
  out += "Number of Cells=" + QByteArray::number(m) + "\r\n";
  for (int s = 1; s <= sets; ++s)
    for (int r = 1; r <= 100; ++r)
      out += "[Cell(" + QByteArray::number(r) + "," + QByteArray::number(s) + ")]\r\n" +
             cells[(r - 1) % cells.size()].join("\r\n") + "\r\n";
  return out;
}

}  // namespace

const char* const kHelp =
    "bench_crafted_inputs\n"
    "Times crafted inputs: a sequence whose command-line cells ask for far too many lines (refused)\n"
    "beside one that holds the most lines a sequence may (parsed), a 326 KB command-definition file\n"
    "translated for 19 cells, 10,000 cells written over themselves, and a 1,000-cell sequence made\n"
    "from data/sample-sar.SEQ read and written over itself. Each beside a plain C++ reference of the\n"
    "same bytes (a std::string key=value split; a write, fsync and rename), the sequence reads and\n"
    "writes by turns with it; prints each time, the ratio and the process's peak memory. Exit status\n"
    "1 when a sequence read or write takes more than 3 x its reference. Its files go to a temporary\n"
    "folder, removed at the end or on SIGINT/SIGTERM.\n";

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
  TPlainFile plain;
  const auto splitMs = [&](const QString& path) {
    QElapsedTimer r;
    r.start();
    PlainSplit(path, plain);
    const double ms = Ms(r);
    plain.clear();
    return ms;
  };

  // Raw lines.
  QByteArray seq = "[Sequence]\r\nVersion=3\r\n[Set1]\r\nCommand=2\r\nSampleInterval=1\r\n";
  for (int i = 0; i < 1000; ++i)
    seq += "[Cell(" + QByteArray::number(i % 100 + 1) + "," + QByteArray::number(i / 100 + 1) +
           ")]\r\nCommand=17\r\nLines=10000\r\n";
  Put(dir.filePath("raw.seq"), seq);
  TpxSeqClass raw;
  raw.SEQFile = dir.filePath("raw.seq");
  t.start();
  const bool read = raw.ReadFromFile();
  const double rawMs = Ms(t);
  double refMs = splitMs(dir.filePath("raw.seq"));
  std::printf("raw lines asked for: %.1f KB sequence %s in %.1f ms (%s); reference (plain split) %.2f ms, %.2f x; "
              "peak memory %.0f MB\n",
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
  const double fullMs = Ms(t);
  refMs = splitMs(dir.filePath("full.seq"));
  std::printf("raw lines held: %.1f KB sequence of 100,000 lines %s in %.1f ms%s; reference (plain split) %.2f ms, "
              "%.2f x; peak memory %.0f MB\n",
              full.size() / 1024.0, fullRead ? "parsed" : "REFUSED", fullMs,
              fullRead ? "" : qPrintable(" (" + prompter.sLast.left(100) + ")"), refMs, fullMs / refMs, PeakMB());
  if (!fullRead) status = 1;

  // A large command-definition file.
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
  const double cmdMs = Ms(t);
  refMs = 0;
  for (int i = 0; i < 19; ++i) refMs += splitMs(dir.filePath("TLQNLL.CMD"));
  std::printf("definition file: %.0f KB, 19 cells translated in %.1f ms (%lld lines); reference (19 plain splits of "
              "the file) %.1f ms, %.2f x; peak memory %.0f MB\n",
              cmd.size() / 1024.0, cmdMs, qlonglong(lines), refMs, cmdMs / refMs, PeakMB());

  // A sequence write over itself, by turns with the plain write of the bytes it writes.
  const auto timedWrite = [&](TpxSeqClass& s, const char* what) {
    s.WriteToFile();  // the file it is written over holds it
    const QByteArray written = Get(s.SEQFile);
    const TTurns turns = ByTurns(
        9,
        [&] {
          QElapsedTimer w;
          w.start();
          s.WriteToFile();
          return Ms(w);
        },
        [&] {
          QElapsedTimer w;
          w.start();
          PlainWrite(s.SEQFile, written);
          return Ms(w);
        });
    const bool same = Get(s.SEQFile) == written;
    std::printf("%s (%.0f KB) written over themselves in %.2f ms%s; reference (plain write, fsync, rename) %.2f ms; "
                "%.2f x (target 3 x)%s; peak memory %.0f MB\n",
                what, written.size() / 1024.0, turns.fBest, same ? "" : " (THE BYTES CHANGED)", turns.fBestRef,
                turns.Ratio(), turns.Ratio() <= 3.0 ? "" : " MISSED", PeakMB());
    if (!same || turns.Ratio() > 3.0) status = 1;
  };

  // Many cells written back over a file that holds them.
  {
    TpxSeqClass big;
    big.SEQFile = dir.filePath("big.seq");
    for (int s = 1; s <= 100; ++s) {
      auto set = std::make_unique<TpxSetOptions>();
      set->SampleSet[1] = true;
      big.SetSetOptions(s, std::move(set));
      for (int r = 1; r <= 100; ++r) big.SetCell(r, s, std::make_unique<TpxPause>());
    }
    timedWrite(big, "10,000 pause cells");
  }

  // A sequence of 1,000 cells made from the sample, read; then written over itself.
  {
    const QByteArray made = SampleMade(Get(QStringLiteral(HELMDECK_SOURCE_ROOT "/data/sample-sar.SEQ")), 10);
    const QString path = dir.filePath("sar1000.seq");
    Put(path, made);
    TpxSeqClass back;
    back.SEQFile = path;
    bool ok = true;
    const TTurns turns = ByTurns(
        7,
        [&] {
          TpxSeqClass fresh;
          fresh.SEQFile = path;
          QElapsedTimer r;
          r.start();
          ok = fresh.ReadFromFile() && fresh.NumberOfCellOperations() == 4000 && ok;
          return Ms(r);
        },
        [&] { return splitMs(path); });
    PlainSplit(path, plain);
    const size_t pairs = PairsOf(plain);
    plain.clear();
    std::printf("1,000 cells made from the sample (%.0f KB, %zu keys) read in %.2f ms%s; reference (plain split) "
                "%.2f ms; %.2f x (target 3 x)%s; peak memory %.0f MB\n",
                made.size() / 1024.0, pairs, turns.fBest, ok ? "" : " (READ FAILED)", turns.fBestRef, turns.Ratio(),
                turns.Ratio() <= 3.0 ? "" : " MISSED", PeakMB());
    if (!ok || turns.Ratio() > 3.0) status = 1;
    if (!back.ReadFromFile()) return 2;
    timedWrite(back, "1,000 cells made from the sample");
  }
  SetPrompter(nullptr);
  return status;
}
