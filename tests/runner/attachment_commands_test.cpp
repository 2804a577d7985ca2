// The attachment lines of a command file, sent through the link's command sender to the
// simulated XRF devices, and the checks of the spectrometer and EMCCD lines.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "attachments/xrf/sim_dpp.h"
#include "attachments/xrf/sim_minix.h"
#include "attachments/xrf/xrf_control.h"
#include "link/in_ctr.h"
#include "link/pri_graph.h"
#include "platform/clock.h"
#include "platform/numfmt.h"
#include "runner/attachment_commands.h"
#include "runner/run_state.h"
#include "support/test_support.h"

namespace {

class AttachmentLines : public testing::Test {
public:
  AttachmentLines() : clock(0), scoped(&clock) {
    SetDppApi(&dpp);
    SetMiniXLib(&minix);
    SetUserLocale(QLocale::c());
    ctr.pMemo = &memo;
    vars.DataDir = machine.Path("data");
    QDir().mkpath(vars.DataDir);
    vars.StrippedName = "sar";
    vars.coRun = 3;
    vars.coSet = 12;
    ctr.Position.coPosition = 7;
    att.Register(ctr);
  }
  ~AttachmentLines() override {
    att.Unregister(ctr);
    SetMiniXLib(nullptr);
    SetDppApi(nullptr);
  }
  void ExpectTubeOff() {
    EXPECT_FALSE(minix.HighVoltageOn());
    EXPECT_FALSE(minix.Opened());
    EXPECT_EQ(dpp.OpenHandles(), 0);
    EXPECT_FALSE(dpp.UsbOpen());
  }
  bool Logged(const QString& text) const {
    for (const QString& l : memo.Lines)
      if (l.endsWith(text)) return true;
    return false;
  }

