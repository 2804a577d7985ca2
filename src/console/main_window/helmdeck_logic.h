#pragma once
// The behaviour of the main window `TfrmHelmdeck`, without widgets: creation, showing, connection
// and disconnection with the optional communication log, the version-dependent features, the
// status display, the busy switch `Complete`, the tab-change rules, the head choice, closing, and
// the sending helpers that every tab uses (`SendCommand`, `SendAndWait`, `SetFilterPos`,
// `SetDetectorPos`, `AskSafeFilters`, `SpiCommand`).
//
// The widget class shows `View` and calls the methods below for the user's actions; every
// change of `View` is announced by `Changed`. Tests drive this class directly.
//
// The status poll never runs in the middle of another link operation: a poll tick that comes
// while the window is busy, while one of the window's own link operations runs (a wait, a query,
// a count, an upload, a calibration: see `TLinkUse`) or while the link's reply parser is waiting
// for a reply of anybody else is skipped, so that "RS" polls never interleave with the replies of
// another command. The next tick polls as usual.
//
// A controller that does not answer never leaves the window deaf. When a query of the link gives
// up (a bounded query after 10 s, or the status read after its five re-sends), the link stops
// every wait of the operation in progress. Outside a sequence run, when the window's outermost
// link operation ends (see `TLinkUse`), the window makes the link usable again, shows
// "Quenta Status: No Response" and tells the user once: every operation the user started says
// so in one message; the status poll says so only when the controller stops answering, not at
// every later poll. The next action and the next poll are sent as usual, and the first status
// the controller gives again is shown. Inside a sequence run the link is left to the run, which
// the fatal error stops. A serial device that vanishes takes the window offline: the message,
// "Quenta Status: Not Connected", Connect offered and the poll stopped.
//
// Closing the window in the middle of an operation ends that operation first, the way its own
// stop would (the count's Stop, the dead time's Break, the calibrations' stop buttons; any other
// operation through `bBreak`), so that it sends its own last lines (light sources off, the lift
// down, the board's calibration stopped, the privileged mode closed). Meanwhile the window is
// hidden and no box is shown; once nothing uses the link the window closes, disconnects (the
// controller's "CA") and goes.
//
// A tab change while the link is held (one of the window's operations, a tool's operation, or a
// query waiting for its reply) leaves the reply parser alone: the dialogue's routing and the new
// tab's own start (the driver board tab reads its responses) follow once the operation has ended.
#include <QMargins>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "console/main_window/comm_log.h"
#include "console/main_window/helmdeck_texts.h"
#include "console/tabs/tab_logic.h"
#include "link/in_ctr.h"
#include "link/link_host.h"
#include "platform/prompts.h"

class THelmdeckLogic;

// Where a window goes whose width changes by `extraWidth` (the communication log widens the main
// window by 500 pixels and narrows it again): `frame` is its outer rectangle before, `area` the
// part of its screen that windows may use. The left edge stays where it is unless the window would
// then reach beyond the area: it is moved back into the area as far as it fits, and a window wider
// (higher) than the area lies at the area's left (top) edge.
QRect ResizedWindowFrame(const QRect& frame, int extraWidth, const QRect& area);

// How the main window fits the part of its screen that windows may use (`area`, in the units
// Qt's scale factor leaves): `design` is its client size (707 x 611), `logWidth` the width the
// communication log asks for beside it (0: no log), `frame` the frame's margins. Where the frame
// fits, the client keeps the design size and the log its width. Where it does not, the log
// narrows (down to `nMinLogWidth`) and then the client shrinks to what the area holds: its
// content scrolls, and the frame lies at the area's top left.
struct TWindowFit {
  static constexpr int nMinLogWidth = 200;
  QSize Client;        // the window's client size
  int nLogWidth = 0;   // the log's width
  QSize Content;       // the size of what the client shows (scrolled where larger)
  bool bFits = true;   // the frame fits the area with the content at its full size
};
TWindowFit FitWindow(const QSize& design, int logWidth, const QMargins& frame, const QRect& area);
// Where a frame of `frameSize` goes: `frame` moved into `area` as far as it fits, at the area's
// top (left) edge where it is higher (wider) than the area.
QRect FrameInArea(const QRect& frame, const QRect& area);

// The dead-time measurement: counts for 1 s at LED power 2·i %, i = 1..NofDpoints.
struct DTdata {
  static constexpr int nMaxPoints = 50;
  int NofDpoints = 0;
  std::array<int, nMaxPoints + 1> Counts{};  // entries 1..50
};

// A memo held as lines; `OnChange` tells the widget that shows it. `OnAdd` sees every line added
// (the communication log file takes them from there).
class TWindowMemo : public TMemoLines {
public:
  int Count() const override { return int(Lines.size()); }
  void Delete(int index) override;
  void Add(const QString& line) override;
  bool Visible() const override { return bVisible; }
  void Clear();

