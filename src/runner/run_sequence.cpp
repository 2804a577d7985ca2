// The sequence run loop: the data file, the run header, the initialisation cell, every step of
// the walk with pause and stop between steps, the finalisation cell and the end of the run.
//
// Every end of a run (complete, stopped, a fatal error, an exception from any step) goes through
// the same end steps: the records not yet written are appended to the data file, the reader is
// switched to a safe state (measurement cancelled, heater, irradiators and lights off) before the
// link disconnects, and the windows and photon timer are closed.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cmath>
#include <exception>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/log.h"
#include "link/pri_graph.h"
#include "link/sample_positions.h"
#include "model/cells/command.h"
#include "model/cells/irrad.h"
#include "model/datafile/data_file.h"
#include "model/sequence/seq_class.h"
#include "model/sequence/seq_options.h"
#include "platform/build_date.h"
#include "platform/clock.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "platform/safe_file.h"
#include "runner/attachment_commands.h"
#include "runner/quiet_prompts.h"
#include "runner/run_data.h"
#include "runner/run_display.h"
#include "runner/run_lines.h"
#include "runner/run_state.h"
#include "runner/sequence_engine.h"
#include "singlegrain/sysinfo.h"

namespace {

const QString kRunSequenceTag = QStringLiteral("TIn_Ctr.RunSequence");

// An information box with its OK button.
void Inform(const QString& text) { MessageDlg(text, TMsgDlgType::mtInformation, mbOK, mbOK); }

// How long the reader may take to answer once more after the link was lost (ms).
constexpr int kLostLinkAnswerMs = 2000;
// The lift's line of the reader's safe lines (`TIn_Ctr::ReaderSafeLines`): it goes after the others.
const QString kLiftDown = QStringLiteral("LD");

// Records the message boxes shown while it lives and passes them on to the prompter before it.
class TRecordingPrompts : public TPrompter {
public:
  TRecordingPrompts() : pPrevious(Prompter()) { SetPrompter(this); }
  ~TRecordingPrompts() override { Stop(); }
  TRecordingPrompts(const TRecordingPrompts&) = delete;
  TRecordingPrompts& operator=(const TRecordingPrompts&) = delete;
  TModalResult Message(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                       TMsgDlgBtn defaultBtn, const QString& caption) override {
    Messages << text;
    return pPrevious ? pPrevious->Message(text, type, buttons, defaultBtn, caption) : mrNone;
  }
  QString FileDialog(const TFileDialogRequest& r) override {
    return pPrevious ? pPrevious->FileDialog(r) : QString();
  }
  bool InputQuery(const QString& c, const QString& p, QString& v) override {
    return pPrevious && pPrevious->InputQuery(c, p, v);
  }
  // Back to the prompter before it.
  void Stop() {
    if (bActive) SetPrompter(pPrevious);
    bActive = false;
  }
  QStringList Messages;

private:
  TPrompter* pPrevious;
  bool bActive = true;
};

QString ExceptionText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return QString::fromUtf8(x.what());
  } catch (...) {
    return QStringLiteral("unknown exception");
  }
}

QString Str(int v) { return QString::number(v); }

}  // namespace

// ---- The engine's life ----------------------------------------------------------------------

TSequenceEngine::TSequenceEngine(TIn_Ctr& link)
    : Ctr(link), Devices(TRunDevices::Program()), pVars(std::make_unique<TRunVariables>()) {}

TSequenceEngine::~TSequenceEngine() = default;

// ---- Names ----------------------------------------------------------------------------------

QString TSequenceEngine::RunDataFileName(const QString& name) {
  return TRunData::DataFileName(name);
}

QString TSequenceEngine::BackupName(const QString& name) {
  const QFileInfo fi(name);
  const QString dir = fi.path();
  const QString base = fi.completeBaseName();
  const QString suffix = fi.suffix();
  for (int n = 1;; ++n) {
    QString candidate = base + QStringLiteral(".bak") + QString::number(n);
    if (!suffix.isEmpty()) candidate += QLatin1Char('.') + suffix;
    const QString full = QDir(dir).filePath(candidate);
    // The number is the run's: its attachments' folder ("run5.bak1") is kept under it too.
    const QString folder = QDir(dir).filePath(base + QStringLiteral(".bak") + QString::number(n));
    if (!QFileInfo::exists(full) && !QFileInfo::exists(folder)) return full;
  }
}

QDateTime TSequenceEngine::EstimatedEnd(const QDateTime& now, int Duration, int total, int done) {
  if (total <= 0) return now;
  const double remaining = double(Duration) * double(total - done) / double(total);
  return now.addMSecs(qint64(std::llround(remaining * 1000)));
}

// ---- Controls -------------------------------------------------------------------------------

void TSequenceEngine::Stop() {
  LogDebug(QStringLiteral("TIn_Ctr.Stop"), QStringLiteral("called"));
  Ctr.Stop.Break();
}

void TSequenceEngine::Pause() {
  LogDebug(QStringLiteral("TIn_Ctr.Pause"), QStringLiteral("called"));
  bPause = true;
}

void TSequenceEngine::Resume() {
  LogDebug(QStringLiteral("TIn_Ctr.Resume"), QStringLiteral("called"));
  bPause = false;
}

void TSequenceEngine::ChangeSequenceOptions(TpxSeqClass& Seq) {
  if (!Seq.SeqOptions || !Devices.EditSequenceOptions) return;
  // The window edits the sequence's own options object in place.
  Devices.EditSequenceOptions(*Seq.SeqOptions);
}

// ---- The run --------------------------------------------------------------------------------

void TSequenceEngine::Write(const QString& line) { Ctr.WriteCmdLog(line); }

void TSequenceEngine::FatalError(const QString& text) {
  Ctr.Stop.FirstFatal(text);
}

