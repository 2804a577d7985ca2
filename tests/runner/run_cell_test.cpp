// The walk over a cell's lines with its loop lines, the fatal-error report and the decay of
// automatic dose.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "link/config_record.h"
#include "runner/run_cell.h"

namespace {

// The lines the sender gets, all reported as sent, at most `limit` of them.
QStringList Walk(const QStringList& lines, int limit = 100) {
  // The walk hands out one line at a time and must hear through Sent how it went before the next
  // is asked for, since the outcome decides which line follows.
  TLineWalk w(lines);
  QStringList out;
  QString line, error;
  // The limit is tested first, so a loop that never ends stops here with an empty error and shows
  // only as a list that is too long.
  while (out.size() < limit && w.Next(line, error)) {
    out << line;
    w.Sent(true, error);
  }
  // Next returns false both at the end of the lines and on a bad one, so only the error text tells
  // the two apart.
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  return out;
}

TEST(LineWalk, LoopCases) {
  struct TCase {
    const char* name;
    QStringList lines;
    QStringList sent;
  };
  // The #LOOP line is never handed out, while #ENDLOOP comes out once, after the last pass. The
  // count goes in with a blank on each side of it, so "X #LOOPCOUNT" gives "X  1 " with two blanks
  // before the number. The sign of the step is ignored: the ends alone give the direction.
  const std::vector<TCase> cases = {
      {"count up, the blank before the marker kept",
       {"#LOOP 1 3", "X #LOOPCOUNT", "#ENDLOOP"},
       {"X  1 ", "X  2 ", "X  3 ", "#ENDLOOP"}},
      {"towards the end by the step", {"#LOOP 5 1 2", "A #LOOPCOUNT B", "#ENDLOOP"},
       {"A  5  B", "A  3  B", "A  1  B", "#ENDLOOP"}},
      {"lower case loop word", {"#loop 1 2", "Y#LOOPCOUNT", "#endloop", "Z"},
       {"Y 1 ", "Y 2 ", "#endloop", "Z"}},
      {"a second loop replaces the first",
       {"#LOOP 1 5", "P", "#LOOP 7 8", "Q #LOOPCOUNT", "#ENDLOOP"},
       {"P", "Q  7 ", "Q  8 ", "#ENDLOOP"}},
      {"step 0 counts as 1", {"#LOOP 1 3 0", "S #LOOPCOUNT", "#ENDLOOP"},
       {"S  1 ", "S  2 ", "S  3 ", "#ENDLOOP"}},
      {"a negative step moves towards the end", {"#LOOP 1 3 -1", "N #LOOPCOUNT", "#ENDLOOP"},
       {"N  1 ", "N  2 ", "N  3 ", "#ENDLOOP"}},
      {"a step that is no number counts as 1", {"#LOOP 2 3 x", "W #LOOPCOUNT", "#ENDLOOP"},
       {"W  2 ", "W  3 ", "#ENDLOOP"}},
      {"extreme ends do not overflow",
       {"#LOOP 2147483646 2147483647 5", "E #LOOPCOUNT", "#ENDLOOP", "after"},
       {"E  2147483646 ", "#ENDLOOP", "after"}},
      {"the whole range in two steps",
       {"#LOOP -2147483648 2147483647 2147483647", "R #LOOPCOUNT", "#ENDLOOP"},
       {"R  -2147483648 ", "R  -1 ", "R  2147483646 ", "#ENDLOOP"}},
      {"the whole range downwards",
       {"#LOOP 2147483647 -2147483648 -2147483647", "D #LOOPCOUNT", "#ENDLOOP"},
       {"D  2147483647 ", "D  0 ", "D  -2147483647 ", "#ENDLOOP"}},
      // 1, 3, 5, 7, 9: the step from 9 would pass 10.
      {"a step past the end ends the loop", {"#LOOP 1 10 2", "L #LOOPCOUNT", "#ENDLOOP", "Z"},
       {"L  1 ", "L  3 ", "L  5 ", "L  7 ", "L  9 ", "#ENDLOOP", "Z"}},
      {"a step past the end, counting down", {"#LOOP 10 1 4", "L #LOOPCOUNT", "#ENDLOOP"},
       {"L  10 ", "L  6 ", "L  2 ", "#ENDLOOP"}},
      {"a step longer than the range", {"#LOOP 1 3 7", "L #LOOPCOUNT", "#ENDLOOP"},
       {"L  1 ", "#ENDLOOP"}},
      {"first equals last", {"#LOOP 4 4 3", "L #LOOPCOUNT", "#ENDLOOP"}, {"L  4 ", "#ENDLOOP"}},
      // The counter after a loop is the last value its body ran with.
      {"the count after a loop", {"#LOOP 1 10 4", "#ENDLOOP", "C #LOOPCOUNT"},
       {"#ENDLOOP", "C  9 "}},
      {"an empty body over the whole range",
       {"BI", "#LOOP -2147483648 2147483647", "#ENDLOOP", "C #LOOPCOUNT"},
       {"BI", "#ENDLOOP", "C  2147483647 "}},
      {"an empty body stepping past the end", {"BI", "#LOOP 1 10 2", "#ENDLOOP", "BC"},
       {"BI", "#ENDLOOP", "BC"}},
  };
  // Far more lines allowed than any case has: a loop that does not end shows as a longer list.
  for (const TCase& c : cases) EXPECT_EQ(Walk(c.lines, int(c.sent.size()) + 50), c.sent) << c.name;
}

TEST(LineWalk, BadLoopNumbersAreAnError) {
  // Only the ends must be numbers; a bad step is accepted as 1, as in the cases above.
  TLineWalk w({"#LOOP a 3", "X"});
  QString line, error;
  EXPECT_FALSE(w.Next(line, error));
  EXPECT_EQ(error, "The loop line \"#LOOP a 3\" does not give whole numbers");
}

TEST(LineWalk, FailedDownloadResendsTheMeasurement) {
  TLineWalk w({"OS B 10 100", "#DATA", "#SAVE"});
  QString line, error;
  QStringList out;
  // One outcome for each send. The false belongs to the first "#DATA": the walk steps back one
  // line, so "OS B 10 100" runs again and there is new data to fetch.
  for (bool ok : {true, false, true, true, true}) {
    ASSERT_TRUE(w.Next(line, error));
    out << line;
    // Sent returns true for the failed send as well: its result says whether the walk goes on, not
    // whether the line succeeded.
    ASSERT_TRUE(w.Sent(ok, error));
  }
  EXPECT_FALSE(w.Next(line, error));
  EXPECT_EQ(out, QStringList({"OS B 10 100", "#DATA", "OS B 10 100", "#DATA", "#SAVE"}));
}

TEST(LineWalk, FirstLineFailingIsResentThenBounded) {
  // With no line before "#DATA" to step back to, the same line is handed out again.
  TLineWalk w({"#DATA", "#SAVE"});
  QString line, error;
  int sends = 0;
  bool going = true;
  // Once Sent has given up, the short circuit keeps Next from being called again.
  while (going && w.Next(line, error)) {
    EXPECT_EQ(line, "#DATA");
    ++sends;
    going = w.Sent(false, error);
  }
  EXPECT_FALSE(going);
  EXPECT_EQ(sends, 5);  // the walk gives a line up after its fifth send
  EXPECT_EQ(error, "The line \"#DATA\" failed 5 times");
}

TEST(FatalErrorReport, Pieces) {
  const QLocale c(QLocale::C);
  const QDateTime now(QDate(2024, 3, 9), QTime(14, 5, 7), QTimeZone::utc());
  // Run, set and sample are three different numbers, so a mix-up of the arguments would show in
  // the text.
  const QString r = FatalErrorReport("OS B 10 100", "#DATA", 3, 2, 17, now, c);
  // The report starts with a blank and no subject, to be put after other words. Its line breaks
  // are "\n\r", in that order.
  const QString expected = " occurred at " + c.toString(now.time(), QLocale::LongFormat) + " on " +
                           c.toString(now.date(), QLocale::ShortFormat) +
                           "\n\r\n\rThe last two commands issued were \"OS B 10 100\"\n\rand "
                           "\"#DATA\"\n\r\n\rThe command was issued from the following position "
                           "in the sequence:\n\rRun:  3  Set: 2  Sample: 17\n\r\n\rThe sequence "
                           "will now be cancelled, and any data collected up to this \n\rpoint "
                           "will be saved";
  EXPECT_EQ(r, expected);
}

TEST(DecayedDoseRate, HalfLifeAndMissing) {
  TIrrCalibration cal{};
  cal.fDoseRate = 0.2f;
  cal.fDoseRateErr = 0.004f;
  const QDateTime now(QDate(2024, 1, 1), QTime(12, 0), QTimeZone::utc());
  // 2024-01-01 12:00 is day 45292.5 counted from 1899-12-30 (python3: (date(2024,1,1) -
  // date(1899,12,30)).days = 45292).
  struct TCase {
    double calDate;
    // In days, like the calibration date: 433 days at a half-life of 433 halve 0.2 to 0.1, and
    // twice as many leave 0.05. The error shrinks by the same factor, 0.004 to 0.002 and 0.001.
    double halfLife;
    float rate, err;
  };
  for (const TCase& c : {TCase{45292.5 - 10950, 10950, 0.1f, 0.002f},
                         TCase{45292.5 - 433, 433, 0.1f, 0.002f},
                         TCase{45292.5 - 2 * 433, 433, 0.05f, 0.001f},
                         TCase{45292.5, 10950, 0.2f, 0.004f}}) {
    cal.dtCalDate = c.calDate;
    // Starting from -1 shows an output that was never written.
    float rate = -1, err = -1;
    DecayedDoseRate(cal, c.halfLife, now, rate, err);
    EXPECT_NEAR(rate, c.rate, 1e-6) << c.calDate;
    EXPECT_NEAR(err, c.err, 1e-7) << c.calDate;
  }
  // Either a zero rate or a zero date counts as missing. Both outputs must then be 0, although
  // fDoseRateErr still holds 0.004.
  for (auto missing : {std::pair<float, double>{0.0f, 40000.0}, {0.2f, 0.0}}) {
    cal.fDoseRate = missing.first;
    cal.dtCalDate = missing.second;
    float rate = -1, err = -1;
    DecayedDoseRate(cal, 10950, now, rate, err);
    EXPECT_EQ(rate, 0.0f);
    EXPECT_EQ(err, 0.0f);
  }
}

}  // namespace
