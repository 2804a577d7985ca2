// The main window's behaviour against the simulated controller over a pseudo-terminal: connect
// and disconnect with the communication log, the version gates, the status display, the tab
// rules while online, the status poll that skips while the link is busy, the services of the
// Services tab, the count loop, the dialogue, the lamp-time reset and refused typed values.
#include <gtest/gtest.h>

#include "support/full_disk.h"
#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

#include "console/tabs/dialogue_logic.h"
#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/services_logic.h"
#include "quenta-sim/quenta_sim.h"
#include "support/console_fixture.h"

namespace {

constexpr int kSimConnection = int(THelmdeckTabId::Connection);
constexpr int kSimServices = int(THelmdeckTabId::Services);
constexpr int kSimDialogue = int(THelmdeckTabId::Dialogue);
constexpr int kSimLinearisation = int(THelmdeckTabId::Linearisation);

class HelmdeckSim : public TConsoleSimTest {
protected:
  void MakeTabs() override {
    services = std::make_unique<TServicesLogic>(*w);
    dialogue = std::make_unique<TDialogueLogic>(*w);
  }
  void FreeTabs() override {
    dialogue.reset();
    services.reset();
  }

  std::unique_ptr<TServicesLogic> services;
  std::unique_ptr<TDialogueLogic> dialogue;
};

}  // namespace

TEST_F(HelmdeckSim, ConnectAndDisconnect) {
  EXPECT_EQ(w->View.lComPorts, QList<int>{3});
  Connect();
  const THelmdeckView& v = w->View;
  EXPECT_EQ(v.sStatus, "Quenta Status: Connected");
  EXPECT_EQ(v.sLoginCaption, "Dis&connect from Quenta");
  EXPECT_EQ(v.sBaudRate, "Baud rate: 57600");
  EXPECT_EQ(v.sSoftware, "4.51");
  EXPECT_EQ(v.sInstrumentNumber, "1234");
  EXPECT_FALSE(v.bComPortEnabled);
  EXPECT_FALSE(v.bLogEnabled);
  EXPECT_TRUE(v.bUploadEnabled);
  EXPECT_TRUE(v.bUpdateStatusEnabled);
  EXPECT_TRUE(v.bLoginEnabled);
  EXPECT_TRUE(v.sHints.isEmpty());
  EXPECT_FALSE(w->bBusy);
  EXPECT_TRUE(w->StatusPollRunning());
  EXPECT_FALSE(v.bMemDispVisible);

  Disconnect();
  EXPECT_EQ(v.sStatus, "Quenta Status: Not Connected");
  EXPECT_EQ(v.sLoginCaption, "&Connect to Quenta");
  EXPECT_EQ(v.sSoftware, "-");
  EXPECT_EQ(v.sBuild, "-");
  EXPECT_EQ(v.sInstrumentNumber, "-");
  EXPECT_TRUE(v.bComPortEnabled);
  EXPECT_TRUE(v.bLogEnabled);
  EXPECT_FALSE(v.bUploadEnabled);
  EXPECT_FALSE(v.bUpdateStatusEnabled);
  EXPECT_FALSE(w->StatusPollRunning());
}

TEST_F(HelmdeckSim, LoginFailureReturnsOffline) {
  sim->SetSilent(true);
  w->LoginClick();
  EXPECT_FALSE(w->bOnline);
  EXPECT_EQ(w->View.sStatus, "Quenta Status: Not Connected");
  EXPECT_TRUE(w->View.bComPortEnabled);
  EXPECT_TRUE(w->View.bLoginEnabled);
  EXPECT_TRUE(prompter.LastText().startsWith("Unable to contact the Quenta."));
}

