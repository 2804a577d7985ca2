#include "console/main_window/helmdeck_logic.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

#include "link/config_record.h"
#include "link/log.h"
#include "link/port_failure.h"
#include "link/privileged_mode.h"
#include "link/reply_number.h"
#include "link/serial_port.h"
#include "link/shared_link.h"
#include "link/vusk/driver_board.h"
#include "platform/bounded_read.h"
#include "platform/build_date.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/numfmt.h"
#include "platform/serial_open.h"

namespace {
constexpr int TabIndex(THelmdeckTabId id) { return static_cast<int>(id); }

// The unit of the reader's com-port output delay: microseconds when the minor revision is at
// least 12 from major revision 2 on, and always from 4 on. Deliberately not a "from revision
// 2.12 on" gate like the others: the controller's own rule tests the minor revision in every
// major one, so 3.00 to 3.11 show milliseconds although they are later than 2.12.
constexpr bool ComDelayInMicroseconds(int major, int minor) {
  return (major >= 2 && minor >= 12) || major >= 4;
}

// Why each port of the last probe did not open, then what to do (for the box that finds none).
QString& ProbeFailures() {
  static QString text;
  return text;
}

// The prompter while the window closes: the window is gone for the user, so nothing is shown.
// A message goes to standard error; a question gets the answer that starts nothing (Cancel
// where offered, else No), a file dialog is cancelled.
class TClosedWindowPrompter : public TPrompter {
public:
  TModalResult Message(const QString& text, TMsgDlgType, TMsgDlgButtons buttons, TMsgDlgBtn,
                       const QString&) override {
    std::fprintf(stderr, "helmdeck: not shown, the window has closed: %s\n",
                 qPrintable(QString(text).replace(QLatin1String("\r\n"), QLatin1String(" "))));
    if (buttons & mbCancel) return mbCancel;
    if (buttons & mbNo) return mbNo;
    if (buttons & mbOK) return mbOK;
    return mrNone;
  }
  QString FileDialog(const TFileDialogRequest&) override { return QString(); }
  bool InputQuery(const QString&, const QString&, QString&) override { return false; }
};
}  // namespace

QRect ResizedWindowFrame(const QRect& frame, int extraWidth, const QRect& area) {
  QRect r(frame.topLeft(), QSize(frame.width() + extraWidth, frame.height()));
  if (area.isEmpty()) return r;
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.top() < area.top()) r.moveTop(area.top());
  return r;
}

TWindowFit FitWindow(const QSize& design, int logWidth, const QMargins& frame, const QRect& area) {
  TWindowFit f;
  f.nLogWidth = std::max(0, logWidth);
  f.Content = QSize(design.width() + f.nLogWidth, design.height());
  f.Client = f.Content;
  if (area.isEmpty()) return f;
  const int maxW = area.width() - frame.left() - frame.right();
  const int maxH = area.height() - frame.top() - frame.bottom();
  if (f.nLogWidth > 0 && design.width() + f.nLogWidth > maxW)
    f.nLogWidth = std::max(std::min(f.nLogWidth, maxW - design.width()),
                           std::min(f.nLogWidth, int(TWindowFit::nMinLogWidth)));
  f.Content = QSize(design.width() + f.nLogWidth, design.height());
  f.bFits = f.Content.width() <= maxW && f.Content.height() <= maxH;
  f.Client = QSize(std::max(1, std::min(f.Content.width(), maxW)),
                   std::max(1, std::min(f.Content.height(), maxH)));
  return f;
}

QRect FrameInArea(const QRect& frame, const QRect& area) {
  QRect r = frame;
  if (area.isEmpty()) return r;
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.left() < area.left() || r.width() > area.width()) r.moveLeft(area.left());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.top() < area.top() || r.height() > area.height()) r.moveTop(area.top());
  return r;
}

// ---------------------------------------------------------------------------------------------
// TWindowMemo

void TWindowMemo::Delete(int index) {
  if (index < 0 || index >= Lines.size()) return;
  Lines.removeAt(index);
  if (OnChange) OnChange();
}

void TWindowMemo::Add(const QString& line) {
  Lines.append(line);
  if (OnAdd) OnAdd(line);
  if (OnChange) OnChange();
}

void TWindowMemo::Clear() {
  Lines.clear();
  if (OnChange) OnChange();
}

// ---------------------------------------------------------------------------------------------
// THelmdeckLogic

THelmdeckLogic::THelmdeckLogic(QObject* parent) : QObject(parent) {
  tmrReadStatus.setInterval(nStatusPollMs);
  tmrAction.setInterval(nBlinkMs);
  connect(&tmrReadStatus, &QTimer::timeout, this, &THelmdeckLogic::StatusTimerTick);
  connect(&tmrAction, &QTimer::timeout, this, &THelmdeckLogic::ActionTimerTick);
  tmrClose.setInterval(20);
  connect(&tmrClose, &QTimer::timeout, this, &THelmdeckLogic::CloseTimerTick);
  // Every line the link writes into the log memo also goes to the log file (when it is open),
  // with the password masked; the memo itself shows the password masked too.
  memDisp.OnAdd = [this](const QString& line) { LogFileStream.Add(line); };
}

