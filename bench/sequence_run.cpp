// A sequence run on the simulated reader at its real time scale, against the time the reader
// itself spends on the same lines, measured in the same run:
//
//   wall time of build/run-sequence (start-up, checks, the run, the end)
//   against  the simulator's reader time (busy, heating, cooling down to the sequence's lift
//            temperature, moving) plus the host pacing that lies outside it (the ticks the
//            console must leave around its lines, counted from the reply before each line as
//            the reader's own schedule has them, the replies' time on the line and the receive
//            polling cycle after each), as build/quenta-sim reports it at its end
//            (tools/quenta-sim/README.md); a console slower than that schedule scores above 1
//
// and the processor time of build/run-sequence (its own threads) as a share of one core over the
// run. Targets: ratio <= 1.05, processor share < 2 %.
//
//   bench_sequence_run [--positions N] [--time-scale X] [--sequence FILE] [--keep FOLDER]
//
// The sequence: a preheat, an OSL, a beta dose and a TL over N positions (default 1, about two
// minutes), or the sequence FILE (such as data/sample-sar.SEQ). `--time-scale X` makes the
// simulated reader's own times X times as long (0.001: a thousand times faster), so what is left
// is the console's pacing of its lines.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "model/datafile/data_file.h"
#include "model/cells/irrad.h"
#include "model/cells/osl.h"
#include "model/cells/preheat.h"
#include "model/cells/tl.h"
#include "model/sequence/seq_class.h"
#include "platform/safe_file.h"
#include "write-config/config_writer.h"

#include "bench_support.h"

extern char** environ;

namespace {

// The demo reader's configuration record.
bool WriteConfig(const QString& path) {
  const QByteArray record = configwriter::DemoRecord();
  return !record.isEmpty() && WriteFileSafely(path, record);
}

// How build/run-sequence ended, in its own words (its --help gives the exit statuses).
QString HowItEnded(int status) {
  if (WIFSIGNALED(status)) return QStringLiteral("ended by signal %1").arg(WTERMSIG(status));
  if (!WIFEXITED(status)) return QStringLiteral("did not end normally");
  const int code = WEXITSTATUS(status);
  const char* meaning = code == 0   ? "the run completed, but the simulator wrote no reader times"
                        : code == 1 ? "the start was refused"
                        : code == 2 ? "wrong arguments"
                        : code == 3 ? "stopped by the user"
                        : code == 4 ? "stopped by a run-time failure"
                                    : "an exit status run-sequence does not give";
  return QStringLiteral("exit status %1, %2").arg(code).arg(QString::fromLatin1(meaning));
}

void WriteSequence(const QString& path, int positions) {
  TpxSeqClass seq;
  seq.SEQFile = path;
  seq.SeqOptions->Name = QStringLiteral("Benchmark");
  seq.SeqOptions->RaiseLiftTemp = 60;
  auto set = std::make_unique<TpxSetOptions>();
  set->SampleInterval = positions == 1 ? QStringLiteral("1") : QStringLiteral("1-%1").arg(positions);
  set->GetInterval(set->SampleInterval, true);
  seq.SetSetOptions(1, std::move(set));
  auto ph = std::make_unique<TpxPreHeat>();
  ph->Name = QStringLiteral("Preheat");
  ph->An_Temp = 100;
  ph->An_Time = 5;
  ph->Rate = 5;
  seq.SetCell(1, 1, std::move(ph));
  auto osl = std::make_unique<TpxOSL>();
  osl->Name = QStringLiteral("OSL");
  osl->LightSource = 4;
  osl->Temperature = 60;
  osl->Rate = 5;
  osl->PhTime = 0;
  osl->High = 10;
  osl->NPoints = 100;
  osl->Delay = 0;
  osl->ChnOff = 0;
  osl->Flt1 = 1;
  osl->DUnit = 1;
  seq.SetCell(2, 1, std::move(osl));
  auto beta = std::make_unique<TpxIrrad>();
  beta->Name = QStringLiteral("Dose");
  beta->Irr_Time = 5;
  seq.SetCell(3, 1, std::move(beta));
  auto tl = std::make_unique<TpxTL>();
  tl->Name = QStringLiteral("TL");
  tl->PhTemp = 50;
  tl->High = 150;
  tl->Rate = 5;
  tl->NPoints = 100;
  tl->Flt1 = 1;
  tl->DUnit = 1;
  seq.SetCell(4, 1, std::move(tl));
  seq.Changed = true;
  seq.WriteToFile();
}

std::map<QString, double> ReadTimes(const QString& path) {
  std::map<QString, double> v;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return v;
  for (const QByteArray& l : f.readAll().split('\n')) {
    const qsizetype eq = l.indexOf('=');
    if (eq > 0) v[QString::fromLatin1(l.left(eq))] = l.mid(eq + 1).toDouble();
  }
  return v;
}

}  // namespace

