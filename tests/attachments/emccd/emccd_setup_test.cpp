// The EMCCD set-up window and the live view.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>

#include "attachments/emccd/emccd_info.h"
#include "attachments/emccd/emccd_live.h"
#include "attachments/emccd/emccd_setup.h"
#include "attachments/emccd/emccd_windows.h"
#include "attachments/emccd/frm_emccd.h"
#include "attachments/emccd/frm_emccd_control.h"
#include "attachments/emccd/frm_emccd_setup.h"
#include "attachments/emccd/sim_camera.h"
#include "attachments/emccd/tiff_tools.h"
#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/shared_link.h"
#include "platform/numfmt.h"
#include "support/test_support.h"

using namespace emccdlib;

namespace {

// Exercises the EMCCD set-up logic, the live-view logic and their Qt windows against a temporary
// settings file, scripted dialogs and a simulated camera. In the set-up tests FormShow copies the
// shared settings into the control values L.C, the test edits those, and OKClick checks them,
// applies them and saves the file. The live tests connect, start the video, run one timer tick by
// hand and then stop or disconnect. EmccdLive extends the EmccdSetup fixture, so both work from
// this file text and reset the shared settings between tests.
const QByteArray kFile =
    "[EMCCD Setup]\r\nSetTemperature=-6500\r\nGainIndex=2\r\nBinning=3\r\nClearingMode=1\r\nEMMode=0\r\n"
    "[Focus]\r\nFocTabHeight=2\r\n1=300 5000 7000\r\n2=500 6000 9000\r\n"
    "[IllumImg]\r\nF1=2\r\nF2=3\r\nLightSource=5\r\nPower=20\r\n";

class EmccdSetup : public ::testing::Test {
protected:
  // The shared instance is dropped before the file is written, so its next use loads this text
  // rather than values left by an earlier test. The filter names are numbered from 1, as are F1
  // and F2 in the file.
  void SetUp() override {
    SetUserLocale(QLocale::c());
    ResetEMCCDSettings();
    TTempMachine::WriteFile(Path(), kFile);
    for (int i = 1; i <= 4; ++i) {
      Config.sFlt1Name[i] = QString("Lower %1").arg(i);
      Config.sFlt2Name[i] = QString("Upper %1").arg(i);
    }
  }
  void TearDown() override { ResetEMCCDSettings(); }
  QString Path() const { return machine.Maker() + "/EMCCDSETUP.INI"; }

