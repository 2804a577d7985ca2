// The attachments against the simulated reader: the light of an illuminated EMCCD picture, and,
// in whole runs, the S key that ends a spectrometer cooling wait and a photon-timer stream file
// that cannot be made.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTimer>

#include <memory>
#include <vector>

#include "attachments/emccd/emccd_camera.h"
#include "attachments/emccd/emccd_info.h"
#include "attachments/photon_timer/frm_pt2display.h"
#include "attachments/photon_timer/sim_th260.h"
#include "attachments/photon_timer/th260_lib.h"
#include "attachments/spectrometer/andor_services.h"
#include "attachments/spectrometer/frm_spectrometer.h"
#include "attachments/spectrometer/sim_spectrometer.h"
#include "attachments/spectrometer/spectro_fixture.h"
#include "model/cells/basic.h"
#include "model/cells/posl.h"
#include "runner/attachment_commands.h"
#include "runner/run_display.h"
#include "runner/run_state.h"
#include "runner_sim.h"

namespace {

// ---- "#ILLUM_IMAGE" ------------------------------------------------------------------------------

class IllumImageSim : public TSimTest {
protected:
  IllumImageSim() { SimOptions.fTimeScale = 1.0; }
  void SetUp() override {
    TSimTest::SetUp();
    if (HasFatalFailure()) return;
    ResetEMCCDSettings();
    SetEMCCDSettings(TEMCCDInfo::Defaults(machine.Maker() + "/EMCCDSETUP.INI"));
    ctr = std::make_unique<TIn_Ctr>();
    ctr->pMemo = &memo;
    WatchPort([this] { return ctr ? ctr->Ser.get() : nullptr; });
    ASSERT_TRUE(ctr->Connect());
    att.Emccd = &cam;
    att.Register(*ctr);
    sim->ClearReceived();
  }
  void TearDown() override {
    if (ctr) att.Unregister(*ctr);
    ctr.reset();
    ResetEMCCDSettings();
    TSimTest::TearDown();
  }
  bool MemoHas(const QString& text) const {
    for (const QString& l : memo.Lines)
      if (l.endsWith(text)) return true;
    return false;
  }

  TStringsMemo memo;
  std::unique_ptr<TIn_Ctr> ctr;
  TEMCCDLogic cam;
  TRunVariables vars;
  TRunContext ctx{vars};
  TAttachmentCommands att{ctx};
};

TEST_F(IllumImageSim, FiltersPowerThenTheLightForTheCaptureTime) {
  struct TCase {
    int flt1, flt2, ls;
    float power;
    int captureMs;
    bool silent;
    QStringList lines;  // what the controller hears, status reads left out
  };
  const std::vector<TCase> cases = {
      {2, 3, 4, 45.5f, 200, false, {"FS 1 2", "FS 2 3", "IR SET 45.50", "OS B 0.200 1 1"}},
      {1, 4, 2, 100.0f, 5, false, {"FS 1 1", "FS 2 4", "IR SET 100.00", "OS I 0.005 1 1"}},
      {4, 1, 11, 12.25f, 1000, true, {"FS 1 4", "FS 2 1", "IR SET 12.25", "OS E 1.000 1 1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.lines.last().toStdString());
    TEMCCDInfo& s = EMCCDSettings();
    s.IllumFltComb[1] = c.flt1;
    s.IllumFltComb[2] = c.flt2;
    s.IllumLS = c.ls;
    s.IllumPower = c.power;
    s.CaptureTime = c.captureMs;
    cam.OSLTimer.Stop();
    memo.Lines.clear();
    sim->ClearReceived();
    ctr->bSilent = c.silent;
    ctr->Send("#ILLUM_IMAGE");
    ctr->bSilent = false;
    EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    const QStringList heard = Heard(c.lines.last()).filter(QRegularExpression("^(FS|IR|OS)"));
    EXPECT_EQ(heard, c.lines);
    // The camera's timer runs from the light command on.
    EXPECT_TRUE(cam.OSLTimer.Enabled());
    // Each line is logged with two blanks before it, unless silent.
    for (const QString& l : c.lines) EXPECT_EQ(MemoHas("  " + l), !c.silent) << l.toStdString();
  }
}

// ---- Whole runs ------------------------------------------------------------------------------------

class AttachmentRun : public RunnerRunSimTest {
protected:
  void SetUp() override {
    RunnerRunSimTest::SetUp();
    if (HasFatalFailure()) return;
    QDir().mkpath(machine.Path("data"));
  }
  void RawCell(const QStringList& lines) {
    seq.SetSetOptions(1, Set("1"));
    auto raw = std::make_unique<TpxBasic>();
    raw->lstBasics = lines;
    raw->Name = "Raw lines";
    seq.SetCell(1, 1, std::move(raw));
  }
};

// The key events reach the application's watch of the S key.
class TKeyTarget : public QObject {};

TEST_F(AttachmentRun, HoldingSEndsTheSpectrometerCoolingWaitOfARun) {
  TTempMachine::WriteFile(machine.Maker() + "/SPECTROMETERSETUP.INI", SpectroSettingsText());
  TSimSpectrometer spectroSim;
  TScopedSpectrometerLibraries libs(&spectroSim, &spectroSim);
  spectroSim.ForceTemperatureCode(20037);  // never reached
  TfrmSpectrometer window;
  TfrmSpectrometer* const before = frmSpectrometer;
  frmSpectrometer = &window;
  TKeyTarget target;
  OnLine = [&] {
    if (display.Shown().last().endsWith("Waiting for Spectrometer Cooling... (press S to skip)"))
      QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, "s"));
  };
  // Only a guard: a wait that never ends is stopped, so that the test ends.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] { engine->Stop(); });
  guard.start(30000);
  RawCell({"%SPECT Cool", "WT 1"});
  RunIt();
  guard.stop();
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_S, Qt::NoModifier, "s");
  QCoreApplication::sendEvent(&target, &release);
  frmSpectrometer = before;
  try {
    TAndorServices::Release();
  } catch (...) {
  }
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  EXPECT_FALSE(display.Shown().join("\n").contains("Sequence stopped by user"));
  EXPECT_TRUE(Heard().contains("WT 1"));
}

