#pragma once
// The controller link: the program's only speaker to the Quenta controller.
//
// `TIn_Ctr` owns the serial port, logs in (57,600 baud, falling back to 9,600 with the baud
// switch), writes command lines, parses replies by state, runs the waits and queries, reads the
// status bytes and turns error codes into fatal or minor errors, and hands the lines of a cell's
// command list to the controller or to the owners of the pseudo-commands ("#" host actions, "%"
// attachment actions).
//
// Everything runs on the user-interface thread. Every wait is a loop of `Clock().Tick(50)` that
// processes events, so replies, clicks and stops arrive during a wait and tests run time-outs
// fast on the test clock. Every wait ends as soon as `bBreak` is set.
#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "link/pseudo_lines.h"
#include "link/reply_number.h"
#include "link/sample_positions.h"
#include "link/serial_port.h"

// The reply parser's states: which reply the link waits for, and so what a line means. The
// numbers are the protocol's own (traces and older logs show them); numbers without a name are
// idle like 0.
enum TParserState : int {
  psIdle = 0,          // no reply awaited: lines are ignored
  psHello = 1,         // login: the five-character revision
  psComplete = 2,      // WaitToComplete: status byte 3, bit 6
  psData = 3,          // data lines of a measurement or download
  psTemperature = 4,   // ReadTemp and the temperature wait
  psBitWait = 5,       // a status-bit wait
  psSystem = 8,        // ReadSystem
  psBitCheck = 10,     // a status-bit check (as psBitWait, also keeps the bit)
  psBackground = 11,   // ReadBG
  psStatusByte = 12,   // ReadStatusByte
  psDecimal = 13,      // ReadVal
  psMultiple = 15,     // GetMultipleParams
  psDialogue = 16,     // GetQNanswer
  psAck = 17,          // ReadACKorNAK
  // The data wait asking for the error code before the first data line: data lines are data,
  // a bare number is the status byte.
  psDataStatus = 19,
};

class TPriGraph;
class TIn_Ctr;

// A memo: the lines of a text control. The console wraps its memo widgets in one of these; the
// link never touches widgets itself.
class TMemoLines {
public:
  virtual ~TMemoLines() = default;
  virtual int Count() const = 0;
  virtual void Delete(int index) = 0;
  virtual void Add(const QString& line) = 0;
  virtual bool Visible() const { return true; }
};

// A memo that only keeps its lines (tests, and callers without a window).
class TStringsMemo : public TMemoLines {
public:
  int Count() const override { return int(Lines.size()); }
  void Delete(int index) override { Lines.removeAt(index); }
  void Add(const QString& line) override { Lines.append(line); }
  bool Visible() const override { return bVisible; }
  QStringList Lines;
  bool bVisible = true;
};

class TIn_Ctr : public QObject {
  Q_OBJECT
public:
  static constexpr int kMaxData = 9999;
  // Seconds without a reply before the re-send scheme sends a command again.
  static constexpr int kResendSeconds = 10;
  static constexpr int kMaxResends = 5;
  // Queries without re-send give up after this long without a reply line (ms).
  static constexpr int kQueryTimeOutMs = 10000;
  // A reply line longer than this (bytes, without CR LF) is discarded.
  static constexpr int kMaxLineBytes = 4096;

  explicit TIn_Ctr(QObject* owner = nullptr);
  ~TIn_Ctr() override;

  // ---- Connection and command output ----
  bool Connect();
  bool Disconnect();
  bool ForceReconnect();
  void Login();
  // Writes one command line; false when it was not written (held back, or refused as too long).
  bool SendInt(const QString& message);
  // One tick of 50 ms (events processed; replies are parsed meanwhile); a stop ends it at once.
  // Ticks in a row, with no line sent and no reply waited for between them, keep to one tick
  // clock: each ends one tick after the one before it was due, so three ticks take 150 ms
  // however late the event loop woke from each.
  void Wait();
  // One tick of a wait for a reply: it ends as soon as the reply has come (`bReady`) or a stop
  // (`bBreak`), and after 50 ms at the latest.
  void WaitReply();
  void ClearBuf();
  void Log(const QString& text);
  void RecordMinorError(const QString& text);
  void WriteCmdLog(const QString& line);

