/*
 * Converts between a raw block and its length-prefixed file image, refusing any block or image
 * whose length does not fit.
 */
#include "link/vusk/base_unit_file.h"

namespace BaseUnitFile {

QByteArray Encode(const QByteArray& block) {
  if (block.isEmpty() || block.size() > nMaxBlock) return QByteArray();
  QByteArray image;
  image.reserve(block.size() + 2);
  image.append(char((block.size() >> 8) & 0xFF));
  image.append(char(block.size() & 0xFF));
  image.append(block);
  return image;
}

bool Decode(const QByteArray& image, QByteArray& block, QString& why) {
  block.clear();
  why.clear();
  if (image.size() < 2) {
    why = QStringLiteral("the file holds %1 byte(s), too few for its length field")
              .arg(image.size());
    return false;
  }
  // The uint8_t casts keep bytes from 0x80 up from turning negative where char is signed. Bytes
  // 0x01 0x2C give 256 + 44 = 300, so 302 bytes are expected.
  const int n = (uint8_t(image[0]) << 8) | uint8_t(image[1]);
  const qsizetype held = image.size() - 2;
  if (n == 0) {
    why = QStringLiteral("its length field announces no bytes");
    return false;
  }
  if (held != n) {
    why = QStringLiteral("its length field announces %1 bytes but the file holds %2")
              .arg(n)
              .arg(held);
    return false;
  }
  block = image.mid(2);
  return true;
}

}  // namespace BaseUnitFile
