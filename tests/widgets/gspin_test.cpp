// The decimal spin edit under the user's keys and buttons: its text with up to three decimals in
// the user's locale, stepping, refused characters, a disabled editor, normalising and clamping on
// leaving (the typed text kept apart), its height and its button's place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QToolButton>

#include "widgets/gspin.h"
#include "platform/numfmt.h"
#include "support/test_support.h"

namespace {
using TLocaleScope = TScopedUserLocale;
const QLocale kDot(QLocale::English, QLocale::UnitedStates);
const QLocale kComma = CommaLocale();
}  // namespace

TEST(GSpinEdit, CreationDefaults) {
  TLocaleScope l(kDot);
  TGSpinEdit e;
  EXPECT_EQ(e.text(), "0.0");
  EXPECT_EQ(e.Increment(), 1.0f);
  EXPECT_EQ(e.DisplayPrecision(), 1);
  EXPECT_TRUE(e.EditorEnabled());
  EXPECT_EQ(e.MinValue(), 0.0f);
  EXPECT_EQ(e.MaxValue(), 0.0f);
  ASSERT_NE(e.Button(), nullptr);
  EXPECT_EQ(e.Button()->width(), 15);
  EXPECT_FALSE(e.hasFrame());
}

TEST(GSpinEdit, ShowsTheValueWithUpToThreeDecimals) {
  struct { float min, max, x; const char* dot; const char* comma; } cases[] = {
      {0, 100, 150, "100.0  ", "100,0  "},
      {0, 100, -5, "0.0  ", "0,0  "},
      {0, 0, -3.25f, "-3.25 ", "-3,25 "},
      {0, 0, 2, "2.0  ", "2,0  "},
      {0, 0, 1.5f, "1.5  ", "1,5  "},
      {0, 0, 0.125f, "0.125", "0,125"},
      {0, 0, 0.0625f, "0.062", "0,062"},         // %.3f rounds the exact half to even
      {0, 0, 10.0f, "10.0  ", "10,0  "},         // zeros of the integer part stay
      {0, 0, 1234567.0f, "1234567.0 ", "1234567,0 "},
      {0, 0, -123456.5f, "-123456.5 ", "-123456,5 "},
      {0, 0, 12345678.0f, "12345678.0", "12345678,0"},
      {0, 0, 123456792.0f, "123456792", "123456792"},     // no decimal fits: never cut digits
      {0, 0, 1e10f, "10000000000", "10000000000"},
      {-1, 1, -0.0001f, "0.0  ", "0,0  "},
  };
  for (const auto& c : cases) {
    TGSpinEdit e;
    e.SetMinValue(c.min);
    e.SetMaxValue(c.max);
    {
      TLocaleScope l(kDot);
      e.SetValue(c.x);
      EXPECT_EQ(e.text(), QString(c.dot)) << c.x;
    }
    {
      TLocaleScope l(kComma);
      e.SetValue(c.x);
      EXPECT_EQ(e.text(), QString(c.comma)) << c.x;
    }
  }
}

TEST(GSpinEdit, ReadsTheValueInTheUsersLocale) {
  TLocaleScope l(kComma);
  TGSpinEdit e;
  e.SetMinValue(-7);
  e.SetMaxValue(7);
  e.setText("2,5  ");
  EXPECT_EQ(e.Value(), 2.5f);
  e.setText("2.5");   // not a number in this locale
  EXPECT_EQ(e.Value(), -7.0f);
  e.setText("abc");
  EXPECT_EQ(e.Value(), -7.0f);
  e.SetValue(1.0f);
  e.SetDisplayPrecision(3);  // re-applies the value; the format stays
  EXPECT_EQ(e.text(), "1,0  ");
}

TEST(GSpinEdit, ArrowKeysAndButtonsStep) {
  TLocaleScope l(kDot);
  TScriptedPrompter prompter;
  TGSpinEdit e;
  e.SetMinValue(0);
  e.SetMaxValue(1);
  e.SetIncrement(0.4f);
  e.SetValue(0);
  QTest::keyClick(&e, Qt::Key_Up);
  EXPECT_EQ(e.text(), "0.4  ");
  QTest::keyClick(&e, Qt::Key_Up);
  QTest::keyClick(&e, Qt::Key_Up);
  EXPECT_EQ(e.text(), "1.0  ");  // clamped
  QTest::keyClick(&e, Qt::Key_Down);
  EXPECT_EQ(e.text(), "0.6  ");
  e.Button()->DownButton->click();
  EXPECT_EQ(e.text(), "0.2  ");
  e.Button()->UpButton->click();
  EXPECT_EQ(e.text(), "0.6  ");
  EXPECT_EQ(prompter.nBeeps, 0);

  e.setReadOnly(true);
  const int before = BeepCount();
  QTest::keyClick(&e, Qt::Key_Up);
  e.Button()->DownButton->click();
  EXPECT_EQ(e.text(), "0.6  ");
  EXPECT_EQ(BeepCount() - before, 2);
  EXPECT_EQ(prompter.nBeeps, 2);
}

