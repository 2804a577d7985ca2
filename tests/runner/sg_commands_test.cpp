// The single-grain lines of a command file ("#FD", "#SG", "#SGLM") through the link's command
// sender, against a controller played by the test: a stage that goes where "DM" sends it (or
// stalls), encoders that report it, and status bytes that are clear.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QStatusBar>

#include <climits>
#include <map>
#include <memory>
#include <stdexcept>

#include "link/in_ctr.h"
#include "link/scripted_controller.h"
#include "platform/numfmt.h"
#include "runner/sg_commands.h"
#include "runner/run_state.h"
#include "singlegrain/disc_picture.h"
#include "singlegrain/frm_xysetup.h"
#include "singlegrain/sysinfo.h"
#include "support/test_support.h"


namespace {

// Grid angle 1.5 degrees, correction factors 1.02 and 0.985, diagonal distortion 0.75 degrees
// (the working values start from these), and four discs placed by hand.
constexpr const char* kSetup =
    "[Single Grain System]\r\nGridAngle=1.5\r\nXDistortion=1.02\r\nYDistortion=0.985\r\n"
    "DiagDistortion=0.75\r\n"
    "[Disc 3]\r\nXCentreDistance=12000\r\nYCentreDistance=11000\r\nScannerAngle=0\r\n"
    "[Disc 7]\r\nXCentreDistance=9500\r\nYCentreDistance=14200\r\nScannerAngle=30\r\n"
    "[Disc 12]\r\nXCentreDistance=8000\r\nYCentreDistance=7000\r\nScannerAngle=179.9\r\n"
    "[Disc 48]\r\nXCentreDistance=15000\r\nYCentreDistance=6000\r\nScannerAngle=-120.25\r\n";

// Fixture that joins the real TIn_Ctr and TSingleGrainCommands to a controller played by the test.
// The tests call ctr.Send with a whole line, then look at the lines the controller received, the
// run variables, the display and the error lists. The disc table and the working corrections are
// program-wide values, so the constructor loads them from kSetup again for every test.
class SGLines : public ::testing::Test {
protected:
  SGLines() : ctl(ctr), scoped(&ctl) {
    SetUserLocale(QLocale::c());
    TTempMachine::WriteFile(machine.Maker() + "/SGSETUP.INI", kSetup);
    LoadSingleGrainSetup(machine.Maker() + "/SGSETUP.INI");
    // Plays the controller. NextToken takes the first word off rest, so successive calls on "DM
    // 8041 14293 5000 100" give the word, then x, then y, and the last two numbers are ignored. A
    // line that matches no branch gets no reply.
    ctl.Answer = [this](const QString& line) {
      std::vector<QByteArray> out;
      auto reply = [&](const QByteArray& r) { out.push_back(r + "\r\n"); };
      QString rest = line;
      const QString word = TIn_Ctr::NextToken(rest);
      if (word == "DM") {
        const int x = TIn_Ctr::NextToken(rest).toInt();
        const int y = TIn_Ctr::NextToken(rest).toInt();
        // A stage that is not stalled arrives at once, so the next encoder reading already shows
        // the target. A stalled one keeps its old position, which the move sees as not having
        // arrived.
        if (!bStalled) {
          nX = x;
          nY = y;
        }
      } else if (line == "ER 1") {
        // Encoder 1 carries x and encoder 0 carries y. Swapping them would make each move with x
        // different from y look like a failure.
        reply(QByteArray::number(nX));
      } else if (line == "ER 0") {
        reply(QByteArray::number(nY));
      } else if (word == "RS") {
        // Answers "RS" with any argument, such as "RS 3". Replies is looked up only after the
        // built-in branches, so an entry there for "RS", "DM" or an encoder line would have no
        // effect.
        reply("0");
      } else if (auto it = Replies.find(line); it != Replies.end()) {
        reply(it->second);
      }
      return out;
    };
    // The display stays owned by the fixture; sg gets only a plain pointer to it.
    display = std::make_unique<TfrmSGLLDisplay>();
    sg.Display = display.get();
  }