void TSequenceEngine::RunSequence(TpxSeqClass& Seq, const QString& dataFileName,
                                  TRunDisplay& display, int Duration) {
  if (!bSequenceInitialised) {
    Outcome = TRunOutcome{};
    return;
  }
  if (bRunning) {
    // Reached from a window message inside a running sequence's wait.
    LogError(kRunSequenceTag, QStringLiteral("A sequence is already running: the second start is ignored"));
    return;
  }
  LogDebug(kRunSequenceTag, QStringLiteral("called"));
  bRunning = true;
  // A run begins unpaused: a pause left by an earlier run that ended while it was paused (a stop,
  // a lost reader) belongs to that run, and would hold this one after its first step.
  bPause = false;
  Run = std::make_unique<TRunState>(Ctr, *this);
  TRunState& r = *Run;
  r.Seq = &Seq;
  r.Display = &display;
  if (Devices.ConfirmDisc) r.SingleGrain.ConfirmDisc = Devices.ConfirmDisc;

  // The data file's name and folder; a start without a file name, or that cannot keep an older
  // file, or cannot make the folders, is refused before the reader is touched.
  Outcome = TRunOutcome{};
  r.sDataFileName = RunDataFileName(dataFileName);
  QString refusal;
  const QFileInfo fi(r.sDataFileName);
  Outcome.sDataFile = fi.absoluteFilePath();
  if (dataFileName.trimmed().isEmpty())
    refusal = QStringLiteral("The data file name is empty.");
  else if (fi.completeBaseName().isEmpty())
    refusal = QStringLiteral("The data file name %1 has no name before its extension.").arg(dataFileName);
  else if (!QDir().mkpath(fi.absolutePath()))
    refusal = QStringLiteral("The folder of the data file %1 cannot be made.").arg(r.sDataFileName);
  // Only a file is kept under a backup name: a folder (or another thing) of that name is none.
  else if ((fi.exists() || fi.isSymLink()) && !fi.isFile())
    refusal = QStringLiteral("The data file %1 is %2, not a data file.")
                  .arg(r.sDataFileName, fi.isDir() ? QStringLiteral("a folder") : QStringLiteral("not a regular file"));
  // An older data file of the same name, and the attachments' folder of its run when this run
  // writes into that folder, are kept under one backup number ("sar1.bak2.binx" and
  // "sar1.bak2/"), so that no file of an earlier run is replaced or written over.
  const bool needsFolder = Seq.UsesDataFolder();
  QString dataDir, keptFile, keptFolder;
  if (refusal.isEmpty()) {
    Vars().StrippedName = fi.completeBaseName();
    Vars().DataDir.clear();
    dataDir = QDir(fi.absolutePath()).filePath(Vars().StrippedName);
    const QFileInfo dirInfo(dataDir);
    const bool oldFile = QFileInfo::exists(r.sDataFileName);
    const bool oldFolder = needsFolder && dirInfo.isDir() && !QDir(dataDir).isEmpty();
    if (needsFolder && dirInfo.exists() && !dirInfo.isDir()) {
      refusal = QStringLiteral("The data folder %1/ cannot be made.").arg(dataDir);
    } else if (oldFile || oldFolder) {
      const QString backup = BackupName(r.sDataFileName);
      const QString folderBackup = QDir(fi.absolutePath()).filePath(QFileInfo(backup).completeBaseName());
      if (oldFile) {
        if (QFile::rename(r.sDataFileName, backup)) keptFile = backup;
        else refusal = QStringLiteral("The existing data file %1 cannot be kept under another name.")
                           .arg(r.sDataFileName);
      }
      if (refusal.isEmpty() && oldFolder) {
        if (QDir().rename(dataDir, folderBackup)) keptFolder = folderBackup;
        else refusal = QStringLiteral("The existing data folder %1 cannot be kept under another name.")
                           .arg(dataDir);
      }
    }
  }
  // The attachments' folder (the data file's folder + its name without extension), for a
  // sequence whose attachments write files of their own.
  if (refusal.isEmpty() && needsFolder) {
    const QString dir = dataDir + QLatin1Char('/');
    if (QDir().mkpath(dir)) {
      Vars().DataDir = dir;
      Outcome.sDataDir = dir;
    } else {
      refusal = QStringLiteral("The data folder %1 cannot be made.").arg(dir);
    }
  }
  if (!refusal.isEmpty()) {
    // A refused start leaves the earlier run's files where they were.
    if (!keptFolder.isEmpty()) QDir().rename(keptFolder, dataDir);
    if (!keptFile.isEmpty()) QFile::rename(keptFile, r.sDataFileName);
  } else {
    // The backup names must survive a power cut before the new file takes the old name.
    if (!keptFile.isEmpty() || !keptFolder.isEmpty()) SyncFolder(fi.absolutePath());
    QStringList kept;
    if (!keptFile.isEmpty())
      kept << QStringLiteral("The existing data file %1 was kept as %2")
                  .arg(fi.fileName(), QFileInfo(keptFile).fileName());
    if (!keptFolder.isEmpty())
      kept << QStringLiteral("The existing data folder %1 was kept as %2")
                  .arg(Vars().StrippedName, QFileInfo(keptFolder).fileName());
    r.sBackupText = kept.join(QLatin1Char('\n'));
  }
  if (!refusal.isEmpty()) {
    refusal += QStringLiteral(" The sequence will not be started.");
    Outcome.sRefusal = refusal;
    LogError(kRunSequenceTag, refusal);
    ShowError(refusal);
    Run.reset();
    bRunning = false;
    return;
  }

  Outcome.bStarted = true;
  Ctr.bReaderLost = false;
  Ctr.sReaderLost.clear();
  Ctr.RunSettings.bSequenceRunning = true;
  try {
    StartRun(Seq, display, Duration);
    if (!Ctr.bBreak) MainLoop(Seq, display, Duration);
    // A restart seen outside a cell's lines (the purge, the pause).
    if (Ctr.bReaderLost)
      ReaderLostReport(Vars().coRun > 0 ? CurrentCellText() : QStringLiteral("the start of the run"));
  } catch (...) {
    const QString text = QStringLiteral("An unexpected error stopped the sequence: ") +
                         ExceptionText(std::current_exception());
    LogError(kRunSequenceTag, text);
    FatalError(text);
  }
  EndRun(Seq, display);
  Ctr.RunSettings.bSequenceRunning = false;
  Run.reset();
  bRunning = false;
  LogTrace(kRunSequenceTag, QStringLiteral("finished"));
}

