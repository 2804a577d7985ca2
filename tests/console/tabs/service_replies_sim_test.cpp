// The reader settings, pulse option and dead-time tabs over a noisy line: one fault aimed at one
// reply, and what the window then reports is compared with what the controller really said. A
// damaged reply is never taken for the controller's answer: it is asked again, or the operation
// ends with a message, and nothing is reported done that the controller's replies do not prove.
#include <gtest/gtest.h>

#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QFile>
#include <QRegularExpression>

#include "console/tabs/service_tabs_fixture.h"
#include "platform/numfmt.h"

namespace {

using noisyline::TAim;
using noisyline::TDir;
using noisyline::TKind;

TAim ReplyAim(const char* question, const char* match, TKind kind, int at = 0, int bit = 0,
              int occurrence = 1) {
  TAim a;
  a.Dir = TDir::FromController;
  a.Question = QRegularExpression(QString::fromLatin1(question));
  a.Match = QRegularExpression(QString::fromLatin1(match));
  a.Kind = kind;
  a.nAt = at;
  a.nBit = bit;
  a.nOccurrence = occurrence;
  return a;
}

class ServiceReplies : public ServiceTabs {
protected:
  ServiceReplies() { bNoisyLine = true; }
  // The aimed faults made so far.
  int Made() const {
    int n = 0;
    for (const auto& r : line->Records()) n += r.bAimed;
    return n;
  }
};

}  // namespace

// ---- Pulse board calibration ------------------------------------------------------------------

TEST_F(ServiceReplies, DamagedCalibrationPollIsAskedAgain) {
  LogIn();
  // The board reports its calibration running (8, 128, 1) for this long; a damaged poll reply
  // must not end it.
  sim->SetPulseCalibrationSeconds(30);
  struct TCase {
    const char* name;
    TAim aim;
  };
  TAim replaced = ReplyAim("^SP 8$", "^8$", TKind::Replace);
  replaced.sReplacement = "9";
  TAim lastZero = ReplyAim("^SP 8$", "^1$", TKind::Replace);
  lastZero.sReplacement = "0";
  const TCase cases[] = {
      {"running bit's value not a number (q28)", ReplyAim("^SP 8$", "^128$", TKind::BitFlip, 0, 6)},
      {"running bit's value with a digit doubled (1288)", ReplyAim("^SP 8$", "^128$", TKind::Double, 2)},
      {"first value not the command", replaced},
      {"last value 0", lastZero},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int made = Made();
    line->Aim(c.aim);
    sim->ClearReceived();
    Passwords = {"KORVEDT"};
    prompter.Shown.clear();
    const qint64 start = clock.NowMs();
    pulse->CalibrationClick();
    EXPECT_EQ(Made(), made + 1);
    EXPECT_EQ(w->View.sHints, "Calibration Succesfully ended");
    EXPECT_TRUE(prompter.Shown.isEmpty()) << prompter.Texts().join(" | ").toStdString();
    // Ended only once the board said so: after its calibration's time (model seconds at the
    // fixture's time scale of 1/100), and with the board asked again after the damaged reply.
    EXPECT_GE(clock.NowMs() - start, 30 * 10);
    const QStringList heard = Heard("EP");
    EXPECT_GE(heard.filter(QRegularExpression("^SP 8$")).size(), 2);
    EXPECT_EQ(heard.last(), "EP");
  }
}

// The calibration gives up after this many damaged poll replies in a row.
constexpr int kDamagedInARow = 5;

TEST_F(ServiceReplies, CalibrationPollsDamagedOverAndOverEndAborted) {
  LogIn();
  sim->SetPulseCalibrationSeconds(100000);
  for (int i = 1; i <= kDamagedInARow; ++i)
    line->Aim(ReplyAim("^SP 8$", "^128$", TKind::BitFlip, 0, 6, i));
  sim->ClearReceived();
  Passwords = {"KORVEDT"};
  pulse->CalibrationClick();
  EXPECT_EQ(Made(), kDamagedInARow);
  EXPECT_EQ(w->View.sHints, "Calibration aborted");
  ASSERT_EQ(prompter.Shown.size(), 1) << prompter.Texts().join(" | ").toStdString();
  EXPECT_TRUE(prompter.LastText().contains("could not be confirmed")) << prompter.LastText().toStdString();
  const QStringList heard = Heard("EP");
  EXPECT_EQ(heard.filter(QRegularExpression("^SP 8$")).size(), kDamagedInARow);
  // Aborted as "Abort" aborts: the configuration again and the board restarted.
  EXPECT_EQ(heard.mid(heard.size() - 3), (QStringList{"PC  90 0.1 -3 0.3 -3 3 3 4", "SP 2", "EP"}));
}

// ---- Reader settings and the instrument number ---------------------------------------------

