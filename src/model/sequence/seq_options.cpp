/*
 * Loads and saves the sequence-wide options and the sample positions of a set as keys of a
 * section. New sequence options start from the global UserInfo, while TFRead takes its values from
 * the file or from fixed fallbacks. TFWrite asks SequenceSetup for the dead-time values, so those
 * keys follow the configuration at the moment of saving, not what was read before. For a set only
 * the interval text is stored, and TFRead rebuilds SampleSet from it with GetInterval.
 */
#include "model/sequence/seq_options.h"

#include "model/store/section.h"
#include "model/sequence/seq_setup.h"
#include "model/sequence/user_info.h"
#include "platform/numfmt.h"

namespace {
QString SampleKey(int i) { return QStringLiteral("Sample") + QString::number(i); }
}  // namespace

// The defaults are copied once, so a later change to UserInfo does not reach options that already
// exist.
TpxSeqOptions::TpxSeqOptions() {
  ID = pxKind::SeqOptions;
  for (int i = 1; i <= kSamplePositions; ++i) SampleNames[size_t(i)].SetText(SampleKey(i));
  Name = QStringLiteral("untitled");
  XRayWarmUp = UserInfo.DefXrayWarmup;
  LampWarmup = UserInfo.DefLampWarmup;
  NitrogenPurge = UserInfo.DefNitrogenPurge;
  RaiseLiftTemp = UserInfo.DefRaiseLiftTemp;
  Run1 = UserInfo.DefRun1;
  Vacuum = UserInfo.DefVacuum;
  ShowNitrogenUse = UserInfo.DefShowNitrogenUse;
  AutomaticDose = UserInfo.DefAutomaticDose;
  LogFile = UserInfo.DefLogFile;
  ExtendedLog = UserInfo.DefExtendedLog;
  BGCountTime = UserInfo.DefBGCountTime;
  DefDet = UserInfo.DefDet;
  DefFlt1 = UserInfo.DefFlt1;
  DefFlt2 = UserInfo.DefFlt2;
}

// A missing key takes the fixed value given here, not the user's default: without "WarmUp" the
// lamp time is 120 whatever UserInfo holds. Name and the sample names then become empty instead of
// "untitled" and "Sample1". Some keys differ from their fields (LampWarmup is "WarmUp",
// BGCountTime is "BGTime"), so a key changed here must change in TFWrite too.
void TpxSeqOptions::TFRead(TpxSection& f, const QString& s) {
  Name = f.ReadString(s, "Name", QString());
  LampWarmup = f.ReadInteger(s, "WarmUp", 120);
  XRayWarmUp = f.ReadInteger(s, "XRayWarmUp", 20);
  NitrogenPurge = f.ReadInteger(s, "NitrogenPurge", 30);
  RaiseLiftTemp = f.ReadInteger(s, "RaiseLiftTemp", 60);
  Run1 = f.ReadBool(s, "Run1", false);
  Vacuum = f.ReadBool(s, "Vacuum", false);
  SeqCopy = true;
  LogFile = f.ReadBool(s, "LogFile", false);
  ExtendedLog = f.ReadBool(s, "ExtendedLog", false);
  SaveRD = f.ReadBool(s, "SaveRD", false);
  ShowNitrogenUse = f.ReadBool(s, "ShowNitrogenUse", true);
  AutomaticDose = f.ReadBool(s, "AutomaticDose", false);
  ErrorTrapping = true;
  DefaultComment = f.ReadString(s, "DefaultComment", QString());
  BGCountTime = f.ReadInteger(s, "BGTime", 1);
  EchoCommands = false;
  SECfile = f.ReadBool(s, "SECfile", false);
  DTcorrUsed = f.ReadBool(s, "DTcorrUsed", false);
  DefDet = f.ReadInteger(s, "DefDetector", 1);
  DefFlt1 = f.ReadInteger(s, "DefFilter1", 0);
  DefFlt2 = f.ReadInteger(s, "DefFilter2", 0);
  for (int i = 1; i <= kSamplePositions; ++i)
    SampleNames[size_t(i)].SetText(f.ReadString(s, SampleKey(i), QString()));
}

