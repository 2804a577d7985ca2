// The waits on the attachments that the attachment lines of a run use, with stand-ins that keep
// the flags the waits read and change them at given ticks; the controller is played by the test
// (status byte 3 answered at once).
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QImage>

#include <vector>

#include "runner/attachment_waits.h"
#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/pri_graph.h"
#include "link/scripted_controller.h"
#include "support/test_support.h"

namespace {

struct TFakeXRF {
  bool AcqFinished = false;
  bool NewSpecRdy = false;
  std::vector<int32_t> Spectrum;
  int TimePassed = 0;
};

struct TFakeEMCCD {
  bool IsOSLFinished = false;
  bool IsTempControlled = false;
  bool CoolTimeOut = false;
  bool TLOSLTimeout = false;
  bool IsReadyCopyBMP = false;
  bool IsCopyBMP = false;
  int TimePassed = 0;
  QImage CopyBMP;
};

struct TFakeSpectrometer {
  bool bFinished = false;
  bool bCold = false;
  int nLooks = 0;
  bool IsAcquisitionFinished() {
    ++nLooks;
    return bFinished;
  }
  bool IsTargetTemperatureReached() {
    ++nLooks;
    return bCold;
  }
};

class AttachmentWaitsTest : public ::testing::Test {
protected:
  AttachmentWaitsTest() : ctl(ctr), scoped(&ctl) {
    Config = TConfigRecord{};
    ctr.bConnected = true;  // the controller played here answers
    ctl.Answer = [](const QString& line) {
      return line == QStringLiteral("RS 3") ? std::vector<QByteArray>{"0\r\n"} : std::vector<QByteArray>{};
    };
    for (int i = 1; i <= 4; ++i) {
      images[i] = QImage(200, 150, QImage::Format_RGB32);
      images[i].fill(Qt::black);
      graphs.emplace_back(std::make_unique<TPriGraph>(&images[i], 250, 200));
      ctr.Curves.Graph[size_t(i)] = graphs.back().get();
    }
  }
  ~AttachmentWaitsTest() override {
    ctr.bConnected = false;
    for (int i = 1; i <= 4; ++i) ctr.Curves.Graph[size_t(i)] = nullptr;
  }
  int StatusReads() const { return int(ctl.Sent.count(QStringLiteral("RS 3"))); }