// The end of a run closes the photon timer of the configured model when the sequence used it,
// and only then.
TEST_F(AttachmentRun, TheEndOfARunClosesThePhotonTimerOnlyWhenTheSequenceUsedIt) {
  Config.nPhotonTimer = 2;
  std::vector<int> closed;
  engine->Devices.StartPhotonTimer = [](int, const QString&) { return QString(); };
  engine->Devices.StopPhotonTimer = [](int, const QString&) { return QString(); };
  engine->Devices.ClosePhotonTimer = [&](int model) { closed.push_back(model); };
  for (const bool used : {true, false}) {
    SCOPED_TRACE(used);
    closed.clear();
    seq.ClearGrid();
    seq.SetSetOptions(1, Set("1"));
    seq.SetCell(1, 1, BluePosl(used));
    dataFile = machine.Path(used ? "data/pt1" : "data/pt2");
    RunIt();
    EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    EXPECT_EQ(closed, used ? std::vector<int>{2} : std::vector<int>{});
  }
}

TEST_F(AttachmentRun, APhotonStreamFileThatCannotBeMadeStopsTheRunBeforeTheMeasurement) {
  Config.nPhotonTimer = 2;
  TSimTH260 th;
  SetTH260Lib(&th);
  TfrmPT2Display window;
  TfrmPT2Display* const before = frmPT2Display;
  frmPT2Display = &window;
  // The stream file of run 1, set 1, position 1 (".PQF" for a base resolution of 250 ps) is taken
  // by a folder.
  const QString stream = machine.Path("data/sar1_010101.PQF");
  ASSERT_TRUE(QDir().mkpath(stream));
  seq.SetSetOptions(1, Set("1"));
  seq.SetCell(1, 1, BluePosl(true));
  RunIt();
  frmPT2Display = before;
  SetTH260Lib(nullptr);
  ASSERT_TRUE(ctr->bFatalError);
  EXPECT_TRUE(ctr->FatalErrorString.startsWith("Photon records cannot be written to " + stream))
      << ctr->FatalErrorString.toStdString();
  // Nothing of the measurement went to the reader.
  EXPECT_TRUE(Heard().filter(QRegularExpression("^(OS|PO|LS)")).isEmpty()) << Heard().join("|").toStdString();
}

}  // namespace