TEST_F(HelmdeckSim, CommunicationLogFile) {
  const QString path = machine.Path("comm.txt");
  TTempMachine::WriteFile(path, "old contents\r\n");
  w->SetLogChecked(true);
  prompter.FileAnswers = {path};
  Connect();
  ASSERT_EQ(prompter.FileRequests.size(), 1);
  EXPECT_TRUE(prompter.FileRequests[0].bSave);
  EXPECT_EQ(prompter.FileRequests[0].sTitle, "Save Log");
  EXPECT_EQ(prompter.FileRequests[0].sDefaultExt, "txt");
  EXPECT_TRUE(w->LogFileOpen);
  EXPECT_TRUE(w->View.bMemDispVisible);
  EXPECT_EQ(w->View.nExtraWidth, 500);
  EXPECT_TRUE(w->QNC->bExtendedLog);
  EXPECT_EQ(w->QNC->pMemo, &w->memDisp);
  EXPECT_LE(w->memDisp.Count(), 21);

  w->SendAndWait("EP KORVEDT");
  // Enough traffic for the 200-line rule: the file grows while connected.
  for (int i = 0; i < 250; ++i) w->SendCommand("MC");
  Heard("MC");
  const QByteArray during = TTempMachine::ReadFile(path);
  EXPECT_FALSE(during.isEmpty());
  EXPECT_FALSE(during.contains("old contents"));
  EXPECT_LE(w->memDisp.Count(), 21);

  Disconnect();
  EXPECT_FALSE(w->LogFileOpen);
  EXPECT_FALSE(w->View.bMemDispVisible);
  EXPECT_EQ(w->View.nExtraWidth, 0);
  EXPECT_EQ(w->QNC->pMemo, nullptr);
  const QByteArray log = TTempMachine::ReadFile(path);
  EXPECT_GT(log.size(), during.size());
  EXPECT_TRUE(log.contains("Connecting to Quenta at 57600 baud..."));
  EXPECT_TRUE(log.contains("Tx: EP "));
  EXPECT_FALSE(log.contains("KORVEDT"));
  EXPECT_EQ(log.count("Tx: MC"), 250);  // every line, not just the last ones the memo keeps
  EXPECT_TRUE(log.contains("Tx: CA"));
  EXPECT_TRUE(log.endsWith("\r\n"));
}

TEST_F(HelmdeckSim, LogFileThatCannotBeCreatedIsReportedAndTheConnectionGoesOn) {
  w->SetLogChecked(true);
  prompter.FileAnswers = {machine.Path("missing-folder/comm.txt")};
  Connect();
  EXPECT_TRUE(prompter.Texts().join("\n").contains("cannot be created"));
  EXPECT_FALSE(w->LogFileOpen);
  EXPECT_FALSE(w->View.bMemDispVisible);
  EXPECT_EQ(w->View.sStatus, "Quenta Status: Connected");
}

TEST_F(HelmdeckSim, CancelledLogDialogDoesNotConnect) {
  w->SetLogChecked(true);
  w->LoginClick();  // no file answer: cancelled
  EXPECT_FALSE(w->bOnline);
  EXPECT_TRUE(Heard().isEmpty());
  EXPECT_TRUE(w->View.bLoginEnabled);
}

TEST_F(HelmdeckSim, VersionGates) {
  struct Case {
    int major, minor;
    bool linTab;
    int columns;
    bool us;
  } cases[] = {
      {3, 5, false, 2, false}, {3, 6, true, 2, false}, {3, 11, true, 2, false},
      {3, 12, true, 2, true},  {3, 16, true, 4, true},  {2, 12, false, 2, true},
      {2, 11, false, 2, false}, {4, 0, true, 4, true},
  };
  for (const Case& c : cases) {
    sim->SetRevision(c.major, c.minor);
    Connect();
    const QString rev = QString("%1.%2").arg(c.major).arg(c.minor, 2, 10, QChar('0'));
    EXPECT_EQ(w->View.sSoftware, rev);
    EXPECT_EQ(w->View.TabVisible[kSimLinearisation], c.linTab) << rev.toStdString();
    EXPECT_EQ(w->View.nLinColumns, c.columns) << rev.toStdString();
    EXPECT_EQ(w->View.sComOutLabel, c.us ? QString::fromUtf8("&Com port output delay (\u00b5s):")
                                         : QString("&Com port output delay (ms):"))
        << rev.toStdString();
    Disconnect();
  }
}