  // ---- Reply parser, waits and queries ----
  // The reply parser: runs for every burst the port delivers.
  void CEvent(TSerialPort* sender, const QByteArray& data);
  int ReadSystem(int n);
  int ReadStatusByte(int n);
  bool ReadVal(const QString& command, float& value);
  void WaitToComplete();
  void GetMultipleParams(const QString& command, int n);
  // The same, and the reply must be exactly `n` lines: lines that follow the n-th at once (a
  // question damaged on its way, "RA 0 16" for "RA 1 16", is answered with more) are counted one
  // tick longer. True when exactly `n` lines came (`nParamsRead` holds how many did).
  bool GetMultipleParamsExactly(const QString& command, int n);
  int ReadTemp(int n);
  int ReadBG();
  void GetQNanswer(TMemoLines* memo, bool TurnOff);
  bool ReadACKorNAK();
  // The re-send scheme (also for the run-time waits): waits for `bReady` or `bBreak`; after 10 s
  // without a reply sends `command` again in parser state `state` and records `minorText`, at
  // most five times, then sets the fatal error (inside a run the run's text, outside one a text
  // naming the command whose operation stopped). `checkByte4`: read status byte 4 before each
  // re-send. `logAlways`: the re-send log lines show even while silent. `clockStart` restarts at
  // a re-send.
  void WaitWithResend(const QString& command, TParserState state, const QString& minorText,
                      bool checkByte4, bool logAlways, qint64& clockStart);
  // Waits for `bReady` (or `bBreak`) at most `timeOutMs` since the last line; on a time-out
  // records a fatal error naming `command`, sets `bBreak` and `bQueryTimedOut`, returns false.
  bool WaitBounded(const QString& command, int timeOutMs = kQueryTimeOutMs);
  // The controller gave no reply to `command` for `timeOutMs`: the link is lost. Records the
  // fatal error naming the command and sets `bBreak`, `bQueryTimedOut` and `bNoAnswer`.
  void NoResponse(const QString& command, int timeOutMs);
  // Writes `command` and then sets parser state `state` (clearing `bReady`): a question, whose
  // reply is owed from then on (see `Asked`).
  void SendInState(const QString& command, TParserState state);

  // ---- Replies owed ----
  // The controller answers every question it heard, in the order asked, however late. A question
  // that its operation gave up on (a stop, a time-out, a wait that ended on something else) still
  // gets its reply, and that reply must not be read as the answer to a later question: the link
  // keeps the questions asked and not yet answered (`qAsked`) and, once their operation has left
  // them, the replies still owed to them (`qLate`). The next reply lines that come are taken for
  // the owed ones (logged and dropped), and before a new question goes out the link waits until
  // nothing is owed any more. A reply that has not come `kLateReplyMs` after its question was
  // sent is taken as lost, as the re-send scheme takes it.
  static constexpr int kLateReplyMs = kResendSeconds * 1000;
  struct TOwedReply {
    QString sCommand;
    qint64 nSentMs = 0;
    qint64 nLostAfterMs = kLateReplyMs;
  };
  // Writes the question `command` (after waiting for replies still owed, `SettleLateReplies`) and
  // notes `lines` reply lines owed to it; false when it was not written.
  bool SendQuestion(const QString& command, int lines = 1);
  // `lines` reply lines are owed to `command`, just written.
  void Asked(const QString& command, int lines = 1);
  // A reply line to the questions in hand has come.
  void Answered();
  // The operation in hand leaves its questions: replies still owed to them are late replies.
  void AbandonQuestions();
  // Waits until no late reply is owed (each has come or counts as lost); a stop ends the wait.
  void SettleLateReplies();
  std::deque<TOwedReply> qAsked;
  std::deque<TOwedReply> qLate;

