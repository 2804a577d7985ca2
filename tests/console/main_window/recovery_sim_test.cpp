// The main window against a simulated controller that stops answering or vanishes: every query
// that gives up (the status read after its five re-sends, a temperature, the automated head's
// pulse set-up, a driver-board transaction, the board's identity at connect, the password check)
// is told once, the panel shows that the controller does not answer, and the next status read is
// sent and shown; a vanished device takes the window offline.
//
// The test clock waits for the line (the simulator fixture): while the controller is silent, or
// drops the line it got, nothing is on its way and the clock runs through the time-outs.
#include <gtest/gtest.h>

#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/basic_cal_logic.h"
#include "console/tabs/dead_time_logic.h"
#include "console/tabs/pulse_logic.h"
#include "console/tabs/vusk_driver_logic.h"
#include "console/tabs/reader_settings_logic.h"
#include "console/tabs/services_logic.h"
#include "link/privileged_mode.h"
#include "quenta-sim/quenta_sim.h"
#include "support/console_fixture.h"

namespace {

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

// Outside a run the text names the question whose operation stopped.
QString FiveResends(const char* command) {
  return QStringLiteral("Failed to get response to %1 after 5 attempts. Operation stopped.")
      .arg(QLatin1String(command));
}

QString Told(const QString& linkText) {
  return linkText + QStringLiteral("\r\n") + QString::fromUtf8(HelmdeckText::NoAnswerAdvice);
}

class Recovery : public TConsoleSimTest {
protected:
  Recovery() {
    SimOptions.bPaceOutput = true;
    bQueuedPasswords = true;
  }
  void MakeTabs() override {
    services = std::make_unique<TServicesLogic>(*w);
    settings = std::make_unique<TReaderSettingsLogic>(*w);
    basic = std::make_unique<TBasicCalLogic>(*w);
    pulse = std::make_unique<TPulseOptionLogic>(*w, *settings);
    dead = std::make_unique<TDeadTimeLogic>(*w);
    driver = std::make_unique<TVuskDriverLogic>(*w);
  }
  void FreeTabs() override {
    driver.reset();
    dead.reset();
    pulse.reset();
    basic.reset();
    settings.reset();
    services.reset();
  }
  void ClearReceived() { sim->ClearReceived(); }
  // While the controller is silent: the lines it got since the last clear, once everything the
  // console wrote has arrived.
  QStringList SilentLines() {
    EXPECT_TRUE(sim->Faults().bSilent);
    EXPECT_TRUE(Settle());
    return sim->ReceivedLines();
  }
  // The controller drops the next line that starts with `mnemonic` (no reply, no effect).
  void DropNext(const QString& mnemonic) {
    quenta::TFaults f;
    f.sOnlyFor = mnemonic.section(' ', 0, 0);
    f.nNoReply = 1;
    sim->SetFaults(f);
  }
  // Silence on: nothing is on its way from the controller. Off: what the console sent meanwhile
  // has arrived (and was ignored).
  void Silence(bool on) {
    if (on) {
      ASSERT_TRUE(Settle() && sim->WaitIdle(10000));
    }
    if (!on) SilentLines();
    sim->SetSilent(on);
  }
  // A normal status read: status byte 0 as set here shows in its check boxes and the panel
  // shows the controller connected.
  void ExpectNormalStatusRead() {
    sim->SetFaults({});
    sim->SetStatusByte(0, 5);  // turntable running, on position 1
    ClearReceived();
    const qsizetype told = prompter.Shown.size();
    w->StatusTimerTick();
    EXPECT_EQ(prompter.Shown.size(), told) << prompter.Texts().join(" | ").toStdString();
    EXPECT_EQ(w->View.sStatus, "Quenta Status: Connected");
    const auto& bits = w->View.StatusBits[0];
    EXPECT_TRUE(bits[0]);
    EXPECT_FALSE(bits[1]);
    EXPECT_TRUE(bits[2]);
    EXPECT_EQ(Heard(), QStringList({"RS 0", "RS 1", "RS 2", "RS 3", "RS 4", "RS 5"}));
  }
  void ExpectRecovered() {
    EXPECT_FALSE(w->QNC->bBreak);
    EXPECT_FALSE(w->QNC->bFatalError);
    EXPECT_FALSE(w->QNC->bNoAnswer);
    EXPECT_EQ(w->QNC->nCrtState, 0);
    EXPECT_FALSE(w->bBusy);
    EXPECT_TRUE(w->bOnline);
    EXPECT_EQ(w->View.sStatus, "Quenta Status: No Response");
  }
  std::unique_ptr<TServicesLogic> services;
  std::unique_ptr<TReaderSettingsLogic> settings;
  std::unique_ptr<TBasicCalLogic> basic;
  std::unique_ptr<TPulseOptionLogic> pulse;
  std::unique_ptr<TDeadTimeLogic> dead;
  std::unique_ptr<TVuskDriverLogic> driver;
};

}  // namespace

