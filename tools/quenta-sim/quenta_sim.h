#pragma once
// The simulated Quenta controller: a reader model behind a pseudo-terminal.
//
// `TQuentaSim` opens a pseudo-terminal master (raw mode) and serves the controller's line
// protocol on it from a thread of its own; the console (or a test) opens the slave path like any
// serial device. The controller answers only while the slave side is set to the baud rate it
// currently listens at (it reads the terminal settings of the pair), and it paces its output at
// the line rate (10 bits a byte at the current baud) unless pacing is switched off.
//
// Everything a test may want to look at or change is reached through the methods below; they are
// thread-safe (one lock guards the model). Times are real time: `SetTimeScale` shrinks the
// duration of timed commands (lift moves, heating, data streams) for fast tests. A test that runs
// the program on a test clock lets the model's time follow that clock instead (`SetModelClock`).
//
// See tools/quenta-sim/README.md for the commands the model knows and the choices it makes.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "quenta-sim/reader_time.h"
#include "quenta-sim/sample_physics.h"

namespace quenta {

class TQuentaModel;

// One line the controller received, as it arrived (without CR LF).
struct TReceivedLine {
  QString sLine;      // the text (bytes as Latin-1)
  int nBaud = 0;      // baud rate the slave side was set to when the line arrived
  bool bHeard = true; // false: received at a baud rate the controller does not listen at (ignored)
  qint64 nAtMs = 0;   // milliseconds since the simulator started
  qint64 nNumber = 0; // 1 for the first line since the simulator started, and so on
};

// Faults that tests can switch on. Counted faults apply to the next n reply lines (or commands).
struct TFaults {
  bool bSilent = false;     // record the commands, act on none and answer nothing
  int nNoReply = 0;         // the next n commands are lost: no reply and no effect
  int nDropLines = 0;       // the next n reply lines are not sent
  int nGarbleLines = 0;     // the next n reply lines have their characters scrambled
  int nSplitLines = 0;      // the next n reply lines go out in two bursts with a pause between
  int nSplitPauseMs = 30;   // the pause inside a split line
  int nDelayMs = 0;         // every reply is held back this long before it is sent
  QString sOnlyFor;         // when not empty: the counted faults hit only replies to commands
                            // whose mnemonic (first word, upper case) is this
  // A late reply: the reply to the next command that is this line (any case, blanks around it
  // ignored) is held back `nLateReplyMs` (on a model clock, milliseconds of that clock: the
  // host's time runs on meanwhile; otherwise real time). Replies to later commands given while
  // it is held come as late (each keeps its own time behind it, as the controller answers in
  // order); lines of a running data stream pass it.
  QString sLateReplyTo;
  int nLateReplyMs = 0;
};

struct TQuentaSimOptions {
  QString sPassword = QStringLiteral("KORVEDT");  // privileged mode ("EP <password>")
  int nMajorRev = 4;                              // hello reply "MMmm" + one more character
  int nMinorRev = 51;
  int nSystemId = 1234;                           // instrument number (system parameter 19)
  int nListenBaud = 9600;                         // baud rate after power-up
  bool bCheckBaud = true;                         // ignore lines at another baud rate
  bool bPaceOutput = true;                        // pace output at 10 bits a byte
  double fTimeScale = 1.0;                        // real time = model time * scale
  QString sLinkPath;                              // when set: a symlink to the slave path
  double fHostTickSeconds = 0.05;                 // the host's tick (real s); see ReaderTimes
  double fHostPollSeconds = 0.001;                // the host's receive polling cycle (real s)
  int nKeepLines = 100000;                        // received lines kept, the newest (0: none)
  // How long the controller's thread takes to act on a hang-up it has seen (tests: a thread held
  // up by a busy machine, while the other side opens the line again).
  int nHangUpLatencyUs = 0;
  // The aliquots on the turntable (sample_physics.h): the positions listed here as given, the
  // others their defaults (`ReadSamplesFile` reads a samples file into this).
  std::vector<TSampleEntry> Samples;
  double fDoseRate = -1;  // Gy/s of the beta source; negative: the demo source decayed to today
  uint64_t nSeed = 49;    // seed of the counting noise
};

// The host's pacing around the lines it sends, in ticks of 50 ms, as the console paces them:
// - one tick before every line (the tick before each write);
// - a status read ("RS n" other than 3) waits one tick more before it sends;
// - a completion poll ("RS 3") comes three ticks after the last reply, a temperature poll
//   ("RT n") one tick after it, each with the tick before every line; from the sixth poll of one
//   wait on the host waits six more ticks after sending it, before whatever line comes next;
// - after a hello ("!") the host waits two ticks for the reply, after a baud change ("CB") one
//   tick before and one after switching its own rate.
// The state carries one wait from line to line; `CompletionSeen` ends a completion wait (a poll
// that found the command finished), so that the next "RS 3" begins a new one.
// The ticks are laid on the reader's own schedule: they start when the reply to the line before
// has reached the host (or, without a reply, when that line arrived), not when the next line
// came, so a host slower than the prescribed pacing shows in the comparison.
struct THostPacing {
  QByteArray sLastPoll;
  int nPolls = 0;
  int nAfter = 0;  // ticks the host waits after its last line, before the next one
  int Ticks(const QByteArray& line);
  void CompletionSeen() {
    sLastPoll.clear();
    nPolls = 0;
  }
};

class TQuentaSim {
public:
  explicit TQuentaSim(const TQuentaSimOptions& options = {});
  ~TQuentaSim();
  TQuentaSim(const TQuentaSim&) = delete;
  TQuentaSim& operator=(const TQuentaSim&) = delete;

