/*
 * Turns a recorded series into one self-checking block of bytes and back. Encoding writes header
 * fields at fixed offsets, appends the counts and then a digest of what stands before it. Decoding
 * tests size, signature, version, digest and data length in that order, and hands over a result
 * after the last test has passed. Both directions must use the same offsets.
 */
#include "attachments/spectrometer/sif_file.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <cstring>

const char SifSignature[8] = {'H', 'D', 'S', 'I', 'F', '\r', '\n', '\x1a'};

namespace {

constexpr quint32 Version = 1;

void PutU32(QByteArray& b, int at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); }
void PutF32(QByteArray& b, int at, float v) {
  quint32 u;
  // Copies the bit pattern, so a float survives the round trip exactly and no pointer of the wrong
  // type is read.
  std::memcpy(&u, &v, 4);
  PutU32(b, at, u);
}
quint32 GetU32(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }
float GetF32(const QByteArray& b, int at) {
  const quint32 u = GetU32(b, at);
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}

bool Fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

QByteArray EncodeSif(const TSifContents& c) {
  // The fields end at byte 84 (68 + 4 * 4); the zero fill gives the remaining 12 header bytes a
  // fixed value, which the digest covers.
  QByteArray b(SifHeaderSize, '\0');
  std::memcpy(b.data(), SifSignature, 8);
  PutU32(b, 8, Version);
  PutU32(b, 12, SifHeaderSize);
  PutU32(b, 16, c.nPixelsPerFrame);
  PutU32(b, 20, c.nFrames);
  PutU32(b, 24, c.nFramesAcquired);
  PutU32(b, 28, c.nHorizontalBin);
  PutU32(b, 32, c.nDetectorWidth);
  PutF32(b, 36, c.fExposure);
  PutF32(b, 40, c.fAccumulateCycle);
  PutF32(b, 44, c.fKineticCycle);
  PutU32(b, 48, quint32(c.nAccumulations));
  PutU32(b, 52, quint32(c.nCountConvertMode));
  PutU32(b, 56, quint32(c.nTemperature));
  PutU32(b, 60, quint32(c.nReadMode));
  PutU32(b, 64, quint32(c.nAcquisitionMode));
  for (int i = 0; i < 4; ++i) PutF32(b, 68 + 4 * i, c.fCoefficients[i]);
  const qsizetype dataAt = b.size();
  b.resize(dataAt + qsizetype(c.Data.size()) * 4);
  for (size_t i = 0; i < c.Data.size(); ++i)
    qToLittleEndian<quint32>(quint32(c.Data[i]), b.data() + dataAt + qsizetype(i) * 4);
  // The hash is computed before the append, so the digest does not cover itself.
  b += QCryptographicHash::hash(b, QCryptographicHash::Md5);
  return b;
}

bool DecodeSif(const QByteArray& b, TSifContents& c, QString* error) {
  // The smallest container is 112 bytes, header plus digest, so the reads below stay inside the
  // array.
  if (b.size() < SifHeaderSize + 16 || std::memcmp(b.constData(), SifSignature, 8) != 0)
    return Fail(error, "not a spectrum container");
  if (GetU32(b, 8) != Version || GetU32(b, 12) != quint32(SifHeaderSize))
    return Fail(error, "unknown container version");
  const QByteArray digest = b.right(16);
  if (QCryptographicHash::hash(b.left(b.size() - 16), QCryptographicHash::Md5) != digest)
    return Fail(error, "the digest does not match: the file is damaged");
  // Filled separately so that `c` is untouched when a later test fails.
  TSifContents r;
  r.nPixelsPerFrame = GetU32(b, 16);
  r.nFrames = GetU32(b, 20);
  r.nFramesAcquired = GetU32(b, 24);
  r.nHorizontalBin = GetU32(b, 28);
  r.nDetectorWidth = GetU32(b, 32);
  r.fExposure = GetF32(b, 36);
  r.fAccumulateCycle = GetF32(b, 40);
  r.fKineticCycle = GetF32(b, 44);
  r.nAccumulations = qint32(GetU32(b, 48));
  r.nCountConvertMode = qint32(GetU32(b, 52));
  r.nTemperature = qint32(GetU32(b, 56));
  r.nReadMode = qint32(GetU32(b, 60));
  r.nAcquisitionMode = qint32(GetU32(b, 64));
  for (int i = 0; i < 4; ++i) r.fCoefficients[i] = GetF32(b, 68 + 4 * i);
  // The 64-bit product avoids wrapping at 32 bits: 65,536 pixels by 65,536 frames would come out
  // as 0. For 256 by 50 the data must be 51,200 bytes.
  const quint64 values = quint64(r.nPixelsPerFrame) * r.nFrames;
  if (quint64(b.size() - SifHeaderSize - 16) != values * 4)
    return Fail(error, "the data size does not match the header");
  r.Data.resize(size_t(values));
  for (size_t i = 0; i < r.Data.size(); ++i)
    r.Data[i] = qint32(GetU32(b, SifHeaderSize + qsizetype(i) * 4));
  c = std::move(r);
  return true;
}
