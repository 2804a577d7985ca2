// EMCCD series saving: a 100-frame 512 x 512 series of the simulated camera saved by the camera
// window's SaveImage (LZW pages, rows mirrored, written to a temporary file, synced, renamed),
// compared in the same run with libtiff's own LZW write of the same pages (without mirroring and
// without the safe write) and, for information, with an uncompressed libtiff write.
//
//   bench_emccd_tiff [--frames N] [--dir FOLDER] [--runs R]
//
// Prints the times (the best of R runs) and both ratios. The claimed figure is what SaveImage
// adds to libtiff's LZW write of the same pages (target at most 2); the exit status follows it.
// The ratio to the uncompressed write is printed but carries no target: LZW coding alone costs
// far more than the write of the raw bytes.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "attachments/emccd/emccd_camera.h"
#include "attachments/emccd/emccd_info.h"
#include "attachments/emccd/sim_camera.h"

#include "bench_support.h"

namespace {

double Ms(const std::function<void()>& f) {
  QElapsedTimer t;
  t.start();
  f();
  return double(t.nsecsElapsed()) / 1e6;
}

void PlainWrite(const QString& path, const uint16_t* frames, int count, uint16_t compression = COMPRESSION_NONE) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif) std::exit(2);
  for (int i = 0; i < count; ++i) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(512));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(512));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
    const uint16_t* frame = frames + size_t(i) * 512 * 512;
    for (uint32_t r = 0; r < 512; ++r)
      if (TIFFWriteScanline(tif, const_cast<uint16_t*>(frame + r * 512), r, 0) != 1) std::exit(2);
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

const char* const kHelp =
    "bench_emccd_tiff [--frames N] [--dir FOLDER] [--runs R]\n"
    "Saves an N-frame (default 100) 512 x 512 series of the simulated EMCCD camera with SaveImage\n"
    "and compares it with libtiff's own LZW write of the same pages (the claimed ratio, target\n"
    "<= 2, which decides the exit status) and with an uncompressed write (for information).\n"
    "Its files go to a temporary folder (or FOLDER), removed at the end or on SIGINT/SIGTERM.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const int rc = bench::CheckArguments(argc, argv, kHelp,
                                          {{"--frames", bench::TValue::Count}, {"--dir", bench::TValue::Text},
                                           {"--runs", bench::TValue::Count}});
      rc >= 0)
    return rc;
  QCoreApplication app(argc, argv);
  int frames = 100, runs = 3;
  QString dir;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--frames") frames = args[i + 1].toInt();
    if (args[i] == "--dir") dir = args[i + 1];
    if (args[i] == "--runs") runs = std::max(1, args[i + 1].toInt());
  }
  const auto tmpDir = bench::TempDir(QStringLiteral("bench_emccd"), dir);
  if (!tmpDir) return 2;
  QTemporaryDir& tmp = *tmpDir;

  TSimCamera sim;
  sim.SetTimeScale(0);
  sim.SetTrigger(TSimCamera::TTrigger::tgAuto, 0);
  TScopedPvcam scoped(&sim);
  SetEMCCDSettings(TEMCCDInfo::Defaults(tmp.filePath("EMCCDSETUP.INI")));
  TEMCCDLogic cam;
  cam.ConnectEMCCD();
  cam.InitEMCCD();
  cam.StartOSLEMCCD(0.001, frames);
  if (!sim.WaitIdle(600000) || cam.FramesCounted() != frames) return 2;

  // The save and its references by turns in each run, so that a change in the machine's load
  // falls on all three alike.
  double save = 1e300, plain = 1e300, lzw = 1e300;
  for (int r = 0; r < runs; ++r) {
    const QString a = tmp.filePath(QString("save%1.tif").arg(r));
    const QString b = tmp.filePath(QString("plain%1.tif").arg(r));
    const QString c = tmp.filePath(QString("lzw%1.tif").arg(r));
    save = std::min(save, Ms([&] { cam.SaveImage(a, frames, "N"); }));
    // Where the time goes: the same pages through libtiff's LZW alone, without the safe write.
    lzw = std::min(lzw, Ms([&] { PlainWrite(c, cam.Frames(), frames, COMPRESSION_LZW); }));
    plain = std::min(plain, Ms([&] { PlainWrite(b, cam.Frames(), frames); }));
    std::printf("run %d: SaveImage %lld bytes, LZW %lld bytes, plain %lld bytes\n", r + 1, QFileInfo(a).size(),
                QFileInfo(c).size(), QFileInfo(b).size());
    QFile::remove(a);
    QFile::remove(b);
    QFile::remove(c);
  }
  std::printf("libtiff LZW alone %.1f ms\n", lzw);
  cam.EndOSLEMCCD();
  cam.DisconnectEMCCD();
  const double ratio = save / plain, overhead = save / lzw;
  std::printf("%d frames: SaveImage %.1f ms, libtiff LZW alone %.1f ms: ratio %.2f (claimed, target <= 2)\n",
              frames, save, lzw, overhead);
  std::printf("%d frames: SaveImage %.1f ms, uncompressed libtiff %.1f ms: ratio %.2f (for information, no "
              "target: the LZW coding itself)\n",
              frames, save, plain, ratio);
  return overhead <= 2 ? 0 : 1;
}
