// The reader settings, pulse option and linearisation tabs: reading the system parameters on both
// sides of each revision gate and writing them back in the privileged mode (closed with "EP"),
// refused values and passwords, the pulse check and repair, the "PC" command, the gate delays,
// the pulse board's calibration and versions, and the linearisation grid.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "platform/numfmt.h"
#include "support/test_support.h"

// Pulse rules need no controller.
#include "console/tabs/pulse_logic.h"

namespace {

struct TPulseCase {
  float on;
  int onExp;
  float off;
  int offExp;
  bool invalid;
  // After the repair (when invalid).
  float repOn;
  int repOnExp;
  float repOff;
  int repOffExp;
};

}  // namespace

TEST(PulseRules, CheckAndRepair) {
  const TPulseCase cases[] = {
      // Off 0.5 s is the longer one; with the on exponent -3 the limit is 0.65 s.
      {1.0f, -3, 5.0f, -1, false, 0, 0, 0, 0},
      // On 20 ms with an off exponent of -6: limit 13 ms; repaired to 1.3 x 10^-2.
      {2.0f, -2, 7.0f, -6, true, 1.3f, -2, 7.0f, -6},
      // On 100 ns: below 200 ns; repaired to 0.2 x 10^-6. The longer pulse is written again
      // in its normal form (0.3 x 10^-3 becomes 3.0 x 10^-4).
      {0.1f, -6, 0.3f, -3, true, 0.2f, -6, 3.0f, -4},
      // Off 300 ns: below 600 ns; the longer (on, 5 µs) keeps its length.
      {5.0f, -6, 0.3f, -6, true, 5.0f, -6, 0.6f, -6},
      // The on pulse just at its limit 65 ms with the off exponent -5: valid.
      {6.5f, -2, 1.0f, -5, false, 0, 0, 0, 0},
      {6.6f, -2, 1.0f, -5, true, 6.5f, -2, 1.0f, -5},
      // Off 0.9 s with the on exponent -4: limit 0.65 s.
      {1.0f, -4, 9.0f, -1, true, 1.0f, -4, 6.5f, -1},
      // Exponents -2 .. 1 of the shorter pulse set no limit.
      {9.9f, 1, 1.0f, -2, false, 0, 0, 0, 0},
      // On 0.5 µs with off 0.3 µs: both repaired; the on pulse keeps exponent -6.
      {0.5f, -6, 0.3f, -6, true, 0.5f, -6, 0.6f, -6},
      // Both too short, the off pulse the longer: both raised to their least lengths, 200 and
      // 600 ns (the off pulse is not written back as its old 300 ns).
      {0.1f, -6, 0.3f, -6, true, 0.2f, -6, 0.6f, -6},
      // An exponent outside -6 .. 1 is invalid.
      {1.0f, -7, 1.0f, -3, true, 0, 0, 0, 0},
  };
  for (const TPulseCase& c : cases) {
    TPulseParams p{c.on, c.onExp, c.off, c.offExp};
    const std::string name = std::to_string(c.on) + "e" + std::to_string(c.onExp) + " / " +
                             std::to_string(c.off) + "e" + std::to_string(c.offExp);
    EXPECT_EQ(p.Invalid(), c.invalid) << name;
    if (!c.invalid || c.repOnExp == 0) continue;
    p.Repair();
    EXPECT_NEAR(p.fOnTime, c.repOn, 1e-6) << name;
    EXPECT_EQ(p.nOnExponent, c.repOnExp) << name;
    EXPECT_NEAR(p.fOffTime, c.repOff, 1e-6) << name;
    EXPECT_EQ(p.nOffExponent, c.repOffExp) << name;
    // What the repair produced is not flagged again.
    EXPECT_FALSE(p.Invalid()) << name;
  }
}

