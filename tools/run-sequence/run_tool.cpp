#include "run-sequence/run_tool.h"

#include "run-sequence/display_out.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "console/app/model_sources.h"
#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/passwords.h"
#include "link/serial_port.h"
#include "model/sequence/seq_class.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "platform/serial_device.h"
#include "run-sequence/terminal_prompter.h"
#include "runner/run_display.h"
#include "runner/sequence_engine.h"
#include "runner/start_seq.h"

namespace runseq {

namespace {

// True when this user can write `folder` or make it (its nearest existing parent is writable).
bool FolderCanBeMade(QString folder) {
  for (;;) {
    const QFileInfo f(folder);
    if (f.exists()) return f.isDir() && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
    const QString up = f.absolutePath();
    if (up == folder || up.isEmpty()) return false;
    folder = up;
  }
}

// The run display on standard output: every line the run writes goes out at once, and a
// progress line each time the run moves on a step (the estimated end follows every step).
class TOutDisplay : public TPlainRunDisplay {
public:
  TOutDisplay(std::function<void(const QString&)> out, QString dataPath)
      : Out(std::move(out)), sDataPath(std::move(dataPath)) {
    // The header names the data file without its folder: its full path follows.
    Memo.OnLine = [this](const QString& line) {
      Out(line);
      if (line.startsWith(QLatin1String("Datafile Name: "))) Out(QStringLiteral("Datafile Path: ") + sDataPath);
    };
    Memo.bVisible = false;
    // Each line goes out as it comes; nothing here reads them again.
    Memo.nKeep = 0;
  }
  // The lines are written here; the link's own copy of them to the log would repeat each one.
  void SetLinesVisible(bool) override { Memo.bVisible = false; }
  void SetEndTime(const QString& text) override {
    TPlainRunDisplay::SetEndTime(text);
    if (!ProgressVisible || ProgressMax <= 0) return;
    const int percent = int(100LL * Progress / ProgressMax);
    QString line = QStringLiteral("Progress: %1 of %2 steps (%3 %)").arg(Progress).arg(ProgressMax).arg(percent);
    if (!text.isEmpty()) line += QStringLiteral("  ") + text;
    Out(line);
  }

private:
  std::function<void(const QString&)> Out;
  QString sDataPath;
};

// What each exit status means (as the tool's help gives it).
QString ExitMeaning(int code) {
  switch (code) {
    case exCompleted: return QStringLiteral("the run completed");
    case exRefused: return QStringLiteral("the start was refused");
    case exStopped: return QStringLiteral("stopped by the user");
    case exFailed: return QStringLiteral("stopped by a run-time failure");
    default: return QStringLiteral("wrong arguments");
  }
}

}  // namespace

TRunTool::TRunTool(TOptions options) : Opt(std::move(options)) {
  Out = [](const QString& line) { WriteDisplay(line + QLatin1Char('\n')); };
}

bool TRunTool::StopAsked() {
  if (nStopFd >= 0) {
    pollfd p{nStopFd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      char buf[64];
      while (::read(nStopFd, buf, sizeof buf) > 0) {
      }
      bStopAsked = true;
    }
  }
  return bStopAsked;
}

int TRunTool::CountDown(int seconds) {
  if (!Opt.bCountDown) return TStartSeqLogic::kStart;
  // A line typed before the countdown began (the next line of a block pasted into the shell) is
  // no answer to it: the countdown then leaves the terminal's input to the shell.
  const bool terminal = Opt.bTerminal && ::isatty(0) && !TTerminalPrompter::TypedAhead(0);
  Out(terminal ? QStringLiteral("Press Enter to start now, Ctrl+C to cancel.")
               : QStringLiteral("Ctrl+C cancels the start."));
  for (int left = seconds; left > 0; --left) {
    Out(TStartSeqLogic::CountDownText(left));
    const qint64 end = Clock().NowMs() + 1000;
    while (Clock().NowMs() < end) {
      QCoreApplication::processEvents();
      pollfd fds[2] = {{nStopFd, POLLIN, 0}, {0, POLLIN, 0}};
      ::poll(fds, terminal ? 2 : 1, 50);
      if (StopAsked()) {
        Out(QStringLiteral("Start cancelled."));
        return TStartSeqLogic::kCancelled;
      }
      if (terminal && (fds[1].revents & POLLIN)) {
        char buf[256];
        if (::read(0, buf, sizeof buf) > 0) return TStartSeqLogic::kStart;
      }
    }
  }
  return TStartSeqLogic::kStart;
}

void TRunTool::Summary(const TRunOutcome& o, int code, const QString& failure) {
  Out(QStringLiteral("Run summary"));
  Out(QStringLiteral("  Records written : %1 to %2").arg(o.nWritten).arg(o.sDataFile));
  // Each count is what a file holds at the end of the run.
  if (o.nRescued > 0) Out(QStringLiteral("  Records rescued : %1 in %2").arg(o.nRescued).arg(o.sRescueFile));
  if (o.nLost > 0) Out(QStringLiteral("  Records lost    : %1 (they could not be written anywhere)").arg(o.nLost));
  if (o.nRecords == 0) Out(QStringLiteral("  The run measured nothing: it stored no record."));
  if (!o.sDataDir.isEmpty()) Out(QStringLiteral("  Attachments     : %1").arg(o.sDataDir));
  QString how = ExitMeaning(code);
  if (code == exFailed && !failure.isEmpty()) how += QStringLiteral(": ") + failure;
  // A failure of several lines (a port's device, reason and remedy) stays under its heading.
  how.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  how.replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(20, QLatin1Char(' ')));
  Out(QStringLiteral("  Ended           : ") + how);
  Out(QStringLiteral("  Exit status     : %1 (%2)").arg(code).arg(ExitMeaning(code)));
}

