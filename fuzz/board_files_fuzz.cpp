// The head driver board's files on any bytes: a "Base Unit data" image decodes only when it is
// exactly its length field's size and then encodes back to the same bytes; the same bytes as a
// block encode to an image that decodes to them. As a controller program file, the bytes are
// planned into blocks that cover the file once, in order, and each block's frame holds no NUL,
// CR or LF, fits the longest frame, and unescapes to the block and its sum.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "link/qns_upload.h"
#include "link/vusk/base_unit_file.h"

namespace {
void CheckBaseUnitFile(const QByteArray& bytes) {
  QByteArray block;
  QString why;
  if (BaseUnitFile::Decode(bytes, block, why)) {
    if (block.isEmpty() || block.size() > BaseUnitFile::nMaxBlock) abort();
    if (BaseUnitFile::Encode(block) != bytes) abort();
  } else if (!block.isEmpty() || why.isEmpty()) {
    abort();
  }
  const QByteArray image = BaseUnitFile::Encode(bytes);
  if (bytes.isEmpty() || bytes.size() > BaseUnitFile::nMaxBlock) {
    if (!image.isEmpty()) abort();
    return;
  }
  if (image.size() != bytes.size() + 2) abort();
  QByteArray back;
  if (!BaseUnitFile::Decode(image, back, why) || back != bytes) abort();
}

// The frame's bytes between its start and its terminator, unescaped.
QByteArray Unescape(const QByteArray& inner) {
  QByteArray out;
  for (qsizetype i = 0; i < inner.size(); ++i) {
    if (inner[i] == QnsUpload::cDLE) {
      if (++i >= inner.size()) abort();  // an escape at the end
      out += char(uint8_t(inner[i]) - 0x10);
    } else {
      out += inner[i];
    }
  }
  return out;
}

void CheckUploadFrames(const QByteArray& bytes) {
  const std::vector<QnsUpload::TBlock> blocks = QnsUpload::PlanBlocks(bytes.size());
  if (bytes.isEmpty() != blocks.empty()) abort();
  qint64 at = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const QnsUpload::TBlock& k = blocks[b];
    if (k.nOffset != at || k.nLength < 1 || k.nLength > QnsUpload::nBlockSize) abort();
    if (k.bLast != (b + 1 == blocks.size())) abort();
    at += k.nLength;
    const QByteArray block = bytes.mid(k.nOffset, k.nLength);
    const QByteArray frame = QnsUpload::BuildFrame(block, k.bLast);
    if (frame.size() > QnsUpload::nMaxFrameBytes || frame.size() < 4) abort();
    if (frame.contains('\0') || frame.contains('\r') || frame.contains('\n')) abort();
    if (frame.front() != QnsUpload::cSTX || frame.back() != (k.bLast ? QnsUpload::cEOT : QnsUpload::cETX)) abort();
    uint16_t sum = 0;
    for (char c : block) sum = uint16_t(sum + uint8_t(c));
    if (QnsUpload::BlockSum(block) != sum) abort();
    const QByteArray plain = Unescape(frame.mid(1, frame.size() - 2));
    if (plain != block + char(sum >> 8) + char(sum & 0xff)) abort();
  }
  if (at != bytes.size()) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  CheckBaseUnitFile(bytes);
  CheckUploadFrames(bytes);
  return 0;
}