THelmdeckLogic::~THelmdeckLogic() {
  tmrReadStatus.stop();
  tmrAction.stop();
  tmrClose.stop();
  if (pClosingPrompter && Prompter() == pClosingPrompter.get()) SetPrompter(pPromptsBefore);
  LogFileStream.Close();
  if (QNC) {
    ClearSharedLink(QNC.get());
    QNC->pMemo = nullptr;
    QNC->GetQNanswer(nullptr, true);
  }
}

void THelmdeckLogic::SetTab(THelmdeckTabId id, THelmdeckTabLogic* tab) { Tabs[size_t(id)] = tab; }

bool THelmdeckLogic::FromRevision(int major, int minor) const {
  return QNC && QNC->FromRevision(major, minor);
}

void THelmdeckLogic::PasswordRefused() {
  ForTabs([](THelmdeckTabLogic& t) { t.PasswordRefused(); });
  NotifyChanged();
  ShowError(PrivilegedText::InvalidPassword);
}

bool THelmdeckLogic::LinkBusy() const {
  return nLinkUse > 0 || (QNC && (QNC->nCrtState != psIdle || QNC->nToolBusy > 0));
}

bool THelmdeckLogic::LinkHeld() const {
  return nLinkUse > 0 ||
         (QNC && (QNC->nToolBusy > 0 ||
                  (QNC->nCrtState != psIdle && QNC->nCrtState != psDialogue)));
}

bool THelmdeckLogic::OperationRunning() const {
  return nLinkUse > 0 || (QNC && QNC->nToolBusy > 0);
}

// ---- Life ---------------------------------------------------------------------------------

void THelmdeckLogic::Create() {
  QNC = std::make_unique<TIn_Ctr>(this);
  SetSharedLink(QNC.get());
  QNC->OnConnectionLost = [this](TIn_Ctr*, const QString& reason) { ConnectionLost(reason); };
  View.sStatus = HelmdeckText::StatusNotConnected;
  View.sHints.clear();
  bBusy = false;

  ProbeComPorts();
  int found = -1;
  for (int i = 0; i < View.lComPorts.size(); ++i)
    if (View.lComPorts[i] == int(Config.nComPort)) found = i;
  if (found >= 0) {
    View.nComIndex = found;
  } else if (View.lComPorts.isEmpty()) {
    View.nComIndex = -1;
    ShowError(QString::fromUtf8(HelmdeckText::NoComPorts) + QLatin1Char('\n') + ProbeFailures());
  } else {
    View.nComIndex = 0;
    ShowMessage(HelmdeckText::PortChoiceInvalid);
    Config.nComPort = uint8_t(View.lComPorts[0]);
  }

  View.bBlueOnEnabled = !Config.bBlueDisabled;

  try {
    DTfilename = MakerFile(QStringLiteral("DeadTime.txt"));
  } catch (const EFolderError&) {
    DTfilename.clear();
  }
  LoadDeadTimeFile();

  View.TabVisible[TabIndex(THelmdeckTabId::PulseOption)] = false;
  View.TabVisible[TabIndex(THelmdeckTabId::VuskDriver)] = false;
  View.TabVisible[TabIndex(THelmdeckTabId::BasicCalibration)] = false;
  SetActiveTab(TabIndex(THelmdeckTabId::Connection));
  View.sCaption = QString::fromUtf8(HelmdeckText::DesignCaption) + "    " + BuildDateString();

  ForTabs([](THelmdeckTabLogic& t) { t.Created(); });
  emit Changed();
}

void THelmdeckLogic::ProbeComPorts() {
  View.lComPorts.clear();
  TSerialPort probe;
  QStringList lines, remedies;
  bool naming = false;  // a port whose variable should name another device
  for (int n = 1; n <= 8; ++n) {
    const TCommPort port = TCommPort(n - 1);
    if (probe.OpenPort(port)) {
      View.lComPorts << n;
    } else {
      const QString path = TSerialPort::DevicePath(port);
      const int error = probe.nOpenError;
      // A port refused access has its remedy on its own line, beside its reason (two ports
      // refused for different reasons each name what to do about that port).
      const QString access = SerialAccessRemedy(path, error);
      QString line = QStringLiteral("COM%1: %2: %3.").arg(n).arg(path, SerialOpenFailureReason(path, error));
      if (!access.isEmpty()) line += QLatin1Char(' ') + access;
      lines << line;
      if (access.isEmpty() && !PortOpenFailureRemedy(port, path, error).isEmpty()) naming = true;
    }
    probe.ClosePort();
  }
  if (naming)
    remedies << QStringLiteral("HELMDECK_COM1 .. HELMDECK_COM8 name the devices of COM1 .. COM8 (such as "
                               "HELMDECK_COM1=/dev/ttyUSB0 for a USB adaptor): point one at the reader's "
                               "serial line.");
  ProbeFailures() = (lines + remedies).join(QLatin1Char('\n'));
}