TEST_F(HelmdeckSim, DriverBoardIdentificationFromRevision403WithTheAutomatedHead) {
  sim->SetValue("cpld", 5);
  sim->SetValue("serial", 2580772);
  sim->SetParam(115, "1");  // the controller knows the automated head
  w->ApplyHeadChoice(1);
  sim->SetRevision(4, 2);
  sim->ClearReceived();
  w->LoginClick();
  ASSERT_TRUE(w->bOnline);
  EXPECT_FALSE(w->View.bGrpVUSKinfoVisible);
  // The whole login was heard, without the board's identification.
  EXPECT_FALSE(Heard("RA 19").contains("SP 32"));
  Disconnect();

  sim->SetRevision(4, 3);
  sim->ClearReceived();
  w->LoginClick();
  ASSERT_TRUE(w->bOnline);
  EXPECT_TRUE(Heard("RA 19").contains("SP 32"));
  EXPECT_TRUE(w->View.bGrpVUSKinfoVisible);
  EXPECT_EQ(w->View.sCPLDvers, "5");
  EXPECT_EQ(w->View.sDriverSN, "2580772");
  EXPECT_FALSE(w->bBusy);
  Disconnect();

  // The classic head reads nothing.
  w->ApplyHeadChoice(0);
  sim->ClearReceived();
  w->LoginClick();
  ASSERT_TRUE(w->bOnline);
  EXPECT_FALSE(Heard("RA 19").contains("SP 32"));
  EXPECT_FALSE(w->View.bGrpVUSKinfoVisible);
}

// A reply value of the board that is not decimal digits is a damaged line: the identification
// fails (and says so) instead of showing a serial number made of it.
TEST_F(HelmdeckSim, ADriverBoardValueThatIsNoIntegerFailsTheIdentification) {
  sim->SetParam(115, "1");
  w->ApplyHeadChoice(1);
  Connect();
  ASSERT_TRUE(w->View.bGrpVUSKinfoVisible);
  ASSERT_EQ(w->View.sDriverSN, "2580772");
  // The controller's own answer to "SP 32" is lost; this one is put on the line once the link
  // waits for it.
  TInjectReply inject(clock, *sim, [this] { return w->QNC && w->QNC->nCrtState == psMultiple; });
  for (const char* value : {"$0", "0x0", " 0", "0 ", "+0", "-0"}) {
    sim->SetNoReply(1);
    inject.reply = QByteArray("32\r\n5\r\n1\r\n2\r\n") + value + "\r\n4\r\n1\r\n";
    prompter.Shown.clear();
    {
      TScopedClock s(&inject);
      EXPECT_FALSE(w->ReadHeadDriverInfo()) << value;
    }
    EXPECT_TRUE(inject.reply.isEmpty()) << value;
    EXPECT_EQ(prompter.Texts(),
              QStringList({"SPI communication error", "Cannot read VUSK driver board info"}))
        << value;
    EXPECT_EQ(w->View.sDriverSN, "-") << value;
    EXPECT_FALSE(w->QNC->bBreak);
  }
  // The same reply with the value in digits is taken: ((1 * 256 + 2) * 10000 + 0 * 256 + 4).
  sim->SetNoReply(1);
  inject.reply = "32\r\n5\r\n1\r\n2\r\n0\r\n4\r\n1\r\n";
  prompter.Shown.clear();
  {
    TScopedClock s(&inject);
    EXPECT_TRUE(w->ReadHeadDriverInfo());
  }
  EXPECT_TRUE(prompter.Shown.isEmpty()) << prompter.Texts().join('|').toStdString();
  EXPECT_EQ(w->View.sDriverSN, "2580004");
}

TEST_F(HelmdeckSim, StatusBytesWithErrorAndFailureCodes) {
  Connect();
  w->TabChanging(kSimServices);
  sim->SetStatusByte(2, 0x1A);
  sim->SetErrorCode(7);
  sim->SetFailureCode(131);
  const int beeps = prompter.nBeeps;
  w->UpdateStatusClick();
  const THelmdeckView& v = w->View;
  EXPECT_EQ(v.sDataAcqCode, "10");
  EXPECT_TRUE(v.StatusBits[2][4]);   // Nitrogen On
  EXPECT_FALSE(v.StatusBits[2][5]);  // Lid Open
  EXPECT_TRUE(v.StatusBits[0][5]);   // Lift Down (the simulated lift is down)
  EXPECT_EQ(v.StatusGroupEnabled, (std::array<bool, 4>{}));
  EXPECT_EQ(v.sErrorCode, "7");
  EXPECT_EQ(v.sErrorMeaning, "Attempt to operate IR-LED while lamp is on");
  EXPECT_EQ(v.sFailureCode, "131");
  EXPECT_EQ(v.sFailureMeaning, "Detector changer error");
  EXPECT_EQ(v.sStatus, "Quenta Status: Failure ");
  EXPECT_EQ(v.nActiveTab, kSimConnection);
  EXPECT_EQ(prompter.nBeeps, beeps + 2);
  QStringList rs;
  for (const QString& l : Heard())
    if (l.startsWith("RS")) rs << l;
  EXPECT_EQ(rs, (QStringList{"RS 0", "RS 1", "RS 2", "RS 3", "RS 4", "RS 5"}));

  // An error code without a text of the window's own table; no failure.
  sim->SetErrorCode(101);
  w->ReadStatus();
  EXPECT_EQ(v.sErrorCode, "101");
  EXPECT_EQ(v.sErrorMeaning, "");
  EXPECT_EQ(v.sFailureCode, "0");
  EXPECT_EQ(v.sFailureMeaning, "");
  EXPECT_EQ(v.sStatus, "Quenta Status: Error ");

  // Both codes cleared.
  w->View.sHints = "something";
  w->ReadStatus();
  EXPECT_EQ(v.sStatus, "Quenta Status: Connected");
  EXPECT_EQ(v.sErrorMeaning, "");
  EXPECT_TRUE(v.sHints.isEmpty());
}

