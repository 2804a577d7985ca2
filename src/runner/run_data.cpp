// Records and curve arithmetic of a run.
#include "runner/run_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "model/catalogue/datadefs.h"
#include "model/cells/basic.h"
#include "model/cells/command.h"
#include "model/cells/osl.h"
#include "model/cells/posl.h"
#include "model/cells/sgosl.h"
#include "model/cells/tl.h"
#include "model/cells/userdef.h"
#include "model/cells/xrf.h"
#include "model/datafile/data_file.h"
#include "model/datafile/record_fields.h"
#include "model/sequence/user_info.h"
#include "link/log.h"
#include "platform/folders.h"
#include "platform/clock.h"
#include "platform/numfmt.h"
#include "runner/quiet_prompts.h"
#include "runner/run_state.h"

namespace {

QString Int(qint64 v) { return QString::number(v); }
QString Flag(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

// ---- Number forms ---------------------------------------------------------------------------

QString TRunData::FloatText(double x) { return FloatToStr(x, UserLocale()); }

QString TRunData::PowerText(double x) {
  return FloatToStrF(x, TFloatFormat::ffFixed, 2, 0, UserLocale());
}

// Times are stored as whole ticks of 100 ns, the unit CommandFields writes into field 46: 50 µs,
// passed as 5e-5, becomes "500".
QString TRunData::TicksText(double seconds) { return Int(Round(seconds / 1e-7)); }

// Gives the name that saving, appending and the final check all use, so they must go through here.
// "run1", "run1." and "run1.dat" all become "run1.binx", while "RUN1.BINX" is returned unchanged.
QString TRunData::DataFileName(const QString& name) {
  // An extension "binx" in any case stays as given, so the run and both writes name one file.
  const QFileInfo fi(name);
  if (fi.suffix().compare(QStringLiteral("binx"), Qt::CaseInsensitive) == 0) return name;
  QString base = name;
  // The extra 1 takes the dot with the suffix. A name ending in a bare dot has an empty suffix, so
  // the next branch removes that dot and no double dot arises.
  if (!fi.suffix().isEmpty()) base.chop(fi.suffix().size() + 1);
  else if (base.endsWith(QLatin1Char('.'))) base.chop(1);
  return base + QStringLiteral(".binx");
}

// ---- The lines ------------------------------------------------------------------------------

bool TRunData::Download(TIn_Ctr& ctr, int curve) { return ctr.Download(ctr.Measurement.nCrtData, curve, 1); }

// Both subtractions leave their result in curve 1, the curve AddRec stores; the mode only chooses
// which operand is taken from the other.
void TRunData::CurveArithmetic(TIn_Ctr& ctr, TCurveOp op) {
  switch (op) {
    case TCurveOp::SubAB: Substract(ctr, 1); break;
    case TCurveOp::SubBA: Substract(ctr, 2); break;
    case TCurveOp::SwapAB: SwapAB(ctr); break;
    case TCurveOp::SwapAC: SwapAC(ctr); break;
    case TCurveOp::SwapBC: SwapBC(ctr); break;
    case TCurveOp::ConCat: ConCat(ctr); break;
  }
}

// ---- Curve arithmetic -----------------------------------------------------------------------

void TRunData::ConCat(TIn_Ctr& ctr) {
  // The lengths are clamped before they serve as indexes, so a negative or oversized length cannot
  // lead outside the arrays.
  const int a = std::clamp(ctr.Curves.dimData[1], 0, TIn_Ctr::kMaxData);
  const int b = std::clamp(ctr.Curves.dimData[2], 0, TIn_Ctr::kMaxData);
  // A result that does not fit is refused as a whole: curve 1 keeps its points and its length, and
  // the log tells of it.
  if (a + b > TIn_Ctr::kMaxData - 1) {
    ctr.Log(QStringLiteral("Concat out of range"));
    return;
  }
  // Points are numbered from 1. With 3 points in curve 1 and 2 in curve 2, the new ones go to
  // slots 4 and 5 and the length becomes 5; curve 2 is left as it was.
  for (int j = 1; j <= b; ++j) ctr.Curves.xData[1][size_t(a + j)] = ctr.Curves.xData[2][size_t(j)];
  ctr.Curves.dimData[1] = a + b;
}

void TRunData::Swap(TIn_Ctr& ctr, int a, int b) {
  // The longer of the two lengths counts, or the tail of the longer curve would stay behind while
  // its length moved: curves of 5 and 3 points exchange 5 slots.
  const int n =
      std::clamp(std::max(ctr.Curves.dimData[size_t(a)], ctr.Curves.dimData[size_t(b)]), 0, TIn_Ctr::kMaxData);
  for (int j = 1; j <= n; ++j)
    std::swap(ctr.Curves.xData[size_t(a)][size_t(j)], ctr.Curves.xData[size_t(b)][size_t(j)]);
  std::swap(ctr.Curves.dimData[size_t(a)], ctr.Curves.dimData[size_t(b)]);
}

void TRunData::Substract(TIn_Ctr& ctr, int mode) {
  const int a = ctr.Curves.dimData[1], b = ctr.Curves.dimData[2];
  // Curves are subtracted point by point, so differing lengths leave both untouched. This is only
  // logged; the caller gets no sign of it.
  if (a != b) {
    ctr.Log(QStringLiteral("Cannot add data of different length %1 <> %2").arg(a).arg(b));
    return;
  }
  const int n = std::clamp(a, 0, TIn_Ctr::kMaxData);
  for (int j = 1; j <= n; ++j) {
    qint32& x = ctr.Curves.xData[1][size_t(j)];
    const qint32 y = ctr.Curves.xData[2][size_t(j)];
    // Two's-complement wrap, as the 32-bit counts of the store do.
    x = mode == 1 ? qint32(quint32(x) - quint32(y)) : qint32(quint32(y) - quint32(x));
  }
}

// ---- Writing the data file ------------------------------------------------------------------

bool TRunData::WriteFile(TIn_Ctr& ctr) {
  // Without a data file there are no records to rescue either, so the failure is noted as a minor
  // error and the run is not stopped here.
  if (!Ctx.dtData) {
    ctr.RecordMinorError(QStringLiteral("Data file not written: the run has no data file"));
    return false;
  }
  const QString name = DataFileName(Ctx.dtData->sDataName);
  // Must be in place before SaveFile, since the text of a message box shown during the save
  // becomes the reason reported below.
  TQuietPrompts quiet;
  if (Ctx.dtData->SaveFile(name, 8)) return true;
  const QString text = quiet.Text(QStringLiteral("Data file %1 not written").arg(name));
  ctr.RecordMinorError(text);
  ctr.WriteCmdLog(text);
  // Only the first failure is kept, for CheckStored to return at the end of the run; later ones
  // are often just its consequences.
  if (sFirstFailure.isEmpty()) sFirstFailure = text;
  // The records the file that is there does not hold go where they are kept.
  RescueRecords(ctr);
  // The result speaks of the data file alone: it is false even when the rescue file has taken the
  // records.
  return false;
}

// The result tells whether the data file took the records. With true, `why` can still be filled,
// when records the file had lost could not be rescued; otherwise it is left untouched, so the
// caller should pass in an empty string.
bool TRunData::AppendFile(TIn_Ctr& ctr, QString* why) {
  if (!Ctx.dtData) {
    ctr.RecordMinorError(QStringLiteral("Records not appended: the run has no data file"));
    if (why) *why = QStringLiteral("the run has no data file");
    return false;
  }
  TDataFile& f = *Ctx.dtData;
  const QString name = DataFileName(f.sDataName);
  TQuietPrompts quiet;
  const bool ok = f.AppendUnwrittenRecords(name, 8);
  // What the append found (the file gone and made anew, records it lost) is told as it happens.
  if (!f.AppendNote().isEmpty()) {
    ctr.WriteCmdLog(f.AppendNote() + QLatin1Char('.'));
    ctr.RecordMinorError(f.AppendNote());
  }
  QString reason;
  if (!ok) {
    // The records stay where the run keeps them until a file takes them: the rescue file now.
    reason = quiet.Messages.isEmpty() ? QStringLiteral("the file cannot be written") : quiet.Messages.join(QStringLiteral("; "));
    if (sFirstFailure.isEmpty()) sFirstFailure = reason;
    const QString text = QStringLiteral("Records not appended to %1").arg(name);
    ctr.RecordMinorError(quiet.Text(text));
    ctr.WriteCmdLog(QStringLiteral("The data file %1 cannot take the records: %2").arg(name, reason));
    if (why) *why = reason;
  }
  QString rescueWhy;
  // The rescue is tried after a successful append too, because the append may have found earlier
  // records missing from the file. With nothing unkept it returns at once. After a failed append,
  // `why` keeps the append's own reason.
  if (!RescueRecords(ctr, &rescueWhy) && why && ok) *why = rescueWhy;
  return ok;
}

// ---- The rescue file -------------------------------------------------------------------------

struct TRunData::TRescue {
  QString sName;
  // Kept for as long as the run data lives, so that a later rescue can append its new records to
  // the same file.
  std::unique_ptr<TDataFile> File;
  // Once set, no more records go into this file and the next rescue starts another. The entry
  // stays in Rescues, since the file took records earlier.
  bool bFailed = false;
};

TRunData::TRunData(TRunContext& context) : Ctx(context) {}

// Defined here, where TRescue is complete: destroying a unique_ptr to it needs the full type,
// which a forward declaration does not give.
TRunData::~TRunData() = default;

// The order is the order of preference, and RescueRecords relies on the data file's own folder
// being first.
QStringList TRunData::RescueFolders(const QString& dataFileName) {
  QStringList folders{QFileInfo(dataFileName).absolutePath()};
  const QString user = UserDataFolder();
  if (!user.isEmpty()) folders << user;
  // The temporary folder last: it is often emptied when the machine starts.
  folders << QDir::tempPath();
  // The first of equal entries stays, so the order holds and no folder is tried twice, for
  // instance when the data file itself lies in the temporary folder.
  folders.removeDuplicates();
  return folders;
}

// Gives the indexes, in ascending order, of the records held only in memory: neither in the data
// file nor in a rescue file.
std::vector<int> TRunData::Unkept() const {
  std::vector<int> out;
  if (!Ctx.dtData) return out;
  for (int i = 0; i < Ctx.dtData->nNoofRecords(); ++i)
    if (const TDataRecord* rec = Ctx.dtData->Record(i); rec && !rec->bInFile && !rec->bKeptElsewhere) out.push_back(i);
  return out;
}

// Puts all unkept records into one file together: first the rescue file in use, then a new one in
// each folder in turn until one takes them. True also when there was nothing to keep; false means
// that no file took them and that the run has been told to stop.
bool TRunData::RescueRecords(TIn_Ctr& ctr, QString* why) {
  if (!Ctx.dtData) return true;
  TDataFile& f = *Ctx.dtData;
  const std::vector<int> records = Unkept();
  if (records.empty()) return true;
  const QString dataName = DataFileName(f.sDataName);
  // Copies of the records, each with its own check value, into `rescue`; true when they are in
  // its file.
  const auto keepIn = [&](TRescue& rescue, bool first) {
    TQuietPrompts quiet;
    // Marks where the copies of this attempt begin. If the write fails, they are deleted from the
    // end back to this count, so a later append cannot bring them in a second time.
    const int before = rescue.File->nNoofRecords();
    for (int i : records) {
      const TDataRecord* rec = f.Record(i);
      rescue.File->RecAdd(rec->Header, rec->Data);
      // The copy just added is made the current record, so that its header can take the digest of
      // the source record and be written back.
      rescue.File->RecRead(rescue.File->nNoofRecords() - 1);
      rescue.File->frCurent.Digest = rec->Header.Digest;
      rescue.File->RecWriteHeader();
    }
    // A new file is saved whole; one that already holds records gets only those not yet written to
    // it.
    const bool ok = first ? rescue.File->SaveFile(rescue.sName, 8) : rescue.File->AppendUnwrittenRecords(rescue.sName, 8);
    if (!ok) {
      // What did not go in stays out of this file for good.
      while (rescue.File->nNoofRecords() > before) rescue.File->RecDel(rescue.File->nNoofRecords() - 1);
      sRescueFailure = quiet.Text(QStringLiteral("%1 not written").arg(rescue.sName));
    }
    return ok;
  };
  QStringList reasons;
  TRescue* into = nullptr;
  // Only the newest rescue file is considered, as an older one is left behind only after it has
  // failed.
  if (!Rescues.empty() && !Rescues.back()->bFailed) {
    if (keepIn(*Rescues.back(), false)) into = Rescues.back().get();
    else {
      Rescues.back()->bFailed = true;
      reasons << sRescueFailure;
    }
  }
  if (!into) {
    // Only the last extension is dropped, so "a.b.binx" gives the stem "a.b".
    const QString stem = QFileInfo(dataName).completeBaseName();
    const QStringList folders = RescueFolders(dataName);
    for (const QString& folder : folders) {
      // The user's data folder is made when it is needed; the data file's folder, when it has
      // gone, is not made again here.
      if (folder != folders.first() && folder == UserDataFolder()) QDir().mkpath(folder);
      QString name;
      // Looks for a free name, so that no earlier rescue file is overwritten: "run1.rescue.binx",
      // then "run1.rescue2.binx" and so on. The link test is needed because exists() is false for
      // a link whose target is gone.
      for (int n = 1; name.isEmpty() || QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = QDir(folder).filePath(stem + QStringLiteral(".rescue") + (n > 1 ? QString::number(n) : QString()) +
                                     QStringLiteral(".binx"));
      auto rescue = std::make_unique<TRescue>();
      rescue->sName = name;
      {
        TQuietPrompts quiet;
        rescue->File = std::make_unique<TDataFile>(name);
        // The reason has to be taken while this inner `quiet` still exists; keepIn sets up one of
        // its own for the write. The loop then goes on to the next folder.
        if (!rescue->File->bFileOpenedOK) {
          reasons << quiet.Text(QStringLiteral("%1 not written").arg(name));
          continue;
        }
      }
      if (keepIn(*rescue, true)) {
        // A file enters the list only after it has taken the records, so each entry in Rescues has
        // held data at least once.
        Rescues.push_back(std::move(rescue));
        // Taken from the list, because `rescue` is empty after the move.
        into = Rescues.back().get();
        break;
      }
      reasons << sRescueFailure;
      // The empty file the attempt left goes again.
      if (QFileInfo(name).isFile() && QFileInfo(name).size() == 0) QFile::remove(name);
    }
  }
  if (into) {
    // Set only now that the write has succeeded. Until then the records still count as unkept, and
    // the next call tries them again. The cast is needed because Record gives read-only access.
    for (int i : records) const_cast<TDataRecord*>(f.Record(i))->bKeptElsewhere = true;
    ctr.WriteCmdLog(QStringLiteral("%1 record(s) that the data file does not hold were saved in %2.")
                        .arg(records.size())
                        .arg(into->sName));
    return true;
  }
  // Collects the reason from each file tried, in order, so the message shows why every folder was
  // refused. CheckStored returns this text as well.
  sRescueFailure = reasons.join(QStringLiteral("; "));
  const QString text = QStringLiteral("%1 record(s) could not be written to the data file %2 nor to a rescue file (%3): "
                                      "the run was stopped.")
                           .arg(records.size())
                           .arg(dataName, sRescueFailure);
  ctr.WriteCmdLog(text);
  LogError(QStringLiteral("TRunData.RescueRecords"), text);
  // Measuring on would only use up the samples: the run stops as a failure, and its end leaves
  // the reader safe.
  ctr.Stop.FirstFatal(text);
  if (why) *why = sRescueFailure;
  return false;
}

// Draws up the balance at the end of a run. The order matters: the file is checked first, then
// records it turned out to lack are rescued, and only then is anything counted. Without a data
// file the default counts are returned.
TRunData::TStoredCounts TRunData::CheckStored(TIn_Ctr& ctr) {
  TStoredCounts out;
  if (!Ctx.dtData) return out;
  TDataFile& f = *Ctx.dtData;
  const QString name = DataFileName(f.sDataName);
  // The data file holds what it counts as its own, or those it lost are kept elsewhere now.
  const QString why = f.CheckRecordsInFile(name);
  if (!why.isEmpty()) {
    // A file that cannot be read now may still hold them: they are counted as written, as the
    // last append left them, and the reason is kept.
    ctr.RecordMinorError(QStringLiteral("The data file %1 could not be checked at the end of the run: %2").arg(name, why));
  }
  if (!f.AppendNote().isEmpty()) {
    ctr.WriteCmdLog(f.AppendNote() + QLatin1Char('.'));
    ctr.RecordMinorError(f.AppendNote());
  }
  // Has to come before the counting, or records that can still be saved here would be reported as
  // lost.
  RescueRecords(ctr);
  out.nRecords = f.nNoofRecords();
  for (int i = 0; i < out.nRecords; ++i) {
    const TDataRecord* rec = f.Record(i);
    // Each record falls into exactly one group, so written, rescued and lost add up to nRecords.
    // One that is in the data file and in a rescue file counts as written.
    if (rec->bInFile) ++out.nWritten;
    else if (rec->bKeptElsewhere) ++out.nRescued;
    else ++out.nLost;
  }
  // Files marked as failed are listed too, because they hold the records of earlier rescues.
  for (const auto& r : Rescues) out.RescueFiles << r->sName;
  out.sFirstFailure = sFirstFailure;
  out.sRescueFailure = sRescueFailure;
  return out;
}

// ---- Records --------------------------------------------------------------------------------

void TRunData::AddRecord(TIn_Ctr& ctr, bool headerOnly) {
  // In silent mode nothing is stored, and the spectrum's range stays in place as well.
  if (ctr.bSilent) return;
  switch (Ctx.Vars.SpikeRemoval) {
    case 1:
      AddRec(ctr, headerOnly, true, 0);
      break;
    case 2:
      // The raw curve must be stored first, since removing the spikes changes the curve itself.
      // The offset of 1 adds 10 to the curve number of the second record, so curve 3 is stored as
      // 3 and, without spikes, as 13.
      AddRec(ctr, headerOnly, false, 0);
      AddRec(ctr, headerOnly, true, 1);
      break;
    default:
      AddRec(ctr, headerOnly, false, 0);
      break;
  }
  // The spectrum's range goes into every measurement record of this save (both spike variants),
  // then it is used up.
  if (!Ctx.Vars.bQNLL && dynamic_cast<const TpxCommand*>(Ctx.coCommand)) {
    Ctx.Vars.fExtrStart = 0;
    Ctx.Vars.fExtrEnd = 0;
  }
}

// Builds one record in three steps that must keep this order: RecNew starts it, the fields are set
// in frCurent, and RecWriteList stores it with its counts. The digest has to be set before that
// last step.
void TRunData::AddRec(TIn_Ctr& ctr, bool headerOnly, bool despike, int offset) {
  TDataFile* f = Ctx.dtData;
  if (!f) {
    ctr.RecordMinorError(QStringLiteral("Record not stored: the run has no data file"));
    return;
  }
  const int n = headerOnly ? 0 : std::clamp(ctr.Curves.dimData[1], 0, TIn_Ctr::kMaxData);
  f->RecNew(n);
  TFileRecord& h = f->frCurent;
  auto set = [&](int number, const QString& text) { SetRecordField(h, number, text); };

  const auto* command = dynamic_cast<const TpxCommand*>(Ctx.coCommand);
  // Raw lines carry no measurement settings, so their record gets only position, run, set, grain
  // and the time stamps. That is normal for a raw cell; for any other cell without a command it is
  // also noted as a minor error.
  if (Ctx.Vars.bQNLL || !command) {
    if (!Ctx.Vars.bQNLL)
      ctr.RecordMinorError(QStringLiteral("#SAVE in a cell that is not a measurement command: "
                                          "the record holds position, run, set and grain only"));
    set(1, Int(ctr.Position.coPosition));
    set(3, Int(Ctx.Vars.coRun));
    set(4, Int(Ctx.Vars.coSet));
    set(2, Int(ctr.Position.coGrain));
    set(25, TimeStamp6().Text());
    set(26, DateStamp6().Text());
  } else {
    CommandFields(ctr, *command, h, offset);
  }

  // Stays empty for a header-only record, whose digest is then that of an empty list.
  std::vector<int32_t> counts;
  if (headerOnly) {
    set(7, QStringLiteral("0"));
  } else {
    // Works on curve 1 in place, so it has to run before the counts are copied, and the curve
    // stays despiked afterwards.
    if (despike) ctr.RemoveSpikes();
    // Slot 0 is not a data point: with n = 3, slots 1 to 3 are copied.
    counts.assign(ctr.Curves.xData[1].begin() + 1, ctr.Curves.xData[1].begin() + 1 + n);
  }
  // The record's check value goes with its counts.
  h.Digest = TDataFile::CalcDigest(counts);
  f->RecWriteList(counts);
}

// Sets the fields common to all commands first and those of the command's kind last, and some of
// the latter overwrite the former. Field 35, for example, starts as the rounded An_Time and
// becomes PhTime for a TL cell, and TpxRampOSL replaces 9, 10 and 11. Moving the common part below
// the kinds would lose these values.
void TRunData::CommandFields(TIn_Ctr& ctr, const TpxCommand& c, TFileRecord& h, int offset) {
  auto set = [&](int number, const QString& text) { SetRecordField(h, number, text); };
  const TpxRunOptions& r = *c.RunInfo;
  const QLocale locale = UserLocale();

  set(1, Int(ctr.Position.coPosition));
  set(3, Int(Ctx.Vars.coRun));
  set(4, Int(Ctx.Vars.coSet));
  set(2, Int(ctr.Position.coGrain));
  set(45, Int(ctr.Position.coCurveNo + 10 * offset));
  set(25, TimeStampText(ctr.Measurement.coMeasurementDateTime.time(), locale));
  set(26, DateStampText(ctr.Measurement.coMeasurementDateTime.date()));
  set(28, UserInfo.UserName);
  set(29, Int(ctr.nSystemID));
  set(27, Ctx.coSequenceName);
  set(5, Int(r.DType));
  set(6, Int(Round(r.Irr_Time)));
  // Field 53 is the time from the last dose to the measurement in whole seconds: 90000 ms gives
  // "90". Without a known dose time it is "-1", which keeps it apart from a delay of 0.
  if (Ctx.tLastDoseTime.isValid())
    set(53, Int(Round(double(Ctx.tLastDoseTime.msecsTo(ctr.Measurement.coMeasurementDateTime)) / 1000.0)));
  else
    set(53, QStringLiteral("-1"));
  set(30, Int(r.Irr_Type));
  set(31, FloatText(r.Irr_DoseRate));
  set(61, FloatText(r.Irr_DoseRateErr));
  set(34, Int(Round(r.An_Temp)));
  set(35, Int(Round(r.An_Time)));
  set(19, r.Comment);
  set(101, QStringLiteral("1"));
  set(18, c.SampleName);
  set(9, FloatText(c.Low));
  set(10, FloatText(c.High));
  set(11, FloatText(c.Rate));
  set(12, FloatText(c.Temperature));
  set(8, Int(c.LType));
  set(60, Flag(bool(Config.bDTCorrection)));
  // Detectors 0 and 1 share the dead time of entry 1, detector 2 has its own, and any other number
  // is recorded with 0.
  const double deadTime = ctr.Measurement.DetNo == 0 || ctr.Measurement.DetNo == 1 ? double(Config.fDeadTime[1])
                          : ctr.Measurement.DetNo == 2                             ? double(Config.fDeadTime[2])
                                                                                   : 0.0;
  set(54, FloatText(deadTime));
  set(62, Int(c.DUnit));
  set(63, Int(c.Flt1));
  set(64, Int(c.Flt2));
  set(62, Int(c.DUnit));
  set(65, FloatText(c.ExNoiseF));
  for (int m = 66; m <= 71; ++m) set(m, QStringLiteral("0"));
  set(20, Int(c.LightSource));
  set(72, QStringLiteral("0"));
  set(73, FloatText(Ctx.Vars.fExtrStart));
  set(74, FloatText(Ctx.Vars.fExtrEnd));

  // By the command's kind; the first that matches.
  if (const auto* k = dynamic_cast<const TpxTL*>(&c)) {
    set(15, Int(k->Delay));
    set(16, Int(k->ChnOn));
    set(17, Int(k->ChnOff));
    set(34, FloatText(k->PhTemp));
    set(35, FloatText(k->PhTime));
  } else if (const auto* k = dynamic_cast<const TpxOSL*>(&c)) {
    set(21, PowerText(k->LightPower));
    set(35, FloatText(k->PhTime));
    set(17, Int(k->ChnOff));
    set(15, Int(k->Delay));
  } else if (const auto* k = dynamic_cast<const TpxPOSL*>(&c)) {
    set(21, PowerText(k->LightPower));
    set(17, Int(k->ChnOff));
    set(15, Int(k->Delay));
    set(35, FloatText(k->PhTime));
    set(46, FloatText(1e-7));
    set(47, TicksText(k->OnTime));
    set(48, TicksText(double(k->OnTime) + double(k->OffTime)));
    // Gate times count from the start of the pulse. With 50 µs on, 500 µs off and gate delays of 5
    // and 10 µs, the gate opens at 550 ticks and closes at 5400, in a period of 5500. With the
    // gate off both are "0".
    if (k->GateEnabled) {
      set(49, TicksText(double(k->OnTime) + double(k->OnGateDelay)));
      set(50, TicksText(double(k->OnTime) + double(k->OffTime) - double(k->OffGateDelay)));
    } else {
      set(49, QStringLiteral("0"));
      set(50, QStringLiteral("0"));
    }
    set(51, Flag(k->PTenabled));
    set(52, Flag(k->GateEnabled));
  } else if (const auto* k = dynamic_cast<const TpxCPOSL*>(&c)) {
    set(21, PowerText(k->LightPower));
    set(17, Int(k->ChnOff));
    set(15, Int(k->Delay));
    set(35, FloatText(k->PhTime));
    set(46, FloatText(1e-7));
    set(47, TicksText(k->OnTime));
    set(48, TicksText(k->StimPeriod));
    set(49, TicksText(k->GateStart));
    set(50, TicksText(k->GateEnd));
    set(51, Flag(k->PTenabled));
  } else if (const auto* k = dynamic_cast<const TpxSGOSL*>(&c)) {
    set(21, PowerText(k->LightPower));
    set(16, Int(k->ChnOn));
    set(17, Int(k->ChnOff));
    set(15, Int(k->Delay));
    set(35, FloatText(k->PhTime));
    set(13, Int(Ctx.Vars.nXCoordinate));
    set(14, Int(Ctx.Vars.nYCoordinate));
  } else if (const auto* k = dynamic_cast<const TpxSGLMOSL*>(&c)) {
    set(21, PowerText(k->LightPower));
    set(35, FloatText(k->PhTime));
    set(13, Int(Ctx.Vars.nXCoordinate));
    set(14, Int(Ctx.Vars.nYCoordinate));
  } else if (const auto* k = dynamic_cast<const TpxTOL*>(&c)) {
    set(21, PowerText(k->LightPower));
    set(16, Int(k->ChnOn));
    set(17, Int(k->ChnOff));
    set(15, Int(k->Delay));
  } else if (const auto* k = dynamic_cast<const TpxTRPOSL*>(&c)) {
    set(21, PowerText(k->LightPower));
    set(16, Int(k->ChnOn));
    set(17, Int(k->ChnOff));
    set(15, Int(k->Delay));
    set(35, FloatText(k->PhTime));
  } else if (const auto* k = dynamic_cast<const TpxRampOSL*>(&c)) {
    set(21, PowerText(k->LightPower));
    set(35, FloatText(k->PhTime));
    set(11, FloatText(k->HeatRate));
    set(10, FloatText(k->Rate));
    set(9, QStringLiteral("0"));
  } else if (const auto* k = dynamic_cast<const TpxUserDef*>(&c)) {
    set(35, FloatText(k->PhTime));
    set(17, Int(k->ChnOff));
    set(15, Int(k->Delay));
    set(21, PowerText(k->LightPower));
  } else if (const auto* k = dynamic_cast<const TpxRL*>(&c)) {
    set(35, FloatText(k->PhTime));
    set(17, Int(k->ChnOff));
    set(15, Int(k->Delay));
  } else if (const auto* k = dynamic_cast<const TpxXRF*>(&c)) {
    set(58, FloatText(k->XrayCurrent));
    set(57, FloatText(k->HighVoltage));
    set(56, Int(k->AcqTime));
    set(59, FloatText(Ctx.XRFDeadTimeRatio ? Ctx.XRFDeadTimeRatio() : 0.0));
  }
}
