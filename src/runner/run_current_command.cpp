// One step of a sequence run: the current cell translated for the current position, prepared
// (sample name, comment, automatic dose, detector, focus and filters), the photon timer around
// pulsed OSL, and every line (with the loop lines) through the sender.
#include <QFile>
#include <QFileInfo>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/log.h"
#include "link/sample_positions.h"
#include "model/cells/command.h"
#include "model/cells/illum.h"
#include "model/cells/posl.h"
#include "model/cells/run_options.h"
#include "model/sequence/seq_class.h"
#include "model/sequence/seq_options.h"
#include "platform/clock.h"
#include "platform/numfmt.h"
#include "runner/quiet_prompts.h"
#include "runner/run_cell.h"
#include "runner/run_state.h"
#include "runner/sequence_engine.h"

namespace {

const QString kRunCommandTag = QStringLiteral("RunCurrentCommand");

// The photon-timer switch of a pulsed-OSL cell.
bool PhotonTimerCell(const TpxCO* co) {
  if (const auto* p = dynamic_cast<const TpxPOSL*>(co)) return p->PTenabled;
  if (const auto* p = dynamic_cast<const TpxCPOSL*>(co)) return p->PTenabled;
  return false;
}

QString WithoutExtension(const QString& name) {
  const QFileInfo fi(name);
  if (fi.suffix().isEmpty()) return name;
  return name.left(name.size() - fi.suffix().size() - 1);
}

// An older photon-record file of the name a measurement is about to write (an earlier run with
// the same data file name) is kept under the data file's backup scheme ("run1_030201.bak1.PQF").
// The reason it could not be kept, else empty.
QString KeepOlderPhotonFile(const QString& name) {
  // Only a file is kept; anything else in the way makes the start fail with its own reason.
  if (!QFileInfo(name).isFile()) return QString();
  const QString backup = TSequenceEngine::BackupName(name);
  if (QFile::rename(name, backup)) {
    LogInfo(kRunCommandTag, QStringLiteral("The existing photon records %1 were kept as %2").arg(name, backup));
    return QString();
  }
  return QStringLiteral("The existing photon records %1 cannot be kept under another name").arg(name);
}

struct TSavedRunInfo {
  bool bSaved = false;
  float Irr_Time = 0;
  uint8_t Irr_Type = 0;
  float An_Temp = 0, An_Time = 0;
};

}  // namespace