  // Every line written so far (the controller takes them at its next tick).
  const QStringList& Sent() {
    // The tick hands over lines that are written but not yet taken. Reading ctl.Sent directly
    // could miss the last ones.
    ctl.Tick(0);
    return ctl.Sent;
  }
  void ClearSent() {
    // Takes the pending lines first, as otherwise they would turn up in the list after it was
    // cleared and be counted as sent by the next step.
    Sent();
    ctl.Sent.clear();
  }
  QStringList SentStarting(const QString& word) {
    QStringList out;
    for (const QString& l : Sent())
      if (l.startsWith(word)) out << l;
    return out;
  }
  bool Logged(const QString& text) const { return ctl.Log.Texts().contains(text); }

  TTempMachine machine;
  TScriptedPrompter prompter;
  TIn_Ctr ctr;
  TScriptedController ctl;
  // Makes the scripted controller the program's clock as well, so the time stamp of a disc
  // location can be compared with Clock().Now().
  TScopedClock scoped;
  TRunVariables vars;
  TRunContext ctx{vars};
  // Built from ctr and ctx, so it must be declared after both: members are constructed in the
  // order of declaration and destroyed in reverse.
  TSingleGrainCommands sg{ctr, ctx};
  std::unique_ptr<TfrmSGLLDisplay> display;
  // Extra replies by exact whole line, without the line ending, which the Answer function adds.
  std::map<QString, QByteArray> Replies;
  bool bStalled = false;
  int nX = 0, nY = 0;
};

// The stage position of a grain, computed apart from the program from the grid (10 x 10, 600 um,
// grain 1 at 2700/2700), the disc's centre and angle, the grid angle, the correction factors and
// the diagonal distortion (single-precision steps where the geometry holds them so):
//   a = f32(angle + 1.5); xr = f32(X cos a - Y sin a); yr = f32(Y cos a + X sin a);
//   xr = f32(xr * 1.02); yr = f32(yr * 0.985); x = round(tan d * yr + xr) + Xc;
//   y = round(yr / cos d) + Yc  with d = 0.75 degrees.
struct TGrainCase {
  // Disc number, grain number and the expected stage position in um, disc centre included.
  int disc, grain, x, y;
};
// Disc 3 grain 1 by the formula: a = 1.5 degrees turns (2700, 2700) into about (2628.4, 2769.7);
// the factors make that (2681.0, 2728.2); the shear adds 35.7 to x. The offsets round to 2717 and
// 2728, and the centre (12000, 11000) gives (14717, 13728). Grain 100 lies opposite, so the same
// offsets are subtracted: (9283, 8272).
constexpr TGrainCase kGrains[] = {
    {3, 1, 14717, 13728},  {3, 100, 9283, 8272},  {7, 1, 10457, 17857},
    {7, 37, 8241, 14493},  {12, 64, 7071, 7865},  {48, 55, 14583, 5883},
};

}  // namespace

// Runs each grain through both kinds of line. The lines sent are cleared in every pass because the
// "DM" check compares the full list, so moves left from the pass before would fail it.
TEST_F(SGLines, GrainLinesMoveToTheGrainAndSendTheirMeasurement) {
  for (const TGrainCase& c : kGrains) {
    for (bool ramped : {false, true}) {
      SCOPED_TRACE(QStringLiteral("disc %1 grain %2 %3").arg(c.disc).arg(c.grain).arg(ramped ? "#SGLM" : "#SG").toStdString());
      ClearSent();
      ctr.Position.coPosition = c.disc;
      ctr.Measurement.nCrtData = 0;
      // Minor errors pile up over the passes, so the count before the line is kept and compared
      // instead of expecting an empty list.
      const int errors = ctr.strsMinorErrors.size();
      const QString line = ramped ? QStringLiteral("#SGLM %1 G 10 250").arg(c.grain)
                                  : QStringLiteral("#SG %1 G 0.5 100").arg(c.grain);
      EXPECT_TRUE(ctr.Send(line));
      // The approach from 200 um below on both axes, then the grain itself.
      EXPECT_EQ(SentStarting("DM"),
                QStringList({QStringLiteral("DM %1 %2 5000 100").arg(c.x - 200).arg(c.y - 200),
                             QStringLiteral("DM %1 %2 5000 100").arg(c.x).arg(c.y)}));
      ASSERT_FALSE(Sent().isEmpty());
      // The measurement must be the last line, after both moves; sent earlier it would measure
      // wherever the stage then stood. The two forms differ: "#SGLM" turns light G into "GR" in an
      // "OS" line, while "#SG" passes it on as G in a "PO" line.
      EXPECT_EQ(Sent().last(), ramped ? QStringLiteral("OS GR 10 250") : QStringLiteral("PO G 0.5 100"));
      // The last number of the grain line becomes the count of data points to expect.
      EXPECT_EQ(ctr.Measurement.nCrtData, ramped ? 250 : 100);
      EXPECT_EQ(ctr.Position.coGrain, c.grain);
      EXPECT_EQ(vars.nXCoordinate, c.x);
      EXPECT_EQ(vars.nYCoordinate, c.y);
      const QString where = QString::asprintf("(%5d, %5d)", c.x, c.y);
      EXPECT_EQ(display->lblCurrentGrain->text(), QString::number(c.grain));
      EXPECT_EQ(display->lblGrainPosition->text(), where);
      EXPECT_TRUE(Logged(QStringLiteral("Measuring grain %1 at ").arg(c.grain) + where));
      EXPECT_EQ(ctr.strsMinorErrors.size(), errors);
      EXPECT_FALSE(ctr.bFatalError);
    }
  }
}

