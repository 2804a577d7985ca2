// Whole runs of the EMCCD camera's and the spectrometer's cells through the sequence engine,
// against the simulated reader and the simulated devices, with the shipped command files as they
// are. One sequence per device holds a cell for every section of the command file that such a
// cell can select. Every file a run writes is read back: the data file's records (by the file
// format's own layout), the TIFF pages (libtiff), the spectra (the camera's container, the
// calibration, coefficient and text files). Each sequence runs twice with the same data-file name:
// the second run's files are all written, and the first run's are kept with its data file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <tiffio.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "attachments/emccd/emccd_camera.h"
#include "attachments/emccd/emccd_info.h"
#include "attachments/emccd/frm_emccd.h"
#include "attachments/emccd/sim_camera.h"
#include "attachments/spectrometer/andor_services.h"
#include "attachments/spectrometer/frm_spectrometer.h"
#include "attachments/spectrometer/sif_file.h"
#include "attachments/spectrometer/sim_spectrometer.h"
#include "attachments/spectrometer/spectro_fixture.h"
#include "runner_sim.h"
#include "support/binx_records.h"
#include "support/test_support.h"
#include "runner/run_state.h"

namespace {

// ---- Reading back -------------------------------------------------------------------------------

struct TTiffPage {
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, compression = 0, page = 0, pages = 0;
  std::vector<uint16_t> pixels;  // row after row
  int Pixel(int row, int col) const { return pixels[size_t(row) * width + size_t(col)]; }
};

// The pages of a TIFF file through libtiff; `ok` false when it cannot be read.
std::vector<TTiffPage> ReadTiffPages(const QString& path, bool& ok) {
  std::vector<TTiffPage> out;
  ok = false;
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!t) return out;
  do {
    TTiffPage p;
    uint16_t spp = 0;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height) ||
        !TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &p.bits) || !TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp) ||
        !TIFFGetField(t, TIFFTAG_COMPRESSION, &p.compression) ||
        !TIFFGetField(t, TIFFTAG_PAGENUMBER, &p.page, &p.pages) || p.bits != 16 || spp != 1) {
      TIFFClose(t);
      return out;
    }
    p.pixels.resize(size_t(p.width) * p.height);
    for (uint32_t row = 0; row < p.height; ++row)
      if (TIFFReadScanline(t, p.pixels.data() + size_t(row) * p.width, row) < 0) {
        TIFFClose(t);
        return out;
      }
    out.push_back(std::move(p));
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  ok = true;
  return out;
}

QStringList TextLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QString text = QString::fromLatin1(f.readAll());
  text.replace("\r\n", "\n");
  if (text.endsWith('\n')) text.chop(1);
  return text.split('\n');
}

// The files of a folder, sorted.
QStringList FilesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

// The simulated camera's pattern, as its documentation gives it: sensor pixel (x, y) of frame f.
int SensorPattern(int f, int y, int x) {
  const int disc = (x - 256) * (x - 256) + (y - 256) * (y - 256) < 160 * 160 ? 3000 / (f + 1) : 0;
  return 100 + (3 * x + 5 * y + 7 * f) % 256 + disc;
}
// A pixel of frame f binned b x b from the sensor's corner, clipped at 16 bits.
int BinnedPattern(int f, int row, int col, int b) {
  int sum = 0;
  for (int dy = 0; dy < b; ++dy)
    for (int dx = 0; dx < b; ++dx) sum += SensorPattern(f, row * b + dy, col * b + dx);
  return std::min(sum, 65535);
}

// The simulated camera, whose frame thread finishes a series before the start returns: frames
// come at once (time scale 0, trigger at once), and the program's clock never runs ahead of them.
class TPromptCamera : public TSimCamera {
public:
  TPromptCamera() {
    SetTimeScale(0);
    SetTrigger(TTrigger::tgAuto, 0);
  }
  bool pl_exp_setup_seq(int16_t hcam, uint16_t frames, const emccdlib::TRegion& region, int16_t expMode,
                        uint32_t exposureMs, uint64_t& byteCount) override {
    Exposures.push_back(int(exposureMs));
    return TSimCamera::pl_exp_setup_seq(hcam, frames, region, expMode, exposureMs, byteCount);
  }
  bool pl_exp_start_seq(int16_t hcam, uint16_t* buffer, size_t bufferBytes) override {
    const bool ok = TSimCamera::pl_exp_start_seq(hcam, buffer, bufferBytes);
    if (ok) WaitIdle();
    return ok;
  }
  std::vector<int> Exposures;  // of every series set up, in ms
};

// ---- The cells ----------------------------------------------------------------------------------

