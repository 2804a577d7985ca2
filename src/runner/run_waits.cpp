// The run-time waits on the controller.
#include "runner/run_waits.h"

#include "link/in_ctr.h"
#include "platform/clock.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"

QString TRunWaits::TempName(int index) {
  static const char* const kNames[] = {"Set Point", "Sample Temperature", "Room Temperature"};
  return index >= 0 && index <= 2 ? QString::fromLatin1(kNames[index]) : QString::number(index);
}

namespace {

// The polls of a status-bit wait are answered: a reply line (whatever the bit shows) within the
// link's query time-out of the last one, else the link is lost and the wait ends.
class TReplyWatch {
public:
  explicit TReplyWatch(TIn_Ctr& ctr) : Ctr(ctr), nLines(ctr.nLinesParsed), nSinceMs(Clock().NowMs()) {}
  bool Answering(const QString& command) {
    const qint64 now = Clock().NowMs();
    if (Ctr.nLinesParsed != nLines) {
      nLines = Ctr.nLinesParsed;
      nSinceMs = now;
      return true;
    }
    if (now - nSinceMs <= TIn_Ctr::kQueryTimeOutMs) return true;
    Ctr.NoResponse(command, TIn_Ctr::kQueryTimeOutMs);
    return false;
  }

private:
  TIn_Ctr& Ctr;
  qint64 nLines;
  qint64 nSinceMs;
};

}  // namespace

void TRunWaits::WaitForTemp(TIn_Ctr& ctr, int index, int limit) {
  qint64 clockStart = Clock().NowMs();
  ctr.ClearBuf();
  ctr.Log(QStringLiteral("Wait for ") + TempName(index) + QStringLiteral(" to be less than ") +
          QString::number(limit));
  ctr.nQTemp = 1000;  // the loop runs at least once
  const QString command = QStringLiteral("RT %1").arg(index);
  int polls = 0;
  do {
    ctr.Wait();
    ctr.bReady = false;
    ctr.SendInState(command, psTemperature);
    ++polls;
    if (polls >= 6)
      for (int i = 0; i < 6; ++i) ctr.Wait();
    ctr.WaitWithResend(command, psTemperature,
                       QStringLiteral("Re-sending command RT %1 to get response from Quenta").arg(index),
                       true, false, clockStart);
    ctr.AbandonQuestions();
    ctr.nCrtState = psIdle;
  } while (ctr.nQTemp > limit && !ctr.bBreak);
  ctr.bReady = false;
  ctr.Log(QStringLiteral("...checked %1 times (").arg(polls) +
          Format(QStringLiteral("%3.1f"), {double(Clock().NowMs() - clockStart) / 1000.0}) +
          QStringLiteral(" s)"));
}

void TRunWaits::Thermal(TIn_Ctr& ctr) {
  const int b0 = ctr.ReadStatusByte(0);
  // -1: the byte was not read (no reply), which says nothing of the bit.
  if (b0 >= 0 && (b0 & 128) != 0) {
    ctr.Stop.Fatal(QStringLiteral("Thermal failure detected: Byte 0, Bit 7"));
  }
  ctr.bReady = false;
  ctr.nCrtState = psIdle;
}

void TRunWaits::WaitForRS(TIn_Ctr& ctr, int byte, int bit, bool state) {
  ctr.AbandonQuestions();
  ctr.SettleLateReplies();
  ctr.nCrtState = psBitWait;
  ctr.nQBit = bit;
  ctr.bQState = state;
  ctr.Log(QStringLiteral("Waiting for status byte %1, bit %2").arg(byte).arg(bit));
  const QString command = QStringLiteral("RS %1").arg(byte);
  TReplyWatch watch(ctr);
  do {
    ctr.bReady = false;
    ctr.SendQuestion(command);
    // One tick a poll; the reply that shows the bit as awaited ends it at once. Polls still
    // unanswered then are owed their replies.
    ctr.WaitReply();
  } while (!ctr.bReady && !ctr.bBreak && watch.Answering(command));
  ctr.AbandonQuestions();
  ctr.nCrtState = psIdle;
  ctr.bReady = false;
}

void TRunWaits::CheckRS(TIn_Ctr& ctr, int byte, int bit, bool state) {
  ctr.AbandonQuestions();
  ctr.SettleLateReplies();
  ctr.bReady = false;
  ctr.nCrtState = psBitCheck;
  ctr.nQBit = bit;
  ctr.bQState = state;
  ctr.bVal = false;
  ctr.Log(QStringLiteral("Check status byte %1, bit %2").arg(byte).arg(bit));
  const QString command = QStringLiteral("RS %1").arg(byte);
  TReplyWatch watch(ctr);
  do {
    ctr.SendQuestion(command);  // waits one tick before it writes
    Clock().Tick(0);
  } while (!ctr.bReady && !ctr.bBreak && watch.Answering(command));
  ctr.AbandonQuestions();
  if (ctr.bVal && !ctr.bBreak &&
      MessageDlg(QStringLiteral("Status Condition Reached\nStop Sequence?"), TMsgDlgType::mtError,
                 mbYesNo) == mbYes)
    ctr.Stop.Break();
  ctr.nCrtState = psIdle;
  ctr.bReady = false;
}