  // Opens the pseudo-terminal and starts the controller thread. False (with a reason) when the
  // pseudo-terminal cannot be opened. Starting a running simulator does nothing.
  bool Start(QString* error = nullptr);
  // Stops the thread and closes the pseudo-terminal (the slave path goes away).
  void Stop();
  bool IsRunning() const;
  // Path of the slave side ("/dev/pts/N"); empty while stopped.
  QString SlavePath() const;
  // The symlink when one was asked for, otherwise the slave path.
  QString PortPath() const;

  // ---- Faults ----
  TFaults Faults() const;
  void SetFaults(const TFaults& faults);
  void SetSilent(bool silent);
  void SetNoReply(int commands);
  void DropLines(int n);
  void GarbleLines(int n);
  void SplitLines(int n, int pauseMs = 30);
  void SetReplyDelayMs(int ms);
  // The reply to the next command `line` comes `ms` late (see `TFaults::sLateReplyTo`).
  void DelayReply(const QString& line, int ms);
  // Replies held back by `DelayReply` that have not gone out yet.
  int LateRepliesHeld() const;
  // Writes bytes to the line at once (binary noise, stray text), ignoring baud and pacing rules.
  void InjectBytes(const QByteArray& bytes);
  // The controller vanishes: the master side is closed and the slave side sees a hang-up; the
  // symlink, when used, goes with it, as a pulled adaptor's device name does (so nothing that
  // opens the port by its name reaches another program's pseudo-terminal that took the freed
  // number). The thread keeps running; `Reappear` opens a new pseudo-terminal (a new slave path;
  // the symlink is made again, pointing at it).
  void Vanish();
  bool Reappear(QString* error = nullptr);
  bool IsVanished() const;
  // The controller restarts (a power dip, its watchdog): what it was doing, what it was about to
  // send and everything it held but its firmware and the parameters stored with "WP" is gone; it
  // listens at `baud` (its power-up rate; 0: the options' `nListenBaud`; -1: the rate it listened
  // at before, as after a brown-out that kept the session's rate) and writes its start-up
  // text, at that rate, as it comes up. `Reboots` counts them.
  void Reboot(int baud = 9600, const QByteArray& startupText = "QUENTA CONTROLLER READY");
  // The same as the `n`-th command `line` (any case, blanks around it ignored) from now on
  // arrives: the controller restarts instead of acting on it, so its start-up text comes where
  // the command's reply would.
  void RebootOn(const QString& line, int n = 1, int baud = 9600,
                const QByteArray& startupText = "QUENTA CONTROLLER READY");
  int Reboots() const;

