// The laser power ramp: its lines to the controller, the rows and the title, Stop, the refused
// full-scale values, a sensor that stops answering, the ramp file's text, and another tool's
// operation refusing the ramp.
#include <gtest/gtest.h>

#include <QFile>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/shared_link.h"
#include "platform/numfmt.h"
#include "singlegrain/ramp_test_logic.h"
#include "singlegrain/sg_link_use.h"
#include "singlegrain/sysinfo.h"
#include "support/sg_busy_text.h"
#include "support/sg_reader_fixture.h"
#include "support/test_support.h"

namespace {

// Runs the ramp against a simulated controller whose sensor follows the last laser value sent.
// Start returns only when the ramp is over, so whatever has to happen during a ramp is done from
// the OnTick hook.
class RampTest : public TSGReaderTest {
protected:
  RampTest() {
    // The sensor reads 30 per percent of control value, then +1, +1: the mean is 30 p.
    Answer = [this](const QString& line) -> std::vector<QByteArray> {
      // Remembers the control value for the sensor formula below. There is no return here, so the
      // line still gets its normal answer from the reader.
      if (line.startsWith("LA SET") || line.startsWith("LI SET")) power = line.mid(7).trimmed().toInt();
      if (line == "RI 4" && bSensor) {
        // Scripted readings are used up first and do not advance the reads counter, so a script of
        // three leaves the grouping of later readings intact.
        if (!scripted.empty()) {
          const QString v = scripted.front();
          scripted.pop_front();
          return {v.toLatin1() + "\r\n"};
        }
        // At 42 percent the three readings are 1260, 1261 and 1261; their sum 3782 div 3 is 1260,
        // so the added ones vanish in the whole-number mean.
        const int v = 30 * power + (reads++ % 3 == 0 ? 0 : 1);
        return {QByteArray::number(v) + "\r\n"};
      }
      return reader.Answer(line);
    };
  }
  int Count(const QString& prefix) { return SentCount(prefix); }

  TRampTestLogic w;
  std::deque<QString> scripted;
  int power = 0, reads = 0;
  bool bSensor = true;
};

}  // namespace

TEST_F(RampTest, AFullRampMeasuresEveryStep) {
  w.Show();
  w.Start();
  ASSERT_EQ(w.Rows.size(), 101u);
  for (int p = 0; p <= 100; ++p) {
    EXPECT_EQ(w.Rows[size_t(p)].Control, p);
    EXPECT_DOUBLE_EQ(w.Rows[size_t(p)].Power, 30.0 * p / 3000);
  }
  // The last step reads 3000, and 3000 / 3000 gives the 1.0 in the title. The infrared run below
  // divides the same reading by 100 and gets 30.0.
  EXPECT_EQ(w.Title, "Full power gives 3000 (1.0 mW)");
  ASSERT_GE(ctl.Sent.size(), 4);
  EXPECT_EQ(ctl.Sent[0], "LA ON");
  EXPECT_EQ(ctl.Sent[1], "LA SET   0");  // "%3d": right-aligned in three characters
  EXPECT_EQ(ctl.Sent[2], "LA SET   0");
  EXPECT_TRUE(ctl.Sent.contains("LA SET  42"));
  EXPECT_TRUE(ctl.Sent.contains("LA SET 100"));
  // 101 steps with three readings each.
  EXPECT_EQ(Count("RI 4"), 303);
  EXPECT_EQ(Sent().last(), "LA OFF");
  EXPECT_FALSE(w.Running());
  EXPECT_TRUE(w.StartEnabled() && w.SaveEnabled());
  EXPECT_FALSE(w.StopEnabled());

  // Sensor answers 10, 11, 11 give 10 (32 div 3); the infrared laser uses its own lines and FSD.
  ctl.Sent.clear();
  // Covers the first step only; the other 100 steps fall back to the formula.
  scripted = {"10", "11", "11"};
  SysInfo->IRFSD = 100;
  w.ChangeLaserToIR();
  w.Start();
  ASSERT_EQ(w.Rows.size(), 101u);
  EXPECT_DOUBLE_EQ(w.Rows[0].Power, 10.0 / 100);
  EXPECT_EQ(ctl.Sent[0], "LI ON");
  EXPECT_EQ(Sent().last(), "LI OFF");
  EXPECT_EQ(Count("LA"), 0);
  EXPECT_EQ(w.Title, "Full power gives 3000 (30.0 mW)");
}

TEST_F(RampTest, TheLaserAndItsFullScaleAreFixedAtStart) {
  int changedAt = -1;
  OnTick = [&](qint64 t) {
    // The changedAt guard makes the change once, in the middle of the ramp. A full scale read
    // again after it would turn the last row into 3000 / 1 = 3000.
    if (changedAt < 0 && w.Rows.size() == 10) {
      changedAt = int(t);
      EXPECT_GT(ctr.nToolBusy, 0);  // the status poll keeps out of the ramp
      w.ChangeLaserToIR();
      SysInfo->GreenFSD = 1;
    }
  };
  w.Start();
  // Without this check the test could pass although the hook never fired.
  ASSERT_GE(changedAt, 0);
  ASSERT_EQ(w.Rows.size(), 101u);
  EXPECT_DOUBLE_EQ(w.Rows[100].Power, 1.0);  // still divided by 3000
  EXPECT_EQ(Count("LI"), 0);
  EXPECT_EQ(Sent().last(), "LA OFF");
  EXPECT_FALSE(w.GreenSelected);  // the choice holds for the next start
  EXPECT_EQ(ctr.nToolBusy, 0);
}