  // ---- Recovery after a reply that did not come ----
  // A query that gives up (the bounded wait, or the fifth re-send of the re-send scheme) sets
  // `bNoAnswer` with `bFatalError` and `bBreak`, so every wait of the operation in progress
  // returns at once. Inside a sequence run (`RunSettings.bSequenceRunning`) that fatal error
  // stops the run. Outside a run the owner of the link ends the operation, tells the user once
  // and calls `Recover`: the stop and fatal flags are cleared, the parser is idle and the receive
  // side is emptied (a late reply of the abandoned query is not taken for the next one; lines
  // already sent still go out), so the next action and the next status poll are sent and their
  // replies read.
  void Recover();

  // ---- Stop and fatal flags ----
  // The values of the flags: `bBreak` the operation in hand stops (every wait returns at once,
  // `Send` sends nothing more), `bFatalError` with its report `FatalErrorString` (the run stops
  // on it and tells it at its end), `bNoAnswer` the controller did not answer (see `Recover`),
  // `bQueryTimedOut` the last query without re-send ended without a reply.
  struct TStopFlags {
    bool bBreak = false;
    bool bFatalError = false;
    bool bNoAnswer = false;
    bool bQueryTimedOut = false;
    QString FatalErrorString;
  };
  // The flags of the link, one value: every change of them is one of these operations, so who
  // stops what reads here. The link keeps readers of its fields under their own names (`bBreak`,
  // `bFatalError`, ...); nothing writes them past these operations.
  class TStopState {
  public:
    // A stop: the user's stop, an owner ending its operation or a step of it, a failed login.
    void Break() { f.bBreak = true; }
    // The stop is over: the next operation, or the next step of one, goes on.
    void ClearBreak() { f.bBreak = false; }
    // A fatal error with its report (an earlier one replaced); the operation is not stopped.
    void SetFatal(const QString& text) {
      f.bFatalError = true;
      f.FatalErrorString = text;
    }
    // A fatal error that stops the operation (an earlier report replaced).
    void Fatal(const QString& text) {
      SetFatal(text);
      Break();
    }
    // A fatal error that stops the operation; an earlier fatal error keeps its report.
    void FirstFatal(const QString& text) {
      if (!f.bFatalError) SetFatal(text);
      Break();
    }
    // More of the fatal report (the step in hand that failed), and the stop.
    void AddToFatal(const QString& text) {
      f.FatalErrorString += text;
      Break();
    }
    // The controller did not answer a question after every re-send: a fatal error that stops
    // the operation, and `bNoAnswer`.
    void NoAnswer(const QString& text) {
      Fatal(text);
      f.bNoAnswer = true;
    }
    // A query without re-send had no reply in its time: as `NoAnswer`, and `bQueryTimedOut`.
    void QueryTimedOut(const QString& text) {
      NoAnswer(text);
      f.bQueryTimedOut = true;
    }
    // A query without re-send starts: no time-out of it yet.
    void ClearQueryTimedOut() { f.bQueryTimedOut = false; }
    // The fatal error is over (flag and report).
    void ClearFatal() {
      f.bFatalError = false;
      f.FatalErrorString.clear();
    }
    // The controller is asked again after it did not answer (a login, the end of a run).
    void ClearNoAnswer() { f.bNoAnswer = false; }
    // Every flag cleared (`Recover`).
    void Clear() { f = TStopFlags(); }
    // The flags as `flags` holds them, kept around a query whose missing reply the caller
    // handles itself (a board that may not answer, an acknowledgement that is re-sent).
    void Restore(const TStopFlags& flags) { f = flags; }
    const TStopFlags& Flags() const { return f; }

  private:
    TStopFlags f;
  };
  TStopState Stop;
  const bool& bBreak = Stop.Flags().bBreak;
  const bool& bFatalError = Stop.Flags().bFatalError;
  const QString& FatalErrorString = Stop.Flags().FatalErrorString;
  // The controller did not answer: a query gave up (see `Recover`). Cleared by `Login` and
  // `Recover`.
  const bool& bNoAnswer = Stop.Flags().bNoAnswer;
  // The last query without re-send ended without a reply.
  const bool& bQueryTimedOut = Stop.Flags().bQueryTimedOut;
  // The flags as they are, and back to what they were.
  TStopFlags StopFlags() const { return Stop.Flags(); }
  void RestoreStopFlags(const TStopFlags& flags) { Stop.Restore(flags); }