// Each data line of the simulated reader counts these values from its first channel on, so a
// record shows which data lines went into it.
const std::vector<int> kCounts{101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
                               111, 112, 113, 114, 115, 116, 117, 118, 119, 120};

struct TCellPlan {
  QString section;       // what the cell selects
  int run = 0;
  std::vector<int> lines;  // the channels of each data line, in order
  int frames = 0;          // camera frames, or spectrometer frames of the last spectrum
  QStringList spectra;     // spectrometer: the suffixes of its saves, in order
  std::vector<int> spectrumFrames;  // the frames of each save
  int exposureMs = 0;               // camera: the time of a frame, that of a channel
  int Channels() const {
    int n = 0;
    for (int c : lines) n += c;
    return n;
  }
  std::vector<int> Counts() const {
    std::vector<int> out;
    for (int c : lines)
      for (int i = 0; i < c; ++i) out.push_back(kCounts[size_t(i) % kCounts.size()]);
    return out;
  }
};

// A TL from 60 to 100 degrees at 5 per s in 10 channels, recorded during the preheat and the hold
// as asked; the channel split of each variant is worked out beside it.
std::unique_ptr<TpxTL> TLCell(int unit, bool preheat, bool hold) {
  auto tl = std::make_unique<TpxTL>();
  tl->DUnit = uint8_t(unit);
  tl->PhTemp = 60;
  tl->PhTime = 10;
  tl->High = 100;
  tl->Rate = 5;
  tl->NPoints = 10;
  tl->bDuringPreheat = preheat;
  tl->bDuringPause = hold;
  tl->Grating = 1;
  tl->Wavelength = 500;
  tl->Name = "TL";
  return tl;
}

std::unique_ptr<TpxOSL> OSLCell(int unit, bool dark) {
  auto osl = std::make_unique<TpxOSL>();
  osl->DUnit = uint8_t(unit);
  osl->LightSource = 2;  // infrared diodes
  osl->NPoints = 8;
  osl->Delay = dark ? 2 : 0;
  osl->ChnOff = dark ? 2 : 0;
  osl->High = 6;  // s of stimulation
  osl->Temperature = 50;
  osl->Rate = 5;
  osl->LightPower = 90;
  osl->Grating = 1;
  osl->Wavelength = 500;
  osl->Name = "OSL";
  return osl;
}

std::unique_ptr<TpxTOL> TOLCell(int unit) {
  auto tol = std::make_unique<TpxTOL>();
  tol->DUnit = uint8_t(unit);
  tol->LightSource = 2;
  tol->High = 50;
  tol->Rate = 10;
  tol->NPoints = 10;
  tol->Name = "TOL";
  return tol;
}

class CameraRun : public RunnerRunSimTest {
protected:
  void SetUp() override {
    RunnerRunSimTest::SetUp();
    if (HasFatalFailure()) return;
    QDir().mkpath(machine.Path("data"));
    sim->SetDataValues(kCounts);
  }

  // Puts the cells into set 1 (position 1), one run each, and gives the plan of each, which
  // every run of the sequence is checked against. The channel splits: preheat 12 s, glow 8 s,
  // hold 10 s of a TL; NPoints 10.
  //   TL*0: glow 10;  TL*1: T = 20, preheat round(6) = 6, glow 4;
  //   TL*4: T = 18, hold round(5.56) = 6, glow 4;  TL*5: T = 30, preheat 4, hold 3, glow 3.
  std::vector<TCellPlan> Cells(int unit) {
    const bool camera = unit < 200;
    const QString e = camera ? "E" : "S";
    seq.ClearGrid();
    seq.SetSetOptions(1, Set("1"));
    std::vector<TCellPlan> plan;
    const auto add = [&](std::unique_ptr<TpxCO> cell, TCellPlan p) {
      p.run = int(plan.size()) + 1;
      seq.SetCell(p.run, 1, std::move(cell));
      plan.push_back(p);
    };
    // Spectrometer frames: the glow's channels (ArmTL), the preheat's (ArmPhRamp), the hold's
    // (ArmPhPause); camera frames: every channel of the measurement.
    // A camera frame lasts a channel of the glow (8 s over its channels), of the TOL (5 s over
    // 10) or of the OSL (6 s over all its channels).
    add(TLCell(unit, false, false), {"TL" + e + "0", 0, {10}, 10, {"TL"}, {10}, 800});
    add(TLCell(unit, true, false), {"TL" + e + "1", 0, {6, 4}, 10, {"PH", "TL"}, {6, 4}, 2000});
    add(TLCell(unit, false, true), {"TL" + e + "4", 0, {6, 4}, 10, {"PP", "TL"}, {6, 4}, 2000});
    add(TLCell(unit, true, true), {"TL" + e + "5", 0, {4, 3, 3}, 10, {"PH", "PP", "TL"}, {4, 3, 3}, 2667});
    add(TOLCell(unit), {"TOL" + e, 0, {10}, 10, {"TOL"}, {10}, 500});
    add(OSLCell(unit, false), {"OSL" + e + "0", 0, {8}, 8, {"OSL"}, {8}, 750});
    add(OSLCell(unit, true), {"OSL" + e + "2", 0, {12}, 12, {"OSL"}, {12}, 500});
    // The cells select the sections the plan names.
    for (const TCellPlan& p : plan) {
      TpxCO* c = seq.Cell(p.run, 1);
      c->ToLowLevel(1);
      QString section;
      if (auto* tl = dynamic_cast<TpxTL*>(c)) section = tl->SectionName();
      else if (auto* tol = dynamic_cast<TpxTOL*>(c)) section = tol->SectionName();
      else if (auto* osl = dynamic_cast<TpxOSL*>(c)) section = osl->SectionName();
      EXPECT_EQ(section, p.section);
    }
    return plan;
  }

