// The header bar holds one section once a status is shown.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "widgets/header_bar.h"

TEST(HeaderBar, HoldsOneSectionAfterShowStatus) {
  THeaderBarWidget bar;
  bar.AddSection("a");
  bar.AddSection("b");
  EXPECT_EQ(bar.Sections(), (QStringList{"a", "b"}));
  ShowStatus(&bar, "Moving to position 3");
  EXPECT_EQ(bar.Sections(), QStringList{"Moving to position 3"});
  // No events run between ShowStatus and this count, so the labels of "a" and "b" must already be
  // gone; a merely deferred deletion would still leave them to be found.
  EXPECT_EQ(bar.findChildren<QLabel*>().size(), 1);
  QPushButton b;
  b.setToolTip("Saves the settings");
  ShowHintInStatus(&b, &bar);
  EXPECT_EQ(bar.Text(), "Saves the settings");
}