TEST_F(Recovery, StatusPollAfterFiveResendsIsToldOnceAndTheNextPollReads) {
  Connect();
  Silence(true);
  const qint64 before = clock.NowMs();
  w->StatusTimerTick();
  EXPECT_GE(clock.NowMs() - before, 60000);  // five re-sends of "RS 0", 10 s each
  EXPECT_EQ(prompter.Texts(), QStringList{Told(FiveResends("RS 0"))});
  ExpectRecovered();

  // Later polls against the still silent controller are sent, and say nothing more.
  ClearReceived();
  w->StatusTimerTick();
  EXPECT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(SilentLines().value(0), "RS 0");
  ExpectRecovered();
  // The user's "Update Status" is told.
  w->UpdateStatusClick();
  EXPECT_EQ(prompter.Texts(), QStringList({Told(FiveResends("RS 0")), Told(FiveResends("RS 0"))}));

  Silence(false);
  ExpectNormalStatusRead();
  // Once it answered, the next silence is told by the poll again.
  Silence(true);
  w->StatusTimerTick();
  EXPECT_EQ(prompter.Shown.size(), 3);
}

TEST_F(Recovery, TemperatureReadEndsAtTheFirstMissingReplyAndWorksAgain) {
  Connect();
  Silence(true);
  services->ReadTemperatures();
  EXPECT_EQ(prompter.Texts(), QStringList{Told("No response from Quenta to RT 0 within 10 s")});
  // The operation ended at its first query.
  EXPECT_EQ(SilentLines(), QStringList{"RT 0"});
  ExpectRecovered();
  EXPECT_TRUE(services->View.bReadTempEnabled);
  EXPECT_TRUE(services->View.sTempRoom.isEmpty());

  Silence(false);
  sim->SetTemperature(0, 40);
  sim->SetTemperature(2, 21.6);
  sim->SetTemperature(1, 21.6);
  services->ReadTemperatures();
  EXPECT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(services->View.sTempPoint, "40");
  EXPECT_EQ(services->View.sTempSample, "22");
  EXPECT_EQ(services->View.sTempRoom, "22");
  ExpectNormalStatusRead();
}

TEST_F(Recovery, AutomatedHeadPulseSetUpWithoutAnswer) {
  Config.nHeadType = 1;
  sim->SetParam(115, "1");
  Connect();
  ASSERT_EQ(w->View.nHeadChoice, 1);
  services->View.bPulsing = true;
  prompter.Answers = {mbNo};  // no move to the safe filter positions
  DropNext("SP 29");
  services->LightSourceOn();
  ASSERT_TRUE(Settle());
  // The source is not switched to pulsed mode without its pulse set-up.
  const QStringList heard = sim->ReceivedLines();
  ASSERT_EQ(heard.size(), 2) << heard.join(" | ").toStdString();
  EXPECT_EQ(heard[0], "IR SET 90.0");
  EXPECT_TRUE(heard[1].startsWith("SP 29 0 "));
  ASSERT_EQ(prompter.Shown.size(), 2);
  EXPECT_TRUE(prompter.Shown[0].sText.startsWith("Do you want to go to safe filter position?"));
  // The source is held, and named as not sent.
  EXPECT_EQ(prompter.Shown[1].sText,
            Told("No response from Quenta to " + heard[1] +
                 " within 10 s\r\nThe operation stopped there; not sent: LS B PON."));
  ExpectRecovered();
  ExpectNormalStatusRead();

  // A set-up the board refuses is an error too: the source is not switched to pulsed mode.
  ClearReceived();
  prompter.Shown.clear();
  prompter.Answers = {mbNo};
  sim->FailBoardCommand(29);
  services->LightSourceOn();
  ASSERT_TRUE(Settle());
  const QStringList refused = sim->ReceivedLines();
  ASSERT_EQ(refused.size(), 2) << refused.join(" | ").toStdString();
  EXPECT_EQ(refused[0], "IR SET 90.0");
  EXPECT_TRUE(refused[1].startsWith("SP 29 0 "));
  EXPECT_EQ(prompter.LastText(), "SPI communication error");
}

