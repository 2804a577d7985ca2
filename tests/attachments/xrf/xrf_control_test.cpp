// XRF acquisitions against the simulated pulse processor and tube controller, on the test clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "attachments/xrf/sim_dpp.h"
#include "attachments/xrf/sim_minix.h"
#include "attachments/xrf/xrf_control.h"
#include "attachments/xrf/xrf_files.h"
#include "platform/numfmt.h"
#include "support/test_support.h"

namespace {

// Runs whole acquisitions of TXRFcontrol on the test clock, with a simulated pulse processor and
// tube controller installed as the libraries it calls. A test sets up the simulators' behaviour or
// failure, calls StartXRF, lets program time pass through the clock or Timer1.Poll, and calls
// EndXRF. It then compares the control's public fields with the calls and commands that the
// simulators recorded. StartXRF uses up program time itself, because it waits for the tube current
// before counting begins. The simulators must stay installed until the control is gone, since its
// destructor also shuts the tube down.
class XRFControl : public testing::Test {
protected:
  XRFControl() : clock(0), scoped(&clock) {
    SetDppApi(&dpp);
    SetMiniXLib(&minix);
    SetUserLocale(QLocale::c());
  }
  // The body runs before the members are destroyed, so both library pointers are cleared while the
  // simulators still exist.
  ~XRFControl() override {
    SetMiniXLib(nullptr);
    SetDppApi(nullptr);
  }

  // Ticks the clock like a wait of the runner until the acquisition has finished (at most
  // `seconds` of program time).
  void RunAcquisition(TXRFcontrol& x, int seconds) {
    // Widening before the multiplication keeps the product in 64 bits. The limit only stops an
    // endless loop and reports nothing, so a test that needs the end checks AcqFinished itself.
    const qint64 end = clock.NowMs() + qint64(seconds) * 1000;
    while (!x.AcqFinished && clock.NowMs() < end) clock.Tick(50);
  }
  // The tube and both libraries are closed.
  void ExpectAllClosed() {
    EXPECT_FALSE(minix.HighVoltageOn());
    EXPECT_FALSE(minix.Opened());
    EXPECT_FALSE(minix.ThreadRunning());
    EXPECT_EQ(dpp.OpenHandles(), 0);
    EXPECT_FALSE(dpp.UsbOpen());
  }