  // ---- Line record ----
  // The lines received since the last `ClearReceived`, the newest `nKeepLines` of them.
  std::vector<TReceivedLine> Received() const;
  QStringList ReceivedLines() const;      // texts of every line, heard or not
  QStringList HeardLines() const;         // texts of the lines the controller acted on
  void ClearReceived();
  // Waits (real time, up to `timeoutMs`) until a heard line equal to `line` (or starting with it
  // when `prefix`) has arrived since the last `ClearReceived`; true when it has.
  bool WaitForLine(const QString& line, int timeoutMs, bool prefix = false) const;
  // Waits until all queued output has been written to the line.
  bool WaitIdle(int timeoutMs) const;
  // Bytes written to the line so far (reply bytes, not injected ones).
  qint64 BytesSent() const;
  // What went over the line: bytes read from it and written to it (replies and injected bytes),
  // how often output on its way may have been lost (the line opened, closed, hung up or taken
  // up again), how often the line itself was replaced (`Vanish`, `Reappear`: input on its way is
  // lost too), and whether the controller still has output to give without being asked again
  // (replies queued, held back or paced, a data stream running or, on a model clock, timed work
  // that has fallen due, input waiting to be read). Tests
  // compare these with the port's own counts to let their clock run only while nothing is on
  // its way.
  struct TTraffic {
    qint64 nRead = 0;
    qint64 nWritten = 0;
    int nResets = 0;
    int nLines = 0;
    bool bWorking = false;
    // The other side closed the line and everything it wrote before was read.
    bool bHungUp = false;
    int nUnread = 0;  // bytes the other side has written that the controller has not read yet
  };
  TTraffic Traffic() const;

  // ---- Serial line ----
  int ListenBaud() const;
  void SetListenBaud(int baud);
  void SetCheckBaud(bool check);
  void SetPaceOutput(bool pace);
  // Baud rate the slave side is set to now (from the terminal settings), 0 when unknown.
  int PortBaud() const;
  void SetTimeScale(double scale);
  // Model time follows `nowMs` (milliseconds, asked from the simulator's thread too) instead of
  // real time, from now on: model seconds = milliseconds / 1000 / time scale. Line timing (pacing,
  // held-back and split replies) stays in real time. nullptr: real time again.
  void SetModelClock(std::function<qint64()> nowMs);
  // The model clock has moved: timed work that fell due is done (data lines, the ends of moves).
  void TimeMoved();

  // ---- Identity ----
  void SetRevision(int major, int minor);
  int MajorRev() const;
  int MinorRev() const;
  // The full hello reply text (without CR LF); by default "%02d%02d" + "Q". Setting it overrides
  // the revision (a reply of another length tests the parser); an empty text restores the default.
  void SetHelloReply(const QString& reply);
  void SetSystemId(int id);
  int SystemId() const;
  void SetPassword(const QString& password);
  bool Privileged() const;

  // ---- Status bytes ----
  // The stored value of status byte n (0..5); bits the model drives itself (the command-running
  // bit 6 of byte 3 while a timed command runs) are added when the byte is read.
  int StatusByte(int n) const;
  void SetStatusByte(int n, int value);
  // Error code (byte 4) and failure code (byte 5). A code is cleared when its byte is read with
  // "RS 4" / "RS 5", unless `sticky`.
  void SetErrorCode(int code, bool sticky = false);
  void SetFailureCode(int code, bool sticky = false);
  int ErrorCode() const;
  int FailureCode() const;
  // Commands the controller refused (set an error code for) since it started: those with the
  // mnemonic given (any case), or all of them for an empty one.
  int Refusals(const QString& mnemonic = QString()) const;
  // Holds the command-running bit set for `ms` model milliseconds (a busy reader); -1 holds it
  // until `SetBusy(0)`.
  void SetBusy(int ms);
  bool Busy() const;

