#pragma once
// The reader model behind the simulated controller: it takes one received line at a time and the
// model time, changes its state and produces reply lines; timed work (lift and turntable moves,
// heating, counting, data streams, board calibration) advances with `Advance`. It does no input or
// output of its own and holds no lock: `TQuentaSim` serialises every call.
#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "quenta-sim/sample_physics.h"
#include "quenta-sim/sg_stage.h"
#include "quenta-sim/reader_time.h"

namespace quenta {

struct TQuentaSimOptions;

// One line for the controller to send (without CR LF).
struct TOutLine {
  QByteArray bytes;
  QByteArray mnemonic;  // of the command that produced it (faults can aim at one command)
};

using TPointList = std::vector<std::pair<int, int>>;

class TQuentaModel {
public:
  explicit TQuentaModel(const TQuentaSimOptions& options);

  // Handles one received line (without its line end) at model time `now` (seconds).
  void HandleLine(const QByteArray& line, double now, std::vector<TOutLine>& out);
  // Advances timed work to `now`; data lines that fall due are appended.
  void Advance(double now, std::vector<TOutLine>& out);
  // Model time of the next timed event (a data line, the end of a move); nullopt when none.
  std::optional<double> NextEvent() const;
  // A data stream is running: lines are still to come without another command.
  bool Streaming() const { return Stream.has_value(); }

  // ---- Identity and serial line ----
  int nMajorRev = 4;
  int nMinorRev = 51;
  QString sHelloOverride;
  QString sPassword;
  bool bPrivileged = false;
  int nListenBaud = 9600;
  QString HelloReply() const;
  bool RevisionAtLeast(int major, int minor) const;

  // ---- Status ----
  std::array<int, 4> nStatusOverride{{-1, -1, -1, -1}};
  int nError = 0, nFailure = 0;
  bool bErrorSticky = false, bFailureSticky = false;
  double fBusyUntil = 0;       // explicit busy (SetBusy); +inf = until cleared
  int StatusByte(int n, double now) const;
  bool Busy(double now) const;
  void SetError(int code) {
    nError = code;
    bErrorSticky = false;
    ++Refused[sMnemonic];
  }
  // Commands refused (an error code set) by mnemonic (upper case), since the start.
  std::map<QByteArray, int> Refused;

  // ---- Parameters ----
  std::map<int, QString> Params;
  std::map<int, QString> StoredParams;
  int nWrites = 0;
  bool ParamExists(int n) const;

  // ---- Temperatures and counts ----
  std::array<double, 3> fTemp{{0, 22, 22}};  // set point, sample, room
  std::array<QString, 3> sTempReply;
  double fHeatRate = 10;   // °C/s towards the set point while the heater is on
  double fCoolRate = 5;    // °C/s towards room temperature while it is off
  double fRampRate = 0;    // heating rate asked for by "ST t rate" or a TL without data; 0: fHeatRate
  int nBackground = 0;     // the count "RB" returns (last "SB" result)
  double fDarkRate = 20;   // photomultiplier dark counts a second
  double fLedRate = 1e7;   // counts a second of an LED at 100 % power
  double fCalLedRate = 5e4;
  double fDeadTime = 30e-9;
  double fPeak = 5e4;      // with bFixedCurve: peak counts a second of every data stream
  double fDecay = 2.0;     // with bFixedCurve: decay constant of that curve, seconds
  // Data streams measure the aliquot on the lift (sample_physics.h) unless this is set: then every
  // stream gives the same curve of fPeak and fDecay (a Gaussian glow at 325 °C for TL).
  bool bFixedCurve = false;
  std::vector<int> DataValues;  // fixed counts per channel (when not empty)
  std::vector<int> LastData;    // counts of the last stream, channel 1 first
  // Faults of the next data stream (taken over when it starts; "RD" later gives the true lines).
  // Line `nStreamFaultLine` (1 = the first): 'L' its count begins with a letter, 'D' it is not
  // sent, 'G' its characters are scrambled (the index too). After its line `nStallAfter` the
  // stream pauses for `fStallSeconds` of model time.
  int nStreamFaultLine = 0;
  char cStreamFault = 0;
  int nStallAfter = 0;
  double fStallSeconds = 0;

  // ---- Named hardware values (lift, lamp, filter1, ...): see the README ----
  std::map<QString, int> Values;
  // Power ramps of the ramped stimulations ("IR RAMP a b", "LA RAMP a b", "LI RAMP a b") by
  // source, start and end in tenths of a per cent.
  std::map<QByteArray, std::pair<int, int>> Ramps;
  int V(const char* name) const;
  int& V(const char* name);

  // ---- Head driver board ----
  struct TSource {
    int MaxV_FB = 50000, AbsMaxV_led = 60000, AbsMaxV_cur = 40000;
    int LongInt = 300, ShortInt = 20, VThres = 10000;
    int nCalPts = 10;
    int P = 100, I = 10, D = 1, RegStart = 500, RegTres = 50;
    TPointList Stored, Measured, Curve;
  };
  std::array<TSource, 3> Sources;
  QByteArray EEProm;                 // 65,536 bytes
  int nEEPromFailRead = -1, nEEPromFailWrite = -1;
  std::map<int, int> BoardFailures;  // board command -> replies still to fail
  bool bCalError = false;
  double fPulseCalSeconds = 3.0;  // classic pulse board calibration
  double fStepSeconds = 2.0;      // "NP": one turntable step (the carousel check times it)
  TPointList LedResponse(int source, int points) const;