  TTempMachine machine;
  TScriptedPrompter prompter;
  // Must stand before scoped, which takes its address: members are built in this order and
  // destroyed in reverse, so the scope ends while the clock still exists.
  TTestClock clock;
  TScopedClock scoped;
  TSimDpp dpp;
  TSimMiniX minix;
  // StartXRF gets its address; true cuts the wait for the current short, so it stays false except
  // in the break case.
  bool brk = false;
};

TEST_F(XRFControl, AcquisitionConfiguresWaitsForTheCurrentAndCollectsTheSpectrum) {
  // Channel i gains i + 1 counts a second, so the expected values follow from the time alone:
  // channel 99 holds 200 after 2 s, channel 511 holds 2560 after 5 s.
  dpp.Rate = [](int channel, int) { return double(channel + 1); };
  TXRFcontrol x;
  ASSERT_TRUE(x.StartXRF(5, 512, 75, 40.0, 99.0, &brk));

  // The pulse processor's calls in their order.
  const QString cfg = machine.Maker() + "/DPPCFG.cfg";
  // The file is patched between SaveConfigToFile and GetConfigFromFile. That step makes no device
  // call, so it shows only in the file and in the values the device holds afterwards.
  EXPECT_EQ(dpp.Calls.mid(0, 10),
            (QStringList{"OpenDppApi()", "OpenUSBDevice()", "GetStatusStruct(-1)", "PauseDppData(1)",
                         "ClearDppData(1)", "GetConfigFromDpp()", "SaveConfigToFile(" + cfg + ",10)",
                         "GetConfigFromFile(" + cfg + ",10,4)", "SendConfigToDpp()", "GetDppData()"}));
  // Counting is released as the last step, after the wait for the current; that is why the dead
  // time is still 0% below.
  EXPECT_EQ(dpp.Calls.last(), "PauseDppData(0)");
  // The file the device wrote, patched: the device now has 512 channels and gain 75's pair.
  const QList<QByteArray> lines = SplitTextLines(TTempMachine::ReadFile(cfg)).Lines;
  ASSERT_EQ(lines.size(), 43);
  EXPECT_EQ(lines[8], "MCA512");
  EXPECT_EQ(dpp.nChannels, 512);
  EXPECT_EQ(dpp.sCoarseGain, "14");
  EXPECT_EQ(dpp.sFineGain, "9274");
  // The configuration goes to the maker folder by its full path, not to the working directory.
  EXPECT_FALSE(QFile::exists(QDir::currentPath() + "/DPPCFG.cfg"));

  // The tube: started, set, high voltage on; the current rises linearly over 4 s, so the first
  // monitor tick within 99/33 = 3 µA of 99 µA is the fourth (at 4 s; 3 s gives 74.25 µA).
  EXPECT_EQ(minix.Commands, (QList<int>{1, 2}));
  EXPECT_DOUBLE_EQ(minix.fSetHV, 40.0);
  EXPECT_DOUBLE_EQ(minix.fSetCurrent, 99.0);
  EXPECT_TRUE(minix.HighVoltageOn());
  EXPECT_EQ(x.InitXrayTimer, 4);
  EXPECT_TRUE(x.readyXray);
  EXPECT_EQ(x.sHighVoltage, "40 kV");
  EXPECT_EQ(x.sCurrent, QString::fromUtf8("99 µA"));
  // Nothing counted while the tube settled.
  EXPECT_EQ(x.sDeadTime, "0%");

  // The spectrum grows with the counting time, one read a second.
  EXPECT_EQ(x.Spectrum.size(), 512u);
  EXPECT_FALSE(x.AcqFinished);
  clock.Advance(1000);
  // Polling by hand after exactly one second gives exactly one read, so the counts can be compared
  // exactly; 5 s less 1 s passed leaves "4 sec".
  ASSERT_TRUE(x.Timer1.Poll());
  EXPECT_EQ(x.TimePassed, 1);
  EXPECT_TRUE(x.NewSpecRdy);
  EXPECT_EQ(x.sStatus, "4 sec");
  EXPECT_EQ(x.Spectrum[0], 1);
  EXPECT_EQ(x.Spectrum[511], 512);
  x.NewSpecRdy = false;
  clock.Advance(1000);
  ASSERT_TRUE(x.Timer1.Poll());
  EXPECT_EQ(x.Spectrum[99], 200);
  RunAcquisition(x, 10);
  ASSERT_TRUE(x.AcqFinished);
  EXPECT_EQ(x.TimePassed, 5);
  EXPECT_EQ(x.sStatus, "0 sec");
  EXPECT_EQ(x.nProgress, 5);
  EXPECT_EQ(x.nProgressMax, 5);
  EXPECT_FALSE(x.Timer1.Enabled());
  EXPECT_EQ(x.NumChan, 512);
  EXPECT_TRUE(x.sAcqError.isEmpty());
  // Fast 12000/s against slow 10800/s: 10 % dead time.
  EXPECT_EQ(x.deadTimeRatio, 10);
  EXPECT_EQ(x.sDeadTime, "10%");

  // The spectrum file: 512 count lines, the counts of 5 s.
  QDir().mkpath(machine.Path("data/seq.v2"));
  // The name has a dot in both folder and file part. The extension must be appended, since
  // replacing everything after the last dot would lose "_01_02_03".
  x.SaveSpectrum(machine.Path("data/seq.v2/seq.v2_01_02_03"));
  const QByteArray mca = TTempMachine::ReadFile(machine.Path("data/seq.v2/seq.v2_01_02_03.mca"));
  const QList<QByteArray> m = mca.split('\n');
  // Twelve lines up to and including <<DATA>>, 512 counts, <<END>>, and the empty piece that split
  // leaves after the last line end: 526.
  ASSERT_EQ(m.size(), 12 + 512 + 2);
  EXPECT_EQ(m[11], "<<DATA>>\r");
  EXPECT_EQ(m[12], "5\r");
  EXPECT_EQ(m[12 + 511], "2560\r");
  EXPECT_EQ(m[12 + 512], "<<END>>\r");

  x.EndXRF();
  EXPECT_EQ(minix.Commands, (QList<int>{1, 2, 4}));
  EXPECT_EQ(x.sHighVoltage, "0 kV");
  EXPECT_EQ(x.sCurrent, "0 uA");
  EXPECT_EQ(x.sStatus, "0");
  EXPECT_EQ(x.sDeadTime, "0%");
  ExpectAllClosed();
  // The USB device is closed before the library it was opened through.
  EXPECT_EQ(dpp.Calls.mid(dpp.Calls.size() - 2), (QStringList{"CloseUSBDevice()", "CloseDppApi()"}));
  // A second end closes nothing more and raises nothing.
  const int calls = dpp.Calls.size() + minix.Calls.size();
  EXPECT_NO_THROW(x.EndXRF());
  EXPECT_EQ(dpp.Calls.size() + minix.Calls.size(), calls);
}

// Each case breaks one step of the start and then checks the same end state: tube off, both
// libraries closed, timers stopped. The order of the cases follows the order of the steps, so
// later ones have more to undo.
TEST_F(XRFControl, TubeIsOffAfterAFailureAtEachStep) {
  struct Case {
    const char* name;
    // Prepares the simulators before the start. In the last case the third argument of Fail lets
    // the first PauseDppData(1) pass and hits the call that starts the counting.
    std::function<void(TSimDpp&, TSimMiniX&)> set;
    // A part of the expected message. Failures while opening share one general text; later device
    // calls are named with their return code, as in "ClearDppData: -8".
    const char* message;
  } cases[] = {
      {"no library", [](TSimDpp& d, TSimMiniX&) { d.Fail("OpenDppApi", -1); }, "DPP API error"},
      {"no device", [](TSimDpp& d, TSimMiniX&) { d.nDevices = 0; }, "DPP API error"},
      {"USB refused", [](TSimDpp& d, TSimMiniX&) { d.Fail("OpenUSBDevice", -3); }, "DPP API error"},
      {"pause", [](TSimDpp& d, TSimMiniX&) { d.Fail("PauseDppData", -7); }, "PauseDppData: -7"},
      {"clear", [](TSimDpp& d, TSimMiniX&) { d.Fail("ClearDppData", -8); }, "ClearDppData: -8"},
      {"read config", [](TSimDpp& d, TSimMiniX&) { d.Fail("GetConfigFromDpp", -2); }, "GetConfigFromDpp: -2"},
      {"save config", [](TSimDpp& d, TSimMiniX&) { d.Fail("SaveConfigToFile", -4); }, "SaveConfigToFile: -4"},
      {"empty config", [](TSimDpp& d, TSimMiniX&) { d.nConfigLines = 0; }, "is empty"},
      {"load config", [](TSimDpp& d, TSimMiniX&) { d.Fail("GetConfigFromFile", -5); }, "GetConfigFromFile: -5"},
      {"send config", [](TSimDpp& d, TSimMiniX&) { d.Fail("SendConfigToDpp", -6); }, "SendConfigToDpp: -6"},
      {"controller in use", [](TSimDpp&, TSimMiniX& x) { x.Window = TSimMiniX::mwAlreadyOpen; }, "fail to _isMiniXDlg"},
      {"window never appears", [](TSimDpp&, TSimMiniX& x) { x.Window = TSimMiniX::mwNever; }, "fail to _isMiniXDlg"},
      {"window too late", [](TSimDpp&, TSimMiniX& x) { x.nAppearMs = 600; }, "fail to _isMiniXDlg"},
      // The counting cannot start after the high voltage went on.
      {"start counting", [](TSimDpp& d, TSimMiniX&) { d.Fail("PauseDppData", -9, 2); }, "PauseDppData: -9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSimDpp d;
    TSimMiniX mx;
    SetDppApi(&d);
    SetMiniXLib(&mx);
    c.set(d, mx);
    // Declared after the simulators, so it is destroyed before them and its destructor still finds
    // them alive.
    TXRFcontrol x;
    try {
      x.StartXRF(10, 1024, 75, 40.0, 99.0, &brk);
      ADD_FAILURE() << "the start did not fail";
    } catch (const EXRFError& e) {
      EXPECT_TRUE(e.Message().contains(QLatin1String(c.message))) << e.what();
    }
    EXPECT_FALSE(mx.HighVoltageOn());
    EXPECT_FALSE(mx.Opened());
    EXPECT_FALSE(mx.ThreadRunning());
    EXPECT_EQ(d.OpenHandles(), 0);
    EXPECT_FALSE(d.UsbOpen());
    EXPECT_FALSE(x.IsOpen());
    EXPECT_FALSE(x.Timer1.Enabled());
    EXPECT_FALSE(x.XrayMonitorTimer.Enabled());
    // Whatever the tube got, its last command was "off" when it was opened.
    if (mx.Calls.contains("OpenMiniX()")) {
      EXPECT_EQ(mx.Commands.last(), 4);
    }
    // Ending after a failed start must be harmless, because a caller may do so without knowing how
    // far the start came.
    EXPECT_NO_THROW(x.EndXRF());
  }
}

TEST_F(XRFControl, BadArgumentsAreRefusedBeforeAnythingOpens) {
  TXRFcontrol x;
  // The first element spells out std::pair and so fixes the type of the whole list. 8194 is one
  // more than the 8193 channels to which a read is clamped.
  for (auto [time, points] : {std::pair{0, 1024}, {-5, 1024}, {10, 0}, {10, -1}, {10, 8194}}) {
    SCOPED_TRACE(testing::Message() << time << " s, " << points << " points");
    EXPECT_THROW(x.StartXRF(time, points, 75, 40.0, 99.0, &brk), EXRFError);
  }
  EXPECT_TRUE(dpp.Calls.isEmpty());
  EXPECT_TRUE(minix.Calls.isEmpty());
}

TEST_F(XRFControl, CurrentWaitEndsBySettlingBreakOrAfter300Ticks) {
  struct Case {
    const char* name;
    // With 99 µA set, 96.01 / 99 leaves a gap of 2.99 µA and ends the wait, while 96 / 99 leaves
    // exactly 3 µA and does not, as the comparison is strict.
    double fraction;  // of the set current the tube reaches
    bool breakSet;
    bool result;
    // An upper bound only: 0 for the break means that no tick was counted, and 400 is loose
    // because the cases that time out are pinned to 301 below.
    int ticksAtMost;
  } cases[] = {
      // 99 µA counts as reached within less than 3 µA.
      {"2.99 µA below", 96.01 / 99.0, false, true, 1},
      {"3 µA below", 96.0 / 99.0, false, false, 400},
      {"half", 0.5, false, false, 400},
      {"break", 0.5, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSimMiniX mx;
    SetMiniXLib(&mx);
    mx.Current = TSimMiniX::mcNever;
    mx.fNeverFraction = c.fraction;
    brk = c.breakSet;
    TXRFcontrol x;
    const qint64 t0 = clock.NowMs();
    // A break also returns true; false means that the current never arrived, not that the
    // acquisition failed to start.
    EXPECT_EQ(x.StartXRF(10, 1024, 75, 40.0, 99.0, &brk), c.result);
    EXPECT_LE(x.InitXrayTimer, c.ticksAtMost);
    if (!c.result) {
      // The wait gives up once the counter passes 300. At one tick a second that takes at least
      // 301 s, and the upper limit leaves 3 s for the rest of the start.
      EXPECT_EQ(x.InitXrayTimer, 301);
      EXPECT_GE(clock.NowMs() - t0, 301000);
      EXPECT_LT(clock.NowMs() - t0, 304000);
    }
    // Either way the acquisition runs and the tube is on until the end.
    EXPECT_TRUE(x.Timer1.Enabled());
    EXPECT_TRUE(mx.HighVoltageOn());
    x.EndXRF();
    EXPECT_FALSE(mx.HighVoltageOn());
    EXPECT_FALSE(mx.ThreadRunning());
  }
  brk = false;
}

TEST_F(XRFControl, NoTubeMeansNoHighVoltageAndAFalseStart) {
  // Without a tube the start sends command 1 but neither sets a voltage nor sends command 2. The
  // counting runs to its end all the same, and EndXRF still sends 4.
  minix.nSerial = 0;
  TXRFcontrol x;
  EXPECT_FALSE(x.StartXRF(3, 256, 25, 40.0, 99.0, &brk));
  EXPECT_FALSE(minix.Calls.contains("SetMiniXHV(40)"));
  EXPECT_EQ(minix.Commands, QList<int>{1});
  EXPECT_FALSE(x.XrayMonitorTimer.Enabled());
  RunAcquisition(x, 10);
  EXPECT_TRUE(x.AcqFinished);
  x.EndXRF();
  EXPECT_EQ(minix.Commands, (QList<int>{1, 4}));
  ExpectAllClosed();
}

TEST_F(XRFControl, VanishedWindowIsReportedAndEverythingIsClosedAllTheSame) {
  minix.Window = TSimMiniX::mwVanishes;
  // Late enough for the start with its 4 s wait to succeed, early enough to fall inside the 20 s
  // of counting.
  minix.nVanishMs = 8000;
  TXRFcontrol x;
  ASSERT_TRUE(x.StartXRF(20, 1024, 75, 40.0, 99.0, &brk));
  RunAcquisition(x, 30);
  EXPECT_TRUE(minix.Vanished());
  try {
    // The error may be thrown only after the shutdown is complete: the checks below find command 4
    // sent and everything closed. A second end does not repeat the error.
    x.EndXRF();
    FAIL() << "the missing window was not reported";
  } catch (const EXRFError& e) {
    EXPECT_EQ(e.Message(), "fail to _isMiniXDlg");
  }
  EXPECT_EQ(minix.Commands.last(), 4);
  EXPECT_TRUE(minix.Calls.contains("CloseMiniX()"));
  ExpectAllClosed();
  EXPECT_NO_THROW(x.EndXRF());
}

TEST_F(XRFControl, ChannelCountIsClampedToBufferAndSpectrum) {
  struct Case {
    // The channel count that the read reports, against what NumChan makes of it: limited to 0 to
    // 8193, so 9000 becomes 8193 and -5 becomes 0.
    int forced;
    int numChan;
  } cases[] = {{9000, 8193}, {300, 300}, {0, 0}, {-5, 0}};
  dpp.Rate = [](int, int) { return 2.0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forced);
    TXRFcontrol x;
    // StartXRF reads data too, so the forced count of the previous case is removed first and set
    // again only once the acquisition runs.
    dpp.ForcedChannels.reset();
    ASSERT_TRUE(x.StartXRF(3, 512, 75, 40.0, 99.0, &brk));
    dpp.ForcedChannels = c.forced;
    clock.Advance(1000);
    ASSERT_TRUE(x.Timer1.Poll());
    EXPECT_EQ(x.NumChan, c.numChan);
    ASSERT_EQ(x.Spectrum.size(), 512u);
    // Channels the read delivered hold 2 counts; the rest are as they were (0).
    const int copied = std::min(c.numChan, 512);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(x.Spectrum[size_t(i)], i < copied && i < dpp.nChannels ? 2 : 0) << i;
    x.SaveSpectrum(machine.Path("clamped"));
    // The file has NumChan count lines, even beyond the size of Spectrum: for 9000 that is 12 +
    // 8193 + 1 = 8206 line ends.
    EXPECT_EQ(TTempMachine::ReadFile(machine.Path("clamped.mca")).count('\n'), 12 + c.numChan + 1);
    x.EndXRF();
  }
}

// A pulse processor whose data read throws, as a driver might.
class TThrowingDpp : public TSimDpp {
public:
  // Off during the start, which calls GetDppData as well; a throw there would fail StartXRF
  // instead of the running acquisition.
  bool bThrow = false;
  int GetDppData(TDppHandle dpp, TDppDataBuffer& buffer) override {
    if (bThrow) throw std::runtime_error("USB device gone");
    return TSimDpp::GetDppData(dpp, buffer);
  }
};

TEST_F(XRFControl, FailingSpectrumReadEndsTheAcquisitionWithItsError) {
  TThrowingDpp d;
  SetDppApi(&d);
  TXRFcontrol x;
  ASSERT_TRUE(x.StartXRF(30, 1024, 75, 40.0, 99.0, &brk));
  clock.Tick(50);
  d.bThrow = true;
  RunAcquisition(x, 5);
  EXPECT_TRUE(x.AcqFinished);
  // The exception does not leave the timer's tick: its text is kept here and the timer stops. The
  // tube stays on until EndXRF, so the caller must still end the acquisition.
  EXPECT_EQ(x.sAcqError, "USB device gone");
  EXPECT_FALSE(x.Timer1.Enabled());
  EXPECT_TRUE(minix.HighVoltageOn());
  x.EndXRF();
  EXPECT_FALSE(minix.HighVoltageOn());
  EXPECT_EQ(d.OpenHandles(), 0);
}

TEST_F(XRFControl, DestroyingOrRestartingEndsTheRunningAcquisition) {
  {
    TXRFcontrol x;
    ASSERT_TRUE(x.StartXRF(30, 1024, 75, 40.0, 99.0, &brk));
    EXPECT_TRUE(minix.HighVoltageOn());
  }
  EXPECT_EQ(minix.Commands, (QList<int>{1, 2, 4}));
  ExpectAllClosed();

  TXRFcontrol x;
  ASSERT_TRUE(x.StartXRF(30, 1024, 75, 40.0, 99.0, &brk));
  EXPECT_EQ(x.InitXrayTimer, 4);
  // The second start waits for its own current, not the reading of the first.
  ASSERT_TRUE(x.StartXRF(30, 1024, 75, 40.0, 99.0, &brk));
  EXPECT_EQ(x.InitXrayTimer, 4);
  // The first three commands belong to the destroyed control. The restart then adds its own 4
  // before the new 1 and 2, so the tube goes off between the two acquisitions.
  EXPECT_EQ(minix.Commands, (QList<int>{1, 2, 4, 1, 2, 4, 1, 2}));
  EXPECT_EQ(dpp.OpenHandles(), 1);
  x.EndXRF();
  ExpectAllClosed();
}

TEST_F(XRFControl, StoreSetupOnlyTellsTheUser) {
  TXRFcontrol x;
  EXPECT_TRUE(x.StoreSetup());
  EXPECT_EQ(prompter.Texts(), QStringList{"XRF setup stored"});
  EXPECT_TRUE(dpp.Calls.isEmpty());
}

}  // namespace