  // ---- Parameters, temperatures, counts ----
  // System parameters by number ("RA n", "SA n v", "WP"), kept as their reply texts.
  QString Param(int n) const;
  void SetParam(int n, const QString& value);
  bool HasParam(int n) const;
  // The values last stored with "WP" (the non-volatile copy).
  QString StoredParam(int n) const;
  int WriteCount() const;  // "WP" commands accepted
  // Temperatures by number ("RT n": 0 set point, 1 sample, 2 room), degrees.
  double Temperature(int n) const;
  void SetTemperature(int n, double celsius);
  // The sample temperature when the last "LD" came (-1 when none came since the start).
  double LiftDownTemperature() const;
  // The reply text for "RT n" instead of the number (a reply that is not a number); empty: normal.
  void SetTemperatureReply(int n, const QString& reply);
  // Background count ("RB") and photomultiplier count rate (counts a second, before dead time).
  int Background() const;
  void SetBackground(int counts);
  double CountRate() const;
  void SetCountRate(double countsPerSecond);
  // Dead time of the simulated photomultiplier (seconds): counted = n / (1 + n * tau).
  void SetDeadTime(double seconds);
  // Data streams measure the aliquot in the measurement position (sample_physics.h). `SetCurve`
  // makes every stream the same curve instead: `fPeak` * exp(-t / `fDecay`) + background counts a
  // second (a Gaussian glow at 325 °C for TL); `SetDataValues` fixed counts per channel (repeated
  // from the start when shorter than the stream).
  void SetCurve(double peakCountsPerSecond, double decaySeconds);
  // The aliquot on a position (1..48) as it is now: its traps' charge, sensitivity, dose received.
  TAliquot Aliquot(int position) const;
  // Puts fresh aliquots on the turntable (natural fill; positions not listed: the defaults).
  void SetSamples(const std::vector<TSampleEntry>& samples);
  // The beta source's dose rate (Gy/s).
  double DoseRate() const;
  void SetDoseRate(double gyPerSecond);
  void SetDataValues(const std::vector<int>& counts);
  // The counts of the last data stream, by channel (index 1 first), kept for "RD".
  std::vector<int> LastData() const;
  // A fault on data line `line` (1 = the first) of the next data stream only; "RD" afterwards
  // gives the true line.
  enum class TStreamFault { None, Letter, Drop, Garble };
  void SetStreamFault(int line, TStreamFault fault);
  // The next data stream pauses for `seconds` (model time) after its line `afterLine`.
  void StallStream(int afterLine, double seconds);
  // Any model value by name (see README), for the later commands: "lift", "heater", "lamp", ...
  int Value(const QString& name) const;
  void SetValue(const QString& name, int value);
  // One line describing the reader as a person would look at it (lift, turntable, heater,
  // lamp, light sources, changers, busy), for the program's --verbose output.
  QString StateSummary() const;

