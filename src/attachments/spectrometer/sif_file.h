#pragma once
// The container the simulated camera writes for `SaveAsSif` (the real camera writes its own
// format). Little-endian, laid out in README.md beside this file: an 8-byte signature, a fixed
// 96-byte header, the counts of every frame (frame 0 first) as 32-bit integers, and the MD5
// digest of all bytes before it.
#include <QByteArray>
#include <QString>

#include <vector>

struct TSifContents {
  quint32 nPixelsPerFrame = 0;
  quint32 nFrames = 0;          // frames of the series
  quint32 nFramesAcquired = 0;  // frames that arrived (fewer after an abort)
  quint32 nHorizontalBin = 1;
  quint32 nDetectorWidth = 0;
  float fExposure = 0;
  float fAccumulateCycle = 0;
  float fKineticCycle = 0;
  qint32 nAccumulations = 1;
  qint32 nCountConvertMode = 0;
  qint32 nTemperature = 0;
  qint32 nReadMode = 0;
  qint32 nAcquisitionMode = 0;
  float fCoefficients[4] = {0, 0, 0, 0};  // wavelength of pixel p: A + B p + C p^2 + D p^3
  std::vector<qint32> Data;               // nPixelsPerFrame x nFrames values
};

constexpr int SifHeaderSize = 96;
extern const char SifSignature[8];

QByteArray EncodeSif(const TSifContents& contents);
// False with the reason in `error` for a file that is not such a container or is damaged.
bool DecodeSif(const QByteArray& bytes, TSifContents& contents, QString* error = nullptr);
