#pragma once
// `TpxSeqClass`: a measurement sequence, a grid of up to 100 runs (rows) by 100 sets (columns).
// Each set column may have set options (the sample positions it applies to); each cell holds one
// cell operation. The sequence reads and writes itself as a sequence file (".SEQ") through the
// section store, walks its cells sample by sample for the runner, answers the runner's pre-run
// questions and estimates its running time.
//
// Two walk orders: with the option Run1 off, cells outer (run by run, set by set, each cell over
// all its positions); with Run1 on, samples outer (set by set, each position through all runs of
// the set). Run and set 0/0 is the initialisation cell, 101/101 the finalisation cell, -1/-1 the
// end of the walk.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

#include "model/cells/dia_class.h"
#include "model/cells/initialise.h"
#include "model/sequence/seq_options.h"
#include "model/store/file_stamp.h"

constexpr int kMaxRuns = 100;
constexpr int kMaxSets = 100;

class TpxSeqClass : public TpxDiaClass {
public:
  TpxSeqClass();
  ~TpxSeqClass() override;
  TpxSeqClass(const TpxSeqClass&) = delete;
  TpxSeqClass& operator=(const TpxSeqClass&) = delete;

  // The virtual constructor: an empty sequence.
  virtual std::unique_ptr<TpxSeqClass> NewInstance() const;

  int nRun = -1, nSet = -1;
  int ResumeRun = 0, ResumeSet = 0;
  int nSample = -1;
  bool bEOF = true;
  bool tempbFlowFromPrevious = false;
  std::array<float, kSamplePositions + 1> fLastDose{};
  std::array<QDateTime, kSamplePositions + 1> fLastDoseTime{};
  std::array<uint8_t, kSamplePositions + 1> byLastDoseType{};
  std::array<float, kSamplePositions + 1> fLastTemp{};
  std::array<float, kSamplePositions + 1> fLastTime{};
  std::unique_ptr<TpxInitialise> coInitialise;
  std::unique_ptr<TpxFinalise> coFinalise;
  QString SEQFile;
  bool Changed = false;
  std::array<bool, kSamplePositions + 1> SampleLost{};
  std::unique_ptr<TpxSeqOptions> SeqOptions;

  // What the last ReadFromFile skipped (set and cell names out of range, unknown kinds).
  QStringList ReadWarnings;
  // What of the file the last ReadFromFile could not use as it is written, one text each: a
  // sample interval with an error (its set selects no position), a cell count that is no number
  // or disagrees with the cell list, a listed set or cell without its section, a section header
  // without its "]". The grid holds what could be read; a run of it would not be the file's.
  QStringList ReadProblems;
  // Why the last ReadFromFile gave false: the file is empty, is not a sequence file (which line,
  // or no [Sequence] section), has a version that cannot be read, or could not be read at all.
  QString ReadError;

  // ---- the grid (Obj) ----
  // Row 0 holds the set options, rows 1..100 the cells; outside the grid: nullptr.
  TpxDiaClass* Obj(int run, int set) const;
  TpxCO* Cell(int run, int set) const;
  TpxSetOptions* SetOptions(int set) const;
  // Puts an object into the grid (the sequence owns it; a previous one is freed). Positions
  // outside the grid are refused with ERangeError.
  void SetCell(int run, int set, std::unique_ptr<TpxCO> co);
  void SetSetOptions(int set, std::unique_ptr<TpxSetOptions> options);
  // Frees every object of rows 0..100.
  void ClearGrid();

  // ---- file ----
  // Reads SEQFile. False (after a message for a file that cannot be read) when the version is
  // not 2 or 3 or the file cannot be read; the grid is then empty.
  bool ReadFromFile();
  // Writes SEQFile (atomically); EInOutError when it cannot be written.
  void WriteToFile();

  // ---- walk ----
  bool EoF() const { return bEOF; }
  TpxCO* CurrentCo() const;
  int CurrentSample() const { return nSample; }
  int CurrentRun() const { return nRun; }
  int CurrentSet() const { return nSet; }
  float LastDose() const;
  QDateTime LastDoseTime() const;
  void SetLastDoseTime(const QDateTime& t);
  uint8_t LastDoseType() const;
  float LastPreheatTemperature() const;
  float LastPreheatTime() const;

  void InitialiseInstrument();
  void ReInitialiseInstrument(int Mode);
  void FinaliseInstrument();
  void First();
  void NextSample();
  void NextCommand();
  bool NextOperationIsADifferentCell();

  // ---- checks ----
  bool InValidSequence(int& Run, int& Set) const;
  bool FiltersAvailable(int& Run, int& Set) const;
  bool LFDcombsAllowed(int& Run, int& Set) const;
  // Positions 1..3 of the detectors the sequence uses are marked in entries 0..2.
  bool DetectorsAvailable(std::array<bool, 3>& Used) const;
  static int GetFlt1Pos(int ID);
  static int GetFlt2Pos(int ID);
  static int GetDetPos(int ID);
  static bool LFDcombAllowed(int LightSource, int Flt1, int Flt2, int DUnit);

  // ---- counts and queries ----
  int NumberOfCellOperations() const;
  int NumberOfSamplesInSet(int Set) const;
  bool SeqNotEmpty() const;
  int TimeToRunSequence();
  bool UsesTLwithZeroChannels();
  bool UsesNonIRLightSource() const;
  bool UsesBlueLEDs() const;
  bool UsesGreenStimulation() const;
  bool UsesContinuousWave() const;
  bool UsesLamp(int Run, int Set) const;
  bool UsesPhotonTimer() const;
  // TL, OSL and TOL cells on a camera (100..199) or spectrometer (200..254) detection unit.
  bool UsesEMCCD() const;
  bool UsesSpectrometer() const;
  // A raw-lines cell or a user-defined command with an attachment line ("%...").
  bool UsesAttachmentLines() const;
  // The run needs the attachments' folder for files of its own: an XRF, photograph, camera or
  // spectrometer cell, or attachment lines.
  bool UsesDataFolder() const;
  bool UsesBleachingUnit() const;
  bool UsesXRF() const;
  bool UsesPhoto() const;
  bool UsesPOSL() const;
  bool UsesCPOSL() const;
  bool UsesSGLL() const;
  bool UsesIrradiator(int IrrType) const;
  bool UsesTempAbove(float Limit) const;

private:
  bool Run1() const { return SeqOptions->Run1; }
  // The next position after `after` that set column `set` selects and that is not lost; -1.
  int NextPosition(int set, int after) const;
  void ClearPositionArrays();
  void RecordPosition();
  void EndWalk();
  void NextCommandCellsOuter();
  void NextCellWithPositions();
  void NextCommandSamplesOuter();

  std::array<std::unique_ptr<TpxSetOptions>, kMaxSets + 1> Sets;
  std::array<std::array<std::unique_ptr<TpxCO>, kMaxSets + 1>, kMaxRuns + 1> Cells;

  // The file the last WriteToFile left: its text up to the sequence's own sections (the file's
  // other sections and the sequence options) and what the system said of the file then. While
  // the file is still that one and begins with that text, the next write takes the other
  // sections from it instead of reading the whole file again.
  struct TWritten {
    QString sPath;
    QByteArray Head;
    TFileStamp Stamp;
  };
  TWritten Written;
  // Whether SEQFile is still the file that `Written` describes.
  bool WrittenStillThere() const;
};