  TTempMachine machine;
  // Takes the place of the user: Answers and FileAnswers supply the replies to message boxes and
  // file dialogs, while Shown and FileRequests record what was asked.
  TScriptedPrompter prompter;
};

TEST_F(EmccdSetup, ShowingFillsTheControlsFromTheSharedSettings) {
  TEMCCDSetupLogic L;
  EXPECT_FALSE(EMCCDSettingsLoaded());  // creation reads nothing
  // Showing converts units and index bases: -6500 hundredths of a degree become -65, gain index 2
  // becomes list index 1 and binning 3 becomes list index 2. ClearingMode is passed on unchanged.
  L.FormShow();
  EXPECT_EQ(L.C.SetEMCCDTemp, -65);
  EXPECT_EQ(L.C.GainIndex, 1);
  EXPECT_EQ(L.C.EMCCDBinning, 2);
  EXPECT_EQ(L.C.cClearingMode, 1);
  EXPECT_FALSE(L.C.EMMode);
  // The gain control follows EMMode, which the file sets to 0.
  EXPECT_FALSE(L.C.EMGainVisible);
  EXPECT_EQ(L.C.Flt1Items, (QStringList{"Lower 1", "Lower 2", "Lower 3", "Lower 4"}));
  EXPECT_EQ(L.C.cboFlt1Illum, 1);
  EXPECT_EQ(L.C.cboFlt2Illum, 2);
  EXPECT_EQ(L.C.cboIllumLightSource, -1);  // bleaching light is not in the list
  // The file has no MinSampleHeight, so this is the default, shown as 0.3 without the float's
  // extra digits.
  EXPECT_EQ(L.C.edtMinSheight, "0.3");
  EXPECT_EQ(L.C.Grid[1][2], "9000");
  // Grid rows beyond FocTabHeight stay empty rather than showing zeros.
  EXPECT_TRUE(L.C.Grid[2][0].isEmpty());
}

TEST_F(EmccdSetup, OKCompactsTheGridAndSavesWhileKeepingAnUnlistedLightSource) {
  TEMCCDSetupLogic L;
  L.FormShow();
  L.C.SetEMCCDTemp = -75;
  // Empties every cell first; otherwise the two rows loaded from the file would remain and be
  // saved too.
  L.C.Grid = {};
  L.C.Grid[1] = {"350", "5100", "7100"};
  L.C.Grid[3] = {"550", "", "9100"};
  // The used grid rows 1 and 3 become table rows 0 and 1, and the height is counted from them
  // instead of being entered. The blank middle cell of the second one is stored as 0.
  ASSERT_TRUE(L.OKClick());
  TEMCCDInfo s(Path());
  EXPECT_EQ(s.SetTemperature, -7500);
  EXPECT_EQ(s.FocTableHeight, 2);
  EXPECT_EQ(s.FocTable[0], (std::array<int, 3>{350, 5100, 7100}));
  EXPECT_EQ(s.FocTable[1], (std::array<int, 3>{550, 0, 9100}));
  // List index -1 stands for a source the list does not offer, so OK must leave the stored 5 alone
  // instead of saving the index.
  EXPECT_EQ(s.IllumLS, 5);
  EXPECT_EQ(s.IllumFltComb[1], 2);
  EXPECT_EQ(s.Binning, 3);
  // A light source chosen from the list replaces it.
  L.C.cboIllumLightSource = 1;  // "Blue LEDs"
  // The second OK works on the same controls without another FormShow.
  ASSERT_TRUE(L.OKClick());
  EXPECT_EQ(TEMCCDInfo(Path()).IllumLS, 4);
}

// Unreadable numbers count as 0 and rows without a whole-number wavelength are left out; the
// rest of the table is saved.
TEST_F(EmccdSetup, OKTakesUnreadableNumbersAsZeroAndDropsRowsWithoutAWavelength) {
  using TRow = std::array<int, 3>;
  struct TCase {
    const char* name;
    std::function<void(TEMCCDSetupLogic::TControls&)> change;
    std::vector<TRow> table;
    int maxFocPos;
    float minHeight;
  };
  // The two rows of kFile, which must come through whenever the bad input sits in another row or
  // control.
  const std::vector<TRow> both{{300, 5000, 7000}, {500, 6000, 9000}};
  const std::vector<TCase> cases = {
      {"a wavelength that is not a number", [](auto& c) { c.Grid[4] = {"5OO", "1", "2"}; }, both, 12000, 0.3f},
      {"a wavelength with decimals", [](auto& c) { c.Grid[2] = {"450.5", "1", "2"}; }, both, 12000, 0.3f},
      {"a cell that is not a number", [](auto& c) { c.Grid[0][2] = "x"; },
       {{300, 5000, 0}, {500, 6000, 9000}}, 12000, 0.3f},
      {"no wavelength", [](auto& c) { c.Grid[5] = {"", "100", ""}; }, both, 12000, 0.3f},
      {"a row between", [](auto& c) { c.Grid[0] = {"", "", ""}; c.Grid[3] = {"650", "7", "8"}; },
       {{500, 6000, 9000}, {650, 7, 8}}, 12000, 0.3f},
      {"the maximum focus position", [](auto& c) { c.edtMaxFocPos = "20k"; }, both, 0, 0.3f},
      {"the minimum sample height", [](auto& c) { c.edtMinSheight = "abc"; }, both, 12000, 0.0f},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case saves successfully and so changes the file; both the file and the shared settings
    // have to be restored before the next one.
    ResetEMCCDSettings();
    TTempMachine::WriteFile(Path(), kFile);
    TEMCCDSetupLogic L;
    L.FormShow();
    // 12000 differs from the default of 20000, so finding it in the saved file proves that the
    // control was read.
    L.C.edtMaxFocPos = "12000";
    L.C.edtMinSheight = "0.3";
    c.change(L.C);
    prompter.Shown.clear();
    ASSERT_TRUE(L.OKClick());
    // The replacement by 0 is silent: OK succeeds without a message.
    EXPECT_TRUE(prompter.Shown.isEmpty());
    const TEMCCDInfo s(Path());
    ASSERT_EQ(s.FocTableHeight, int(c.table.size()));
    for (size_t i = 0; i < c.table.size(); ++i) EXPECT_EQ(s.FocTable[i], c.table[i]) << i;
    // "20k" gives 0, not 20: a number with trailing text is unreadable as a whole.
    EXPECT_EQ(s.MaxFocPos, c.maxFocPos);
    EXPECT_FLOAT_EQ(s.MinSheight, c.minHeight);
  }
}

TEST_F(EmccdSetup, OKChecksEveryControlBeforeApplyingAny) {
  struct TCase {
    std::function<void(TEMCCDSetupLogic::TControls&)> change;
    const char* message;
  } cases[] = {
      {[](auto& c) { c.GainIndex = -1; }, "Choose a gain index."},
      {[](auto& c) { c.EMCCDBinning = 7; }, "Choose a binning."},
      {[](auto& c) { c.CaptureTime = 2; }, "The capture time must lie in 5..1000 ms."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.message);
    ResetEMCCDSettings();
    TEMCCDSetupLogic L;
    L.FormShow();
    // A valid change made alongside the bad one. If OK applied controls as it checked them, -5000
    // would show up in the settings.
    L.C.SetEMCCDTemp = -50;
    c.change(L.C);
    prompter.Shown.clear();
    EXPECT_FALSE(L.OKClick());
    ASSERT_EQ(prompter.Shown.size(), 1);
    EXPECT_TRUE(prompter.LastText().contains(c.message)) << prompter.LastText().toStdString();
    // A refused OK leaves the file untouched, which is also why the loop need not write it again
    // for the next case.
    EXPECT_EQ(TTempMachine::ReadFile(Path()), kFile);
    EXPECT_EQ(EMCCDSettings().SetTemperature, -6500);  // nothing applied
  }
}

TEST_F(EmccdSetup, GridKeysMoveRows) {
  TEMCCDSetupLogic L;
  // The row argument of the grid methods counts from 1, while Grid is indexed from 0: row 10 is
  // Grid[9].
  for (int r = 0; r < 10; ++r) L.C.Grid[size_t(r)] = {QString::number(r + 1), "", ""};
  L.GridInsertRow(10);  // only empties row 10
  EXPECT_TRUE(L.C.Grid[9][0].isEmpty());
  EXPECT_EQ(L.C.Grid[8][0], "9");
  // Before the call the column reads 1 to 9 and then empty; afterwards it is 1, empty, 2 to 9. The
  // empty last row is the one pushed out.
  L.GridInsertRow(2);  // rows 2.. move down, row 2 empty, the last lost
  EXPECT_EQ(L.C.Grid[0][0], "1");
  EXPECT_TRUE(L.C.Grid[1][0].isEmpty());
  EXPECT_EQ(L.C.Grid[2][0], "2");
  EXPECT_EQ(L.C.Grid[9][0], "9");
  // Removing the 1 moves the empty row 2 to the top, and the row freed at the bottom is emptied.
  L.GridDeleteRow(1);
  EXPECT_TRUE(L.C.Grid[0][0].isEmpty());
  EXPECT_EQ(L.C.Grid[1][0], "2");
  EXPECT_TRUE(L.C.Grid[9][0].isEmpty());
}

TEST_F(EmccdSetup, CancelAndReadSetupReplaceTheSharedSettingsOnlyWithAFileThatLoads) {
  TEMCCDSetupLogic L;
  L.FormShow();
  EMCCDSettings().SetTemperature = -5000;  // edited in memory
  // Cancel reloads the file, so it also discards changes made directly to the shared instance.
  L.CancelClick();
  EXPECT_EQ(EMCCDSettings().SetTemperature, -6500);
  EXPECT_EQ(TTempMachine::ReadFile(Path()), kFile);

  const QString broken = machine.Path("broken.ini");
  TTempMachine::WriteFile(broken, "[Focus]\r\nFocTabHeight=12\r\n");
  prompter.FileAnswers = {broken};
  // Even with a Yes at hand the file must not be replaced: the candidate has to load before it may
  // overwrite the present set-up.
  prompter.Answers = {mbYes};
  L.ReadSetupClick();
  EXPECT_TRUE(prompter.LastText().contains("FocTabHeight=12"));
  EXPECT_EQ(TTempMachine::ReadFile(Path()), kFile);
  EXPECT_EQ(EMCCDSettings().SetTemperature, -6500);

  const QString good = machine.Path("good.ini");
  TTempMachine::WriteFile(good, "[EMCCD Setup]\r\nSetTemperature=-7000\r\n");
  prompter.FileAnswers = {good};
  // Declining the question leaves the file as it was although this candidate is valid.
  prompter.Answers = {mbNo};
  L.ReadSetupClick();
  EXPECT_EQ(TTempMachine::ReadFile(Path()), kFile);
  prompter.FileAnswers = {good};
  prompter.Answers = {mbYes};
  // Cleared so that the count below covers this call alone: the question is the one message, and
  // success adds none.
  prompter.Shown.clear();
  L.ReadSetupClick();
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(prompter.Shown[0].sText,
            QString(" Do you want to overwrite present EMCCD setup file %1 with %2?").arg(Path(), good));
  EXPECT_EQ(prompter.FileRequests.last().sTitle, "Open EMCCD set-up");
  // The chosen file is taken over as it stands, so none of the keys from the old text survive.
  EXPECT_EQ(TTempMachine::ReadFile(Path()), QByteArray("[EMCCD Setup]\r\nSetTemperature=-7000\r\n"));
  EXPECT_EQ(EMCCDSettings().SetTemperature, -7000);
  // The controls are refreshed as well, without another FormShow.
  EXPECT_EQ(L.C.SetEMCCDTemp, -70);
  // Never onto itself.
  prompter.FileAnswers = {Path()};
  prompter.Shown.clear();
  L.ReadSetupClick();
  // A single message means that the overwrite question was not asked before the refusal.
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_TRUE(prompter.LastText().contains("is the present EMCCD setup file"));
  EXPECT_EQ(TTempMachine::ReadFile(Path()), QByteArray("[EMCCD Setup]\r\nSetTemperature=-7000\r\n"));
}

TEST_F(EmccdSetup, TheControllerGroupNeedsTheSharedLink) {
  // With no shared link both buttons can only report failure, and CtrConnected stays false.
  SetSharedLink(nullptr);
  TEMCCDSetupLogic L;
  L.CtrConnectClick();
  EXPECT_EQ(prompter.LastText(), "Cannot connect to controller");
  EXPECT_FALSE(L.CtrConnected);
  L.CtrDisconnectClick();
  EXPECT_EQ(prompter.LastText(), "Cannot disconnect from controller");
}

TEST_F(EmccdSetup, TheFocusTestShowsWarningOrOK) {
  TEMCCDSetupLogic L;
  // No FormShow is needed: the position comes from the table in kFile, halfway between 5000 and
  // 6000.
  L.FocusTestClick("400", "0.3");
  EXPECT_EQ(L.sFocusResult, "OK");
  EXPECT_EQ(L.sFocusPosition, "5500");
  // The line runs to 7000 + 2700 / 200 * 2000 = 34000, which is cut to the default maximum of
  // 20000 and reported as a warning.
  L.FocusTestClick("3000", "2.5");
  EXPECT_EQ(L.sFocusResult, "Warning");
  EXPECT_EQ(L.sFocusPosition, "20000");
}

// Adds a simulated camera, installed as the camera library for the length of a test. The base
// SetUp must still run, since it provides the settings file.
class EmccdLive : public EmccdSetup {
protected:
  void SetUp() override {
    EmccdSetup::SetUp();
    sim.SetTimeScale(0);
  }
  // One update that finds a frame (the video runs on its own thread).
  void Update(TEMCCDLiveLogic& live) {
    // Frames arrive on another thread, so a tick run too early could find none and leave the view
    // unchanged.
    EXPECT_TRUE(WaitFor([&] { return sim.FramesDelivered() >= 1; }));
    live.tmrUpdateTimer();
  }
  TSimCamera sim;
  // Declared after sim and therefore destroyed before it, so the installed pointer does not
  // outlive the camera.
  TScopedPvcam scoped{&sim};
};

TEST_F(EmccdLive, CountsAreTheSixtyFourBitSumOrTheRoundedMean) {
  TEMCCDLiveLogic live;
  ASSERT_TRUE(live.ConnectEMCCD());
  struct TCase {
    bool em;
    uint16_t flat;
    const char* counts;
  } cases[] = {{true, 65535, "17179607040"},  // 512 * 512 * 65535, beyond 32 bits
               {false, 65535, "65535"},
               {true, 0, "0"}};
  for (const TCase& c : cases) {
    sim.SetFlatValue(c.flat);
    // Exactly one of the two mode flags is set; EM shows the sum of all pixels, conventional mode
    // their mean.
    live.bEM = c.em;
    live.bConventional = !c.em;
    ASSERT_TRUE(live.InitCaptureEMCCD());
    ASSERT_TRUE(live.startContEMCCD());
    Update(live);
    EXPECT_EQ(live.View.Counts, c.counts);
    // A flat picture has no contrast to stretch; it is drawn mid-grey at 128 if the value is
    // non-zero and black if it is 0.
    EXPECT_EQ(qRed(live.View.Image.pixel(5, 5)), c.flat ? 128 : 0);
    ASSERT_TRUE(live.EndContVideo());
  }
  // The pattern: the sum of frame n, as the pattern gives it.
  sim.SetFlatValue(std::nullopt);
  live.bEM = true;
  ASSERT_TRUE(live.startContEMCCD());
  Update(live);
  // The number belongs to the frame last handed out, so it names the picture the tick summed even
  // while newer frames arrive.
  const int n = sim.LatestFrameNumber();
  uint64_t sum = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      // A ramp that shifts by 7 counts with each frame, plus a disc of radius 160 round (256, 256)
      // that fades: 3000 in frame 0, 1500 in frame 1, 1000 in frame 2.
      int v = 100 + (3 * x + 5 * y + 7 * n) % 256;
      if ((x - 256) * (x - 256) + (y - 256) * (y - 256) < 160 * 160) v += 3000 / (n + 1);
      sum += uint64_t(v);
    }
  EXPECT_EQ(live.View.Counts, QString::number(sum));
  ASSERT_TRUE(live.DisconnectEMCCD());
  EXPECT_FALSE(sim.CameraOpen());
}