void TSequenceEngine::RunCurrentCommand() {
  if (!Run || !Run->Seq) return;
  LogDebug(kRunCommandTag, QStringLiteral("called"));
  TRunState& r = *Run;
  TpxSeqClass& Seq = *r.Seq;
  TIn_Ctr& c = Ctr;

  // Translation.
  TpxCO* co = Seq.CurrentCo();
  r.Lines.Context.coCommand = co;
  if (!co) return;
  co->ToLowLevel(c.Position.coPosition);

  // Measurement preparation.
  TSavedRunInfo saved;
  auto* cmd = dynamic_cast<TpxCommand*>(co);
  if (cmd && co->ID != pxKind::RL && co->ID != pxKind::XRF) {
    const TpxSeqOptions& opt = *Seq.SeqOptions;
    TpxRunOptions& ri = *cmd->RunInfo;
    if (c.Position.coPosition >= 1 && c.Position.coPosition <= kSamplePositions)
      cmd->SampleName = opt.SampleNames[size_t(c.Position.coPosition)].Text();
    if (ri.Comment.isEmpty()) ri.Comment = opt.DefaultComment.left(80);
    if (opt.AutomaticDose) {
      saved = {true, ri.Irr_Time, ri.Irr_Type, ri.An_Temp, ri.An_Time};
      ri.Irr_Time = Seq.LastDose();
      ri.Irr_Type = Seq.LastDoseType();
      const QDateTime now = Clock().Now();
      ri.Irr_DoseRate = ri.Irr_DoseRateErr = 0;
      if (ri.Irr_Type == 0 && Config.nBetaCal <= 9)
        DecayedDoseRate(Config.BetaCal[int(Config.nBetaCal)], 10950, now, ri.Irr_DoseRate, ri.Irr_DoseRateErr);
      else if (ri.Irr_Type == 1 && Config.nAlphaCal <= 9)
        DecayedDoseRate(Config.AlphaCal[int(Config.nAlphaCal)], 433, now, ri.Irr_DoseRate, ri.Irr_DoseRateErr);
      ri.An_Temp = Seq.LastPreheatTemperature();
      ri.An_Time = Seq.LastPreheatTime();
    }
    if (Config.bDetChanger) {
      c.Send(QStringLiteral("DU ") + QString::number(TpxSeqClass::GetDetPos(cmd->DUnit)));
      c.Send(QStringLiteral("#RS"));
      if (cmd->EMCCDUnit()) {
        int pos = 0;
        if (Devices.FocusPositionWarning &&
            Devices.FocusPositionWarning(cmd->FocWL, pos, cmd->FocHeight)) {
          const QString text =
              Format(QStringLiteral("Focus position outside focusing range. Position set to %d"), {pos});
          c.Log(text);
          c.RecordMinorError(text);
        }
        c.Send(QStringLiteral("SF ") + QString::number(pos));
        c.Send(QStringLiteral("#RS"));
      }
    }
    if (Config.bFltChanger) {
      c.Send(QStringLiteral("FS 1 ") + QString::number(TpxSeqClass::GetFlt1Pos(cmd->Flt1)));
      c.Send(QStringLiteral("#RS"));
      c.Send(QStringLiteral("FS 2 ") + QString::number(TpxSeqClass::GetFlt2Pos(cmd->Flt2)));
      c.Send(QStringLiteral("#RS"));
    }
  }

  // Raw lines.
  Vars().bQNLL = co->ID == pxKind::Basic;

  // Photon timer start.
  const bool ptCell = PhotonTimerCell(co);
  // The MCS 9353's record file, which its stop saves.
  const auto trdName = [&] {
    return WithoutExtension(r.sDataFileName) +
           Format(QStringLiteral("_%2.2d%2.2d%2.2d.TRD"), {Vars().coRun, Vars().coSet, c.Position.coPosition});
  };
  QString ptError;
  if (ptCell && !c.bBreak) {
    if (Config.nPhotonTimer == 1) {
      QString folder = QFileInfo(r.sDataFileName).absolutePath();
      if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
      // The file the stop saves to; an older one is kept before anything is measured.
      ptError = KeepOlderPhotonFile(trdName());
      if (ptError.isEmpty() && Devices.StartPhotonTimer) ptError = Devices.StartPhotonTimer(1, folder);
    } else if (Config.nPhotonTimer == 2) {
      r.sPhotonFileName =
          WithoutExtension(r.sDataFileName) +
          Format(QStringLiteral("_%2.2d%2.2d%2.2d%s"), {Vars().coRun, Vars().coSet, c.Position.coPosition, PQext});
      ptError = KeepOlderPhotonFile(r.sPhotonFileName);
      if (ptError.isEmpty() && Devices.StartPhotonTimer) ptError = Devices.StartPhotonTimer(2, r.sPhotonFileName);
    }
    // A measurement whose photon records cannot be kept is not made.
    if (!ptError.isEmpty())
      FatalError(ptError + FatalErrorReport(r.sPreviousLine, co->Name, Vars().coRun, Vars().coSet,
                                            c.Position.coPosition, Clock().Now(), c.FormatSettings));
  }

  // Safe filters before an illumination (not for the bleaching light).
  bool linesRun = true;
  if (const auto* il = dynamic_cast<const TpxIllum*>(co); il && il->LightSource != 5 && !c.bBreak) {
    TQuietPrompts quiet;
    if (!c.SelectSafeFlts()) {
      const QString reason = quiet.Messages.isEmpty() ? QStringLiteral("The safe filter positions could not be selected")
                                                      : quiet.Messages.join(QStringLiteral("; "));
      FatalError(reason + FatalErrorReport(r.sPreviousLine, co->Name, Vars().coRun, Vars().coSet, c.Position.coPosition,
                                           Clock().Now(), c.FormatSettings));
      linesRun = false;
    }
  }

  // The lines.
  if (linesRun) RunLines();

  // Automatic dose restore.
  if (saved.bSaved) {
    TpxRunOptions& ri = *cmd->RunInfo;
    ri.Irr_Time = saved.Irr_Time;
    ri.Irr_Type = saved.Irr_Type;
    ri.An_Temp = saved.An_Temp;
    ri.An_Time = saved.An_Time;
  }

  // Photon timer stop.
  if (linesRun && ptCell && !c.bBreak) {
    if (Config.nPhotonTimer == 1) {
      r.sPhotonFileName = trdName();
      if (Devices.StopPhotonTimer) ptError = Devices.StopPhotonTimer(1, r.sPhotonFileName);
    } else if (Config.nPhotonTimer == 2) {
      if (Devices.StopPhotonTimer) ptError = Devices.StopPhotonTimer(2, QString());
    }
    if (!ptError.isEmpty())
      FatalError(ptError + FatalErrorReport(r.sPreviousLine, co->Name, Vars().coRun, Vars().coSet,
                                            c.Position.coPosition, Clock().Now(), c.FormatSettings));
  }
  LogTrace(kRunCommandTag, QStringLiteral("finished"));
}