void TSequenceEngine::StartRun(TpxSeqClass& Seq, TRunDisplay& display, int Duration) {
  TRunState& r = *Run;
  TIn_Ctr& c = Ctr;
  const TpxSeqOptions& opt = *Seq.SeqOptions;

  // The run's context.
  r.Lines.Context.coSequenceName = Vars().StrippedName;
  c.pMemo = &display.Lines();
  Seq.InitialiseInstrument();
  for (int p = 1; p <= kSamplePositions; ++p) c.RunSettings.bLostSample[size_t(p)] = Seq.SampleLost[size_t(p)];
  Vars().coRun = Vars().coSet = c.Position.coPosition = c.Position.coGrain = 0;
  r.sPreviousLine.clear();

  // The curve window.
  const auto caption = [&](const QString& text) {
    display.SetCaption(text);
    if (Devices.RunCaption) Devices.RunCaption(text);
  };
  caption(QStringLiteral("Current operation:  Initialising reader at start of sequence"));

  // The XRF window's spectrum name.
  if (Config.bXRF && Devices.SetMcaFileName) Devices.SetMcaFileName(r.sDataFileName);

  // Window layout.
  const bool sg = Seq.UsesSGLL(), emccd = Seq.UsesEMCCD(), spectro = Seq.UsesSpectrometer();
  const bool side = sg || emccd || spectro;
  const bool pt = Seq.UsesPhotonTimer() && Config.nPhotonTimer >= 1;
  const bool xrf = Seq.UsesXRF();
  if (Devices.ShowRunWindows) Devices.ShowRunWindows(side, pt, xrf, sg, emccd, spectro);

  // Live curves.
  for (int k = 1; k <= 4; ++k) {
    QImage* image = Devices.RunImage ? Devices.RunImage(k) : nullptr;
    r.Graphs[size_t(k)] = std::make_unique<TPriGraph>(image, 250, 200);
    if (Devices.RunImageChanged) {
      auto changed = Devices.RunImageChanged;
      r.Graphs[size_t(k)]->OnChange = [changed, k] { changed(k); };
    }
    r.Graphs[size_t(k)]->Clear(1, 1);
    c.Curves.Graph[size_t(k)] = r.Graphs[size_t(k)].get();
  }
  c.Curves.nn = 1;

  // The link and the data file (a new, empty file: an older one was kept under a backup
  // name).
  TRecordingPrompts connectPrompts;
  const bool connected = c.Connect();
  connectPrompts.Stop();
  // Progress and the estimated end.
  r.nProgressMax = Seq.NumberOfCellOperations();
  display.SetProgressMax(r.nProgressMax);
  display.SetProgress(0);
  display.SetProgressVisible(true);
  r.nProgress = 0;
  display.SetEndTime(r.EndTimeText(Clock().Now().addMSecs(qint64(Duration) * 1000)));

  // The run display and the options of the run.
  display.ClearLines();
  display.SetLinesVisible(true);
  c.bTrapErrors = opt.ErrorTrapping;
  c.bExtendedLog = opt.ExtendedLog;
  c.RunSettings.bSaveRD = opt.SaveRD;
  c.RunSettings.nRaiseLiftTemp = opt.RaiseLiftTemp;

  if (!connected) {
    QString why = connectPrompts.Messages.join(QStringLiteral("\r\n"));
    if (why.isEmpty() && c.bFatalError) why = c.FatalErrorString;
    if (why.isEmpty()) why = QStringLiteral("The Quenta did not answer.");
    // The run ends at once with the connect's text (its box was shown by the connect itself).
    r.bNotConnected = true;
    c.Stop.ClearFatal();
    FatalError(QStringLiteral("The reader could not be connected: ") + why);
    return;
  }
  r.DataFile = std::make_unique<TDataFile>(r.sDataFileName);
  r.Lines.Context.dtData = r.DataFile.get();
  if (!r.DataFile->bFileOpenedOK) {
    FatalError(QStringLiteral("The data file %1 cannot be made").arg(r.sDataFileName));
    return;
  }

  // The run header.
  RunHeader(Seq);
  if (!r.sBackupText.isEmpty()) {
    for (const QString& line : r.sBackupText.split(QLatin1Char('\n'))) Write(line);
    Write(QStringLiteral(" "));
  }

  // Purge and initialisation.
  if (c.bBreak) return;
  if (opt.Vacuum) {
    caption(QStringLiteral("Current operation:  Evacuating chamber"));
    c.Send(QStringLiteral("VO"));
    c.Send(QStringLiteral("#RB 1 1 1"));
    c.Send(QStringLiteral("VC"));
    c.Send(QStringLiteral("NO"));
    caption(QStringLiteral("Current operation:  Flooding chamber with nitrogen"));
    c.Send(QStringLiteral("PA 120"));
    c.Send(QStringLiteral("#RS"));
    c.Send(QStringLiteral("NC"));
  }
  c.bSilent = false;
  Seq.InitialiseInstrument();
  RunCurrentCommand();
  Seq.First();
}

QString TSequenceEngine::TRunState::EndTimeText(const QDateTime& end) const {
  const QLocale& l = Link.FormatSettings;
  QString text = QStringLiteral("Estimated to end: ") + l.toString(end.date(), QLocale::ShortFormat) +
                 QLatin1Char(' ') + l.toString(end.time(), QLocale::ShortFormat);
  const int pending = Engine && Engine->Devices.NofPending ? Engine->Devices.NofPending() : 0;
  if (pending > 0) text += Format(QStringLiteral(" (+%d sequence(s) pending)"), {pending});
  return text;
}