  TScriptedPrompter prompter;
  TIn_Ctr ctr;
  TScriptedController ctl;
  TScopedClock scoped;
  QImage images[5];
  std::vector<std::unique_ptr<TPriGraph>> graphs;
};

TEST_F(AttachmentWaitsTest, XRFSpectraArePlottedAndTheLastBecomesCurveA) {
  TFakeXRF xrf;
  ctr.Curves.nn = 2;
  ctl.OnTick = [&](qint64 tick) {
    xrf.TimePassed = int(tick / 20);  // seconds
    if (tick == 40) {
      xrf.Spectrum = {1, 2, 3, 4, 5, 6};
      xrf.NewSpecRdy = true;
    }
    if (tick == 80) {
      xrf.Spectrum = {10, 20, 30, 40, 50, 60};
      xrf.NewSpecRdy = true;
    }
    if (tick == 6000) xrf.AcqFinished = true;  // 300 s
  };
  ReadXRFdata(ctr, xrf, 4);
  EXPECT_FALSE(xrf.NewSpecRdy);
  EXPECT_EQ(ctr.Curves.dimData[1], 4);
  EXPECT_EQ(std::vector<int>(ctr.Curves.xData[1].begin() + 1, ctr.Curves.xData[1].begin() + 5),
            std::vector<int>({10, 20, 30, 40}));
  EXPECT_EQ(graphs[1]->LastIndex(), 4);
  EXPECT_EQ(graphs[1]->GetDPoint(3), 30);
  EXPECT_TRUE(LivePlotOn);  // drawn
  EXPECT_TRUE(ctl.Log.Has(QStringLiteral("Waiting for XRF data...")));
  // Status byte 3 at 0, 100, 200 and 300 s of acquisition: once each.
  EXPECT_EQ(StatusReads(), 4);
  EXPECT_TRUE(ctr.strsMinorErrors.isEmpty());
}

TEST_F(AttachmentWaitsTest, AnXRFCountBeyondTheSpectrumKeepsTheSpectrum) {
  TFakeXRF xrf;
  xrf.Spectrum = {7, 8, 9};
  xrf.NewSpecRdy = true;
  ctl.OnTick = [&](qint64 tick) {
    if (tick == 3) xrf.AcqFinished = true;
  };
  ctr.Curves.dimData[1] = 99;
  ReadXRFdata(ctr, xrf, 5);
  EXPECT_EQ(ctr.Curves.dimData[1], 3);
  EXPECT_EQ(ctr.Curves.xData[1][3], 9);
  ASSERT_EQ(ctr.strsMinorErrors.size(), 1);
  EXPECT_TRUE(ctr.strsMinorErrors[0].endsWith(QStringLiteral("XRF spectrum: 5 channels asked for, 3 kept")));
  // A stop ends the wait; what the spectrum holds becomes curve A.
  TFakeXRF running;
  running.Spectrum = {1, 2};
  ctl.OnTick = [&](qint64 tick) {
    if (tick == 10) ctr.Stop.Break();
  };
  ReadXRFdata(ctr, running, 2);
  EXPECT_EQ(ctr.Curves.dimData[1], 2);
}

TEST_F(AttachmentWaitsTest, EMCCDSeriesShowsItsPreviewsInTurn) {
  TFakeEMCCD cam;
  ctr.Curves.nn = 4;
  QImage preview(40, 40, QImage::Format_RGB32);
  preview.fill(QColor(0, 200, 0));
  ctl.OnTick = [&](qint64 tick) {
    cam.TimePassed = int(tick * 5);
    if (tick == 10) {
      cam.CopyBMP = preview;
      cam.IsReadyCopyBMP = true;
    }
    if (tick == 200) cam.IsOSLFinished = true;
  };
  WaitOSLEMCCD(ctr, cam);
  EXPECT_TRUE(cam.IsCopyBMP);
  EXPECT_TRUE(cam.CopyBMP.isNull());
  EXPECT_EQ(ctr.Curves.nn, 1);  // after 4 comes 1
  // Drawn into image 4, centred and scaled: the middle is the preview's green.
  EXPECT_EQ(QColor(images[4].pixel(100, 75)), QColor(0, 200, 0));
  EXPECT_EQ(QColor(images[4].pixel(5, 75)), QColor(Qt::white));  // beside the square picture
  EXPECT_EQ(QColor(images[3].pixel(100, 75)), QColor(Qt::black));
  EXPECT_TRUE(prompter.Shown.isEmpty());
  EXPECT_TRUE(ctl.Log.Has(QStringLiteral("Capturing EMCCD Measurement images...")));
  // TimePassed 0 .. 1000 in steps of 5: reads at 0, 250, 500, 750, 1000.
  EXPECT_EQ(StatusReads(), 5);
}

TEST_F(AttachmentWaitsTest, EMCCDTimeOutIsShownAndEndsTheWait) {
  TFakeEMCCD cam;
  ctl.OnTick = [&](qint64 tick) {
    if (tick == 30) cam.TLOSLTimeout = true;
  };
  WaitOSLEMCCD(ctr, cam);
  EXPECT_FALSE(cam.IsOSLFinished);
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(prompter.Shown[0].sText, QStringLiteral("Timeout error during EMCCD TL or OSL measurement."));
  EXPECT_TRUE(ctl.Log.Has(QStringLiteral("Timeout error during EMCCD TL or OSL measurement.")));
  EXPECT_LE(ctl.TickCount(), 40);
}

TEST_F(AttachmentWaitsTest, EMCCDCoolingEndsWhenControlledOrGivenUp) {
  TFakeEMCCD cam;
  ctl.OnTick = [&](qint64 tick) {
    cam.TimePassed = int(tick);
    if (tick == 250) cam.IsTempControlled = true;
  };
  WaitCooling(ctr, cam);
  EXPECT_GE(ctl.TickCount(), 250);
  EXPECT_EQ(StatusReads(), 3);  // 0, 100, 200
  EXPECT_TRUE(ctl.Log.Has(QStringLiteral("Waiting for EMCCD Cooling...")));
  TFakeEMCCD gaveUp;
  ctl.OnTick = [&](qint64 tick) {
    if (tick == 300) gaveUp.CoolTimeOut = true;
  };
  // A cooling the camera gave up would never report: the wait raises, for the run to stop.
  EXPECT_THROW(WaitCooling(ctr, gaveUp), EWaitError);
  EXPECT_TRUE(ctl.Log.Has(QStringLiteral("EMCCD cooling did not reach its set point")));
}

TEST_F(AttachmentWaitsTest, SpectrometerAcquisitionIsLookedAtEverySecond) {
  TFakeSpectrometer spect;
  const qint64 start = ctl.NowMs();
  ctl.OnTick = [&](qint64) {
    if (ctl.NowMs() - start >= 3200) spect.bFinished = true;
  };
  WaitSpectrometerAcquisition(ctr, spect);
  // A look, a second, a status read (150 ms): looks at 0, 1.15, 2.3 and 3.45 s, finished at the
  // last.
  EXPECT_EQ(spect.nLooks, 4);
  EXPECT_EQ(StatusReads(), 3);
  EXPECT_EQ(ctl.NowMs() - start, 3450);
  EXPECT_TRUE(ctl.Log.Has(QStringLiteral("Capturing Spectrometer Measurement spectra...")));
}

TEST_F(AttachmentWaitsTest, SpectrometerCoolingEndsWhenTheSKeyIsHeld) {
  TFakeSpectrometer spect;
  bool held = false;
  ctl.OnTick = [&](qint64 tick) {
    if (tick == 95) held = true;
  };
  const qint64 start = ctl.NowMs();
  WaitCoolingSpectrometer(ctr, spect, [&] { return held; });
  // Held from 4.75 s on: the wait ends at the next tick, within the second.
  EXPECT_GE(ctl.NowMs() - start, 4750);
  EXPECT_LE(ctl.NowMs() - start, 5800);
  EXPECT_TRUE(ctl.Log.Has(QStringLiteral("Waiting for Spectrometer Cooling... (press S to skip)")));
  // Reached: it ends at its next look.
  TFakeSpectrometer cold;
  cold.bCold = true;
  WaitCoolingSpectrometer(ctr, cold, [] { return false; });
  EXPECT_EQ(cold.nLooks, 1);
}

TEST(SKey, HeldBetweenItsPressAndItsRelease) {
  QObject target;
  EXPECT_FALSE(SKeyHeld());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
  QCoreApplication::sendEvent(&target, &press);
  EXPECT_TRUE(SKeyHeld());
  QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_S, Qt::NoModifier, QStringLiteral("s"), true);
  QCoreApplication::sendEvent(&target, &repeat);  // a key held down repeats: still held
  EXPECT_TRUE(SKeyHeld());
  QKeyEvent other(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QCoreApplication::sendEvent(&target, &other);
  EXPECT_TRUE(SKeyHeld());
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
  QCoreApplication::sendEvent(&target, &release);
  EXPECT_FALSE(SKeyHeld());
}

TEST_F(AttachmentWaitsTest, WaitTestCountsSecondsOnTheProgramClock) {
  const qint64 start = ctl.NowMs();
  WaitTest(ctr, 2);
  EXPECT_EQ(ctl.NowMs() - start, 2000);
  ctl.OnTick = [&](qint64 tick) {
    if (tick >= 50) ctr.Stop.Break();
  };
  WaitTest(ctr, 100);
  EXPECT_LT(ctl.NowMs() - start, 5000);
}

}  // namespace