  // ---- Status bytes, errors, warnings ----
  void ReadQNError();
  // Reads both error bytes and records those that are not 0 as minor errors naming `operation`,
  // the operation in progress; true when either was not 0.
  bool ReadQNWarning(const QString& operation);
  bool SelectSafeFlts();
  void ReadVUSKinfo(int& cpldVersion, int& serialNumber);
  // The texts of an error code (status byte 4) and a failure code (status byte 5).
  static QString ErrorText(int code);
  static QString FailureText(int code);

  // ---- Command sender ----
  bool Send(QString line);
  // Removes leading blanks, takes the characters up to the next blank (or the rest) and removes
  // them with that blank.
  static QString NextToken(QString& line);

  // ---- Helpers ----
  // The text with the privileged-mode password ("EP " followed by it, the command word in any
  // case) masked as "EP ********": the one masker of every log, memo and hint.
  static QString MaskSecrets(const QString& text);
  // Date and time in the locale's short date and long time form.
  static QString DateTimeText(const QDateTime& dt, const QLocale& locale);
  // The dead-time correction of a count over channel time `T` with dead time `tau`.
  // False when n * tau >= T (the formula's pole): `result` is then left as n.
  static bool DeadTimeCorrect(int n, double T, double tau, int& result);

  // ---- Link state ----
  std::unique_ptr<TSerialPort> Ser;
  bool bWait = false;
  qint64 nTickDueMs = -1;  // when the last tick of a row was due (-1: no row going on)
  bool bConnected = false;
  bool bReady = false;
  bool bSilent = false;
  bool bExtendedLog = false;
  bool bTrapErrors = false;
  int nCrtState = psIdle;  // a TParserState
  QByteArray sBuf;
  int nSystemID = 0;
  int nSystem = 0;
  int nMajorRev = 0;
  int nMinorRev = 0;
  // The controller's software from revision major.minor on: the same major revision with at
  // least that minor one, or a later major revision.
  bool FromRevision(int major, int minor) const {
    return (nMajorRev == major && nMinorRev >= minor) || nMajorRev > major;
  }
  // Known (major revision 1 or later) and older than major.minor. Major revision 0 is a
  // controller whose hello gave no revision; the checks that refuse old software let it pass.
  bool OlderThan(int major, int minor) const {
    return nMajorRev >= 1 && !FromRevision(major, minor);
  }
  int nTimeOut = 30;
  QLocale FormatSettings;
  TMemoLines* pMemo = nullptr;
  QStringList strsMinorErrors;
  // Called on the user-interface thread after the port vanished and the link closed it.
  std::function<void(TIn_Ctr* sender, const QString& reason)> OnConnectionLost;