TEST_F(HelmdeckSim, TabRulesOnline) {
  Connect();
  EXPECT_EQ(w->TabChanging(kSimServices), kSimServices);
  EXPECT_TRUE(w->StatusPollRunning());
  EXPECT_EQ(w->TabChanging(kSimDialogue), kSimDialogue);
  EXPECT_FALSE(w->StatusPollRunning());
  EXPECT_EQ(w->QNC->nCrtState, psDialogue);
  EXPECT_EQ(w->TabChanging(kSimServices), kSimServices);
  EXPECT_TRUE(w->StatusPollRunning());
  EXPECT_EQ(w->QNC->nCrtState, 0);
  // Busy: the change happens, with a beep.
  w->Complete(true);
  const int beeps = prompter.nBeeps;
  EXPECT_EQ(w->TabChanging(kSimConnection), kSimConnection);
  EXPECT_EQ(prompter.nBeeps, beeps + 1);
  w->Complete(false);
}

TEST_F(HelmdeckSim, PollTickIsSkippedWhileTheLinkIsBusy) {
  Connect();
  // An idle tick reads the six status bytes.
  w->StatusTimerTick();
  EXPECT_EQ(Heard("RS 5").filter(QRegularExpression("^RS [0-5]$")).size(), 6);
  EXPECT_EQ(w->SkippedPolls(), 0);

  // A tick in the middle of a waiting service's wait is skipped, whatever the tab rules say.
  sim->ClearReceived();
  sim->SetBusy(-1);
  bool ticked = false;
  int rsDuringTick = -1;
  QTimer::singleShot(30, [&] {
    w->TabChanging(kSimConnection);  // restarts the poll timer although the window is busy
    w->StatusTimerTick();
    ticked = true;
    rsDuringTick = int(Heard().filter(QRegularExpression("^RS [0125]$")).size());
    sim->SetBusy(0);
  });
  services->ButtonClick("btnLiftDown");
  EXPECT_TRUE(ticked);
  EXPECT_EQ(rsDuringTick, 0);
  EXPECT_EQ(w->SkippedPolls(), 1);
  // The service itself read the status after its wait.
  EXPECT_TRUE(Heard().contains("RS 5"));

  // A reply that someone else is waiting for (the parser is not idle) also skips the tick.
  w->QNC->nCrtState = psStatusByte;
  w->StatusTimerTick();
  EXPECT_EQ(w->SkippedPolls(), 2);
  w->QNC->nCrtState = 0;
}

