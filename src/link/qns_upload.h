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
// line starting with ACK (0x06); anything else, or nothing, is a refusal. A frame is sent up to
// six times until it is acknowledged.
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

}  // namespace QnsUpload

// The transfer of one file: "UP", then every frame with its acknowledgement. Runs on the
// user-interface thread; every wait processes events (the link's reply wait).
class TQnsUploader {
public:
  explicit TQnsUploader(TIn_Ctr& ctr) : ctr(ctr) {}

  // Called after every frame that was acknowledged: frames done, frames in all.
  std::function<void(int done, int total)> OnProgress;

  // Sends the file. True when "UP" and every frame were acknowledged; false otherwise, with
  // `ErrorText` saying why. An empty file is refused before anything is sent.
  bool Transfer(const QByteArray& file);

  // The upload total modulo 65,536 (blocks acknowledged so far).
  uint16_t Total() const { return uint16_t(nTotal & 0xFFFF); }
  QString ErrorText() const { return sError; }

  // One frame as raw bytes with CR LF, straight to the port.
  static void SendFrame(TIn_Ctr& ctr, const QByteArray& frame);
  // Waits for the acknowledgement of the line just sent. A reply that does not come counts as a
  // refusal and does not stop the link for the attempts that follow.
  static bool ReadAck(TIn_Ctr& ctr);

private:
  TIn_Ctr& ctr;
  uint32_t nTotal = 0;
  QString sError;
};
