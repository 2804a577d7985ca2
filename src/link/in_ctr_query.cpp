// Waits and queries: each sets the parser state, sends its command and waits on the flags that
// the parser sets. Status reads, values and the completion poll re-send a command that got no
// reply; the other queries give up after a bounded time instead of waiting without end.
#include "link/in_ctr.h"
#include "link/in_ctr_env.h"
#include "platform/clock.h"
#include "platform/numfmt.h"

namespace env = in_ctr_env;

namespace {

const char* const kTempNames[] = {"Set Point", "Sample Temperature", "Room Temperature"};

QString TempName(int n) {
  return n >= 0 && n <= 2 ? QString::fromLatin1(kTempNames[n]) : QString::number(n);
}

}  // namespace

void TIn_Ctr::SendInState(const QString& command, TParserState state) {
  // Lines that arrive during the tick before the command goes out answer an earlier command: they
  // are ignored (state 0). The reply's state is set once the command is written; the reply can
  // only be parsed after that, in the next pass of event processing.
  AbandonQuestions();
  nCrtState = psIdle;
  bPolling = state == psComplete;
  SendQuestion(command);
  bPolling = false;
  bReady = false;
  nCrtState = state;
}

bool TIn_Ctr::SendQuestion(const QString& command, int lines) {
  SettleLateReplies();
  if (!SendInt(command)) return false;
  Asked(command, lines);
  return true;
}

void TIn_Ctr::Asked(const QString& command, int lines) {
  const qint64 now = Clock().NowMs();
  for (int i = 0; i < lines; ++i) qAsked.push_back({command, now, kLateReplyMs});
}

void TIn_Ctr::Answered() {
  if (!qAsked.empty()) qAsked.pop_front();
}

void TIn_Ctr::AbandonQuestions() {
  // Once the controller has not answered (`bNoAnswer`), what it is still asked is not waited for.
  if (bNoAnswer) {
    qAsked.clear();
    return;
  }
  const qint64 now = Clock().NowMs();
  for (const TOwedReply& r : qAsked)
    if (now - r.nSentMs <= r.nLostAfterMs) qLate.push_back(r);
  qAsked.clear();
}

void TIn_Ctr::SettleLateReplies() {
  const auto lost = [this] {
    const qint64 now = Clock().NowMs();
    while (!qLate.empty() && now - qLate.front().nSentMs > qLate.front().nLostAfterMs) qLate.pop_front();
    return qLate.empty();
  };
  if (lost()) return;
  env::Debug("TIn_Ctr.SettleLateReplies",
             QStringLiteral("waiting for %1 late replies, the first to %2")
                 .arg(qLate.size())
                 .arg(MaskSecrets(qLate.front().sCommand)));
  // The late replies are taken (and dropped) by the parser as they come.
  while (!bBreak && !lost()) {
    nTickDueMs = -1;
    Clock().TickUntil(50, [this] { return qLate.empty() || bBreak; });
  }
}

void TIn_Ctr::ForgetOwedReplies() {
  qAsked.clear();
  qLate.clear();
  nLateHellos = 0;
}

void TIn_Ctr::WaitWithResend(const QString& command, TParserState state, const QString& minorText,
                             bool checkByte4, bool logAlways, qint64& clockStart) {
  const qint64 timeOut = qint64(kResendSeconds) * 1000;
  // The re-send time-out counts from the command's own sending (a poll that has waited long in
  // total is not re-sent while its reply is on the way); `clockStart` restarts at a re-send.
  qint64 sentAt = Clock().NowMs();
  int resends = 0;
  while (!bReady && !bBreak) {
    WaitReply();
    if (bReady || bBreak) break;
    if (Clock().NowMs() - sentAt <= timeOut) continue;
    const bool silent = bSilent;
    if (logAlways) bSilent = false;
    if (resends < kMaxResends) {
      ClearBuf();
      if (checkByte4) {
        const int b4 = ReadStatusByte(4);
        if (b4 != 0) RecordMinorError(QStringLiteral("Status byte 4 = %1 before re-send").arg(b4));
      }
      clockStart = Clock().NowMs();
      Log(QStringLiteral("Re-sending command to get response from Quenta"));
      RecordMinorError(minorText);
      // The command sent before is taken as lost (its reply, if it comes now, answers this one).
      qAsked.clear();
      SendInState(command, state);
      sentAt = Clock().NowMs();
      ++resends;
    } else {
      // Inside a run the run stops on it; outside one, the operation that asked does.
      const QString text =
          RunSettings.bSequenceRunning
              ? QStringLiteral("Failed to get response after %1 attempts. Stop run.").arg(kMaxResends)
              : QStringLiteral("Failed to get response to %1 after %2 attempts. Operation stopped.")
                    .arg(MaskSecrets(command))
                    .arg(kMaxResends);
      Log(text);
      Stop.NoAnswer(text);
      // The controller does not answer: nothing it was asked is waited for any more.
      ForgetOwedReplies();
    }
    bSilent = silent;
  }
}