TEST_F(EmccdLive, AFailedTickStopsTheTimerWithOneMessage) {
  TEMCCDLiveLogic live;
  ASSERT_TRUE(live.ConnectEMCCD());
  ASSERT_TRUE(live.startContEMCCD());
  live.StartUpdates();
  EXPECT_TRUE(live.tmrUpdate.Enabled());
  EXPECT_TRUE(WaitFor([&] { return sim.FramesDelivered() >= 1; }));
  // Makes the next use of this call fail, which is the one inside the tick below.
  sim.FailCall("pl_exp_get_latest_frame", 1);
  prompter.Shown.clear();
  live.tmrUpdateTimer();
  // The timer has to stop on a failure, or the same message would return with every tick.
  EXPECT_FALSE(live.tmrUpdate.Enabled());
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(prompter.LastText(), "fail to \"_pl_exp_get_latest_frame\"");
  // Disconnect stops the video first and closes the camera.
  ASSERT_TRUE(live.DisconnectEMCCD());
  // The failed tick stopped only the updates, so the frame thread was still there for Disconnect
  // to end.
  EXPECT_FALSE(sim.ThreadAlive());
  // Without a circular buffer the video does not start.
  sim.SetCircularBuffer(false);
  ASSERT_TRUE(live.ConnectEMCCD());
  EXPECT_FALSE(live.startContEMCCD());
  EXPECT_EQ(prompter.LastText(), "circular buffers not supported.");
  // The one use comes from the first video; the refused start gave up before reaching this call.
  EXPECT_EQ(sim.UseCount("pl_exp_init_seq"), 1);
}