TEST(GSpinEdit, RefusesInvalidCharactersWithABeep) {
  TLocaleScope l(kComma);
  TScriptedPrompter prompter;
  TGSpinEdit e;
  e.setText("");
  QTest::keyClicks(&e, "-1,5.x2e");
  EXPECT_EQ(e.text(), "-1,5.2");  // "x" and "e" dropped
  EXPECT_EQ(prompter.nBeeps, 2);

  struct { char16_t c; bool enabled, disabled; } chars[] = {
      {'0', true, false}, {'9', true, false}, {'+', true, false}, {'-', true, false},
      {'.', true, false}, {',', true, false}, {'a', false, false}, {' ', false, false},
      {8, true, false},   {13, false, false}, {9, true, true},     {27, true, true},
      {0xB5, false, false}, {0x20AC, false, false},
  };
  for (const auto& c : chars) {
    e.SetEditorEnabled(true);
    EXPECT_EQ(e.IsValidChar(QChar(c.c)), c.enabled) << int(c.c);
    e.SetEditorEnabled(false);
    EXPECT_EQ(e.IsValidChar(QChar(c.c)), c.disabled) << int(c.c);
  }
}

TEST(GSpinEdit, DisabledEditorRefusesTypingCutAndPaste) {
  TLocaleScope l(kDot);
  TScriptedPrompter prompter;
  TGSpinEdit e;
  e.SetValue(3);
  e.SetEditorEnabled(false);
  e.selectAll();
  QTest::keyClicks(&e, "12");
  EXPECT_EQ(e.text(), "3.0  ");
  EXPECT_EQ(prompter.nBeeps, 2);

  QApplication::clipboard()->setText("99");
  e.selectAll();
  QTest::keySequence(&e, QKeySequence::Paste);
  e.Paste();
  EXPECT_EQ(e.text(), "3.0  ");
  e.selectAll();
  QTest::keySequence(&e, QKeySequence::Cut);
  e.Cut();
  EXPECT_EQ(e.text(), "3.0  ");
  QTest::keyClick(&e, Qt::Key_Up);  // the buttons and arrows still step
  EXPECT_EQ(e.text(), "4.0  ");

  e.SetEditorEnabled(true);
  e.selectAll();
  e.Paste();
  EXPECT_EQ(e.text(), "99");
  e.setReadOnly(true);
  e.selectAll();
  e.Cut();
  EXPECT_EQ(e.text(), "99");
}

TEST(GSpinEdit, LeavingNormalisesAndClamps) {
  TLocaleScope l(kDot);
  QWidget form;
  auto* e = new TGSpinEdit(&form);
  auto* other = new QLineEdit(&form);
  e->SetMinValue(1);
  e->SetMaxValue(5);
  form.show();
  e->setFocus();
  QApplication::processEvents();
  e->setText("7.25");
  other->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(e->text(), "5.0  ");
  e->setFocus();
  QApplication::processEvents();
  e->setText("junk");
  other->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(e->text(), "1.0  ");  // not a number reads MinValue
}

TEST(GSpinEdit, KeepsItsMinimumHeightAndPlacesTheButton) {
  TGSpinEdit e;
  e.show();
  e.resize(80, 2);
  EXPECT_GE(e.height(), e.MinHeight());
  e.resize(80, 30);
  EXPECT_EQ(e.Button()->geometry(), QRect(80 - 15 - 5, 0, 15, 25));
  EXPECT_EQ(e.textMargins().right(), 17);
}

// The text the user left is kept apart from the normalised one: a window can refuse a typed 150
// that the control shows as 100.0. The arrows, the buttons and the program set the user text too.
TEST(GSpinEdit, KeepsTheTypedTextApartFromTheNormalisedOne) {
  TLocaleScope l(kDot);
  QWidget form;
  auto* e = new TGSpinEdit(&form);
  auto* other = new QLineEdit(&form);
  e->SetMinValue(0.1f);
  e->SetMaxValue(100);
  e->SetValue(90);
  QStringList told;
  QObject::connect(e, &TGSpinEdit::UserTextChanged, [&](const QString& t) { told << t; });
  form.show();
  e->setFocus();
  QApplication::processEvents();
  e->selectAll();
  QTest::keyClicks(e, "150");
  other->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(e->text(), "100.0  ");
  EXPECT_EQ(e->UserText(), "150");
  EXPECT_EQ(told, QStringList({"1", "15", "150"}));
  e->setFocus();
  QApplication::processEvents();
  QTest::keyClick(e, Qt::Key_Down);
  EXPECT_EQ(e->UserText(), "99.0  ");
  EXPECT_EQ(told.last(), "99.0  ");
  e->SetValue(-4);
  EXPECT_EQ(e->UserText(), "0.1  ");
}