namespace {
// "DeadTime.txt" is the count of points and at most 50 counts, one a line: 51 lines of at most 11
// characters ("-2147483648") and CR LF make 663 bytes. 4 KB leaves room for blanks around the
// numbers; a larger file is no measurement of this program.
constexpr qint64 kMaxDeadTimeFileBytes = 4096;
}  // namespace

void THelmdeckLogic::LoadDeadTimeFile() {
  DeadTimeData = DTdata();
  DeadTimeTxtData.clear();
  if (DTfilename.isEmpty()) return;
  QByteArray bytes;
  QString why;
  switch (ReadFileBounded(DTfilename, kMaxDeadTimeFileBytes, &bytes, &why)) {
    case TReadFile::rfOk: break;
    case TReadFile::rfMissing: return;
    default:
      // A FIFO, a device or a huge file in its place: the window is made without the last
      // measurement, and the user hears which file was left alone.
      LogWarn("THelmdeckLogic.LoadDeadTimeFile", QStringLiteral("%1 is not read: %2").arg(DTfilename, why));
      MessageDlg(QStringLiteral("The dead-time file %1 is not read: %2. The last dead-time measurement is "
                                "not shown.")
                     .arg(DTfilename, why),
                 TMsgDlgType::mtWarning, mbOK, mbOK);
      return;
  }
  const QString text = QString::fromLatin1(bytes);
  DeadTimeTxtData = text.split(QRegularExpression("\r\n|\n|\r"));
  // Line 1: the number of points; then one count a line. A file announcing more than the 50
  // points that fit is read up to 50; a line that is not a number ends the points.
  int n = 0;
  if (DeadTimeTxtData.isEmpty() || !TryStrToInt(DeadTimeTxtData[0].trimmed(), n) || n < 0) return;
  n = std::min(n, DTdata::nMaxPoints);
  int got = 0;
  for (int i = 1; i <= n && i < DeadTimeTxtData.size(); ++i) {
    int c = 0;
    if (!TryStrToInt(DeadTimeTxtData[i].trimmed(), c)) break;
    DeadTimeData.Counts[size_t(i)] = c;
    got = i;
  }
  DeadTimeData.NofDpoints = got;
}

std::vector<QPointF> THelmdeckLogic::RawCountsPoints() const {
  std::vector<QPointF> pts{QPointF(0, 0)};
  for (int i = 1; i <= DeadTimeData.NofDpoints; ++i)
    pts.emplace_back(2.0 * i, DeadTimeData.Counts[size_t(i)] / 1000.0);
  return pts;
}

void THelmdeckLogic::Show() {
  bLEDCalibrated = {};
  if (Config.nHeadType == 0 || Config.nHeadType == 1) ShowHeadType(Config.nHeadType == 1);
  if (QNC) QNC->pMemo = nullptr;
  ForTabs([](THelmdeckTabLogic& t) { t.Shown(); });
  emit Changed();
}

void THelmdeckLogic::RequestClose() {
  if (bClosing) return;
  bClosing = true;
  pPromptsBefore = Prompter();
  pClosingPrompter = std::make_unique<TClosedWindowPrompter>();
  SetPrompter(pClosingPrompter.get());
  tmrReadStatus.stop();
  bRoutePending = false;
  View.sHints = HelmdeckText::Closing;
  // The operation ends the way its own stop ends it; one without a stop of its own through the
  // link's stop.
  bool stopped = false;
  ForTabs([&stopped](THelmdeckTabLogic& t) { stopped = t.StopForClose() || stopped; });
  if (!stopped && QNC) QNC->Stop.Break();
  tmrClose.start();
  emit Changed();
}

void THelmdeckLogic::CloseTimerTick() {
  if (OperationRunning()) return;
  tmrClose.stop();
  emit CloseReady();
}

void THelmdeckLogic::Close() {
  View.sHints = HelmdeckText::Closing;
  View.bWaitCursor = true;
  emit Changed();
  if (bOnline && QNC) {
    Complete(true);
    {
      TLinkUse use(*this);
      if (QNC->Disconnect()) bOnline = false;
    }
    CloseCommLog();
    Complete(false);
  }
  tmrReadStatus.stop();
  tmrAction.stop();
  if (QNC) {
    QNC->pMemo = nullptr;
    QNC->GetQNanswer(nullptr, true);
    // An operation further down the stack (a wait inside a click handler) still holds the link:
    // it ends through bBreak, and the link goes with this object.
    if (nLinkUse > 0) {
      QNC->Stop.Break();
    } else {
      ClearSharedLink(QNC.get());
      QNC.reset();
    }
  }
  View.bWaitCursor = false;
  emit Changed();
}