TEST_F(ServiceReplies, ParameterReadAnsweredWithMoreLinesIsTold) {
  for (int n = 1; n <= 6; ++n) sim->SetParam(n, QString::number(100 + n));
  LogIn();
  ASSERT_EQ(settings->View.Params[2].sText, "102");
  for (int n = 1; n <= 6; ++n) sim->SetParam(n, QString::number(200 + n));
  // "RA 1 16" arrives as "RA 0 16": 17 lines come, parameters 0 to 16.
  TAim a;
  a.Dir = TDir::ToController;
  a.Match = QRegularExpression("^RA 1 16$");
  a.Kind = TKind::BitFlip;
  a.bDigit = true;
  a.nAt = 0;
  a.nBit = 0;
  line->Aim(a);
  prompter.Shown.clear();
  settings->QNRead();
  ASSERT_EQ(Made(), 1);
  const QString told = prompter.Texts().join(" | ");
  EXPECT_TRUE(told.contains("17 lines where 16")) << told.toStdString();
  // Nothing shifted into the boxes: they show what the last good read gave.
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(settings->View.Params[n].sText, QString::number(100 + n)) << n;
  // Read again, the controller's values.
  prompter.Shown.clear();
  settings->QNRead();
  EXPECT_TRUE(prompter.Shown.isEmpty()) << prompter.Texts().join(" | ").toStdString();
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(settings->View.Params[n].sText, QString::number(200 + n)) << n;
}

TEST_F(ServiceReplies, LinearisationReadAnsweredWithMoreLinesIsTold) {
  sim->SetRevision(4, 5);
  for (int n = 51; n <= 55; ++n) sim->SetParam(n, QString::number(n - 50) + ".5");
  LogIn();
  ASSERT_TRUE(lin->ReadClick());
  const auto heater = lin->View.Cells[0];
  ASSERT_EQ(heater[0], "1.500E+00");
  for (int n = 41; n <= 50; ++n) sim->SetParam(n, "9999");
  // "RA 51 55" arrives as "RA 41 55": 15 lines come, parameters 41 to 55.
  TAim a;
  a.Dir = TDir::ToController;
  a.Match = QRegularExpression("^RA 51 55$");
  a.Kind = TKind::BitFlip;
  a.bDigit = true;
  a.nAt = 0;
  a.nBit = 0;
  line->Aim(a);
  prompter.Shown.clear();
  EXPECT_FALSE(lin->ReadClick());
  ASSERT_EQ(Made(), 1);
  const QString told = prompter.Texts().join(" | ");
  EXPECT_TRUE(told.contains("15 lines where 5")) << told.toStdString();
  EXPECT_EQ(lin->View.Cells[0], heater);
}

TEST_F(ServiceReplies, DamagedInstrumentNumberIsAskedAgain) {
  sim->SetSystemId(4321);
  // "4321" arrives as "4r21".
  line->Aim(ReplyAim("^RA 19$", "^\\d+$", TKind::BitFlip, 1, 6));
  sim->ClearReceived();
  LogIn();
  EXPECT_EQ(Made(), 1);
  EXPECT_EQ(w->QNC->nSystemID, 4321);
  EXPECT_EQ(Heard().filter(QRegularExpression("^RA 19$")).size(), 2);
}

TEST_F(ServiceReplies, NoSessionWithoutTheControllersInstrumentNumber) {
  sim->SetSystemId(4321);
  for (int n = 1; n <= TIn_Ctr::kInstrumentNumberTries; ++n)
    line->Aim(ReplyAim("^RA 19$", "^\\d+$", TKind::BitFlip, 1, 6, n));
  w->LoginClick();
  EXPECT_EQ(Made(), TIn_Ctr::kInstrumentNumberTries);
  EXPECT_FALSE(w->bOnline);
  const QString told = prompter.Texts().join(" | ");
  EXPECT_TRUE(told.contains("instrument number")) << told.toStdString();
  // The next connection works and has the controller's number.
  prompter.Shown.clear();
  LogIn();
  EXPECT_EQ(w->QNC->nSystemID, 4321);
}

// ---- Dead-time measurement --------------------------------------------------------------------