TEST(PulseRules, RepairedLimitsAreNotFlaggedAgain) {
  // Every limit reached from far above and the shorter pulse at every exponent.
  for (int otherExp = -6; otherExp <= -3; ++otherExp) {
    for (int e = -4; e <= 1; ++e) {
      TPulseParams p{9.9f, e, 1.0f, otherExp};
      if (!p.Invalid()) continue;
      p.Repair();
      EXPECT_FALSE(p.Invalid()) << otherExp << " " << e;
      TPulseParams q{1.0f, otherExp, 9.9f, e};
      q.Repair();
      EXPECT_FALSE(q.Invalid()) << otherExp << " " << e;
    }
  }
}

TEST(PulseRules, GateDelayLists) {
  EXPECT_EQ(OffGateDelayItems(), (QStringList{"0.0", "0.1", "0.4", "0.7"}));
  EXPECT_EQ(OnGateDelayItems(0), (QStringList{"1.3", "1.9", "3.2", "5.7"}));
  EXPECT_EQ(OnGateDelayItems(3), (QStringList{"0.6", "1.2", "2.5", "5.0"}));
}

#if HELMDECK_HAVE_QUENTA_SIM

#include "console/tabs/service_tabs_fixture.h"

namespace {

// The "SA" lines the tab writes for the simulator's values at a revision.
QStringList ExpectedSaLines(int major, int minor, bool newReader) {
  const auto from = [&](int a, int b) { return major > a || (major == a && minor >= b); };
  QStringList l = {"SA 1 100", "SA 2 30", "SA 3 20", "SA 4 50", "SA 5 500", "SA 6 1100",
                   "SA 7 700", "SA 8 10",  "SA 9 60", "SA 10 36", "SA 11 1", newReader ? "SA 12 1" : "SA 12 0",
                   "SA 13 300", "SA 14 90", "SA 15 1", "SA 16 0",
                   newReader ? "SA 17 1" : "SA 17 0", "SA 18 500", "SA 39 2158", "SA 40 2158",
                   "SA 41 12000", "SA 42 12000"};
  // Below 3.07 the box keeps its design value.
  l << (from(3, 7) ? "SA 56 16" : "SA 56 35.55");
  if (from(3, 16)) l << "SA 66 0";
  if (from(3, 18)) l << "SA 88 1";
  if (from(3, 30)) l << "SA 114 3000" << "SA 113 40000";
  l << (from(4, 0) ? "SA 115 1" : "SA 115 0");
  return l;
}

}  // namespace