// ---- Connection ---------------------------------------------------------------------------

void THelmdeckLogic::SelectComPort(int index) {
  if (bOnline || index < 0 || index >= View.lComPorts.size()) return;
  View.nComIndex = index;
  Config.nComPort = uint8_t(View.lComPorts[index]);
  emit Changed();
}

void THelmdeckLogic::SetLogChecked(bool checked) {
  if (bOnline) return;
  View.bLogChecked = checked;
  emit Changed();
}

void THelmdeckLogic::LoginClick() {
  if (bOnline)
    Disconnect();
  else
    Connect();
}

bool THelmdeckLogic::OpenCommLog() {
  CloseCommLog();
  const QString name = PromptSaveFile(HelmdeckText::SaveLogTitle, QString(),
                                      QStringLiteral("logfiles (*.txt)"), QString(),
                                      QStringLiteral("txt"));
  if (name.isEmpty()) return false;
  QString error;
  if (!LogFileStream.Open(name, &error)) {
    // The connection goes on without the log.
    ShowError(QStringLiteral("The communication log file %1 cannot be created (%2).\r\n"
                             "The connection goes on without a communication log.")
                  .arg(name, error));
    return true;
  }
  LogFileName = name;
  LogFileOpen = true;
  QNC->bSilent = false;
  QNC->bExtendedLog = true;
  View.nExtraWidth = nLogExtraWidth;
  View.bMemDispVisible = true;
  memDisp.Clear();
  memDisp.bVisible = true;
  QNC->pMemo = &memDisp;
  View.bCheckSafeFilter = true;
  return true;
}

void THelmdeckLogic::CloseCommLog() {
  if (!LogFileOpen) return;
  if (!LogFileStream.Close())
    ShowError(QStringLiteral("The communication log file %1 could not be written completely.")
                  .arg(LogFileName));
  LogFileOpen = false;
  View.nExtraWidth = 0;
  View.bMemDispVisible = false;
  memDisp.bVisible = false;
  if (QNC) QNC->pMemo = nullptr;
}

bool THelmdeckLogic::Connect() {
  if (bOnline || !QNC) return bOnline;
  View.bLoginEnabled = false;
  emit Changed();
  if (View.bLogChecked && !OpenCommLog()) {
    View.bLoginEnabled = true;
    emit Changed();
    return false;
  }
  emit Changed();

  bool ok;
  {
    TLinkUse use(*this);
    ok = QNC->Connect();
  }
  if (!ok) {
    View.sStatus = HelmdeckText::StatusNotConnected;
    View.bComPortEnabled = true;
    View.bLogEnabled = true;
    // The log of the failed attempt is written and closed; a later attempt opens a new one.
    CloseCommLog();
  } else {
    TLinkUse use(*this);
    bOnline = true;
    bNoResponse = false;
    View.bComPortEnabled = false;
    View.bLogEnabled = false;
    View.sBaudRate = Config.nSystemType != 0 ? HelmdeckText::Baud9600 : HelmdeckText::Baud57600;
    View.sStatus = HelmdeckText::StatusConnected;
    const int M = QNC->nMajorRev, m = QNC->nMinorRev;
    View.sSoftware = Format("%d.%2.2d", {M, m});

    View.nLinColumns = FromRevision(3, 16) ? 4 : 2;
    View.sComOutLabel = ComDelayInMicroseconds(M, m) ? HelmdeckText::ComDelayUs
                                                      : HelmdeckText::ComDelayMs;
    View.TabVisible[TabIndex(THelmdeckTabId::Linearisation)] = FromRevision(3, 6);
    LeaveHiddenTab();

    View.sInstrumentNumber = QString::number(QNC->nSystem);
    View.sHints = HelmdeckText::Initialising;
    emit Changed();
    QNC->ReadStatusByte(4);
    QNC->ReadStatusByte(5);
    UpdatePollTimer();

    ForTabs([](THelmdeckTabLogic& t) { t.Connected(); });

    View.sLoginCaption = HelmdeckText::DisconnectCaption;
    View.bUploadEnabled = true;
    View.bUpdateStatusEnabled = true;

    if (FromRevision(4, 3) && View.nHeadChoice == 1) {
      if (!NoAnswer()) ReadHeadDriverInfo();
      View.bGrpVUSKinfoVisible = true;
    } else {
      View.bGrpVUSKinfoVisible = false;
    }
  }
  View.sHints.clear();
  View.bWaitCursor = false;
  Complete(false);
  View.bLoginEnabled = true;
  emit Changed();
  return ok;
}

bool THelmdeckLogic::Disconnect() {
  if (!bOnline || !QNC) return false;
  View.sHints = HelmdeckText::Disconnecting;
  emit Changed();
  // An operation that waits on the controller ends with the connection.
  if (bBusy || nLinkUse > 0 || QNC->nToolBusy > 0) QNC->Stop.Break();
  bool ok;
  {
    TLinkUse use(*this);
    ok = QNC->Disconnect();
  }
  if (!ok) {
    emit Changed();
    return false;
  }
  ShowOffline();
  return true;
}