void TSequenceEngine::RunLines() {
  TRunState& r = *Run;
  TIn_Ctr& c = Ctr;
  const TpxCO* co = r.Lines.Context.coCommand;
  const bool grainCell = co && (co->ID == pxKind::SGOSL || co->ID == pxKind::SGLMOSL);
  TLineWalk walk(co ? co->QNLL : QStringList());
  QString line, error;
  const auto report = [&] {
    return FatalErrorReport(r.sPreviousLine, r.sCurrentLine, Vars().coRun, Vars().coSet, c.Position.coPosition,
                            Clock().Now(), c.FormatSettings);
  };
  while (true) {
    // Every line gives the event loop a turn, so a stop reaches a loop of lines that never wait
    // (such as "#LF") within one line.
    Clock().Tick(0);
    if (c.bBreak) break;
    if (!walk.Next(line, error)) {
      if (!error.isEmpty()) {
        r.sCurrentLine = walk.Current();
        FatalError(error + report());
      }
      break;
    }
    r.sCurrentLine = line;
    c.Position.coGrain = grainCell ? int(walk.Counter()) : 0;
    QString rest = line;
    const QString word = TIn_Ctr::NextToken(rest).toUpper();
    CheckReaderAsSet(word, line);
    if (c.bReaderLost) {
      ReaderLostReport(CurrentCellText());
      break;
    }
    const bool ok = c.Send(line);
    NoteReaderSet(word, line);
    // A curve that the controller, asked for it again after a time-out, answered with an error:
    // the measurement is gone with the reader's state (it restarted under it). Measuring the
    // position again would measure an aliquot that this cell has already changed, on a reader
    // that no longer holds what the run set, so the run stops here.
    if (!ok && !c.bBreak && !c.bReaderLost)
      c.ReaderLostState(QStringLiteral("the Quenta reported an error when the curve of \"%1\" was asked for "
                                       "again after a time-out, so the measurement is lost")
                            .arg(r.sPreviousLine));
    if (c.bReaderLost) {
      ReaderLostReport(CurrentCellText());
    } else if (c.bFatalError) {
      c.Stop.AddToFatal(report());
    }
    if (!walk.Sent(ok, error) && !c.bFatalError) FatalError(error + report());
    r.sPreviousLine = r.sCurrentLine;
  }
}

QString TSequenceEngine::CurrentCellText() const {
  const TpxCO* co = Run ? Run->Lines.Context.coCommand : nullptr;
  return QStringLiteral("\"%1\" (Run %2, Set %3) at position %4")
      .arg(co ? co->Name : QString())
      .arg(Vars().coRun)
      .arg(Vars().coSet)
      .arg(Ctr.Position.coPosition);
}

