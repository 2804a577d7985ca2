// The checks before a sequence run: the sequence against the reader's configuration, then the
// reader itself (connection, carousel, focusing unit, dark count, calibration LED, X-ray
// interlock), shown step by step in the start window, and the auto-start countdown.
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/log.h"
#include "link/privileged_mode.h"
#include "link/pri_graph.h"
#include "link/sample_positions.h"
#include "model/cells/command.h"
#include "model/sequence/cell_limits.h"
#include "model/sequence/seq_class.h"
#include "model/store/profile_file.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "runner/run_state.h"
#include "runner/run_waits.h"
#include "runner/sequence_engine.h"
#include "singlegrain/sysinfo.h"

namespace {

const QString kInitialiseTag = QStringLiteral("TIn_Ctr.InitialiseSequence");
constexpr int kStartResult = 6;  // the start window's OKToStart when the run may start

// Refusals of our own (the reader's values could not be trusted, or a value would divide by 0).
const char* const kBGCountTimeText =
    "The background count time of the sequence is %d s. It must be at least 1 s.";
const char* const kReaderChecksFailed =
    "The checks of the reader did not complete, so the sequence will not be started.";
const char* const kInsideARun =
    "A sequence is running: another sequence can be initialised only after it has ended.";
const char* const kCarouselRefused =
    "The Quenta refused to turn the carousel (Byte 4 - Error #%d :";
const char* const kCarouselRefusedEnd =
    "), so the carousel size could not be checked. The sequence will not be started.";
const char* const kNotStarted = " The sequence will not be started.";
const char* const kRunTimeBeyondEstimate =
    "The run time of this sequence comes to more than %d days, so one of its times or counts "
    "cannot be right. The sequence will not be started.";
const char* const kCarouselNotTaken =
    "The Quenta did not take the new carousel size: it reports %d positions. The sequence will "
    "not be started.";

QString CalText(int index, const TArr<TIrrCalibration, 0, 9>& table) {
  // An index outside the table counts as no calibration.
  if (index < 0 || index > 9) return QStringLiteral("Cal.: None");
  return QStringLiteral("Cal.: ") + table[index].sCalText.Get();
}

QString Str(int v) { return QString::number(v); }

// What the reader takes of the cells' values: its own highest heater temperature (the record's
// 500, 600 or 700 degrees; 700 when it holds no usable one) and whether an RL cell heats.
TReaderLimits ConfiguredReaderLimits() {
  TReaderLimits r;
  const int hw = int(Config.nMaxTemp);
  r.nMaxTemp = (hw >= 100 && hw <= 700) ? hw : 700;
  r.bRLHeater = Config.bRLHeater;
  return r;
}

// A reader as an earlier run left it when it was ended without its end (killed, a power cut of
// the PC): what status bytes 0 and 1 show on, and the line that switches each off, in the order
// they are sent (the shutter before the lamp; the lift is lowered after them). A measurement still
// running is cancelled by the "CA" of the carousel's step.
struct TFoundOn {
  QString sWhat;
  QString sLine;
};

std::vector<TFoundOn> ReaderFoundOn(int b0, int b1, bool automated) {
  std::vector<TFoundOn> on;
  const auto add = [&](bool set, const char* what, const char* line) {
    if (set) on.push_back({QString::fromUtf8(what), QString::fromUtf8(line)});
  };
  add((b0 & 64) != 0, "the heater on", "HD");
  add((b1 & 4) != 0, "the beta source on", "BC");
  add((b1 & 128) != 0, "the shutter open", "SC");
  add((b1 & 64) != 0, "the lamp on", "LC");
  add((b1 & 32) != 0, "the blue diodes on", automated ? "LS B OFF" : "BD OFF");
  add((b1 & 8) != 0, "the IR diodes on", automated ? "LS I OFF" : "IR OFF");
  add((b1 & 16) != 0, "the calibration LED on", "CC");
  add((b1 & 1) != 0, "the vacuum pump on", "VC");
  return on;
}

}  // namespace