void THelmdeckLogic::ShowOffline() {
  bOnline = false;
  bNoResponse = false;
  View.sLoginCaption = HelmdeckText::ConnectCaption;
  View.bUploadEnabled = false;
  View.bUpdateStatusEnabled = false;
  View.bComPortEnabled = true;
  View.bLogEnabled = true;
  View.bLoginEnabled = true;
  View.sSoftware = "-";
  View.sBuild = "-";
  View.sInstrumentNumber = "-";
  View.sStatus = HelmdeckText::StatusNotConnected;
  View.sHints.clear();
  CloseCommLog();
  tmrReadStatus.stop();
  // The basic calibration tab that the service password unlocked goes with the link: the next
  // connection asks for the password again.
  View.TabVisible[TabIndex(THelmdeckTabId::BasicCalibration)] = false;
  // Offline only the Connection tab can be active (a lost link may find another tab shown).
  if (View.nActiveTab != TabIndex(THelmdeckTabId::Connection))
    GoToTab(TabIndex(THelmdeckTabId::Connection));
  ForTabs([](THelmdeckTabLogic& t) { t.Disconnected(); });
  emit Changed();
}

void THelmdeckLogic::ConnectionLost(const QString& reason) {
  // The link has closed the port and stopped every wait; an operation in progress ends through
  // that and finds the window offline.
  if (bOnline) ShowOffline();
  ShowError(reason);
}

void THelmdeckLogic::BeginLinkUse() {
  if (nLinkUse == 0 && QNC) {
    // Each operation of the window stops at its first line without an answer.
    QNC->bHoldAfterNoAnswer = true;
    QNC->strsNotSent.clear();
    nLinesAtUseStart = QNC->nLinesParsed;
  }
  ++nLinkUse;
}

void THelmdeckLogic::EndLinkUse() {
  if (nLinkUse == 1 && !sActivityHint.isEmpty()) {
    // The operation is over: what it was doing is no longer news.
    if (View.sHints == sActivityHint) {
      View.sHints.clear();
      emit Changed();
    }
    sActivityHint.clear();
  }
  if (nLinkUse == 1 && !bRecovering) {
    // The count stays up while the message shows, so that no poll starts meanwhile.
    bRecovering = true;
    try {
      AfterLinkUse();
    } catch (...) {
    }
    bRecovering = false;
  }
  if (nLinkUse > 0) --nLinkUse;
  if (nLinkUse == 0 && QNC) QNC->bHoldAfterNoAnswer = false;
  // A tab change during the operation takes effect now that it is over (after the code that
  // ended it has returned).
  if (nLinkUse == 0 && bRoutePending) QTimer::singleShot(0, this, &THelmdeckLogic::ApplyTabRoute);
}

void THelmdeckLogic::AfterLinkUse() {
  if (!QNC) return;
  if (!QNC->bNoAnswer && bNoResponse && bOnline && QNC->nLinesParsed != nLinesAtUseStart) {
    // The controller answered this operation: the panel no longer says it does not.
    bNoResponse = false;
    View.sStatus = nErrorCode != 0     ? HelmdeckText::StatusError
                   : nFailureCode != 0 ? HelmdeckText::StatusFailure
                                       : HelmdeckText::StatusConnected;
    emit Changed();
  }
  if (!QNC->bNoAnswer || QNC->RunSettings.bSequenceRunning) return;
  QString text = QNC->FatalErrorString;
  if (!QNC->strsNotSent.isEmpty())
    text += QStringLiteral("\r\nThe operation stopped there; not sent: ") +
            QNC->strsNotSent.join(QStringLiteral(", ")) + QLatin1Char('.');
  QNC->Recover();
  // A login that failed has said so itself; the window is offline.
  if (!bOnline) return;
  const bool tell = !bPolling || !bNoResponse;
  bNoResponse = true;
  View.sStatus = HelmdeckText::StatusNoResponse;
  View.sHints.clear();
  View.bWaitCursor = false;
  emit Changed();
  if (tell) ShowError(text + QStringLiteral("\r\n") + QString::fromUtf8(HelmdeckText::NoAnswerAdvice));
}