TEST_F(ServiceTabs, ReadAndWriteSettingsOnBothSidesOfEveryGate) {
  struct Case {
    int major, minor;
    bool newReader;
  } cases[] = {{3, 6, true},  {3, 7, false}, {3, 15, true}, {3, 16, true}, {3, 17, true},
               {3, 18, true}, {3, 29, true}, {3, 30, true}, {3, 99, true}, {4, 0, true},
               {4, 51, false}};
  for (const Case& c : cases) {
    const std::string rev = std::to_string(c.major) + "." + std::to_string(c.minor);
    const auto from = [&](int a, int b) { return c.major > a || (c.major == a && c.minor >= b); };
    sim->SetRevision(c.major, c.minor);
    sim->SetParam(7, "600");  // any value but 500 selects "700°C"
    sim->SetParam(10, "36");
    sim->SetParam(12, c.newReader ? "1" : "0");
    sim->SetParam(17, "1");
    sim->SetParam(18, "500");
    sim->SetParam(56, "16");
    sim->SetParam(66, "0");
    sim->SetParam(88, "1");
    sim->SetParam(113, "40000");
    sim->SetParam(114, "3000");
    sim->SetParam(115, "1");
    // The tab's state of the previous case goes: a fresh tab for each revision.
    pulse.reset();
    lin.reset();
    settings = std::make_unique<TReaderSettingsLogic>(*w);
    Config.nHeadType = 0;
    LogIn();
    const auto& p = settings->View.Params;
    EXPECT_EQ(p.at(1).sText, "100") << rev;
    EXPECT_EQ(p.at(7).nIndex, 1) << rev;
    EXPECT_EQ(p.at(10).nIndex, 1) << rev;
    EXPECT_EQ(p.at(18).sText, "500") << rev;
    EXPECT_EQ(p.at(56).bVisible, from(3, 7)) << rev;
    EXPECT_EQ(p.at(56).sText, from(3, 7) ? "16.00" : "35.55") << rev;
    EXPECT_EQ(p.at(88).bVisible, from(3, 18)) << rev;
    // Below 3.16 the check-diode box keeps its design state (visible, ticked).
    EXPECT_TRUE(p.at(66).bVisible) << rev;
    EXPECT_EQ(p.at(66).bChecked, !from(3, 16)) << rev;
    EXPECT_EQ(p.at(113).sText, from(3, 30) ? "40000" : "65535") << rev;
    EXPECT_EQ(p.at(115).bVisible, from(4, 0)) << rev;
    EXPECT_EQ(p.at(115).nIndex, from(4, 0) ? 1 : 0) << rev;
    EXPECT_EQ(int(Config.nHeadType), from(4, 0) ? 1 : 0) << rev;
    EXPECT_EQ(p.at(17).bVisible, c.newReader) << rev;
    EXPECT_EQ(p.at(17).nIndex, c.newReader ? 1 : 0) << rev;
    EXPECT_EQ(w->QNC->nSystem, 1234) << "the instrument number stays " << rev;
    EXPECT_TRUE(w->View.sHints.isEmpty()) << rev;
    EXPECT_FALSE(w->View.bWaitCursor) << rev;

    // Back to the controller: "EP", the "SA" lines, "WP", "EP".
    for (int n : {1, 10, 56}) sim->SetParam(n, "0");
    sim->ClearReceived();
    const int writes = sim->WriteCount();
    Passwords = {"KORVEDT"};
    settings->SendClick();
    QStringList expected = QStringList{"EP KORVEDT"} + ExpectedSaLines(c.major, c.minor, c.newReader);
    expected << "WP" << "EP";
    EXPECT_EQ(Heard("EP"), expected) << rev;
    EXPECT_EQ(sim->WriteCount(), writes + 1) << rev;
    EXPECT_EQ(sim->StoredParam(1), "100") << rev;
    EXPECT_EQ(sim->StoredParam(10), "36") << rev;
    if (from(3, 7)) {
      EXPECT_EQ(sim->StoredParam(56), "16") << rev;
    }
    EXPECT_FALSE(sim->Privileged()) << rev;
    EXPECT_TRUE(settings->View.bSendEnabled) << rev;
    EXPECT_TRUE(prompter.Shown.isEmpty()) << prompter.Texts().join(" | ").toStdString();
    Disconnect();
  }
}

TEST_F(ServiceTabs, CarouselAndHardwareLimitChoices) {
  LogIn();
  settings->SetIndex(10, 2);  // "48"
  settings->SetIndex(7, 0);   // "500°C"
  settings->SetText(18, "500");
  sim->ClearReceived();
  Passwords = {"KORVEDT"};
  settings->SendClick();
  const QStringList heard = Heard("EP");
  EXPECT_TRUE(heard.contains("SA 10 48"));
  EXPECT_TRUE(heard.contains("SA 7 500"));
  EXPECT_EQ(sim->StoredParam(10), "48");
}