  // ---- Vacuum and the reader's own time ----
  double fCoolToLimit = -1;       // see TQuentaSim::SetCoolToLimit
  double fLiftDownTemp = -1;      // the sample temperature at the last "LD" (-1: none yet)
  double fPumpDownSeconds = 5.0;  // "VO": the chamber is ready (status byte 1 bit 1) this much later
  TReaderTime Work;
  // The reader's time so far, the work still running counted up to `now`.
  TReaderTimes ReaderTimes(double now) const;
  // The work still running, each piece up to now.
  TReaderTime::TOpen OpenWork(double now) const;
  // Keeps `Work` bounded (`TReaderTime::Settle` with the work still running).
  void SettleReaderTime(double now);
  // The host's pacing of a line it sent (the tick before it) or of a reply on the line.
  void NoteHostPacing(double from, double to, bool line);

  // ---- Controller software upload ----
  bool bUploading = false;
  bool bUploadDone = false;
  QByteArray Uploaded;
  std::vector<int> BlockSums;
  int nFramesSeen = 0;
  int nBlocksAccepted = 0;
  std::map<int, int> RefusedBlocks;  // block number (1 = first) -> refusals still to give
  int nInstallFailCode = 0;          // error code "UW" reports instead of installing
  bool bInstalled = false;
  int nInstalledTotal = -1;
  // The controller's program memory: the file the last successful "UW" installed (empty until
  // one did). An upload that is not installed leaves it as it was.
  QByteArray Program;
  int UploadTotal() const;

  // ---- The aliquots on the turntable (sample_physics.h) ----
  TSamplePhysics Samples;
  // Brings the aliquots up to model time `t` under the reader's present state (heater, lift,
  // turntable, light, beta source); every change of that state comes after such a call.
  void SamplesTo(double t);

  // ---- Single-grain stage, reflection scans, lasers' power sensor (sg_stage.h) ----
  TSGStage SG;

private:
  struct TStream {
    QByteArray mnemonic;
    int nPoints = 0;
    int nNext = 1;
    double fStart = 0, fChannel = 1;
    bool bTL = false;
    double fStartTemp = 25, fEndTemp = 0, fRate = 1;
    int nBefore = 0, nAfter = 0;  // dark channels before and after the light (OS, PO, OP, PU)
    QByteArray sLight;            // the light letter of OS, PO, OP, PU (upper case)
    int nFaultLine = 0;
    char cFault = 0;
    int nStallAfter = 0;
    double fStall = 0;
    // Model time at which line `nNext` falls due.
    double Due() const { return fStart + nNext * fChannel + (nStallAfter > 0 && nNext > nStallAfter ? fStall : 0); }
  };
  struct TTimed {
    double fAt = 0;
    QByteArray what;  // "lift", "turntable", "filter", ...
    int nArg = 0, nArg2 = 0;
    double fFrom = 0;
  };

  void Reply(std::vector<TOutLine>& out, const QByteArray& text) const;
  void ReplyValues(std::vector<TOutLine>& out, const std::vector<int>& values) const;
  void Command(const QByteArray& mnemonic, const std::vector<QByteArray>& args, double now,
               std::vector<TOutLine>& out);
  void Frame(const QByteArray& line, std::vector<TOutLine>& out);
  bool SetRamp(const QByteArray& source, const std::vector<QByteArray>& args);
  void Board(const std::vector<QByteArray>& args, double now, std::vector<TOutLine>& out);
  void PulseBoard(int cmd, const std::vector<QByteArray>& args, double now,
                  std::vector<TOutLine>& out);
  void StartTimed(const QByteArray& what, double seconds, double now, int arg = 0, int arg2 = 0);
  bool Moving(const QByteArray& what) const;
  void FinishTimed(const TTimed& t);
  void StartStream(const QByteArray& mnemonic, double duration, int points, double now, bool tl,
                   double endTemp, double rate, int before = 0, int after = 0,
                   const QByteArray& light = {});
  int StreamCount(int channel);
  double CountRate() const;
  int Counted(double rate, double seconds) const;
  void UpdateTemperature(double now);
  void UpdateBoard(double now);

  QByteArray sMnemonic;  // of the command being handled
  double fLastTempUpdate = 0;
  double fSamplesAt = 0;     // model time the aliquots have been brought up to
  double fSamplesTemp = 22;  // the heater's temperature then
  void AdvanceStreamLine(double now, std::vector<TOutLine>& out);
  std::optional<TStream> Stream;
  std::vector<TTimed> Timed;

  // Board state
  int nCalSource = -1;        // calibrating source, -1 none
  double fCalStart = 0;
  int nCalDone = 0;           // points done D
  bool bCalStopped = false;
  bool bCalFinished = false;
  int nCWSource = -1;
  int nCWVled = 0;
  double fCWReadyAt = 0;
  double fStoreUntil = 0;
  int nEEAddress = -1;
  bool bEEReadFailed = false;
  double fEEReadyAt = 0;
  double fEEWriteDoneAt = 0;
  bool bEEWritePending = false;
  double fPulseCalUntil = 0;
  bool bPulseCalMode = false;
  double fNow = 0;
  // The reader's own time: a heater switched off starts a cooling spell, which counts up to the
  // last temperature query the host made during it; pumping counts from "VO".
  static TWork KindOf(const QByteArray& what);
  void TrackHeater(double now);
  void EndCooling();
  void EndPumping(double now);
  bool bHeaterWas = false;
  double fCoolFrom = -1, fCoolAsked = -1;
  double fCoolFromTemp = 0;  // the sample temperature when the heater went off
  double fVacuumOnAt = -1;
};

// Board reply lengths and helpers shared with the tests.
int BoardReplyCount(int cmd, int dataBytes);

}  // namespace quenta