bool THelmdeckLogic::ReadHeadDriverInfo() {
  TLinkUse use(*this);
  Complete(true);
  // A head whose board does not answer is told by the information below; the link goes on.
  const TIn_Ctr::TStopFlags before = QNC->StopFlags();
  const bool failed = SpiCommand(32, 2, 7);
  if (QNC->bQueryTimedOut) QNC->RestoreStopFlags(before);
  if (failed) {
    ShowMessage(HelmdeckText::CannotReadDriverInfo);
    // Nothing was read: the labels show no value.
    View.sCPLDvers = "-";
    View.sDriverSN = "-";
    emit Changed();
    return false;
  }
  const int r1 = SpiRxBuf[1], r2 = SpiRxBuf[2], r3 = SpiRxBuf[3], r4 = SpiRxBuf[4],
            r5 = SpiRxBuf[5];
  View.sCPLDvers = QString::number(r1);
  const qint64 sn = r2 == 255 ? 0 : (qint64(r2) * 256 + r3) * 10000 + qint64(r4) * 256 + r5;
  View.sDriverSN = QString::number(sn);
  Complete(false);
  return true;
}

// ---- Status -------------------------------------------------------------------------------

void THelmdeckLogic::UpdateStatusClick() {
  if (LinkBusy()) {
    MessageBeep();
    return;
  }
  ReadStatus();
}

void THelmdeckLogic::StatusTimerTick() {
  if (bClosing) return;
  if (bRoutePending) ApplyTabRoute();
  if (!bOnline || bBusy || LinkBusy()) {
    ++nSkippedPolls;
    return;
  }
  bPolling = true;
  ReadStatus();
  bPolling = false;
}

void THelmdeckLogic::ReadStatus() {
  if (!bOnline || !QNC) return;
  TLinkUse use(*this);
  for (int b = 0; b <= 3; ++b) {
    const int v = QNC->ReadStatusByte(b);
    // No reply (the link gave up or was stopped): the display keeps what it showed.
    if (v < 0 || QNC->bBreak) {
      emit Changed();
      return;
    }
    View.StatusGroupEnabled[size_t(b)] = true;
    for (int bit = 0; bit < 8; ++bit) View.StatusBits[size_t(b)][size_t(bit)] = (v >> bit) & 1;
    if (b == 2) View.sDataAcqCode = QString::number(v & 0x0F);
    View.StatusGroupEnabled[size_t(b)] = false;
  }

  const int e = QNC->ReadStatusByte(4);
  if (e < 0 || QNC->bBreak) {
    emit Changed();
    return;
  }
  nErrorCode = e;
  View.sErrorCode = QString::number(e);
  if (e != 0) {
    SetActiveTab(TabIndex(THelmdeckTabId::Connection));
    View.sStatus = HelmdeckText::StatusError;
    // A code outside the window's table shows no meaning rather than the previous code's.
    View.sErrorMeaning = HelmdeckErrorText(e);
    MessageBeep();
  } else {
    View.sStatus = HelmdeckText::StatusConnected;
    View.sErrorMeaning.clear();
  }

  const int f = QNC->ReadStatusByte(5);
  if (f < 0 || QNC->bBreak) {
    emit Changed();
    return;
  }
  nFailureCode = f;
  View.sFailureCode = QString::number(f);
  if (f != 0) {
    SetActiveTab(TabIndex(THelmdeckTabId::Connection));
    View.sStatus = HelmdeckText::StatusFailure;
    View.sFailureMeaning = HelmdeckFailureText(f);
    MessageBeep();
  } else {
    if (nErrorCode == 0) View.sStatus = HelmdeckText::StatusConnected;
    View.sFailureMeaning.clear();
  }
  if (nErrorCode == 0 && nFailureCode == 0) View.sHints.clear();
  // The controller answers (again).
  bNoResponse = false;
  emit Changed();
}

// ---- Busy switch, tabs, head ----------------------------------------------------------------

void THelmdeckLogic::ShowBusyGroups(bool busy) {
  View.bServiceGroupsEnabled = !busy;
}

void THelmdeckLogic::Complete(bool mode) {
  bBusy = mode;
  if (mode) {
    tmrReadStatus.stop();
    tmrAction.start();
    View.bWaitingVisible = true;
  } else {
    tmrAction.stop();
    View.bWaitingVisible = false;
    UpdatePollTimer();
  }
  ShowBusyGroups(mode);
  View.bPMTGroupEnabled = true;  // the Services tab narrows this while busy
  ForTabs([mode](THelmdeckTabLogic& t) { t.BusyChanged(mode); });
  emit Changed();
}

void THelmdeckLogic::UpdatePollTimer() {
  // The poll runs while online, not busy, and the active tab is not the dialogue.
  const bool run = bOnline && !bBusy && !bClosing &&
                   View.nActiveTab != TabIndex(THelmdeckTabId::Dialogue);
  if (run) {
    if (!tmrReadStatus.isActive()) tmrReadStatus.start();
  } else {
    tmrReadStatus.stop();
  }
}

void THelmdeckLogic::SetActiveTab(int tab) {
  if (View.nActiveTab == tab) return;
  View.nActiveTab = tab;
  emit ActiveTabSet(tab);
}

void THelmdeckLogic::GoToTab(int tab) {
  SetActiveTab(tab);
  UpdatePollTimer();
  bRoutePending = true;
  if (!LinkHeld()) ApplyTabRoute();
}