  QStringList Lines;
  bool bVisible = false;
  std::function<void(const QString& line)> OnAdd;
  std::function<void()> OnChange;
};

// Everything the main window shows outside the tabs' own view records.
struct THelmdeckView {
  QString sCaption = HelmdeckText::DesignCaption;
  QString sStatus = HelmdeckText::StatusNotConnected;  // pnlStatus
  QString sHints;                                      // pnlHints
  bool bWaitCursor = false;
  // Communication log memo `memDisp` docked at the right; the window widens by `nExtraWidth`.
  bool bMemDispVisible = false;
  int nExtraWidth = 0;

  // Connection tab.
  QList<int> lComPorts;  // numbers n of the items "COMn" of `cmbCOMPort`
  int nComIndex = -1;
  bool bComPortEnabled = true;
  bool bLogChecked = false;  // chkLogFile
  bool bLogEnabled = true;
  QString sLoginCaption = HelmdeckText::ConnectCaption;  // btnLogin
  bool bLoginEnabled = true;
  bool bUploadEnabled = false;        // btnUploadQNS
  bool bUpdateStatusEnabled = false;  // "&Update Status"
  QString sBaudRate;                  // lblBaudRate
  QString sSoftware = "-";            // lblSoftware
  QString sBuild = "-";               // lblBuild
  QString sInstrumentNumber = "-";    // lblInstrumentNumber
  std::array<std::array<bool, 8>, 4> StatusBits{};
  std::array<bool, 4> StatusGroupEnabled{};
  QString sDataAcqCode;
  QString sErrorCode, sErrorMeaning;
  QString sFailureCode, sFailureMeaning;
  bool bGrpVUSKinfoVisible = false;
  QString sCPLDvers, sDriverSN;

  // Page control.
  std::array<bool, HelmdeckTabCount> TabVisible{true, true, true, true, true,
                                                true, true, true, true};
  int nActiveTab = 0;

  // Busy display: the blinking "Waiting To Complete The Command" and the Services groups for
  // switches, turntable, temperature and command sending; the count group stays enabled while a
  // count runs so that it can be stopped.
  bool bWaitingVisible = false;
  bool bServiceGroupsEnabled = true;
  bool bPMTGroupEnabled = true;

  // Head: classic LED group, automated head group, head choice of the reader settings.
  bool bGrpVUSKclasVisible = true;
  bool bGrpVUSKflexVisible = true;
  int nHeadChoice = 0;  // rgHead: 0 "Classic", 1 "Automated"

  // Version-dependent features and settings of other tabs that the window sets.
  int nLinColumns = 4;  // linearisation grid columns (header column included)
  QString sComOutLabel = HelmdeckText::ComDelayMs;
  bool bBlueOnEnabled = true;    // both buttons that switch the blue LEDs on
  bool bCheckSafeFilter = true;  // "Check safe filter?" on the basic calibration tab
  // Every page but "Connection": disabled while an upload sends its frames.
  bool bPagesEnabled = true;

  // Filter, detector and focus positions of the automated head (Services tab): the spin edits'
  // values, whether they were edited since the last move (yellow background) and enabled.
  int nFlt1Pos = 1, nFlt2Pos = 1, nDetPos = 1, nFocusPos = 0;
  bool bFlt1Edited = false, bFlt2Edited = false, bDetEdited = false, bFocusEdited = false;
  bool bFltEnabled = true, bDetEnabled = true, bFocusEnabled = true;
};

class THelmdeckLogic : public QObject, public TLinkHost {
  Q_OBJECT
public:
  static constexpr int nStatusPollMs = 60000;
  static constexpr int nBlinkMs = 500;
  static constexpr int nLogExtraWidth = 500;

  explicit THelmdeckLogic(QObject* parent = nullptr);
  ~THelmdeckLogic() override;

  // Marks one of the window's own link operations; while any runs, status poll ticks are
  // skipped. Tabs wrap their long operations (uploads, calibrations, measurements) in one.
  using TLinkUse = ::TLinkUse;

  // ---- What the protocol pieces of the link need of the window ----
  TIn_Ctr* HostLink() override { return QNC.get(); }
  void BeginLinkUse() override;
  // The end of the outermost link operation recovers the link after a reply that did not come.
  void EndLinkUse() override;
  void ShowSendingHint(const QString& hint, bool busy) override;
  void ShowHint(const QString& text) override;
  // What a link operation is doing ("Sending: ...", "Raising lift"): shown in the hint line and
  // cleared when the operation ends, unless something else was shown meanwhile (a result such
  // as "Calibration aborted" stays).
  void ShowActivity(const QString& hint);
  // The link gave up on a reply in the operation in progress (the operation should stop; the
  // window tells the user when it ends).
  bool NoAnswer() const { return QNC && QNC->bNoAnswer; }
  // The panel shows that the controller does not answer.
  bool bNoResponse = false;

