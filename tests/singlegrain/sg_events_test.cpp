// Event records of the single-grain tools: exact compact texts (member order and spelling written
// out by hand from the record table), the tag of each line, the logging switch, escaping and the
// null of a number that is not finite.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <spdlog/sinks/ostream_sink.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "link/in_ctr.h"
#include "link/log.h"
#include "link/shared_link.h"
#include "singlegrain/sg_events.h"
#include "singlegrain/sysinfo.h"
#include "support/log_capture.h"

namespace {

// Level and message; whether logging is on is the test's own business.
class TEventCapture : public TLogCapture {
public:
  // The pattern puts the level name before the message, so a captured line reads "info [tag]
  // {record}" and one search can check level, tag and event together.
  TEventCapture() : TLogCapture("%l %v", false) {}
};

// Each record function builds one JSON text, logs it under a tag and returns it, so the contents
// can be compared without capturing the log. All of this depends on the global LoggingEnabled,
// which is on during a test and off again afterwards.
class SGEventsTest : public ::testing::Test {
protected:
  void SetUp() override { LoggingEnabled = true; }
  void TearDown() override { LoggingEnabled = false; }
};

TEST_F(SGEventsTest, RecordsHaveTheirMembersInOrder) {
  QTemporaryDir dir;
  // The file does not exist in the new directory, so the settings keep their defaults. The
  // WhereIsDiscBegin row below spells these out, and a changed default needs a change there too.
  TSysInfo s(dir.filePath("none.ini"));  // defaults
  TDiscFound f;
  f.DiscNumber = 7;
  f.XCentre = 12000;
  f.YCentre = -5;
  f.Angle = -12.5f;
  // The six hole coordinates all differ, so two swapped members would show in the text.
  f.Hole1X = 1;
  f.Hole1Y = 2;
  f.Hole2X = 3;
  f.Hole2Y = 4;
  f.Hole3X = 5;
  f.Hole3Y = 6;
  // Single-precision values must appear in their short form, 1.1 and not the digits of the nearest
  // double.
  f.CurrentXDistortion = 1.1f;
  f.CurrentYDistortion = 0.9f;
  f.CurrentDiagonalDistortion = 0.25f;
  struct TCase {
    std::string got, want;
  };
  // The first flag of RecMoveXYToFailedMove picks the event name, Initial for false and Final for
  // true; the next two are FatalError and Break. The X of 30000000000 does not fit in 32 bits and
  // must come out whole. Empty position and reflection lists drop PosnData and ReflData
  // altogether. A FindHoleCentreEnd with a false result drops Middle and GoodnessOfFit, although
  // 4100 and 9000 are passed in. Floating-point members keep a decimal, so 1 is written as 1.0,
  // while whole-number members have none.
  const TCase cases[] = {
      {RecMoveXYToEnd(), R"({"Event":"MoveXYToEnd","End":true,"Result":true})"},
      {RecMoveXYToBegin(30000000000LL, -700),
       R"({"Event":"MoveXYToBegin","Begin":true,"X":30000000000,"Y":-700})"},
      {RecMoveXYToAbortOnPrecondition(),
       R"({"Event":"MoveXYToAbortOnPrecondition","End":true,"Result":false})"},
      {RecMoveXYToFailedMove(false, true, false, 10),
       R"({"Event":"MoveXYToFailedInitialMove","End":true,"Result":false,"FatalError":true,"Break":false,"NTries":10,"MaxReTries":10})"},
      {RecMoveXYToFailedMove(true, false, true, 3),
       R"({"Event":"MoveXYToFailedFinalMove","End":true,"Result":false,"FatalError":false,"Break":true,"NTries":3,"MaxReTries":10})"},
      {RecWhereIsDiscBegin(3, u'A', s),
       R"({"Event":"WhereIsDiscBegin","Begin":true,"Version":1,"DiscNumber":3,"LightSource":"A","HoleChecks":2,"GreenScanPower":5.0,"IRScanPower":1.0,"IRXOffset":0,"IRYOffset":0,"LocationScanL":1150,"ScanSpeed":3500,"RGain":4,"MarkerDiameter":500,"ScanResolution1":20,"ScanResolution2":2,"ReflCurveFitAlgorithm":0})"},
      {RecWhereIsDiscInitialize(25000, 24000, 6000, 6100, 1.1f, 1.0f, 0.9f, -0.3f),
       R"({"Event":"WhereIsDiscInitialize","MaxXMicrons":25000,"MaxYMicrons":24000,"DiscXPosition":6000,"DiscYPosition":6100,"Angle":1.1,"CurrentXDistortion":1.0,"CurrentYDistortion":0.9,"CurrentDiagonalDistortion":-0.3})"},
      {RecWhereIsDiscAbortOnBreak(4),
       R"({"Event":"WhereIsDiscAbortOnBreak","End":true,"Result":false,"Num":4})"},
      {RecWhereIsDiscHoleNotFound(1, false, true),
       R"({"Event":"WhereIsDiscHoleOneNotFound","End":true,"Result":false,"Hole1OK":false,"Break":true})"},
      {RecWhereIsDiscHoleNotFound(2, true, false),
       R"({"Event":"WhereIsDiscHoleTwoNotFound","End":true,"Result":false,"Hole1OK":true,"Break":false})"},
      {RecWhereIsDiscHoleNotFound(3, false, false),
       R"({"Event":"WhereIsDiscHoleThreeNotFound","End":true,"Result":false,"Hole1OK":false,"Break":false})"},
      {RecWhereIsDiscEnd(f),
       R"({"Event":"WhereIsDiscEnd","End":true,"Result":true,"DiscNumber":7,"XCentre":12000,"YCentre":-5,"Angle":-12.5,"Hole1X":1,"Hole1Y":2,"Hole2X":3,"Hole2Y":4,"Hole3X":5,"Hole3Y":6,"CurrentXDistortion":1.1,"CurrentYDistortion":0.9,"CurrentDiagonalDistortion":0.25})"},
      {RecHoleBegin(2), R"({"Event":"Hole2Begin","Begin":true})"},
      {RecHoleEnd(3), R"({"Event":"Hole3End","End":true})"},
      {RecCheckHoleCentreBegin(5, 100, 200, 1150, 500, 20, u'G'),
       R"({"Event":"CheckHoleCentreBegin","Begin":true,"DiscNumber":5,"CentreX":100,"CentreY":200,"ScanWidth":1150,"ExpectedWidth":500,"Resolution":20,"LightSource":"G"})"},
      {RecCheckHoleCentreAbortOnBreak(2),
       R"({"Event":"CheckHoleCentreAbortOnBreak","End":true,"Result":false,"Num":2})"},
      {RecCheckHoleCentreEnd(true, 1, 2, 3, 4),
       R"({"Event":"CheckHoleCentreEnd","End":true,"Result":true,"CentreX":1,"CentreY":2,"FoundX":3,"FoundY":4})"},
      {RecFindHoleCentreBegin(u'A', 10, 20, 2, 30, 300, u'Y'),
       R"({"Event":"FindHoleCentreBegin","Begin":true,"LightSource":"A","StartPosn":10,"StopPosn":20,"Resolution":2,"ScanLine":30,"ExpectedWidth":300,"ScanDirection":"Y"})"},
      {RecFindHoleCentreAbortOnPrecondition(),
       R"({"Event":"FindHoleCentreAbortOnPrecondition","End":true,"Result":false})"},
      {RecFindHoleCentreFailedScan(true, false, 4, 2),
       R"({"Event":"FindHoleCentreFailedScan","End":true,"Result":false,"MoveXYToSuccesful":true,"Break":false,"NTries":4,"MaxReTries":4,"Num":2})"},
      {RecFindHoleCentreReflectionData("1/2/25 10:11:12", 100, 160, 900, 30, 5000, 20, u'X',
                                       {120, 140, 160}, {900, 30, 880}),
       R"({"Event":"FindHoleCentreReflectionData","ID":"1/2/25 10:11:12","ActualStart":100,"ActualStop":160,"MaxReflValue":900,"MinReflValue":30,"ScanLine":5000,"Resolution":20,"ScanDirection":"X","PosnData":[120,140,160],"ReflData":[900,30,880]})"},
      {RecFindHoleCentreReflectionData("id", 0, 0, 0, 0, 1, 2, u'Y', {}, {}),
       R"({"Event":"FindHoleCentreReflectionData","ID":"id","ActualStart":0,"ActualStop":0,"MaxReflValue":0,"MinReflValue":0,"ScanLine":1,"Resolution":2,"ScanDirection":"Y"})"},
      {RecFindHoleCentreEnd("id", true, 4100, 9000, 4100, 0),
       R"({"Event":"FindHoleCentreEnd","RefID":"id","End":true,"Result":true,"Middle":4100,"GoodnessOfFit":9000,"originalMiddle":4100,"leastSquaresMiddle":0})"},
      {RecFindHoleCentreEnd("id", false, 4100, 9000, 4090, 0),
       R"({"Event":"FindHoleCentreEnd","RefID":"id","End":true,"Result":false,"originalMiddle":4090,"leastSquaresMiddle":0})"},
      {RecLeastSquaresFitResult("id", true, 4100, 10, 35, 0.125, 2.5, 0.5, 1, 2, 3),
       R"({"Event":"LeastSquaresFitResult","RefID":"id","Result":true,"MiddlePos":4100,"HoleBeginIndex":10,"HoleEndIndex":35,"Fit":0.125,"SDBefore":2.5,"SDAfter":0.5,"SD1":1.0,"SD2":2.0,"SD3":3.0})"},
  };
  // The whole text is compared, so a change in member order, spelling or number format fails just
  // like a wrong value. No row label is needed, since the printed text names its event.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(SGEventsTest, TextIsEscapedAndNonFiniteNumbersAreNull) {
  EXPECT_EQ(LogSGMessage(QStringLiteral("a \"quoted\"\tline\\ \u00b5m")),
            "{\"Event\":\"Message\",\"Message\":\"a \\\"quoted\\\"\\tline\\\\ \xc2\xb5m\"}");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // JSON has no spelling for NaN or infinity, so null keeps the line readable for a parser. The
  // members stay in place even though the result is false, and the index -1 is written as it is.
  EXPECT_EQ(RecLeastSquaresFitResult("x", false, 0, -1, 4, nan, inf, -inf, 0, 0, 0),
            R"({"Event":"LeastSquaresFitResult","RefID":"x","Result":false,"MiddlePos":0,"HoleBeginIndex":-1,"HoleEndIndex":4,"Fit":null,"SDBefore":null,"SDAfter":null,"SD1":0.0,"SD2":0.0,"SD3":0.0})");
  // The same rule for a single-precision argument: only Angle becomes null, its neighbours keep
  // their numbers.
  EXPECT_EQ(RecWhereIsDiscInitialize(1, 2, 3, 4, std::nanf(""), 1, 1, 0),
            R"({"Event":"WhereIsDiscInitialize","MaxXMicrons":1,"MaxYMicrons":2,"DiscXPosition":3,"DiscYPosition":4,"Angle":null,"CurrentXDistortion":1.0,"CurrentYDistortion":1.0,"CurrentDiagonalDistortion":0.0})");
}

TEST_F(SGEventsTest, LinesGoToTheLoggerAtInfoUnderTheirTag) {
  // Has to exist before the first record is made, as it is to receive the lines logged from here
  // on.
  TEventCapture cap;
  RecMoveXYToEnd();
  RecHoleBegin(1);
  // The hole number is a word in this tag and event name, but a digit in those of RecHoleBegin.
  RecWhereIsDiscHoleNotFound(3, true, false);
  RecLeastSquaresFitResult("i", false, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const std::string t = cap.Text();
  // Tag and event name are separate texts: the tag has spaces and ends in SG, the event is one
  // word. Both are checked in one search, so they must stand on the same line.
  EXPECT_NE(t.find("info [MoveXYTo End SG] {\"Event\":\"MoveXYToEnd\""), std::string::npos) << t;
  EXPECT_NE(t.find("info [Hole 1 Begin SG] {\"Event\":\"Hole1Begin\""), std::string::npos) << t;
  EXPECT_NE(t.find("info [WhereIsDisc Hole Three Not Found SG] "), std::string::npos) << t;
  EXPECT_NE(t.find("info [Least Squares Fit Result SG] "), std::string::npos) << t;
}

TEST_F(SGEventsTest, SwitchOffLeavesOnlyTheRunLogLineOfAMessage) {
  // The run log is reached through the shared link, so a local link with its own memo is put in
  // its place to collect the lines.
  TIn_Ctr link;
  TStringsMemo memo;
  link.pMemo = &memo;
  SetSharedLink(&link);
  // Overrides SetUp, which has just switched logging on.
  LoggingEnabled = false;
  TEventCapture cap;
  // The returned text is empty because no record is built, yet the message itself still goes to
  // the memo.
  EXPECT_EQ(LogSGMessage(QStringLiteral("Locating disc")), "");
  EXPECT_EQ(RecMoveXYToEnd(), "");
  EXPECT_EQ(RecFindHoleCentreReflectionData("i", 0, 0, 0, 0, 0, 1, u'X', {1}, {2}), "");
  EXPECT_EQ(cap.Text().find("SG]"), std::string::npos) << cap.Text();
  // Exactly one line: the two record calls above add nothing to the run log, only the message
  // does.
  ASSERT_EQ(memo.Lines.size(), 1);
  // Compares the end only, which leaves room for a prefix before the message.
  EXPECT_TRUE(memo.Lines[0].endsWith(QStringLiteral("Locating disc"))) << memo.Lines[0].toStdString();
  // The scan identifier exists all the same, with its seconds.
  EXPECT_FALSE(SGScanId().isEmpty());
  // Takes the local link out of use before it and its memo go out of scope; otherwise the shared
  // pointer would be left dangling for later tests.
  ClearSharedLink(&link);
}

}  // namespace
