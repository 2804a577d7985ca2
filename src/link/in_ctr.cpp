// The controller link: life, connection with login and baud negotiation, command output, the
// one-tick wait and the link's own log.
#include "link/in_ctr.h"

#include <QRegularExpression>

#include <algorithm>

#include "link/in_ctr_env.h"
#include "link/port_failure.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"

namespace env = in_ctr_env;

namespace {

const char* const kLoginFailed[] = {
    "Unable to contact the Quenta. Check that:",
    "1) The serial cable is connected,     ",
    "2) You are using the correct COM port,",
    "If these are not the problem then reboot the",
    "Quenta and try to rerun this program again.",
};

constexpr int kHellosPerSeries = 6;
// At most this many two-tick pauses for late hello replies after a series (while lines come).
constexpr int kHelloDrainTicks = 10;
constexpr int kMaxSendBytes = 255;  // one line, CR LF included

}  // namespace

TIn_Ctr::TIn_Ctr(QObject* owner) : QObject(owner) {
  Ser = std::make_unique<TSerialPort>(nullptr);
  Ser->OnReceive = [this](TSerialPort* sender, const QByteArray& data) { CEvent(sender, data); };
  Ser->OnPortLost = [this](TSerialPort*, const QString& reason) { PortLost(reason); };
  A.assign(kMaxData + 1, QString());
  for (auto& curve : Curves.xData) curve.assign(kMaxData + 1, 0);
  Curves.dimData.fill(0);
  Curves.nn = 1;
  bConnected = false;
  bTrapErrors = false;
  bExtendedLog = false;
  nTimeOut = 30;
  nCrtState = psIdle;
  FormatSettings = UserLocale();
}

TIn_Ctr::~TIn_Ctr() {
  bConnected = false;
  Ser.reset();
}

// ---- Connection ---------------------------------------------------------------------------

bool TIn_Ctr::Connect() {
  env::Debug("TIn_Ctr.Connect", QStringLiteral("called"));
  if (bConnected) return true;
  const int com = env::ComPort();
  bool opened = false;
  if (com >= 1 && com <= 8) {
    Ser->SetCommPort(TCommPort(com - 1));
    opened = Ser->OpenPort(Ser->CommPort());
  }
  if (opened) {
    Stop.ClearQueryTimedOut();
    Login();
    if (bBreak) {
      bConnected = false;
      Ser->ClosePort();
      // A controller that answered the hello but not a later query: say why the login failed.
      if (bQueryTimedOut) ShowError(FatalErrorString);
      return false;
    }
    bConnected = true;
    env::Trace("TIn_Ctr.Connect", QStringLiteral("finished"));
    return true;
  }
  Ser->ClosePort();
  Ser->AfterReceive = nullptr;
  // The box names the device, why it did not open and what to do, after the console's own text.
  QString text = QStringLiteral("COM%1: port not available on system").arg(com);
  if (com >= 1 && com <= 8 && Ser->nOpenError != 0) text += QLatin1Char('\n') + PortOpenFailureText(Ser->CommPort(), Ser->nOpenError);
  ShowError(text);
  return false;
}

bool TIn_Ctr::Disconnect() {
  env::Debug("TIn_Ctr.Disconnect", QStringLiteral("called"));
  SendInt(QStringLiteral("CA"));
  Ser->ClosePort();
  Ser->AfterReceive = nullptr;
  bConnected = false;
  ForgetOwedReplies();
  return true;
}

bool TIn_Ctr::ForceReconnect() {
  bConnected = false;
  if (Connect()) return true;
  bConnected = false;
  return Connect();
}

void TIn_Ctr::SetBaud(TBaudRate rate) { Ser->SetBaudRate(rate); }