  // ---- Reply fields ----
  bool bComplete = false;
  std::vector<QString> A;  // entries 1..9999: data lines by index (at most 15 characters)
  int nData = 1;
  int nDead = 0;
  int nQTemp = 0;
  int nQBit = 0;
  bool bQState = false;
  bool bVal = false;
  int nQBG = 0;
  // The last integer reply (`nSystem`, `nQBG`) was a number of the controller; false when it was
  // read as 0 because it was none (a damaged line), or when none came.
  bool bIntReplyNumber = false;
  // Replies to "RA 19" at login that may be no number before the login fails.
  static constexpr int kInstrumentNumberTries = 3;
  int nQStatus = -1;
  float fValue = 0;
  std::array<QString, 100> sMultipleParams;
  int nParamsToRead = 0;
  int nParamsRead = 0;
  QString sReceive;
  TMemoLines* DialogOutput = nullptr;
  bool bACK = false;
  // The line `ReadACKorNAK` took, without its line end (empty when none came).
  QByteArray sAckLine;
  // A reply that should have been a number was not (the query keeps waiting for a good one).
  int nParseErrors = 0;
  // ---- A controller that restarted or lost its state ----
  // Inside a run a line of the controller's start-up text (words, no reply of the run's
  // questions is made of) in place of a reply means that the controller restarted: everything the
  // run had set (lift, heater, sources, a measurement) is gone, and no reply owed to a question
  // asked before will come. The run's own signs (a curve lost after a time-out, a status read
  // that contradicts what the run set) come through `ReaderLostState` too.
  static bool IsStartupText(const QByteArray& body);
  // Sets `bReaderLost`, keeps `why` (the first one) in `sReaderLost`, makes it the fatal error
  // unless one is set already, and sets `bBreak`.
  void ReaderLostState(const QString& why);
  bool bReaderLost = false;
  QString sReaderLost;
  // The owner's operation stops at the first line that got no answer: while set, once
  // `bNoAnswer` is set, `SendInt` sends only lines that make the reader safe (`IsSafeLine`) and
  // lists the others in `strsNotSent`. The main window sets it for each of its own operations.
  bool bHoldAfterNoAnswer = false;
  QStringList strsNotSent;
  // An upload is sending its frames (link/qns_upload.h): `SendInt` sends no line meanwhile (a
  // click during an acknowledgement wait would put it between two frames); it is logged and
  // recorded as not sent.
  bool bFramesOnly = false;
  // True when `line` is held back (see `bHoldAfterNoAnswer`): it is logged and, unless it is one
  // of the link's own status reads ("RS n"), listed in `strsNotSent`. The owner's helpers that
  // skip a line after a stop pass it here, so that the list names every line the operation did
  // not send.
  bool HeldBack(const QString& line);
  // Reply lines parsed since the link was made: an operation that saw this grow got its answer.
  qint64 nLinesParsed = 0;
  // The reader's safe state, one line each, in the order an end sends them: the measurement
  // cancelled, heater, irradiators, shutter, lamp and lights off, the lasers off, the pump off and
  // the nitrogen valve closed, the lift down; then the calibration LED and the monochromator off,
  // the privileged mode left and a driver board's CW light and calibration stopped. The end of a
  // sequence run sends those of them its run may have touched (the lift last, once the sample has
  // cooled); an operation that has lost its controller sends only these.
  static const QStringList& ReaderSafeLines();
  // A line of `ReaderSafeLines` (blanks and letter case aside), or any other "... OFF" of a light.
  static bool IsSafeLine(const QString& line);

  // ---- Errors ----
  int nQNError4 = 0;
  int nQNError5 = 0;

  // ---- Command sender state ----
  // The measurement in hand, as the sender set it up from its command line.
  struct TMeasurement {
    int nCrtData = 0;                 // points expected from the data command
    float TPC = 1.0f;                 // seconds per channel of the data command
    int DetNo = 1;                    // detection unit last selected with "DU"
    QDateTime coMeasurementDateTime;  // start of the measurement or irradiation
  };
  TMeasurement Measurement;
  // The run position: where the current cell measures (the engine sets it before each step;
  // a grain line sets the grain, the data lines the curve number).
  struct TRunPosition {
    int coPosition = 0;  // sample position 1..kSamplePositions
    int coGrain = 0;     // grain of a single-grain cell, else 0
    int coCurveNo = 0;   // curve number of the next record
  };
  TRunPosition Position;
  // What the run tells the link: that it is in progress, the lift temperature, the raw records
  // kept, the lost positions whose grains are skipped.
  struct TRunSettings {
    // A sequence run is in progress (the run sets it for its duration): a missing reply is then
    // fatal for the run and the link is not recovered behind its back.
    bool bSequenceRunning = false;
    int nRaiseLiftTemp = 0;
    bool bSaveRD = false;
    std::array<bool, kSamplePositions + 1> bLostSample{};  // entries 1..48
  };
  TRunSettings RunSettings;
  // The owners of the "#" and "%" lines (link/pseudo_lines.h).
  TPseudoOwners Owners;

