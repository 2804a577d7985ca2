/*
 * Turns board commands into pass-through transactions and builds polling and EEPROM access on
 * them. Pass loads the window's send buffer; R and Word then pick values out of its receive
 * buffer, so a result must be read before the next transaction. EEPROM calls send a request, then
 * poll until the board reports ready. A failed call leaves its explanation in sLastError, which
 * the next read or write clears first.
 */
#include "link/vusk/driver_board.h"

#include <algorithm>

#include "link/in_ctr.h"
#include "link/link_host.h"
#include "link/passwords.h"
#include "link/privileged_mode.h"
#include "link/reply_number.h"
#include "platform/clock.h"
#include "platform/numfmt.h"

bool PassThroughReplySound(const TIn_Ctr& q, int cmd, int c, uint8_t* bytes, int capacity) {
  const int stored = std::min<int>(c, int(q.sMultipleParams.size()));
  bool sound = c >= 1 && q.nParamsRead >= c && stored == c;
  // The loop runs on after a bad value, so bytes still receives the later ones, up to its
  // capacity.
  for (int i = 0; i < stored; ++i) {
    int v = 0;
    if (!ReplyToInt(q.sMultipleParams[size_t(i)], v) || v > 255) {
      sound = false;
      v = 0;
    }
    if (bytes && i < capacity) bytes[i] = uint8_t(v);
    if (i == 0 && v != cmd) sound = false;
    if (i == c - 1 && v == 0) sound = false;
  }
  return sound;
}

bool TDriverBoard::Pass(int cmd, std::initializer_list<int> data, int c) {
  int i = 1;
  for (int v : data) {
    if (i >= int(w.SpiTxBuf.size())) break;
    w.SpiTxBuf[size_t(i++)] = uint8_t(v & 0xFF);
  }
  // Data starts at index 1 and the count is two more than the data bytes: reading address 300
  // passes 1 and 44 with a count of 4. SpiCommand returns true on failure, hence the negation.
  return !w.SpiCommand(cmd, int(data.size()) + 2, c);
}

int TDriverBoard::R(int i) const {
  // An index outside the buffer reads as 0, which Word relies on for its second byte.
  if (i < 0 || i >= int(w.SpiRxBuf.size())) return 0;
  return w.SpiRxBuf[size_t(i)];
}

int TDriverBoard::Word(int i) const { return R(i) * 256 + R(i + 1); }

bool TDriverBoard::Query(const QString& line, int c, std::vector<int>& values) {
  // Sized and zeroed before any exit, so the caller finds c entries even after a failure.
  values.assign(size_t(std::max(c, 0)), 0);
  if (!w.HostLink()) return false;
  TLinkUse use(w);
  TIn_Ctr& q = *w.HostLink();
  q.GetMultipleParams(line, c);
  if (q.bBreak || q.nParamsRead < c) return false;
  for (int i = 0; i < c && i < int(q.sMultipleParams.size()); ++i)
    values[size_t(i)] = StrToIntDef(q.sMultipleParams[size_t(i)].trimmed(), 0);
  return true;
}

TDriverBoard::TPoll TDriverBoard::PollBit(int cmd, int c, uint8_t mask, bool untilSet) {
  const qint64 start = Clock().NowMs();
  for (;;) {
    if (!Pass(cmd, {}, c)) return TPoll::Failed;
    const bool set = (R(1) & mask) != 0;
    if (set == untilSet) return TPoll::Done;
    // Checked after the bit, so at least one transaction is made and a bit that arrives late still
    // counts as Done.
    if (Clock().NowMs() - start > nPollLimitMs) return TPoll::TimedOut;
  }
}

// An empty result tells the caller to blame the board instead. The lost connection is tested
// first, as it is the more specific cause.
QString TDriverBoard::LinkFailure(int address) const {
  TIn_Ctr* q = w.HostLink();
  if (!q || !q->bConnected)
    return QStringLiteral("the connection to the controller was lost at address %1").arg(address);
  if (q->bNoAnswer)
    return QStringLiteral("the controller did not answer at address %1").arg(address);
  return QString();
}

std::optional<uint8_t> TDriverBoard::ReadEEPromByte(int address) {
  sLastError.clear();
  if (!Pass(134, {(address >> 8) & 0xFF, address & 0xFF}, 3)) {
    sLastError = LinkFailure(address);
    if (sLastError.isEmpty())
      sLastError = QStringLiteral("the driver board refused the read of address %1").arg(address);
    return std::nullopt;
  }
  // Bit 0x80 of reply value 1 marks the byte as ready; value 2 of that same reply is the byte
  // itself.
  switch (PollBit(138, 11, 0x80, true)) {
    case TPoll::Done:
      return uint8_t(R(2));
    case TPoll::Failed:
      sLastError = LinkFailure(address);
      if (sLastError.isEmpty())
        sLastError = QStringLiteral("the driver board did not deliver the byte of address %1")
                         .arg(address);
      return std::nullopt;
    case TPoll::TimedOut:
      break;
  }
  sLastError = QStringLiteral("the driver board did not report the byte of address %1 ready "
                              "within %2 s")
                   .arg(address)
                   .arg(nPollLimitMs / 1000);
  return std::nullopt;
}

bool TDriverBoard::WriteEEPromByte(int address, uint8_t value) {
  sLastError.clear();
  if (!Pass(135, {(address >> 8) & 0xFF, address & 0xFF, value}, 3)) {
    // A lost link or a silent controller is not the board's refusal.
    sLastError = LinkFailure(address);
    if (sLastError.isEmpty())
      sLastError = QStringLiteral("the driver board refused the write of address %1").arg(address);
    return false;
  }
  // Success rests on the ready bit alone; the stored byte is not read back.
  switch (PollBit(128, 4, 0x80, true)) {
    case TPoll::Done:
      return true;
    case TPoll::Failed:
      sLastError = LinkFailure(address);
      if (sLastError.isEmpty())
        sLastError = QStringLiteral("the driver board did not confirm the write of address %1")
                         .arg(address);
      return false;
    case TPoll::TimedOut:
      break;
  }
  sLastError = QStringLiteral("the driver board did not finish the write of address %1 within "
                              "%2 s")
                   .arg(address)
                   .arg(nPollLimitMs / 1000);
  return false;
}

TDriverBoard::~TDriverBoard() = default;

void TDriverBoard::OpenPrivileged() {
  // An open session is kept, so repeated calls do not stack; one that has closed is replaced.
  if (Privileged && Privileged->IsOpen()) return;
  Privileged = std::make_unique<TPrivilegedSession>(w);
  Privileged->OpenWithSetting();
}

void TDriverBoard::ClosePrivileged() {
  if (!Privileged) return;
  Privileged->Close(true);
  // Dropping the session makes a second close do nothing.
  Privileged.reset();
}