void TIn_Ctr::HelloSeries(bool& ok) {
  int hellos = 0;
  nHelloReplies = 0;
  nLateHellos = 0;
  do {
    SendInt(QStringLiteral("!"));
    nLastHelloMs = Clock().NowMs();
    Wait();
    Wait();
    Clock().Tick(0);
    ++hellos;
  } while (!bReady && !bBreak && hellos < kHellosPerSeries);
  ok = bReady && !bBreak;
  // One of several hellos was answered: replies to the others may follow. They are let come
  // while the parser still takes hellos (the line falls quiet), so that none answers the next
  // question.
  if (ok && hellos > 1) {
    for (int i = 0; i < kHelloDrainTicks && !bBreak; ++i) {
      const qint64 lines = nLinesParsed;
      Wait();
      Wait();
      if (nLinesParsed == lines) break;
    }
  }
  // The controller answers every hello it heard, however late: a reply still to come is dropped
  // when it comes, not read as the answer to the next question.
  if (ok) nLateHellos = std::max(0, hellos - nHelloReplies);
}

void TIn_Ctr::Login() {
  env::Debug("TIn_Ctr.Login", QStringLiteral("called"));
  ClearBuf();
  ForgetOwedReplies();
  nCrtState = psHello;
  bReady = false;
  Stop.ClearBreak();
  Stop.ClearNoAnswer();
  Ser->SetDataBits(db8);
  const bool fast = env::SystemType() == 0;
  bool ok = false;
  if (fast) {
    Log(QStringLiteral("Connecting to Quenta at 57600 baud..."));
    SetBaud(br57600);
    HelloSeries(ok);
  }
  if (!ok) {
    ClearBuf();
    nCrtState = psHello;
    bReady = false;
    Stop.ClearBreak();
    Log(QStringLiteral("Connecting to Quenta at 9600 baud..."));
    SetBaud(br9600);
    HelloSeries(ok);
    if (ok && fast) {
      Send(QStringLiteral("CB 57 N 8 1"));
      Wait();
      SetBaud(br57600);
      Wait();
      bReady = false;
      Stop.ClearBreak();
      nCrtState = psHello;
      HelloSeries(ok);
    }
  }
  if (ok) {
    bReady = false;
    nCrtState = psIdle;
    // Whatever an earlier connection left open (a link lost between "EP <password>" and its
    // "EP"), this one starts outside the privileged mode.
    SendInt(QStringLiteral("EP"));
    // The instrument number goes into every record: only the controller's number will do. A
    // reply that is none (a damaged line) is no reply and is asked for again; a session does
    // not start without it.
    bool number = false;
    for (int i = 0; i < kInstrumentNumberTries && !bBreak && !number; ++i) {
      const int id = ReadSystem(19);
      number = !bBreak && bIntReplyNumber;
      if (number) nSystemID = id;
    }
    if (!bBreak && !number) {
      Stop.Break();
      const QString text = QStringLiteral("The instrument number (system parameter 19) could not be "
                                          "read at login: %1 replies to RA 19 were not numbers. "
                                          "Connect again.")
                               .arg(kInstrumentNumberTries);
      Log(text);
      ShowError(text);
    }
  } else {
    Stop.Break();
    QStringList lines;
    for (const char* l : kLoginFailed) lines << QString::fromLatin1(l);
    ShowError(lines.join(QLatin1Char('\n')));
    bReady = false;
    nCrtState = psIdle;
  }
  env::Trace("TIn_Ctr.Login", QStringLiteral("finished"));
}

void TIn_Ctr::PortLost(const QString& reason) {
  const QString msg = QStringLiteral("Connection to the Quenta lost (%1: %2). Reconnect to continue.")
                          .arg(TSerialPort::PortName(Ser->CommPort()), reason);
  Log(msg);
  RecordMinorError(msg);
  bConnected = false;
  Stop.Fatal(msg);
  bReady = false;
  nCrtState = psIdle;
  sBuf.clear();
  bDiscarding = false;
  ForgetOwedReplies();
  if (OnConnectionLost) {
    OnConnectionLost(this, msg);
  } else {
    ShowError(msg);
  }
}

// ---- Command output -----------------------------------------------------------------------