// The window's camera-control and controller-and-sample groups: their controls, found by name,
// drive the logic, and the buttons shown follow it.
TEST_F(EmccdLive, TheSetUpWindowsHiddenGroupsHaveTheirControls) {
  TEMCCDLiveLogic live;
  TfrmEMCCDsetup w;
  // The window works on this object through a plain pointer; live is declared before w and so
  // outlives it.
  w.L->Live = &live;
  const auto button = [&](const char* name) {
    auto* b = w.findChild<QPushButton*>(name);
    EXPECT_NE(b, nullptr) << name;
    return b;
  };
  // Shown or not inside its group (the groups themselves stay hidden).
  const auto shown = [&](const char* name) { return !button(name)->isHidden(); };
  // Searching from the group instead of the window also proves that the button sits in that group.
  ASSERT_NE(w.grpCamera->findChild<QPushButton*>("btnCamConnect"), nullptr);
  ASSERT_NE(w.grpController->findChild<QPushButton*>("btnCtrConnect"), nullptr);
  EXPECT_TRUE(w.grpCamera->isHidden());
  EXPECT_EQ(button("btnCamConnect")->text(), "Connect");
  EXPECT_TRUE(shown("btnCamConnect"));
  EXPECT_FALSE(shown("btnCamDisconnect"));
  EXPECT_FALSE(shown("btnStartLive"));
  EXPECT_FALSE(shown("btnStopLive"));
  auto* mode = w.findChild<QGroupBox*>("rgCameraMode");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->title(), "Camera mode");
  auto* conventional = w.findChild<QRadioButton*>("rbConventional");
  auto* em = w.findChild<QRadioButton*>("rbEM");
  auto* time = w.findChild<QSpinBox*>("spnIntegrationTime");
  ASSERT_TRUE(conventional && em && time);
  EXPECT_EQ(conventional->text(), "Conventional");
  EXPECT_EQ(em->text(), "EM");
  EXPECT_EQ(time->minimum(), 0);
  EXPECT_EQ(time->maximum(), 1000);

  // Connecting swaps the buttons: Connect gives way to Disconnect and Start.
  button("btnCamConnect")->click();
  EXPECT_TRUE(live.Connected());
  EXPECT_FALSE(shown("btnCamConnect"));
  EXPECT_TRUE(shown("btnCamDisconnect"));
  EXPECT_TRUE(shown("btnStartLive"));
  conventional->setChecked(true);
  time->setValue(40);
  // Start carries the radio button and the spin box over into the live logic before the video
  // begins.
  button("btnStartLive")->click();
  EXPECT_FALSE(live.bEM);
  EXPECT_TRUE(live.bConventional);
  EXPECT_EQ(live.nIntegrationTime, 40);
  EXPECT_TRUE(live.VideoRunning());
  EXPECT_TRUE(shown("btnStopLive"));
  EXPECT_FALSE(shown("btnStartLive"));
  button("btnStopLive")->click();
  EXPECT_FALSE(live.VideoRunning());
  button("btnCamDisconnect")->click();
  EXPECT_FALSE(sim.CameraOpen());
  EXPECT_TRUE(shown("btnCamConnect"));

  // The controller group: "Connect", "Disconnect" and nine buttons, enabled only while connected.
  QList<QPushButton*> nine = w.grpController->findChildren<QPushButton*>();
  // Taking out the two connection buttons leaves those that act on the controller and need a link.
  nine.removeAll(button("btnCtrConnect"));
  nine.removeAll(button("btnCtrDisconnect"));
  ASSERT_EQ(nine.size(), 9);
  for (QPushButton* b : nine) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  TIn_Ctr link;
  // With the flag already set, the group can connect without any hardware.
  link.bConnected = true;  // a link that is connected already
  SetSharedLink(&link);
  button("btnCtrConnect")->click();
  for (QPushButton* b : nine) EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_FALSE(shown("btnCtrConnect"));
  EXPECT_TRUE(shown("btnCtrDisconnect"));
  // Without a link the disconnect is refused, so the group must still count as connected and keep
  // its nine buttons enabled.
  SetSharedLink(nullptr);
  prompter.Shown.clear();
  button("btnCtrDisconnect")->click();
  EXPECT_EQ(prompter.LastText(), "Cannot disconnect from controller");
  for (QPushButton* b : nine) EXPECT_TRUE(b->isEnabled());
  link.bConnected = false;
}

