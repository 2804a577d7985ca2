// The container the simulated camera writes for a ".sif" name: its documented layout read byte by
// byte, the digest, and what the simulated camera puts in it after an abort.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <cstring>

#include "attachments/spectrometer/andor_camera.h"
#include "attachments/spectrometer/sif_file.h"
#include "spectro_fixture.h"

namespace {

// Builds the value from single bytes, lowest first, so the test gives the same answer whatever the
// byte order of the host. The unsigned cast keeps bytes above 0x7f from being sign-extended.
// Nothing checks the range: the caller must know that four bytes follow the offset.
quint32 U32(const QByteArray& b, int at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
  return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
// Copies the bit pattern with memcpy because reading a quint32 through a float pointer would break
// the aliasing rules.
float F32(const QByteArray& b, int at) {
  const quint32 u = U32(b, at);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Three pixels by two frames need exactly six data values. The values include a negative number
// and the largest 32-bit integer, so a sign or width error in the encoder shows.
TSifContents Sample() {
  TSifContents c;
  c.nPixelsPerFrame = 3;
  c.nFrames = 2;
  c.nFramesAcquired = 1;
  c.nHorizontalBin = 4;
  c.nDetectorWidth = 12;
  c.fExposure = 0.18f;
  c.fAccumulateCycle = 0.2f;
  c.fKineticCycle = 0.25f;
  c.nAccumulations = 2;
  c.nCountConvertMode = 1;
  c.nTemperature = -60;
  c.nReadMode = 0;
  c.nAcquisitionMode = 3;
  c.fCoefficients[0] = 250.5f;
  c.fCoefficients[1] = 0.45f;
  c.fCoefficients[2] = -9e-6f;
  c.fCoefficients[3] = 4.5e-10f;
  c.Data = {1, -2, 300, 0x7fffffff, 0, 5};
  return c;
}

}  // namespace

TEST(SpectroSif, TheLayoutIsAsDocumented) {
  const QByteArray b = EncodeSif(Sample());
  // 96 bytes of header, 24 of data and 16 of digest make 136. This must be an ASSERT, since the
  // reads below index the array without a check.
  ASSERT_EQ(b.size(), 96 + 6 * 4 + 16);
  EXPECT_EQ(b.left(8), QByteArray("HDSIF\r\n\x1a"));
  const struct {
    int at;
    quint32 value;
  } words[] = {{8, 1}, {12, 96}, {16, 3}, {20, 2}, {24, 1}, {28, 4}, {32, 12}, {48, 2}, {52, 1},
               {56, quint32(-60)}, {60, 0}, {64, 3}, {84, 0}, {88, 0}, {92, 0}};
  // The gaps in the offsets, 36 to 44 and 68 to 80, are the floats compared below. The temperature
  // of -60 is stored in two's complement, so it is compared as a quint32.
  for (const auto& w : words) EXPECT_EQ(U32(b, w.at), w.value) << w.at;
  EXPECT_EQ(F32(b, 36), 0.18f);
  EXPECT_EQ(F32(b, 40), 0.2f);
  EXPECT_EQ(F32(b, 44), 0.25f);
  EXPECT_EQ(F32(b, 68), 250.5f);
  EXPECT_EQ(F32(b, 72), 0.45f);
  EXPECT_EQ(F32(b, 76), -9e-6f);
  EXPECT_EQ(F32(b, 80), 4.5e-10f);
  const qint32 data[] = {1, -2, 300, 0x7fffffff, 0, 5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(qint32(U32(b, 96 + 4 * i)), data[i]) << i;
  EXPECT_EQ(b.right(16), QCryptographicHash::hash(b.left(b.size() - 16), QCryptographicHash::Md5));
}

TEST(SpectroSif, DecodingRefusesDamage) {
  const QByteArray good = EncodeSif(Sample());
  TSifContents c;
  ASSERT_TRUE(DecodeSif(good, c));
  EXPECT_EQ(c.Data, Sample().Data);
  EXPECT_EQ(c.nTemperature, -60);
  QByteArray flipped = good;
  // Byte 100 is the low byte of the second data value (96 + 4 * 1). The value -2 becomes -1, which
  // is still plausible data, so only the digest can reveal the change.
  flipped[100] = char(flipped[100] ^ 1);
  QString error;
  EXPECT_FALSE(DecodeSif(flipped, c, &error));
  EXPECT_EQ(error, "the digest does not match: the file is damaged");
  EXPECT_FALSE(DecodeSif(good.left(good.size() - 1), c, &error));
  EXPECT_FALSE(DecodeSif("HDSIF\r\n", c, &error));
  EXPECT_EQ(error, "not a spectrum container");
}

class SpectroSifCamera : public SpectroTest {};

TEST_F(SpectroSifCamera, AnAbortedSeriesKeepsItsFramesAndZerosTheRest) {
  TAndorCamera camera;
  camera.Initialize();
  camera.SetAcquisitionMode(3);
  camera.SetFVBHBin(8);
  camera.SetNumberKinetics(10);
  camera.SetExposureTime(0.08f);  // frames of 0.1 s with the readout
  EXPECT_THROW(camera.SaveAsSif(machine.Path("none.sif")), ECameraError);  // nothing acquired yet
  camera.StartAcquisition();
  // At 0.1 s a frame, 450 ms complete four frames and leave the fifth half done; the partial frame
  // must not count.
  clock.Advance(450);
  EXPECT_THROW(camera.SaveAsSif(machine.Path("busy.sif")), ECameraError);  // still acquiring
  camera.AbortAcquisition();
  camera.SaveAsSif(machine.Path("aborted.sif"));
  TSifContents c;
  ASSERT_TRUE(DecodeSif(TTempMachine::ReadFile(machine.Path("aborted.sif")), c));
  // The detector's 1024 pixels in bins of 8 give 128 per frame, and ten frames give 1280 values
  // although only four were taken.
  EXPECT_EQ(c.nPixelsPerFrame, 128u);
  EXPECT_EQ(c.nFrames, 10u);
  EXPECT_EQ(c.nFramesAcquired, 4u);
  EXPECT_EQ(c.nHorizontalBin, 8u);
  ASSERT_EQ(c.Data.size(), 1280u);
  // Pixel 5 of the last acquired frame, then the same pixel of the first frame that never came.
  EXPECT_GT(c.Data[3 * 128 + 5], 0);
  EXPECT_EQ(c.Data[4 * 128 + 5], 0);
  std::vector<qint32> read;
  camera.GetAcquiredData(read, 1280);
  EXPECT_EQ(read, c.Data);
}