// Online the window reads the status once a minute by itself. The poll's interval is shortened
// here (real time, which the simulator answers in too) to see two polls come and show what the
// controller says, without a click.
TEST_F(HelmdeckSim, TheStatusIsPolledEveryMinuteWhileConnected) {
  EXPECT_EQ(w->StatusPollMs(), 60000);
  Connect();
  ASSERT_TRUE(w->StatusPollRunning());
  EXPECT_EQ(w->StatusPollMs(), 60000);

  sim->SetStatusByte(0, 0x25);
  w->SetStatusPollMs(20);
  QElapsedTimer waited;
  waited.start();
  const auto polls = [&] { return sim->HeardLines().count(QStringLiteral("RS 5")); };
  while (polls() < 2 && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  w->SetStatusPollMs(THelmdeckLogic::nStatusPollMs);
  ASSERT_GE(polls(), 2) << sim->HeardLines().join(" | ").toStdString();
  EXPECT_EQ(Heard().mid(0, 6), QStringList({"RS 0", "RS 1", "RS 2", "RS 3", "RS 4", "RS 5"}));
  int shown = 0;
  for (int bit = 0; bit < 8; ++bit) shown |= w->View.StatusBits[0][size_t(bit)] ? 1 << bit : 0;
  EXPECT_EQ(shown, 0x25);
  EXPECT_EQ(w->SkippedPolls(), 0);
  EXPECT_TRUE(w->StatusPollRunning());
  EXPECT_EQ(w->StatusPollMs(), 60000);
}

TEST_F(HelmdeckSim, ServicesSendTheirCommands) {
  Connect();
  w->TabChanging(kSimServices);
  // Simple switches: no waiting.
  for (const char* b : {"btnHeaterOn", "btnHeaterOff", "btnN2On", "btnN2Off", "btnBetaOn",
                        "btnBetaOff", "btnSlowSpeed", "btnStopTurntable"})
    services->ButtonClick(b);
  EXPECT_EQ(Heard("MC"), (QStringList{"HA", "HD", "NO", "NC", "BI", "BC", "MO", "MC"}));
  EXPECT_EQ(w->View.sHints, "Sending: MC");

  // A waiting service: the command, the polls, then the status.
  sim->ClearReceived();
  services->ButtonClick("btnResetTurntable");
  QStringList heard = Heard("RS 5");
  ASSERT_FALSE(heard.isEmpty());
  EXPECT_EQ(heard.first(), "TR");
  EXPECT_TRUE(heard.contains("RS 3"));
  EXPECT_EQ(heard.mid(heard.size() - 6),
            (QStringList{"RS 0", "RS 1", "RS 2", "RS 3", "RS 4", "RS 5"}));
  EXPECT_TRUE(w->View.sHints.isEmpty());  // the status read found no codes
  EXPECT_FALSE(w->bBusy);

  // After an error code the wait is skipped.
  w->nErrorCode = 5;
  sim->ClearReceived();
  services->ButtonClick("btnNextPosition");
  services->ButtonClick("btnStopTurntable");
  EXPECT_EQ(Heard("MC"), (QStringList{"NP", "MC"}));
  w->nErrorCode = 0;

  // Set temperature and the classic head's LEDs.
  sim->ClearReceived();
  services->View.sSetTemp = "150";
  services->SetTemperatureGo();
  services->View.fPower = 45.5;
  services->IrOn();
  services->BlueOn();
  services->ClearTemperature();
  heard = Heard("HD");
  EXPECT_EQ(heard.first(), "ST 150");
  EXPECT_TRUE(heard.contains("IR SET 45.5"));
  const int irSet = int(heard.indexOf("IR SET 45.5"));
  EXPECT_EQ(heard.mid(irSet), (QStringList{"IR SET 45.5", "IR ON", "IR SET 45.5", "BD ON", "HD"}));
  EXPECT_TRUE(services->View.sSetTemp.isEmpty());
}

// A password sent through the window's helper never shows in the hint line.
TEST_F(HelmdeckSim, SendCommandMasksThePasswordInTheHints) {
  Connect();
  w->SendCommand("EP KORVEDT");
  EXPECT_EQ(w->View.sHints, "Sending: EP ********");
  w->SendCommand("EP");
  EXPECT_EQ(w->View.sHints, "Sending: EP");
}

TEST_F(HelmdeckSim, TemperaturesShowTheSecondReading) {
  Connect();
  sim->SetTemperature(0, 250);
  sim->SetTemperature(1, 21.6);  // the sample at room temperature stays there
  sim->SetTemperature(2, 21.6);
  services->ReadTemperatures();
  EXPECT_EQ(services->View.sTempPoint, "250");
  EXPECT_EQ(services->View.sTempSample, "22");
  EXPECT_EQ(services->View.sTempRoom, "22");
  EXPECT_EQ(Heard("RT 2"), (QStringList{"RT 0", "RT 0", "RT 1", "RT 1", "RT 2", "RT 2"}));
  EXPECT_TRUE(services->View.bReadTempEnabled);
  EXPECT_FALSE(w->bBusy);
}

TEST_F(HelmdeckSim, AutomatedHeadLightSourceAndMoves) {
  sim->SetParam(115, "1");
  w->ApplyHeadChoice(1);
  Connect();
  services->View.nLightSource = 0;
  services->View.bPulsing = true;
  services->View.fPower = 90;
  prompter.Answers = {mbNo};  // no safe filter move
  services->LightSourceOn();
  QStringList heard = Heard("LS B PON");
  EXPECT_EQ(heard, (QStringList{"IR SET 90.0", "SP 29 0 2.000E-004 5.000E-005 0.000E+000 2.000E-004",
                                "LS B PON"}));
  EXPECT_TRUE(prompter.Texts().filter("SPI communication error").isEmpty());

  // An answer to the pulse set-up whose values are not decimal digits ("$1D" is 29 in
  // hexadecimal) is a wrong answer: told, and the source is not switched to pulsed mode.
  TInjectReply inject(clock, *sim, [this] { return w->QNC && w->QNC->nCrtState == psMultiple; });
  for (const char* reply : {"$1D\r\n0\r\n1\r\n", "29 \r\n0\r\n1\r\n", "29\r\n0\r\n+1\r\n"}) {
    sim->ClearReceived();
    sim->SetNoReply(2);  // "IR SET" and the set-up's own answer are lost
    inject.reply = reply;
    prompter.Shown.clear();
    prompter.Answers = {mbNo};
    {
      TScopedClock scopedInject(&inject);
      services->LightSourceOn();
    }
    EXPECT_TRUE(inject.reply.isEmpty()) << reply;
    EXPECT_EQ(prompter.Texts().filter("SPI communication error").size(), 1) << reply;
    EXPECT_EQ(Heard().filter(QRegularExpression("^LS ")), QStringList{}) << reply;
  }
  sim->ClearReceived();
  sim->SetNoReply(2);
  inject.reply = "29\r\n0\r\n1\r\n";
  prompter.Shown.clear();
  prompter.Answers = {mbNo};
  {
    TScopedClock scopedInject(&inject);
    services->LightSourceOn();
  }
  EXPECT_TRUE(prompter.Texts().filter("SPI communication error").isEmpty());
  EXPECT_TRUE(Heard("LS B PON").contains("LS B PON"));

  // Milliseconds, CW and Cancel.
  sim->ClearReceived();
  services->View.nTimeUnit = 1;
  QString line;
  ASSERT_TRUE(services->PulseSetupLine(line));
  EXPECT_EQ(line, "SP 29 0 2.000E-001 5.000E-002 0.000E+000 2.000E-001");
  prompter.Answers = {mbCancel};
  services->LightSourceOn();
  services->View.bPulsing = false;
  services->View.nLightSource = 2;
  prompter.Answers = {mbYes};  // safe positions 2 and 3
  services->LightSourceOn();
  services->LightSourceOff();
  heard = Heard("LS E OFF");
  EXPECT_EQ(heard.filter(QRegularExpression("^(FS|IR|LS)")),
            (QStringList{"FS 1 2", "FS 2 3", "IR SET 90.0", "LS E ON", "LS E OFF"}));
  EXPECT_EQ(w->View.nFlt1Pos, 2);
  EXPECT_EQ(w->View.nFlt2Pos, 3);

  // Filter, detector and focus moves; an edited box is marked until its move.
  sim->ClearReceived();
  services->PositionEdited(0, 4);
  EXPECT_TRUE(w->View.bFlt1Edited);
  services->FilterMove(1);
  EXPECT_FALSE(w->View.bFlt1Edited);
  services->PositionEdited(2, 3);
  services->DetectorMove();
  services->PositionEdited(3, 12000);
  services->FocusMove();
  heard = Heard("SF 12000");
  EXPECT_EQ(heard.filter(QRegularExpression("^(FS|DU|SF)")),
            (QStringList{"FS 1 4", "DU 3", "SF 12000"}));
  EXPECT_FALSE(w->View.bFocusEdited);
  EXPECT_TRUE(w->View.bFltEnabled);
  EXPECT_TRUE(w->View.bFocusEnabled);
  EXPECT_FALSE(w->bBusy);
}

TEST_F(HelmdeckSim, CountLoopStartsAndStops) {
  Connect();
  w->TabChanging(kSimServices);
  sim->SetBackground(4321);
  services->View.nIntTime = 5;
  bool sawCounts = false;
  bool groupEnabledWhileCounting = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!services->View.sCounts.isEmpty() && !sawCounts) {
      sawCounts = true;
      groupEnabledWhileCounting = w->View.bPMTGroupEnabled && !w->View.bServiceGroupsEnabled;
      EXPECT_EQ(services->View.sPMTCaption, "Sto&p");
      services->PMTClick();  // Stop
      poll.stop();
    }
  });
  poll.start();
  services->PMTClick();  // Start: returns when the loop has ended
  EXPECT_TRUE(sawCounts);
  EXPECT_TRUE(groupEnabledWhileCounting);
  EXPECT_EQ(services->View.sPMTCaption, "S&tart");
  EXPECT_TRUE(services->View.sCounts.isEmpty());
  EXPECT_FALSE(w->QNC->bBreak);
  EXPECT_FALSE(w->bBusy);
  const QStringList heard = Heard("CA");
  ASSERT_FALSE(heard.isEmpty());
  EXPECT_EQ(heard.first(), "LV OFF");
  EXPECT_TRUE(heard.contains("SB   5"));
  EXPECT_TRUE(heard.contains("RB"));
  EXPECT_EQ(heard.count("CA"), 1);
}

