// The whole-number spin box keeps a number outside its range as typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "widgets/typed_spin_box.h"

// A number outside the range stays in the box while it is typed (a plain spin box refuses the
// key); on leaving, the box shows its last valid value, and the typed text is still told.
TEST(TypedSpinBox, KeepsAnOutOfRangeNumberAsTyped) {
  QWidget form;
  auto* s = new TTypedSpinBox(&form);
  auto* other = new QLineEdit(&form);
  s->setRange(1, 4);
  s->setValue(2);
  QStringList told;
  QObject::connect(s, &TTypedSpinBox::UserTextChanged, [&](const QString& t) { told << t; });
  form.show();
  s->setFocus();
  QApplication::processEvents();
  s->selectAll();
  QTest::keyClicks(s, "7");
  EXPECT_EQ(s->text(), "7");
  EXPECT_EQ(s->UserText(), "7");
  other->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(s->text(), "2");
  EXPECT_EQ(s->value(), 2);
  EXPECT_EQ(s->UserText(), "7");
  EXPECT_EQ(told, QStringList({"7"}));
  // Letters are still refused; an empty box is kept.
  s->setFocus();
  QApplication::processEvents();
  s->selectAll();
  QTest::keyClick(s, Qt::Key_Backspace);
  QTest::keyClicks(s, "x");
  EXPECT_EQ(s->text(), "");
  EXPECT_EQ(s->UserText(), "");
  // A number in the range is the value at once; the arrows tell their value.
  QTest::keyClicks(s, "3");
  EXPECT_EQ(s->value(), 3);
  QTest::keyClick(s, Qt::Key_Up);
  EXPECT_EQ(s->UserText(), "4");
  EXPECT_EQ(told, QStringList({"7", "", "3", "4"}));
}
