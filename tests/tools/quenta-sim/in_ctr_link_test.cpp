// The controller link driven through a real pseudo-terminal against the simulated controller.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <spdlog/sinks/ostream_sink.h>

#include <ctime>
#include <functional>
#include <memory>
#include <sstream>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/log.h"
#include "link/pri_graph.h"
#include "quenta-sim/quenta_sim.h"
#include "support/link_sim_fixture.h"
#include "support/test_support.h"

namespace {

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// The link alone against the controller: output paced at the line rate, model time at 1/20.
class LinkTest : public TLinkSimTest {
protected:
  LinkTest() {
    SimOptions.fTimeScale = 0.05;
    SimOptions.bPaceOutput = true;
  }
  void BeforeLink() override { Config.nSystemType = 0; }
  bool MemoHas(const QString& text) const {
    for (const QString& l : memo.Lines)
      if (l.contains(text)) return true;
    return false;
  }

};

TEST_F(LinkTest, LoginAt57600) {
  ASSERT_TRUE(ctr->Connect());
  EXPECT_TRUE(ctr->bConnected);
  EXPECT_FALSE(ctr->bBreak);
  EXPECT_EQ(ctr->nMajorRev, 4);
  EXPECT_EQ(ctr->nMinorRev, 51);
  EXPECT_EQ(ctr->nSystemID, 1234);
  EXPECT_EQ(ctr->Ser->DeviceBaud(), 57600);
  // The login closes the privileged mode first thing.
  EXPECT_EQ(Heard(), QStringList({"!", "EP", "RA 19"}));
  EXPECT_TRUE(MemoHas(QStringLiteral("Connecting to Quenta at 57600 baud...")));
  EXPECT_TRUE(MemoHas(QStringLiteral("Read System Parameter 19")));
  EXPECT_TRUE(prompter.Shown.isEmpty());
  // Connecting again touches nothing.
  const auto before = sim->ReceivedLines().size();
  EXPECT_TRUE(ctr->Connect());
  EXPECT_EQ(sim->ReceivedLines().size(), before);
  // Disconnect says "CA" and closes the port.
  EXPECT_TRUE(ctr->Disconnect());
  EXPECT_FALSE(ctr->bConnected);
  EXPECT_FALSE(ctr->Ser->PortIsOpen());
  // The port is closed: wait for the line itself.
  EXPECT_TRUE(sim->WaitForLine(QStringLiteral("CA"), 10000));
}

TEST_F(LinkTest, FallbackTo9600WithTheBaudSwitch) {
  sim->SetListenBaud(9600);
  ASSERT_TRUE(ctr->Connect());
  EXPECT_EQ(ctr->Ser->DeviceBaud(), 57600);
  const auto received = sim->Received();
  QStringList seq;
  for (const auto& r : received) seq << QStringLiteral("%1@%2%3").arg(r.sLine).arg(r.nBaud).arg(r.bHeard ? "" : "-");
  ASSERT_GE(seq.size(), 9) << seq.join(' ').toStdString();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(seq[i], QStringLiteral("!@57600-"));
  EXPECT_EQ(seq[6], QStringLiteral("!@9600"));
  EXPECT_EQ(seq[7], QStringLiteral("CB 57 N 8 1@9600"));
  EXPECT_EQ(seq[8], QStringLiteral("!@57600"));
  EXPECT_EQ(seq.last(), QStringLiteral("RA 19@57600"));
  EXPECT_EQ(ctr->nSystemID, 1234);
  EXPECT_TRUE(MemoHas(QStringLiteral("Connecting to Quenta at 9600 baud...")));
}

TEST_F(LinkTest, SystemTypeNotZeroLogsInAt9600Only) {
  Config.nSystemType = 2;
  sim->SetListenBaud(9600);
  ASSERT_TRUE(ctr->Connect());
  EXPECT_EQ(ctr->Ser->DeviceBaud(), 9600);
  for (const auto& r : sim->Received()) {
    EXPECT_EQ(r.nBaud, 9600) << r.sLine.toStdString();
    EXPECT_NE(r.sLine, QStringLiteral("CB 57 N 8 1"));
  }
  EXPECT_FALSE(MemoHas(QStringLiteral("57600")));
}

TEST_F(LinkTest, FailedLoginAfterSixHellosPerSeries) {
  sim->SetSilent(true);
  EXPECT_FALSE(ctr->Connect());
  EXPECT_FALSE(ctr->bConnected);
  EXPECT_TRUE(ctr->bBreak);
  EXPECT_FALSE(ctr->Ser->PortIsOpen());
  ASSERT_TRUE(Settle());
  EXPECT_EQ(sim->ReceivedLines(), QStringList(QList<QString>(12, QStringLiteral("!"))));
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(prompter.LastText(),
            QStringLiteral("Unable to contact the Quenta. Check that:\n"
                           "1) The serial cable is connected,     \n"
                           "2) You are using the correct COM port,\n"
                           "If these are not the problem then reboot the\n"
                           "Quenta and try to rerun this program again."));
  // The break stays set: a wait started now returns at once.
  const qint64 ticks = clock.TickCount();
  EXPECT_EQ(ctr->ReadStatusByte(1), -1);
  EXPECT_LE(clock.TickCount() - ticks, 1);
}

TEST_F(LinkTest, PortNotAvailable) {
  ports.Map(3, QStringLiteral("/nonexistent/tty"));
  EXPECT_FALSE(ctr->Connect());
  // The link's own text, then the device and why (tests/link/port_not_available_test.cpp).
  EXPECT_EQ(prompter.LastText().section('\n', 0, 0), QStringLiteral("COM3: port not available on system"));
  EXPECT_EQ(prompter.LastText().section('\n', 1, 1), QStringLiteral("/nonexistent/tty: No such file or directory."));
  Config.nComPort = 9;
  EXPECT_FALSE(ctr->Connect());
  EXPECT_EQ(prompter.LastText(), QStringLiteral("COM9: port not available on system"));
}

TEST_F(LinkTest, StatusBytesAndErrorCodes) {
  ASSERT_TRUE(ctr->Connect());
  sim->SetStatusByte(1, 0x41);
  EXPECT_EQ(ctr->ReadStatusByte(1), 0x41);
  EXPECT_EQ(ctr->nCrtState, 0);
  EXPECT_FALSE(ctr->bReady);

  // Not trapping: nothing is read.
  sim->ClearReceived();
  ctr->ReadQNError();
  EXPECT_FALSE(ctr->ReadQNWarning(QStringLiteral("SG disc search")));
  ctr->Wait();
  EXPECT_TRUE(Heard().isEmpty());

  ctr->bTrapErrors = true;
  struct Case {
    int error, failure;
    const char* text;
  } cases[] = {
      {116, 0, "Byte 4 - Error #116 :Command not allowed without valid password"},
      {2, 0, "Byte 4 - Error #2 :Unknown error"},
      {5, 13, "Byte 5 - Error #13 :Filter changer timeout"},
  };
  for (const Case& c : cases) {
    ctr->Stop.ClearBreak();
    ctr->Stop.ClearFatal();
    sim->SetErrorCode(c.error);
    sim->SetFailureCode(c.failure);
    ctr->ReadQNError();
    EXPECT_TRUE(ctr->bFatalError);
    EXPECT_TRUE(ctr->bBreak);
    EXPECT_EQ(ctr->FatalErrorString, QString::fromLatin1(c.text));
    EXPECT_EQ(ctr->nQNError4, c.error);
    EXPECT_EQ(ctr->nQNError5, c.failure);
  }
  // Warnings become minor errors, nothing fatal.
  ctr->Stop.ClearBreak();
  ctr->Stop.ClearFatal();
  ctr->strsMinorErrors.clear();
  sim->SetErrorCode(0);
  sim->SetFailureCode(9);
  EXPECT_TRUE(ctr->ReadQNWarning(QStringLiteral("SG disc search")));
  EXPECT_FALSE(ctr->bFatalError);
  ASSERT_EQ(ctr->strsMinorErrors.size(), 1);
  EXPECT_TRUE(ctr->strsMinorErrors[0].endsWith(QStringLiteral(" Status byte 5 = 9 in SG disc search")));
  EXPECT_FALSE(ctr->ReadQNWarning(QStringLiteral("SG disc search")));
}

TEST_F(LinkTest, ControllerCommandReadsErrorsFirstWhenTrapping) {
  ASSERT_TRUE(ctr->Connect());
  ctr->bTrapErrors = true;
  sim->ClearReceived();
  sim->SetErrorCode(100);
  ctr->nCrtState = 0;
  EXPECT_TRUE(ctr->Send(QStringLiteral("LU")));
  // The line goes out even though the error has just become fatal.
  EXPECT_EQ(Heard(), QStringList({"RS 4", "RS 5", "LU"}));
  EXPECT_EQ(ctr->FatalErrorString, QStringLiteral("Byte 4 - Error #100 :Unknown command"));
}

TEST_F(LinkTest, WaitToCompleteAgainstABusyReader) {
  ASSERT_TRUE(ctr->Connect());
  sim->ClearReceived();
  sim->SetBusy(900 * 20);  // model ms: 900 ms real at time scale 0.05
  ctr->WaitToComplete();
  EXPECT_FALSE(ctr->bBreak);
  EXPECT_TRUE(ctr->bComplete);
  EXPECT_FALSE(ctr->bSilent);
  EXPECT_FALSE(ctr->bReady);
  const QStringList heard = Heard();
  EXPECT_GE(heard.size(), 3);
  for (const QString& l : heard) EXPECT_EQ(l, QStringLiteral("RS 3"));
  EXPECT_TRUE(MemoHas(QStringLiteral("Waiting...")));
  EXPECT_TRUE(ctr->strsMinorErrors.isEmpty());
  // The closing line is shown with extended logging.
  ctr->bExtendedLog = true;
  ctr->WaitToComplete();
  EXPECT_TRUE(MemoHas(QStringLiteral("...checked 1 times (")));
}

TEST_F(LinkTest, ResendSchemeAndFatalTextAfterFiveResends) {
  ASSERT_TRUE(ctr->Connect());
  // One lost reply: the command goes again after 10 s and the answer arrives.
  sim->SetStatusByte(2, 17);
  sim->ClearReceived();
  sim->SetNoReply(1);
  EXPECT_EQ(ctr->ReadStatusByte(2), 17);
  EXPECT_EQ(Heard(), QStringList({"RS 2", "RS 2"}));
  ASSERT_EQ(ctr->strsMinorErrors.size(), 1);
  EXPECT_TRUE(ctr->strsMinorErrors[0].endsWith(
      QStringLiteral("Re-sending command RS 2 to get response from Quenta")));
  EXPECT_TRUE(MemoHas(QStringLiteral("Re-sending command to get response from Quenta")));

  // Silence: five re-sends, then the fatal text.
  sim->ClearReceived();
  ctr->strsMinorErrors.clear();
  sim->SetSilent(true);
  const qint64 start = clock.NowMs();
  EXPECT_EQ(ctr->ReadStatusByte(2), -1);
  EXPECT_GE(clock.NowMs() - start, 60000);
  EXPECT_LT(clock.NowMs() - start, 62000);
  EXPECT_TRUE(ctr->bBreak);
  EXPECT_TRUE(ctr->bFatalError);
  EXPECT_EQ(ctr->FatalErrorString,
            QStringLiteral("Failed to get response to RS 2 after 5 attempts. Operation stopped."));
  EXPECT_EQ(ctr->strsMinorErrors.size(), 5);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(sim->ReceivedLines(), QStringList(QList<QString>(6, QStringLiteral("RS 2"))));
}

TEST_F(LinkTest, ReadValResendChecksStatusByte4) {
  ASSERT_TRUE(ctr->Connect());
  sim->SetParam(5, QStringLiteral("12.5"));
  sim->ClearReceived();
  sim->SetNoReply(1);
  float v = 0;
  EXPECT_TRUE(ctr->ReadVal(QStringLiteral("RA 5"), v));
  EXPECT_FLOAT_EQ(v, 12.5f);
  EXPECT_EQ(Heard(), QStringList({"RA 5", "RS 4", "RA 5"}));
  ASSERT_EQ(ctr->strsMinorErrors.size(), 1);
  EXPECT_TRUE(ctr->strsMinorErrors[0].endsWith(
      QStringLiteral("Resending command RA 5 to get response from Quenta")));
}

TEST_F(LinkTest, QueriesWithoutResendGiveUpInsteadOfHanging) {
  ASSERT_TRUE(ctr->Connect());
  sim->SetTemperature(2, 21.6);
  EXPECT_EQ(ctr->ReadTemp(2), 22);
  EXPECT_TRUE(MemoHas(QStringLiteral("Read Temperature Room Temperature")));
  sim->SetBackground(321);
  EXPECT_EQ(ctr->ReadBG(), 321);
  EXPECT_TRUE(MemoHas(QStringLiteral("Read BG")));
  sim->SetParam(5, QStringLiteral("777"));
  EXPECT_EQ(ctr->ReadSystem(5), 777);

  sim->SetSilent(true);
  const qint64 start = clock.NowMs();
  ctr->ReadTemp(1);
  EXPECT_LE(clock.NowMs() - start, TIn_Ctr::kQueryTimeOutMs + 200);
  EXPECT_TRUE(ctr->bQueryTimedOut);
  EXPECT_TRUE(ctr->bBreak);
  EXPECT_EQ(ctr->FatalErrorString, QStringLiteral("No response from Quenta to RT 1 within 10 s"));
  EXPECT_EQ(ctr->nCrtState, 0);
}

// On the test clock a time-out counts only time in which the controller was silent: a reply that
// is slow in real time (as on a loaded machine) is read, although ten seconds of the clock's time
// pass in about 600 ms of real time while the line is quiet.
TEST_F(LinkTest, RepliesSlowInRealTimeAreWaitedFor) {
  ASSERT_TRUE(ctr->Connect());
  sim->SetTemperature(2, 30);
  sim->SetReplyDelayMs(1500);
  const qint64 start = clock.NowMs();
  EXPECT_EQ(ctr->ReadTemp(2), 30);
  EXPECT_FALSE(ctr->bQueryTimedOut);
  EXPECT_FALSE(ctr->bBreak);
  EXPECT_LT(clock.NowMs() - start, 1000);
}

TEST_F(LinkTest, GivingUpMarksNoAnswerAndRecoverMakesTheLinkUsable) {
  ASSERT_TRUE(ctr->Connect());
  sim->SetStatusByte(2, 17);
  sim->SetTemperature(2, 21.6);
  sim->SetTemperature(1, 21.6);
  // Both ways of giving up: the five re-sends and the bounded query.
  const std::function<void()> queries[] = {[&] { ctr->ReadStatusByte(2); },
                                           [&] { ctr->ReadTemp(1); }};
  for (const auto& query : queries) {
    ASSERT_TRUE(Settle());
    sim->SetSilent(true);
    query();
    EXPECT_TRUE(ctr->bNoAnswer);
    EXPECT_TRUE(ctr->bBreak);
    EXPECT_TRUE(ctr->bFatalError);
    // Deaf until recovered: the parser drops what comes.
    ctr->Recover();
    EXPECT_FALSE(ctr->bNoAnswer);
    EXPECT_FALSE(ctr->bBreak);
    EXPECT_FALSE(ctr->bFatalError);
    EXPECT_TRUE(ctr->FatalErrorString.isEmpty());
    EXPECT_EQ(ctr->nCrtState, 0);
    // Everything sent while silent has arrived (a hello behind it marks the end) before the
    // controller answers again.
    const qsizetype marks = sim->ReceivedLines().count(QStringLiteral("!"));
    ctr->Ser->SendData("!\r\n", 3);
    ASSERT_TRUE(Settle());
    EXPECT_GT(sim->ReceivedLines().count(QStringLiteral("!")), marks);
    sim->SetSilent(false);
    EXPECT_EQ(ctr->ReadStatusByte(2), 17);
    EXPECT_EQ(ctr->ReadTemp(1), 22);
    EXPECT_FALSE(ctr->bNoAnswer);
  }
  // A login clears the mark as it clears the stop.
  TIn_Ctr::TStopFlags noAnswer = ctr->StopFlags();
  noAnswer.bNoAnswer = true;
  ctr->RestoreStopFlags(noAnswer);
  ctr->bConnected = false;
  ASSERT_TRUE(ctr->Connect());
  EXPECT_FALSE(ctr->bNoAnswer);
}

TEST_F(LinkTest, LoginFailsClearlyWhenTheInstrumentNumberDoesNotCome) {
  quenta::TFaults f;  // the hello is answered, "RA 19" is not
  f.sOnlyFor = QStringLiteral("RA");
  f.nDropLines = 1;
  sim->SetFaults(f);
  EXPECT_FALSE(ctr->Connect());
  EXPECT_FALSE(ctr->bConnected);
  EXPECT_EQ(prompter.LastText(), QStringLiteral("No response from Quenta to RA 19 within 10 s"));
}

TEST_F(LinkTest, VUSKDriverBoardIdentity) {
  sim->SetParam(115, QStringLiteral("1"));
  ASSERT_TRUE(ctr->Connect());
  int cpld = -1, serial = -1;
  ctr->ReadVUSKinfo(cpld, serial);
  EXPECT_EQ(cpld, 5);
  EXPECT_EQ(serial, 2580772);
  EXPECT_TRUE(prompter.Shown.isEmpty());
  // A garbled answer is not a number: the information box, no exception, both results 0.
  sim->GarbleLines(8);
  ctr->ReadVUSKinfo(cpld, serial);
  EXPECT_EQ(cpld, 0);
  EXPECT_EQ(serial, 0);
  EXPECT_EQ(prompter.LastText(), QStringLiteral("Cannot read VUSK driver board info"));
}

TEST_F(LinkTest, SafeFilterMove) {
  ASSERT_TRUE(ctr->Connect());
  sim->ClearReceived();
  Config.bFltChanger = false;
  EXPECT_TRUE(ctr->SelectSafeFlts());
  Config.bFltChanger = true;
  Config.nSafeFlt1Pos = 0;
  Config.nSafeFlt2Pos = 3;
  EXPECT_FALSE(ctr->SelectSafeFlts());
  EXPECT_EQ(prompter.LastText(), QStringLiteral("Safe filter position is undefined"));
  ctr->Wait();
  EXPECT_TRUE(Heard().isEmpty());
  Config.nSafeFlt1Pos = 2;
  EXPECT_TRUE(ctr->SelectSafeFlts());
  const QStringList heard = Heard();
  ASSERT_GE(heard.size(), 4);
  EXPECT_EQ(heard.first(), QStringLiteral("FS 1 2"));
  EXPECT_TRUE(heard.contains(QStringLiteral("FS 2 3")));
  EXPECT_EQ(heard.indexOf(QStringLiteral("FS 2 3")), heard.lastIndexOf(QStringLiteral("FS 2 3")));
  EXPECT_EQ(sim->Value(QStringLiteral("filter1")), 2);
  EXPECT_EQ(sim->Value(QStringLiteral("filter2")), 3);
}

TEST_F(LinkTest, DataCommandStreamsIntoTheArrayAndTheLivePlot) {
  ASSERT_TRUE(ctr->Connect());
  QImage image(400, 200, QImage::Format_RGB32);
  TPriGraph graph(&image, 10, 200);
  ctr->Curves.Graph[1] = &graph;
  Config.bDTCorrection = true;
  Config.fDeadTime[1] = 1e-7f;
  const bool live = LivePlotOn;
  LivePlotOn = true;
  sim->SetDataValues({100000, 50000});
  ctr->nData = 1;
  sim->ClearReceived();
  EXPECT_TRUE(ctr->Send(QStringLiteral("OS 4 1 10")));
  EXPECT_EQ(ctr->nCrtState, psData);
  EXPECT_FLOAT_EQ(ctr->Measurement.TPC, 0.1f);
  ASSERT_TRUE(RunUntil([&] { return ctr->nData == 11; }));
  EXPECT_EQ(Heard(), QStringList({"OS 4 1 10"}));
  EXPECT_EQ(ctr->A[1], QStringLiteral(" 100000\r\n"));
  EXPECT_EQ(ctr->A[10], QStringLiteral(" 50000\r\n"));
  EXPECT_EQ(graph.GetDPoint(1), 111111);
  // Re-requesting lines reads them again in state 3.
  ctr->nData = 1;
  ctr->A[2].clear();
  ctr->Send(QStringLiteral("RD 1 3"));
  EXPECT_EQ(ctr->Measurement.nCrtData, 3);
  EXPECT_EQ(ctr->nTimeOut, 60);
  ASSERT_TRUE(RunUntil([&] { return ctr->nData == 4; }));
  EXPECT_EQ(ctr->A[2], QStringLiteral(" 50000\r\n"));
  LivePlotOn = live;
  ctr->nCrtState = 0;
}

TEST_F(LinkTest, PasswordNeverInTheClear) {
  ASSERT_TRUE(ctr->Connect());
  std::ostringstream captured;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  AddLogSink(sink);
  const bool logging = LoggingEnabled.load();
  LoggingEnabled = true;
  ctr->bExtendedLog = true;
  ctr->Send(QStringLiteral("EP KORVEDT"));
  ctr->Send(QStringLiteral("EP"));
  ctr->Wait();
  LoggingEnabled = logging;
  RemoveLogSink(sink);
  // The controller gets it as typed.
  Heard(QStringLiteral("EP KORVEDT"));
  for (const QString& l : memo.Lines) EXPECT_FALSE(l.contains(QStringLiteral("KORVEDT"))) << l.toStdString();
  EXPECT_TRUE(MemoHas(QStringLiteral("Tx: EP ********#13#10")));
  EXPECT_TRUE(MemoHas(QStringLiteral("Tx: EP#13#10")));
  const std::string logged = captured.str();
  EXPECT_EQ(logged.find("KORVEDT"), std::string::npos) << logged;
  EXPECT_NE(logged.find("EP ********"), std::string::npos) << logged;
}

TEST_F(LinkTest, FaultsOnTheLineDoNotBreakReception) {
  ASSERT_TRUE(ctr->Connect());
  sim->SetStatusByte(0, 5);
  // Binary noise while idle, then a query.
  QByteArray noise;
  for (int i = 0; i < 3000; ++i) noise.append(char((i * 37) & 0xFF));
  sim->InjectBytes(noise + "\r\n");
  ctr->Wait();
  ctr->Wait();
  EXPECT_EQ(ctr->ReadStatusByte(0), 5);
  // A line split across bursts.
  sim->SplitLines(1, 20);
  EXPECT_EQ(ctr->ReadStatusByte(0), 5);
  // A garbled reply gives some value, never a crash; the next reads well again.
  sim->GarbleLines(1);
  EXPECT_EQ(ctr->ReadStatusByte(0), 0);
  EXPECT_EQ(ctr->ReadStatusByte(0), 5);
  // A very long line without an end, then normal replies.
  sim->InjectBytes(QByteArray(20000, 'Z'));
  ctr->Wait();
  ctr->Wait();
  sim->InjectBytes("\r\n");
  ctr->Wait();
  EXPECT_EQ(ctr->ReadStatusByte(0), 5);
}

TEST_F(LinkTest, PortVanishingInTheMiddleOfAWait) {
  ASSERT_TRUE(ctr->Connect());
  QString lost;
  ctr->OnConnectionLost = [&](TIn_Ctr*, const QString& reason) { lost = reason; };
  sim->SetBusy(-1);
  QTimer::singleShot(300, [&] { sim->Vanish(); });
  ctr->WaitToComplete();
  // The loss ends the wait, not the re-sends: no other error is recorded.
  EXPECT_EQ(ctr->strsMinorErrors.size(), 1) << ctr->strsMinorErrors.join(" | ").toStdString();
  EXPECT_TRUE(ctr->bBreak);
  EXPECT_FALSE(ctr->bConnected);
  EXPECT_FALSE(ctr->Ser->PortIsOpen());
  EXPECT_TRUE(lost.startsWith(QStringLiteral("Connection to the Quenta lost (COM3: ")));
  EXPECT_EQ(ctr->FatalErrorString, lost);
  // Nothing spins once the device is gone (waits in real time here: the test clock's ticks
  // would spin themselves).
  {
    TScopedClock real(nullptr);
    const double cpu0 = ProcessCpuMs();
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 500) Clock().Tick(50);
    EXPECT_LT(ProcessCpuMs() - cpu0, 100.0);
  }
  EXPECT_EQ(&Clock(), &clock);
  // The controller comes back: reconnecting makes the link usable again.
  sim->SetBusy(0);
  ASSERT_TRUE(sim->Reappear());
  ports.Map(3, sim->SlavePath());
  sim->SetListenBaud(57600);
  ASSERT_TRUE(ctr->Connect());
  sim->SetStatusByte(1, 3);
  EXPECT_EQ(ctr->ReadStatusByte(1), 3);
  // A forced reconnect logs in again on the same port.
  sim->ClearReceived();
  EXPECT_TRUE(ctr->ForceReconnect());
  // The login closes the privileged mode first thing.
  EXPECT_EQ(Heard(), QStringList({"!", "EP", "RA 19"}));
}

TEST_F(LinkTest, VanishedPortWithoutAHandlerShowsAnError) {
  ASSERT_TRUE(ctr->Connect());
  sim->Vanish();
  ASSERT_TRUE(RunUntil([&] { return !ctr->bConnected; }));
  EXPECT_TRUE(prompter.LastText().startsWith(QStringLiteral("Connection to the Quenta lost")));
  // Sending on the closed port writes nothing and does not crash.
  ctr->Stop.ClearBreak();
  ctr->SendInt(QStringLiteral("RS 0"));
  EXPECT_EQ(ctr->Ser->LastErr, 999);
}

}  // namespace