void THelmdeckLogic::LeaveHiddenTab() {
  if (!View.TabVisible[size_t(View.nActiveTab)]) GoToTab(TabIndex(THelmdeckTabId::Connection));
}

int THelmdeckLogic::TabChanging(int tab) {
  if (tab < 0 || tab >= HelmdeckTabCount) return View.nActiveTab;
  // A hidden tab is not there for the user: online nothing changes (offline the rule below still
  // sends the user back to "Connection").
  if (!View.TabVisible[size_t(tab)] && bOnline) {
    emit Changed();
    return View.nActiveTab;
  }
  if (!bOnline) {
    if (tab != TabIndex(THelmdeckTabId::Connection)) {
      View.sHints = HelmdeckText::ConnectFirst;
      MessageBeep();
    }
    View.nActiveTab = TabIndex(THelmdeckTabId::Connection);
  } else {
    if (bBusy) MessageBeep();
    View.nActiveTab = tab;
  }
  UpdatePollTimer();
  // An operation in progress keeps its parser state and its replies: the routing follows.
  bRoutePending = true;
  if (!LinkHeld()) ApplyTabRoute();
  emit Changed();
  return View.nActiveTab;
}

void THelmdeckLogic::ApplyTabRoute() {
  if (!bRoutePending || bClosing || LinkHeld()) return;
  bRoutePending = false;
  if (QNC)
    QNC->GetQNanswer(&memOutput, View.nActiveTab != TabIndex(THelmdeckTabId::Dialogue));
  if (THelmdeckTabLogic* t = Tabs[size_t(View.nActiveTab)]) t->Entered();
  emit Changed();
}

void THelmdeckLogic::ApplyHeadChoice(int index) {
  if (index != 0 && index != 1) return;
  View.nHeadChoice = index;
  Config.nHeadType = uint8_t(index);
  ShowHeadType(index == 1);
  emit Changed();
}

void THelmdeckLogic::ShowHeadType(bool automated) {
  View.TabVisible[TabIndex(THelmdeckTabId::PulseOption)] = !automated;
  View.bGrpVUSKclasVisible = !automated;
  View.TabVisible[TabIndex(THelmdeckTabId::VuskDriver)] = automated;
  View.bGrpVUSKflexVisible = automated;
  View.bGrpVUSKinfoVisible = automated;
  View.TabVisible[TabIndex(THelmdeckTabId::BasicCalibration)] = false;
  LeaveHiddenTab();
}

// ---- Sending helpers ------------------------------------------------------------------------

void THelmdeckLogic::SetUploading(bool uploading) {
  bUploading = uploading;
  View.bPagesEnabled = !uploading;
  emit Changed();
}

bool THelmdeckLogic::RefusedWhileUploading() {
  if (!bUploading) return false;
  MessageBeep();
  View.sHints = QStringLiteral("Nothing is sent while the Quenta program is uploaded");
  emit Changed();
  return true;
}

void THelmdeckLogic::HandlerFailed(const QString& what) {
  const QString text = QStringLiteral("Internal error, the action was ended: ") + what;
  if (QNC) {
    QNC->Log(text);
    QNC->RecordMinorError(text);
    // The operation whose wait is further up (or the one the handler left) stops as a stop would.
    if (OperationRunning()) QNC->Stop.Break();
  }
  bSafePending = true;
  nSafeSinceMs = Clock().NowMs();
  SafeAfterFailureTick();
  if (bSafePending) {
    tmrSafeAfterFailure.setInterval(50);
    connect(&tmrSafeAfterFailure, &QTimer::timeout, this, &THelmdeckLogic::SafeAfterFailureTick,
            Qt::UniqueConnection);
    tmrSafeAfterFailure.start();
  }
  if (!bClosing)
    ShowError(QStringLiteral("The last action ended with an internal error: %1.\r\n").arg(what) +
              (bOnline ? QStringLiteral("The reader is made safe (lights, lamp, heater and irradiators "
                                        "off, the lift down). The console goes on.")
                       : QStringLiteral("The console goes on.")));
}

void THelmdeckLogic::SafeAfterFailureTick() {
  if (!bSafePending) {
    tmrSafeAfterFailure.stop();
    return;
  }
  if (OperationRunning()) return;
  // A query that waits for its reply ends by itself, within its re-sends at the longest; a parser
  // still waiting after that was left by the failed handler.
  const qint64 kLeftQueryMs = qint64(TIn_Ctr::kResendSeconds) * 1000 * (TIn_Ctr::kMaxResends + 1) + 5000;
  if (LinkHeld() && Clock().NowMs() - nSafeSinceMs < kLeftQueryMs) return;
  bSafePending = false;
  tmrSafeAfterFailure.stop();
  if (!QNC || !bOnline) return;
  if (QNC->bBreak || QNC->bNoAnswer || LinkHeld()) QNC->Recover();
  {
    TLinkUse use(*this);
    for (const QString& line : TIn_Ctr::ReaderSafeLines()) {
      // The driver board's lines are for the automated head only.
      if (line.startsWith(QLatin1String("SP ")) && Config.nHeadType != 1) continue;
      QNC->SendInt(line);
    }
  }
  // The dialogue's routing as the active tab wants it.
  QNC->GetQNanswer(&memOutput, View.nActiveTab != TabIndex(THelmdeckTabId::Dialogue));
}

