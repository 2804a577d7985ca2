#pragma once
// The owners of the pseudo-command lines that the command sender `TIn_Ctr::Send` hands on.
//
// `Send` reads a "#" or "%" line's tokens, applies the defaults and calls the owner of that line
// with the values. Each owner implements only its own lines and registers itself on the link:
//
//   ctr.Owners.Register(myXrfLines);     // from now on "%XSPEC" reaches myXrfLines.XSpec
//   ctr.Owners.Unregister(myXrfLines);   // before myXrfLines goes (a no-op when another owner
//                                        // has registered since)
//
// A line whose owner is not registered does nothing and leaves a minor error naming it
// ("No owner for %XSPEC registered: line ignored"); a line whose owner ran counts as handled,
// also when its work failed (the owner reports failures through the fatal error or its own minor
// errors).
//
// The owners: the run's data (curves and records), the run graphs, the run-time waits on the
// controller, the single-grain tools, and one per attachment (XRF, sample camera, EMCCD camera,
// spectrometer). "#RS" and the controller lines belong to the link itself.
#include <QChar>
#include <QString>

class TIn_Ctr;

// Curve arithmetic of the host actions.
enum class TCurveOp { SubAB, SubBA, SwapAB, SwapAC, SwapBC, ConCat };

// "#DATA", "#DATB", "#DATC", "#SAVE", "#APPEND", "#WRITE", "#SUB_AB", "#SUB_BA", "#SWAP",
// "#SWAP_AC", "#SWAP_BC", "#CONCAT".
class TRunDataLines {
public:
  virtual ~TRunDataLines() = default;
  // Downloads `nCrtData` points into curve 1 (A), 2 (B) or 3 (C); the result is `Send`'s result.
  virtual bool Download(TIn_Ctr& ctr, int curve) = 0;
  // Stores curve A as a record (`coCurveNo` already set), or a header-only record.
  virtual void AddRecord(TIn_Ctr& ctr, bool headerOnly) = 0;
  // Appends the records not yet written; writes the whole data file.
  virtual void AppendRecords(TIn_Ctr& ctr) = 0;
  virtual void WriteDataFile(TIn_Ctr& ctr) = 0;
  virtual void CurveArithmetic(TIn_Ctr& ctr, TCurveOp op) = 0;
};

// "#INITGRAPH" points [250]; "#ENDGRAPH" while live plotting is on (`endGraph`); "#GRAPH", and
// "#ENDGRAPH" while it is off (`GraphArea` with storage 1 = curve A).
class TRunGraphLines {
public:
  virtual ~TRunGraphLines() = default;
  virtual void InitGraph(TIn_Ctr& ctr, int points) = 0;
  virtual void endGraph(TIn_Ctr& ctr) = 0;
  virtual void GraphArea(TIn_Ctr& ctr, int storage) = 0;
};

// "#WLT" (1, `nRaiseLiftTemp`), "#RT" (temperature number [1], limit [100]), "#TF", "#RB" and
// "#CB" (byte [3], bit [6], state [0]; state 1 = set, anything else = clear).
class TWaitLines {
public:
  virtual ~TWaitLines() = default;
  virtual void WaitForTemp(TIn_Ctr& ctr, int index, int limit) = 0;
  virtual void Thermal(TIn_Ctr& ctr) = 0;
  virtual void WaitForRS(TIn_Ctr& ctr, int byte, int bit, bool state) = 0;
  virtual void CheckRS(TIn_Ctr& ctr, int byte, int bit, bool state) = 0;
};

// "#FD" light source (first character of the token; a null character when there is none), disc
// number [1]. "#SG" / "#SGLM": `Send` has set `coGrain` (first token [1]); the owner moves to the
// grain of `coPosition` and shows it; `Send` then rewrites the line into "PO <light> <rest>"
// ("#SG") or "OS <light>R <rest>" ("#SGLM") and sends it, also when the move failed (the owner
// records that as a minor error). At a lost position nothing is called and nothing is sent; when
// `MoveToGrain` returns false (the grain has no stage position, or the run stopped) nothing is
// sent either and `nCrtData` is 0.
class TSingleGrainLines {
public:
  virtual ~TSingleGrainLines() = default;
  virtual void FindDisc(TIn_Ctr& ctr, QChar lightSource, int disc) = 0;
  virtual bool MoveToGrain(TIn_Ctr& ctr, const QString& lightToken, bool ramped) = 0;
};

// "%XSPEC" acquisition time [1], data points [1], high voltage [0], current [0], save flag
// [false], spectrum gain [1].
class TXRFLines {
public:
  virtual ~TXRFLines() = default;
  virtual void XSpec(TIn_Ctr& ctr, double acqTime, int points, double highVoltage, double current,
                     bool save, int gain) = 0;
};

// "%CAM".
class TSampleCameraLines {
public:
  virtual ~TSampleCameraLines() = default;
  virtual void Cam(TIn_Ctr& ctr) = 0;
};

// "#ILLUM_IMAGE" and "%EMCCD" (the sub-command with its case kept, and the rest of the line: read
// it with `TIn_Ctr::NextToken`).
class TEMCCDLines {
public:
  virtual ~TEMCCDLines() = default;
  virtual void IllumImage(TIn_Ctr& ctr) = 0;
  virtual void EMCCD(TIn_Ctr& ctr, const QString& sub, QString rest) = 0;
};

// "%SPECT" (the sub-command with its case kept, and the rest of the line).
class TSpectrometerLines {
public:
  virtual ~TSpectrometerLines() = default;
  virtual void Spect(TIn_Ctr& ctr, const QString& sub, QString rest) = 0;
};

// The registered owners of one link (none owned).
struct TPseudoOwners {
  TRunDataLines* RunData = nullptr;
  TRunGraphLines* RunGraphs = nullptr;
  TWaitLines* Waits = nullptr;
  TSingleGrainLines* SingleGrain = nullptr;
  TXRFLines* XRF = nullptr;
  TSampleCameraLines* SampleCamera = nullptr;
  TEMCCDLines* EMCCD = nullptr;
  TSpectrometerLines* Spectrometer = nullptr;

  void Register(TRunDataLines& o) { RunData = &o; }
  void Register(TRunGraphLines& o) { RunGraphs = &o; }
  void Register(TWaitLines& o) { Waits = &o; }
  void Register(TSingleGrainLines& o) { SingleGrain = &o; }
  void Register(TXRFLines& o) { XRF = &o; }
  void Register(TSampleCameraLines& o) { SampleCamera = &o; }
  void Register(TEMCCDLines& o) { EMCCD = &o; }
  void Register(TSpectrometerLines& o) { Spectrometer = &o; }

  // Each clears its slot only while it still holds `o`.
  void Unregister(TRunDataLines& o) { Clear(RunData, &o); }
  void Unregister(TRunGraphLines& o) { Clear(RunGraphs, &o); }
  void Unregister(TWaitLines& o) { Clear(Waits, &o); }
  void Unregister(TSingleGrainLines& o) { Clear(SingleGrain, &o); }
  void Unregister(TXRFLines& o) { Clear(XRF, &o); }
  void Unregister(TSampleCameraLines& o) { Clear(SampleCamera, &o); }
  void Unregister(TEMCCDLines& o) { Clear(EMCCD, &o); }
  void Unregister(TSpectrometerLines& o) { Clear(Spectrometer, &o); }

private:
  template <class T>
  static void Clear(T*& slot, T* o) {
    if (slot == o) slot = nullptr;
  }
};