TEST_F(HelmdeckSim, DialogueRouting) {
  Connect();
  sim->SetTemperature(2, 19);
  w->TabChanging(kSimDialogue);
  dialogue->sInput = "RT 2";
  dialogue->QNInputKeyDownn();
  EXPECT_TRUE(dialogue->sInput.isEmpty());
  EXPECT_EQ(dialogue->memInput, QStringList{"RT 2"});
  ASSERT_TRUE(RunUntil([&] { return w->memOutput.Count() > 0; }));
  EXPECT_EQ(w->memOutput.Lines, QStringList{"19"});
  // Empty lines send nothing.
  dialogue->sInput = "";
  dialogue->QNInputKeyDownn();
  EXPECT_EQ(dialogue->memInput.size(), 1);

  // Away from the dialogue the replies are not routed there.
  w->TabChanging(kSimServices);
  w->SendCommand("RT 2");
  Heard("RT 2");
  for (int i = 0; i < 20; ++i) Clock().Tick(50);
  EXPECT_EQ(w->memOutput.Lines, QStringList{"19"});

  dialogue->ClearScreens();
  EXPECT_TRUE(dialogue->memInput.isEmpty());
  EXPECT_EQ(w->memOutput.Count(), 0);
  EXPECT_TRUE(dialogue->bFocusInput);
}

