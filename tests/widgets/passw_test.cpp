// The password dialog: its layout and mask, OK giving the typed text, every showing starting
// empty, and closing through the frame cancelling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "widgets/passw.h"

namespace {
void WhenShown(TPasswordDlg& d, std::function<void()> act) {
  QTimer::singleShot(0, &d, [&d, act] {
    EXPECT_TRUE(d.isVisible());
    act();
  });
}
}  // namespace

TEST(PasswordDlg, LayoutAndMask) {
  TPasswordDlg d;
  EXPECT_EQ(d.windowTitle(), "Password Dialog");
  EXPECT_EQ(d.size(), QSize(290, 114));
  EXPECT_TRUE(d.font().bold());
  EXPECT_EQ(d.findChild<QLabel*>()->text(), "Enter password:");
  ASSERT_NE(d.findChild<QLineEdit*>("Password"), nullptr);
  ASSERT_NE(d.findChild<QPushButton*>("OKBtn"), nullptr);
  EXPECT_EQ(d.findChildren<QPushButton*>().size(), 1);  // no Cancel button
  EXPECT_EQ(d.Password->echoMode(), QLineEdit::Password);
  d.Password->setText("KORVEDT");
  EXPECT_EQ(d.Password->displayText(), "*******");
}

TEST(PasswordDlg, OkGivesTheTypedTextAndEveryShowStartsEmpty) {
  TPasswordDlg d;
  QString pw = "unchanged";
  WhenShown(d, [&] {
    EXPECT_EQ(d.focusWidget(), d.Password);
    QTest::keyClicks(d.Password, "qorvintu");
    QTest::keyClick(d.Password, Qt::Key_Return);  // OK is the default button
  });
  ASSERT_TRUE(d.Execute(pw));
  EXPECT_EQ(pw, "qorvintu");
  EXPECT_TRUE(d.Password->text().isEmpty());  // not kept for the next use

  // Shown again (also through exec directly): the previous password is gone.
  d.Password->setText("left over");
  WhenShown(d, [&] {
    EXPECT_TRUE(d.Password->text().isEmpty());
    d.OKBtn->click();
  });
  EXPECT_EQ(d.exec(), QDialog::Accepted);
  EXPECT_EQ(d.Password->text(), "");

  // An empty password with OK is a valid answer.
  WhenShown(d, [&] { d.OKBtn->click(); });
  ASSERT_TRUE(d.Execute(pw));
  EXPECT_EQ(pw, "");
}

TEST(PasswordDlg, ClosingThroughTheFrameCancels) {
  TPasswordDlg d;
  QString pw = "before";
  WhenShown(d, [&] {
    QTest::keyClicks(d.Password, "secret");
    d.close();
  });
  EXPECT_FALSE(d.Execute(pw));
  EXPECT_EQ(pw, "before");
  EXPECT_TRUE(d.Password->text().isEmpty());
  WhenShown(d, [&] { QTest::keyClick(d.Password, Qt::Key_Escape); });
  EXPECT_FALSE(d.Execute(pw));
}