int TSequenceEngine::RunTimeWithMargin(int seconds) {
  const qint64 t = qint64(seconds) + qint64(seconds) / 10;
  return int(std::clamp<qint64>(t, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString TSequenceEngine::RunTimeText(int T) {
  return Format(QStringLiteral("%2d days %2d hrs %2d mins"),
                {T / 86400, (T % 86400) / 3600, (T % 3600) / 60});
}

bool TSequenceEngine::OutsideFocusRange(TpxSeqClass& Seq, int& RunNo, int& SetNo, int& FocPos) {
  for (int run = 1; run <= kMaxRuns; ++run)
    for (int set = 1; set <= kMaxSets; ++set) {
      TpxCO* co = Seq.Cell(run, set);
      if (!co || (co->ID != 6 && co->ID != 7)) continue;
      auto* cmd = dynamic_cast<TpxCommand*>(co);
      if (!cmd || cmd->DUnit < 100 || cmd->DUnit > 199) continue;
      int pos = 0;
      if (Devices.FocusPositionWarning &&
          Devices.FocusPositionWarning(cmd->FocWL, pos, float(cmd->FocHeight))) {
        RunNo = run;
        SetNo = set;
        FocPos = pos;
        return true;
      }
    }
  return false;
}

bool TSequenceEngine::Refuse() {
  StartWindow.Hide();
  if (Ctr.bConnected) Ctr.Disconnect();
  bSequenceInitialised = false;
  return false;
}

// After a reader step: a stop or a fatal error in the checks refuses the start, so no later step
// reads a value that did not come.
bool TSequenceEngine::ReaderFailed() {
  if (!Ctr.bBreak && !Ctr.bFatalError) return false;
  QString text = QString::fromUtf8(kReaderChecksFailed);
  if (Ctr.bFatalError && !Ctr.FatalErrorString.isEmpty())
    text = Ctr.FatalErrorString + QStringLiteral("\r\n") + text;
  MessageDlg(text, TMsgDlgType::mtError, mbOK);
  return true;
}

bool TSequenceEngine::InitialiseSequence(TpxSeqClass& Seq) {
  LogDebug(kInitialiseTag, QStringLiteral("called"));
  if (bRunning) {
    // Reached from a window message inside a running sequence's wait: the checks would clear the
    // run's stop request, minor errors and disc finds and disconnect its link. No box either, so
    // the run goes on while the user reads the line.
    LogError(kInitialiseTag, QString::fromUtf8(kInsideARun));
    Write(QString::fromUtf8(kInsideARun));
    return false;
  }
  bool ok = false;
  try {
    ok = Checks(Seq);
  } catch (const std::exception& e) {
    LogError(kInitialiseTag, QString::fromUtf8(e.what()));
    MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, mbOK);
    ok = Refuse();
  } catch (...) {
    MessageDlg(QString::fromUtf8(kReaderChecksFailed), TMsgDlgType::mtError, mbOK);
    ok = Refuse();
  }
  LogTrace(kInitialiseTag, QStringLiteral("finished"));
  return ok;
}

// ---- The start checks, step by step ----------------------------------------------------------

// The checks before a run on the state their steps share: each step fills the start window as it
// goes and decides from typed state (the options found, the carousel sizes, the count time);
// a step that refuses shows its message and returns false, which ends the checks.
class TSequenceEngine::TStartCheck {
public:
  TStartCheck(TSequenceEngine& engine, TpxSeqClass& seq)
      : e(engine), Seq(seq), w(engine.StartWindow), c(engine.Ctr), v(engine.Vars()), opt(*seq.SeqOptions),
        o(engine.StartOptions) {}
  bool Run();

private:
  // The sequence against the reader's configuration.
  bool FreshRun();
  bool ShowStartWindow();
  bool EveryOperationHasSamples();
  bool RequiredCarouselSize();
  bool ValuesTheReaderTakes();
  bool HeadFiltersDetectorsAndFocus();
  bool BlueStimulation();
  bool Temperatures();
  bool SingleGrainPositions();
  bool BleachingLight();
  bool BetaIrradiator();
  bool AlphaIrradiator();
  bool XRayIrradiator();
  bool PulsedOSL();
  bool PhotonTimer();
  bool XRF();
  bool SampleCamera();
  bool EMCCD();
  bool Spectrometer();
  bool LogFile();
  bool RunTime();
  bool CommandFile();
  bool BackgroundCountTime();
  // The reader.
  bool Connect();
  bool Versions();
  bool ZeroChannelTL();
  bool Connected();
  bool ReaderAsFound();
  bool ConfiguredCarouselSize();
  bool MeasuredCarouselSize();
  bool CarouselDecision();
  bool FocusingUnit();
  bool PMTDarkCount();
  bool CalibrationLED();
  bool XRayInterlock();
  bool DoneWithTheReader();
  bool BlueTransmittingFilters();
  bool CountDown();

  // An option found: kept and shown in its check box.
  void Found(TStartOptions::TOption option, bool value) {
    o.*option = value;
    w.SetOption(option, value);
  }
  bool Refuse() { return e.Refuse(); }
  bool ReaderFailed() { return e.ReaderFailed(); }
  // One turntable step; false (after the controller's reason, if it gave one) when it failed.
  bool CarouselStep();
  // The carousel's size from the time of one step (two steps turned); false when a step failed.
  bool MeasureCarousel(int& size);
  // A background count of `B` seconds into `v`; false when the reader failed.
  bool Count(float& v);

  TSequenceEngine& e;
  TpxSeqClass& Seq;
  TStartWindowState& w;
  TIn_Ctr& c;
  TRunVariables& v;
  const TpxSeqOptions& opt;
  TStartOptions& o;

  int required = 24;     // the carousel size the sequence needs
  int B = 0;             // the background count time (s), at least 1 from its step on
  int C = 0;             // the carousel size the controller is set up for
  int D = 0;             // the carousel size measured in the reader
  qint64 stepEnd = 0;    // when the last turntable step ended (program clock, ms)
};

bool TSequenceEngine::Checks(TpxSeqClass& Seq) { return TStartCheck(*this, Seq).Run(); }

bool TSequenceEngine::TStartCheck::Run() {
  using TStep = bool (TStartCheck::*)();
  static const TStep kSteps[] = {
      &TStartCheck::FreshRun,
      &TStartCheck::ShowStartWindow,
      &TStartCheck::EveryOperationHasSamples,
      &TStartCheck::RequiredCarouselSize,
      &TStartCheck::ValuesTheReaderTakes,
      &TStartCheck::HeadFiltersDetectorsAndFocus,
      &TStartCheck::BlueStimulation,
      &TStartCheck::Temperatures,
      &TStartCheck::SingleGrainPositions,
      &TStartCheck::BleachingLight,
      &TStartCheck::BetaIrradiator,
      &TStartCheck::AlphaIrradiator,
      &TStartCheck::XRayIrradiator,
      &TStartCheck::PulsedOSL,
      &TStartCheck::PhotonTimer,
      &TStartCheck::XRF,
      &TStartCheck::SampleCamera,
      &TStartCheck::EMCCD,
      &TStartCheck::Spectrometer,
      &TStartCheck::LogFile,
      &TStartCheck::RunTime,
      &TStartCheck::CommandFile,
      &TStartCheck::BackgroundCountTime,
      &TStartCheck::Connect,
      &TStartCheck::Versions,
      &TStartCheck::ZeroChannelTL,
      &TStartCheck::Connected,
      &TStartCheck::ReaderAsFound,
      &TStartCheck::ConfiguredCarouselSize,
      &TStartCheck::MeasuredCarouselSize,
      &TStartCheck::CarouselDecision,
      &TStartCheck::FocusingUnit,
      &TStartCheck::PMTDarkCount,
      &TStartCheck::CalibrationLED,
      &TStartCheck::XRayInterlock,
      &TStartCheck::DoneWithTheReader,
      &TStartCheck::BlueTransmittingFilters,
      &TStartCheck::CountDown,
  };
  for (const TStep step : kSteps)
    if (!(this->*step)()) return false;
  return true;
}

// Start check `FreshRun`: a fresh run (flags, disc finds, minor errors, the options found, the
// translation state the cells carry from one to the next).
bool TSequenceEngine::TStartCheck::FreshRun() {
  c.Stop.ClearBreak();
  e.bSequenceInitialised = false;
  c.Stop.ClearFatal();
  v.strsSGDiscLocation.clear();
  c.strsMinorErrors.clear();
  v.AvXCentre = v.AvYCentre = v.AvAngle = 0;
  v.AvXDistortion = v.AvYDistortion = v.AvDDistortion = 0;
  v.NumberOfFinds = 0;
  c.RunSettings.nRaiseLiftTemp = opt.RaiseLiftTemp;
  Seq.InitialiseInstrument();
  for (int p = 1; p <= kSamplePositions; ++p) c.RunSettings.bLostSample[size_t(p)] = Seq.SampleLost[size_t(p)];
  LivePlotOn = true;
  TTranslationState::Current().ResetNitrogen();
  o = TStartOptions();
  return true;
}

// Start check `ShowStartWindow`: the start window in its first state, with the sequence's name.
bool TSequenceEngine::TStartCheck::ShowStartWindow() {
  w.Initialise(Config.nHeadType);
  w.SetText(QStringLiteral("lblSeqName"), QFileInfo(Seq.SEQFile).fileName());
  w.SetText(QStringLiteral("lblDarkCount1"), QString());
  w.SetText(QStringLiteral("lblDarkCount2"), QString());
  w.Show();
  return true;
}

// Start check `EveryOperationHasSamples`: every operation has samples.
bool TSequenceEngine::TStartCheck::EveryOperationHasSamples() {
  int run = 0, set = 0;
  if (!Seq.InValidSequence(run, set)) return true;
  w.Hide();
  MessageDlg(QStringLiteral("This is an invalid sequence.") + "\r\n" + "Run: " + Str(run) +
                 "  Set: " + Str(set) +
                 " contains an operation, but no samples are defined in the first column." + "\r\n" +
                 "You must specify which carousel positions you want this operation to be applied to.",
             TMsgDlgType::mtError, mbOK);
  return Refuse();
}

// Start check `RequiredCarouselSize`: the carousel size the sequence needs (48 when a set uses
// positions 25 to 48).
bool TSequenceEngine::TStartCheck::RequiredCarouselSize() {
  for (int s = 1; s <= kMaxSets; ++s) {
    const TpxSetOptions* so = Seq.SetOptions(s);
    if (!so) continue;
    for (int p = 25; p <= kSamplePositions; ++p)
      if (so->SampleSet[size_t(p)]) required = kSamplePositions;
  }
  return true;
}

// Start check `ValuesTheReaderTakes`: every value of the cells is one the reader takes; the
// controller would refuse one only when its line comes, mid-run and with the lift up. Every raw
// line is one line.
bool TSequenceEngine::TStartCheck::ValuesTheReaderTakes() {
  // A raw line holding a line end would reach the controller as two commands, the second one
  // unseen in every display; one holding a NUL would be cut there.
  if (const std::optional<TRawLineBreak> b = SequenceRawLineBreak(Seq)) {
    QString shown = TIn_Ctr::MaskSecrets(b->sLine);
    shown.replace(QLatin1Char('\r'), QStringLiteral("<CR>"));
    shown.replace(QLatin1Char('\n'), QStringLiteral("<LF>"));
    shown.replace(QChar(u'\0'), QStringLiteral("<NUL>"));
    QString cell = QStringLiteral("The Commands: cell");
    if (!b->sName.isEmpty() && b->sName != QLatin1String("Commands:")) cell += " \"" + b->sName + "\"";
    const QString holds = b->bLineEnd ? QStringLiteral("holds a line end") : QStringLiteral("holds a NUL byte");
    const QString why = b->bLineEnd ? QStringLiteral("take it as two commands")
                                    : QStringLiteral("take the line only up to the NUL");
    w.Hide();
    MessageDlg(cell + " in Run " + Str(b->nRun) + ", Set " + Str(b->nSet) + " " + holds +
                   " inside its line " + Str(b->nLine) + " (\"" + shown + "\"): the Quenta would " +
                   why + ". Each line of the cell must be one command." +
                   QString::fromUtf8(kNotStarted),
               TMsgDlgType::mtError, mbOK);
    return Refuse();
  }
  const std::optional<TCellValueProblem> p = SequenceValueOutsideLimits(Seq, ConfiguredReaderLimits());
  if (!p) return true;
  w.Hide();
  MessageDlg(p->Text() + QString::fromUtf8(kNotStarted), TMsgDlgType::mtError, mbOK);
  return Refuse();
}

// Start check `HeadFiltersDetectorsAndFocus`: with the automated head, the filters, detectors,
// their combinations with the light sources, and the focus positions of the EMCCD camera.
bool TSequenceEngine::TStartCheck::HeadFiltersDetectorsAndFocus() {
  e.DetInUse.fill(false);
  if (Config.nHeadType == 0) return true;
  w.SetVisible(QStringLiteral("chkBlue"), false);
  int run = 0, set = 0;
  if (!Seq.FiltersAvailable(run, set)) {
    MessageDlg(Format(QStringLiteral("Filters selected in commannd (Run, Set)= (%d, %d) are not installed"),
                      {run, set}),
               TMsgDlgType::mtError, mbOK);
    return Refuse();
  }
  if (!Seq.DetectorsAvailable(e.DetInUse)) {
    MessageDlg(QStringLiteral("Detectors in the Sequence are not available on the reader"),
               TMsgDlgType::mtError, mbOK);
    return Refuse();
  }
  if (!Seq.LFDcombsAllowed(run, set)) {
    MessageDlg(Format(QStringLiteral("Light source, filter and detector combination in Run %d, Set %d is not allowed"),
                      {run, set}),
               TMsgDlgType::mtError, mbOK);
    return Refuse();
  }
  int pos = 0;
  if (e.OutsideFocusRange(Seq, run, set, pos) &&
      MessageDlg(Format(QStringLiteral("Focus position is outside range i in Run %d, Set %d\nFocusing will be set to %d. Do you want to continue?"),
                        {run, set, pos}),
                 TMsgDlgType::mtInformation, mbYesNo) != mbYes)
    return Refuse();
  return true;
}

// Start check `BlueStimulation`: with the classic head, blue stimulation unless the system options
// disable it.
bool TSequenceEngine::TStartCheck::BlueStimulation() {
  if (Config.nHeadType != 0) return true;
  w.SetVisible(QStringLiteral("chkBlue"), true);
  w.Status(QStringLiteral("Checking whether blue diodes are used in the sequence"));
  Found(&TStartOptions::bBlue, Seq.UsesBlueLEDs());
  if (!o.bBlue || !Config.bBlueDisabled) return true;
  MessageDlg(QStringLiteral(" Sequence contains blue stimulation which has been disabled in System Options.") +
                 " Sequence will not be started",
             TMsgDlgType::mtInformation, mbOK);
  return Refuse();
}

// Start check `Temperatures`: a temperature above 500 °C only with discs that take it.
bool TSequenceEngine::TStartCheck::Temperatures() {
  w.Status(QStringLiteral("Checking whether the maximum temperature exceeds 500°C"));
  Found(&TStartOptions::bAbove500C, Seq.UsesTempAbove(500));
  if (o.bAbove500C &&
      MessageDlg(QStringLiteral("Temperature in sequence above 500°C") + "\n" + "Do you use aluminium disks ?",
                 TMsgDlgType::mtConfirmation, mbYesNo) == mbYes)
    return Refuse();
  return true;
}

// Start check `SingleGrainPositions`: single grains, and whether every disc takes the default
// position (not asked for a queued run).
bool TSequenceEngine::TStartCheck::SingleGrainPositions() {
  const bool noQuestions = e.Devices.NoQuestions && e.Devices.NoQuestions();
  w.Status(QStringLiteral("Checking whether the single grain system is used in the sequence"));
  Found(&TStartOptions::bSGLL, Seq.UsesSGLL());
  if (!o.bSGLL || noQuestions) return true;
  const TDiscRec& d0 = DiscTable[0];
  if (MessageDlg(QStringLiteral("Do you want to use the default position ") + "\r\n" +
                     Format(QStringLiteral("(%5d,%5d µm) and angle (%3.1f°) for all the SG discs?"),
                            {d0.XCentreDistance, d0.YCentreDistance, d0.ScannerAngle}) +
                     "\r\n" + "If \"No\" the stored individual positions from last run are used",
                 TMsgDlgType::mtConfirmation, mbYesNo, mbNo) == mbYes) {
    for (int p = 1; p <= kSamplePositions; ++p) {
      DiscTable[size_t(p)].XCentreDistance = d0.XCentreDistance;
      DiscTable[size_t(p)].YCentreDistance = d0.YCentreDistance;
      DiscTable[size_t(p)].ScannerAngle = d0.ScannerAngle;
    }
  }
  return true;
}

// Start check `BleachingLight`: the bleaching light (asked even for a queued run).
bool TSequenceEngine::TStartCheck::BleachingLight() {
  if (Seq.UsesBleachingUnit() &&
      MessageDlg(QStringLiteral("Caution: the light from the bleaching source is not restricted to the target position. Do you want to continue anyway?"),
                 TMsgDlgType::mtConfirmation, mbYesNo, mbNo) != mbYes)
    return Refuse();
  return true;
}

// Start check `BetaIrradiator`: the beta irradiator and its calibration.
bool TSequenceEngine::TStartCheck::BetaIrradiator() {
  w.Status(QStringLiteral("Checking whether the beta irradiator is used in the sequence"));
  Found(&TStartOptions::bBeta, Seq.UsesIrradiator(0));
  w.SetText(QStringLiteral("lblBetaDRcal"),
            !o.bBeta                ? QString()
            : Config.nBetaCal == 255 ? QStringLiteral("Cal.: None")
                                     : CalText(Config.nBetaCal, Config.BetaCal));
  return true;
}

// Start check `AlphaIrradiator`: the alpha irradiator and its calibration.
bool TSequenceEngine::TStartCheck::AlphaIrradiator() {
  w.Status(QStringLiteral("Checking whether the alpha irradiator is used in the sequence"));
  Found(&TStartOptions::bAlpha, Seq.UsesIrradiator(1));
  w.SetText(QStringLiteral("lblAlphaDRcal"),
            !o.bAlpha                ? QString()
            : Config.nAlphaCal == 255 ? QStringLiteral("Cal.: None")
                                      : CalText(Config.nAlphaCal, Config.AlphaCal));
  return true;
}

// Start check `XRayIrradiator`: the X-ray irradiator (its interlock is read from the reader later).
bool TSequenceEngine::TStartCheck::XRayIrradiator() {
  w.Status(QStringLiteral("Checking whether the X-ray irradiator is used in the sequence"));
  Found(&TStartOptions::bXRay, Seq.UsesIrradiator(2));
  w.SetVisible(QStringLiteral("chkXRayInterlock"), o.bXRay);
  return true;
}

// Start check `PulsedOSL`: pulsed OSL (the head's own with the automated head); with the classic
// head not together with the CW board unless the user says so.
bool TSequenceEngine::TStartCheck::PulsedOSL() {
  w.Status(QStringLiteral("Checking whether the Pulsed OSL attachement is used in the sequence"));
  if (Config.nHeadType != 0) {
    Found(&TStartOptions::bPOSL, Seq.UsesCPOSL());
    return true;
  }
  Found(&TStartOptions::bPOSL, Seq.UsesPOSL());
  w.Status(QStringLiteral("Checking whether the CW board is used in the sequence"));
  if (o.bPOSL && Seq.UsesContinuousWave() &&
      MessageDlg(QStringLiteral("Both POSL and CW-OSL boards are used in the sequence.") + "\n" +
                     "Only one board can be connected - " + "Do you want to continue anyway?",
                 TMsgDlgType::mtConfirmation, mbYesNo, mbNo) != mbYes)
    return Refuse();
  return true;
}

// Start check `PhotonTimer`: the photon timer: a model chosen, its board there, and the TimeHarp's
// base resolution known (it names the photon records).
bool TSequenceEngine::TStartCheck::PhotonTimer() {
  w.Status(QStringLiteral("Checking whether the Photon Timer is used in the sequence"));
  Found(&TStartOptions::bPhotonTimer, Seq.UsesPhotonTimer());
  if (!o.bPhotonTimer) return true;
  const int model = Config.nPhotonTimer;
  if (model == 0) {
    MessageDlg(QStringLiteral(" No Photon Timer model selected in System Options"),
               TMsgDlgType::mtInformation, mbOK);
    return Refuse();
  }
  int res = 0;
  if (!e.Devices.PhotonTimerInstalled || !e.Devices.PhotonTimerInstalled(model, res)) {
    MessageDlg(QStringLiteral("No Photon Timer board installed") + "\n" +
                   "Install board or remove check mark in \"Enable Photon timer\" check box ",
               TMsgDlgType::mtInformation, mbOK);
    return Refuse();
  }
  // Only the TimeHarp reports a base resolution; the MCS 9353 names its records otherwise.
  if (model == 2) {
    if (res == 250) e.PQext = QStringLiteral(".PQF");
    else if (res == 1000) e.PQext = QStringLiteral(".PQ2");
    else {
      MessageDlg(QStringLiteral("Unknown base resolution of Photon Timer board"),
                 TMsgDlgType::mtInformation, mbOK);
      return Refuse();
    }
  }
  return true;
}

// Start check `XRF`: the XRF attachment.
bool TSequenceEngine::TStartCheck::XRF() {
  w.Status(QStringLiteral("Checking whether the XRF attachement is used in the sequence"));
  Found(&TStartOptions::bXRF, Seq.UsesXRF());
  return true;
}

// Start check `SampleCamera`: the sample camera connects.
bool TSequenceEngine::TStartCheck::SampleCamera() {
  w.Status(QStringLiteral("Checking whether the Sample Camera attachement is used in the sequence"));
  Found(&TStartOptions::bPhoto, Seq.UsesPhoto());
  if (!o.bPhoto || (e.Devices.SampleCameraConnected && e.Devices.SampleCameraConnected())) return true;
  MessageDlg(QStringLiteral("Camera initialisation failed.") +
                 "Connect camera or remove sample camera commands from the sequence",
             TMsgDlgType::mtInformation, mbOK);
  return Refuse();
}

// Start check `EMCCD`: the EMCCD camera.
bool TSequenceEngine::TStartCheck::EMCCD() {
  w.Status(QStringLiteral("Checking whether the EMCCD attachement is used in the sequence"));
  Found(&TStartOptions::bEMCCD, Seq.UsesEMCCD());
  return true;
}

// Start check `Spectrometer`: the spectrometer starts, with its camera's cooling.
bool TSequenceEngine::TStartCheck::Spectrometer() {
  w.Status(QStringLiteral("Checking whether the Spectrometer is used in the sequence"));
  Found(&TStartOptions::bSpectrometer, Seq.UsesSpectrometer());
  if (!o.bSpectrometer) return true;
  bool started = false;
  try {
    if (e.Devices.StartSpectrometer) {
      e.Devices.StartSpectrometer();
      started = true;
    }
  } catch (...) {
    started = false;
  }
  if (started) return true;
  MessageDlg(QStringLiteral("Spectrometer initialisation failed.Connect spectrometer or remove spectrometer commands from the sequence"),
             TMsgDlgType::mtInformation, mbOK);
  return Refuse();
}

// Start check `LogFile`: the log file.
bool TSequenceEngine::TStartCheck::LogFile() {
  Found(&TStartOptions::bLogFile, opt.LogFile);
  return true;
}

// Start check `RunTime`: the run time with its margin.
bool TSequenceEngine::TStartCheck::RunTime() {
  w.Status(QStringLiteral("Calculating the run time for this sequence"));
  const int T = Seq.TimeToRunSequence();
  // With its margin the estimate must fit 32 bits (68 years); the cells' times are held at that
  // limit when they add up to more.
  if (qint64(T) + T / 10 > std::numeric_limits<int>::max()) {
    MessageDlg(Format(QString::fromUtf8(kRunTimeBeyondEstimate), {std::numeric_limits<int>::max() / 86400}),
               TMsgDlgType::mtError, mbOK);
    return Refuse();
  }
  w.SetText(QStringLiteral("lblRunTime"), RunTimeText(RunTimeWithMargin(T)));
  return true;
}

// Start check `CommandFile`: a command file of version 4 or later in the program's folder.
bool TSequenceEngine::TStartCheck::CommandFile() {
  w.Status(QStringLiteral("Checking whether a valid command file is available"));
  const QString progDir = ProgramDir();
  if (progDir.isEmpty()) {
    // HELMDECK_PROGRAM_DIR set to nothing (or the root): no folder to look in, and none to name.
    try {
      RequireProgramDir();
    } catch (const EFolderError& x) {
      MessageDlg(QStringLiteral("There is no command (.CMD) file present: ") + QString::fromLocal8Bit(x.what()) + ".",
                 TMsgDlgType::mtError, mbOK);
    }
    return Refuse();
  }
  {
    const TProfileFile cmd(progDir + QStringLiteral("/TLQNLL.CMD"));
    if (!cmd.ReadError().isEmpty()) {
      // A FIFO, a device or a huge file in the command file's place.
      MessageDlg(QStringLiteral("The command file %1/TLQNLL.CMD is not read: %2.").arg(progDir, cmd.ReadError()),
                 TMsgDlgType::mtError, mbOK);
      return Refuse();
    }
    e.nCmdVersion = cmd.ReadInteger(QStringLiteral("INFO"), QStringLiteral("Version"), 0);
    e.nCmdRevision = cmd.ReadInteger(QStringLiteral("INFO"), QStringLiteral("Revision"), 0);
  }
  if (e.nCmdVersion == 0) {
    MessageDlg(QStringLiteral("There is no command (.CMD) file present. This is needed to") + "\n\r" +
                   "run the Runwright. It should be placed in the folder" + "\n\r" + progDir + "/",
               TMsgDlgType::mtError, mbOK);
    return Refuse();
  }
  if (e.nCmdVersion < 4) {
    MessageDlg(QStringLiteral("The command file that you have available is out of date.") + "\n\r" +
                   "This version of the Runwright requires a more recent" + "\n\r" +
                   "version. Contact Velmar to get a new command (.CMD) file.",
               TMsgDlgType::mtError, mbOK);
    return Refuse();
  }
  return true;
}

// Start check `BackgroundCountTime`: the background count time, which divides every count below.
bool TSequenceEngine::TStartCheck::BackgroundCountTime() {
  B = opt.BGCountTime;
  if (B >= 1) return true;
  MessageDlg(Format(QString::fromUtf8(kBGCountTimeText), {B}), TMsgDlgType::mtError, mbOK);
  return Refuse();
}

// Start check `Connect`: the connection to the controller (it reports its own failure).
bool TSequenceEngine::TStartCheck::Connect() {
  v.SpikeRemoval = opt.SpikeFlt;
  w.SetVisible(QStringLiteral("grpSystemChecks"), true);
  w.Status(QStringLiteral("Connecting to the Quenta..."));
  if (!c.Connect()) return Refuse();
  return true;
}

// Start check `Versions`: the versions of the command file and the controller software.
bool TSequenceEngine::TStartCheck::Versions() {
  const QString cmdVer = Format(QStringLiteral("%d.%.2d"), {e.nCmdVersion, e.nCmdRevision});
  const QString qVer = Format(QStringLiteral("%d.%.2d"), {c.nMajorRev, c.nMinorRev});
  w.SetText(QStringLiteral("lblCmdFileVersion"),
            QStringLiteral("Cmd file: - (rec. 4.41)").replace(QLatin1Char('-'), cmdVer));
  w.SetText(QStringLiteral("lblQuentaVersion"),
            QStringLiteral("Quenta: - (rec. 4.10)").replace(QLatin1Char('-'), qVer));
  return true;
}

// Start check `ZeroChannelTL`: zero-channel TL needs controller software 4.08.
bool TSequenceEngine::TStartCheck::ZeroChannelTL() {
  const bool older = c.OlderThan(4, 8);
  if (!Seq.UsesTLwithZeroChannels() || !older) return true;
  MessageDlg(QStringLiteral("The sequence contains low-level TL commands with zero channels. This is not compatible with the older version of the Quenta software being used. Please upgrade the Controller software to the latest version."),
             TMsgDlgType::mtInformation, mbOK);
  return Refuse();
}

// Start check `Connected`: connected (baud rate and system identity shown).
bool TSequenceEngine::TStartCheck::Connected() {
  c.Stop.ClearBreak();
  w.SetText(QStringLiteral("lblBaudRate"), QStringLiteral("Baud Rate: ") + Str(Config.nBaudRate));
  w.SetChecked(QStringLiteral("chkQuenta"), true);
  w.SetText(QStringLiteral("lblSystemID"), QStringLiteral("System ID: ") + Str(c.nSystemID));
  return true;
}

// Start check `ReaderAsFound`: the reader as it was found. A run ended without its end (killed)
// leaves it as it was at that moment: a source open, the heater on, the sample up. What is found on
// is told and switched off, and the lift lowered, before anything of the checks moves the reader.
bool TSequenceEngine::TStartCheck::ReaderAsFound() {
  w.Status(QStringLiteral("Reading the state of the reader..."));
  const auto read = [&](int n) { return ReaderFailed() ? -1 : c.ReadStatusByte(n); };
  const int b0 = read(0), b1 = read(1);
  if (ReaderFailed()) return Refuse();
  if (b0 < 0 || b1 < 0) return true;
  const bool automated = Config.nHeadType != 0;
  std::vector<TFoundOn> on = ReaderFoundOn(b0, b1, automated);
  // Not down: up, moving, or stopped between the two.
  const bool liftUp = (b0 & 32) == 0;
  if (on.empty() && !liftUp) return true;
  QStringList what, lines;
  for (const TFoundOn& f : on) {
    what << f.sWhat;
    lines << f.sLine;
  }
  if (liftUp) {
    what << ((b0 & 8) != 0 ? QStringLiteral("the lift moving") : (b0 & 16) != 0 ? QStringLiteral("the lift up")
                                                                       : QStringLiteral("the lift not down"));
    lines << QStringLiteral("LD");
  }
  const QString found = QStringLiteral("The reader was found as an earlier run left it, with ") +
                        what.join(QStringLiteral(", ")) + QStringLiteral(".");
  c.Log(found);
  LogWarn(kInitialiseTag, found);
  // A measurement the run left going is cancelled first (the reader takes no switch while it
  // runs).
  c.Send(QStringLiteral("CA"));
  lines.prepend(QStringLiteral("CA"));
  for (const TFoundOn& f : on) c.Send(f.sLine);
  // A move in progress finishes; a sample that was heated cools to the sequence's lift
  // temperature before it goes down.
  c.Send(QStringLiteral("#RS"));
  if (liftUp) {
    if (c.RunSettings.nRaiseLiftTemp > 0 && (b0 & 64) != 0) TRunWaits().WaitForTemp(c, 1, c.RunSettings.nRaiseLiftTemp);
    c.Send(QStringLiteral("LD"));
    c.Send(QStringLiteral("#RS"));
  }
  if (ReaderFailed()) return Refuse();
  // An error the reader holds (a line it refused) is read, which clears it: the carousel's check
  // would take it for its own.
  const int e4 = read(4), e5 = read(5);
  if (ReaderFailed()) return Refuse();
  QString reported;
  if (e4 > 0) reported += QStringLiteral("\r\nThe reader reported Byte 4 - Error #%1 :").arg(e4) + TIn_Ctr::ErrorText(e4);
  if (e5 > 0) reported += QStringLiteral("\r\nThe reader reported Byte 5 - Error #%1 :").arg(e5) + TIn_Ctr::FailureText(e5);
  // What the reader shows now.
  const int a0 = read(0), a1 = read(1);
  if (ReaderFailed()) return Refuse();
  QStringList still;
  for (const TFoundOn& f : ReaderFoundOn(a0, a1, automated)) still << f.sWhat;
  if ((a0 & 32) == 0) still << QStringLiteral("the lift not down");
  if (!still.isEmpty()) {
    MessageDlg(found + QStringLiteral("\r\nIt could not be made safe: it still shows ") +
                   still.join(QStringLiteral(", ")) + QStringLiteral(".") + reported + QStringLiteral("\r\n") +
                   QString::fromUtf8(kNotStarted).trimmed(),
               TMsgDlgType::mtError, mbOK);
    return Refuse();
  }
  const QString text = found + QStringLiteral("\r\nIt was made safe (") + lines.join(QStringLiteral(", ")) +
                       QStringLiteral(") before the checks went on.") + reported;
  c.Log(text);
  if (!(e.Devices.NoQuestions && e.Devices.NoQuestions()))
    MessageDlg(text, TMsgDlgType::mtWarning, mbOK);
  return true;
}

// Start check `ConfiguredCarouselSize`: the carousel size the controller is set up for.
bool TSequenceEngine::TStartCheck::ConfiguredCarouselSize() {
  c.Send(QStringLiteral("CA"));
  w.Status(QStringLiteral("Reading status from Quenta..."));
  c.Send(QStringLiteral("#RS"));
  C = c.ReadSystem(10);
  if (ReaderFailed()) return Refuse();
  w.SetChecked(QStringLiteral("chkCarouselSize"), true);
  w.SetText(QStringLiteral("chkCarouselSize"), QStringLiteral("Quenta Carousel Size : ") + Str(C));
  return true;
}

// A step the controller refused took no time: it measures nothing, and the run is refused with
// the controller's reason.
bool TSequenceEngine::TStartCheck::CarouselStep() {
  c.Send(QStringLiteral("NP"));
  c.WaitToComplete();
  stepEnd = Clock().NowMs();
  if (ReaderFailed()) return false;
  const int byte4 = c.ReadStatusByte(4);
  if (ReaderFailed()) return false;
  if (byte4 <= 0) return true;
  MessageDlg(Format(QString::fromUtf8(kCarouselRefused), {byte4}) + TIn_Ctr::ErrorText(byte4) +
                 QString::fromUtf8(kCarouselRefusedEnd),
             TMsgDlgType::mtError, mbOK);
  return false;
}

// Start check `MeasuredCarouselSize`: the carousel in the reader, from the time of one step.
bool TSequenceEngine::TStartCheck::MeasuredCarouselSize() {
  w.Status(QStringLiteral("Checking carousel size..."));
  return MeasureCarousel(D) ? true : Refuse();
}

bool TSequenceEngine::TStartCheck::MeasureCarousel(int& size) {
  if (!CarouselStep()) return false;
  const qint64 t0 = Clock().NowMs();
  if (!CarouselStep()) return false;
  const double m = double(stepEnd - t0) / 86400000.0 * 100000.0;
  w.SetText(QStringLiteral("lblTime"), Format(QStringLiteral("(%2.2f"), {m}) + "s per position)");
  size = Config.nCarouselTiming / 10.0 >= m ? kSamplePositions : 24;
  return true;
}

// Start check `CarouselDecision`: the carousel decision: the controller's setting altered to the
// carousel in the reader, or the run cancelled when the carousel is too small for the sequence.
bool TSequenceEngine::TStartCheck::CarouselDecision() {
  // A size other than the controller's is measured once more before it changes the controller's
  // setting or refuses the run: the step is timed on this computer, and a pause of the program
  // (a busy machine, a swap) lengthens it, so that a 48-position carousel can time as 24, never
  // the other way round. Of two measurements that differ the larger is the carousel's.
  if (D != C) {
    w.Status(QStringLiteral("Checking carousel size again..."));
    int again = 0;
    if (!MeasureCarousel(again)) return Refuse();
    D = std::max(D, again);
  }
  const QString head = QStringLiteral("The Quenta is set up for a carousel with ") + Str(C) +
                       " positions," + "\n" +
                       "but it appears that the carousel which is in the reader" + "\n" + "has " +
                       Str(D) + " positions.";
  if (D != C && D >= required) {
    const TModalResult r =
        MessageDlg(head + " Do you want to alter the" + "\n" + "Quenta setting, or cancel the run?",
                   TMsgDlgType::mtError, mbYesNoCancel);
    if (r != mbYes && r != mbNo) return Refuse();
    if (r == mbYes) {
      // The privileged mode is open only for the one parameter, and closed on every way out (a
      // stop between the lines too); the log shows the line masked.
      {
        TPrivilegedSession privileged(c);
        privileged.OpenWithSetting();
        c.Send(QStringLiteral("SA 10 ") + Str(D));
      }
      c.Send(QStringLiteral("#RS"));
      const int now = c.ReadSystem(10);
      if (ReaderFailed()) return Refuse();
      if (now != D) {
        MessageDlg(Format(QString::fromUtf8(kCarouselNotTaken), {now}), TMsgDlgType::mtError, mbOK);
        return Refuse();
      }
      w.SetText(QStringLiteral("chkCarouselSize"), QStringLiteral("Quenta Carousel Size : ") + Str(D));
    }
  } else if (D != C && D < required) {
    MessageDlg(head + " Also this sequence refers to" + "\n" +
                   "samples in positions from 25 to 48. You will have to cancel the" + "\n" +
                   "run and either alter the sequence or use a larger carousel.",
               TMsgDlgType::mtError, mbCancel);
    return Refuse();
  } else if (D == C && D < required) {
    MessageDlg(QStringLiteral("Quenta is set up for a carousel with ") + Str(C) + " positions," +
                   "\nbut this sequence refers to samples in positions from" +
                   "\n25 to 48. You will have to cancel the run and either " +
                   "\nalter the sequence or use a larger carousel.",
               TMsgDlgType::mtError, mbCancel);
    return Refuse();
  }
  return true;
}

// Start check `FocusingUnit`: the focusing unit of the EMCCD camera initialised.
bool TSequenceEngine::TStartCheck::FocusingUnit() {
  if (!Config.bEMCCD) return true;
  w.Status(QStringLiteral("Check if focusing unit has been initialised"));
  float v = 0;
  c.ReadVal(QStringLiteral("SF ?"), v);
  if (ReaderFailed()) return Refuse();
  if (Round(v) == 0) {
    MessageDlg(QStringLiteral("WARNING! Focusing unit need initialisation.\nPlease turn off EMCCD camera or close camara shutter before continuing."),
               TMsgDlgType::mtWarning, mbOK);
    c.Send(QStringLiteral("SF 1000 "));
    c.WaitToComplete();
    if (ReaderFailed()) return Refuse();
    MessageDlg(QStringLiteral("You may now turn on the EMCCD camera and open the shutter"),
               TMsgDlgType::mtInformation, mbOK);
  }
  return true;
}

bool TSequenceEngine::TStartCheck::Count(float& v) {
  c.Send(QStringLiteral("SB ") + Str(B));
  c.WaitToComplete();
  c.Wait();
  v = 0;
  c.ReadVal(QStringLiteral("RB"), v);
  return !ReaderFailed();
}

// Start check `PMTDarkCount`: the photomultiplier's dark count (each detector in use, with a
// detector changer).
bool TSequenceEngine::TStartCheck::PMTDarkCount() {
  w.Status(QStringLiteral("Checking PMT dark count..."));
  if (Config.bDetChanger) {
    for (int d = 1; d <= 2; ++d) {
      e.DetDarkCountS[size_t(d)] = QStringLiteral("-");
      if (!e.DetInUse[size_t(d - 1)]) continue;
      c.Send(QStringLiteral("DU ") + Str(d));
      c.WaitToComplete();
      float v = 0;
      if (!Count(v)) return Refuse();
      e.DetDarkCountS[size_t(d)] = Str(int(Round(double(v) / B)));
    }
    w.SetChecked(QStringLiteral("chkDarkCount"), true);
    w.SetText(QStringLiteral("lblDarkCount1"), QStringLiteral("Det 1: ") + e.DetDarkCountS[1] + " cts/s");
    w.SetText(QStringLiteral("lblDarkCount2"), QStringLiteral("Det 2: ") + e.DetDarkCountS[2] + " cts/s");
  } else {
    float v = 0;
    if (!Count(v)) return Refuse();
    e.DarkCount = int(Round(v));
    e.DetDarkCountS[1] = Str(int(Round(double(v) / B)));
    w.SetChecked(QStringLiteral("chkDarkCount"), true);
    w.SetText(QStringLiteral("lblDarkCount1"), e.DetDarkCountS[1] + " cts/s");
  }
  return true;
}

// Start check `CalibrationLED`: the calibration LED (without filter changers).
bool TSequenceEngine::TStartCheck::CalibrationLED() {
  if (Config.bFltChanger) return true;
  w.Status(QStringLiteral("Checking calibration LED..."));
  c.Send(QStringLiteral("CO"));
  float v = 0;
  const bool got = Count(v);
  c.Send(QStringLiteral("CC"));
  if (!got) return Refuse();
  e.CalibLED = int(Round(v));
  w.SetChecked(QStringLiteral("chkCalLED"), true);
  w.SetText(QStringLiteral("chkCalLED"), QStringLiteral("Calib. LED = ") +
                                             Str(int(Round(double(e.CalibLED) / B))) + " cts/s.");
  return true;
}

// Start check `XRayInterlock`: the X-ray interlock, when the sequence irradiates with X-rays.
bool TSequenceEngine::TStartCheck::XRayInterlock() {
  if (!o.bXRay) return true;
  w.Status(QStringLiteral("Checking status of X-ray interlock..."));
  const int byte2 = c.ReadStatusByte(2);
  if (ReaderFailed()) return Refuse();
  Found(&TStartOptions::bXRayReady, byte2 >= 0 && (byte2 & 64) != 0);
  if (!o.bXRayReady &&
      MessageDlg(QStringLiteral("X-ray control is not ready for use and the sequence uses the X-ray irradiation. ") +
                     "Do you want to continue anyway?",
                 TMsgDlgType::mtConfirmation, mbYesNo, mbNo) != mbYes)
    return Refuse();
  return true;
}

// Start check `DoneWithTheReader`: done with the reader.
bool TSequenceEngine::TStartCheck::DoneWithTheReader() {
  w.Status(QString());
  c.Disconnect();
  return true;
}

// Start check `BlueTransmittingFilters`: detection filters that transmit in the blue, against
// non-IR stimulation (without filter changers).
bool TSequenceEngine::TStartCheck::BlueTransmittingFilters() {
  if (Config.bFltChanger || double(e.CalibLED) <= 20.0 * e.DarkCount || !Seq.UsesNonIRLightSource())
    return true;
  if (MessageDlg(QStringLiteral("Calibration LED gives (") + Str(int(Round(double(e.CalibLED) / B))) +
                     " cts/s), whereas the darkcount is (" + Str(int(Round(double(e.DarkCount) / B))) +
                     " cts/s). This means that you " + "have detection filters that transmit in the blue. " +
                     "You could damage your PMT if you use non-IR " +
                     "optical stimulation. Continue to run the sequence anyway?",
                 TMsgDlgType::mtWarning, mbYesNo) != mbYes)
    return Refuse();
  return true;
}

// Start check `CountDown`: the countdown; the run may start when it ran out or "Start" was pressed.
bool TSequenceEngine::TStartCheck::CountDown() {
  e.bSequenceInitialised = w.StartCountDown(10) == kStartResult;
  if (!e.bSequenceInitialised) w.Hide();
  return e.bSequenceInitialised;
}