TEST_F(HelmdeckSim, BadTypedValuesAreRefusedAndNothingIsSent) {
  Connect();
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* message;
  } cases[] = {
      {"set temperature not a number", [&] { services->View.sSetTemp = "abc"; services->SetTemperatureGo(); },
       "set temperature"},
      {"set temperature too high", [&] { services->View.sSetTemp = "701"; services->SetTemperatureGo(); },
       "set temperature"},
      {"set temperature with a line end", [&] { services->View.sSetTemp = "100\r\nHA"; services->SetTemperatureGo(); },
       "set temperature"},
      {"optical power", [&] { services->View.fPower = 0; services->IrOn(); }, "optical power"},
      {"pulse period", [&] {
         services->View.fPower = 90;
         services->View.bPulsing = true;
         services->View.sPeriod = "x";
         services->LightSourceOn();
       }, "pulse parameters"},
      {"free command with a line end", [&] {
         services->View.sCommand = "HA\r\nLO";
         services->SendFreeCommand();
         EXPECT_EQ(services->View.sCommand, "HA\r\nLO");  // a refused line stays for correction
       }, "line end"},
      {"dialogue line with a line end", [&] { dialogue->sInput = "RS 1\nRS 2"; dialogue->QNInputKeyDownn(); },
       "line end"},
      {"integration time", [&] { services->View.nIntTime = 0; services->PMTClick(); }, "integration time"},
      {"empty free command", [&] { services->View.sCommand = "  "; services->SendFreeCommand(); }, nullptr},
  };
  for (const Case& c : cases) {
    sim->ClearReceived();
    prompter.Shown.clear();
    c.act();
    if (c.message) {
      ASSERT_EQ(prompter.Shown.size(), 1) << c.name;
      EXPECT_TRUE(prompter.Shown[0].sText.contains(c.message, Qt::CaseInsensitive)) << c.name;
    } else {
      EXPECT_TRUE(prompter.Shown.isEmpty()) << c.name;
    }
    w->SendCommand("MC");  // a marker: everything sent before it has arrived with it
    EXPECT_EQ(Heard("MC"), QStringList{"MC"}) << c.name;
  }
}