TEST_F(EmccdLive, TheCameraGroupStartsAndStopsTheVideo) {
  TEMCCDLiveLogic live;
  TEMCCDSetupLogic L;
  L.Live = &live;
  int shown = 0;
  // Counts requests to show the live view; connecting and starting together must give two.
  QObject::connect(&L, &TEMCCDSetupLogic::ShowLiveView, [&] { ++shown; });
  L.CamConnectClick();
  EXPECT_TRUE(live.Connected());
  EXPECT_TRUE(L.Cam.StartLiveVisible);
  L.Cam.CameraMode = 0;  // "Conventional"
  L.Cam.IntegrationTime = 20;
  L.StartLiveClick();
  EXPECT_EQ(shown, 2);
  EXPECT_FALSE(live.bEM);
  EXPECT_TRUE(live.bConventional);
  EXPECT_TRUE(live.VideoRunning());
  EXPECT_TRUE(live.tmrUpdate.Enabled());
  // Read back from the simulated camera, which shows that the conventional mode reached it as
  // readout port 1.
  EXPECT_EQ(sim.ParamValue(kParamReadoutPort), 1);
  L.StopLiveClick();
  EXPECT_FALSE(live.tmrUpdate.Enabled());
  EXPECT_FALSE(live.VideoRunning());
  EXPECT_FALSE(sim.ThreadAlive());
  EXPECT_TRUE(L.Cam.StartLiveVisible);
  // A refused step ends the start: the video is not started after a failed parameter.
  sim.FailCall("pl_set_param", 2);
  prompter.Shown.clear();
  // The fault is set for the second pl_set_param of this start, so one parameter succeeds before
  // the clocking mode is refused.
  L.StartLiveClick();
  EXPECT_EQ(prompter.LastText(), "fail to set parallel clocking mode.");
  EXPECT_FALSE(live.VideoRunning());
  EXPECT_FALSE(live.tmrUpdate.Enabled());
  L.CamDisconnectClick();
  EXPECT_FALSE(sim.Initialised());
}