void TSequenceEngine::RunHeader(TpxSeqClass& Seq) {
  TIn_Ctr& c = Ctr;
  const TpxSeqOptions& opt = *Seq.SeqOptions;
  Write(QStringLiteral("Sequence Name: ") + QFileInfo(Seq.SEQFile).fileName());
  Write(QStringLiteral("Datafile Name: ") + QFileInfo(Run->sDataFileName).fileName());
  Write(QString(39, QLatin1Char('=')));
  Write(QStringLiteral(" "));
  Write(QStringLiteral("System ID      : ") + Str(c.nSystemID));
  Write(QStringLiteral("Tovix build : ") + BuildDateString());
  Write(QStringLiteral("Controller SW  : ") + Format(QStringLiteral("%d.%2.2d"), {c.nMajorRev, c.nMinorRev}));
  Write(QStringLiteral("Started at     : ") + TIn_Ctr::DateTimeText(Clock().Now(), c.FormatSettings));
  const int T = Seq.TimeToRunSequence();
  Write(QStringLiteral("Est. run time  : ") + RunTimeText(RunTimeWithMargin(T)));
  Write(QStringLiteral("Baud rate      : ") + Str(int(Config.nBaudRate)));
  if (Config.bDetChanger) {
    Write(QStringLiteral("Dark Count (Det1)    = ") + DetDarkCountS[1] + QStringLiteral(" cts/s."));
    Write(QStringLiteral("Dark Count (Det2)    = ") + DetDarkCountS[2] + QStringLiteral(" cts/s."));
  } else {
    Write(QStringLiteral("Dark Count   = ") + DetDarkCountS[1] + QStringLiteral(" cts/s."));
  }
  if (!Config.bFltChanger) {
    const int B = opt.BGCountTime >= 1 ? opt.BGCountTime : 1;
    Write(QStringLiteral("Calib. LED = ") + Str(int(Round(double(CalibLED) / B))) +
          QStringLiteral(" cts/s."));
  }
  Write(QStringLiteral(" "));
  if (c.bTrapErrors) {
    Write(QStringLiteral("Error trapping is active"));
    Write(QStringLiteral(" "));
  }
  if (c.bExtendedLog) {
    Write(QStringLiteral("Extended log is active"));
    Write(QStringLiteral(" "));
  }
}

void TSequenceEngine::MainLoop(TpxSeqClass& Seq, TRunDisplay& display, int Duration) {
  TRunState& r = *Run;
  TIn_Ctr& c = Ctr;
  while (!Seq.EoF() && !c.bBreak) {
    LogMemoryUsed();
    Vars().coRun = Seq.CurrentRun();
    Vars().coSet = Seq.CurrentSet();
    c.Position.coPosition = Seq.CurrentSample();
    c.Position.coGrain = 0;
    TpxCO* co = Seq.CurrentCo();
    const QString status = Format(QStringLiteral("Current operation: %20s  -  Set: %2d  Run: %2d  Sample: %2d"),
                                  {co ? co->Name : QString(), Vars().coSet, Vars().coRun, c.Position.coPosition});
    display.SetCaption(status);
    if (Devices.RunCaption) Devices.RunCaption(status);
    c.Log(status);

    const int col = Vars().coRun + 1, row = Vars().coSet;
    const QString cellText = display.CellText(col, row);
    display.SetCellText(col, row, QStringLiteral("--> ") + cellText);
    display.SelectCell(col, row);

    r.Lines.Context.tLastDoseTime = Seq.LastDoseTime();
    RunCurrentCommand();
    // A restart seen in the cell's preparation lines (detector, filters).
    if (c.bReaderLost) ReaderLostReport(CurrentCellText());
    if (dynamic_cast<TpxIrrad*>(Seq.CurrentCo())) Seq.SetLastDoseTime(c.Measurement.coMeasurementDateTime);
    for (int p = 1; p <= kSamplePositions; ++p) Seq.SampleLost[size_t(p)] = c.RunSettings.bLostSample[size_t(p)];

    if (bPause) {
      c.Log(QStringLiteral("Sequence run is Paused. Press \"Resume\" to continue or \"Break\""));
      display.SetEndTime(QString());
      // One 50 ms tick of the program clock a pass; a status poll about once a minute keeps
      // the link in use. A stop ends the pause at once.
      while (bPause && !c.bBreak) {
        for (int i = 0; i < 1201 && bPause && !c.bBreak; ++i) c.Wait();
        if (bPause && !c.bBreak) c.WaitToComplete();
      }
      if (c.bReaderLost) ReaderLostReport(QStringLiteral("the pause after ") + CurrentCellText());
      if (!c.bBreak) {
        c.Log(QStringLiteral("Sequence run is Resumed"));
        Seq.ReInitialiseInstrument(0);
        RunCurrentCommand();
        Seq.ReInitialiseInstrument(1);
      }
    }

    display.SetCellText(col, row, cellText);
    ++r.nProgress;
    display.SetProgress(r.nProgress);
    if (r.nProgressMax > 0)
      display.SetEndTime(
          r.EndTimeText(EstimatedEnd(Clock().Now(), Duration, r.nProgressMax, r.nProgress)));
    if (c.bBreak) break;
    Seq.NextSample();
  }
}

// ---- The end of a run -----------------------------------------------------------------------