namespace {

TAim LineAim(const char* match, TKind kind, int occurrence, int digit = 0, int bit = 0) {
  TAim a;
  a.Dir = TDir::ToController;
  a.Match = QRegularExpression(QString::fromLatin1(match));
  a.Kind = kind;
  a.nOccurrence = occurrence;
  a.bDigit = true;
  a.nAt = digit;
  a.nBit = bit;
  return a;
}

// The count of the simulated photomultiplier at LED power `percent` for 1 s: dark counts and the
// LED's 1e7 counts a second at 100 %, through its 30 ns dead time.
double DeadTimeSimCount(int percent) {
  const double n = 20 + 1e7 * percent / 100.0;
  return n / (1 + n * 30e-9);
}

QStringList DeadTimeFileLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromLatin1(f.readAll()).split("\r\n");
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace

class DeadTimeReplies : public ServiceReplies {
protected:
  void SetUp() override {
    ServiceReplies::SetUp();
    if (HasFatalFailure()) return;
    sim->SetDeadTime(30e-9);
  }
  void Measure() {
    prompter.Answers = {mbYes};  // "Is the neutral density filter installed?"
    dead->StartClick();
  }
  // The counts of "DeadTime.txt" are the simulated photomultiplier's at 2 % steps.
  void ExpectFileCounts(int points) {
    const QStringList lines = DeadTimeFileLines(w->DTfilename);
    ASSERT_EQ(lines.size(), points + 1) << lines.join(" ").toStdString();
    EXPECT_EQ(lines[0], QString::number(points));
    for (int i = 1; i <= points; ++i) {
      EXPECT_NEAR(lines[i].toDouble(), DeadTimeSimCount(2 * i), 2) << "point " << i;
      EXPECT_EQ(lines[i].toInt(), w->DeadTimeData.Counts[size_t(i)]) << "point " << i;
    }
  }
};

TEST_F(DeadTimeReplies, DamagedCountIsMeasuredAgain) {
  LogIn();
  // The count of point 7 (14 %) loses a digit to a letter on its way.
  line->Aim(ReplyAim("^RB$", "^\\d+$", TKind::BitFlip, 0, 6, 7));
  sim->ClearReceived();
  Measure();
  EXPECT_EQ(Made(), 1);
  EXPECT_EQ(w->DeadTimeData.NofDpoints, 50);
  ExpectFileCounts(50);
  double ns = 0;
  ASSERT_TRUE(TryStrToFloat(dead->View.sDeadTime, ns)) << dead->View.sDeadTime.toStdString();
  EXPECT_NEAR(ns, 30.0, 1.0);
  const QStringList heard = Heard("LD");
  EXPECT_EQ(heard.filter(QRegularExpression("^SB 1$")).size(), 51);
  EXPECT_EQ(heard.filter(QRegularExpression("^RB$")).size(), 51);
}

TEST_F(DeadTimeReplies, CountAfterARefusedCountingIsMeasuredAgain) {
  LogIn();
  // Point 5's "SB 1" arrives as "SB q": the controller refuses it and counts nothing, so "RB"
  // gives the count of point 4 again.
  line->Aim(LineAim("^SB 1$", TKind::BitFlip, 5, 0, 6));
  sim->ClearReceived();
  Measure();
  EXPECT_EQ(Made(), 1);
  EXPECT_EQ(sim->Refusals("SB"), 1);
  EXPECT_EQ(w->DeadTimeData.NofDpoints, 50);
  ExpectFileCounts(50);
  double ns = 0;
  ASSERT_TRUE(TryStrToFloat(dead->View.sDeadTime, ns)) << dead->View.sDeadTime.toStdString();
  EXPECT_NEAR(ns, 30.0, 1.0);
}

TEST_F(DeadTimeReplies, PointWithoutAValidCountEndsTheMeasurementNamingIt) {
  LogIn();
  // Every try at point 3 (6 %) gets a damaged count.
  for (int n = 3; n < 3 + TDeadTimeLogic::nTriesPerPoint; ++n) line->Aim(ReplyAim("^RB$", "^\\d+$", TKind::BitFlip, 0, 6, n));
  sim->ClearReceived();
  Measure();
  EXPECT_EQ(w->DeadTimeData.NofDpoints, 2);
  const QString told = prompter.Texts().join(" | ");
  EXPECT_TRUE(told.contains("point 3")) << told.toStdString();
  // No estimate from two points, nothing to save; the file holds the two good counts.
  EXPECT_TRUE(dead->View.sDeadTime.trimmed().isEmpty());
  EXPECT_FALSE(dead->View.bSaveEnabled);
  ExpectFileCounts(2);
  Heard("LD");
}

TEST_F(DeadTimeReplies, LostLinkKeepsThePointsMeasuredBeforeIt) {
  LogIn();
  // The adaptor goes as point 10's counting is sent.
  line->Aim(LineAim("^SB 1$", TKind::HangUp, 10));
  Measure();
  EXPECT_TRUE(line->HungUp());
  EXPECT_FALSE(w->bOnline);
  EXPECT_EQ(w->DeadTimeData.NofDpoints, 9);
  ExpectFileCounts(9);
}

TEST_F(DeadTimeReplies, LostLinkBeforeTheFirstPointKeepsTheEarlierFile) {
  LogIn();
  const QByteArray earlier = "3\r\n100\r\n200\r\n300\r\n";
  {
    QFile f(w->DTfilename);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(earlier);
  }
  // The window shows the earlier measurement (as read at start-up).
  w->LoadDeadTimeFile();
  dead->Created();
  ASSERT_EQ(w->DeadTimeData.NofDpoints, 3);
  line->Aim(LineAim("^SB 1$", TKind::HangUp, 1));
  Measure();
  EXPECT_TRUE(line->HungUp());
  EXPECT_FALSE(w->bOnline);
  QFile f(w->DTfilename);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), earlier);
  EXPECT_FALSE(dead->View.bSaveEnabled);
  // Its curve is still shown.
  EXPECT_EQ(w->DeadTimeData.NofDpoints, 3);
  EXPECT_EQ(w->DeadTimeData.Counts[3], 300);
  EXPECT_EQ(dead->View.RawPoints,
            (std::vector<QPointF>{QPointF(0, 0), QPointF(2, 0.1), QPointF(4, 0.2), QPointF(6, 0.3)}));
}

#endif  // HELMDECK_HAVE_QUENTA_SIM