  // Runs the sequence and checks that it ended as completed.
  void RunCompleted() {
    RunIt(600);
    ASSERT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    ASSERT_FALSE(display.Shown().join("\n").contains("Sequence stopped")) << display.Shown().join("\n").toStdString();
    ASSERT_TRUE(display.Shown().join("\n").contains("Ended at : "));
  }

  // The data file's records against the plan: one record a cell, in the order of the runs.
  void CheckRecords(const QString& binx, const std::vector<TCellPlan>& plan, int unit,
                    std::vector<TBinxRecord>& recs) {
    bool ok = false;
    recs = ReadBinx(binx, ok);
    ASSERT_TRUE(ok) << binx.toStdString();
    ASSERT_EQ(recs.size(), plan.size()) << display.Shown().join("\n").toStdString();
    for (size_t i = 0; i < plan.size(); ++i) {
      SCOPED_TRACE(plan[i].section.toStdString());
      EXPECT_EQ(recs[i].run, plan[i].run);
      EXPECT_EQ(recs[i].set, 1);
      EXPECT_EQ(recs[i].position, 1);
      EXPECT_EQ(recs[i].detector, unit);
      EXPECT_EQ(recs[i].points, plan[i].Channels());
      EXPECT_EQ(recs[i].counts, plan[i].Counts());
    }
  }

  // A stopped run leaves the sample up (the finalisation is not sent after a stop), and the
  // next run's carousel check would meet the raised lift: the user lowers it first.
  void LowerTheLift() { sim->SetValue("lift", 0); }

  TScopedUserLocale locale{QLocale(QLocale::English, QLocale::UnitedStates)};
};

// ---- EMCCD -------------------------------------------------------------------------------------

class EMCCDRun : public CameraRun {
protected:
  void SetUp() override {
    CameraRun::SetUp();
    if (HasFatalFailure()) return;
    ResetEMCCDSettings();
    SetEMCCDSettings(TEMCCDInfo::Defaults(machine.Maker() + "/EMCCDSETUP.INI"));
    EMCCDSettings().Binning = 4;  // 128 x 128 pages
    window = std::make_unique<TfrmEMCCD>();
    before = frmEMCCD;
    frmEMCCD = window.get();
  }
  void TearDown() override {
    frmEMCCD = before;
    window.reset();
    ResetEMCCDSettings();
    CameraRun::TearDown();
  }

  // The TIFF file of each camera cell: a page for every frame of its series, in order, each the
  // camera's frame mirrored left to right.
  void CheckPictures(const QString& folder, const std::vector<TCellPlan>& plan) {
    QStringList expected;
    for (const TCellPlan& p : plan) expected << QString("sar1_%1_01_01.tif").arg(p.run, 2, 10, QChar('0'));
    EXPECT_EQ(FilesIn(folder), expected);
    for (const TCellPlan& p : plan) {
      SCOPED_TRACE(p.section.toStdString());
      bool ok = false;
      const std::vector<TTiffPage> pages =
          ReadTiffPages(QDir(folder).filePath(QString("sar1_%1_01_01.tif").arg(p.run, 2, 10, QChar('0'))), ok);
      ASSERT_TRUE(ok);
      ASSERT_EQ(int(pages.size()), p.frames);
      for (int f = 0; f < p.frames; ++f) {
        SCOPED_TRACE(f);
        const TTiffPage& page = pages[size_t(f)];
        EXPECT_EQ(page.width, 128u);
        EXPECT_EQ(page.height, 128u);
        EXPECT_EQ(page.compression, COMPRESSION_LZW);
        EXPECT_EQ(page.page, f);
        EXPECT_EQ(page.pages, p.frames);
        for (const auto& [row, col] : {std::pair{0, 0}, std::pair{64, 64}, std::pair{5, 120}, std::pair{127, 3}})
          EXPECT_EQ(page.Pixel(row, col), BinnedPattern(f, row, 127 - col, 4)) << row << "," << col;
      }
    }
  }