QStringList TSequenceEngine::SafeLines(TpxSeqClass& Seq) {
  // The reader's safe lines that this run may have made necessary (the lift's comes after them,
  // see `LeaveReaderSafe`): the alpha and X-ray sources, the head's own lights, the lasers, the
  // pump and the nitrogen valve only where the sequence may have switched them on.
  const bool vacuum = Seq.SeqOptions && Seq.SeqOptions->Vacuum;
  bool nitrogen = vacuum;
  for (int run = 1; run <= kMaxRuns && !nitrogen; ++run)
    for (int set = 1; set <= kMaxSets && !nitrogen; ++set)
      if (const TpxCO* co = Seq.Cell(run, set)) nitrogen = co->Nitrogen.snFlow == 2;
  const bool automated = Config.nHeadType == 1;
  const auto needed = [&](const QString& line) {
    if (line == QLatin1String("AC")) return Seq.UsesIrradiator(1);
    if (line == QLatin1String("XC")) return Seq.UsesIrradiator(2);
    if (line == QLatin1String("BD OFF") || line == QLatin1String("IR OFF")) return !automated;
    if (line == QLatin1String("LS B OFF") || line == QLatin1String("LS I OFF")) return automated;
    if (line == QLatin1String("LA OFF") || line == QLatin1String("LI OFF")) return Seq.UsesSGLL();
    if (line == QLatin1String("VC")) return vacuum;
    if (line == QLatin1String("NC")) return nitrogen;
    // Nothing of a run switches these on; the lift goes down on its own, after the cooling.
    if (line == QLatin1String("LD") || line == QLatin1String("CC") || line == QLatin1String("MC") ||
        line.startsWith(QLatin1String("SP ")))
      return false;
    // "EP" closes the privileged mode that a cell's own lines may have opened: every run ends
    // outside it.
    return true;
  };
  QStringList off;
  for (const QString& line : TIn_Ctr::ReaderSafeLines())
    if (needed(line)) off << line;
  return off;
}

QStringList TSequenceEngine::LeaveReaderSafe(TpxSeqClass& Seq) {
  TIn_Ctr& c = Ctr;
  // A controller that gave no answer after every re-send: the link is lost. Each line is then
  // sent once and one poll, without re-sends, tells whether the reader hears again, so the run
  // ends within seconds instead of going through the re-sends once more.
  const bool lost = c.bNoAnswer;
  c.Stop.ClearBreak();
  c.bTrapErrors = false;
  QStringList lines = SafeLines(Seq);
  for (const QString& line : lines) c.SendInt(line);
  QStringList unconfirmed;
  if (lost) {
    // The lift too, after the heater: there is no knowing whether it is up.
    c.SendInt(kLiftDown);
    lines << kLiftDown;
    c.Stop.ClearFatal();
    c.Stop.ClearNoAnswer();
    c.SendInState(QStringLiteral("RS 3"), psComplete);
    if (!c.WaitBounded(QStringLiteral("RS 3"), kLostLinkAnswerMs)) unconfirmed = lines;
    c.AbandonQuestions();
    c.nCrtState = psIdle;
    c.bReady = false;
    c.Stop.ClearBreak();
  }
  // The reader answers: the lift down once what it was sent is done, and what it reports.
  if (unconfirmed.isEmpty()) LowerLiftAndReadErrors();
  c.bTrapErrors = false;
  c.Disconnect();
  return unconfirmed;
}

void TSequenceEngine::LowerLiftAndReadErrors() {
  TIn_Ctr& c = Ctr;
  // A move in progress (a stop does not end one) finishes first; the lift then goes down, after
  // the sample has cooled to the lift temperature of the sequence. A stop asked meanwhile skips
  // the cooling, not the lift.
  c.Send(QStringLiteral("#RS"));
  if (c.bBreak) return;
  const int byte0 = c.ReadStatusByte(0);
  if (c.bBreak || byte0 < 0) return;
  if ((byte0 & 32) == 0) {
    if (c.RunSettings.nRaiseLiftTemp > 0) c.Send(QStringLiteral("#WLT"));
    if (c.bNoAnswer) return;
    c.Stop.ClearBreak();
    c.SendInt(kLiftDown);
    c.Send(QStringLiteral("#RS"));
    if (c.bBreak) return;
  }
  // An error the reader holds now (a line of the run it refused and nobody asked about) would
  // stop the next run at its first line: it is read, which clears it, and shown.
  const int byte4 = c.ReadStatusByte(4);
  if (c.bBreak) return;
  const int byte5 = c.ReadStatusByte(5);
  if (c.bBreak) return;
  if (byte4 > 0)
    Write(QStringLiteral("At the end of the run the reader reported Byte 4 - Error #%1 :").arg(byte4) +
          TIn_Ctr::ErrorText(byte4));
  if (byte5 > 0)
    Write(QStringLiteral("At the end of the run the reader reported Byte 5 - Error #%1 :").arg(byte5) +
          TIn_Ctr::FailureText(byte5));
}

// The end of a run on the state its steps share: each step runs whatever the one before it did
// (an exception from one is logged and kept in the minor-error list) and decides from the run's
// state (the link's stop and fatal flags, the options the checks found, the disc finds).
class TSequenceEngine::TRunEnd {
public:
  TRunEnd(TSequenceEngine& engine, TpxSeqClass& seq, TRunDisplay& display)
      : e(engine), r(*engine.Run), c(engine.Ctr), v(engine.Vars()), Seq(seq), display(display),
        noQuestions(engine.Devices.NoQuestions && engine.Devices.NoQuestions()) {}
  void Run();

private:
  void Finalisation();
  void SaveTheData();
  void DiscFindSummary();
  void EndLines();
  void MinorErrorList();
  void LeaveTheReaderSafe();
  void EndTheEMCCDAcquisition();
  void EndTheSpectrometerAcquisition();
  void ErrorBox();
  void DiscPositionCheck();
  void SingleGrainSummary();
  void MinorErrorBox();
  void HideTheRunWindows();
  void CloseThePhotonTimer();
  void ReleaseTheRun();

  // Runs one step; its exception is logged and kept as a minor error under `what`.
  void Step(const char* what, void (TRunEnd::*step)());