  // ---- Curve store ----
  static constexpr int kDownloadTries = 5;
  // Fetches `nNo` data points into curve `nStorage` (1 = A, 2 = B, 3 = C): the lines of the
  // running measurement are awaited (on the first try, unless `bSilent`), or asked for again with
  // "RD 1 <nNo>" after a silence longer than `nTimeOut` seconds or a line that is not a count, up
  // to five tries. `DetUnit` 1: photomultiplier counts, dead-time corrected when the configuration
  // says so (counts at or beyond the correction's limit stay raw, with one minor error). Exactly
  // `nNo` points are stored, and `noffSet` grows by them. False only when the controller reported
  // errors after a time-out; a stop stores nothing and returns true; the fifth failed try, or more
  // points than a curve holds, is a fatal error (true, nothing stored).
  bool Download(int nNo, int nStorage, int DetUnit);
  // Removes single-point spikes and dips from curve A in place.
  void RemoveSpikes();

  // ---- Curves and run graphs (the run-time layer works on them) ----
  struct TCurves {
    std::array<std::vector<qint32>, 4> xData;  // curves 1 (A), 2 (B), 3 (C); entries 1..9999
    std::array<int, 4> dimData{};              // their lengths
    std::array<TPriGraph*, 5> Graph{};         // the live curves, entries 1..4, not owned
    int nn = 1;                                // the live curve the data lines go to
    int noffSet = 0;                           // where the next data stream starts in them
  };
  TCurves Curves;

  // ---- Tool operations ----
  // Operations of the tools that talk to the controller themselves (the single-grain tools) hold
  // this count while they run (`TLinkBusyGuard`); the main window's status poll skips its tick
  // while it is above 0, and its Disconnect stops the operation through `bBreak`.
  int nToolBusy = 0;

  // Whether the last `SendInt` wrote its line (false when it was held back or refused).
  bool LastLineSent() const { return bLastSent; }

private:
  // The body of both: with `countBeyond`, lines after the n-th are counted one tick longer.
  void ReadMultipleParams(const QString& command, int n, bool countBeyond);
  void HelloSeries(bool& ok);
  void SetBaud(TBaudRate rate);
  void ParseLine(const QByteArray& line);
  void DataLine(const QByteArray& line);
  // The integer reply to `command`, a query that takes 0 for a reply that is no number: that 0
  // is counted in `nParseErrors` and recorded as a minor error.
  int IntReply(const QByteArray& body, TReplySign sign, const char* command);
  void PortLost(const QString& reason);
  // A reply line that answers a question given up on: logged and dropped (true).
  bool TakeLateReply(const QByteArray& line);
  // A reply to one of the login's hellos that came after the series had ended: logged and
  // dropped (true), so that it answers no later question.
  bool TakeLateHello(const QByteArray& line);
  // Whether `line` is a reply to a question in the parser's state (not a data or dialogue line).
  bool IsReplyLine(const QByteArray& line) const;
  void ForgetOwedReplies();
  void ControllerCommand(QString line);

  bool bPolling = false;     // the completion poll is sending (trace level)
  bool bDiscarding = false;  // inside an over-long line: drop bytes up to the next CR LF
  bool bLastSent = false;    // the last `SendInt` wrote its line
  qint64 nLastLineMs = 0;
  // Hello replies parsed in the series in hand; after it, the replies still owed to its hellos
  // (lost once `kLateReplyMs` passed since the last hello went out) and the reply that answered
  // it (the controller gives every hello the same reply).
  int nHelloReplies = 0;
  int nLateHellos = 0;
  qint64 nLastHelloMs = 0;
  QByteArray sHelloLine;
};

// Holds the link's tool busy count for its lifetime (nothing on an empty link).
class TLinkBusyGuard {
public:
  explicit TLinkBusyGuard(TIn_Ctr* link) : l(link) {
    if (l) ++l->nToolBusy;
  }
  ~TLinkBusyGuard() {
    if (l && l->nToolBusy > 0) --l->nToolBusy;
  }
  TLinkBusyGuard(const TLinkBusyGuard&) = delete;
  TLinkBusyGuard& operator=(const TLinkBusyGuard&) = delete;

private:
  TIn_Ctr* l;
};