// Every operation that sends several lines stops at the first line that got no answer: after it
// only the lines that make the reader safe go out, and the message says which of the
// operation's own lines were not sent.
TEST_F(Recovery, AnOperationStopsAtItsFirstUnansweredLine) {
  const auto lose = [&](const char* mnemonic, int n) {
    return [this, mnemonic, n] {
      quenta::TFaults f;
      f.sOnlyFor = mnemonic;
      f.nNoReply = n;
      sim->SetFaults(f);
    };
  };
  QMetaObject::Connection hook;
  qsizetype silentFrom = 0;  // the lines the controller had got when it fell silent
  // The controller falls silent when the window shows `hint` for the `n`th time (just before the
  // line goes out; the lines before it have been answered, so they have arrived).
  const auto silenceAt = [&](const char* hint, int n) {
    return [this, &hook, &silentFrom, hint, n] {
      hook = QObject::connect(w.get(), &THelmdeckLogic::Changed, [this, &silentFrom, hint, n, seen = 0]() mutable {
        if (w->View.sHints == QLatin1String(hint) && ++seen == n) {
          silentFrom = sim->ReceivedLines().size();
          sim->SetSilent(true);
        }
      });
    };
  };
  struct TCase {
    const char* sName;
    int nHeadType;
    const char* sMnemonic;        // the unanswered line: the first of these after the fault
    std::function<void()> Fault;  // the controller stops answering
    std::function<void()> Operation;
    // Every line the controller got after the unanswered one, less the link's own status reads
    // ("RS", its attempts to get the same answer).
    QStringList After;
    // The lines the message names as not sent (not looked at when not given).
    std::optional<QStringList> NotSent = std::nullopt;
    // The automated head with filter changers: the neutral density filter at lower position 3,
    // the upper changer empty.
    bool bFltChanger = false;
  };
  const std::vector<TCase> cases = {
      {"pulsed light source of the automated head", 1, "SP", lose("SP", 1),
       [&] {
         services->View.bPulsing = true;
         prompter.Answers = {mbNo};
         services->LightSourceOn();
       },
       {}, QStringList{"LS B PON"}},
      // The lower safe filter does not answer: the upper one, the power, the pulse set-up and the
      // source itself are held.
      {"pulsed light source after the safe filters", 1, "FS", silenceAt("Sending: FS 1 2", 1),
       [&] {
         Config.nSafeFlt1Pos = 2;
         Config.nSafeFlt2Pos = 3;
         services->View.bPulsing = true;
         prompter.Answers = {mbYes};
         services->LightSourceOn();
       },
       {},
       QStringList{"FS 2 3", "IR SET 90.0", "SP 29 0 2.000E-004 5.000E-005 0.000E+000 2.000E-004",
                   "LS B PON"}},
      // The demo reader's configuration: the measurement begins with the filter moves.
      {"dead-time measurement with filter changers, a filter move", 1, "FS",
       silenceAt("Sending: FS 1 3", 1),
       [&] {
         const QByteArray before = FileBytes(w->DTfilename);
         dead->StartClick();
         EXPECT_EQ(FileBytes(w->DTfilename), before);
       },
       {}, QStringList{"FS 2 4"}, true},
      // The completion poll after the turntable reset gets no reply, five re-sends included.
      {"dead-time measurement, turntable reset", 0, "TR", silenceAt("Sending: TR", 1),
       [&] {
         prompter.Answers = {mbYes};
         const QByteArray before = FileBytes(w->DTfilename);
         dead->StartClick();
         // The last measurement's file stays as it was.
         EXPECT_EQ(FileBytes(w->DTfilename), before);
       },
       {"BD OFF", "LD"}, QStringList{}},
      // The lift's line is one of the reader's safe lines: it still goes out.
      {"dead-time measurement, a count", 0, "RB", lose("RB", 1),
       [&] {
         prompter.Answers = {mbYes};
         dead->StartClick();
       },
       {"BD OFF", "LD"}, QStringList{}},
      {"pulse calibration, a board poll", 0, "SP",
       [&, silence = silenceAt("Sending: SP8", 2)] {
         sim->SetPulseCalibrationSeconds(100000);
         silence();
       },
       [&] {
         Passwords = {"KORVEDT"};
         pulse->CalibrationClick();
       },
       {"EP"}},
      {"driver board regulation, privileged mode", 1, "EP", silenceAt("Sending: EP ********", 1),
       [&] {
         basic->View.sP = basic->View.sI = basic->View.sD = "1";
         basic->View.sRegStart = basic->View.sRegTres = "1";
         basic->WriteRegulationClick();
       },
       {"EP"}},
      {"LED power calibration store, privileged mode", 1, "EP", silenceAt("Sending: EP ********", 1),
       [&] { driver->StoreCalibrationClick(); }, {"EP"}},
      {"photomultiplier counts", 0, "RB", lose("RB", 1), [&] { services->PMTClick(); }, {"CA"},
       QStringList{}},
      // The status read after the wait is the link's own: not named among the lines not sent.
      {"waiting service, lift up", 0, "LU", silenceAt("Sending: LU", 1),
       [&] { services->ButtonClick("btnLiftUp"); }, {}, QStringList{}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.sName);
    Config.bFltChanger = c.bFltChanger;
    for (int i = 1; i <= 4; ++i) {
      Config.unFlt1ID[i] = i == 3 ? 3 : 0;
      Config.unFlt2ID[i] = 0;
    }
    Config.nHeadType = c.nHeadType;
    sim->SetParam(115, c.nHeadType == 1 ? "1" : "0");
    if (w->bOnline) w->LoginClick();
    Connect();
    if (HasFatalFailure()) return;
    silentFrom = 0;
    c.Fault();
    c.Operation();
    QObject::disconnect(hook);
    ASSERT_TRUE(Settle());
    const QStringList heard = sim->ReceivedLines();
    qsizetype cut = -1;
    for (qsizetype i = silentFrom; i < heard.size() && cut < 0; ++i)
      if (heard[i].section(' ', 0, 0) == QLatin1String(c.sMnemonic)) cut = i;
    ASSERT_GE(cut, 0) << heard.join(" | ").toStdString();
    QStringList after;
    for (const QString& l : heard.mid(cut + 1))
      if (!l.startsWith(QLatin1String("RS "))) after << l;
    EXPECT_EQ(after, c.After) << heard.join(" | ").toStdString();
    // Told once.
    const QStringList told = prompter.Texts().filter(QString::fromUtf8(HelmdeckText::NoAnswerAdvice));
    ASSERT_EQ(told.size(), 1) << prompter.Texts().join(" | ").toStdString();
    EXPECT_TRUE(told[0].startsWith("No response from Quenta to ") ||
                (told[0].startsWith("Failed to get response to ") &&
                 told[0].contains(" after 5 attempts. Operation stopped.")))
        << told[0].toStdString();
    if (c.NotSent) {
      const QString list = c.NotSent->isEmpty()
                               ? QString()
                               : "\r\nThe operation stopped there; not sent: " +
                                     c.NotSent->join(", ") + ".";
      EXPECT_TRUE(told[0].endsWith(list + "\r\n" + QString::fromUtf8(HelmdeckText::NoAnswerAdvice)))
          << told[0].toStdString();
      if (c.NotSent->isEmpty()) {
        EXPECT_FALSE(told[0].contains("not sent")) << told[0].toStdString();
      }
    }
    ExpectRecovered();
    sim->SetFaults({});
  }
}