void TpxSeqOptions::TFWrite(TKeyWriter& f, const QString& s) {
  // Fetched once, so that the flag and both dead times come from the same configuration.
  const TSequenceSetup setup = SequenceSetup();
  f.WriteString(s, "Name", Name);
  f.WriteInteger(s, "WarmUp", LampWarmup);
  f.WriteInteger(s, "XRayWarmUp", XRayWarmUp);
  f.WriteInteger(s, "NitrogenPurge", NitrogenPurge);
  f.WriteInteger(s, "RaiseLiftTemp", RaiseLiftTemp);
  f.WriteBool(s, "Run1", Run1);
  f.WriteBool(s, "Vacuum", Vacuum);
  f.WriteBool(s, "SeqCopy", SeqCopy);
  f.WriteBool(s, "LogFile", LogFile);
  f.WriteBool(s, "ExtendedLog", ExtendedLog);
  f.WriteBool(s, "SaveRD", SaveRD);
  f.WriteBool(s, "ShowNitrogenUse", ShowNitrogenUse);
  f.WriteBool(s, "AutomaticDose", AutomaticDose);
  f.WriteBool(s, "ErrorTrapping", ErrorTrapping);
  f.WriteString(s, "DefaultComment", DefaultComment);
  f.WriteInteger(s, "BGTime", BGCountTime);
  f.WriteBool(s, "EchoCommands", EchoCommands);
  f.WriteBool(s, "SECfile", SECfile);
  f.WriteBool(s, "DTcorrUsed", setup.bDTCorrection);
  f.WriteString(s, "DT1used", Format("%10.3e", {double(setup.fDeadTime[1])}));
  f.WriteString(s, "DT2used", Format("%10.3e", {double(setup.fDeadTime[2])}));
  f.WriteInteger(s, "DefDetector", DefDet);
  f.WriteInteger(s, "DefFilter1", DefFlt1);
  f.WriteInteger(s, "DefFilter2", DefFlt2);
  for (int i = 1; i <= kSamplePositions; ++i)
    f.WriteString(s, SampleKey(i), SampleNames[size_t(i)].Text());
}

// ---------------------------------------------------------------------------------------------

TpxSetOptions::TpxSetOptions() { ID = pxKind::SetOptions; }

void TpxSetOptions::TFRead(TpxSection& f, const QString& s) {
  SampleInterval = f.ReadString(s, "SampleInterval", QString());
  ClearSet();
  // The first call only checks, because GetInterval marks positions while it parses: "1-3,2" would
  // leave 1 to 3 selected before the 2 is refused.
  if (GetInterval(SampleInterval, false).isEmpty()) GetInterval(SampleInterval, true);
}

void TpxSetOptions::TFWrite(TKeyWriter& f, const QString& s) {
  f.WriteString(s, "SampleInterval", SampleInterval);
}

namespace {

// The leading decimal digits of text as a number (0 without digits), removed from text. Numbers
// too large for any position saturate, so they stay out of range.
int TakeNumber(QString& text) {
  qsizetype n = 0;
  long long value = 0;
  // isDigit also accepts digits of other scripts, for which subtracting '0' gives no digit value;
  // the limit of 128 keeps them out.
  while (n < text.size() && text.at(n).isDigit() && text.at(n).unicode() < 128) {
    value = qMin(value * 10 + (text.at(n).unicode() - '0'), 1000000LL);
    ++n;
  }
  // Without leading digits nothing is removed and the result is 0, which GetInterval refuses as
  // below 1.
  text.remove(0, n);
  return int(value);
}

}  // namespace

// Consumes the text from the left, one number or range per pass, with previous holding the highest
// position so far. For "1-3,5" the first pass marks 1, then 2 and 3, and sets previous to 3; the
// second takes 5, finds the text empty and stops. An empty text and a trailing comma are accepted.
QString TpxSetOptions::GetInterval(const QString& Interval, bool bDoIt) {
  QString text = Interval;
  // Spaces go before any parsing, so "1 2" is read as 12.
  text.remove(u' ');
  int previous = 0;
  while (!text.isEmpty()) {
    const int p = TakeNumber(text);
    if (p < 1 || p > kSamplePositions)
      return "Sample numbers must lie in the range from 1 to " + QString::number(kSamplePositions) +
             ".";
    if (p <= previous)
      return "values should be ascending. " + QString::number(p) + " is less than " +
             QString::number(previous);
    if (bDoIt) SampleSet[size_t(p)] = true;
    previous = p;
    if (text.isEmpty()) break;
    const QChar c = text.at(0);
    text.remove(0, 1);
    if (c == u'-') {
      // A missing upper end, as in "4-", gives 0 and is refused by the range check.
      const int q = TakeNumber(text);
      if (q < 1 || q > kSamplePositions) return "value out of range or value expected";
      if (q < p) return "An interval is Low-High. Not " + QString::number(p) + "-" + QString::number(q);
      // A range needs two different ends: "5-5" is refused, and a single position is written "5".
      if (q == p)
        return "values should be ascending. " + QString::number(q) + " is not greater than " +
               QString::number(p);
      // Position p was marked above, so the loop starts one past it.
      if (bDoIt)
        for (int i = p + 1; i <= q; ++i) SampleSet[size_t(i)] = true;
      previous = q;
      if (text.isEmpty()) break;
      // Only a comma may follow a range, so "1-3-5" stops at the second hyphen.
      if (text.at(0) != u',') return "Unexpected value: " + QString(text.at(0));
      text.remove(0, 1);
    } else if (c != u',') {
      return "Unexpected value: " + QString(c);
    }
  }
  return QString();
}

void TpxSetOptions::Assign(const TpxSetOptions& Source) {
  SampleInterval = Source.SampleInterval;
  // The selection is copied as it stands, without parsing the interval again.
  SampleSet = Source.SampleSet;
  Name = Source.Name;
}

int TpxSetOptions::Count() const {
  int n = 0;
  for (int i = 1; i <= kSamplePositions; ++i) n += SampleSet[size_t(i)] ? 1 : 0;
  return n;
}