TEST_F(SGLines, TheLaserSpotIsDrawnInTheColourOfTheLightSource) {
  TDiscPicture& pic = display->pbxDisc->Picture;
  pic.Resize(QSize(250, 250));  // 100 um a pixel over the 25 mm travel
  ctr.Position.coPosition = 7;
  ctr.Send("#SG 37 A 0.5 100");  // grain 37 of disc 7 at (8241, 14493)
  // 8241 um falls in column 82 and 14493 um in row 145 counted from the bottom. Image rows count
  // from the top, hence 250 - 145 = 105.
  EXPECT_EQ(pic.Image().pixelColor(82, 250 - 145), QColor(Qt::red));
  // The same grain again, so green has to replace the red already drawn at that pixel.
  ctr.Send("#SG 37 G 0.5 100");
  EXPECT_EQ(pic.Image().pixelColor(82, 250 - 145), QColor(Qt::green));
}

// Each case must end in one minor error and no fatal one, with nothing sent. Send still returns
// true, so the caller cannot tell a skipped grain from its result.
TEST_F(SGLines, AGrainWithoutStagePositionSendsNothing) {
  struct Case {
    const char* name;
    int disc;
    const char* line;
    // Changes the freshly loaded setup for this case. With the centre at INT_MAX - 10, grain 1 of
    // disc 7 would need an offset of 957 (10457 - 9500) added, which does not fit in an int.
    std::function<void()> set;
    const char* text;
  } cases[] = {
      {"grain 0", 7, "#SG 0 G 0.5 100", [] {}, "No stage position for grain 0 of disc 7"},
      {"grain above the grid", 7, "#SGLM 101 G 10 100", [] {}, "No stage position for grain 101 of disc 7"},
      {"disc never located", 20, "#SG 5 G 0.5 100",
       [] { SetDiscFlagA(20, false); }, "No stage position for grain 5 of disc 20"},
      {"diagonal distortion of 90 degrees", 7, "#SG 5 G 0.5 100",
       [] { CurrentDiagDistortion = 90; }, "No stage position for grain 5 of disc 7"},
      {"centre beyond the arithmetic", 7, "#SG 1 G 0.5 100",
       [] { SetDiscXCentreDistance(7, INT_MAX - 10); }, "No stage position for grain 1 of disc 7"},
      {"position 0", 0, "#SG 5 G 0.5 100", [] {}, "disc number 0 outside 1..48"},
      {"position 49", 49, "#SG 5 G 0.5 100", [] {}, "disc number 49 outside 1..48"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loaded anew for each case so that a changed centre or distortion does not carry over and
    // become the reason the next case fails.
    LoadSingleGrainSetup(machine.Maker() + "/SGSETUP.INI");
    c.set();
    ClearSent();
    ctr.strsMinorErrors.clear();
    ctr.Position.coPosition = c.disc;
    // Any value but 0 would do: it shows that the skipped line itself sets the count to 0, so no
    // data are expected from a measurement that was not started.
    ctr.Measurement.nCrtData = 9;
    EXPECT_TRUE(ctr.Send(c.line));
    EXPECT_TRUE(Sent().isEmpty()) << Sent().join(" | ").toStdString();
    EXPECT_EQ(ctr.Measurement.nCrtData, 0);
    ASSERT_EQ(ctr.strsMinorErrors.size(), 1);
    EXPECT_TRUE(ctr.strsMinorErrors[0].contains(c.text)) << ctr.strsMinorErrors[0].toStdString();
    EXPECT_FALSE(ctr.bFatalError);
  }
}

// Only the approach point (8041, 14293) is tried, since a go at the grain itself would add further
// "DM" lines to the ten. Unlike a stop or an exception, a move that gives up does not hold back
// the measurement.
TEST_F(SGLines, AFailedMoveIsAMinorErrorAndTheGrainIsStillMeasured) {
  bStalled = true;  // the stage stays at (0, 0)
  ctr.Position.coPosition = 7;
  EXPECT_TRUE(ctr.Send("#SG 37 G 0.5 100"));
  // The approach is commanded ten times, then the move gives up.
  EXPECT_EQ(SentStarting("DM").size(), 10);
  EXPECT_EQ(Sent().last(), QStringLiteral("PO G 0.5 100"));
  ASSERT_EQ(ctr.strsMinorErrors.size(), 1);
  EXPECT_TRUE(ctr.strsMinorErrors[0].endsWith("Beam did not go to ( 8241, 14493)"))
      << ctr.strsMinorErrors[0].toStdString();
  EXPECT_FALSE(ctr.bFatalError);
}

TEST_F(SGLines, AStopOrAnExceptionDuringTheMoveSendsNothing) {
  ctr.Position.coPosition = 7;
  // Returns false just as a failed move does, but with a stop raised. The stop is what must keep
  // the measurement from being sent and the minor error from being noted.
  sg.MoveStage = [](TIn_Ctr& c, int, int) {
    c.Stop.Break();
    return false;
  };
  ctr.Measurement.nCrtData = 9;
  EXPECT_TRUE(ctr.Send("#SG 37 G 0.5 100"));
  EXPECT_TRUE(Sent().isEmpty()) << Sent().join(" | ").toStdString();
  EXPECT_EQ(ctr.Measurement.nCrtData, 0);
  EXPECT_TRUE(ctr.strsMinorErrors.isEmpty());

  ctr.Stop.ClearBreak();
  // An exception from the move ends in the fatal error with its own text; it does not leave Send,
  // which returns true.
  sg.MoveStage = [](TIn_Ctr&, int, int) -> bool { throw std::runtime_error("Stage driver lost"); };
  ctr.Measurement.nCrtData = 9;
  EXPECT_TRUE(ctr.Send("#SGLM 37 G 10 100"));
  EXPECT_TRUE(Sent().isEmpty()) << Sent().join(" | ").toStdString();
  EXPECT_EQ(ctr.Measurement.nCrtData, 0);
  EXPECT_TRUE(ctr.bFatalError);
  EXPECT_EQ(ctr.FatalErrorString, QStringLiteral("Stage driver lost"));
}

TEST_F(SGLines, SilentAndErrorTrappingFlagsAreRestoredOnEveryWayOut) {
  // The move switches error trapping on and the grain line sets silent; each way out leaves both
  // as they were.
  const std::function<void()> ways[] = {
      [this] { sg.MoveStage = nullptr; },
      [this] { sg.MoveStage = [](TIn_Ctr&, int, int) -> bool { throw 7; }; },
      [this] {
        sg.MoveStage = [](TIn_Ctr& c, int, int) {
          c.Stop.Break();
          return false;
        };
      },
  };
  for (size_t w = 0; w < std::size(ways); ++w) {
    for (int flags = 0; flags < 4; ++flags) {
      SCOPED_TRACE(testing::Message() << "way " << w << " flags " << flags);
      ways[w]();
      ctr.Stop.ClearBreak();
      ctr.Stop.ClearFatal();
      ctr.Position.coPosition = 7;
      // Bit 0 of flags is silent and bit 1 is error trapping, so 0 to 3 cover the four
      // combinations; flags 2 means not silent but trapping.
      const bool silent = flags & 1, trap = flags & 2;
      ctr.bSilent = silent;
      ctr.bTrapErrors = trap;
      EXPECT_TRUE(ctr.Send("#SG 37 G 0.5 100"));
      EXPECT_EQ(ctr.bSilent, silent);
      EXPECT_EQ(ctr.bTrapErrors, trap);
      // And around a disc location that throws, or finds nothing.
      sg.ConfirmDisc = [w](TIn_Ctr& c, int, QChar, TGGraph*, QStatusBar*) -> bool {
        c.bSilent = true;
        c.bTrapErrors = true;
        if (w == 1) throw std::runtime_error("scan failed");
        return false;
      };
      ctr.Stop.ClearBreak();
      EXPECT_TRUE(ctr.Send("#FD G 7"));
      EXPECT_EQ(ctr.bSilent, silent);
      EXPECT_EQ(ctr.bTrapErrors, trap);
    }
  }
}

// ---- "#FD" -------------------------------------------------------------------------------------

TEST_F(SGLines, AFoundDiscIsShownLoggedAndAveraged) {
  struct Find {
    int disc, x, y;
    float angle, sx, sy, phi;
  };
  const Find finds[] = {{5, 12345, 6789, 12.34f, 1.01f, 0.99f, 0.5f},
                        {9, 12000, 7000, 10.0f, 1.03f, 0.97f, -0.3f}};
  std::vector<QString> calls;
  sg.ConfirmDisc = [&](TIn_Ctr& c, int disc, QChar light, TGGraph* graph, QStatusBar* status) {
    calls.push_back(QStringLiteral("%1 %2").arg(disc).arg(light));
    EXPECT_EQ(graph, display->grfReflection);
    EXPECT_EQ(status, display->stbLostSamples);
    EXPECT_FALSE(display->chkChecked->isChecked());
    EXPECT_EQ(display->lblDiscCentre->text(), "-");
    EXPECT_EQ(display->lblDiscAngle->text(), "-");
    EXPECT_EQ(display->lblCurrentGrain->text(), "-");
    EXPECT_EQ(display->lblDiscNumber->text(), QString::number(disc));
    // Overwrites the status bar as a search does. The lost sample message from before has to be
    // back once the disc is found.
    status->showMessage("Searching for hole 1 at specified location");
    for (const Find& f : finds)
      if (f.disc == disc) {
        // A find hands its results back through the disc table and the working corrections, not
        // through the return value, which says only whether the disc was found.
        SetDiscXCentreDistance(disc, f.x);
        SetDiscYCentreDistance(disc, f.y);
        SetDiscScannerAngle(disc, f.angle);
        CurrentXCorrection = f.sx;
        CurrentYCorrection = f.sy;
        CurrentDiagDistortion = f.phi;
      }
    (void)c;
    return true;
  };
  display->stbLostSamples->showMessage("Lost Sample: 2");
  display->lblCurrentGrain->setText("17");
  vars.coRun = 2;
  vars.coSet = 3;
  EXPECT_TRUE(ctr.Send("#FD G 5"));
  EXPECT_TRUE(Logged("Waiting for Quenta to find single grain disc..."));
  EXPECT_TRUE(display->chkChecked->isChecked());
  EXPECT_EQ(display->lblDiscCentre->text(), "(12345,  6789)");
  EXPECT_EQ(display->lblDiscAngle->text(), "12.3°");
  EXPECT_EQ(display->stbLostSamples->currentMessage(), "Lost Sample: 2");
  ASSERT_EQ(vars.strsSGDiscLocation.size(), 1);
  EXPECT_TRUE(vars.strsSGDiscLocation[0].endsWith("  Run:2 Set:3 Disc:5 Centre (12345,  6789) Angle: 12.3"))
      << vars.strsSGDiscLocation[0].toStdString();
  EXPECT_TRUE(vars.strsSGDiscLocation[0].startsWith(TIn_Ctr::DateTimeText(Clock().Now(), ctr.FormatSettings)));

  vars.coSet = 4;
  EXPECT_TRUE(ctr.Send("#FD A 9"));
  EXPECT_EQ(calls, (std::vector<QString>{"5 G", "9 A"}));
  EXPECT_EQ(vars.NumberOfFinds, 2);
  ASSERT_EQ(vars.strsSGDiscLocation.size(), 2);
  EXPECT_TRUE(vars.strsSGDiscLocation[1].endsWith("  Run:2 Set:4 Disc:9 Centre (12000,  7000) Angle: 10.0"));
  // The means over the two finds.
  EXPECT_FLOAT_EQ(vars.AvXCentre, 12172.5f);
  EXPECT_FLOAT_EQ(vars.AvYCentre, 6894.5f);
  EXPECT_NEAR(vars.AvAngle, 11.17f, 1e-5);
  EXPECT_NEAR(vars.AvXDistortion, 1.02f, 1e-6);
  EXPECT_NEAR(vars.AvYDistortion, 0.98f, 1e-6);
  EXPECT_NEAR(vars.AvDDistortion, 0.1f, 1e-6);
  EXPECT_TRUE(ctr.strsMinorErrors.isEmpty());
  EXPECT_FALSE(ctr.bFatalError);
}

// Position 9 is lost before position 2, yet the message reads "2 9": it lists the positions in
// rising order, while the minor errors keep the order of the events.
TEST_F(SGLines, ADiscNotFoundMarksItsPositionLostAndItsGrainsSendNothing) {
  sg.ConfirmDisc = [](TIn_Ctr&, int, QChar, TGGraph*, QStatusBar*) { return false; };
  display->pbxDisc->Picture.Resize(QSize(120, 120));
  ctr.Position.coPosition = 9;
  // Puts something in the picture first, as otherwise the check for a bare button face could pass
  // without the picture having been cleared.
  ctr.Send("#SG 37 G 0.5 100");  // draws the laser spot
  ClearSent();
  display->chkChecked->setChecked(true);
  EXPECT_TRUE(ctr.Send("#FD G 9"));
  EXPECT_TRUE(ctr.Send("#FD A 2"));
  EXPECT_TRUE(ctr.RunSettings.bLostSample[9]);
  EXPECT_TRUE(ctr.RunSettings.bLostSample[2]);
  EXPECT_EQ(std::count(ctr.RunSettings.bLostSample.begin(), ctr.RunSettings.bLostSample.end(), true), 2);
  EXPECT_EQ(display->stbLostSamples->currentMessage(), "Lost Sample: 2 9");
  EXPECT_FALSE(display->chkChecked->isChecked());
  ASSERT_EQ(ctr.strsMinorErrors.size(), 2);
  EXPECT_TRUE(ctr.strsMinorErrors[0].endsWith("Unable to find single grain disc: 9"));
  EXPECT_TRUE(ctr.strsMinorErrors[1].endsWith("Unable to find single grain disc: 2"));
  EXPECT_TRUE(Logged("Unable to find single grain disc"));
  // The picture is the button face alone.
  const QImage& img = display->pbxDisc->Picture.Image();
  for (int y = 0; y < img.height(); y += 3)
    for (int x = 0; x < img.width(); x += 3)
      ASSERT_EQ(img.pixelColor(x, y), ButtonFaceColour()) << x << "," << y;
  EXPECT_EQ(vars.NumberOfFinds, 0);
  EXPECT_TRUE(vars.strsSGDiscLocation.isEmpty());
  // The grains of a lost position are not measured.
  ctr.Measurement.nCrtData = 9;
  EXPECT_TRUE(ctr.Send("#SG 37 G 0.5 100"));
  EXPECT_TRUE(Sent().isEmpty());
  EXPECT_EQ(ctr.Measurement.nCrtData, 0);
}

// The number is refused before the disc is looked for, so the location function is not called, no
// position is marked lost and entry 0 of the table keeps its values.
TEST_F(SGLines, DiscNumbersOutside1To48OnlyLeaveAMinorError) {
  int calls = 0;
  sg.ConfirmDisc = [&](TIn_Ctr&, int, QChar, TGGraph*, QStatusBar*) {
    ++calls;
    return false;
  };
  const TDiscRec before = DiscTable[0];
  for (const char* line : {"#FD G 0", "#FD G 49", "#FD G -3"}) {
    SCOPED_TRACE(line);
    ctr.strsMinorErrors.clear();
    EXPECT_TRUE(ctr.Send(line));
    ASSERT_EQ(ctr.strsMinorErrors.size(), 1);
    EXPECT_TRUE(ctr.strsMinorErrors[0].contains("outside 1..48: disc not located"));
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(DiscTable[0].XCentreDistance, before.XCentreDistance);
  EXPECT_EQ(DiscTable[0].YCentreDistance, before.YCentreDistance);
  EXPECT_EQ(DiscTable[0].ScannerAngle, before.ScannerAngle);
  EXPECT_TRUE(DiscFlagsSet(0));
  EXPECT_EQ(std::count(ctr.RunSettings.bLostSample.begin(), ctr.RunSettings.bLostSample.end(), true), 0);
  EXPECT_FALSE(ctr.bFatalError);
  // The default disc number is 1.
  EXPECT_TRUE(ctr.Send("#FD G"));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(ctr.RunSettings.bLostSample[1]);
}

// Three ways for a location to end without an answer. None of them may mark position 4 lost,
// because that would skip its grains although the disc was not shown to be missing.
TEST_F(SGLines, ExceptionsInADiscLocationBecomeTheFatalErrorAndAStopMarksNothingLost) {
  sg.ConfirmDisc = [](TIn_Ctr&, int, QChar, TGGraph*, QStatusBar*) -> bool {
    throw std::runtime_error("Reflection scan data lost");
  };
  EXPECT_TRUE(ctr.Send("#FD G 4"));
  EXPECT_TRUE(ctr.bFatalError);
  EXPECT_EQ(ctr.FatalErrorString, "Reflection scan data lost");

  ctr.Stop.ClearFatal();
  // An int carries no text, so a fixed message stands in for it.
  sg.ConfirmDisc = [](TIn_Ctr&, int, QChar, TGGraph*, QStatusBar*) -> bool { throw 42; };
  EXPECT_TRUE(ctr.Send("#FD G 4"));
  EXPECT_TRUE(ctr.bFatalError);
  EXPECT_EQ(ctr.FatalErrorString, "Single grain disc location failed");
  EXPECT_FALSE(ctr.RunSettings.bLostSample[4]);

  ctr.Stop.ClearFatal();
  display->stbLostSamples->showMessage("Lost Sample: 1");
  // False together with a stop means the search was broken off, not that the disc is absent: no
  // minor error is noted and the earlier status message comes back.
  sg.ConfirmDisc = [](TIn_Ctr& c, int, QChar, TGGraph*, QStatusBar* s) {
    s->showMessage("Checking hole 1");
    c.Stop.Break();
    return false;
  };
  EXPECT_TRUE(ctr.Send("#FD G 4"));
  EXPECT_FALSE(ctr.RunSettings.bLostSample[4]);
  EXPECT_TRUE(ctr.strsMinorErrors.isEmpty());
  EXPECT_EQ(display->stbLostSamples->currentMessage(), "Lost Sample: 1");
}

// ConfirmDisc is left as constructed here, so the program's own search runs against the scripted
// controller. A failed search clears both flags but keeps the centre and angle in the table.
TEST_F(SGLines, TheRunsDiscConfirmationSetsTheScanPowerAndClearsTheFlagsOfADiscNotFound) {
  // Travel limits of 1 mm: every scan around the expected holes lies outside and is refused, so
  // the location fails at hole 1.
  Replies["RA 41"] = "1000";
  Replies["RA 42"] = "1000";
  // A copy, not a reference, so that it still holds the old values after the search.
  const TDiscRec before = DiscTable[3];
  ctr.Position.coPosition = 3;
  EXPECT_TRUE(ctr.Send("#FD G 3"));
  ASSERT_GE(Sent().size(), 2);
  // The laser power is set before anything else is sent, and the status is read right after it.
  EXPECT_EQ(Sent()[0], "LA SET   5.0");
  EXPECT_EQ(Sent()[1], "RS 3");
  EXPECT_FALSE(GetDiscFlagA(3));
  EXPECT_FALSE(GetDiscFlagB(3));
  EXPECT_EQ(DiscTable[3].XCentreDistance, before.XCentreDistance);
  EXPECT_EQ(DiscTable[3].YCentreDistance, before.YCentreDistance);
  EXPECT_EQ(DiscTable[3].ScannerAngle, before.ScannerAngle);
  EXPECT_TRUE(ctr.RunSettings.bLostSample[3]);
  EXPECT_TRUE(ctr.strsMinorErrors.last().endsWith("Unable to find single grain disc: 3"));
  EXPECT_FALSE(ctr.bFatalError) << ctr.FatalErrorString.toStdString();
  // Its grains now have no position either way; the infrared laser takes its own power.
  ClearSent();
  EXPECT_TRUE(ctr.Send("#FD A 12"));
  ASSERT_GE(Sent().size(), 1);
  EXPECT_EQ(Sent()[0], "LI SET   1.0");
  EXPECT_FALSE(DiscFlagsSet(12));
}
