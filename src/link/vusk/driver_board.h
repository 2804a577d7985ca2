#pragma once
// The head driver board of the automated VUSK head, reached through the controller's
// pass-through ("SP", the board command and its data bytes in decimal; the reply values come
// back as a multi-value reply): the helpers that the driver board tab and the basic calibration
// tab share.
//
// - `Pass` is one transaction through the window's `SpiCommand` with the data bytes given here.
// - The board's EEPROM is read and written byte by byte; both wait for the board's ready bit,
//   and every such poll has a time limit (`nPollLimitMs` on the program's clock), so a board
//   that never reports ready gives a clear error instead of a wait without end.
// - The privileged mode of the controller is opened with "EP " and the privileged-mode password
//   setting, and closed with "EP". The password never shows: the hint line reads
//   "Sending: EP ********".
#include <QString>

#include <cstdint>
#include <memory>
#include <initializer_list>
#include <optional>
#include <vector>

#include "link/privileged_mode.h"

class TLinkHost;
class TIn_Ctr;

// The board's reply to command `cmd` as the link's `GetMultipleParams` read it (`c` values): sound
// exactly when the `c` values came, each is a byte of the board (decimal digits, 0..255), value 0
// is the command and value c-1 is not 0. A reply that is not sound is damage on the line, never
// the board's answer. `bytes` (when given) receives the values that are bytes, 0 for the others.
bool PassThroughReplySound(const TIn_Ctr& q, int cmd, int c, uint8_t* bytes = nullptr,
                           int capacity = 0);


class TDriverBoard {
public:
  // Longest wait for a ready bit (ms on the program's clock).
  static constexpr int nPollLimitMs = 5000;

  explicit TDriverBoard(TLinkHost& w) : w(w) {}

  // Board command `cmd` with the data bytes `data` (each taken as one byte) reading `c` reply
  // values into the window's `SpiRxBuf`. True when the transaction SUCCEEDED; on failure the
  // window has shown "SPI communication error".
  bool Pass(int cmd, std::initializer_list<int> data, int c);
  // Reply value i of the last transaction (0..255), and the 16-bit word of values i and i+1
  // (high byte first).
  int R(int i) const;
  int Word(int i) const;

  // A multi-value reply to a line sent through the link's `GetMultipleParams` without the
  // pass-through's check ("SP 13 source", "SP 36 ..."): the c values as numbers (0 for a value
  // that is not one). False when the reply did not come.
  bool Query(const QString& line, int c, std::vector<int>& values);

  // The outcome of a ready-bit poll.
  enum class TPoll { Done, Failed, TimedOut };
  // Repeats board command `cmd` without data (c values) until `mask` of reply value 1 is set
  // (`untilSet`) or clear (!`untilSet`), a transaction fails, or the time limit passes.
  TPoll PollBit(int cmd, int c, uint8_t mask, bool untilSet);

  // The EEPROM byte at `address` (commands 134 and 138), or nothing when it cannot be read;
  // `LastError` then tells why (the window has already shown the pass-through's error when a
  // transaction failed).
  std::optional<uint8_t> ReadEEPromByte(int address);
  // Writes `value` to `address` (commands 135 and 128) and waits until the board has stored it.
  // False when a transaction failed or the board did not finish in time (`LastError`).
  bool WriteEEPromByte(int address, uint8_t value);
  QString LastError() const { return sLastError; }

  // "EP " + the privileged-mode password, waiting for the controller; nothing while the link is
  // stopped (`bBreak`). The mode is held in a privileged session (`TPrivilegedSession`).
  void OpenPrivileged();
  // "EP": closes the privileged mode on every way out of an operation. Waits for the controller
  // unless the link is stopped, in which case the line is only sent. A session still open when
  // the board object goes is closed then.
  void ClosePrivileged();

  TDriverBoard(const TDriverBoard&) = delete;
  TDriverBoard& operator=(const TDriverBoard&) = delete;
  ~TDriverBoard();

private:
  // Why a transaction at `address` failed when the link, not the board, is the cause (the
  // connection lost, the controller silent); empty otherwise.
  QString LinkFailure(int address) const;

  TLinkHost& w;
  std::unique_ptr<TPrivilegedSession> Privileged;
  QString sLastError;
};