// The panel says "No Response" only until an operation gets its answer.
TEST_F(Recovery, AnAnsweredActionClearsNoResponse) {
  Connect();
  Silence(true);
  services->ReadTemperatures();
  EXPECT_EQ(w->View.sStatus, "Quenta Status: No Response");
  Silence(false);
  sim->SetTemperature(0, 40);
  services->ReadTemperatures();
  EXPECT_EQ(services->View.sTempPoint, "40");
  EXPECT_EQ(w->View.sStatus, "Quenta Status: Connected");
  // An action that got no answer leaves it as it is.
  Silence(true);
  services->ReadTemperatures();
  EXPECT_EQ(w->View.sStatus, "Quenta Status: No Response");
  Silence(false);
  services->Switch("HD");  // a switch gets no reply: nothing says the controller answers
  EXPECT_EQ(w->View.sStatus, "Quenta Status: No Response");
}

TEST_F(Recovery, DriverBoardTransactionWithoutAnswer) {
  Config.nHeadType = 1;
  sim->SetParam(115, "1");
  Connect();
  DropNext("SP 19 0");
  basic->ReadFeedbackClick();
  EXPECT_EQ(prompter.Texts(), QStringList({"SPI communication error",
                                           Told("No response from Quenta to SP 19 0 within 10 s")}));
  EXPECT_TRUE(basic->View.sMaxV_FB.isEmpty());
  ExpectRecovered();
  ExpectNormalStatusRead();
  // The same read again gets the board's values (the simulator's defaults).
  basic->ReadFeedbackClick();
  EXPECT_EQ(basic->View.sMaxV_FB, "50000");
  EXPECT_EQ(basic->View.sAbsMaxV_led, "60000");
  EXPECT_EQ(basic->View.sAbsMaxV_cur, "40000");
}