  TPromptCamera camSim;
  TScopedPvcam camLib{&camSim};
  std::unique_ptr<TfrmEMCCD> window;
  TfrmEMCCD* before = nullptr;
};

TEST_F(EMCCDRun, EverySectionRunsAndEveryFrameReachesItsFile) {
  const std::vector<TCellPlan> plan = Cells(150);
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    RunCompleted();
    if (HasFatalFailure()) return;
    // Every section opened the camera and closed it again, and took its frames at the pace of
    // the measurement's channels.
    EXPECT_FALSE(camSim.CameraOpen());
    std::vector<int> exposures;
    for (const TCellPlan& p : plan) exposures.push_back(p.exposureMs);
    EXPECT_EQ(camSim.Exposures, exposures);
    camSim.Exposures.clear();
    EXPECT_FALSE(engine->Vars().EMCCD_Capture_Ongoing);
    std::vector<TBinxRecord> recs;
    CheckRecords(machine.Path("data/sar1.binx"), plan, 150, recs);
    CheckPictures(machine.Path("data/sar1"), plan);
  }
  // The first run's files, kept beside its data file under the same number.
  std::vector<TBinxRecord> recs;
  CheckRecords(machine.Path("data/sar1.bak1.binx"), plan, 150, recs);
  CheckPictures(machine.Path("data/sar1.bak1"), plan);
  EXPECT_TRUE(display.Shown().contains("The existing data folder sar1 was kept as sar1.bak1"));
}

// A stop anywhere in a camera cell (the series running, or its frames saved and the camera not
// yet closed) leaves the camera closed and nothing running, and the next run works.
TEST_F(EMCCDRun, AStopInACameraCellLeavesTheCameraClosedAndTheNextRunWorks) {
  const std::vector<TCellPlan> plan = Cells(150);
  const struct {
    const char* name;
    QString line;  // the display line at which the stop comes
  } cases[] = {
      {"during the series", "  TL 100 5.00 10"},
      {"after the save", "EMCCD images: 10 page(s) written to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnLine = [&] {
      if (display.Shown().last().contains(c.line)) engine->Stop();
    };
    RunIt(600);
    OnLine = [] {};
    EXPECT_TRUE(display.Shown().join("\n").contains("Sequence stopped by user")) << display.Shown().join("\n").toStdString();
    EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    EXPECT_FALSE(camSim.CameraOpen());
    EXPECT_FALSE(camSim.Initialised());
    EXPECT_FALSE(engine->Vars().EMCCD_Capture_Ongoing);
    LowerTheLift();
  }
  RunCompleted();
  std::vector<TBinxRecord> recs;
  CheckRecords(machine.Path("data/sar1.binx"), plan, 150, recs);
  CheckPictures(machine.Path("data/sar1"), plan);
}

// ---- Spectrometer ------------------------------------------------------------------------------

class SpectrometerRun : public CameraRun {
protected:
  void SetUp() override {
    CameraRun::SetUp();
    if (HasFatalFailure()) return;
    TTempMachine::WriteFile(machine.Maker() + "/SPECTROMETERSETUP.INI", SpectroSettingsText());
    engine->Devices.StartSpectrometer = [] { TAndorServices::get().StartCooling(); };
    window = std::make_unique<TfrmSpectrometer>();
    before = frmSpectrometer;
    frmSpectrometer = window.get();
  }
  void TearDown() override {
    frmSpectrometer = before;
    window.reset();
    try {
      TAndorServices::Release();
    } catch (...) {
    }
    CameraRun::TearDown();
  }

