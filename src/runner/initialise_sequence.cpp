// The checks before a sequence run: the sequence against the reader's configuration, then the
// reader itself (connection, carousel, focusing unit, dark count, calibration LED, X-ray
// interlock), shown step by step in the start window, and the auto-start countdown.
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/log.h"
#include "link/passwords.h"
#include "link/pri_graph.h"
#include "model/cells/command.h"
#include "model/sequence/cell_limits.h"
#include "model/sequence/seq_class.h"
#include "model/store/profile_file.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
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

bool TSequenceEngine::Checks(TpxSeqClass& Seq) {
  TStartChecks& w = StartWindow;
  TIn_Ctr& c = Ctr;
  auto box = [](const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                TMsgDlgBtn def = mbNone) { return MessageDlg(text, type, buttons, def); };
  const auto& opt = *Seq.SeqOptions;

  // 1. A fresh run.
  c.bBreak = false;
  bSequenceInitialised = false;
  c.bFatalError = false;
  c.FatalErrorString.clear();
  c.strsSGDiscLocation.clear();
  c.strsMinorErrors.clear();
  c.AvXCentre = c.AvYCentre = c.AvAngle = 0;
  c.AvXDistortion = c.AvYDistortion = c.AvDDistortion = 0;
  c.NumberOfFinds = 0;
  c.nRaiseLiftTemp = opt.RaiseLiftTemp;
  Seq.InitialiseInstrument();
  for (int p = 1; p <= 48; ++p) c.bLostSample[size_t(p)] = Seq.SampleLost[size_t(p)];
  LivePlotOn = true;
  TTranslationState::Current().ResetNitrogen();

  // 2. The start window.
  w.Initialise(Config.nHeadType);
  w.SetText(QStringLiteral("lblSeqName"), QFileInfo(Seq.SEQFile).fileName());
  w.SetText(QStringLiteral("lblDarkCount1"), QString());
  w.SetText(QStringLiteral("lblDarkCount2"), QString());
  w.Show();

  // 3. Every operation has samples.
  int run = 0, set = 0;
  int required = 24;
  if (Seq.InValidSequence(run, set)) {
    w.Hide();
    box(QStringLiteral("This is an invalid sequence.") + "\r\n" + "Run: " + Str(run) +
            "  Set: " + Str(set) +
            " contains an operation, but no samples are defined in the first column." + "\r\n" +
            "You must specify which carousel positions you want this operation to be applied to.",
        TMsgDlgType::mtError, mbOK);
    return Refuse();
  }
  // 4. The carousel size the sequence needs.
  for (int s = 1; s <= kMaxSets; ++s) {
    const TpxSetOptions* so = Seq.SetOptions(s);
    if (!so) continue;
    for (int p = 25; p <= 48; ++p)
      if (so->SampleSet[size_t(p)]) required = 48;
  }
  // A value the controller would refuse only when its line comes, mid-run and with the lift up.
  if (const std::optional<TCellValueProblem> p = SequenceValueOutsideLimits(Seq, ConfiguredReaderLimits())) {
    w.Hide();
    box(p->Text() + QString::fromUtf8(kNotStarted), TMsgDlgType::mtError, mbOK);
    return Refuse();
  }

  // 5. The head.
  DetInUse.fill(false);
  if (Config.nHeadType != 0) {
    w.SetVisible(QStringLiteral("chkBlue"), false);
    if (!Seq.FiltersAvailable(run, set)) {
      box(Format(QStringLiteral("Filters selected in commannd (Run, Set)= (%d, %d) are not installed"),
                 {run, set}),
          TMsgDlgType::mtError, mbOK);
      return Refuse();
    }
    if (!Seq.DetectorsAvailable(DetInUse)) {
      box(QStringLiteral("Detectors in the Sequence are not available on the reader"),
          TMsgDlgType::mtError, mbOK);
      return Refuse();
    }
    if (!Seq.LFDcombsAllowed(run, set)) {
      box(Format(QStringLiteral("Light source, filter and detector combination in Run %d, Set %d is not allowed"),
                 {run, set}),
          TMsgDlgType::mtError, mbOK);
      return Refuse();
    }
    int pos = 0;
    if (OutsideFocusRange(Seq, run, set, pos)) {
      if (box(Format(QStringLiteral("Focus position is outside range i in Run %d, Set %d\nFocusing will be set to %d. Do you want to continue?"),
                     {run, set, pos}),
              TMsgDlgType::mtInformation, mbYesNo) != mbYes)
        return Refuse();
    }
  } else {
    w.SetVisible(QStringLiteral("chkBlue"), true);
    w.Status(QStringLiteral("Checking whether blue diodes are used in the sequence"));
    w.SetChecked(QStringLiteral("chkBlue"), Seq.UsesBlueLEDs());
    if (w.Checked(QStringLiteral("chkBlue")) && Config.bBlueDisabled) {
      box(QStringLiteral(" Sequence contains blue stimulation which has been disabled in System Options.") +
              " Sequence will not be started",
          TMsgDlgType::mtInformation, mbOK);
      return Refuse();
    }
  }

  // 6. Temperatures.
  w.Status(QStringLiteral("Checking whether the maximum temperature exceeds 500°C"));
  w.SetChecked(QStringLiteral("chk500C"), Seq.UsesTempAbove(500));
  if (w.Checked(QStringLiteral("chk500C")) &&
      box(QStringLiteral("Temperature in sequence above 500°C") + "\n" + "Do you use aluminium disks ?",
          TMsgDlgType::mtConfirmation, mbYesNo) == mbYes)
    return Refuse();

  // 7. Single grains.
  const bool noQuestions = Devices.NoQuestions && Devices.NoQuestions();
  w.Status(QStringLiteral("Checking whether the single grain system is used in the sequence"));
  w.SetChecked(QStringLiteral("chkSGLL"), Seq.UsesSGLL());
  if (w.Checked(QStringLiteral("chkSGLL")) && !noQuestions) {
    const TDiscRec& d0 = DiscTable[0];
    if (box(QStringLiteral("Do you want to use the default position ") + "\r\n" +
                Format(QStringLiteral("(%5d,%5d µm) and angle (%3.1f°) for all the SG discs?"),
                       {d0.XCentreDistance, d0.YCentreDistance, d0.ScannerAngle}) +
                "\r\n" + "If \"No\" the stored individual positions from last run are used",
            TMsgDlgType::mtConfirmation, mbYesNo, mbNo) == mbYes) {
      for (int p = 1; p <= 48; ++p) {
        DiscTable[size_t(p)].XCentreDistance = d0.XCentreDistance;
        DiscTable[size_t(p)].YCentreDistance = d0.YCentreDistance;
        DiscTable[size_t(p)].ScannerAngle = d0.ScannerAngle;
      }
    }
  }

  // 8. The bleaching light (asked even for a queued run).
  if (Seq.UsesBleachingUnit() &&
      box(QStringLiteral("Caution: the light from the bleaching source is not restricted to the target position. Do you want to continue anyway?"),
          TMsgDlgType::mtConfirmation, mbYesNo, mbNo) != mbYes)
    return Refuse();

  // 9 to 11. Irradiators.
  w.Status(QStringLiteral("Checking whether the beta irradiator is used in the sequence"));
  w.SetChecked(QStringLiteral("chkBeta"), Seq.UsesIrradiator(0));
  w.SetText(QStringLiteral("lblBetaDRcal"),
            !w.Checked(QStringLiteral("chkBeta")) ? QString()
            : Config.nBetaCal == 255             ? QStringLiteral("Cal.: None")
                                                  : CalText(Config.nBetaCal, Config.BetaCal));
  w.Status(QStringLiteral("Checking whether the alpha irradiator is used in the sequence"));
  w.SetChecked(QStringLiteral("chkAlpha"), Seq.UsesIrradiator(1));
  w.SetText(QStringLiteral("lblAlphaDRcal"),
            !w.Checked(QStringLiteral("chkAlpha")) ? QString()
            : Config.nAlphaCal == 255             ? QStringLiteral("Cal.: None")
                                                   : CalText(Config.nAlphaCal, Config.AlphaCal));
  w.Status(QStringLiteral("Checking whether the X-ray irradiator is used in the sequence"));
  w.SetChecked(QStringLiteral("chkXRay"), Seq.UsesIrradiator(2));
  w.SetVisible(QStringLiteral("chkXRayInterlock"), w.Checked(QStringLiteral("chkXRay")));

  // 12. Pulsed OSL.
  w.Status(QStringLiteral("Checking whether the Pulsed OSL attachement is used in the sequence"));
  if (Config.nHeadType != 0) {
    w.SetChecked(QStringLiteral("chkPOSL"), Seq.UsesCPOSL());
  } else {
    w.SetChecked(QStringLiteral("chkPOSL"), Seq.UsesPOSL());
    w.Status(QStringLiteral("Checking whether the CW board is used in the sequence"));
    if (w.Checked(QStringLiteral("chkPOSL")) && Seq.UsesContinuousWave() &&
        box(QStringLiteral("Both POSL and CW-OSL boards are used in the sequence.") + "\n" +
                "Only one board can be connected - " + "Do you want to continue anyway?",
            TMsgDlgType::mtConfirmation, mbYesNo, mbNo) != mbYes)
      return Refuse();
  }

  // 13. Photon timer.
  w.Status(QStringLiteral("Checking whether the Photon Timer is used in the sequence"));
  w.SetChecked(QStringLiteral("chkPT"), Seq.UsesPhotonTimer());
  if (w.Checked(QStringLiteral("chkPT"))) {
    const int model = Config.nPhotonTimer;
    if (model == 0) {
      box(QStringLiteral(" No Photon Timer model selected in System Options"),
          TMsgDlgType::mtInformation, mbOK);
      return Refuse();
    }
    int res = 0;
    if (!Devices.PhotonTimerInstalled || !Devices.PhotonTimerInstalled(model, res)) {
      box(QStringLiteral("No Photon Timer board installed") + "\n" +
              "Install board or remove check mark in \"Enable Photon timer\" check box ",
          TMsgDlgType::mtInformation, mbOK);
      return Refuse();
    }
    // Only the TimeHarp reports a base resolution; the MCS 9353 names its records otherwise.
    if (model == 2) {
      if (res == 250) PQext = QStringLiteral(".PQF");
      else if (res == 1000) PQext = QStringLiteral(".PQ2");
      else {
        box(QStringLiteral("Unknown base resolution of Photon Timer board"),
            TMsgDlgType::mtInformation, mbOK);
        return Refuse();
      }
    }
  }

  // 14 to 17. Attachments.
  w.Status(QStringLiteral("Checking whether the XRF attachement is used in the sequence"));
  w.SetChecked(QStringLiteral("chkXRF"), Seq.UsesXRF());
  w.Status(QStringLiteral("Checking whether the Sample Camera attachement is used in the sequence"));
  w.SetChecked(QStringLiteral("chkPhoto"), Seq.UsesPhoto());
  if (w.Checked(QStringLiteral("chkPhoto")) &&
      (!Devices.SampleCameraConnected || !Devices.SampleCameraConnected())) {
    box(QStringLiteral("Camera initialisation failed.") +
            "Connect camera or remove sample camera commands from the sequence",
        TMsgDlgType::mtInformation, mbOK);
    return Refuse();
  }
  w.Status(QStringLiteral("Checking whether the EMCCD attachement is used in the sequence"));
  w.SetChecked(QStringLiteral("chkEMCCD"), Seq.UsesEMCCD());
  w.Status(QStringLiteral("Checking whether the Spectrometer is used in the sequence"));
  w.SetChecked(QStringLiteral("chkSpectrometer"), Seq.UsesSpectrometer());
  if (w.Checked(QStringLiteral("chkSpectrometer"))) {
    bool started = false;
    try {
      if (Devices.StartSpectrometer) {
        Devices.StartSpectrometer();
        started = true;
      }
    } catch (...) {
      started = false;
    }
    if (!started) {
      box(QStringLiteral("Spectrometer initialisation failed.Connect spectrometer or remove spectrometer commands from the sequence"),
          TMsgDlgType::mtInformation, mbOK);
      return Refuse();
    }
  }

  // 18, 19. Log file and run time.
  w.SetChecked(QStringLiteral("chkLogFile"), opt.LogFile);
  w.Status(QStringLiteral("Calculating the run time for this sequence"));
  int T = Seq.TimeToRunSequence();
  // With its margin the estimate must fit 32 bits (68 years); the cells' times are held at that
  // limit when they add up to more.
  if (qint64(T) + T / 10 > std::numeric_limits<int>::max()) {
    box(Format(QString::fromUtf8(kRunTimeBeyondEstimate), {std::numeric_limits<int>::max() / 86400}),
        TMsgDlgType::mtError, mbOK);
    return Refuse();
  }
  T = RunTimeWithMargin(T);
  w.SetText(QStringLiteral("lblRunTime"), RunTimeText(T));

  // 20. The command file.
  w.Status(QStringLiteral("Checking whether a valid command file is available"));
  const QString progDir = ProgramDir();
  if (progDir.isEmpty()) {
    // HELMDECK_PROGRAM_DIR set to nothing (or the root): no folder to look in, and none to name.
    try {
      RequireProgramDir();
    } catch (const EFolderError& e) {
      box(QStringLiteral("There is no command (.CMD) file present: ") + QString::fromLocal8Bit(e.what()) + ".",
          TMsgDlgType::mtError, mbOK);
    }
    return Refuse();
  }
  {
    const TProfileFile cmd(progDir.isEmpty() ? QString() : progDir + QStringLiteral("/TLQNLL.CMD"));
    nCmdVersion = cmd.ReadInteger(QStringLiteral("INFO"), QStringLiteral("Version"), 0);
    nCmdRevision = cmd.ReadInteger(QStringLiteral("INFO"), QStringLiteral("Revision"), 0);
  }
  if (nCmdVersion == 0) {
    box(QStringLiteral("There is no command (.CMD) file present. This is needed to") + "\n\r" +
            "run the Runwright. It should be placed in the folder" + "\n\r" + progDir + "/",
        TMsgDlgType::mtError, mbOK);
    return Refuse();
  }
  if (nCmdVersion < 4) {
    box(QStringLiteral("The command file that you have available is out of date.") + "\n\r" +
            "This version of the Runwright requires a more recent" + "\n\r" +
            "version. Contact Velmar to get a new command (.CMD) file.",
        TMsgDlgType::mtError, mbOK);
    return Refuse();
  }

  // The background count time divides every count below.
  const int B = opt.BGCountTime;
  if (B < 1) {
    box(Format(QString::fromUtf8(kBGCountTimeText), {B}), TMsgDlgType::mtError, mbOK);
    return Refuse();
  }

  // 21. Connect.
  c.SpikeRemoval = opt.SpikeFlt;
  w.SetVisible(QStringLiteral("grpSystemChecks"), true);
  w.Status(QStringLiteral("Connecting to the Quenta..."));
  if (!c.Connect()) return Refuse();

  // 22. Versions.
  const QString cmdVer = Format(QStringLiteral("%d.%.2d"), {nCmdVersion, nCmdRevision});
  const QString qVer = Format(QStringLiteral("%d.%.2d"), {c.nMajorRev, c.nMinorRev});
  w.SetText(QStringLiteral("lblCmdFileVersion"),
            QStringLiteral("Cmd file: - (rec. 4.41)").replace(QLatin1Char('-'), cmdVer));
  w.SetText(QStringLiteral("lblQuentaVersion"),
            QStringLiteral("Quenta: - (rec. 4.10)").replace(QLatin1Char('-'), qVer));

  // 23. Zero-channel TL needs controller software 4.08.
  const bool older = c.OlderThan(4, 8);
  if (Seq.UsesTLwithZeroChannels() && older) {
    box(QStringLiteral("The sequence contains low-level TL commands with zero channels. This is not compatible with the older version of the Quenta software being used. Please upgrade the Controller software to the latest version."),
        TMsgDlgType::mtInformation, mbOK);
    return Refuse();
  }

  // 24. Connected.
  c.bBreak = false;
  w.SetText(QStringLiteral("lblBaudRate"), QStringLiteral("Baud Rate: ") + Str(Config.nBaudRate));
  w.SetChecked(QStringLiteral("chkQuenta"), true);
  w.SetText(QStringLiteral("lblSystemID"), QStringLiteral("System ID: ") + Str(c.nSystemID));

  // 25. The carousel size the controller is set up for.
  c.Send(QStringLiteral("CA"));
  w.Status(QStringLiteral("Reading status from Quenta..."));
  c.Send(QStringLiteral("#RS"));
  const int C = c.ReadSystem(10);
  if (ReaderFailed()) return Refuse();
  w.SetChecked(QStringLiteral("chkCarouselSize"), true);
  w.SetText(QStringLiteral("chkCarouselSize"), QStringLiteral("Quenta Carousel Size : ") + Str(C));

  // 26. The carousel in the reader, from the time of one step.
  w.Status(QStringLiteral("Checking carousel size..."));
  // A step the controller refused took no time: it measures nothing, and the run is refused with
  // the controller's reason.
  qint64 stepEnd = 0;
  const auto step = [&] {
    c.Send(QStringLiteral("NP"));
    c.WaitToComplete();
    stepEnd = Clock().NowMs();
    if (ReaderFailed()) return false;
    const int byte4 = c.ReadStatusByte(4);
    if (ReaderFailed()) return false;
    if (byte4 <= 0) return true;
    box(Format(QString::fromUtf8(kCarouselRefused), {byte4}) + TIn_Ctr::ErrorText(byte4) +
            QString::fromUtf8(kCarouselRefusedEnd),
        TMsgDlgType::mtError, mbOK);
    return false;
  };
  if (!step()) return Refuse();
  const qint64 t0 = Clock().NowMs();
  if (!step()) return Refuse();
  const double m = double(stepEnd - t0) / 86400000.0 * 100000.0;
  w.SetText(QStringLiteral("lblTime"), Format(QStringLiteral("(%2.2f"), {m}) + "s per position)");
  const int D = Config.nCarouselTiming / 10.0 >= m ? 48 : 24;

  // 27. The decision.
  const QString head = QStringLiteral("The Quenta is set up for a carousel with ") + Str(C) +
                       " positions," + "\n" +
                       "but it appears that the carousel which is in the reader" + "\n" + "has " +
                       Str(D) + " positions.";
  if (D != C && D >= required) {
    const TModalResult r =
        box(head + " Do you want to alter the" + "\n" + "Quenta setting, or cancel the run?",
            TMsgDlgType::mtError, mbYesNoCancel);
    if (r != mbYes && r != mbNo) return Refuse();
    if (r == mbYes) {
      // The privileged mode is open only for the one parameter; the log shows the line masked.
      c.Send(QStringLiteral("EP ") + PrivilegedModePassword());
      c.Send(QStringLiteral("SA 10 ") + Str(D));
      c.Send(QStringLiteral("EP"));
      c.Send(QStringLiteral("#RS"));
      const int now = c.ReadSystem(10);
      if (ReaderFailed()) return Refuse();
      if (now != D) {
        box(Format(QString::fromUtf8(kCarouselNotTaken), {now}), TMsgDlgType::mtError, mbOK);
        return Refuse();
      }
      w.SetText(QStringLiteral("chkCarouselSize"), QStringLiteral("Quenta Carousel Size : ") + Str(D));
    }
  } else if (D != C && D < required) {
    box(head + " Also this sequence refers to" + "\n" +
            "samples in positions from 25 to 48. You will have to cancel the" + "\n" +
            "run and either alter the sequence or use a larger carousel.",
        TMsgDlgType::mtError, mbCancel);
    return Refuse();
  } else if (D == C && D < required) {
    box(QStringLiteral("Quenta is set up for a carousel with ") + Str(C) + " positions," +
            "\nbut this sequence refers to samples in positions from" +
            "\n25 to 48. You will have to cancel the run and either " +
            "\nalter the sequence or use a larger carousel.",
        TMsgDlgType::mtError, mbCancel);
    return Refuse();
  }

  // 28. The focusing unit.
  if (Config.bEMCCD) {
    w.Status(QStringLiteral("Check if focusing unit has been initialised"));
    float v = 0;
    c.ReadVal(QStringLiteral("SF ?"), v);
    if (ReaderFailed()) return Refuse();
    if (Round(v) == 0) {
      box(QStringLiteral("WARNING! Focusing unit need initialisation.\nPlease turn off EMCCD camera or close camara shutter before continuing."),
          TMsgDlgType::mtWarning, mbOK);
      c.Send(QStringLiteral("SF 1000 "));
      c.WaitToComplete();
      if (ReaderFailed()) return Refuse();
      box(QStringLiteral("You may now turn on the EMCCD camera and open the shutter"),
          TMsgDlgType::mtInformation, mbOK);
    }
  }

  // 29. Dark count.
  w.Status(QStringLiteral("Checking PMT dark count..."));
  auto count = [&](float& v) {
    c.Send(QStringLiteral("SB ") + Str(B));
    c.WaitToComplete();
    c.Wait();
    v = 0;
    c.ReadVal(QStringLiteral("RB"), v);
    return !ReaderFailed();
  };
  if (Config.bDetChanger) {
    for (int d = 1; d <= 2; ++d) {
      DetDarkCountS[size_t(d)] = QStringLiteral("-");
      if (!DetInUse[size_t(d - 1)]) continue;
      c.Send(QStringLiteral("DU ") + Str(d));
      c.WaitToComplete();
      float v = 0;
      if (!count(v)) return Refuse();
      DetDarkCountS[size_t(d)] = Str(int(Round(double(v) / B)));
    }
    w.SetChecked(QStringLiteral("chkDarkCount"), true);
    w.SetText(QStringLiteral("lblDarkCount1"), QStringLiteral("Det 1: ") + DetDarkCountS[1] + " cts/s");
    w.SetText(QStringLiteral("lblDarkCount2"), QStringLiteral("Det 2: ") + DetDarkCountS[2] + " cts/s");
  } else {
    float v = 0;
    if (!count(v)) return Refuse();
    DarkCount = int(Round(v));
    DetDarkCountS[1] = Str(int(Round(double(v) / B)));
    w.SetChecked(QStringLiteral("chkDarkCount"), true);
    w.SetText(QStringLiteral("lblDarkCount1"), DetDarkCountS[1] + " cts/s");
  }

  // 30. Calibration LED.
  if (!Config.bFltChanger) {
    w.Status(QStringLiteral("Checking calibration LED..."));
    c.Send(QStringLiteral("CO"));
    float v = 0;
    const bool got = count(v);
    c.Send(QStringLiteral("CC"));
    if (!got) return Refuse();
    CalibLED = int(Round(v));
    w.SetChecked(QStringLiteral("chkCalLED"), true);
    w.SetText(QStringLiteral("chkCalLED"), QStringLiteral("Calib. LED = ") +
                                               Str(int(Round(double(CalibLED) / B))) + " cts/s.");
  }

  // 31. X-ray interlock.
  if (w.Checked(QStringLiteral("chkXRay"))) {
    w.Status(QStringLiteral("Checking status of X-ray interlock..."));
    const int byte2 = c.ReadStatusByte(2);
    if (ReaderFailed()) return Refuse();
    const bool ready = byte2 >= 0 && (byte2 & 64) != 0;
    w.SetChecked(QStringLiteral("chkXRayInterlock"), ready);
    if (!ready &&
        box(QStringLiteral("X-ray control is not ready for use and the sequence uses the X-ray irradiation. ") +
                "Do you want to continue anyway?",
            TMsgDlgType::mtConfirmation, mbYesNo, mbNo) != mbYes)
      return Refuse();
  }

  // 32. Done with the reader.
  w.Status(QString());
  c.Disconnect();

  // 33. Blue-transmitting detection filters.
  if (!Config.bFltChanger && double(CalibLED) > 20.0 * DarkCount && Seq.UsesNonIRLightSource()) {
    if (box(QStringLiteral("Calibration LED gives (") + Str(int(Round(double(CalibLED) / B))) +
                " cts/s), whereas the darkcount is (" + Str(int(Round(double(DarkCount) / B))) +
                " cts/s). This means that you " + "have detection filters that transmit in the blue. " +
                "You could damage your PMT if you use non-IR " +
                "optical stimulation. Continue to run the sequence anyway?",
            TMsgDlgType::mtWarning, mbYesNo) != mbYes)
      return Refuse();
  }

  // 34. The countdown.
  bSequenceInitialised = w.StartCountDown(10) == kStartResult;
  if (!bSequenceInitialised) w.Hide();
  return bSequenceInitialised;
}
