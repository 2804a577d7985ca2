#pragma once
// The run's data: the owner of the "#DATA", "#SAVE", "#APPEND", "#WRITE" and curve-arithmetic
// lines. Curve A and the current cell's settings become one record of the run's data file; the
// three curves of the link are combined or exchanged; the data file is written or appended.
//
// What the run engine sets before a cell's lines go out is in `TRunContext` (the data file, the
// current cell operation, the sequence name, the last dose time) and in the run's variables it
// reaches (run, set, spike removal, grain position, spectrum range: runner/run_state.h); what the
// link's sender and parser use too (position, grain, curve number, measurement time, detection
// unit, curves) is on the link.
//
// Nothing here stops an unattended run with a box. A record the data file cannot take (a full or
// failing disk, a file another program changed) is shown on the run display and listed as a minor
// error when it happens, and goes at once to the run's rescue file ("<stem>.rescue.binx", beside
// the data file, else in the user's data folder, else in the temporary folder); so does a record
// the data file no longer holds. When the rescue file cannot take it either, the run stops as a
// failure (the end of the run leaves the reader safe) rather than measuring on with nowhere to
// keep what it measures.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "link/pseudo_lines.h"

class TDataFile;
class TpxCO;
class TpxCommand;
class TIn_Ctr;
struct TRunVariables;

struct TRunContext {
  explicit TRunContext(TRunVariables& vars) : Vars(vars) {}
  TRunVariables& Vars;                // the run's variables (runner/run_state.h; not owned)
  TDataFile* dtData = nullptr;        // the run's data file (not owned)
  const TpxCO* coCommand = nullptr;   // the current cell operation (not owned)
  QString coSequenceName;
  QDateTime tLastDoseTime;            // last irradiation of this position; invalid: none
  // The XRF attachment's dead time in per cent of the last spectrum (field 59 of an XRF record);
  // unset: 0.
  std::function<double()> XRFDeadTimeRatio;
};

class TRunData : public TRunDataLines {
public:
  explicit TRunData(TRunContext& context);

  // ---- The lines ----
  // `Download` (nCrtData points, dead-time correction allowed) into curve 1, 2 or 3.
  bool Download(TIn_Ctr& ctr, int curve) override;
  void AddRecord(TIn_Ctr& ctr, bool headerOnly) override;
  void AppendRecords(TIn_Ctr& ctr) override { AppendFile(ctr); }
  void WriteDataFile(TIn_Ctr& ctr) override { WriteFile(ctr); }
  void CurveArithmetic(TIn_Ctr& ctr, TCurveOp op) override;

  // ---- The operations ----
  // B behind A; refused ("Concat out of range") when A + B exceeds 9,998 points.
  static void ConCat(TIn_Ctr& ctr);
  // Exchange two curves over the longer of their lengths, and the lengths.
  static void SwapAB(TIn_Ctr& ctr) { Swap(ctr, 1, 2); }
  static void SwapAC(TIn_Ctr& ctr) { Swap(ctr, 1, 3); }
  static void SwapBC(TIn_Ctr& ctr) { Swap(ctr, 2, 3); }
  // Mode 1: A := A - B; mode 2: A := B - A; refused for curves of different length.
  static void Substract(TIn_Ctr& ctr, int mode);
  // The whole data file written to its own name, version 8 (temporary file, then renamed).
  bool WriteFile(TIn_Ctr& ctr);
  // The records not yet written appended to the data file, version 8; why not in `why`.
  bool AppendFile(TIn_Ctr& ctr, QString* why = nullptr);

  // Every record the data file does not hold goes to the rescue file (see above); false when some
  // could not be kept there either (the reasons in `why`).
  bool RescueRecords(TIn_Ctr& ctr, QString* why = nullptr);
  // What the files hold at the end of a run: the data file is checked for the records it counts
  // as its own (those it lost go to the rescue file too).
  struct TStoredCounts {
    int nRecords = 0;   // records the run measured
    int nWritten = 0;   // of them, in the data file
    int nRescued = 0;   // in a rescue file (and not in the data file)
    int nLost = 0;      // nowhere
    QStringList RescueFiles;
    QString sFirstFailure;  // why the data file first could not take a record
    QString sRescueFailure; // why a rescue file could not
  };
  TStoredCounts CheckStored(TIn_Ctr& ctr);
  // The folders a rescue file is tried in, in this order, for the data file `dataFileName`.
  static QStringList RescueFolders(const QString& dataFileName);

  // The name both writes use: the data file's name with the extension ".binx" (in this case),
  // whatever case the name was given in.
  static QString DataFileName(const QString& name);

  // ---- Number forms of the record fields ----
  // Floats in the shortest general form of the user's locale.
  static QString FloatText(double x);
  // The light power: fixed, no decimals, at most two significant digits.
  static QString PowerText(double x);
  // A time in units of 1e-7 s.
  static QString TicksText(double seconds);

private:
  static void Swap(TIn_Ctr& ctr, int a, int b);
  // One record of curve A (despiked first when `despike`), its curve number raised by 10 times
  // `offset`.
  void AddRec(TIn_Ctr& ctr, bool headerOnly, bool despike, int offset);
  void CommandFields(TIn_Ctr& ctr, const TpxCommand& c, class TFileRecord& h, int offset);

  TRunContext& Ctx;
  // The rescue files of the run: the last one takes what comes; one that failed is not used again.
  struct TRescue;
  std::vector<std::unique_ptr<TRescue>> Rescues;
  QString sFirstFailure, sRescueFailure;
  // Records that the data file does not hold and no rescue file keeps.
  std::vector<int> Unkept() const;

public:
  ~TRunData() override;
};
