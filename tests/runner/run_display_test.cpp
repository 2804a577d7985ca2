// The plain run display keeps the newest lines of a run up to its bound: a run of any length holds
// at most that many, each line still reaches the callback as it comes, and what is kept reads as
// before (the newest last, in order).
#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

#include "runner/run_display.h"

namespace {

TEST(PlainRunDisplay, KeepsTheNewestLinesUpToItsBound) {
  struct TCase {
    const char* name;
    int keep;
    int lines;
  };
  const TCase cases[] = {
      {"fewer lines than the bound: every line", 50, 30},
      {"as many as the bound", 50, 50},
      {"many times the bound: the newest", 50, 1234},
      {"none kept: the callback alone", 0, 300},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlainRunDisplay display;
    display.Memo.nKeep = c.keep;
    QStringList seen;
    display.Memo.OnLine = [&](const QString& line) { seen << line; };
    TMemoLines& memo = display.Lines();
    qsizetype most = 0;
    for (int i = 1; i <= c.lines; ++i) {
      memo.Add(QStringLiteral("line %1").arg(i));
      most = std::max(most, display.Shown().size());
    }
    EXPECT_LE(most, c.keep);
    EXPECT_EQ(display.Memo.nAdded, c.lines);
    EXPECT_EQ(seen.size(), c.lines);
    const int kept = std::min(c.keep, c.lines);
    ASSERT_EQ(display.Shown().size(), kept);
    for (int k = 0; k < kept; ++k)
      EXPECT_EQ(display.Shown()[k], QStringLiteral("line %1").arg(c.lines - kept + 1 + k)) << k;
    if (kept > 0) {
      EXPECT_EQ(display.Shown().last(), QStringLiteral("line %1").arg(c.lines));
      EXPECT_TRUE(display.Shown().contains(QStringLiteral("line %1").arg(c.lines - kept + 1)));
      EXPECT_FALSE(display.Shown().contains(QStringLiteral("line %1").arg(c.lines - kept)));
    }
    display.ClearLines();
    EXPECT_TRUE(display.Shown().isEmpty());
    EXPECT_EQ(display.Memo.nAdded, 0);
  }
}

TEST(PlainRunDisplay, TheDefaultBoundHoldsAtMostItsLines) {
  TPlainRunDisplay display;
  EXPECT_EQ(display.Memo.nKeep, TPlainRunDisplay::TLines::kDefaultKeep);
  for (int i = 0; i < 3 * TPlainRunDisplay::TLines::kDefaultKeep; ++i) display.Lines().Add(QStringLiteral("x"));
  EXPECT_EQ(display.Shown().size(), TPlainRunDisplay::TLines::kDefaultKeep);
}

}  // namespace