TEST_F(HelmdeckSim, ResetLampTimeKeepsTheOtherLines) {
  const QByteArray before =
      "; Quenta command definitions\r\n[Settings]\r\nLamp=1234\r\nVersion=7\r\n\r\n[TL]\r\n"
      "TL=TL %d %d %d\r\n";
  TTempMachine::WriteFile(machine.ProgramDir() + "/TLQNLL.CMD", before);
  services->ResetLampTime();
  EXPECT_EQ(services->View.sLampTime, "0");
  QByteArray after = before;
  after.replace("Lamp=1234", "Lamp=0");
  EXPECT_EQ(TTempMachine::ReadFile(machine.ProgramDir() + "/TLQNLL.CMD"), after);
  EXPECT_TRUE(Heard().isEmpty());

  // No command file: reported, nothing created.
  QFile::remove(machine.ProgramDir() + "/TLQNLL.CMD");
  services->View.sLampTime = "5";
  services->ResetLampTime();
  EXPECT_TRUE(prompter.LastText().contains("tlqnll.cmd"));
  EXPECT_EQ(services->View.sLampTime, "5");
  EXPECT_FALSE(QFileInfo::exists(machine.ProgramDir() + "/tlqnll.cmd"));

  // A program folder that names the filesystem root is refused before any file is looked for.
  const QByteArray dir = qgetenv("HELMDECK_PROGRAM_DIR");
  qputenv("HELMDECK_PROGRAM_DIR", "/./");
  services->ResetLampTime();
  qputenv("HELMDECK_PROGRAM_DIR", dir);
  EXPECT_EQ(prompter.LastText(), "The folder HELMDECK_PROGRAM_DIR is empty or the filesystem root: set it to "
                                 "a folder.\r\nThe lamp time was not reset.");
  EXPECT_EQ(services->View.sLampTime, "5");
}

// A full disk: the command file stays byte for byte, the failure names the system's reason and
// the lamp time shown is not reset.
TEST_F(HelmdeckSim, ResetLampTimeOnAFullDiskKeepsTheCommandFile) {
  TFullDisk disk;
  if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
  disk.PointVariable("HELMDECK_PROGRAM_DIR", "program");
  QByteArray before = "[Settings]\r\nLamp=1234\r\n";
  for (int i = 0; i < 200; ++i) before += "[S" + QByteArray::number(i) + "]\r\nL1=LINE " + QByteArray::number(i) + "\r\n";
  const QString path = disk.Path("program/TLQNLL.CMD");
  TTempMachine::WriteFile(path, before);
  disk.Fill();
  services->View.sLampTime = "1234";
  services->ResetLampTime();
  EXPECT_EQ(prompter.LastText(), path + " cannot be written (" + QString::fromLocal8Bit(std::strerror(ENOSPC)) +
                                     ").\r\nThe lamp time was not reset.");
  EXPECT_EQ(services->View.sLampTime, "1234");
  EXPECT_EQ(TTempMachine::ReadFile(path), before);
}

TEST_F(HelmdeckSim, ClosingWhileOnlineDisconnectsAndWritesTheLog) {
  const QString path = machine.Path("close.txt");
  w->SetLogChecked(true);
  prompter.FileAnswers = {path};
  Connect();
  w->Close();
  EXPECT_FALSE(w->bOnline);
  EXPECT_EQ(w->QNC, nullptr);
  // The link is gone with the window: wait for the line itself.
  EXPECT_TRUE(sim->WaitForLine("CA", 10000));
  EXPECT_TRUE(TTempMachine::ReadFile(path).contains("Tx: CA"));
}

#else

TEST(HelmdeckSim, NeedsTheSimulatedController) { GTEST_SKIP() << "quenta-sim not built"; }

#endif
