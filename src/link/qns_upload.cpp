/*
 * Turns a program file into escaped frames with a block sum and sends them one at a time over the
 * link. `Transfer` drives this: it plans the blocks, sends "UP", then builds and sends each frame
 * and lets `ReadAnswer` decide between going on, repeating and stopping. `ReadCodeOnce` is a
 * separate status query that `Transfer` does not use. Both reading methods save the link's stop
 * flags first and put them back after a timeout.
 */
#include "link/qns_upload.h"

#include "link/in_ctr.h"
#include "platform/bounded_read.h"

namespace QnsUpload {

bool NeedsEscape(uint8_t byte) {
  switch (byte) {
    case 0x00:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x0A:
    case 0x0D:
    case 0x10:
      return true;
    default:
      return false;
  }
}

void AppendEscaped(QByteArray& out, uint8_t byte) {
  if (NeedsEscape(byte)) {
    out.append(cDLE);
    // 0x0D becomes 0x10 0x1D, and 0x00 becomes 0x10 0x10. The second byte can therefore equal the
    // escape byte itself, so a decoder has to take whatever follows an escape as data.
    out.append(char(byte + 0x10));
  } else {
    out.append(char(byte));
  }
}

uint16_t BlockSum(const QByteArray& block) {
  uint32_t sum = 0;
  // The cast matters where `char` is signed: 0xFF must add 255, not -1.
  for (char c : block) sum += uint8_t(c);
  return uint16_t(sum & 0xFFFF);
}

QByteArray BuildFrame(const QByteArray& block, bool last) {
  QByteArray out;
  out.reserve(2 * (block.size() + 2) + 2);
  out.append(cSTX);
  for (char c : block) AppendEscaped(out, uint8_t(c));
  // The sum is taken over the plain bytes, before escaping, and its own two bytes are then
  // escaped. The block 01 02 sums to 0x0003, so as an ordinary frame it goes out as 02 01 10 12 10
  // 10 10 13 03.
  const uint16_t sum = BlockSum(block);
  AppendEscaped(out, uint8_t(sum >> 8));
  AppendEscaped(out, uint8_t(sum & 0xFF));
  out.append(last ? cEOT : cETX);
  return out;
}

std::vector<TBlock> PlanBlocks(qint64 size) {
  std::vector<TBlock> plan;
  if (size <= 0) return plan;
  const qint64 full = size / nBlockSize;
  const int rest = int(size % nBlockSize);
  // The last full block carries the end mark only when no remainder follows. 242 bytes give two
  // blocks, the second one last; 250 bytes give two ordinary blocks and a last one of 8 bytes at
  // offset 242.
  for (qint64 b = 0; b < full; ++b)
    plan.push_back({b * nBlockSize, nBlockSize, rest == 0 && b == full - 1});
  if (rest > 0) plan.push_back({full * nBlockSize, rest, true});
  return plan;
}

bool ReadProgramFile(const QString& path, QByteArray& data, QString& reason, qint64 maxBytes) {
  QString why;
  if (ReadFileBounded(path, maxBytes, &data, &why) == TReadFile::rfOk) {
    reason.clear();
    return true;
  }
  reason = why.left(1).toUpper() + why.mid(1) + QLatin1Char('.');
  return false;
}

}  // namespace QnsUpload

void TQnsUploader::SendFrame(TIn_Ctr& ctr, const QByteArray& frame) {
  // The same one-tick pause before the line as every command line gets.
  ctr.Wait();
  // The line end goes onto a copy, so the caller can send the same frame again unchanged. At most
  // 248 frame bytes plus 2 are sent.
  QByteArray bytes = frame;
  bytes.append("\r\n", 2);
  if (ctr.bExtendedLog)
    ctr.Log(QStringLiteral("\t\tTx: upload frame of %1 bytes").arg(bytes.size()));
  ctr.Ser->SendData(bytes.constData(), int(bytes.size()));
}

QnsUpload::TAnswer TQnsUploader::ReadAnswer(TIn_Ctr& ctr) {
  const TIn_Ctr::TStopFlags before = ctr.StopFlags();
  ctr.bACK = false;
  const bool ack = ctr.ReadACKorNAK();
  if (ctr.bQueryTimedOut) {
    // No answer: the caller decides; the link stays usable for what follows.
    ctr.RestoreStopFlags(before);
    return QnsUpload::TAnswer::Unclear;
  }
  if (!ctr.bReady && ctr.bBreak) return QnsUpload::TAnswer::Unclear;  // stopped
  if (ack) return QnsUpload::TAnswer::Ack;
  if (!ctr.sAckLine.isEmpty() && ctr.sAckLine.at(0) == QnsUpload::cNAK) return QnsUpload::TAnswer::Refusal;
  return QnsUpload::TAnswer::Unclear;
}