const char* const kHelp =
    "bench_sequence_run [--positions N] [--time-scale X] [--sequence FILE] [--keep FOLDER]\n"
    "Runs a sequence (a preheat, an OSL, a beta dose and a TL over N positions, default 1, or FILE)\n"
    "with build/run-sequence against build/quenta-sim and compares its wall time with the reader's\n"
    "own time for the same lines plus the prescribed host pacing (target <= 1.05), and its\n"
    "processor share (target < 2 %). X scales the simulated reader's times (0.001: a thousand times\n"
    "faster). Its files go to a temporary folder (or FOLDER, kept), removed at the end or on\n"
    "SIGINT/SIGTERM.\n";

int main(int argc, char** argv) {
  if (const int rc = bench::CheckArguments(argc, argv, kHelp,
                                          {{"--positions", bench::TValue::Count}, {"--time-scale", bench::TValue::Number},
                                           {"--sequence", bench::TValue::Text}, {"--keep", bench::TValue::Text}});
      rc >= 0)
    return rc;
  QCoreApplication app(argc, argv);
  int positions = 1;
  QString keep, sequence, timeScale = QStringLiteral("1");
  for (int i = 1; i < argc; ++i) {
    const QByteArray a = argv[i];
    if (a == "--positions" && i + 1 < argc) positions = std::clamp(QByteArray(argv[++i]).toInt(), 1, 48);
    else if (a == "--keep" && i + 1 < argc) keep = QString::fromLocal8Bit(argv[++i]);
    else if (a == "--time-scale" && i + 1 < argc) timeScale = QString::fromLocal8Bit(argv[++i]);
    else if (a == "--sequence" && i + 1 < argc) sequence = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
  }
  const QString bin = QCoreApplication::applicationDirPath();
  const auto tmp = bench::TempDir(QStringLiteral("bench_sequence_run"));
  if (!tmp) {
    std::fprintf(stderr, "no temporary folder\n");
    return 1;
  }
  const QString root = keep.isEmpty() ? tmp->path() : keep;
  QDir(root).mkpath(QStringLiteral("appdata/Velmar"));
  QDir(root).mkpath(QStringLiteral("program"));
  QDir(root).mkpath(QStringLiteral("data"));
  for (const char* name : {"TLQNLL.CMD", "USERQNLL.CMD"}) {
    QFile::remove(root + "/program/" + name);
    if (!QFile::copy(bin + "/" + name, root + "/program/" + name)) {
      std::fprintf(stderr, "no %s beside this program\n", name);
      return 1;
    }
  }
  if (!WriteConfig(root + "/appdata/Velmar/Tovix.cfg")) {
    std::fprintf(stderr, "cannot write the configuration record\n");
    return 1;
  }
  const QString seqFile = root + "/bench.SEQ";
  if (sequence.isEmpty()) {
    WriteSequence(seqFile, positions);
  } else {
    QFile::remove(seqFile);
    if (!QFile::copy(sequence, seqFile)) {
      std::fprintf(stderr, "cannot read the sequence %s\n", sequence.toLocal8Bit().constData());
      return 1;
    }
  }
  // The temperature the run's cooling waits ask for: the sequence's lift temperature.
  int coolTo = 0;
  {
    TpxSeqClass seq;
    seq.SEQFile = seqFile;
    if (!seq.ReadFromFile()) {
      std::fprintf(stderr, "cannot read the sequence %s\n", seqFile.toLocal8Bit().constData());
      return 1;
    }
    coolTo = seq.SeqOptions->RaiseLiftTemp;
  }
  const QString timesFile = root + "/reader-times.txt";
  QFile::remove(timesFile);
  QFile::remove(root + "/data/bench.binx");

  QProcess sim;
  // The controller answers at 57,600 baud from the first hello: the run, not the baud search.
  sim.start(bin + "/quenta-sim",
            {"--baud", "57600", "--carousel-step", "1", "--time-scale", timeScale, "--times-file", timesFile,
             "--cool-to", QString::number(coolTo)});
  if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
    std::fprintf(stderr, "cannot start quenta-sim beside this program\n");
    return 1;
  }
  const QByteArray port = sim.readLine().trimmed();

  // The run, as a child of its own: its wall time and its processor time.
  qputenv("HELMDECK_COMMON_APPDATA", (root + "/appdata").toLocal8Bit());
  qputenv("HELMDECK_PROGRAM_DIR", (root + "/program").toLocal8Bit());
  qputenv("HELMDECK_PROGRAM_FILES", (root + "/programs").toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const QByteArray exe = (bin + "/run-sequence").toLocal8Bit();
  const QByteArray seqArg = seqFile.toLocal8Bit(), dataArg = (root + "/data/bench.binx").toLocal8Bit();
  const char* args[] = {exe.constData(), "--port", port.constData(), "--no-countdown", "--no-terminal",
                        seqArg.constData(), dataArg.constData(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const QByteArray log = (root + "/run-sequence.log").toLocal8Bit();
  posix_spawn_file_actions_addopen(&fa, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  QElapsedTimer wall;
  wall.start();
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.constData(), &fa, nullptr, const_cast<char**>(args), environ) != 0) {
    std::fprintf(stderr, "cannot start run-sequence beside this program\n");
    return 1;
  }
  int status = 0;
  rusage ru{};
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  const double seconds = wall.nsecsElapsed() / 1e9;
  const double cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  posix_spawn_file_actions_destroy(&fa);

  sim.terminate();
  sim.waitForFinished(10000);
  const auto times = ReadTimes(timesFile);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || times.count("reader") == 0) {
    std::fprintf(stderr, "the run did not complete: %s (see %s with --keep)\n", qPrintable(HowItEnded(status)),
                 log.constData());
    return 1;
  }
  // The run must have measured: a data file with a record of every measurement.
  TDataFile data(root + "/data/bench.binx");
  if (sequence.isEmpty() ? data.nNoofRecords() != 2 * positions : data.nNoofRecords() == 0) {
    std::fprintf(stderr, "the run wrote %d records, not %d (see %s with --keep)\n", data.nNoofRecords(), 2 * positions,
                 log.constData());
    return 1;
  }
  const double reference = times.at("reader") + times.at("pacing");
  std::printf("%s at time scale %s: %.1f s; reader %.1f s (busy %.1f, heating %.1f, cooling %.1f, "
              "moving %.1f) + pacing %.1f s over %d lines = %.1f s\n",
              sequence.isEmpty() ? QStringLiteral("sequence run over %1 position(s)").arg(positions).toLocal8Bit().constData()
                                 : QFileInfo(sequence).fileName().toLocal8Bit().constData(),
              timeScale.toLocal8Bit().constData(), seconds, times.at("reader"), times.at("busy"), times.at("heating"), times.at("cooling"),
              times.at("moving"), times.at("pacing"), int(times.at("lines")), reference);
  const double ratio = seconds / reference, share = 100.0 * cpu / seconds;
  std::printf("run time / reader time with pacing: %.3f (target <= 1.05)\n", ratio);
  std::printf("processor time %.2f s = %.2f %% of one core (target < 2 %%)\n", cpu, share);
  return ratio <= 1.05 && share < 2.0 ? 0 : 1;
}