const QStringList& TIn_Ctr::ReaderSafeLines() {
  // "LD" belongs here: the lift down is where the reader rests, with the sample out of the heater
  // and the light path and the turntable free to turn, and lowering it starts nothing. What it
  // needs is a sample cool enough to go back into the carousel, and that is up to whoever sends
  // it after heating: the end of a run waits for the lift temperature before it; a controller
  // that does not answer cannot be asked for a temperature, and its heater was switched off first.
  static const QStringList lines = {
      QStringLiteral("CA"),       QStringLiteral("HD"),       QStringLiteral("BC"),
      QStringLiteral("AC"),       QStringLiteral("XC"),       QStringLiteral("SC"),
      QStringLiteral("LC"),       QStringLiteral("BD OFF"),   QStringLiteral("IR OFF"),
      QStringLiteral("LS B OFF"), QStringLiteral("LS I OFF"), QStringLiteral("LA OFF"),
      QStringLiteral("LI OFF"),   QStringLiteral("VC"),       QStringLiteral("NC"),
      QStringLiteral("LD"),       QStringLiteral("CC"),       QStringLiteral("MC"),
      QStringLiteral("EP"),       QStringLiteral("SP 18"),    QStringLiteral("SP 30")};
  return lines;
}

bool TIn_Ctr::IsSafeLine(const QString& line) {
  const QStringList w = line.trimmed().toUpper().split(' ', Qt::SkipEmptyParts);
  if (w.isEmpty()) return false;
  if (ReaderSafeLines().contains(w.join(u' '))) return true;
  // Any other light switched off ("LS E OFF", "LA OFF" of another head); "LV ... OFF" sets a level.
  return w.size() > 1 && w.last() == QLatin1String("OFF") && w[0] != QLatin1String("LV");
}

bool TIn_Ctr::HeldBack(const QString& line) {
  if (!bHoldAfterNoAnswer || !bNoAnswer || IsSafeLine(line)) return false;
  const QString shown = MaskSecrets(line).trimmed();
  Log(QStringLiteral("Not sent (no answer to an earlier line): ") + shown);
  static const QRegularExpression statusRead(QStringLiteral("^RS +\\d+$"),
                                             QRegularExpression::CaseInsensitiveOption);
  if (!statusRead.match(shown).hasMatch()) strsNotSent << shown;
  return true;
}

bool TIn_Ctr::SendInt(const QString& message) {
  if (env::TraceEnabled()) {
    const QString text = QStringLiteral("called with: ") + MaskSecrets(message);
    if (nCrtState == psComplete || bPolling) env::Trace("TIn_Ctr.SendInt", text);
    else env::Debug("TIn_Ctr.SendInt", text);
  }
  bLastSent = false;
  // A line holds no CR, LF or NUL but its own ending: a line end inside it would reach the
  // controller as two commands (the second unseen in every log), and the controller's line buffer
  // ends at a NUL (the rest would join the next line). The bytes as they go out are checked: a
  // character outside the code page may go out as one of them.
  const qsizetype body = message.endsWith(QStringLiteral("\r\n")) ? message.size() - 2 : message.size();
  const bool ansi = message.contains(QStringLiteral("\r\n"));
  QByteArray bytes;
  bytes.reserve(body + 2);
  if (ansi) {
    AppendAnsi(bytes, QStringView(message).left(body));
  } else {
    for (QChar c : QStringView(message).left(body)) bytes.append(char(c.unicode() & 0xFF));
  }
  const bool lineEnd = bytes.contains('\r') || bytes.contains('\n');
  if (lineEnd || bytes.contains('\0')) {
    QString shown = MaskSecrets(FromAnsi(bytes));
    shown.replace(QLatin1Char('\r'), QStringLiteral("<CR>"));
    shown.replace(QLatin1Char('\n'), QStringLiteral("<LF>"));
    shown.replace(QChar(u'\0'), QStringLiteral("<NUL>"));
    const QString msg = (lineEnd ? QStringLiteral("Command not sent, it holds a line end inside: ")
                                 : QStringLiteral("Command not sent, it holds a NUL byte inside: ")) +
                        shown;
    Log(msg);
    RecordMinorError(msg);
    return false;
  }
  bytes.append("\r\n", 2);
  // The operation has lost its controller: the rest of it does not go out.
  if (HeldBack(message)) return false;
  if (bFramesOnly) {
    const QString text = QStringLiteral("Not sent during the upload: ") + MaskSecrets(message);
    Log(text);
    RecordMinorError(text);
    return false;
  }
  Wait();
  if (bytes.size() > kMaxSendBytes) {
    // The controller's line buffer holds 255 bytes: a longer line would be cut there and run as
    // another command. Refuse it.
    const QString msg = QStringLiteral("Command not sent, longer than %1 bytes: %2")
                            .arg(kMaxSendBytes)
                            .arg(FromAnsi(bytes.left(40)) + QStringLiteral("..."));
    Log(msg);
    RecordMinorError(msg);
    return false;
  }
  if (bExtendedLog) Log(QStringLiteral("\t\tTx: ") + FromAnsi(bytes));
  bLastSent = true;
  Ser->SendData(bytes.constData(), int(bytes.size()));
  nTickDueMs = -1;  // the ticks before the next line count from this one
  return bLastSent;
}

