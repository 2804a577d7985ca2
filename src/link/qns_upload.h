#pragma once
// Controller software upload: the framing of a program file into acknowledged blocks, and the
// transfer over the controller link.
//
// A block is up to 121 data bytes of the file in file order. Its frame is STX, the data bytes,
// the block sum (16-bit sum of the data bytes) high byte then low byte, and ETX, or EOT for the
// last block of the file. Data and sum bytes are escaped: 0x00, 0x02, 0x03, 0x04, 0x0A, 0x0D and
// 0x10 go out as 0x10 followed by the byte plus 0x10; STX and the terminator are not escaped. So
// a frame holds no NUL, CR or LF of its own and is sent as one line (CR LF appended), as raw
// bytes, never through a text conversion. The controller answers every frame (and "UP") with a
// line starting with ACK (0x06), or refuses it with a line starting with NAK (0x15). A refused
// frame is sent again, up to six times in all, until it is acknowledged.
//
// The frames carry no block number: a frame whose answer was lost was perhaps stored, and sent
// again it would be stored twice (for a block whose bytes sum to 0 not even the final total
// would tell). So a frame is sent again only after a clean refusal. No answer within the wait,
// or a line that is neither acknowledgement nor refusal, ends the transfer: the controller's
// received program may be incomplete, nothing is installed, and the upload must be repeated
// (it starts again with "UP"). Meanwhile the link sends no other line (`bFramesOnly`).
//
// The install ("UW total") is confirmed only by an error code that the controller gave as a
// number in answer to the first read of status byte 4 after it. The controller clears the code
// when it is read: once a read got no answer or a damaged one, a later 0 proves nothing (the
// lost answer may have carried the error), so the install is then reported as not confirmed;
// a later code other than 0 is still the install's refusal.
//
// Block plan: B = size div 121 full blocks, R = size mod 121. With R > 0 the B full blocks are
// ordinary frames and the last R bytes the last frame; with R = 0 the B-th full block is the
// last frame. A file shorter than one block (B = 0) is one last frame of R bytes. An empty file
// has no blocks and cannot be uploaded.
//
// The upload total is the sum of the block sums, each block counted once however often its frame
// was sent; the controller is told the total modulo 65,536 ("UW total").
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TIn_Ctr;

namespace QnsUpload {

constexpr int nBlockSize = 121;
constexpr int nMaxAttempts = 6;
constexpr char cSTX = 0x02;
constexpr char cETX = 0x03;
constexpr char cEOT = 0x04;
constexpr char cDLE = 0x10;
constexpr char cACK = 0x06;
constexpr char cNAK = 0x15;
// The largest program file taken for an upload: the controller's program memory holds far
// less (a file this size is some 36,000 frames, an hour at 57,600 baud). A larger file is
// refused before it is read.
constexpr qint64 nMaxProgramBytes = 4 * 1024 * 1024;
// Longest frame before CR LF: STX, 123 escaped bytes, terminator.
constexpr int nMaxFrameBytes = 1 + 2 * (nBlockSize + 2) + 1;

// True for the bytes that go out escaped.
bool NeedsEscape(uint8_t byte);
// Appends `byte`, escaped when it must be.
void AppendEscaped(QByteArray& out, uint8_t byte);
// 16-bit sum of the bytes (a block of at most 121 bytes never overflows it).
uint16_t BlockSum(const QByteArray& block);
// The frame of one block, without CR LF.
QByteArray BuildFrame(const QByteArray& block, bool last);

struct TBlock {
  qint64 nOffset = 0;
  int nLength = 0;
  bool bLast = false;
};
// The blocks of a file of `size` bytes, in sending order (empty for an empty file).
std::vector<TBlock> PlanBlocks(qint64 size);

// Reads a program file for the upload through the bounded reader (platform/bounded_read.h): a
// regular file of at most `maxBytes`, opened without waiting for a writer, its size checked
// before anything is read. False with the reason (a sentence without the file's name) when the
// file cannot be read, is not a regular file or is too large.
bool ReadProgramFile(const QString& path, QByteArray& data, QString& reason,
                     qint64 maxBytes = nMaxProgramBytes);

// What a line read after a frame (or "UP") says.
enum class TAnswer {
  Ack,      // begins with ACK
  Refusal,  // begins with NAK
  Unclear,  // no answer within the wait, or a line that is neither
};

// The error code read after the install.
enum class TCodeRead {
  Number,   // a status byte the controller gave
  Damaged,  // a line came that is no status byte
  None,     // no answer within the wait
};

}  // namespace QnsUpload

// The transfer of one file: "UP", then every frame with its acknowledgement. Runs on the
// user-interface thread; every wait processes events (the link's reply wait).
class TQnsUploader {
public:
  explicit TQnsUploader(TIn_Ctr& ctr) : ctr(ctr) {}

  // Called after every frame that was acknowledged: frames done, frames in all.
  std::function<void(int done, int total)> OnProgress;

  // Sends the file. True when "UP" and every frame were acknowledged, each block once; false
  // otherwise, with `ErrorText` saying why (and `Unclear` when an answer was missing or
  // damaged, so that the controller may hold part of the file). An empty file is refused before
  // anything is sent.
  bool Transfer(const QByteArray& file);

  // The upload total modulo 65,536 (blocks acknowledged so far).
  uint16_t Total() const { return uint16_t(nTotal & 0xFFFF); }
  QString ErrorText() const { return sError; }
  bool Unclear() const { return bUnclear; }

  // One frame as raw bytes with CR LF, straight to the port.
  static void SendFrame(TIn_Ctr& ctr, const QByteArray& frame);
  // Waits for the answer to the line just sent. A reply that does not come leaves the link
  // usable (no stop, no fatal error); the caller decides.
  static QnsUpload::TAnswer ReadAnswer(TIn_Ctr& ctr);
  // Reads status byte `n` once, without sending "RS" again: `value` is set for a number. A
  // missing or damaged reply leaves the link usable.
  static QnsUpload::TCodeRead ReadCodeOnce(TIn_Ctr& ctr, int n, int& value);

private:
  TIn_Ctr& ctr;
  uint32_t nTotal = 0;
  QString sError;
  bool bUnclear = false;
};