  // The files of every save: the camera's container with every frame, the calibration and its
  // coefficients, and the text of the spectrum by pixel and frame; the record of the cell holds the
  // wavelength range of its last save.
  void CheckSpectra(const QString& folder, const std::vector<TCellPlan>& plan,
                    const std::vector<TBinxRecord>& recs) {
    QStringList expected;
    for (const TCellPlan& p : plan)
      for (const QString& suffix : p.spectra)
        for (const char* ext : {".calib", ".coeff", ".sif", ".txt"})
          expected << QString("sar1_%1_01_01_%2%3").arg(p.run, 2, 10, QChar('0')).arg(suffix, ext);
    expected.sort();
    EXPECT_EQ(FilesIn(folder), expected);
    const QLocale loc = UserLocale();
    for (size_t i = 0; i < plan.size(); ++i) {
      const TCellPlan& p = plan[i];
      for (int k = 0; k < p.spectra.size(); ++k) {
        SCOPED_TRACE((p.section + " " + p.spectra[k]).toStdString());
        const QString stem =
            QDir(folder).filePath(QString("sar1_%1_01_01_%2").arg(p.run, 2, 10, QChar('0')).arg(p.spectra[k]));
        QFile sif(stem + ".sif");
        ASSERT_TRUE(sif.open(QIODevice::ReadOnly));
        TSifContents c;
        QString why;
        ASSERT_TRUE(DecodeSif(sif.readAll(), c, &why)) << why.toStdString();
        const int frames = p.spectrumFrames[size_t(k)];
        EXPECT_EQ(int(c.nFrames), frames);
        EXPECT_EQ(int(c.nFramesAcquired), frames);
        ASSERT_EQ(c.nPixelsPerFrame, 1024u);
        ASSERT_EQ(c.Data.size(), size_t(1024) * size_t(frames));
        const QStringList calib = TextLines(stem + ".calib");
        ASSERT_EQ(calib.size(), 1024);
        EXPECT_EQ(TextLines(stem + ".coeff").size(), 4);
        // The text file: a line per pixel, its wavelength, then the pixel's count in each frame.
        const QStringList txt = TextLines(stem + ".txt");
        ASSERT_EQ(txt.size(), 1024);
        for (int px : {0, 511, 1023}) {
          const QStringList fields = txt[px].split('\t');
          ASSERT_EQ(fields.size(), 1 + frames) << px;
          EXPECT_EQ(fields[0], calib[px]);
          for (int f = 0; f < frames; ++f)
            EXPECT_EQ(fields[1 + f].toLongLong(), c.Data[size_t(f) * 1024 + size_t(px)]) << px << " " << f;
        }
        if (k == p.spectra.size() - 1) {
          bool ok1 = false, ok2 = false;
          EXPECT_FLOAT_EQ(recs[i].extrStart, float(loc.toDouble(calib.first(), &ok1)));
          EXPECT_FLOAT_EQ(recs[i].extrEnd, float(loc.toDouble(calib.last(), &ok2)));
          EXPECT_TRUE(ok1 && ok2);
          EXPECT_LT(recs[i].extrStart, recs[i].extrEnd);
        }
      }
    }
  }

  TSimSpectrometer spectroSim;
  TScopedSpectrometerLibraries libs{&spectroSim, &spectroSim};
  std::unique_ptr<TfrmSpectrometer> window;
  TfrmSpectrometer* before = nullptr;
};

TEST_F(SpectrometerRun, EverySectionRunsAndEverySpectrumReachesItsFiles) {
  const std::vector<TCellPlan> plan = Cells(210);
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    RunCompleted();
    if (HasFatalFailure()) return;
    std::vector<TBinxRecord> recs;
    CheckRecords(machine.Path("data/sar1.binx"), plan, 210, recs);
    if (HasFatalFailure()) return;
    CheckSpectra(machine.Path("data/sar1"), plan, recs);
  }
  std::vector<TBinxRecord> recs;
  CheckRecords(machine.Path("data/sar1.bak1.binx"), plan, 210, recs);
  if (HasFatalFailure()) return;
  CheckSpectra(machine.Path("data/sar1.bak1"), plan, recs);
  EXPECT_TRUE(display.Shown().contains("The existing data folder sar1 was kept as sar1.bak1"));
}

// A stop while a spectrum is being taken leaves no acquisition running; the next run works.
TEST_F(SpectrometerRun, AStopDuringAnAcquisitionAbortsItAndTheNextRunWorks) {
  const std::vector<TCellPlan> plan = Cells(210);
  OnLine = [&] {
    if (display.Shown().last().contains("  TL 100 5.00 10")) engine->Stop();
  };
  RunIt(600);
  OnLine = [] {};
  EXPECT_TRUE(display.Shown().join("\n").contains("Sequence stopped by user"));
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  EXPECT_FALSE(spectroSim.Acquiring());
  LowerTheLift();
  RunCompleted();
  std::vector<TBinxRecord> recs;
  CheckRecords(machine.Path("data/sar1.binx"), plan, 210, recs);
  if (HasFatalFailure()) return;
  CheckSpectra(machine.Path("data/sar1"), plan, recs);
}

}  // namespace