void TIn_Ctr::Wait() {
  env::Trace("TIn_Ctr.Wait", QStringLiteral("called"));
  bWait = false;
  if (!bBreak) {
    constexpr qint64 kTickMs = 50;
    // Longer than a late wake-up, shorter than anything else the program does between ticks.
    constexpr qint64 kLateMs = 25;
    const qint64 now = Clock().NowMs();
    const bool inRow = nTickDueMs >= 0 && now + 1 >= nTickDueMs && now - nTickDueMs <= kLateMs;
    const qint64 due = (inRow ? nTickDueMs : now) + kTickMs;
    Clock().TickUntil(int(std::max<qint64>(0, due - now)), [this] { return bBreak; });
    nTickDueMs = bBreak ? -1 : due;
  }
  bWait = true;
}

void TIn_Ctr::WaitReply() {
  if (!bReady && !bBreak) {
    nTickDueMs = -1;
    Clock().TickUntil(50, [this] { return bReady || bBreak; });
  }
}

void TIn_Ctr::ClearBuf() {
  Ser->FlushRX();
  Ser->FlushTX();
  sBuf.clear();
  bDiscarding = false;
}

// ---- Log ----------------------------------------------------------------------------------

QString TIn_Ctr::MaskSecrets(const QString& text) {
  // "EP" followed by a blank and the password opens the privileged mode (the controller takes
  // the command word in any case): the password never shows, whatever blank comes first (a tab
  // included) and whatever stands before "EP" (a line end, or its shown forms "#13", "#10",
  // "+CR", "+LF"). The password runs to the end of the line (CR, LF, or their shown forms). Every
  // masked command reads "EP ********".
  static const QRegularExpression re(
      QStringLiteral("(^|[^A-Za-z0-9]|#13|#10|\\+CR|\\+LF)EP[ \\t\\x0B\\f]+.*?"
                     "(?=#13|#10|\\+CR|\\+LF|\\r|\\n|$)"),
      QRegularExpression::CaseInsensitiveOption);
  if (!text.contains(QStringLiteral("EP"), Qt::CaseInsensitive)) return text;
  QString out = text;
  out.replace(re, QStringLiteral("\\1EP ********"));
  return out;
}

QString TIn_Ctr::DateTimeText(const QDateTime& dt, const QLocale& locale) {
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  // The long time form without the time zone.
  timeFormat.remove(QLatin1Char('t'));
  timeFormat = timeFormat.trimmed();
  return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(dt.time(), timeFormat);
}

void TIn_Ctr::Log(const QString& text) {
  if ((bSilent && !bExtendedLog) || !pMemo || bBreak) return;
  QString t = MaskSecrets(text);
  t.replace(QLatin1Char('\r'), QStringLiteral("#13"));
  t.replace(QLatin1Char('\n'), QStringLiteral("#10"));
  WriteCmdLog(DateTimeText(Clock().Now(), FormatSettings) + QStringLiteral("      ") + t);
}

void TIn_Ctr::WriteCmdLog(const QString& line) {
  if (!pMemo) return;
  const QString masked = MaskSecrets(line);
  while (pMemo->Count() > 20) pMemo->Delete(0);
  pMemo->Add(masked);
  if (pMemo->Visible()) env::CmdLog(masked);
}

void TIn_Ctr::RecordMinorError(const QString& text) {
  strsMinorErrors.append(DateTimeText(Clock().Now(), FormatSettings) + QLatin1Char(' ') +
                         MaskSecrets(text));
}