TEST_F(RampTest, FullScaleValuesOfZeroOrLessAreRefused) {
  for (int fsd : {0, -3000}) {
    SysInfo->GreenFSD = fsd;
    prompter.Shown.clear();
    w.Start();
    // The refusal comes before the first line to the controller, so the laser is not even switched
    // on.
    EXPECT_TRUE(ctl.Sent.isEmpty()) << fsd;
    EXPECT_TRUE(w.Rows.empty());
    ASSERT_EQ(prompter.Shown.size(), 1);
    EXPECT_TRUE(prompter.Shown[0].sText.contains(QStringLiteral("is %1").arg(fsd)));
  }
}

TEST_F(RampTest, StopKeepsTheRowsAndTheyCanBeSaved) {
  OnTick = [&](qint64) {
    // Stop is called from inside the running ramp; Start then returns with the three finished
    // rows.
    if (w.Rows.size() == 3 && w.Running()) {
      EXPECT_FALSE(w.Exit());  // Exit does nothing during a ramp
      EXPECT_FALSE(w.SaveEnabled());
      w.Stop();
    }
  };
  w.Start();
  ASSERT_EQ(w.Rows.size(), 3u);
  EXPECT_TRUE(w.Title.isEmpty());
  EXPECT_EQ(Sent().last(), "LA OFF");
  // Stopping and the normal end of the ramp must not each send their own LA OFF.
  EXPECT_EQ(Count("LA OFF"), 1);
  EXPECT_TRUE(w.Exit());
  const QString path = machine.Path("ramp.ASC");
  prompter.FileAnswers.push_back(path);
  ASSERT_TRUE(w.SaveData());
  ASSERT_EQ(prompter.FileRequests.size(), 1);
  EXPECT_EQ(prompter.FileRequests[0].sTitle, "Save ramp test data");
  EXPECT_EQ(prompter.FileRequests[0].sDefaultExt, "ASC");
  // The last column is power times full scale: control value 1 gives 0.01 x 3000 = 30, while the
  // power itself shows as 0.0.
  EXPECT_EQ(TTempMachine::ReadFile(path), QByteArray("    0,   0.0,     0\r\n"
                                                     "    1,   0.0,    30\r\n"
                                                     "    2,   0.0,    60\r\n"));
  // Cancelled: nothing written.
  prompter.FileAnswers.push_back(QString());
  EXPECT_FALSE(w.SaveData());
  // A folder that does not exist: a message, no file.
  prompter.FileAnswers.push_back(machine.Path("missing/ramp.ASC"));
  // Cleared so that the count below covers the failed save alone.
  prompter.Shown.clear();
  EXPECT_FALSE(w.SaveData());
  EXPECT_EQ(prompter.Shown.size(), 1);
  EXPECT_FALSE(QFile::exists(machine.Path("missing/ramp.ASC")));
}

TEST_F(RampTest, CloseDuringARampIsStop) {
  OnTick = [&](qint64) {
    if (w.Rows.size() == 5 && w.Running()) w.FormClose();
  };
  w.Start();
  EXPECT_EQ(w.Rows.size(), 5u);
  EXPECT_EQ(Sent().last(), "LA OFF");
}

TEST_F(RampTest, ASensorThatStopsAnsweringEndsTheRampWithTheLaserOff) {
  OnTick = [&](qint64) {
    // The third step gets no reading, so it adds no row and the two complete ones stay.
    if (w.Rows.size() == 2) bSensor = false;
  };
  w.Start();
  EXPECT_EQ(w.Rows.size(), 2u);
  EXPECT_FALSE(w.Running());
  EXPECT_TRUE(w.Title.isEmpty());
  EXPECT_EQ(Sent().last(), "LA OFF");
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_TRUE(prompter.Shown[0].sText.startsWith("The laser power sensor did not answer"));
  // The link answers the next action.
  EXPECT_FALSE(ctr.bBreak);
  // Left in place, the hook would silence the sensor again at two rows of the next ramp.
  OnTick = nullptr;
  bSensor = true;
  w.Start();
  EXPECT_EQ(w.Rows.size(), 101u);
}

TEST(RampText, RowsAreRightAlignedInFiveCharacters) {
  {
    TScopedUserLocale c(QLocale::c());
    EXPECT_EQ(TRampTestLogic::RampText({{50, 1.2}}, 3000), "   50,   1.2,  3600\r\n");
    // The last column comes from the unrounded power: 45.26 x 100 = 4526, whereas the displayed
    // 45.3 would give 4530.
    EXPECT_EQ(TRampTestLogic::RampText({{100, 45.26}, {0, 0}}, 100),
              "  100,  45.3,  4526\r\n    0,   0.0,     0\r\n");
  }
  TScopedUserLocale comma(CommaLocale());
  // Only the decimal sign follows the user's locale; the separators and column widths stay the
  // same.
  EXPECT_EQ(TRampTestLogic::RampText({{50, 1.2}}, 3000), "   50,   1,2,  3600\r\n");
}

TEST_F(RampTest, AnotherToolsOperationRefusesTheRamp) {
  w.Show();
  {
    // Holds the link until the block ends. Start and Stop are both refused meanwhile, which
    // accounts for the two messages; the Start after the block runs in full.
    TSGLinkUse other(&ctr);
    w.Start();
    w.Stop();
  }
  EXPECT_TRUE(Sent().isEmpty()) << ctl.Sent.join(' ').toStdString();
  EXPECT_TRUE(w.Rows.empty());
  ASSERT_EQ(prompter.Shown.size(), 2);
  EXPECT_EQ(prompter.Shown[0].sText, SGBusyText());
  w.Start();
  EXPECT_EQ(w.Rows.size(), 101u);
}
