// The reply parser, the log and the command sender of the controller link, fed directly (no port).
#include <gtest/gtest.h>

#include "support/log_capture.h"

#include <QImage>

#include <map>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/pri_graph.h"
#include "platform/numfmt.h"
#include "support/test_support.h"

namespace {

class ParserTest : public ::testing::Test {
protected:
  ParserTest() : scoped(&clock) {
    Config = TConfigRecord{};
    ctr.pMemo = &memo;
  }
  void Feed(const QByteArray& bytes) { ctr.CEvent(ctr.Ser.get(), bytes); }

  TTestClock clock{0};
  TScopedClock scoped;
  TScriptedPrompter prompter;
  TStringsMemo memo;
  TIn_Ctr ctr;
};

TEST_F(ParserTest, BurstsSplittingALineAreJoined) {
  ctr.nCrtState = psStatusByte;
  Feed(QByteArray("12\r\n3"));
  EXPECT_TRUE(ctr.bReady);
  EXPECT_EQ(ctr.nQStatus, 12);
  EXPECT_EQ(ctr.sBuf, QByteArray("3"));
  ctr.bReady = false;
  Feed(QByteArray("4\r\n"));
  EXPECT_TRUE(ctr.bReady);
  EXPECT_EQ(ctr.nQStatus, 34);
  EXPECT_TRUE(ctr.sBuf.isEmpty());
  // A CR and its LF in two bursts.
  ctr.bReady = false;
  Feed(QByteArray("7\r"));
  EXPECT_FALSE(ctr.bReady);
  Feed(QByteArray("\n"));
  EXPECT_EQ(ctr.nQStatus, 7);
}

TEST_F(ParserTest, StatusStateIgnoresEmptyLinesAndTakesZeroForText) {
  ctr.nCrtState = psStatusByte;
  Feed(QByteArray("\r\n"));
  EXPECT_FALSE(ctr.bReady);
  EXPECT_EQ(ctr.nQStatus, -1);
  Feed(QByteArray("xy\r\n"));
  EXPECT_TRUE(ctr.bReady);
  EXPECT_EQ(ctr.nQStatus, 0);
}

// Inside a run the controller's start-up text in any state but the login's and the dialogue's
// stops the run as a restart; a reply, a data line or a damaged one never does, and outside a run
// the text is read as the state reads any line.
TEST_F(ParserTest, TheStartUpTextInsideARunIsARestart) {
  const struct {
    const char* line;
    int state;
    bool running;
    bool restart;
  } kCases[] = {
      {"QUENTA CONTROLLER READY", psComplete, true, true},
      {"QUENTA CONTROLLER READY", psIdle, true, true},
      {"QUENTA CONTROLLER READY", psData, true, true},
      {"QUENTA CONTROLLER READY", psTemperature, true, true},
      {"Reader ready", psStatusByte, true, true},
      {"QUENTA CONTROLLER READY", psComplete, false, false},
      {"QUENTA CONTROLLER READY", psDialogue, true, false},
      {"0001 123", psData, true, false},
      {"0001 1a3", psData, true, false},
      {"Ab Cd 12", psComplete, true, false},
      {"QUENTA", psComplete, true, false},
      {"?~abc?def", psComplete, true, false},
      {"64", psComplete, true, false},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(testing::Message() << k.line << " in state " << k.state << (k.running ? " in a run" : ""));
    ctr.Stop.ClearBreak();
    ctr.Stop.ClearFatal();
    ctr.bReaderLost = false;
    ctr.nData = 1;
    ctr.RunSettings.bSequenceRunning = k.running;
    ctr.nCrtState = k.state;
    ctr.Asked(QStringLiteral("RS 3"));
    Feed(QByteArray(k.line) + "\r\n");
    EXPECT_EQ(ctr.bReaderLost, k.restart);
    EXPECT_EQ(ctr.bBreak, k.restart);
    EXPECT_EQ(ctr.bFatalError, k.restart);
    if (k.restart) {
      EXPECT_EQ(ctr.FatalErrorString, QStringLiteral("The Quenta restarted (its start-up text \"%1\" came where a "
                                                     "reply was expected)")
                                          .arg(k.line));
      // A controller that restarted owes no reply.
      EXPECT_TRUE(ctr.qAsked.empty());
    }
    ctr.qAsked.clear();
    ctr.qLate.clear();
  }
  ctr.RunSettings.bSequenceRunning = false;
}

TEST_F(ParserTest, IntegerStatesAndTheirDefaults) {
  struct Case {
    int state;
    const char* line;
    int TIn_Ctr::*field;
    int expected;
  } cases[] = {
      {psSystem, "1234\r\n", &TIn_Ctr::nSystem, 1234},
      {psSystem, "12a\r\n", &TIn_Ctr::nSystem, 0},
      {psBackground, "560\r\n", &TIn_Ctr::nQBG, 560},
      {psBackground, "\x01\xff\r\n", &TIn_Ctr::nQBG, 0},
      {psBackground, "99999999999\r\n", &TIn_Ctr::nQBG, 0},
      {psTemperature, "23.6\r\n", &TIn_Ctr::nQTemp, 24},
      {psTemperature, "22.5\r\n", &TIn_Ctr::nQTemp, 22},  // halves to the even neighbour
  };
  for (const Case& c : cases) {
    ctr.nSystem = ctr.nQBG = ctr.nQTemp = -7;
    ctr.bReady = false;
    ctr.nCrtState = c.state;
    Feed(QByteArray(c.line));
    EXPECT_TRUE(ctr.bReady) << c.line;
    EXPECT_EQ(ctr.*(c.field), c.expected) << c.line;
  }
}

// An integer of the controller is decimal digits, a minus sign before them only where the value
// can be negative (a system parameter). A flipped or lost bit that leaves something else ("$",
// "0x", a blank, a plus sign) makes no value: the query takes 0 and the user is told.
TEST_F(ParserTest, AnIntegerReplyIsDecimalDigitsOnly) {
  struct Case {
    int state;
    const char* line;
    int TIn_Ctr::*field;
    int expected;  // 0 with `told`: not a number
    bool told;
  } cases[] = {
      {psSystem, "-250\r\n", &TIn_Ctr::nSystem, -250, false},
      {psSystem, "250\r\n", &TIn_Ctr::nSystem, 250, false},
      {psSystem, " 1234 \r\n", &TIn_Ctr::nSystem, 0, true},
      {psSystem, "1234 \r\n", &TIn_Ctr::nSystem, 0, true},
      {psSystem, "$4D2\r\n", &TIn_Ctr::nSystem, 0, true},
      {psSystem, "0x4D2\r\n", &TIn_Ctr::nSystem, 0, true},
      {psSystem, "+12\r\n", &TIn_Ctr::nSystem, 0, true},
      {psSystem, "-\r\n", &TIn_Ctr::nSystem, 0, true},
      {psSystem, "--5\r\n", &TIn_Ctr::nSystem, 0, true},
      {psBackground, "4170\r\n", &TIn_Ctr::nQBG, 4170, false},
      {psBackground, "$170\r\n", &TIn_Ctr::nQBG, 0, true},     // "4" with bit 4 lost
      {psBackground, "0x170\r\n", &TIn_Ctr::nQBG, 0, true},
      {psBackground, "417 \r\n", &TIn_Ctr::nQBG, 0, true},     // "0" with bit 4 lost
      {psBackground, " 4170\r\n", &TIn_Ctr::nQBG, 0, true},
      {psBackground, "41\t70\r\n", &TIn_Ctr::nQBG, 0, true},
      {psBackground, "-417\r\n", &TIn_Ctr::nQBG, 0, true},      // a count is never negative
      {psBackground, "2147483647\r\n", &TIn_Ctr::nQBG, 2147483647, false},
      {psBackground, "2147483648\r\n", &TIn_Ctr::nQBG, 0, true},
      {psBackground, "\r\n", &TIn_Ctr::nQBG, 0, true},
      {psStatusByte, "38\r\n", &TIn_Ctr::nQStatus, 38, false},
      {psStatusByte, "38 \r\n", &TIn_Ctr::nQStatus, 0, true},
      {psStatusByte, "$26\r\n", &TIn_Ctr::nQStatus, 0, true},
      {psStatusByte, "0x26\r\n", &TIn_Ctr::nQStatus, 0, true},
  };
  for (const Case& c : cases) {
    ctr.nSystem = ctr.nQBG = ctr.nQStatus = -7;
    ctr.bReady = false;
    ctr.strsMinorErrors.clear();
    const int errors = ctr.nParseErrors;
    ctr.nCrtState = c.state;
    Feed(QByteArray(c.line));
    EXPECT_TRUE(ctr.bReady) << c.line;
    EXPECT_EQ(ctr.*(c.field), c.expected) << c.line;
    EXPECT_EQ(ctr.nParseErrors, errors + (c.told ? 1 : 0)) << c.line;
    ASSERT_EQ(ctr.strsMinorErrors.size(), c.told ? 1 : 0) << c.line;
    if (c.told) {
      const QString command = c.state == psSystem ? "RA" : c.state == psBackground ? "RB" : "RS";
      EXPECT_TRUE(ctr.strsMinorErrors[0].contains(
          QStringLiteral(" Reply to %1 is not a number, read as 0: ").arg(command)))
          << ctr.strsMinorErrors[0].toStdString();
    }
  }
}

// The four-digit index and the count of a data line, both decimal digits with one blank between:
// the count of any other line is plotted as -1 (not a number), and a line whose index is not
// four digits is stored nowhere.
TEST_F(ParserTest, ADataLineIsAFourDigitIndexABlankAndDecimalDigits) {
  QImage image(400, 200, QImage::Format_RGB32);
  TPriGraph graph(&image, 250, 200);
  ctr.Curves.Graph[1] = &graph;
  ctr.Curves.nn = 1;
  ctr.Curves.noffSet = 0;
  const bool live = LivePlotOn;
  LivePlotOn = true;
  struct Case {
    const char* line;
    int plotted;
    int storedAt;  // 0: stored nowhere
  } cases[] = {
      {"0017 4170\r\n", 4170, 17},
      {"0017 $170\r\n", -1, 17},
      {"0017$4170\r\n", -1, 17},
      {"0017 0x41\r\n", -1, 17},
      {"0017 417 \r\n", -1, 17},
      {"0017  417\r\n", -1, 17},
      {"0017 +417\r\n", -1, 17},
      {"0017 -417\r\n", -1, 17},
      {"0017 \r\n", -1, 17},
      {" 017 4170\r\n", 4170, 0},
      {"0$17 4170\r\n", 4170, 0},
      {"+017 4170\r\n", 4170, 0},
      {"-017 4170\r\n", 4170, 0},
  };
  int position = 0;
  for (const Case& c : cases) {
    std::fill(ctr.A.begin(), ctr.A.end(), QString());
    ctr.nCrtState = psData;
    Feed(QByteArray(c.line));
    ++position;
    EXPECT_EQ(ctr.nData, position + 1) << c.line;  // every line counts
    EXPECT_EQ(graph.GetDPoint(position), c.plotted) << c.line;
    int stored = 0;
    for (int i = 1; i <= TIn_Ctr::kMaxData; ++i)
      if (!ctr.A[size_t(i)].isEmpty()) stored = i;
    EXPECT_EQ(stored, c.storedAt) << c.line;
  }
  LivePlotOn = live;
}

TEST_F(ParserTest, ANonNumberForATemperatureOrValueIsSkippedAndReceptionGoesOn) {
  for (int state : {psTemperature, psDecimal}) {
    ctr.nCrtState = state;
    ctr.bReady = false;
    const int errors = ctr.nParseErrors;
    Feed(QByteArray("ERR\r\n1e999\r\n"));
    EXPECT_FALSE(ctr.bReady) << state;
    EXPECT_EQ(ctr.nParseErrors, errors + 2);
    Feed(QByteArray("41.25\r\n"));
    EXPECT_TRUE(ctr.bReady);
  }
  EXPECT_FLOAT_EQ(ctr.fValue, 41.25f);
  // A comma locale does not change how controller numbers read.
  TScopedUserLocale comma(CommaLocale());
  ctr.nCrtState = psDecimal;
  ctr.bReady = false;
  Feed(QByteArray("2.5\r\n"));
  EXPECT_FLOAT_EQ(ctr.fValue, 2.5f);
}

TEST_F(ParserTest, CompletionPollWatchesBitSix) {
  ctr.nCrtState = psComplete;
  Feed(QByteArray("64\r\n"));
  EXPECT_TRUE(ctr.bReady);
  EXPECT_FALSE(ctr.bComplete);
  Feed(QByteArray("busy\r\n"));
  EXPECT_FALSE(ctr.bComplete);
  Feed(QByteArray("191\r\n"));
  EXPECT_TRUE(ctr.bComplete);
  Feed(QByteArray("0\r\n"));
  EXPECT_TRUE(ctr.bComplete);
}

// A completion poll's reply that is no number keeps the poll going (as a set bit) and is told: a
// damaged line, or the start-up text of a controller that has just restarted and lost the command
// it ran. A data line of a stream still running is no reply to the poll and tells nothing.
TEST_F(ParserTest, ACompletionReplyThatIsNoNumberIsTold) {
  struct Case {
    const char* reply;
    bool told;
  } cases[] = {
      {"QUENTA CONTROLLER READY\r\n", true}, {"busy\r\n", true}, {"6 4\r\n", true},
      {"0001 123\r\n", false},             {"64\r\n", false},
  };
  for (const Case& c : cases) {
    ctr.nCrtState = psComplete;
    ctr.bReady = false;
    ctr.bComplete = true;
    ctr.strsMinorErrors.clear();
    Feed(QByteArray(c.reply));
    EXPECT_TRUE(ctr.bReady) << c.reply;
    EXPECT_FALSE(ctr.bComplete) << c.reply;
    ASSERT_EQ(ctr.strsMinorErrors.size(), c.told ? 1 : 0) << c.reply;
    if (c.told) {
      EXPECT_TRUE(ctr.strsMinorErrors[0].contains(QStringLiteral("Reply to RS 3 is not a number: ") +
                                                  QString::fromLatin1(c.reply).chopped(2)))
          << ctr.strsMinorErrors[0].toStdString();
    }
  }
}

// A status byte is 0 to 255. A number outside ("300"; "644" and "664", the busy 64 with a digit
// doubled; "338" and "388", which as bytes would read 82 and 132) is no reply to a status
// question: every status state leaves the wait waiting, so the question is asked again like a
// missing reply. A reply that is no number at all keeps its own reading (see the tests above).
TEST_F(ParserTest, AStatusReplyOutsideZeroTo255IsNoReply) {
  const int states[] = {psStatusByte, psComplete, psBitWait, psBitCheck, psDataStatus};
  const char* const replies[] = {"256\r\n", "300\r\n", "644\r\n", "664\r\n", "338\r\n",
                                 "388\r\n", "-1\r\n",  "-64\r\n", "99999999999\r\n"};
  ctr.nQBit = 0;
  ctr.bQState = false;
  for (int state : states) {
    for (const char* reply : replies) {
      ctr.nCrtState = state;
      ctr.bReady = false;
      ctr.bComplete = false;
      ctr.bVal = true;
      ctr.nQStatus = -1;
      ctr.nData = 1;
      ctr.strsMinorErrors.clear();
      const int errors = ctr.nParseErrors;
      Feed(QByteArray(reply));
      EXPECT_FALSE(ctr.bReady) << state << " " << reply;
      EXPECT_FALSE(ctr.bComplete) << state << " " << reply;
      EXPECT_TRUE(ctr.bVal) << state << " " << reply;
      EXPECT_EQ(ctr.nQStatus, -1) << state << " " << reply;
      EXPECT_EQ(ctr.nData, 1) << state << " " << reply;  // not a data line either
      EXPECT_EQ(ctr.nParseErrors, errors + 1) << state << " " << reply;
      EXPECT_TRUE(ctr.strsMinorErrors.isEmpty()) << state << " " << reply;
    }
  }
  // The ends of the range are bytes.
  struct Case {
    int state;
    const char* reply;
    int status;   // nQStatus afterwards
    bool complete;
  } ends[] = {
      {psStatusByte, "255\r\n", 255, false}, {psStatusByte, "0\r\n", 0, false},
      {psDataStatus, "255\r\n", 255, false}, {psComplete, "255\r\n", -1, false},
      {psComplete, "191\r\n", -1, true},     {psComplete, "0\r\n", -1, true},
  };
  for (const Case& c : ends) {
    ctr.nCrtState = c.state;
    ctr.bReady = false;
    ctr.bComplete = false;
    ctr.nQStatus = -1;
    Feed(QByteArray(c.reply));
    EXPECT_TRUE(ctr.bReady) << c.state << " " << c.reply;
    EXPECT_EQ(ctr.nQStatus, c.status) << c.state << " " << c.reply;
    EXPECT_EQ(ctr.bComplete, c.complete) << c.state << " " << c.reply;
  }
  ctr.nCrtState = psBitCheck;
  ctr.bReady = false;
  ctr.bVal = false;
  Feed(QByteArray("255\r\n"));
  EXPECT_TRUE(ctr.bVal);
}

TEST_F(ParserTest, HelloNeedsFiveCharacters) {
  ctr.nCrtState = psHello;
  Feed(QByteArray("045\r\n0451Q Z\r\n"));
  EXPECT_FALSE(ctr.bReady);
  Feed(QByteArray("0451Q\r\n"));
  EXPECT_TRUE(ctr.bReady);
  EXPECT_EQ(ctr.nMajorRev, 4);
  EXPECT_EQ(ctr.nMinorRev, 51);
  Feed(QByteArray("ab12Q\r\n"));
  EXPECT_EQ(ctr.nMajorRev, 0);
  EXPECT_EQ(ctr.nMinorRev, 0);
}

TEST_F(ParserTest, StatusBitStates) {
  ctr.nQBit = 6;
  ctr.bQState = true;
  ctr.nCrtState = psBitWait;
  Feed(QByteArray("0\r\n"));
  EXPECT_FALSE(ctr.bReady);
  Feed(QByteArray("64\r\n"));
  EXPECT_TRUE(ctr.bReady);
  ctr.nCrtState = psBitCheck;
  ctr.bReady = false;
  // A reply that is not a number says nothing of the bit: not taken, whatever state is awaited.
  for (bool state : {true, false}) {
    ctr.bQState = state;
    ctr.bVal = false;
    Feed(QByteArray("x\r\n"));
    Feed(QByteArray("-1\r\n"));
    EXPECT_FALSE(ctr.bReady);
    EXPECT_FALSE(ctr.bVal);
  }
  Feed(QByteArray("65\r\n"));
  EXPECT_FALSE(ctr.bReady);
  EXPECT_TRUE(ctr.bVal);
  Feed(QByteArray("1\r\n"));
  EXPECT_TRUE(ctr.bReady);
  EXPECT_FALSE(ctr.bVal);
}

TEST_F(ParserTest, MultipleParamsReadyOnTheLastLineAndCappedAtOneHundred) {
  ctr.nCrtState = psMultiple;
  ctr.nParamsRead = 0;
  ctr.nParamsToRead = 8;
  for (int i = 0; i < 7; ++i) Feed(QByteArray::number(i) + "\r\n");
  EXPECT_FALSE(ctr.bReady);
  Feed(QByteArray("last\r\n"));
  EXPECT_TRUE(ctr.bReady);
  EXPECT_EQ(ctr.sMultipleParams[7], QStringLiteral("last"));
  ctr.nParamsRead = 0;
  ctr.nParamsToRead = 150;
  ctr.bReady = false;
  QByteArray many;
  for (int i = 0; i < 150; ++i) many += "L" + QByteArray::number(i) + "\r\n";
  Feed(many);
  EXPECT_TRUE(ctr.bReady);
  EXPECT_EQ(ctr.nParamsRead, 150);
  EXPECT_EQ(ctr.sMultipleParams[99], QStringLiteral("L99"));
}

TEST_F(ParserTest, DialogueAndAcknowledge) {
  TStringsMemo out;
  ctr.GetQNanswer(&out, false);
  EXPECT_EQ(ctr.nCrtState, psDialogue);
  Feed(QByteArray("hello there\r\nsecond\r\n"));
  EXPECT_EQ(out.Lines, QStringList({"hello there", "second"}));
  EXPECT_EQ(ctr.sReceive, QStringLiteral("second"));
  ctr.GetQNanswer(&out, true);
  EXPECT_EQ(ctr.nCrtState, psIdle);
  Feed(QByteArray("ignored\r\n"));
  EXPECT_EQ(out.Lines.size(), 2);
  // Each wait for an acknowledgement starts with `bReady` clear (ReadACKorNAK); its first line is
  // the answer, a line behind it in the same burst is not.
  ctr.nCrtState = psAck;
  ctr.bReady = false;
  Feed(QByteArray("\x06\r\n"));
  EXPECT_TRUE(ctr.bACK);
  ctr.bReady = false;
  Feed(QByteArray("\x15\r\n"));
  EXPECT_FALSE(ctr.bACK);
  EXPECT_EQ(ctr.sAckLine, QByteArray("\x15"));
  ctr.bReady = false;
  Feed(QByteArray("~dx!\r\n\x06\r\n"));
  EXPECT_TRUE(ctr.bReady);
  EXPECT_FALSE(ctr.bACK);
  EXPECT_EQ(ctr.sAckLine, QByteArray("~dx!"));
}

TEST_F(ParserTest, DataLinesAreStoredByIndex) {
  ctr.nCrtState = psData;
  ctr.nData = 1;
  Feed(QByteArray("0001 123\r\n0000 77\r\n"));
  EXPECT_EQ(ctr.A[1], QStringLiteral(" 123\r\n"));
  EXPECT_EQ(ctr.nData, 3);  // index 0000 stores nothing but counts
  Feed(QByteArray("0002 123456789012345678\r\n"));
  EXPECT_EQ(ctr.A[2].size(), 15);
  // Not an index, a short line, binary bytes: nothing stored, reception goes on.
  Feed(QByteArray("abcd 5\r\n7\r\n\x00\xff\x80\r\n", 16));
  EXPECT_EQ(ctr.nData, 7);
  Feed(QByteArray("9999 1\r\n"));
  EXPECT_EQ(ctr.A[9999], QStringLiteral(" 1\r\n"));
  // Beyond 9,999 lines nothing more is stored.
  ctr.nData = 10000;
  Feed(QByteArray("0005 1\r\n"));
  EXPECT_TRUE(ctr.A[5].isEmpty());
  EXPECT_EQ(ctr.nData, 10001);
}

TEST_F(ParserTest, LivePlotWithDeadTimeCorrection) {
  QImage image(400, 200, QImage::Format_RGB32);
  TPriGraph graph(&image, 250, 200);
  ctr.Curves.Graph[1] = &graph;
  ctr.Curves.nn = 1;
  ctr.nCrtState = psData;
  ctr.nData = 1;
  ctr.Curves.noffSet = 0;
  ctr.Measurement.TPC = 0.1f;
  ctr.Measurement.DetNo = 1;
  Config.bDTCorrection = true;
  Config.fDeadTime[1] = 1e-7f;
  const bool live = LivePlotOn;
  LivePlotOn = true;
  Feed(QByteArray("0001 100000\r\n"));
  EXPECT_EQ(graph.GetDPoint(1), 111111);
  // n * tau >= T: the pole; the count is plotted as it came.
  Feed(QByteArray("0002 1000000\r\n0003 5000000\r\n"));
  EXPECT_EQ(graph.GetDPoint(2), 1000000);
  EXPECT_EQ(graph.GetDPoint(3), 5000000);
  // Detection unit 3 has no dead time.
  ctr.Measurement.DetNo = 3;
  Feed(QByteArray("0004 100000\r\n0005 oops\r\n"));
  EXPECT_EQ(graph.GetDPoint(4), 100000);
  EXPECT_EQ(graph.GetDPoint(5), -1);
  // Silent: stored, not plotted.
  ctr.bSilent = true;
  Feed(QByteArray("0006 42\r\n"));
  EXPECT_EQ(ctr.A[6], QStringLiteral(" 42\r\n"));
  EXPECT_EQ(graph.LastIndex(), 5);
  ctr.bSilent = false;
  // A position beyond the graph's capacity is not plotted, and nothing breaks.
  ctr.Curves.noffSet = 9995;
  Feed(QByteArray("0007 1\r\n0008 2\r\n"));
  EXPECT_EQ(ctr.nData, 9);
  LivePlotOn = live;
}

TEST_F(ParserTest, DeadTimeFormula) {
  int r = 0;
  EXPECT_TRUE(TIn_Ctr::DeadTimeCorrect(100000, 0.1, 1e-7, r));
  EXPECT_EQ(r, 111111);
  EXPECT_FALSE(TIn_Ctr::DeadTimeCorrect(1000000, 0.1, 1e-7, r));
  EXPECT_EQ(r, 1000000);
  EXPECT_FALSE(TIn_Ctr::DeadTimeCorrect(999999, 0.1, 1e-7, r));  // huge but finite: beyond int
  EXPECT_TRUE(TIn_Ctr::DeadTimeCorrect(5, 0.0, 0.0, r));
  EXPECT_EQ(r, 5);
}

TEST_F(ParserTest, OverlongLinesAreDroppedAndTheNextLineReads) {
  ctr.nCrtState = psStatusByte;
  Feed(QByteArray(10000, 'A'));
  EXPECT_LE(ctr.sBuf.size(), TIn_Ctr::kMaxLineBytes);
  Feed(QByteArray(3000, 'B') + "\r");
  Feed(QByteArray("\n15\r\n"));
  EXPECT_TRUE(ctr.bReady);
  EXPECT_EQ(ctr.nQStatus, 15);
  EXPECT_FALSE(ctr.strsMinorErrors.isEmpty());
  // A long line inside one burst.
  ctr.bReady = false;
  Feed(QByteArray(5000, '9') + "\r\n16\r\n");
  EXPECT_EQ(ctr.nQStatus, 16);
}

TEST_F(ParserTest, BreakDropsData) {
  ctr.nCrtState = psStatusByte;
  ctr.Stop.Break();
  Feed(QByteArray("5\r\n"));
  EXPECT_FALSE(ctr.bReady);
  EXPECT_TRUE(ctr.sBuf.isEmpty());
}

TEST_F(ParserTest, LogKeepsTwentyOneLinesAndShowsLineEnds) {
  for (int i = 0; i < 25; ++i) ctr.Log(QStringLiteral("line %1").arg(i));
  ASSERT_EQ(memo.Lines.size(), 21);
  EXPECT_TRUE(memo.Lines.first().endsWith(QStringLiteral("      line 4")));
  EXPECT_TRUE(memo.Lines.last().endsWith(QStringLiteral("      line 24")));
  ctr.Log(QStringLiteral("a\r\nb"));
  EXPECT_TRUE(memo.Lines.last().endsWith(QStringLiteral("a#13#10b")));
  // Nothing while breaking, while silent (unless extended), or without a memo.
  const int n = memo.Lines.size();
  ctr.Stop.Break();
  ctr.Log(QStringLiteral("x"));
  ctr.Stop.ClearBreak();
  ctr.bSilent = true;
  ctr.Log(QStringLiteral("x"));
  EXPECT_EQ(memo.Lines.size(), n);
  EXPECT_EQ(memo.Lines.last().right(8), QStringLiteral("a#13#10b"));
  ctr.bExtendedLog = true;
  ctr.Log(QStringLiteral("y"));
  EXPECT_TRUE(memo.Lines.last().endsWith(QStringLiteral("y")));
  ctr.pMemo = nullptr;
  ctr.Log(QStringLiteral("z"));
}

TEST_F(ParserTest, PasswordIsMasked) {
  EXPECT_EQ(TIn_Ctr::MaskSecrets(QStringLiteral("EP KORVEDT")), QStringLiteral("EP ********"));
  EXPECT_EQ(TIn_Ctr::MaskSecrets(QStringLiteral("\t\tTx: EP secret word\r\n")),
            QStringLiteral("\t\tTx: EP ********\r\n"));
  EXPECT_EQ(TIn_Ctr::MaskSecrets(QStringLiteral("EP")), QStringLiteral("EP"));
  EXPECT_EQ(TIn_Ctr::MaskSecrets(QStringLiteral("SEP 5")), QStringLiteral("SEP 5"));
  EXPECT_EQ(TIn_Ctr::MaskSecrets(QStringLiteral("ep korvedt")), QStringLiteral("EP ********"));
  ctr.bExtendedLog = true;
  ctr.Send(QStringLiteral("ep KORVEDT"));
  ctr.Send(QStringLiteral("EP KORVEDT"));
  for (const QString& l : memo.Lines) EXPECT_FALSE(l.contains(QStringLiteral("KORVEDT"))) << l.toStdString();
  EXPECT_TRUE(memo.Lines.join('|').contains(QStringLiteral("EP ********")));
}

// Every "EP" followed by a blank hides what follows, whatever the blank and whatever stands in
// front of it; "EP" alone and words that end in "EP" stay.
TEST_F(ParserTest, PasswordAfterAnyBlankIsMasked) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"EP \tX", "EP ********"},
      {"EP\tsecret", "EP ********"},
      {"ep \t secret", "EP ********"},
      {"\t\tTx: EP \tX\r\n", "\t\tTx: EP ********\r\n"},
      {"OK+CREP secret+CR+LF", "OK+CREP ********+CR+LF"},
      {"OK#13EP secret#13#10", "OK#13EP ********#13#10"},
      {"Tx: EP#13#10", "Tx: EP#13#10"},
      {"EP", "EP"},
      {"STEP 5", "STEP 5"},
      {"HD\rEP secret\r\nLU", "HD\rEP ********\r\nLU"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TIn_Ctr::MaskSecrets(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;

  // The parser's trace of a received burst, which shows CR as "+CR".
  TLogCapture log("%v");
  ctr.nCrtState = psDialogue;
  Feed(QByteArray("OK\rEP secret\r\nEP \tX\r\n"));
  log.Stop();
  const std::string text = log.Text();
  EXPECT_NE(text.find("CEvent"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("\tX"), std::string::npos) << text;
}

TEST(StatusTexts, TablesAndUnknownCodes) {
  EXPECT_EQ(TIn_Ctr::ErrorText(116), QStringLiteral("Command not allowed without valid password"));
  EXPECT_EQ(TIn_Ctr::ErrorText(120), QStringLiteral("Updatecritical write update error"));
  EXPECT_EQ(TIn_Ctr::ErrorText(2), QStringLiteral("Unknown error"));
  EXPECT_EQ(TIn_Ctr::FailureText(134), QStringLiteral("Upper filter changer  position is wrong"));
  EXPECT_EQ(TIn_Ctr::FailureText(8), QStringLiteral("Turntable position error - position 1 marker not found,"));
  EXPECT_EQ(TIn_Ctr::FailureText(0), QStringLiteral("None"));
  EXPECT_EQ(TIn_Ctr::FailureText(255), QStringLiteral("Unknown error"));
}

TEST(NextToken, BlanksAndRest) {
  QString line = QStringLiteral("  OS 4  10 100");
  EXPECT_EQ(TIn_Ctr::NextToken(line), QStringLiteral("OS"));
  EXPECT_EQ(line, QStringLiteral("4  10 100"));
  EXPECT_EQ(TIn_Ctr::NextToken(line), QStringLiteral("4"));
  EXPECT_EQ(TIn_Ctr::NextToken(line), QStringLiteral("10"));
  EXPECT_EQ(TIn_Ctr::NextToken(line), QStringLiteral("100"));
  EXPECT_TRUE(line.isEmpty());
  EXPECT_TRUE(TIn_Ctr::NextToken(line).isEmpty());
}

// ---- Command sender (no port: the lines show in the log) ----

// Owns every pseudo-command line and records the calls.
struct TRecordingHandler : TRunDataLines, TRunGraphLines, TWaitLines, TSingleGrainLines, TXRFLines,
                           TSampleCameraLines, TEMCCDLines, TSpectrometerLines {
  QStringList Calls;
  bool bDownload = true;
  void RegisterAll(TIn_Ctr& c) {
    c.Owners.Register(static_cast<TRunDataLines&>(*this));
    c.Owners.Register(static_cast<TRunGraphLines&>(*this));
    c.Owners.Register(static_cast<TWaitLines&>(*this));
    c.Owners.Register(static_cast<TSingleGrainLines&>(*this));
    c.Owners.Register(static_cast<TXRFLines&>(*this));
    c.Owners.Register(static_cast<TSampleCameraLines&>(*this));
    c.Owners.Register(static_cast<TEMCCDLines&>(*this));
    c.Owners.Register(static_cast<TSpectrometerLines&>(*this));
  }
  bool Download(TIn_Ctr&, int curve) override {
    Calls << QStringLiteral("Download %1").arg(curve);
    return bDownload;
  }
  void AddRecord(TIn_Ctr& c, bool h) override {
    Calls << QStringLiteral("AddRecord %1 %2").arg(c.Position.coCurveNo).arg(h);
  }
  void AppendRecords(TIn_Ctr&) override { Calls << QStringLiteral("Append"); }
  void WriteDataFile(TIn_Ctr&) override { Calls << QStringLiteral("Write"); }
  void WaitForTemp(TIn_Ctr&, int i, int l) override { Calls << QStringLiteral("WaitForTemp %1 %2").arg(i).arg(l); }
  void Thermal(TIn_Ctr&) override { Calls << QStringLiteral("Thermal"); }
  void WaitForRS(TIn_Ctr&, int b, int bit, bool s) override {
    Calls << QStringLiteral("WaitForRS %1 %2 %3").arg(b).arg(bit).arg(s);
  }
  void CheckRS(TIn_Ctr&, int b, int bit, bool s) override {
    Calls << QStringLiteral("CheckRS %1 %2 %3").arg(b).arg(bit).arg(s);
  }
  void CurveArithmetic(TIn_Ctr&, TCurveOp op) override { Calls << QStringLiteral("Curve %1").arg(int(op)); }
  void InitGraph(TIn_Ctr&, int p) override { Calls << QStringLiteral("InitGraph %1").arg(p); }
  void endGraph(TIn_Ctr&) override { Calls << QStringLiteral("endGraph"); }
  void GraphArea(TIn_Ctr&, int s) override { Calls << QStringLiteral("GraphArea %1").arg(s); }
  void FindDisc(TIn_Ctr&, QChar l, int d) override { Calls << QStringLiteral("FindDisc %1 %2").arg(l).arg(d); }
  bool MoveToGrain(TIn_Ctr& c, const QString& l, bool r) override {
    Calls << QStringLiteral("MoveToGrain %1 %2 %3").arg(c.Position.coGrain).arg(l).arg(r);
    return true;
  }
  void IllumImage(TIn_Ctr&) override { Calls << QStringLiteral("IllumImage"); }
  void XSpec(TIn_Ctr&, double t, int p, double hv, double cur, bool save, int gain) override {
    Calls << QStringLiteral("XSpec %1 %2 %3 %4 %5 %6").arg(t).arg(p).arg(hv).arg(cur).arg(save).arg(gain);
  }
  void Cam(TIn_Ctr&) override { Calls << QStringLiteral("Cam"); }
  void EMCCD(TIn_Ctr&, const QString& sub, QString rest) override {
    Calls << QStringLiteral("EMCCD %1|%2").arg(sub, rest);
  }
  void Spect(TIn_Ctr&, const QString& sub, QString rest) override {
    Calls << QStringLiteral("Spect %1|%2").arg(sub, rest);
  }
};

class SendTest : public ParserTest {
protected:
  QString LastLogged() const { return memo.Lines.isEmpty() ? QString() : memo.Lines.last().mid(memo.Lines.last().indexOf("      ") + 6); }
};

TEST_F(SendTest, DataCommandTiming) {
  struct Case {
    const char* line;
    int nCrtData;
    float TPC;
    int nTimeOut;
    int state;
  } cases[] = {
      {"OS 4 10 100", 100, 0.1f, 30, psData},
      {"OS 4 10 0", 0, 1.0f, 30, psData},
      {"PO G 100 2", 2, 50.0f, 80, psData},
      {"TL 450 5 250", 250, 0.36f, 30, psData},
      {"TO 450 0 250", 250, 1.0f, 30, psData},  // rate 0: no duration
      {"RD 1 250", 250, 1.0f, 60, psData},
      {"LU", 0, 1.0f, 30, psIdle},
      {"OS", 0, 1.0f, 30, psData},
  };
  for (const Case& c : cases) {
    ctr.nCrtState = psIdle;
    ctr.Measurement.TPC = 1.0f;
    ctr.nTimeOut = 30;
    EXPECT_TRUE(ctr.Send(QString::fromLatin1(c.line)));
    EXPECT_EQ(ctr.Measurement.nCrtData, c.nCrtData) << c.line;
    EXPECT_FLOAT_EQ(ctr.Measurement.TPC, c.TPC) << c.line;
    EXPECT_EQ(ctr.nTimeOut, c.nTimeOut) << c.line;
    EXPECT_EQ(ctr.nCrtState, c.state) << c.line;
    EXPECT_EQ(LastLogged(), QStringLiteral("  ") + QString::fromLatin1(c.line));
  }
  ctr.Send(QStringLiteral("DU 2"));
  EXPECT_EQ(ctr.Measurement.DetNo, 2);
  ctr.Send(QStringLiteral("du"));
  EXPECT_EQ(ctr.Measurement.DetNo, 1);
  // Lines are sent unchanged (not upper-cased); decimal fractions read with "." in any locale.
  TScopedUserLocale comma(CommaLocale());
  ctr.Send(QStringLiteral("os 4 0.5 10"));
  EXPECT_FLOAT_EQ(ctr.Measurement.TPC, 0.05f);
  EXPECT_EQ(LastLogged(), QStringLiteral("  os 4 0.5 10"));
}

TEST_F(SendTest, PseudoCommandsWithoutAHandlerDoNothing) {
  const int logged = memo.Lines.size();
  for (const char* l : {"#LF", "#NOSUCH 1", "#DATA", "#SAVE UN", "#RT", "#SG 5 G 0.5 100", "%XSPEC",
                        "%CAM", "%NOSUCH", "", "   "}) {
    EXPECT_TRUE(ctr.Send(QString::fromLatin1(l))) << l;
  }
  EXPECT_EQ(memo.Lines.size(), logged);  // nothing went to the controller
  // Each line that has an owner in the table, and no owner registered, leaves a minor error.
  QStringList named;
  for (const QString& e : ctr.strsMinorErrors) {
    const int at = e.indexOf(QStringLiteral("No owner for "));
    ASSERT_GE(at, 0) << e.toStdString();
    named << e.mid(at);
  }
  EXPECT_EQ(named, QStringList({"No owner for #DATA registered: line ignored",
                                "No owner for #RT registered: line ignored",
                                "No owner for #SG registered: line ignored",
                                "No owner for %XSPEC registered: line ignored",
                                "No owner for %CAM registered: line ignored"}));
}

TEST_F(SendTest, EachOwnerGetsOnlyItsOwnLines) {
  // Only the waits are registered: their line reaches them, the others stay unhandled.
  struct TWaitsOnly : TWaitLines {
    QStringList Calls;
    void WaitForTemp(TIn_Ctr&, int i, int l) override { Calls << QStringLiteral("T %1 %2").arg(i).arg(l); }
    void Thermal(TIn_Ctr&) override { Calls << QStringLiteral("TF"); }
    void WaitForRS(TIn_Ctr&, int, int, bool) override { Calls << QStringLiteral("RB"); }
    void CheckRS(TIn_Ctr&, int, int, bool) override { Calls << QStringLiteral("CB"); }
  } waits, other;
  ctr.Owners.Register(waits);
  ctr.Send(QStringLiteral("#TF"));
  ctr.Send(QStringLiteral("#RT 0 30"));
  ctr.Send(QStringLiteral("#GRAPH"));
  ctr.Send(QStringLiteral("%SPECT Cool"));
  EXPECT_EQ(waits.Calls, QStringList({"TF", "T 0 30"}));
  EXPECT_EQ(ctr.strsMinorErrors.size(), 2);
  EXPECT_TRUE(ctr.strsMinorErrors[0].endsWith(QStringLiteral("No owner for #GRAPH registered: line ignored")));
  EXPECT_TRUE(ctr.strsMinorErrors[1].endsWith(QStringLiteral("No owner for %SPECT registered: line ignored")));
  // Unregistering an owner that is no longer registered leaves the registered one.
  ctr.Owners.Unregister(other);
  ctr.Send(QStringLiteral("#TF"));
  EXPECT_EQ(waits.Calls.size(), 3);
  ctr.Owners.Unregister(waits);
  ctr.Send(QStringLiteral("#TF"));
  EXPECT_EQ(waits.Calls.size(), 3);
  EXPECT_EQ(ctr.strsMinorErrors.size(), 3);
}

TEST_F(SendTest, PseudoCommandsReachTheHandlerWithDefaults) {
  TRecordingHandler h;
  h.RegisterAll(ctr);
  ctr.RunSettings.nRaiseLiftTemp = 60;
  ctr.RunSettings.bSaveRD = false;
  ctr.Send(QStringLiteral("#RT"));
  ctr.Send(QStringLiteral("#RT 2 50"));
  ctr.Send(QStringLiteral("#WLT"));
  ctr.Send(QStringLiteral("#RB 3 6"));
  ctr.Send(QStringLiteral("#RB 3 6 1"));
  ctr.Send(QStringLiteral("#cb"));
  ctr.Send(QStringLiteral("#SAVE UN"));  // not stored without bSaveRD
  ctr.Send(QStringLiteral("#SAVE HD"));
  ctr.Send(QStringLiteral("#SAVE un"));  // the kind is compared exactly: curve A
  ctr.RunSettings.bSaveRD = true;
  ctr.Send(QStringLiteral("#SAVE BK"));
  ctr.Send(QStringLiteral("#SWAP_BC"));
  ctr.Send(QStringLiteral("#INITGRAPH"));
  const bool live = LivePlotOn;
  LivePlotOn = false;
  ctr.Send(QStringLiteral("#ENDGRAPH"));
  LivePlotOn = true;
  ctr.Send(QStringLiteral("#ENDGRAPH"));
  LivePlotOn = live;
  ctr.Send(QStringLiteral("#FD G 7"));
  ctr.Send(QStringLiteral("%XSPEC 5 1024 40 100 True"));
  ctr.Send(QStringLiteral("%EMCCD A 10 0.5"));
  ctr.Send(QStringLiteral("#APPEND"));
  ctr.Send(QStringLiteral("#write"));
  ctr.Send(QStringLiteral("#TF"));
  ctr.Send(QStringLiteral("#ILLUM_IMAGE"));
  ctr.Send(QStringLiteral("%CAM"));
  ctr.Send(QStringLiteral("%spect Save _a b"));
  h.bDownload = false;
  EXPECT_FALSE(ctr.Send(QStringLiteral("#DATB")));
  EXPECT_EQ(h.Calls, QStringList({"WaitForTemp 1 100", "WaitForTemp 2 50", "WaitForTemp 1 60",
                                  "WaitForRS 3 6 0", "WaitForRS 3 6 1", "CheckRS 3 6 0",
                                  "AddRecord 0 1", "AddRecord 0 0", "AddRecord 2 0",
                                  "Curve 4", "InitGraph 250", "GraphArea 1", "endGraph",
                                  "FindDisc G 7", "XSpec 5 1024 40 100 1 1", "EMCCD A|10 0.5",
                                  "Append", "Write", "Thermal", "IllumImage", "Cam",
                                  "Spect Save|_a b", "Download 2"}));
  EXPECT_TRUE(ctr.strsMinorErrors.isEmpty());
}

TEST_F(SendTest, SingleGrainLinesAreRewritten) {
  TRecordingHandler h;
  h.RegisterAll(ctr);
  ctr.Position.coPosition = 3;
  ctr.Send(QStringLiteral("#SG 5 G 0.5 100"));
  EXPECT_EQ(LastLogged(), QStringLiteral("  PO G 0.5 100"));
  EXPECT_EQ(ctr.Measurement.nCrtData, 100);
  EXPECT_EQ(ctr.nCrtState, psData);
  ctr.Send(QStringLiteral("#SGLM 5 G 10 100"));
  EXPECT_EQ(LastLogged(), QStringLiteral("  OS GR 10 100"));
  EXPECT_EQ(h.Calls, QStringList({"MoveToGrain 5 G 0", "MoveToGrain 5 G 1"}));
  // A lost position: nothing is sent.
  ctr.RunSettings.bLostSample[3] = true;
  const int n = memo.Lines.size();
  ctr.Measurement.nCrtData = 9;
  ctr.Send(QStringLiteral("#SG 5 G 0.5 100"));
  EXPECT_EQ(ctr.Measurement.nCrtData, 0);
  EXPECT_EQ(memo.Lines.size(), n);
}

TEST_F(SendTest, BreakIgnoresEveryLine) {
  TRecordingHandler h;
  h.RegisterAll(ctr);
  ctr.Stop.Break();
  EXPECT_TRUE(ctr.Send(QStringLiteral("#DATA")));
  EXPECT_TRUE(ctr.Send(QStringLiteral("OS 4 10 100")));
  EXPECT_TRUE(h.Calls.isEmpty());
  EXPECT_EQ(ctr.Measurement.nCrtData, 0);
}

// Once the controller has not answered an operation that stops at its first unanswered line,
// only the lines that leave the reader safe go out: the lift down among them (the reader's resting
// position); nothing that raises, heats, irradiates or lights.
TEST_F(SendTest, WithoutAnAnswerOnlyTheSafeLinesGoOut) {
  ctr.bHoldAfterNoAnswer = true;
  TIn_Ctr::TStopFlags noAnswer = ctr.StopFlags();
  noAnswer.bNoAnswer = true;
  ctr.RestoreStopFlags(noAnswer);
  const QStringList safe = {"LD", " ld ", "CA", "HD", "BC", "AC", "XC", "SC", "LC", "VC", "NC",
                            "BD OFF", "IR OFF", "LS B OFF", "LS E OFF", "LA OFF", "LI OFF", "CC",
                            "MC", "EP", "SP 18", "SP 30"};
  const QStringList held = {"LU", "BI", "AI", "XI", "ST 200 5.00", "LO", "SO", "NO", "VO",
                            "SP 3 0", "LV 1 OFF", "PS 3", "TL 450 5 250"};
  for (const QString& line : safe + held) ctr.Send(line);
  EXPECT_EQ(ctr.strsNotSent, held);
}

TEST_F(SendTest, OverlongCommandIsRefused) {
  ctr.Send(QString(300, QLatin1Char('X')));
  EXPECT_TRUE(LastLogged().startsWith(QStringLiteral("Command not sent")));
  EXPECT_FALSE(ctr.strsMinorErrors.isEmpty());
}

}  // namespace

namespace {

// A test clock that hands the parser a line at given ticks (as the port would during a wait).
class TFeedingClock : public TTestClock {
public:
  TFeedingClock() : TTestClock(0) {}
  void Tick(int ms) override {
    ++nTick;
    auto it = Feeds.find(nTick);
    if (it != Feeds.end() && pCtr) pCtr->CEvent(pCtr->Ser.get(), it->second);
    TTestClock::Tick(ms);
  }
  TIn_Ctr* pCtr = nullptr;
  std::map<int, QByteArray> Feeds;
  int nTick = 0;
};

TEST(QueryState, ALateReplyBeforeTheCommandGoesOutIsNotTakenAsItsReply) {
  TFeedingClock clock;
  TScopedClock scoped(&clock);
  TScriptedPrompter prompter;
  Config = TConfigRecord{};
  TIn_Ctr ctr;
  clock.pCtr = &ctr;
  // Tick 1: ReadStatusByte's own tick; tick 2: the tick before the command is written; tick 3:
  // the first tick of the wait for the reply.
  clock.Feeds = {{1, "98\r\n"}, {2, "99\r\n"}, {3, "12\r\n"}};
  EXPECT_EQ(ctr.ReadStatusByte(4), 12);
  EXPECT_EQ(ctr.nCrtState, psIdle);
  EXPECT_FALSE(ctr.bReady);
  // The same for the completion poll: a stale 0 would end the wait at once.
  clock.nTick = 0;
  // A poll is three ticks, the tick before "RS 3" goes out, then the wait for its reply.
  clock.Feeds = {{3, "0\r\n"}, {4, "0\r\n"}, {5, "64\r\n"}, {9, "0\r\n"}, {10, "0\r\n"}};
  ctr.WaitToComplete();
  EXPECT_TRUE(ctr.bComplete);
  EXPECT_FALSE(ctr.bBreak);
  EXPECT_EQ(clock.nTick, 10);
}

// A test clock whose ticks end late, as the event loop of a loaded machine wakes late.
class TLateClock : public TTestClock {
public:
  explicit TLateClock(int lateMs) : TTestClock(0), nLateMs(lateMs) {}
  void Tick(int ms) override { TTestClock::Tick(ms + nLateMs); }
  int nLateMs;
};

// Ticks in a row keep to one tick clock, so a row of n ticks takes n * 50 ms and only the last
// wake-up's lateness; a line sent or a reply waited for begins a new row, so no line follows the
// one before it sooner than its ticks ask.
TEST(TickRow, TicksInARowKeepToOneTickClockAndEachLineBeginsARow) {
  TLateClock clock(7);
  TScopedClock scoped(&clock);
  TScriptedPrompter prompter;
  Config = TConfigRecord{};
  TIn_Ctr ctr;
  qint64 t0 = clock.NowMs();
  ctr.Wait();
  ctr.Wait();
  ctr.Wait();
  EXPECT_EQ(clock.NowMs() - t0, 150 + 7);
  // The tick before a line belongs to the row; the ticks after it count from the line.
  ctr.Wait();
  ctr.SendInt(QStringLiteral("HD"));
  t0 = clock.NowMs();
  ctr.Wait();
  ctr.Wait();
  EXPECT_EQ(clock.NowMs() - t0, 100 + 7);
  // A tick of a reply wait ends the row: the next tick is a whole one.
  ctr.bReady = false;
  ctr.WaitReply();
  t0 = clock.NowMs();
  ctr.Wait();
  EXPECT_EQ(clock.NowMs() - t0, 50 + 7);
  // So does anything long between two ticks (a file written, a question answered).
  clock.Advance(40);
  t0 = clock.NowMs();
  ctr.Wait();
  EXPECT_EQ(clock.NowMs() - t0, 50 + 7);
}

}  // namespace
