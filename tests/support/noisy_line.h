#pragma once
// A noisy serial line between the program and the simulated controller, for the tests: a
// pseudo-terminal pair whose master end the program's port opens (`PortPath`), relaying every
// byte to and from the controller's own pseudo-terminal (opened here like a serial device), and
// damaging the bytes on the way as a poor RS-232 line does.
//
// Faults are drawn per byte from a seeded generator at the rate given, of the kinds allowed in
// each direction: a flipped bit, a dropped or doubled byte, a stray CR or LF, a garbage line
// before the line, a delay of the line (and of everything behind it) of 0.5 to 3 s, a line split
// into two bursts, two lines merged into one burst. Aimed faults (`Aim`) hit the n-th line that
// matches a pattern instead, so a test can make one known fault happen. Every fault made is
// recorded with the line it hit as it was and as it went on, and, for a reply, the last line the
// program sent before it (its question).
//
// The line works in real time on a thread of its own; it keeps no state of the protocol beyond
// where lines end. A test that runs the program on a test clock can have the delays measured on
// that clock (`SetClock`): a delayed line is then late by the program's own time, and `Busy`
// tells an in-flight check when the line still has bytes to pass on that no clock time holds.
#include <functional>
#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace noisyline {

enum class TDir { ToController = 0, FromController = 1 };

enum class TKind {
  BitFlip,
  Drop,
  Double,
  StrayCR,
  StrayLF,
  Garbage,
  Delay,
  Split,
  Merge,
  // Aimed only (never drawn at random): the line is replaced whole by `TAim::sReplacement`; the
  // line's program side hangs up as the line comes (a pulled adaptor): the line does not go on,
  // the program's port sees the hang-up, and nothing passes any more in either direction.
  Replace,
  HangUp,
};
// The kinds drawn at random (`TOptions::Kinds`): the first `kKinds`.
constexpr int kKinds = 9;
const char* KindName(TKind k);
constexpr unsigned Bit(TKind k) { return 1u << unsigned(k); }
constexpr unsigned kAllKinds = (1u << kKinds) - 1;

struct TOptions {
  uint32_t nSeed = 1;
  double fRatePerByte = 0;        // chance that a byte carries a fault
  std::array<unsigned, 2> Kinds{};  // per direction (`TDir`): the kinds allowed, `Bit` mask
  int nDelayMinMs = 500, nDelayMaxMs = 3000;
};

// A fault aimed at one line: the `nOccurrence`-th line (1 = the first) in direction `Dir` whose
// text (without CR LF) matches `Match`; for a reply, only after a question matching `Question`
// (empty: any). The byte at `nAt` (index in the line; -1 from the end) is changed by `Kind`
// (`nBit` for a flip); `nDelayMs` for a delay. With `bDigit`, `nAt` counts the line's decimal
// digits instead of its bytes (0 the first digit, -1 the last), so a fault can be aimed at a digit
// of a command's number ("SP 36 0 130 ..."). `Replace` puts `sReplacement` (without CR LF) in
// place of the line.
// With `After` (not empty) lines count only once a line to the controller matching it has
// passed (the first reply to "RS 4" after "UW ...").
struct TAim {
  TDir Dir = TDir::FromController;
  QRegularExpression Match;
  QRegularExpression Question;
  QRegularExpression After;
  int nOccurrence = 1;
  TKind Kind = TKind::BitFlip;
  int nAt = 0;
  int nBit = 0;
  int nDelayMs = 1500;
  bool bDigit = false;
  QByteArray sReplacement;
};

struct TRecord {
  TDir Dir = TDir::FromController;
  TKind Kind = TKind::BitFlip;
  bool bAimed = false;
  qint64 nAtMs = 0;      // real milliseconds since the line started
  QByteArray sLine;      // the line as it was, without CR LF
  QByteArray sDamaged;   // the bytes of the line as they went on (CR LF included, when kept)
  QByteArray sQuestion;  // for a reply: the last line the program sent before it
  QString Text() const;  // for a failure message
};

class TNoisyLine {
public:
  // `controllerPath`: the controller's port side (the simulator's slave path).
  TNoisyLine(const QString& controllerPath, const TOptions& options);
  ~TNoisyLine();
  TNoisyLine(const TNoisyLine&) = delete;
  TNoisyLine& operator=(const TNoisyLine&) = delete;

  bool Start(QString* error = nullptr);
  void Stop();
  // The path the program opens.
  QString PortPath() const;

  // From now on (thread-safe).
  void SetOptions(const TOptions& options);
  void Aim(const TAim& aim);
  // The program's side has hung up (an aimed `HangUp`).
  bool HungUp() const;
  // Faults are made only while on (random ones; aimed ones wait for their line either way).
  void SetNoisy(bool on);

  std::vector<TRecord> Records() const;
  // Records made since `from` (an index into `Records`).
  std::vector<TRecord> RecordsSince(size_t from) const;
  size_t RecordCount() const;
  // Lines held back by a delay (or waiting to be merged) that have not gone on yet; with a clock
  // (`SetClock`), every line not yet passed on.
  int Held() const;
  // Bytes relayed so far in each direction (before damage).
  qint64 Bytes(TDir dir) const;
  // Bytes passed on so far in each direction (after damage: what the receiving side was given).
  qint64 Written(TDir dir) const;

  // Delays run on `nowMs` (milliseconds; asked from the line's thread too) from now on instead of
  // real time; nullptr: real time. Splits, merges and cut lines stay in real time.
  void SetClock(std::function<qint64()> nowMs);
  // The clock of `SetClock` has moved: lines whose delay has passed go on.
  void TimeMoved();
  // The line has bytes to pass on that no delay on the clock holds back: a line not yet ended,
  // a line due, a split or a merge on its way. False while everything waiting is held by a
  // delay that the clock has not reached (or nothing waits).
  bool Busy() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> d;
};

}  // namespace noisyline

namespace noisyline {

// What the protocol cannot tell from a good line (plain ASCII, no checksum): a reply whose digits
// were changed, doubled or lost and that still reads as a reply of the same form (a number, a
// data line; a status byte within 0..255), or a command turned into another well-formed command.
bool Undetectable(const TRecord& r);
// The last decimal number in a line ("" when none).
QString LastNumber(const QByteArray& line);

}  // namespace noisyline