  TSequenceEngine& e;
  TRunState& r;
  TIn_Ctr& c;
  TRunVariables& v;
  TpxSeqClass& Seq;
  TRunDisplay& display;
  const bool noQuestions;  // a queued run: no boxes
  QString distortion;      // the disc finds' distortion question (empty: none)
  bool minorErrors = false;  // the minor-error list was not empty (it is emptied into the display)
};

void TSequenceEngine::EndRun(TpxSeqClass& Seq, TRunDisplay& display) { TRunEnd(*this, Seq, display).Run(); }

void TSequenceEngine::TRunEnd::Run() {
  Step("The finalisation", &TRunEnd::Finalisation);
  Step("Saving the data", &TRunEnd::SaveTheData);
  Step("The disc-find summary", &TRunEnd::DiscFindSummary);
  Step("The end lines", &TRunEnd::EndLines);
  Step("The minor-error list", &TRunEnd::MinorErrorList);
  Step("Leaving the reader safe", &TRunEnd::LeaveTheReaderSafe);
  // Whatever that step did, the steps after it run without the stop.
  c.Stop.ClearBreak();
  Step("Ending the EMCCD acquisition", &TRunEnd::EndTheEMCCDAcquisition);
  Step("Ending the spectrometer acquisition", &TRunEnd::EndTheSpectrometerAcquisition);
  Step("The error box", &TRunEnd::ErrorBox);
  Step("The disc position check", &TRunEnd::DiscPositionCheck);
  Step("The single-grain summary", &TRunEnd::SingleGrainSummary);
  Step("The minor-error box", &TRunEnd::MinorErrorBox);
  Step("Hiding the run windows", &TRunEnd::HideTheRunWindows);
  Step("Closing the photon timer", &TRunEnd::CloseThePhotonTimer);
  ReleaseTheRun();
}

void TSequenceEngine::TRunEnd::Step(const char* what, void (TRunEnd::*step)()) {
  try {
    (this->*step)();
  } catch (...) {
    const QString text = QStringLiteral("%1 failed: %2").arg(QString::fromUtf8(what),
                                                               ExceptionText(std::current_exception()));
    LogError(kRunSequenceTag, text);
    c.RecordMinorError(text);
  }
}

// Run end step `Finalisation`: the finalisation cell (after a stop nothing of it is sent; after a
// fatal error it does not run).
void TSequenceEngine::TRunEnd::Finalisation() {
  if (r.bNotConnected || !r.DataFile) return;
  Seq.FinaliseInstrument();
  if (!c.bFatalError) e.RunCurrentCommand();
}

// Run end step `SaveTheData`: the records not yet written go to the data file. Those it does not
// take or no longer holds go to the rescue file, and the run is a failure: its records are not
// where they belong. What the summary counts is what each file holds.
void TSequenceEngine::TRunEnd::SaveTheData() {
  if (!r.DataFile) return;
  TRunOutcome& out = e.Outcome;
  int unwritten = 0;
  for (int i = 0; i < r.DataFile->nNoofRecords(); ++i)
    if (const TDataRecord* rec = r.DataFile->Record(i); rec && !rec->bInFile && !rec->bKeptElsewhere) ++unwritten;
  QString why;
  const bool appended = unwritten == 0 || r.Lines.Data.AppendFile(c, &why);
  const TRunData::TStoredCounts held = r.Lines.Data.CheckStored(c);
  out.nRecords = held.nRecords;
  out.nWritten = held.nWritten;
  out.nUnwritten = held.nRecords - held.nWritten;
  out.nRescued = held.nRescued;
  out.nLost = held.nLost;
  out.RescueFiles = held.RescueFiles;
  out.sRescueFile = held.RescueFiles.join(QStringLiteral(", "));
  if (appended && unwritten > 0 && held.nWritten == held.nRecords)
    e.Write(QStringLiteral("%1 record(s) not yet stored were appended to the data file.").arg(unwritten));
  if (held.nWritten == held.nRecords) return;
  const QString reason = !held.sFirstFailure.isEmpty() ? held.sFirstFailure
                         : !why.isEmpty()               ? why
                                                        : QStringLiteral("the file no longer holds them");
  QString text = QStringLiteral("%1 record(s) could not be written to the data file %2: %3.")
                     .arg(out.nUnwritten)
                     .arg(r.sDataFileName, reason);
  if (held.nLost == 0)
    text += QStringLiteral(" They were saved in %1.").arg(out.sRescueFile);
  else if (held.nRescued > 0)
    text += QStringLiteral(" %1 of them were saved in %2; %3 could not be saved anywhere else either: %4.")
                .arg(held.nRescued)
                .arg(out.sRescueFile)
                .arg(held.nLost)
                .arg(held.sRescueFailure);
  else
    text += QStringLiteral(" They could not be saved anywhere else either: %1.").arg(held.sRescueFailure);
  LogError(kRunSequenceTag, text);
  // The run's own failure, when it had one, stays the one reported; this line is added.
  if (c.bFatalError) e.Write(text);
  e.FatalError(text);
}