void TIn_Ctr::Recover() {
  env::Debug("TIn_Ctr.Recover", QStringLiteral("called"));
  Stop.Clear();
  strsNotSent.clear();
  bReady = false;
  nCrtState = psIdle;
  AbandonQuestions();
  // What has come in so far answers the abandoned query; what was sent still goes out.
  if (Ser->PortIsOpen()) Ser->FlushRX();
  sBuf.clear();
  bDiscarding = false;
}

bool TIn_Ctr::WaitBounded(const QString& command, int timeOutMs) {
  const qint64 start = Clock().NowMs();
  nLastLineMs = start;
  Stop.ClearQueryTimedOut();
  while (!bReady && !bBreak) {
    WaitReply();
    if (bReady || bBreak) break;
    if (Clock().NowMs() - std::max(start, nLastLineMs) > timeOutMs) {
      NoResponse(command, timeOutMs);
      return false;
    }
  }
  return bReady;
}

void TIn_Ctr::NoResponse(const QString& command, int timeOutMs) {
  const QString text = QStringLiteral("No response from Quenta to %1 within %2 s")
                           .arg(MaskSecrets(command))
                           .arg(timeOutMs / 1000);
  Log(text);
  RecordMinorError(text);
  Stop.QueryTimedOut(text);
  // The controller does not answer: nothing it was asked is waited for any more.
  ForgetOwedReplies();
}

int TIn_Ctr::ReadSystem(int n) {
  env::Debug("TIn_Ctr.ReadSystem", QStringLiteral("called with: %1").arg(n));
  Log(QStringLiteral("Read System Parameter %1").arg(n));
  const QString command = QStringLiteral("RA %1").arg(n);
  bIntReplyNumber = false;
  AbandonQuestions();
  SettleLateReplies();
  nCrtState = psIdle;
  Send(command);
  if (bLastSent) Asked(command);
  bReady = false;
  nCrtState = psSystem;
  WaitBounded(command);
  AbandonQuestions();
  nCrtState = psIdle;
  bReady = false;
  return nSystem;
}

int TIn_Ctr::ReadStatusByte(int n) {
  env::Debug("TIn_Ctr.ReadStatusByte", QStringLiteral("called with: %1").arg(n));
  bReady = false;
  nQStatus = -1;
  Wait();
  const QString command = QStringLiteral("RS %1").arg(n);
  SendInState(command, psStatusByte);
  qint64 clockStart = Clock().NowMs();
  WaitWithResend(command, psStatusByte,
                 QStringLiteral("Re-sending command RS %1 to get response from Quenta").arg(n), false,
                 false, clockStart);
  AbandonQuestions();
  nCrtState = psIdle;
  bReady = false;
  return nQStatus;
}

bool TIn_Ctr::ReadVal(const QString& command, float& value) {
  env::Debug("TIn_Ctr.ReadVal", QStringLiteral("called with: ") + MaskSecrets(command));
  qint64 clockStart = Clock().NowMs();
  Wait();
  bReady = false;
  SendInState(command, psDecimal);
  WaitWithResend(command, psDecimal,
                 QStringLiteral("Resending command %1 to get response from Quenta").arg(command),
                 true, false, clockStart);
  AbandonQuestions();
  value = fValue;
  nCrtState = psIdle;
  bReady = false;
  Log(QStringLiteral("...checked 1 times (") +
      Format(QStringLiteral("%3.1f"), {double(Clock().NowMs() - clockStart) / 1000.0}) +
      QStringLiteral(" s)"));
  return !bBreak;
}

