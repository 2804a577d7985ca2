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
  Connect();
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
  Connect();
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

#endif  // HELMDECK_HAVE_QUENTA_SIM