// Run end step `DiscFindSummary`: the single-grain disc finds: their summary to the run display,
// and the distortion question when the measured distortions differ from the defaults.
void TSequenceEngine::TRunEnd::DiscFindSummary() {
  if (v.NumberOfFinds <= 0 || !SysInfo) return;
  const TSysInfo& si = *SysInfo;
  const QString rn = QStringLiteral("\r\n");
  if (std::fabs(v.AvXDistortion - si.XDistortionValue) > 0.02 ||
      std::fabs(v.AvYDistortion - si.YDistortionValue) > 0.02 ||
      std::fabs(v.AvDDistortion - si.DiagDistortion) > 0.2)
    distortion = QStringLiteral("There is some discrepancy between the default") + rn +
                 QStringLiteral("distortion settings and the ones measured.") + rn + rn +
                 Format(QStringLiteral("Single grain discs were found a total of %d times"), {v.NumberOfFinds}) + rn +
                 Format(QStringLiteral("X Distortion  %1.3f  (Current Default: %1.3f)"),
                        {double(v.AvXDistortion), double(si.XDistortionValue)}) + rn +
                 Format(QStringLiteral("Y Distortion  %1.3f  (Current Default: %1.3f)"),
                        {double(v.AvYDistortion), double(si.YDistortionValue)}) + rn +
                 Format(QStringLiteral("Diagonal dist %1.3f  (Current Default: %1.3f)"),
                        {double(v.AvDDistortion), double(si.DiagDistortion)}) + rn + rn +
                 QStringLiteral("Setting the default distortions correctly will") + rn +
                 QStringLiteral("help to avoid losing discs. Do you want to set") + rn +
                 QStringLiteral("these values to be the new default values?");
  e.Write(QString());
  e.Write(QStringLiteral("Summary of all SG disc finds during this run"));
  TRunGraphs::TransferDiscFinds(c, v);
  e.Write(QString());
  e.Write(Format(QStringLiteral("Single grain discs were found a total of %d times"), {v.NumberOfFinds}));
  e.Write(Format(QStringLiteral("X Distortion  %1.3f  (Current Default Value: %1.3f)"),
                 {double(v.AvXDistortion), double(si.XDistortionValue)}));
  e.Write(Format(QStringLiteral("Y Distortion  %1.3f  (Current Default Value: %1.3f)"),
                 {double(v.AvYDistortion), double(si.YDistortionValue)}));
  e.Write(Format(QStringLiteral("Diagonal dist %1.3f  (Current Default Value: %1.3f)"),
                 {double(v.AvDDistortion), double(si.DiagDistortion)}));
  e.Write(Format(QStringLiteral("Average disc centre position (%5.0f, %5.0f)"),
                 {double(v.AvXCentre), double(v.AvYCentre)}));
  e.Write(Format(QStringLiteral("Average disc angle %3.1f"), {double(v.AvAngle)}));
  e.Write(QString());
}

// Run end step `EndLines`: the end lines: why the run stopped, and when it ended.
void TSequenceEngine::TRunEnd::EndLines() {
  if (c.bBreak) {
    if (!c.bFatalError) {
      e.Write(QStringLiteral("Sequence stopped by user"));
    } else {
      e.Write(QStringLiteral("Sequence stopped due to a run time failure"));
      e.Write(c.FatalErrorString);
    }
  }
  e.Write(QStringLiteral("Ended at : ") + TIn_Ctr::DateTimeText(Clock().Now(), c.FormatSettings));
  e.Write(QString());
}

// Run end step `MinorErrorList`: the minor errors, emptied into the run display (the minor-error
// box of `MinorErrorBox` needs to know the list was not empty).
void TSequenceEngine::TRunEnd::MinorErrorList() {
  c.bSilent = true;
  if (c.strsMinorErrors.isEmpty()) return;
  minorErrors = true;
  e.Write(QString());
  e.Write(QStringLiteral("Communication Retries or Minor Errors have occurred in this sequence."));
  e.Write(QStringLiteral("These are listed below:-"));
  TRunGraphs::TransferMinorErrors(c);
  e.Write(QStringLiteral("\r\n"));
}

// Run end step `LeaveTheReaderSafe`: the reader left safe, then disconnected (the steps after it
// run without the stop, whatever this step did).
void TSequenceEngine::TRunEnd::LeaveTheReaderSafe() {
  c.bTrapErrors = false;
  if (r.bNotConnected) {
    c.Stop.ClearBreak();
    return;
  }
  // A controller that stays silent now must not replace the run's own error report.
  const TIn_Ctr::TStopFlags flags = c.StopFlags();
  if (!c.bConnected) {
    // The port went away during the run: it is opened once more, in case it is back.
    TQuietPrompts quiet;
    c.Stop.ClearBreak();
    c.Stop.ClearFatal();
    c.Stop.ClearNoAnswer();
    if (!c.Connect()) {
      QStringList lines = e.SafeLines(Seq);
      lines << kLiftDown;
      e.Write(quiet.Text(QStringLiteral("The link to the reader is gone and could not be made again")) +
              QStringLiteral("; none of these lines reached the reader: ") + lines.join(QStringLiteral(", ")));
      c.RestoreStopFlags(flags);
      c.Stop.ClearBreak();
      return;
    }
  }
  const QStringList unconfirmed = e.LeaveReaderSafe(Seq);
  if (!unconfirmed.isEmpty())
    e.Write(QStringLiteral("The reader did not answer after the link was lost; these lines may not "
                           "have reached it: ") +
            unconfirmed.join(QStringLiteral(", ")));
  else if (c.bFatalError && !flags.bFatalError)
    e.Write(QStringLiteral("The reader did not confirm that it was switched off: ") + c.FatalErrorString);
  c.RestoreStopFlags(flags);
}

// Run end step `EndTheEMCCDAcquisition`: an EMCCD acquisition still running is aborted; a camera
// the run's lines opened and a stop kept them from closing is closed.
void TSequenceEngine::TRunEnd::EndTheEMCCDAcquisition() {
  if (v.EMCCD_Capture_Ongoing) {
    v.EMCCD_Capture_Ongoing = false;
    if (e.Devices.AbortEMCCD) e.Devices.AbortEMCCD();
  } else if (r.Attachments.bEMCCDOpen && e.Devices.CloseEMCCD) {
    // The camera lines were stopped between the camera's opening and its closing.
    e.Devices.CloseEMCCD();
  }
  r.Attachments.bEMCCDOpen = false;
}

// Run end step `EndTheSpectrometerAcquisition`: a spectrometer acquisition a stop left running is
// aborted.
void TSequenceEngine::TRunEnd::EndTheSpectrometerAcquisition() {
  if (!r.Attachments.bSpectrometerArmed) return;
  r.Attachments.bSpectrometerArmed = false;
  if (e.Devices.AbortSpectrometer) e.Devices.AbortSpectrometer();
}

