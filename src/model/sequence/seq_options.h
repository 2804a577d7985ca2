#pragma once
// The options of a measurement sequence as a whole (`TpxSeqOptions`, kept in the [Sequence]
// section of the sequence file) and of one set column (`TpxSetOptions`: the sample positions the
// set applies to, given as an interval text such as "1-10,12").
#include <QString>
#include <array>
#include <cstdint>

#include "model/catalogue/datadefs.h"
#include "link/sample_positions.h"
#include "model/cells/dia_class.h"

// The 48 sample names; entry 0 is unused.
using TpxSampleNames = std::array<String20, kSamplePositions + 1>;

class TpxSeqOptions : public TpxDiaClass {
public:
  // Kind 1 with the current user's defaults (`UserInfo`), the name "untitled" and the sample
  // names "Sample1" .. "Sample48".
  TpxSeqOptions();

  TpxSampleNames SampleNames;
  QString Name;
  int XRayWarmUp = 20;
  int LampWarmup = 120;
  int NitrogenPurge = 30;
  int RaiseLiftTemp = 60;
  bool Run1 = false;
  bool Vacuum = false;
  bool SeqCopy = true;
  bool ShowNitrogenUse = true;
  bool AutomaticDose = false;
  bool ErrorTrapping = true;
  bool LogFile = false;
  bool ExtendedLog = false;
  int BGCountTime = 1;
  QString DefaultComment;
  bool EchoCommands = false;
  bool SECfile = false;
  bool DTcorrUsed = false;
  float DTused = 0;
  bool SaveRD = false;
  int DefDet = 1;
  int DefFlt1 = 0;
  int DefFlt2 = 0;
  uint8_t SpikeFlt = 0;   // not in the file
  int DefFocWL = 0;       // not in the file
  float DefFocHeight = 0; // not in the file

  // The keys of section sSec with the defaults of a file that lacks them; "SeqCopy" and
  // "ErrorTrapping" become true and "EchoCommands" false whatever the file says.
  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  // "Name", "WarmUp", "XRayWarmUp", "NitrogenPurge", "RaiseLiftTemp", "Run1", "Vacuum",
  // "SeqCopy", "LogFile", "ExtendedLog", "SaveRD", "ShowNitrogenUse", "AutomaticDose",
  // "ErrorTrapping", "DefaultComment", "BGTime", "EchoCommands", "SECfile", then the reader's
  // dead-time correction at the moment of writing ("DTcorrUsed", "DT1used", "DT2used"),
  // "DefDetector", "DefFilter1", "DefFilter2" and "Sample1" .. "Sample48".
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
};

class TpxSetOptions : public TpxDiaClass {
public:
  TpxSetOptions();  // kind 2, empty interval, nothing selected

  QString SampleInterval;  // as typed
  QString Name;
  std::array<bool, kSamplePositions + 1> SampleSet{};  // positions 1..48

  // "SampleInterval"; the positions it selects, none when it has an error.
  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;

  // Checks an interval text (spaces are ignored) and, with bDoIt, adds the positions it names to
  // SampleSet (callers clear it first). The error text, empty when the interval is good.
  QString GetInterval(const QString& Interval, bool bDoIt);
  void Assign(const TpxSetOptions& Source);

  int Count() const;  // selected positions
  void ClearSet() { SampleSet.fill(false); }
};