void TSequenceEngine::ReaderLostReport(const QString& during) {
  TIn_Ctr& c = Ctr;
  if (!Run || Run->bReaderLostTold || !c.bReaderLost) return;
  TRunState& r = *Run;
  r.bReaderLostTold = true;
  QString why = c.sReaderLost;
  if (!why.isEmpty()) why[0] = why[0].toLower();
  c.Stop.Fatal(QStringLiteral("The Quenta restarted or lost its state during ") + during + QStringLiteral(": ") + why +
               QStringLiteral(". The run is stopped so that no position is measured again on a reader that "
                              "no longer holds what the run set; the records measured before are kept.") +
               QStringLiteral("\n\rThis") +
               FatalErrorReport(r.sPreviousLine, r.sCurrentLine, Vars().coRun, Vars().coSet, c.Position.coPosition,
                                Clock().Now(), c.FormatSettings));
}

namespace {

// How far below the set point a sample whose heater relay is open shows a heating the reader lost
// (degrees).
constexpr int kHeaterLostBelow = 25;

bool MeasurementWord(const QString& word) {
  for (const char* m : {"OS", "PO", "OP", "PU", "TL", "TO"})
    if (word == QLatin1String(m)) return true;
  return false;
}

}  // namespace

void TSequenceEngine::CheckReaderAsSet(const QString& word, const QString& line) {
  TRunState& r = *Run;
  TIn_Ctr& c = Ctr;
  int byte = -1, bit = 0;
  QString what;
  if (MeasurementWord(word) && r.nLiftSet == 1) {
    byte = 0;
    bit = 16;  // lift up
    what = QStringLiteral("the lift not up, though the run had put it up");
  } else if (word == QLatin1String("BC") && r.bBetaSet) {
    byte = 2;
    bit = 128;  // beta source on
    what = QStringLiteral("the beta source off, though the run had switched it on");
  } else if (word == QLatin1String("HD") && r.bHeaterSet) {
    byte = 0;
    bit = 64;  // heater relay closed
    what = QStringLiteral("the heater off, though the run had set it to a temperature");
  }
  if (byte < 0 || c.bBreak) return;
  const int value = c.ReadStatusByte(byte);
  if (c.bBreak || value < 0) return;
  // A lift still moving (lines sent without a wait) is not judged.
  if (byte == 0 && bit == 16 && (value & 8) != 0) return;
  if ((value & bit) != 0) return;
  if (bit == 64) {
    // A heater that regulates opens its relay now and then at a hold: the reader has lost the
    // heating only when the sample is also well below the temperature the run set.
    const int t = c.ReadTemp(1);
    if (c.bBreak || t >= r.nHeaterSetPoint - kHeaterLostBelow) return;
    what += QStringLiteral(" (the sample is at %1 degrees of %2)").arg(t).arg(r.nHeaterSetPoint);
  }
  c.ReaderLostState(QStringLiteral("status byte %1 (%2) read before \"%3\" shows %4")
                        .arg(byte)
                        .arg(value)
                        .arg(line, what));
}

void TSequenceEngine::NoteReaderSet(const QString& word, const QString& line) {
  TRunState& r = *Run;
  if (word == QLatin1String("LU")) r.nLiftSet = 1;
  else if (word == QLatin1String("LD")) r.nLiftSet = 0;
  else if (word == QLatin1String("ST")) {
    // "ST temperature rate": a set point to judge the heater by (none: not judged).
    QString rest = line;
    TIn_Ctr::NextToken(rest);
    bool ok = false;
    r.nHeaterSetPoint = int(TIn_Ctr::NextToken(rest).toDouble(&ok));
    r.bHeaterSet = ok;
  }
  else if (word == QLatin1String("HD") || MeasurementWord(word)) r.bHeaterSet = false;
  else if (word == QLatin1String("BI")) r.bBetaSet = true;
  else if (word == QLatin1String("BC")) r.bBetaSet = false;
  else if (word == QLatin1String("CA")) r.bHeaterSet = r.bBetaSet = false;
}