void TIn_Ctr::WaitToComplete() {
  env::Debug("TIn_Ctr.WaitToComplete", QStringLiteral("called"));
  const bool silent = bSilent;
  bReady = false;
  bComplete = false;
  qint64 clockStart = Clock().NowMs();
  if (!bSilent) Log(QStringLiteral("Waiting..."));
  bSilent = true;
  int polls = 0;
  do {
    Wait();
    Wait();
    Wait();
    bReady = false;
    SendInState(QStringLiteral("RS 3"), psComplete);
    ++polls;
    if (polls >= 6)
      for (int i = 0; i < 6; ++i) Wait();
    WaitWithResend(QStringLiteral("RS 3"), psComplete,
                   QStringLiteral("Re-sending command RS 3 to get response from Quenta"), true, true,
                   clockStart);
    AbandonQuestions();
    nCrtState = psIdle;
  } while (!bComplete && !bBreak);
  Log(QStringLiteral("...checked %1 times (").arg(polls) +
      Format(QStringLiteral("%3.1f"), {double(Clock().NowMs() - clockStart) / 1000.0}) +
      QStringLiteral(" s)"));
  bSilent = silent;
  bReady = false;
}

void TIn_Ctr::GetMultipleParams(const QString& command, int n) {
  env::Debug("TIn_Ctr.GetMultipleParams", QStringLiteral("called with: ") + MaskSecrets(command));
  ReadMultipleParams(command, n, false);
}

bool TIn_Ctr::GetMultipleParamsExactly(const QString& command, int n) {
  env::Debug("TIn_Ctr.GetMultipleParamsExactly", QStringLiteral("called with: ") + MaskSecrets(command));
  ReadMultipleParams(command, n, true);
  return !bBreak && nParamsRead == n;
}

void TIn_Ctr::ReadMultipleParams(const QString& command, int n, bool countBeyond) {
  nParamsRead = 0;
  nParamsToRead = n;
  AbandonQuestions();
  nCrtState = psIdle;
  SendQuestion(command, std::max(n, 0));
  bReady = false;
  nCrtState = psMultiple;
  nParamsRead = 0;
  bReady = n <= 0;
  WaitBounded(command);
  // Lines beyond the n-th are still taken (and counted) for one tick.
  if (countBeyond && !bBreak) Wait();
  AbandonQuestions();
  nCrtState = psIdle;
  bReady = false;
}

int TIn_Ctr::ReadTemp(int n) {
  env::Debug("TIn_Ctr.ReadTemp", QStringLiteral("called with: %1").arg(n));
  Log(QStringLiteral("Read Temperature ") + TempName(n));
  bReady = false;
  const QString command = QStringLiteral("RT %1").arg(n);
  SendInState(command, psTemperature);
  WaitBounded(command);
  AbandonQuestions();
  nCrtState = psIdle;
  bReady = false;
  return nQTemp;
}

int TIn_Ctr::ReadBG() {
  env::Debug("TIn_Ctr.ReadBG", QStringLiteral("called"));
  Log(QStringLiteral("Read BG"));
  bReady = false;
  bIntReplyNumber = false;
  SendInState(QStringLiteral("RB"), psBackground);
  WaitBounded(QStringLiteral("RB"));
  AbandonQuestions();
  nCrtState = psIdle;
  bReady = false;
  return nQBG;
}

void TIn_Ctr::GetQNanswer(TMemoLines* memo, bool TurnOff) {
  DialogOutput = memo;
  nCrtState = TurnOff ? psIdle : psDialogue;
  bReady = false;
}

bool TIn_Ctr::ReadACKorNAK() {
  bReady = false;
  sAckLine.clear();
  nCrtState = psAck;
  WaitBounded(QStringLiteral("the acknowledgement"));
  nCrtState = psIdle;
  return bACK;
}