  // ---- Head driver board (automated head: parameter 115 = 1, from revision 4.00 on) ----
  // With the classic head the pass-through ("SP") reaches the pulse board instead.
  QByteArray EEProm() const;                 // 65,536 bytes, address 0 first
  void SetEEProm(const QByteArray& bytes);   // from address 0; the rest keeps its contents
  void FailEEPromRead(int address);          // reading this address fails; -1: none
  void FailEEPromWrite(int address);         // writing this address fails; -1: none
  // The next `times` replies to board command `cmd` fail (their last value is 0).
  void FailBoardCommand(int cmd, int times = 1);
  // The LED response a calibration of `source` (0 blue, 1 IR, 2 green) measures; empty: the
  // model's own curve.
  void SetLEDCurve(int source, const std::vector<std::pair<int, int>>& points);
  std::vector<std::pair<int, int>> LEDResponse(int source, bool stored) const;
  void SetLEDResponse(int source, bool stored, const std::vector<std::pair<int, int>>& points);
  // The next calibrations end with the error bit (0x20 of the points-done reply).
  void SetCalibrationError(bool error);
  // Board words of a source by name: "MaxV_FB", "AbsMaxV_led", "AbsMaxV_cur", "LongInt",
  // "ShortInt", "VThres", "nCalPts", "P", "I", "D", "RegStart", "RegTres"; -1 for an unknown name.
  int BoardWord(int source, const QString& name) const;
  void SetBoardWord(int source, const QString& name, int value);
  // Pulse board of the classic head: "SP 8" reports a calibration running for this long.
  void SetPulseCalibrationSeconds(double seconds);
  // The time of one turntable step ("NP"), 2 s unless set.
  void SetCarouselStepSeconds(double seconds);
  double CarouselStepSeconds() const;
  // The time from "VO" until the chamber is ready (status byte 1 bit 1), 5 s unless set.
  void SetPumpDownSeconds(double seconds);
  // How fast the sample cools towards room temperature with the heater off, 5 °C/s unless set.
  void SetCoolRate(double celsiusPerSecond);
  // The sample temperature the host waits for after a heating ("#WLT": the sequence's lift
  // temperature): the reader's cooling time then ends when the sample reached it, however late
  // the host asks. Unset (negative), it ends at what the host's last query read.
  void SetCoolToLimit(double celsius);

  // ---- The reader's own time ----
  // What the reader spent working on the lines it was sent (busy, heating, cooling while the
  // host waited for it, moving, pumping; their union) and the host's pacing outside that work,
  // in real seconds (model time times the time scale) since the start or `ClearReaderTimes`.
  // The pacing is the time of the replies on the line and the host's ticks before each line:
  // one before a command, four before a completion poll ("RS 3"), two before a temperature poll
  // ("RT n"), six more from the seventh poll of a wait on.
  TReaderTimes ReaderTimes() const;
  void ClearReaderTimes();
  // The figures as "key=value" lines (reader, pacing, busy, heating, cooling, moving, pumping,
  // lines), for a file a benchmark reads.
  static QString ReaderTimesText(const TReaderTimes& t);

  // ---- Controller software upload ----
  QByteArray UploadedFile() const;  // the data of the accepted frames, in order
  bool UploadComplete() const;      // the last frame (EOT) has been accepted
  int UploadTotal() const;          // sum of the accepted blocks' sums, modulo 65,536
  int FramesReceived() const;       // frames seen since "UP", refused ones included
  // Block `block` (1 = the first) is refused `times` times before it is accepted.
  void RefuseBlock(int block, int times = 1);
  // "UW" reports this error code instead of installing (0: install when the total matches).
  void SetInstallFailure(int errorCode);
  bool Installed() const;
  // The program memory: what the last successful "UW" installed (empty before any).
  QByteArray ProgramMemory() const;

  // ---- The reader model itself ----
  // Runs `f` on the model under the simulator's lock, with timed work done up to `now` (model
  // seconds); reply lines it produces are sent. For settings without a method of their own (the
  // single-grain stage: sg_stage.h and its helpers). `f` must not call the simulator (its lock is
  // held).
  void WithModel(const std::function<void(TQuentaModel& model, double now)>& f);

private:
  struct TImpl;
  std::unique_ptr<TImpl> d;
};

// A received line as --verbose prints it: one opening the privileged mode ("EP" and a blank, a
// tab among them, the command word in any case) as "EP ********", control characters and those
// outside ASCII as <hex>.
QString ShownReceivedLine(const QString& line);

}  // namespace quenta