TEST_F(Recovery, BoardIdentityThatDoesNotComeAtConnect) {
  Config.nHeadType = 1;
  sim->SetParam(115, "1");
  DropNext("SP 32");
  prompter.Shown.clear();
  w->LoginClick();
  ASSERT_TRUE(w->bOnline);
  // The board's silence is the information of the identification, not a deaf link.
  EXPECT_EQ(prompter.Texts(),
            QStringList({"SPI communication error", "Cannot read VUSK driver board info"}));
  EXPECT_EQ(w->View.sStatus, "Quenta Status: Connected");
  EXPECT_TRUE(w->View.bGrpVUSKinfoVisible);
  EXPECT_FALSE(w->QNC->bBreak);
  EXPECT_FALSE(w->QNC->bNoAnswer);
  prompter.Shown.clear();
  ExpectNormalStatusRead();
}

TEST_F(Recovery, PasswordCheckThatGetsNoStatusIsNotARefusal) {
  Connect();
  Passwords = {"KORVEDT"};
  Silence(true);
  settings->SendClick();
  EXPECT_EQ(prompter.Texts(), QStringList{Told(FiveResends("RS 4"))});
  EXPECT_TRUE(settings->View.bSendEnabled);
  ASSERT_TRUE(Settle());
  for (const QString& l : sim->ReceivedLines()) EXPECT_FALSE(l.startsWith("SA ")) << l.toStdString();
  ExpectRecovered();
  Silence(false);
  ExpectNormalStatusRead();
}

TEST_F(Recovery, InsideASequenceRunTheFatalErrorIsLeftToTheRun) {
  Connect();
  w->QNC->RunSettings.bSequenceRunning = true;
  Silence(true);
  services->ReadTemperatures();
  EXPECT_TRUE(prompter.Shown.isEmpty());
  EXPECT_TRUE(w->QNC->bBreak);
  EXPECT_TRUE(w->QNC->bFatalError);
  EXPECT_EQ(w->QNC->FatalErrorString, "No response from Quenta to RT 0 within 10 s");
  EXPECT_EQ(w->View.sStatus, "Quenta Status: Connected");
}

