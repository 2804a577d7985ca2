#pragma once
// The sequence engine of the controller link: the checks before a run (`InitialiseSequence`),
// one step of a run (`RunCurrentCommand`) and the run loop (`RunSequence`, `Stop`, `Pause`,
// `Resume`). It works on one `TIn_Ctr` (the link's fields hold the run's position, the stop and
// fatal flags and the curves) and keeps the run's own state here: the run's variables
// (`TRunVariables`, runner/run_state.h: run and set, the attachments' folder, the single-grain
// finds, ...) for its life, the state of one run while it runs.
//
// Everything runs on the user-interface thread: the link's waits process events, and that is how
// `Stop`, `Pause` and `Resume` reach a run in progress.
//
// The reader's attachments are reached through `TRunDevices`, whose defaults use the program's
// attachment windows and settings; tests replace single hooks.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

#include "runner/start_window_state.h"

class TDataFile;
class TIn_Ctr;
class TpxSeqClass;
class TRunDisplay;
class TpxSeqOptions;
class QImage;
class QStatusBar;
class TGGraph;
struct TRunVariables;

struct TRunDevices {
  // The focus position for a wavelength and sample height; true when it had to be clamped into
  // the focusing range (`pos` receives the position used).
  std::function<bool(int wl, int& pos, float height)> FocusPositionWarning;
  // Opens the photon timer of `model` (1 MCS 9353, 2 TimeHarp 260); false when it is not there.
  // `baseResolutionPs` is the board's base resolution when the model reports one, else 0.
  std::function<bool(int model, int& baseResolutionPs)> PhotonTimerInstalled;
  // Shows and hides the sample-camera set-up window; whether the camera connected.
  std::function<bool()> SampleCameraConnected;
  // Gets the spectrometer services and starts the camera cooling; throws on failure.
  std::function<void()> StartSpectrometer;
  // The run queue suppresses questions (a queued run).
  std::function<bool()> NoQuestions;
  // The number of sequences waiting in the run queue.
  std::function<int()> NofPending;

  // ---- The windows of a run (unset: nothing is shown) ----
  // Places and shows the curve window and the attachment windows the sequence uses (side
  // windows: single grain, EMCCD, spectrometer; the photon timer; XRF) and empties its images.
  std::function<void(bool sideWindows, bool photonTimer, bool xrf, bool singleGrain, bool emccd,
                     bool spectrometer)>
      ShowRunWindows;
  // Image k (1..4) of the curve window for the live curves; null: the curves are kept only.
  std::function<QImage*(int k)> RunImage;
  // The repaint of image k after a live curve changed it.
  std::function<void(int k)> RunImageChanged;
  // The curve window's caption.
  std::function<void(const QString& caption)> RunCaption;
  // Hides the run's windows; `usedSpectrometer`: the sequence used the spectrometer (its camera's
  // cooler goes off unless it was on before the run).
  std::function<void(bool usedSpectrometer)> HideRunWindows;
  // The XRF window's spectrum file name.
  std::function<void(const QString& name)> SetMcaFileName;
  // Photon timer of `model` (1 MCS 9353: `target` a folder to start, a file to stop; 2 TimeHarp
  // 260: `target` the record file to start, empty to stop). Each returns why the records could
  // not be written (their file cannot be made, written or saved); empty when all is well.
  std::function<QString(int model, const QString& target)> StartPhotonTimer;
  std::function<QString(int model, const QString& target)> StopPhotonTimer;
  std::function<void(int model)> ClosePhotonTimer;
  // Aborts an EMCCD acquisition still running at the end of a run.
  std::function<void()> AbortEMCCD;
  // Closes the EMCCD camera, when it is open, at the end of a run whose lines opened it and were
  // stopped before they closed it.
  std::function<void()> CloseEMCCD;
  // Aborts a spectrometer acquisition the run started and did not save (a stop in between).
  std::function<void()> AbortSpectrometer;
  // The sequence-options window on `options`, modal; true when it closed with OK.
  std::function<bool(TpxSeqOptions& options)> EditSequenceOptions;
  // Locates single-grain disc `disc` for "#FD" and records it in the disc table (with the working
  // distortions); unset: the program's own disc locator.
  std::function<bool(TIn_Ctr& ctr, int disc, QChar light, TGGraph* graph, QStatusBar* status)>
      ConfirmDisc;

  // The program's own attachments.
  static TRunDevices Program();
};

// How the last `RunSequence` ended and what it left, for its caller's closing summary.
struct TRunOutcome {
  bool bStarted = false;  // false: refused before the reader was touched (`sRefusal` says why)
  QString sRefusal;
  QString sDataFile;      // the data file's full path
  QString sDataDir;       // the attachments' folder, when the run made one
  int nRecords = 0;       // records the run stored
  int nWritten = 0;       // of them, in the data file (as it holds them at the end)
  int nUnwritten = 0;     // of them, not in the data file
  int nRescued = 0;       // of those, in a rescue file
  int nLost = 0;          // of those, nowhere
  QStringList RescueFiles;  // the rescue files of the run
  QString sRescueFile;    // the same, joined by ", " (empty: none)
};

class TSequenceEngine {
public:
  explicit TSequenceEngine(TIn_Ctr& link);
  ~TSequenceEngine();
  TSequenceEngine(const TSequenceEngine&) = delete;
  TSequenceEngine& operator=(const TSequenceEngine&) = delete;

  // ---- Initialisation and pre-run checks ----
  // Checks the sequence against the reader's configuration and then the reader itself, filling
  // the start window, and ends with its countdown. True when the start was confirmed (or the
  // countdown ran out). Every refusal (and an exception from any check) shows its message,
  // disconnects the link and hides the start window.
  bool InitialiseSequence(TpxSeqClass& Seq);
  // The first TL or OSL cell on an EMCCD detector unit whose focus position had to be clamped.
  bool OutsideFocusRange(TpxSeqClass& Seq, int& RunNo, int& SetNo, int& FocPos);