void THelmdeckLogic::SendCommand(const QString& s) {
  if (!QNC || RefusedWhileUploading()) return;
  View.bWaitCursor = true;
  ShowActivity(QString::fromUtf8(HelmdeckText::Sending) + TIn_Ctr::MaskSecrets(s));  // never a password in view
  QNC->SendInt(s);
  View.bWaitCursor = false;
  emit Changed();
}

void THelmdeckLogic::ShowHint(const QString& text) {
  View.sHints = text;
  emit Changed();
}

void THelmdeckLogic::ShowSendingHint(const QString& hint, bool busy) {
  View.bWaitCursor = busy;
  if (busy) ShowActivity(QString::fromUtf8(HelmdeckText::Sending) + hint);
  NotifyChanged();
}

void THelmdeckLogic::ShowActivity(const QString& hint) {
  View.sHints = hint;
  // A plain command outside an operation keeps its hint until the next status read.
  if (nLinkUse > 0) sActivityHint = hint;
  emit Changed();
}

void THelmdeckLogic::SendAndWait(const QString& s) {
  if (!QNC || RefusedWhileUploading()) return;
  if (QNC->bBreak) {
    // An operation that lost its controller still sends the lines that leave the reader safe
    // (without a wait: nothing answers it) and lists the others among those it did not send.
    if (QNC->bHoldAfterNoAnswer && QNC->bNoAnswer && TIn_Ctr::IsSafeLine(s))
      QNC->SendInt(s);
    else
      QNC->HeldBack(s);
    return;
  }
  TLinkUse use(*this);
  SendCommand(s);
  QNC->WaitToComplete();
}

void THelmdeckLogic::SetFilterPos(int changer, int position) {
  View.bFltEnabled = false;
  emit Changed();
  SendAndWait(FormatCtr("FS %d %d", {changer, position}));
  if (changer == 1) {
    View.nFlt1Pos = position;
    View.bFlt1Edited = false;
  } else {
    View.nFlt2Pos = position;
    View.bFlt2Edited = false;
  }
  View.bFltEnabled = true;
  emit Changed();
}

void THelmdeckLogic::SetDetectorPos(int position) {
  View.bDetEnabled = false;
  emit Changed();
  SendAndWait(FormatCtr("DU %d", {position}));
  View.nDetPos = position;
  View.bDetEdited = false;
  View.bDetEnabled = true;
  emit Changed();
}

TModalResult THelmdeckLogic::AskSafeFilters(bool ask) {
  if (!ask) return mbNo;
  const TModalResult r =
      MessageDlg(Format(HelmdeckText::SafeFilterQuestion,
                        {int(Config.nSafeFlt1Pos), int(Config.nSafeFlt2Pos)}),
                 TMsgDlgType::mtConfirmation, mbYesNoCancel);
  if (r != mbYes) return r;
  if (Config.nSafeFlt1Pos != 0 && Config.nSafeFlt2Pos != 0) {
    TLinkUse use(*this);  // both moves are one operation
    Complete(true);
    View.sHints = HelmdeckText::GoSafeFilter;
    emit Changed();
    SetFilterPos(1, Config.nSafeFlt1Pos);
    SetFilterPos(2, Config.nSafeFlt2Pos);
    Complete(false);
    return mbYes;
  }
  ShowMessage(HelmdeckText::SafeFilterUndefined);
  return mbCancel;
}

bool THelmdeckLogic::SpiCommand(int cmd, int n, int c) {
  if (!QNC) return true;
  QString line = QStringLiteral("SP %1").arg(cmd);
  for (int i = 1; i <= n - 2 && i < int(SpiTxBuf.size()); ++i)
    line += ' ' + QString::number(SpiTxBuf[size_t(i)]);
  if (c < 1) {
    SendAndWait(line);
    return false;
  }
  TLinkUse use(*this);
  QNC->GetMultipleParams(line, c);
  // Every reply value is a byte of the board in decimal digits: a damaged one ("1887" for 187)
  // fails the transaction rather than becoming a byte of the board.
  const bool failed = QNC->bBreak ||
                      !PassThroughReplySound(*QNC, cmd, c, SpiRxBuf.data(), int(SpiRxBuf.size()));
  if (failed) ShowError(HelmdeckText::SpiError);
  return failed;
}

// ---- Timers -------------------------------------------------------------------------------

void THelmdeckLogic::ActionTimerTick() {
  View.bWaitingVisible = !View.bWaitingVisible;
  emit Changed();
}