QnsUpload::TCodeRead TQnsUploader::ReadCodeOnce(TIn_Ctr& ctr, int n, int& value) {
  const TIn_Ctr::TStopFlags before = ctr.StopFlags();
  const int parseErrors = ctr.nParseErrors;
  ctr.bReady = false;
  // A status byte is not negative, so -1 marks "nothing received" and keeps a genuine 0
  // distinguishable from a missing reply.
  ctr.nQStatus = -1;
  ctr.Wait();
  const QString command = QStringLiteral("RS %1").arg(n);
  ctr.SendInState(command, psStatusByte);
  const bool got = ctr.WaitBounded(command, TIn_Ctr::kResendSeconds * 1000);
  const bool timedOut = ctr.bQueryTimedOut;
  ctr.AbandonQuestions();
  ctr.nCrtState = psIdle;
  ctr.bReady = false;
  const bool damaged = ctr.nParseErrors != parseErrors;
  if (timedOut) ctr.RestoreStopFlags(before);
  // A line that is no status byte is read as 0 by the parser, or not taken at all ("300"):
  // either way it is not the controller's code.
  if (damaged) return QnsUpload::TCodeRead::Damaged;
  if (!got || ctr.nQStatus < 0) return QnsUpload::TCodeRead::None;
  value = ctr.nQStatus;
  return QnsUpload::TCodeRead::Number;
}

bool TQnsUploader::Transfer(const QByteArray& file) {
  nTotal = 0;
  sError.clear();
  bUnclear = false;
  const std::vector<QnsUpload::TBlock> plan = QnsUpload::PlanBlocks(file.size());
  if (plan.empty()) {
    sError = QStringLiteral("The file is empty.");
    return false;
  }
  if (ctr.bBreak || !ctr.bConnected) {
    sError = QStringLiteral("The controller link is not ready.");
    return false;
  }
  ctr.SendInt(QStringLiteral("UP"));
  if (ReadAnswer(ctr) != QnsUpload::TAnswer::Ack) {
    sError = QStringLiteral("The controller did not acknowledge \"UP\".");
    return false;
  }
  // From "UP" on, no other line goes out until the last frame has its answer.
  struct TFramesOnly {
    TIn_Ctr& ctr;
    explicit TFramesOnly(TIn_Ctr& c) : ctr(c) { ctr.bFramesOnly = true; }
    // The destructor lifts the restriction on each way out below, early returns included.
    ~TFramesOnly() { ctr.bFramesOnly = false; }
  } framesOnly(ctr);
  const int total = int(plan.size());
  for (int i = 0; i < total; ++i) {
    const QnsUpload::TBlock& b = plan[size_t(i)];
    const QByteArray block = file.mid(b.nOffset, b.nLength);
    const QByteArray frame = QnsUpload::BuildFrame(block, b.bLast);
    bool acked = false;
    for (int attempt = 1; attempt <= QnsUpload::nMaxAttempts && !acked; ++attempt) {
      // Checked before each attempt, because events are processed while waiting for an answer and
      // the link may have been stopped or lost meanwhile. Earlier blocks may already be stored,
      // hence the unclear result.
      if (ctr.bBreak || !ctr.bConnected) {
        sError = QStringLiteral("The upload was stopped at block %1 of %2.").arg(i + 1).arg(total);
        bUnclear = true;
        return false;
      }
      SendFrame(ctr, frame);
      switch (ReadAnswer(ctr)) {
        case QnsUpload::TAnswer::Ack:
          acked = true;
          // This leaves only the switch; the attempt loop ends through its `!acked` condition.
          break;
        case QnsUpload::TAnswer::Refusal:
          break;  // refused: not stored, sent again
        case QnsUpload::TAnswer::Unclear:
          // Perhaps stored, perhaps not: sent again it could be stored twice.
          sError = QStringLiteral("The answer to block %1 of %2 was lost or damaged.").arg(i + 1).arg(total);
          bUnclear = true;
          return false;
      }
    }
    // Reached only after clean refusals, so `bUnclear` stays false here.
    if (!acked) {
      sError = QStringLiteral("Block %1 of %2 was not acknowledged after %3 attempts.")
                   .arg(i + 1)
                   .arg(total)
                   .arg(QnsUpload::nMaxAttempts);
      return false;
    }
    // Added once per acknowledged block, outside the attempt loop, so repeats do not count. Three
    // blocks summing to 30,000 each make 90,000, which `Total` reports as 24,464.
    nTotal += QnsUpload::BlockSum(block);
    if (OnProgress) OnProgress(i + 1, total);
  }
  return true;
}