int TRunTool::Run() {
  // The configuration record: the machine's own unless one is named.
  QString path = Opt.sConfig;
  try {
    if (path.isEmpty()) path = ConfigPath();
  } catch (const std::exception& e) {
    Out(QStringLiteral("Configuration record: %1").arg(QString::fromLocal8Bit(e.what())));
    return exRefused;
  }
  QString error;
  switch (LoadConfigRecord(path, Config, &error)) {
    case TConfigLoad::clOk:
      break;
    case TConfigLoad::clMissing:
      // The console's own text names neither the file nor how to make one with this build.
      Out(QStringLiteral("Configuration record %1 does not exist (%2).").arg(path, error.simplified()));
      Out(QStringLiteral("Write one with %1 %2 --demo (the demo reader), or give --config FILE.")
              .arg(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("write-config")), path));
      if (!FolderCanBeMade(QFileInfo(path).absolutePath()))
        Out(QStringLiteral("(%1 cannot be written by this user: write the record as root, or set "
                           "HELMDECK_COMMON_APPDATA to a folder of yours and write it there.)")
                .arg(QFileInfo(path).absolutePath()));
      return exRefused;
    default:
      Out(QStringLiteral("Configuration record %1: %2").arg(path, error.simplified()));
      return exRefused;
  }
  // The command-definition files' folder is refused as the record's is when its variable is empty.
  try {
    RequireProgramDir();
  } catch (const EFolderError& e) {
    Out(QStringLiteral("Command files: %1.").arg(QString::fromLocal8Bit(e.what())));
    return exRefused;
  }
  // The sequence model sees the reader's set-up (head, filters, detectors) through the record.
  InstallModelSources();
  // The record's COM port is the serial line given.
  if (Config.nComPort < 1 || Config.nComPort > 8) Config.nComPort = 1;
  qputenv(QStringLiteral("HELMDECK_COM%1").arg(Config.nComPort).toLatin1().constData(), Opt.sPort.toLocal8Bit());

  TTerminalPrompter prompter(Opt.Answers, Opt.bTerminal && ::isatty(0));
  prompter.nStopFd = nStopFd;
  prompter.Out = [this](const QString& text) {
    QString t = text;
    if (t.endsWith(QLatin1Char('\n'))) t.chop(1);
    Out(t);
  };
  SetPrompter(&prompter);
  struct TRestore {
    ~TRestore() { SetPrompter(nullptr); }
  } restore;

  TpxSeqClass seq;
  seq.SEQFile = QFileInfo(Opt.sSequence).absoluteFilePath();
  const QFileInfo seqInfo(seq.SEQFile);
  if (!seqInfo.isFile()) {
    Out(!seqInfo.exists() && !seqInfo.isSymLink()
            ? QStringLiteral("Sequence file %1 not found.").arg(Opt.sSequence)
            : QStringLiteral("Sequence file %1 is %2, not a sequence file.")
                  .arg(Opt.sSequence, seqInfo.isDir() ? QStringLiteral("a folder") : QStringLiteral("not a regular file")));
    return exRefused;
  }
  if (!seq.ReadFromFile()) {
    Out(QStringLiteral("Sequence file %1 cannot be read: %2.")
            .arg(Opt.sSequence, seq.ReadError.isEmpty() ? QStringLiteral("reason unknown") : seq.ReadError));
    return exRefused;
  }
  // A sequence that is not all there would run as something other than the file says.
  const QStringList problems = seq.ReadWarnings + seq.ReadProblems;
  if (!problems.isEmpty()) {
    Out(QStringLiteral("Sequence file %1 cannot be run as it is written:").arg(Opt.sSequence));
    for (const QString& p : seq.ReadWarnings) Out(QStringLiteral("    skipped: ") + p);
    for (const QString& p : seq.ReadProblems) Out(QStringLiteral("    ") + p);
    Out(QStringLiteral("The sequence was not started."));
    return exRefused;
  }
  if (seq.NumberOfCellOperations() == 0) {
    Out(QStringLiteral("Sequence file %1 holds nothing to measure: no cell applies to a sample position "
                       "(is the file complete?). The sequence was not started.")
            .arg(Opt.sSequence));
    return exRefused;
  }

  TIn_Ctr ctr;
  const QString dataPath = QFileInfo(TSequenceEngine::RunDataFileName(Opt.sDataFile)).absoluteFilePath();
  TOutDisplay display(Out, dataPath);
  ctr.pMemo = &display.Lines();
  TSequenceEngine engine(ctr);
  engine.StartWindow.OnChange = [this, &engine](const QString& name) {
    // The status bar as it goes, and what the checks found (captions and labels).
    const QString s = engine.StartWindow.Text(name);
    if (s.isEmpty()) return;
    // Not the window's first state, which the checks set before they show it.
    if (!engine.StartWindow.Shown() && name != QLatin1String("lblSeqName")) return;
    if (name == QLatin1String("hdrStatus")) Out(s);
    else if (name.startsWith(QLatin1String("lbl")) || name.startsWith(QLatin1String("chk")))
      Out(QStringLiteral("    ") + s);
  };
  engine.StartWindow.CountDown = [this](int seconds) { return CountDown(seconds); };

  // Ctrl+C: the run's own stop.
  std::unique_ptr<QSocketNotifier> stopWatch;
  if (nStopFd >= 0) {
    stopWatch = std::make_unique<QSocketNotifier>(nStopFd, QSocketNotifier::Read);
    QObject::connect(stopWatch.get(), &QSocketNotifier::activated, [this, &engine] {
      if (!StopAsked()) return;
      Out(QStringLiteral("Stop requested: the run ends after the current line."));
      engine.Stop();
    });
  }

  if (const QString problem = PasswordSettingProblem(); !problem.isEmpty()) Out(problem);
  Out(QStringLiteral("Checking sequence %1 against the reader on %2").arg(seq.SEQFile, Opt.sPort));
  if (!engine.InitialiseSequence(seq) || bStopAsked) {
    // The console's message names the COM port only: the device given and why it did not open.
    if (!ctr.bConnected && ctr.Ser && ctr.Ser->nOpenError != 0)
      Out(QStringLiteral("The port %1 cannot be opened: %2.")
              .arg(Opt.sPort, ctr.Ser->nOpenError == ENOTTY ? QStringLiteral("it is not a serial line")
                                                             : TSerialDevice::ErrorText(ctr.Ser->nOpenError)));
    Out(QStringLiteral("The sequence was not started."));
    if (ctr.bConnected) ctr.Disconnect();
    return exRefused;
  }
  const int duration = seq.TimeToRunSequence();
  engine.RunSequence(seq, Opt.sDataFile, display, TSequenceEngine::RunTimeWithMargin(duration));
  const TRunOutcome& o = engine.LastRun();
  if (!o.bStarted) {
    // The refusal was shown as the run's message.
    Out(QStringLiteral("The sequence was not started."));
    return exRefused;
  }
  const int code = ctr.bFatalError ? exFailed : bStopAsked ? exStopped : exCompleted;
  Summary(o, code, ctr.FatalErrorString);
  return code;
}

}  // namespace runseq