  TTempMachine machine;
  TScriptedPrompter prompter;
  TTestClock clock;
  TScopedClock scoped;
  TSimDpp dpp;
  TSimMiniX minix;
  TStringsMemo memo;
  TIn_Ctr ctr;
  TXRFcontrol xrf;
  TRunVariables vars;
  TRunContext ctx{vars};
  TAttachmentCommands att{ctx};
};

TEST_F(AttachmentLines, XSpecCollectsSavesAndSwitchesTheTubeOff) {
  dpp.Rate = [](int channel, int) { return double(channel + 1); };
  att.Xrf = &xrf;
  ctr.Send("%XSPEC 5 512 40 99 True 75");

  EXPECT_FALSE(ctr.bFatalError) << ctr.FatalErrorString.toStdString();
  // The file of run 3, set 12, position 7 in the data folder, and curve A of 512 channels.
  EXPECT_TRUE(QFile::exists(vars.DataDir + "/sar_03_12_07.mca"));
  EXPECT_EQ(ctr.Curves.dimData[1], 512);
  ASSERT_GE(xrf.Spectrum.size(), 512u);
  EXPECT_EQ(ctr.Curves.xData[1][1], xrf.Spectrum[0]);
  EXPECT_EQ(ctr.Curves.xData[1][512], xrf.Spectrum[511]);
  EXPECT_GT(ctr.Curves.xData[1][512], ctr.Curves.xData[1][1]);  // the rate rises with the channel
  EXPECT_TRUE(Logged("Waiting for XRF data..."));
  EXPECT_TRUE(Logged("XRF spectrum save as mca file"));
  EXPECT_TRUE(Logged("Current XRF Measurement finished"));
  ExpectTubeOff();
}

// Each spectrum the XRF window reads (one a second) is plotted on the current run graph as it
// arrives; the last one plotted is curve A.
TEST_F(AttachmentLines, XSpecPlotsEachSpectrumOnTheCurrentGraphAsItArrives) {
  dpp.Rate = [](int channel, int) { return double(channel + 1); };
  att.Xrf = &xrf;
  QImage image(250, 200, QImage::Format_RGB32);
  image.fill(Qt::white);
  TPriGraph graph(&image, 256, 100);
  ctr.Curves.Graph[2] = &graph;
  ctr.Curves.nn = 2;
  std::vector<int> lastPoints;  // point 256 at each drawing of the whole curve
  graph.OnChange = [&] { lastPoints.push_back(graph.GetDPoint(256)); };
  ctr.Send("%XSPEC 3 256 40 99 0");
  ctr.Curves.Graph[2] = nullptr;
  EXPECT_FALSE(ctr.bFatalError) << ctr.FatalErrorString.toStdString();
  EXPECT_EQ(graph.LastIndex(), 256);
  for (int i : {1, 100, 256}) EXPECT_EQ(graph.GetDPoint(i), ctr.Curves.xData[1][size_t(i)]) << i;
  // Counts grow from one spectrum to the next: each was drawn when it came.
  ASSERT_GE(lastPoints.size(), 3u);
  EXPECT_GT(lastPoints.back(), lastPoints.front());
  EXPECT_EQ(ctr.Curves.nn, 2);  // the graph stays the current one
}

TEST_F(AttachmentLines, XSpecWithoutSaveFlagWritesNoFile) {
  att.Xrf = &xrf;
  ctr.Send("%XSPEC 2 256 40 99 0");
  EXPECT_FALSE(ctr.bFatalError) << ctr.FatalErrorString.toStdString();
  EXPECT_FALSE(QFile::exists(vars.DataDir + "/sar_03_12_07.mca"));
  EXPECT_EQ(ctr.Curves.dimData[1], 256);
  ExpectTubeOff();
}

TEST_F(AttachmentLines, XSpecFailuresBecomeTheFatalErrorAndLeaveTheTubeOff) {
  struct Case {
    const char* name;
    std::function<void(AttachmentLines&)> set;
    const char* text;
  } cases[] = {
      {"no library", [](AttachmentLines& t) { t.dpp.Fail("OpenDppApi", -1); }, "DPP API error"},
      {"no data folder", [](AttachmentLines& t) { t.vars.DataDir.clear(); }, "No data folder is set"},
      {"no device", [](AttachmentLines& t) { t.att.Xrf = nullptr; }, "XRF attachment is not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctr.Stop.ClearFatal();
    vars.DataDir = machine.Path("data");
    att.Xrf = &xrf;
    c.set(*this);
    ctr.Send("%XSPEC 2 256 40 99 1");
    EXPECT_TRUE(ctr.bFatalError);
    EXPECT_TRUE(ctr.FatalErrorString.contains(c.text)) << ctr.FatalErrorString.toStdString();
    ExpectTubeOff();
    EXPECT_FALSE(xrf.IsOpen());
    dpp.Heal("OpenDppApi");
  }
}

// A tube that does not come on measures nothing: the run stops with the reason, and curve A,
// which still holds the last measurement's curve, is emptied so that no record is built from it.
TEST_F(AttachmentLines, XSpecWhoseTubeDoesNotComeOnStopsTheRunAndKeepsNoCurve) {
  struct Case {
    const char* name;
    std::function<void(TSimMiniX&)> set;
    const char* reason;
  } cases[] = {
      {"no tube", [](TSimMiniX& m) { m.nSerial = 0; }, "serial number 0"},
      {"current never settles", [](TSimMiniX& m) { m.Current = TSimMiniX::mcNever; }, "did not reach 99"},
  };
  att.Xrf = &xrf;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    minix.nSerial = 2301;
    minix.Current = TSimMiniX::mcSettles;
    c.set(minix);
    ctr.Stop.ClearFatal();
    memo.Lines.clear();
    for (int i = 1; i <= 5; ++i) ctr.Curves.xData[1][size_t(i)] = 1000 + i;  // a TL's counts
    ctr.Curves.dimData[1] = 5;
    ctr.Send("%XSPEC 2 256 40 99 1 75");
    EXPECT_TRUE(ctr.bFatalError);
    EXPECT_TRUE(ctr.FatalErrorString.startsWith("XRF start failed: ")) << ctr.FatalErrorString.toStdString();
    EXPECT_TRUE(ctr.FatalErrorString.contains(c.reason)) << ctr.FatalErrorString.toStdString();
    EXPECT_TRUE(Logged("XRF start failed"));
    EXPECT_FALSE(Logged("Current XRF Measurement finished"));
    EXPECT_EQ(ctr.Curves.dimData[1], 0);
    EXPECT_FALSE(QFile::exists(vars.DataDir + "/sar_03_12_07.mca"));
    ExpectTubeOff();
  }
}

TEST_F(AttachmentLines, SpectrometerRatesAndTimesNotAboveZeroStopTheRunWithoutAcquiring) {
  // No spectrometer is set: a line that reached the device would fail with "not available".
  for (const char* line : {"%SPECT ArmTL 100 50 2 10", "%SPECT ArmTL 100 200 0 10",
                           "%SPECT ArmTL 100 200 -2 10", "%SPECT ArmPhRamp 100 0 10",
                           "%SPECT ArmPhRamp 0 2 10", "%SPECT ArmPhPause 0 10",
                           "%SPECT ArmPhPause -5 10", "%SPECT ArmOSL 0 10", "%SPECT ArmOSL -1.5 10"}) {
    SCOPED_TRACE(line);
    ctr.Stop.ClearFatal();
    ctr.Send(line);
    EXPECT_TRUE(ctr.bFatalError);
    EXPECT_TRUE(ctr.FatalErrorString.contains("no acquisition")) << ctr.FatalErrorString.toStdString();
  }
  // A valid time reaches the device (here: the missing one).
  ctr.Stop.ClearFatal();
  ctr.Send("%SPECT ArmOSL 2.5 10");
  EXPECT_TRUE(ctr.bFatalError);
  EXPECT_TRUE(ctr.FatalErrorString.contains("not available")) << ctr.FatalErrorString.toStdString();
}

TEST_F(AttachmentLines, SubCommandsAreCaseSensitive) {
  for (const char* line : {"%SPECT armosl 2 10", "%SPECT cool", "%EMCCD x", "%EMCCD o"}) {
    SCOPED_TRACE(line);
    ctr.Stop.ClearFatal();
    ctr.strsMinorErrors.clear();
    ctr.Send(line);
    EXPECT_FALSE(ctr.bFatalError) << ctr.FatalErrorString.toStdString();  // no device was touched
    ASSERT_EQ(ctr.strsMinorErrors.size(), 1);
    EXPECT_TRUE(ctr.strsMinorErrors[0].contains("ignored"));
  }
}

TEST(AttachmentNames, SuffixFromALineStaysInTheDataFolder) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"TL", "TL"},          {"a.b", "a.b"},   {"../x", ".._x"},  {"..\\x", ".._x"},
               {"/etc/p", "_etc_p"}, {"C:x", "C_x"},   {"..", "__"},      {".", "_"},
               {"a\tb", "a_b"},      {"", ""}};
  for (const auto& c : cases) {
    const QString s = TAttachmentCommands::SafeFileSuffix(c.in);
    EXPECT_EQ(s, QString(c.out)) << c.in;
    EXPECT_FALSE(s.contains('/') || s.contains('\\')) << c.in;
  }
}

TEST(AttachmentNames, RunStemHasTwoDigitFields) {
  TIn_Ctr ctr;
  TRunVariables vars;
  vars.StrippedName = "q";
  for (auto [run, set, pos, want] : {std::tuple{1, 2, 3, "q_01_02_03"}, std::tuple{12, 100, 48, "q_12_100_48"}}) {
    vars.coRun = run;
    vars.coSet = set;
    ctr.Position.coPosition = pos;
    EXPECT_EQ(TAttachmentCommands::RunStem(ctr, vars), QString(want));
  }
}

}  // namespace