TEST_F(EmccdLive, APictureIsSavedAsOneUncompressedPage) {
  TEMCCDLiveLogic live;
  ASSERT_TRUE(live.ConnectEMCCD());
  live.nIntegrationTime = 5;
  ASSERT_TRUE(live.StartCapture());
  const QString path = machine.Path("live.tif");
  // The picture is saved while the capture is still open; EndCapture comes afterwards.
  ASSERT_TRUE(live.SaveCapturedImage(path));
  ASSERT_TRUE(live.EndCapture());
  const QVector<TTiffDirectory> dirs = ReadTiff(path);
  ASSERT_EQ(dirs.size(), 1);
  // TIFF tag 256 is the image width, and tag 259 is the compression, where 1 means none.
  EXPECT_EQ(dirs[0].Tag(256), 512);
  EXPECT_EQ(dirs[0].Tag(259), 1);
  // Row 3, column 500 of frame 0 lies outside the disc: 1515 % 256 = 235, so the pixel is 335.
  EXPECT_EQ(dirs[0].Pixel(512, 3, 500), 100 + (3 * 500 + 5 * 3) % 256);
}

TEST_F(EmccdSetup, WindowsAreCreatedHiddenWithoutReadingSettingsAndPhotographed) {
  TEMCCDWindows w = CreateEMCCDWindows();
  // The test takes ownership of the three windows, which are deleted when it ends.
  std::unique_ptr<QWidget> a(w.pSetup), b(w.pControl), c(w.pCamera);
  EXPECT_FALSE(EMCCDSettingsLoaded());
  EXPECT_FALSE(w.pSetup->isVisible());
  EXPECT_FALSE(w.pControl->isVisible());
  EXPECT_FALSE(w.pCamera->isVisible());
  EXPECT_EQ(w.pSetup->windowTitle(), "EMCCD setup");
  EXPECT_EQ(w.pControl->windowTitle(), "EMCCD Control");
  const QString folder = machine.Path("shots");
  QDir().mkpath(folder);
  // The number passed in is where the file names start counting, hence 40 and 41 below.
  ASSERT_TRUE(TakeEMCCDScreenshots(folder, 40));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 5);
  EXPECT_TRUE(QFileInfo::exists(folder + "/40-emccd-setup.png"));
  EXPECT_TRUE(QFileInfo::exists(folder + "/41-emccd-setup-groups.png"));
  // Taking the pictures must not load the shared settings as a side effect.
  EXPECT_FALSE(EMCCDSettingsLoaded());
  EXPECT_FALSE(QFileInfo::exists(Path() + ".tmp"));
  // The set-up widget wires the logic: showing fills the spin edit.
  frmEMCCDsetup->show();
  EXPECT_EQ(frmEMCCDsetup->findChild<QSpinBox*>("SetEMCCDTemp")->value(), -65);
  EXPECT_EQ(frmEMCCDsetup->findChild<QTableWidget*>("stgFocusTable")->item(1, 0)->text(), "500");
  frmEMCCDsetup->hide();
  // The global pointers are cleared because the windows they refer to are deleted on leaving the
  // test.
  frmEMCCDsetup = nullptr;
  frmEMCCDControl = nullptr;
  frmEMCCD = nullptr;
}

}  // namespace