  // ---- Tabs ----
  // Registers the logic of a tab (not owned; it must outlive this object or be removed).
  void SetTab(THelmdeckTabId id, THelmdeckTabLogic* tab);
  THelmdeckTabLogic* Tab(THelmdeckTabId id) const { return Tabs[size_t(id)]; }

  // ---- Life of the window ----
  // Creation: the link, the COM-port probe, the stored port, the dead-time file, the tabs.
  void Create();
  // Showing: the tabs and groups of the head type.
  void Show();
  // Closing: disconnects when online and releases the link.
  void Close();
  // The user closed the window while an operation runs (`OperationRunning`): the operation is
  // stopped, no box shows from now on, the status poll rests, and `CloseReady` follows once
  // nothing uses the link any more.
  void RequestClose();
  bool Closing() const { return bClosing; }
  // One of the window's own link operations, or a tool's, is in progress.
  bool OperationRunning() const;

  // ---- Connection tab ----
  void SelectComPort(int index);
  void SetLogChecked(bool checked);
  // btnLogin: connects while offline, disconnects while online.
  void LoginClick();
  bool Connect();
  bool Disconnect();
  // "&Update Status": reads the status at once unless the link is in the middle of something.
  void UpdateStatusClick();
  // Reads and shows status bytes 0 to 5 (only while online).
  void ReadStatus();
  // The head driver board identification into `sCPLDvers` and `sDriverSN`; false on failure.
  bool ReadHeadDriverInfo();

  // ---- Window-wide helpers ----
  // The busy switch of every long operation.
  void Complete(bool mode);
  // A tab change asked for by the user; returns the tab that is active afterwards. A hidden tab
  // is never entered: asked for while online, the active tab stays.
  int TabChanging(int tab);
  // A tab change whose routing and tab start wait for the operation that holds the link.
  bool RoutePending() const { return bRoutePending; }
  // The head choice `rgHead` of the reader settings: 0 classic, 1 automated.
  void ApplyHeadChoice(int index);
  // Sends one command line without waiting; shows it in `pnlHints`.
  void SendCommand(const QString& s);
  // `SendCommand` and then waits until the controller has finished it; nothing while `bBreak`.
  void SendAndWait(const QString& s) override;
  // Moves filter changer 1 (lower) or 2 (upper) to position 1..4.
  void SetFilterPos(int changer, int position);
  // Moves the detector changer to position 1..3.
  void SetDetectorPos(int position);
  // Asks whether to go to the safe filter positions (with `ask`) and goes there on Yes. Returns
  // the answer; Cancel also when the safe positions are not defined. Callers stop on Cancel.
  TModalResult AskSafeFilters(bool ask);
  // One pass-through transaction with the head driver board: "SP cmd" and the data bytes 1..n-2
  // of `SpiTxBuf`; with c >= 1 reads c reply values into `SpiRxBuf`. True on FAILURE (reply value
  // 0 not cmd, value c-1 zero, or a value that is no integer), after showing "SPI communication
  // error".
  bool SpiCommand(int cmd, int n, int c) override;

  // ---- Timers ----
  // tmrReadStatus: one poll tick (skipped while anything else uses the link).
  void StatusTimerTick();
  // tmrAction: the busy label blinks.
  void ActionTimerTick();
  bool StatusPollRunning() const { return tmrReadStatus.isActive(); }
  // The poll's interval (`nStatusPollMs`); tests shorten it to see polls come without waiting a
  // minute for each.
  int StatusPollMs() const { return tmrReadStatus.interval(); }
  void SetStatusPollMs(int ms) { tmrReadStatus.setInterval(ms); }
  bool BlinkRunning() const { return tmrAction.isActive(); }
  // True while another link operation is in progress (see the head of this file).
  bool LinkBusy() const;
  // True while the reply parser must not be touched: an operation holds the link, or a query
  // waits for its reply (the dialogue's own routing does not count).
  bool LinkHeld() const;
  int SkippedPolls() const { return nSkippedPolls; }
  // An upload sends its frames (console/tabs/upload_logic.h): no other line may go between them.
  // Meanwhile every page but "Connection" is disabled, `SendCommand` and `SendAndWait` send
  // nothing, and the services refuse.
  bool bUploading = false;
  void SetUploading(bool uploading);
  // True (with a beep and a hint) while an upload runs: the caller sends nothing.
  bool RefusedWhileUploading();
  // An event handler ended by an exception (console/app/event_guard.h), `what` naming it: the
  // communication log and the minor errors note it, the operation in progress is stopped as a
  // stop would (`bBreak`), the user is told, and once nothing uses the link the reader is made
  // safe: the lines of `TIn_Ctr::ReaderSafeLines` (the driver board's only with the automated
  // head), after the link was made usable again. The next action works as usual.
  void HandlerFailed(const QString& what);
  // The reader still has to be made safe after a handler failed.
  bool SafeAfterFailurePending() const { return bSafePending; }