TEST_F(ServiceTabs, RefusedValuesSendNothing) {
  LogIn();
  struct Case {
    int number;
    QString text;
    QString focus;
  } cases[] = {
      {1, "abc", "txtLiftStopDelay"},     {1, "0", "txtLiftStopDelay"},
      {1, "5001", "txtLiftStopDelay"},    {3, "4", "txtTurntableTimeout"},
      {6, "1.5", "txtTurntableHalfPosition"}, {13, "0x12C", "txtComOut"},
      {16, "-1010", "txtIrradOffset"},     {39, "", "spnYCalib"},
      {56, "100.5", "spnGBratio"},        {113, "70000", "spnMaxIR"},
      {6, "99999999999", "txtTurntableHalfPosition"},
  };
  for (const Case& c : cases) {
    const QString old = settings->View.Params[c.number].sText;
    settings->SetText(c.number, c.text);
    sim->ClearReceived();
    prompter.Shown.clear();
    nPasswordQueries = 0;
    Passwords = {"KORVEDT"};
    settings->SendClick();
    EXPECT_EQ(nPasswordQueries, 0) << c.text.toStdString();
    ASSERT_EQ(prompter.Shown.size(), 1) << c.text.toStdString();
    EXPECT_EQ(prompter.Shown[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(settings->View.sFocus, c.focus);
    settings->SetText(c.number, old);
  }
  // A carousel value that names no item is not sent as a made-up size.
  settings->SetIndex(10, -1);
  settings->SendClick();
  EXPECT_TRUE(prompter.LastText().contains("24, 36, 48"));
  settings->SetIndex(10, 0);
  // The software limit above the hardware limit: refused before the password is asked.
  settings->SetIndex(7, 0);
  settings->SetText(18, "700");
  prompter.Shown.clear();
  settings->SendClick();
  EXPECT_EQ(nPasswordQueries, 0);
  EXPECT_EQ(prompter.LastText(),
            "Software limit on the heater temperature\r\ncannot be greater than the hardware "
            "limit.\r\nAlter the software limit so that it is\r\nsmaller.");
  EXPECT_EQ(settings->View.sFocus, "txtSoftwareTempLimit");
  w->QNC->ReadStatusByte(0);
  EXPECT_TRUE(Heard("RS 0").filter(QRegularExpression("^(SA|EP|WP)")).isEmpty());
}

TEST_F(ServiceTabs, WrongPasswordAndCancel) {
  LogIn();
  // Cancelled dialog: nothing is sent.
  sim->ClearReceived();
  settings->SendClick();
  EXPECT_EQ(nPasswordQueries, 1);
  w->QNC->ReadStatusByte(0);
  EXPECT_EQ(Heard("RS 0"), QStringList{});

  sim->SetParam(1, "77");
  Passwords = {"wrong one"};
  sim->ClearReceived();
  settings->SendClick();
  EXPECT_EQ(prompter.LastText(), "Invalid password");
  EXPECT_FALSE(settings->View.bSendEnabled);
  // The privileged mode is closed on this way out too.
  EXPECT_EQ(Heard("EP"), (QStringList{"EP wrong one", "EP"}));
  EXPECT_EQ(sim->Param(1), "77");
  EXPECT_EQ(w->sPassword, "wrong one");
  // "Send" stays disabled.
  Passwords = {"KORVEDT"};
  settings->SendClick();
  EXPECT_EQ(Passwords.size(), 1u);
}

TEST_F(ServiceTabs, NonNumericParameterStopsTheReading) {
  sim->SetParam(3, "x2");
  LogIn();
  EXPECT_TRUE(prompter.Texts().contains("'x2' is not a valid integer value"));
  EXPECT_TRUE(w->View.sHints.isEmpty());
  EXPECT_FALSE(w->View.bWaitCursor);
  // Nothing after "RA 1 16" was asked.
  EXPECT_FALSE(Heard().contains("RA 39 42"));
}

// A parameter the controller sends is decimal digits, a minus sign before them allowed (the
// irradiation offset can be negative); a blank, a plus sign or a hexadecimal prefix is a damaged
// reply, never a value.
TEST_F(ServiceTabs, AParameterReplyIsDecimalDigitsOnly) {
  LogIn();
  sim->SetParam(16, "-500");
  prompter.Shown.clear();
  EXPECT_TRUE(settings->QNRead());
  EXPECT_TRUE(prompter.Shown.isEmpty()) << prompter.Texts().join('|').toStdString();
  EXPECT_EQ(settings->View.Params[16].sText, "-500");
  for (const char* reply : {"$12", "0x12", "12 ", " 12", "+12", "1 2", "-"}) {
    sim->SetParam(3, reply);
    prompter.Shown.clear();
    EXPECT_FALSE(settings->QNRead()) << reply;
    EXPECT_EQ(prompter.Texts(), QStringList{QStringLiteral("'%1' is not a valid integer value").arg(reply)})
        << reply;
  }
}

TEST_F(ServiceTabs, PulseConfigurationCommand) {
  LogIn();
  QString line;
  ASSERT_TRUE(pulse->PulseConfigLine(line));
  EXPECT_EQ(line, "PC  90 0.1 -3 0.3 -3 3 3 4");
  pulse->SetGatePMT(false);
  pulse->SetOffGate(0);
  EXPECT_EQ(pulse->View.OnGateItems, (QStringList{"1.3", "1.9", "3.2", "5.7"}));
  EXPECT_EQ(pulse->View.nOnGate, 2);  // the item index is kept
  ASSERT_TRUE(pulse->PulseConfigLine(line));
  EXPECT_EQ(line, "PC  90 0.1 -3 0.3 -3 2 3 1");
  pulse->SetPTenable(false);
  pulse->SetGatePMT(true);
  pulse->PulseConfigLine(line);
  EXPECT_TRUE(line.endsWith(" 1 3 1"));
  pulse->SetPTenable(false);
  pulse->SetGatePMT(false);
  pulse->PulseConfigLine(line);
  EXPECT_TRUE(line.endsWith(" 0 3 1"));

  // Blue LEDs on: the configuration first, then "BD ON"; a change puts the button off.
  pulse->SetGatePMT(true);
  pulse->SetPTenable(true);
  sim->ClearReceived();
  pulse->BlueOn();
  EXPECT_EQ(Heard("BD ON"), (QStringList{"PC  90 0.1 -3 0.3 -3 3 3 1", "BD ON"}));
  EXPECT_EQ(pulse->View.sQNstring, "PC  90 0.1 -3 0.3 -3 3 3 1");
  EXPECT_TRUE(pulse->View.bBlueOn);
  pulse->SetOnTime(0.5f);
  EXPECT_FALSE(pulse->View.bBlueOn);
  EXPECT_EQ(sim->Value("blue"), 1);  // no command went out
  // The gearbox ratio shares the change handler.
  pulse->IrOn();
  EXPECT_TRUE(pulse->View.bIROn);
  settings->SetText(56, "16.00");
  EXPECT_FALSE(pulse->View.bIROn);

  // An invalid pulse shows the note but is still sent; a bad power is refused.
  pulse->SetOnExponent(-6);
  pulse->SetOnTime(0.1f);
  EXPECT_TRUE(pulse->View.bWarningVisible);
  pulse->RepairClick();
  EXPECT_FALSE(pulse->View.bWarningVisible);
  EXPECT_NEAR(pulse->View.Pulse.fOnTime, 0.2f, 1e-6);
  pulse->SetPower("100");
  sim->ClearReceived();
  pulse->IrOn();
  EXPECT_TRUE(prompter.LastText().startsWith("Optical Power (%) must be"));
  EXPECT_FALSE(pulse->View.bIROn);
}

TEST_F(ServiceTabs, PulseCalibrationEndsAndAborts) {
  LogIn();
  sim->SetPulseCalibrationSeconds(0.5);
  sim->ClearReceived();
  Passwords = {"KORVEDT"};
  pulse->CalibrationClick();
  EXPECT_EQ(w->View.sHints, "Calibration Succesfully ended");
  QStringList heard = Heard("EP");
  ASSERT_GE(heard.size(), 5);
  EXPECT_EQ(heard.mid(0, 3), (QStringList{"EP KORVEDT", "SP 3", "SP 2"}));
  EXPECT_EQ(heard.last(), "EP");
  EXPECT_FALSE(pulse->View.bAbortVisible);
  EXPECT_TRUE(pulse->View.bEnterCalEnabled);
  EXPECT_FALSE(pulse->View.bCalLabelVisible);
  EXPECT_FALSE(sim->Privileged());

  // Abort after a few board polls: the configuration is sent again and the board restarted.
  sim->SetPulseCalibrationSeconds(100000);
  sim->ClearReceived();
  Passwords = {"KORVEDT"};
  int polls = 0;
  bool abortShown = false;
  auto c = QObject::connect(w.get(), &THelmdeckLogic::Changed, [&] {
    if (w->View.sHints == "Sending: SP8" && ++polls == 3) {
      abortShown = pulse->View.bAbortVisible && !pulse->View.bEnterCalEnabled;
      pulse->AbortCalibrationClick();
    }
  });
  pulse->CalibrationClick();
  QObject::disconnect(c);
  EXPECT_TRUE(abortShown);
  EXPECT_EQ(w->View.sHints, "Calibration aborted");
  heard = Heard("EP");
  EXPECT_EQ(heard.first(), "EP KORVEDT");
  EXPECT_EQ(heard.filter("SP 8").size(), 3);
  EXPECT_EQ(heard.mid(heard.size() - 3),
            (QStringList{"PC  90 0.1 -3 0.3 -3 3 3 4", "SP 2", "EP"}));
  EXPECT_FALSE(sim->Privileged());

  // A refused password: nothing but "EP" follows, and the reader settings' Send is disabled.
  Passwords = {"nope"};
  sim->ClearReceived();
  pulse->CalibrationClick();
  EXPECT_EQ(prompter.LastText(), "Invalid password");
  EXPECT_EQ(Heard("EP"), (QStringList{"EP nope", "EP"}));
  EXPECT_FALSE(settings->View.bSendEnabled);
}

TEST_F(ServiceTabs, PulseBoardVersions) {
  LogIn();
  sim->SetValue("pulserversion", 203);
  sim->SetValue("avrversion", 105);
  pulse->ReadVersionsClick();
  EXPECT_EQ(pulse->View.sPulserVersion, "2.03");
  EXPECT_EQ(pulse->View.sAVRVersion, "1.05");
  EXPECT_FALSE(w->View.bWaitCursor);

  // A version that is not decimal digits is a damaged reply: told, and not shown.
  TInjectReply inject(clock, *sim, [this] { return w->QNC && w->QNC->nCrtState == psMultiple; });
  for (const char* version : {"$CB", "203 ", " 203", "+203"}) {
    pulse->View.sPulserVersion.clear();
    sim->SetNoReply(1);
    inject.reply = QByteArray("9\r\n") + version + "\r\n1\r\n";
    prompter.Shown.clear();
    {
      TScopedClock scopedInject(&inject);
      pulse->ReadVersionsClick();
    }
    EXPECT_TRUE(inject.reply.isEmpty()) << version;
    EXPECT_EQ(prompter.Texts(), QStringList{QStringLiteral("'%1' is not a valid integer value").arg(version)});
    EXPECT_TRUE(pulse->View.sPulserVersion.isEmpty()) << version;
  }
}

TEST_F(ServiceTabs, LinearisationReadEditSend) {
  sim->SetRevision(4, 5);
  sim->SetParam(53, "2.5E-3");
  sim->SetParam(70, "-12.5");
  sim->SetParam(77, "1");
  LogIn();
  ASSERT_TRUE(lin->ReadClick());
  EXPECT_EQ(lin->View.Cells[0][2], "2.500E-03");
  EXPECT_EQ(lin->View.Cells[1][2], "-1.250E+01");
  EXPECT_EQ(lin->View.Cells[2][4], "1.000E+00");
  EXPECT_EQ(lin->View.Cells[0][0], "0.000E+00");

  lin->CellClick(0, 0);
  EXPECT_EQ(lin->View.sInput, "0.000E+00");
  EXPECT_EQ(lin->View.sFocus, "edtInput");
  lin->InputChanged("1.5");
  EXPECT_EQ(lin->View.Cells[0][0], "1.5");
  lin->InputLeave();
  EXPECT_EQ(lin->View.Cells[0][0], "1.500E+00");
  lin->CellClick(0, 1);
  lin->InputChanged("abc");
  lin->InputEnter();  // not a number: the cell is emptied, the focus goes one row down
  EXPECT_EQ(lin->View.Cells[0][1], "");
  EXPECT_EQ(lin->View.nRow, 2);
  EXPECT_EQ(lin->View.sFocus, "sgLinCoeff");
  lin->CellClick(2, 4);
  lin->InputEnter();
  EXPECT_EQ(lin->View.nRow, 4);  // not beyond A0

  sim->ClearReceived();
  Passwords = {"KORVEDT"};
  lin->SendClick();
  const QStringList heard = Heard("EP");
  EXPECT_EQ(heard.first(), "EP KORVEDT");
  EXPECT_EQ(heard.mid(1, 4), (QStringList{"SA 51 1.500E+00", "SA 53 2.500E-03", "SA 54 1.000E+00",
                                          "SA 55 0.000E+00"}));
  EXPECT_EQ(heard.filter(QRegularExpression("^SA (6[89]|7[0-7]) ")).size(), 10);
  EXPECT_EQ(heard.mid(heard.size() - 2), (QStringList{"WP", "EP"}));
  EXPECT_EQ(sim->StoredParam(51), "1.500E+00");
  EXPECT_EQ(sim->StoredParam(70), "-1.250E+01");
}

TEST_F(ServiceTabs, LinearisationHeaterOnlyBelow316) {
  sim->SetRevision(3, 6);
  LogIn();
  EXPECT_EQ(lin->Sources(), 1);
  ASSERT_TRUE(lin->ReadClick());
  EXPECT_FALSE(Heard().contains("RA 68 72"));
  lin->View.Cells[1][0] = "1.000E+00";  // a blue cell the revision does not have
  sim->ClearReceived();
  Passwords = {"KORVEDT"};
  lin->SendClick();
  const QStringList heard = Heard("EP");
  EXPECT_EQ(heard.filter("SA ").size(), 5);
  EXPECT_TRUE(heard.filter("SA 68").isEmpty());
}

#endif

// The controller reads "." whatever the PC's locale: in a comma locale the windows show commas,
// the lines sent keep points.
TEST_F(ServiceTabs, ControllerLinesKeepThePointInACommaLocale) {
  TScopedUserLocale comma(CommaLocale());
  sim->SetRevision(4, 5);
  sim->SetParam(53, "2.5E-3");
  sim->SetParam(56, "12.25");
  LogIn();
  // A decimal reader setting: shown with a comma, sent with a point.
  EXPECT_EQ(settings->View.Params.at(56).sText, "12,25");
  sim->ClearReceived();
  Passwords = {"KORVEDT"};
  settings->SendClick();
  EXPECT_TRUE(Heard("EP").contains("SA 56 12.25"));
  QString line;
  ASSERT_TRUE(pulse->PulseConfigLine(line));
  EXPECT_EQ(line, "PC  90 0.1 -3 0.3 -3 3 3 4");
  ASSERT_TRUE(lin->ReadClick());
  EXPECT_EQ(lin->View.Cells[0][2], "2,500E-03");
  sim->ClearReceived();
  Passwords = {"KORVEDT"};
  lin->SendClick();
  const QStringList heard = Heard("EP");
  EXPECT_TRUE(heard.contains("SA 53 2.500E-03")) << heard.join(" | ").toStdString();
  EXPECT_TRUE(heard.filter(",").isEmpty()) << heard.join(" | ").toStdString();
}