  // The run-time format of the start window and the run header ("%2d days %2d hrs %2d mins").
  static QString RunTimeText(int seconds);
  // An estimated run time with its margin of a tenth (T + T div 10), held at the largest 32-bit
  // number of seconds rather than wrapping round.
  static int RunTimeWithMargin(int seconds);

  // ---- The run ----
  // Runs a sequence that `InitialiseSequence` accepted (nothing happens without it, nor inside a
  // running one): the data file `dataFileName` (normalised to ".binx"; an older file of that name
  // is kept under a backup name), the run header, the initialisation cell, every (cell, position)
  // step, pause and stop between steps, the finalisation cell and the end-of-run summaries.
  // `display` shows the run; `Duration` is the estimated run time in seconds. Returns when the
  // run has ended; the reader is left safe and the link disconnected.
  void RunSequence(TpxSeqClass& Seq, const QString& dataFileName, TRunDisplay& display,
                   int Duration);
  // The controls of a running sequence (they only set flags the run observes).
  void Stop();
  void Pause();
  void Resume();
  // The sequence-options window on the sequence's options; OK keeps the edits.
  void ChangeSequenceOptions(TpxSeqClass& Seq);
  // True while `RunSequence` runs.
  bool Running() const { return bRunning; }
  // How the last run ended (set by `RunSequence`; the stop and fatal flags are on the link).
  const TRunOutcome& LastRun() const { return Outcome; }
  // One step of a run: the sequence's current cell at the link's position, its preparation,
  // the photon timer around it and every line through the sender. Only inside `RunSequence`.
  void RunCurrentCommand();

  // The data file name of a run: ".binx" appended without an extension, any other extension
  // replaced by ".binx" (compared in lower case; ".BINX" stays as it is).
  static QString RunDataFileName(const QString& name);
  // The estimated end of a run of `Duration` seconds after `done` of its `total` steps.
  static QDateTime EstimatedEnd(const QDateTime& now, int Duration, int total, int done);
  // The backup name for an existing data file `name` ("run5.binx" becomes "run5.bak1.binx", the
  // first number taken neither by a file nor by a folder "run5.bak<n>"), so no older backup is
  // replaced; the run's attachments' folder is kept under the same number.
  static QString BackupName(const QString& name);

  // ---- State ----
  TIn_Ctr& Ctr;
  // The run's variables: set by the checks and the run, read by the run's lines and by the
  // summaries at its end; they keep their values after the run.
  TRunVariables& Vars() { return *pVars; }
  const TRunVariables& Vars() const { return *pVars; }
  TStartWindowState StartWindow;
  // What the last checks found the sequence to use; the start window shows it.
  TStartOptions StartOptions;
  TRunDevices Devices;

  bool bSequenceInitialised = false;
  bool bPause = false;
  int DarkCount = 0;
  int CalibLED = 0;
  std::array<QString, 3> DetDarkCountS{QString(), QStringLiteral("-"), QStringLiteral("-")};
  QString PQext;
  // The detector positions the sequence uses (entry 0 position 1, as the detector check marks
  // them).
  std::array<bool, 3> DetInUse{};
  // The command file's version and revision, read by the checks.
  int nCmdVersion = 0, nCmdRevision = 0;

private:
  // The checks before a run, one step a member, on the state the steps share.
  class TStartCheck;
  bool Checks(TpxSeqClass& Seq);
  bool bRunning = false;
  TRunOutcome Outcome;
  std::unique_ptr<TRunVariables> pVars;

  // The run's own state, from the start of `RunSequence` to its end.
  struct TRunState;
  std::unique_ptr<TRunState> Run;
  void StartRun(TpxSeqClass& Seq, TRunDisplay& display, int Duration);
  void MainLoop(TpxSeqClass& Seq, TRunDisplay& display, int Duration);
  // The end of a run, one step a member, on the state the steps share.
  class TRunEnd;
  void EndRun(TpxSeqClass& Seq, TRunDisplay& display);
  void RunLines();
  void FatalError(const QString& text);
  // The controller restarted or lost its state (`TIn_Ctr::bReaderLost`) during `during` (the
  // cell and position, or the pause after it): the run's fatal error says so, once, followed by
  // the report of the last two lines.
  void ReaderLostReport(const QString& during);
  // "\"OSL\" (Run 5, Set 1) at position 3", the current cell's.
  QString CurrentCellText() const;
  // Before `word` (a line's mnemonic) goes out: when it measures with the lift the run put up,
  // switches off the beta source the run switched on, or the heater the run set to a
  // temperature, one status read shows whether the reader is still so; a reader that is not lost
  // its state (`TIn_Ctr::ReaderLostState`). Afterwards `Noted` keeps what the line set.
  void CheckReaderAsSet(const QString& word, const QString& line);
  void NoteReaderSet(const QString& word, const QString& line);
  void RunHeader(TpxSeqClass& Seq);
  void Write(const QString& line);
  // Switches the reader to its safe state and disconnects; the lines that may not have reached
  // the reader (a link already known lost that did not answer again), else none.
  QStringList LeaveReaderSafe(TpxSeqClass& Seq);
  // The lines that switch the reader off at the end of a run (the lift is lowered after them).
  QStringList SafeLines(TpxSeqClass& Seq);
  // With a reader that answers: the lift down once the moves sent are done, and the error codes
  // it holds read (and shown).
  void LowerLiftAndReadErrors();
  bool Refuse();
  bool ReaderFailed();
};