  // Revision gate: from revision a.bc on.
  bool FromRevision(int major, int minor) const;
  // The one reaction to a privileged-mode password the controller refused, whichever tab's
  // operation asked for it: every tab hears of it (the reader settings disable "Send" for the
  // rest of the session), then the user is told "Invalid password".
  void PasswordRefused() override;
  // Announces a change of `View` (also for the tabs' own view records).
  void NotifyChanged() { emit Changed(); }

  // ---- State ----
  std::unique_ptr<TIn_Ctr> QNC;
  DTdata DeadTimeData;
  QStringList DeadTimeTxtData;
  QString DTfilename;
  bool CalBreak = false;
  bool LogFileOpen = false;
  QString LogFileName;
  TCommLogFile LogFileStream;

  bool bOnline = false;
  bool bBusy = false;
  int nErrorCode = 0;
  int nFailureCode = 0;
  std::array<bool, 3> bLEDCalibrated{};
  int nFlashTicks = 0;

  // The communication log memo `memDisp` and the dialogue memos.
  TWindowMemo memDisp;
  TWindowMemo memOutput;

  THelmdeckView View;

  // Points of the series "Raw counts" from `DeadTimeData` (the origin first).
  std::vector<QPointF> RawCountsPoints() const;
  // Loads "DeadTime.txt" into `DeadTimeData` (no points when it is missing or unreadable; a
  // FIFO, a device or a file too large for a measurement is not read, and the user is told).
  void LoadDeadTimeFile();

signals:
  void Changed();
  // The window asks its widget to hand the keyboard focus to btnLogin, to resize, and so on:
  // all of it is in `View`; this tells that the active tab was changed by the logic.
  void ActiveTabSet(int tab);
  // After `RequestClose`: the operation has ended and the window may close now.
  void CloseReady();

private:
  void ProbeComPorts();
  // After the outermost link operation: recovery of the link after a missing reply.
  void AfterLinkUse();
  // The link's notice that the serial device went away.
  void ConnectionLost(const QString& reason);
  // The offline state of the window (after a disconnection or a lost device).
  void ShowOffline();
  void SetActiveTab(int tab);
  // Makes `tab` the active tab with its poll rule, dialogue routing and start.
  void GoToTab(int tab);
  // The tabs and groups a head type shows (Show and the head choice): the classic head the pulse
  // option and its LED group, the automated head the driver board tab with its groups; neither
  // the basic calibration tab.
  void ShowHeadType(bool automated);
  // After the tabs shown changed: an active tab that is hidden now gives way to "Connection".
  void LeaveHiddenTab();
  void UpdatePollTimer();
  // Asks for the log file and opens it; false when the user cancelled.
  bool OpenCommLog();
  void CloseCommLog();
  void ShowBusyGroups(bool busy);
  // The dialogue's routing and the active tab's start, unless the link is still held.
  void ApplyTabRoute();
  void CloseTimerTick();
  // After `HandlerFailed`: the reader is made safe once nothing uses the link.
  void SafeAfterFailureTick();
  template <typename F>
  void ForTabs(F f) {
    for (THelmdeckTabLogic* t : Tabs)
      if (t) f(*t);
  }

  std::array<THelmdeckTabLogic*, HelmdeckTabCount> Tabs{};
  QTimer tmrReadStatus;
  QTimer tmrAction;
  int nLinkUse = 0;
  qint64 nLinesAtUseStart = 0;  // the link's parsed lines when the outermost use began
  int nSkippedPolls = 0;
  bool bPolling = false;     // the status poll timer's read runs
  QString sActivityHint;     // the last activity shown by the link operation in progress
  bool bRecovering = false;  // `AfterLinkUse` runs
  bool bRoutePending = false;  // a tab change waits for the link (`ApplyTabRoute`)
  bool bClosing = false;       // `RequestClose` came
  QTimer tmrClose;             // looks for the end of the operation while closing
  QTimer tmrSafeAfterFailure;  // looks for the end of the operation after a handler failed
  bool bSafePending = false;
  qint64 nSafeSinceMs = 0;  // when the handler failed
  std::unique_ptr<TPrompter> pClosingPrompter;  // answers every box while closing
  TPrompter* pPromptsBefore = nullptr;
};