// Run end step `ErrorBox`: the fatal error in a box (a run that never connected showed the
// connect's own).
void TSequenceEngine::TRunEnd::ErrorBox() {
  if (c.bFatalError && !r.bNotConnected) ShowError(c.FatalErrorString);
}

// Run end step `DiscPositionCheck`: the default disc position, offered anew when the disc finds
// place the discs far from it (not for a queued run).
void TSequenceEngine::TRunEnd::DiscPositionCheck() {
  if (v.NumberOfFinds <= 0) return;
  const TDiscRec& d = DiscTable[0];
  if (!(std::fabs(v.AvXCentre - d.XCentreDistance) > 200 ||
        std::fabs(v.AvYCentre - d.YCentreDistance) > 200 ||
        std::fabs(v.AvAngle - d.ScannerAngle) > 15) ||
      noQuestions)
    return;
  const QString rn = QStringLiteral("\r\n");
  const QString text =
      QStringLiteral("There is some discrepancy between the default") + rn +
      QStringLiteral("disc position and the ones measured.") + rn + rn +
      Format(QStringLiteral("Single grain discs were found a total of %d times"), {v.NumberOfFinds}) + rn +
      Format(QStringLiteral("X Centre  %5.0f  (Current Default: %5d)"), {double(v.AvXCentre), d.XCentreDistance}) + rn +
      Format(QStringLiteral("Y Centre  %5.0f  (Current Default: %5d)"), {double(v.AvYCentre), d.YCentreDistance}) + rn +
      Format(QStringLiteral("Angle     %3.1f  (Current Default: %3.3f)"), {double(v.AvAngle), double(d.ScannerAngle)}) + rn + rn +
      QStringLiteral("Setting the default disc position correctly will") + rn +
      QStringLiteral("help to avoid losing discs. Do you want to set") + rn +
      QStringLiteral("these values to be the new default values?");
  if (MessageDlg(text, TMsgDlgType::mtWarning, mbYesNo, mbNo) != mbYes) return;
  DiscTable[0].XCentreDistance = int(std::lrint(v.AvXCentre));
  DiscTable[0].YCentreDistance = int(std::lrint(v.AvYCentre));
  DiscTable[0].ScannerAngle = v.AvAngle;
  QString error;
  if (WriteDiscInfo(0, &error))
    Inform(QStringLiteral("New centre position saved successfully"));
  else
    ShowError(QStringLiteral("The new centre position could not be saved to \"%1\" (%2).")
                  .arg(SingleGrainSetupFile(), error));
}

// Run end step `SingleGrainSummary`: for a single-grain sequence, the lost discs and the distortion
// question of `DiscFindSummary` (not for a queued run).
void TSequenceEngine::TRunEnd::SingleGrainSummary() {
  if (!Seq.UsesSGLL()) return;
  QString lost;
  for (int p = 1; p <= kSamplePositions; ++p)
    if (Seq.SampleLost[size_t(p)]) lost += Str(p) + QStringLiteral("  ");
  lost = lost.isEmpty() ? QStringLiteral("No sample discs were lost.") : QStringLiteral("Lost sample discs: ") + lost;
  if (noQuestions) return;
  const QString when = QStringLiteral("Sequence completed at ") +
                       TIn_Ctr::DateTimeText(Clock().Now(), c.FormatSettings) + QStringLiteral(".") +
                       QStringLiteral("\r\n");
  if (!distortion.isEmpty()) {
    const QString text = when + lost + QStringLiteral("\r\n\r\n") + distortion;
    if (MessageDlg(text, TMsgDlgType::mtWarning, mbYesNo, mbNo) != mbYes || !SysInfo) return;
    SysInfo->XDistortionValue = v.AvXDistortion;
    SysInfo->YDistortionValue = v.AvYDistortion;
    SysInfo->DiagDistortion = v.AvDDistortion;
    if (SysInfo->Save())
      Inform(QStringLiteral("New distortion values saved successfully"));
    else
      ShowError(SysInfo->LastError());
  } else {
    Inform(when + lost);
  }
}

// Run end step `MinorErrorBox`: the minor-error box (not for a queued run).
void TSequenceEngine::TRunEnd::MinorErrorBox() {
  if (noQuestions || (!minorErrors && c.strsMinorErrors.isEmpty())) return;
  const QString nr = QStringLiteral("\n\r");
  Inform(QStringLiteral("The Runwright detected errors in this run.") + nr +
         QStringLiteral("They have been copied to the log file.") + nr + nr +
         QStringLiteral("If you have saved a log file then they will be shown") + nr +
         QStringLiteral("there. Alternatively you can view the log file when ") + nr +
         QStringLiteral("this sequence finishes by looking under the OPTIONS") + nr +
         QStringLiteral("entry on the menu."));
}

// Run end step `HideTheRunWindows`: the run display, its gauge and the run's windows hidden.
void TSequenceEngine::TRunEnd::HideTheRunWindows() {
  display.SetLinesVisible(false);
  display.SetProgressVisible(false);
  if (e.Devices.HideRunWindows) e.Devices.HideRunWindows(Seq.UsesSpectrometer());
}

// Run end step `CloseThePhotonTimer`: the photon timer closed, when the checks found the sequence
// to use it.
void TSequenceEngine::TRunEnd::CloseThePhotonTimer() {
  if (e.StartOptions.bPhotonTimer && e.Devices.ClosePhotonTimer)
    e.Devices.ClosePhotonTimer(int(Config.nPhotonTimer));
}

// Run end step `ReleaseTheRun`: the live curves, the memo and the data file let go.
void TSequenceEngine::TRunEnd::ReleaseTheRun() {
  for (int k = 1; k <= 4; ++k) c.Curves.Graph[size_t(k)] = nullptr;
  c.pMemo = nullptr;
  r.Lines.Context.dtData = nullptr;
  r.Lines.Context.coCommand = nullptr;
  c.bSilent = false;
}