TEST_F(Recovery, VanishedDeviceTakesTheWindowOffline) {
  Connect();
  sim->Vanish();
  ASSERT_TRUE(RunUntil([&] { return !w->bOnline; }));
  const auto expectOffline = [&] {
    const THelmdeckView& v = w->View;
    EXPECT_EQ(v.sStatus, "Quenta Status: Not Connected");
    EXPECT_EQ(v.sLoginCaption, "&Connect to Quenta");
    EXPECT_TRUE(v.bLoginEnabled);
    EXPECT_TRUE(v.bComPortEnabled);
    EXPECT_TRUE(v.bLogEnabled);
    EXPECT_FALSE(v.bUploadEnabled);
    EXPECT_FALSE(v.bUpdateStatusEnabled);
    EXPECT_FALSE(w->StatusPollRunning());
    EXPECT_FALSE(w->bBusy);
    ASSERT_EQ(prompter.Shown.size(), 1);
    EXPECT_TRUE(prompter.LastText().startsWith("Connection to the Quenta lost (COM3: "));
  };
  expectOffline();

  // Back again, then gone in the middle of a waiting service.
  ASSERT_TRUE(sim->Reappear());
  ports.Map(3, sim->PortPath());
  sim->SetListenBaud(57600);
  Connect();
  sim->SetBusy(-1);
  QTimer::singleShot(300, [&] { sim->Vanish(); });
  services->ButtonClick("btnLiftUp");
  ASSERT_FALSE(w->bOnline);
  expectOffline();

  sim->SetBusy(0);
  ASSERT_TRUE(sim->Reappear());
  ports.Map(3, sim->PortPath());
  sim->SetListenBaud(57600);
  Connect();
  ExpectNormalStatusRead();
}

// ---- The password check ----------------------------------------------------------------------

TEST_F(Recovery, StaleErrorCodeDoesNotCountAgainstThePassword) {
  Connect();
  sim->SetErrorCode(112);  // left from an earlier command, cleared when read
  Passwords = {"KORVEDT"};
  settings->SendClick();
  for (const QString& t : prompter.Texts()) EXPECT_NE(t, "Invalid password");
  EXPECT_TRUE(settings->View.bSendEnabled);
  const QStringList heard = Heard("EP");
  // The codes are read (and so cleared) before the password goes.
  ASSERT_GE(heard.size(), 5);
  EXPECT_EQ(heard.mid(0, 5), QStringList({"RS 4", "RS 5", "EP KORVEDT", "RS 4", "RS 5"}));
  EXPECT_TRUE(heard.contains("WP"));
  EXPECT_EQ(sim->WriteCount(), 1);
  // Said in the minor errors (and the communication log).
  ASSERT_FALSE(w->QNC->strsMinorErrors.isEmpty());
  EXPECT_TRUE(w->QNC->strsMinorErrors.last().endsWith(
      "The error code 112 (Invalid command parameter value) of an earlier command was cleared "
      "before the password was sent."));
  // A wrong password is still refused.
  Passwords = {"wrong"};
  settings->SendClick();
  EXPECT_EQ(prompter.LastText(), "Invalid password");
  EXPECT_FALSE(settings->View.bSendEnabled);
}

// The empty password goes as "EP " with nothing after it; this controller's is not empty.
TEST_F(Recovery, EmptyPasswordIsSentAndRefusedByTheController) {
  Connect();
  Passwords = {""};
  settings->SendClick();
  EXPECT_EQ(prompter.Texts(), QStringList{"Invalid password"});
  EXPECT_FALSE(settings->View.bSendEnabled);
  QStringList ep;
  for (const QString& l : Heard())
    if (l.startsWith("EP")) ep << l;
  EXPECT_EQ(ep, (QStringList{"EP ", "EP"}));
}

#else
TEST(Recovery, NeedsTheSimulator) { GTEST_SKIP() << "quenta-sim not built"; }
#endif
