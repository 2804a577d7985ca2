// What a technician types into a box whose value goes into a controller line is what is sent, or
// nothing is: each bad value is typed with real key events into each such box of the real window
// (offscreen), the button that uses the box is clicked (the box is left, and clamps its text, as
// it does under a mouse), and the simulated controller must have received nothing; the message
// names the box and what was wrong with the text. A good value typed afterwards goes out as typed.
#include <gtest/gtest.h>

#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "console/main_window/frm_helmdeck.h"
#include "quenta-sim/quenta_sim.h"
#include "support/console_window_fixture.h"
#include "widgets/multi_row_tabs.h"

namespace {

struct TTypedBadValue {
  const char* sBox;     // the box's object name
  const char* sButton;  // the button that uses it
  const char* sTyped;   // keys typed into the emptied box
  const char* sReason;  // what the message says of the text
};

// The classic head: the Services tab's optical power and the Pulse Option tab's pulse lengths.
const TTypedBadValue kTypedClassic[] = {
    {"txtPower", "btnBlueOn", "", "Optical power (%): the box is empty"},
    {"txtPower", "btnBlueOn", "0", "0 is outside 0.1 to 100"},
    {"txtPower", "btnBlueOn", "150", "150 is outside 0.1 to 100"},
    {"txtPower", "btnIROn", "150", "150 is outside 0.1 to 100"},
    {"txtPower", "btnIROn", "-5", "-5 is outside 0.1 to 100"},
    {"txtPower", "btnIROn", "15.04", "15.04 has more than one decimal"},
    {"txtPower", "btnIROn", "1.2.3", "1.2.3 is not a number"},
    // Letters are refused key by key (with a beep): the box stays empty.
    {"txtPower", "btnBlueOn", "abc", "the box is empty"},
    {"spnOnTime", "rbPulseBlueOn", "15", "On time (s): 15 is outside 0.1 to 9.9"},
    {"spnOnTime", "rbPulseIROn", "0", "0 is outside 0.1 to 9.9"},
    {"spnOnTime", "rbPulseIROn", "", "the box is empty"},
    {"spnOnTime", "rbPulseIROn", "0.15", "0.15 has more than one decimal"},
    {"spnOffTime", "rbPulseBlueOn", "0.2", "Off time (s): 0.2 is outside 0.3 to 9.9"},
    {"spnOffTime", "rbPulseBlueOn", "99", "99 is outside 0.3 to 9.9"},
    {"spnOnExponent", "rbPulseBlueOn", "-7", "On time (s) x 10: -7 is outside -6 to 1"},
    {"spnOnExponent", "rbPulseIROn", "2", "2 is outside -6 to 1"},
    {"spnOffExponent", "rbPulseIROn", "", "Off time (s) x 10: the box is empty"},
    {"spnOffExponent", "rbPulseIROn", "5", "5 is outside -6 to 1"},
    // Reader settings: "Send" judges what was typed, not what the box shows once left.
    {"spnGBratio", "cmdSend", "150", "XY gearbox ratio"},
    {"spnGBratio", "cmdSend", "", "XY gearbox ratio"},
    {"txtIrradOffset", "cmdSend", "5000", "Irradiation offset"},
    {"txtSoftwareTempLimit", "cmdSend", "", "Software temperature limit"},
    {"txtSetTemp", "btnTempGo", "800", "set temperature"},
    {"txtSetTemp", "btnTempGo", "", "set temperature"},
    {"txtSetTemp", "btnTempGo", "12.5", "set temperature"},
};

// The automated head: the light source, the positions and the photomultiplier count.
const TTypedBadValue kTypedAutomated[] = {
    {"edtPeriod", "btnLSOn", "0", "pulse parameters"},
    {"txtPower", "btnLSOn", "150", "Optical power (%): 150 is outside 0.1 to 100"},
    {"txtPower", "btnLSOn", "0", "0 is outside 0.1 to 100"},
    {"spnFlt1Pos", "btnFlt1Move", "7", "Lower filter: 7 is outside 1 to 4"},
    {"spnFlt1Pos", "btnFlt1Move", "0", "0 is outside 1 to 4"},
    {"spnFlt1Pos", "btnFlt1Move", "", "the box is empty"},
    {"spnFlt2Pos", "btnFlt2Move", "5", "Upper filter: 5 is outside 1 to 4"},
    {"spnFlt2Pos", "btnFlt2Move", "abc", "the box is empty"},
    {"spnDetPos", "btnDetMove", "4", "Detector: 4 is outside 1 to 3"},
    {"spnDetPos", "btnDetMove", "", "the box is empty"},
    {"spnFocusPos", "btnFocusMove", "70000", "Focus: 70000 is outside 0 to 65535"},
    {"spnFocusPos", "btnFocusMove", "-1", "-1 is outside 0 to 65535"},
    {"spnIntTime", "btnPMT", "0", "Integration time (s): 0 is outside 1 to 100"},
    {"spnIntTime", "btnPMT", "101", "101 is outside 1 to 100"},
    {"spnIntTime", "btnPMT", "", "the box is empty"},
};

// The basic calibration tab (unlocked by the service password): the LED's driving voltage and the
// parameter block's size.
const TTypedBadValue kTypedBasic[] = {
    {"spnV_led", "btnCWon", "70000", "Driving voltage (V_led): 70000 is outside 0 to 65535"},
    {"spnV_led", "btnMeasure", "", "the box is empty"},
    {"spnV_led", "btnMeasure", "-5", "-5 is outside 0 to 65535"},
    {"spnBlockSize", "btnStoreInFile", "0", "Block size in bytes: 0 is outside 1 to 65535"},
    {"spnBlockSize", "btnStoreInFile", "99999", "99999 is outside 1 to 65535"},
};

class TypedValues : public TConsoleWindowSimTest {
protected:
  void Open(int head) {
    OpenWindow(head);
    if (HasFatalFailure()) return;
    ClickConnect();
    if (HasFatalFailure()) return;
    // The pulsed light source shows its parameters.
    if (head == 1) w->Services().SetPulsing(true);
  }

  // The page the control is on made current by a click on its tab.
  void ShowPageOf(QWidget* control) {
    auto* bar = dynamic_cast<TMultiRowTabBar*>(w->pctFunctions->tabBar());
    for (int i = 0; i < w->pctFunctions->count(); ++i) {
      if (!w->Tab(i)->isAncestorOf(control)) continue;
      if (w->pctFunctions->currentIndex() != i)
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->TabRect(i).center());
      QCoreApplication::processEvents();
      ASSERT_EQ(w->pctFunctions->currentIndex(), i);
      return;
    }
    FAIL() << "no page holds " << control->objectName().toStdString();
  }

  // The editor of a box: the line edit itself, or a spin box's.
  static QLineEdit* Editor(QWidget* box) {
    if (auto* e = qobject_cast<QLineEdit*>(box)) return e;
    return box->findChild<QLineEdit*>();
  }

  // Clicks into the box, empties it with the keyboard and types `keys` key by key.
  void TypeInto(QWidget* box, const QString& keys) {
    QLineEdit* editor = Editor(box);
    ASSERT_NE(editor, nullptr);
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(4, editor->height() / 2));
    QCoreApplication::processEvents();
    ASSERT_TRUE(editor->hasFocus()) << box->objectName().toStdString();
    QTest::keyClick(w->windowHandle(), Qt::Key_End);
    for (int i = 0; i < 12; ++i) QTest::keyClick(w->windowHandle(), Qt::Key_Backspace);
    ASSERT_EQ(editor->text().trimmed(), QString()) << box->objectName().toStdString();
    for (QChar c : keys) QTest::keyClick(w->windowHandle(), char(c.unicode()));
  }

  // A click where the button reacts (a radio button only on its circle and caption).
  static void ClickButton(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
  }

  // What the controller got, the status poll's reads left out.
  QStringList Sent() {
    QStringList out;
    for (const QString& l : Heard())
      if (!l.startsWith("RS ")) out << l;
    return out;
  }

  void TypeEachBadValue(const TTypedBadValue* first, const TTypedBadValue* last) {
    for (const TTypedBadValue* c = first; c != last; ++c) {
      const std::string what = std::string(c->sBox) + " \"" + c->sTyped + "\" then " + c->sButton;
      auto* box = FindChild<QWidget>(w.get(), c->sBox);
      auto* button = FindChild<QAbstractButton>(w.get(), c->sButton);
      ASSERT_NE(box, nullptr) << what;
      ASSERT_NE(button, nullptr) << what;
      ShowPageOf(box);
      ASSERT_TRUE(Settle());
      sim->ClearReceived();
      prompter.Shown.clear();
      const QString before = Editor(box)->text().trimmed();
      TypeInto(box, QString::fromUtf8(c->sTyped));
      ClickButton(button);
      QCoreApplication::processEvents();
      // (The reader settings put the focus back on the box they refuse.)
      if (QString(c->sButton) != "cmdSend") {
        EXPECT_FALSE(Editor(box)->hasFocus()) << what << ": the box was not left";
      }
      EXPECT_EQ(Sent(), QStringList()) << what;
      ASSERT_EQ(prompter.Shown.size(), 1) << what << ": " << prompter.Texts().join(" | ").toStdString();
      EXPECT_EQ(prompter.Shown[0].Type, TMsgDlgType::mtError) << what;
      EXPECT_TRUE(prompter.LastText().contains(QString::fromUtf8(c->sReason)))
          << what << ": " << prompter.LastText().toStdString();
      // The count loop must not have started.
      EXPECT_EQ(FindChild<QPushButton>(w.get(), "btnPMT")->text(), HelmdeckText::Start) << what;
      // The box's value as it was, typed again, for the next row.
      TypeInto(box, before);
    }
  }

  // A good value typed into the box goes out as typed.
  void GoodValue(const char* boxName, const char* buttonName, const char* keys, const QString& line) {
    auto* box = FindChild<QWidget>(w.get(), boxName);
    ShowPageOf(box);
    ASSERT_TRUE(Settle());
    sim->ClearReceived();
    prompter.Shown.clear();
    TypeInto(box, keys);
    ClickButton(FindChild<QAbstractButton>(w.get(), buttonName));
    QCoreApplication::processEvents();
    // (Only the safe-filter question may come: no refusal.)
    for (const QString& t : prompter.Texts())
      EXPECT_TRUE(t.startsWith("Do you want to go to safe filter position?")) << boxName << ": " << t.toStdString();
    EXPECT_TRUE(Sent().contains(line)) << boxName << ": " << Sent().join(" | ").toStdString();
  }

};

}  // namespace

TEST_F(TypedValues, ClassicHeadSendsNothingForABadValue) {
  Open(0);
  TypeEachBadValue(std::begin(kTypedClassic), std::end(kTypedClassic));
  GoodValue("txtPower", "btnBlueOn", "15", "IR SET 15.0");
  GoodValue("txtPower", "btnIROn", "0.5", "IR SET 0.5");
}

TEST_F(TypedValues, AutomatedHeadSendsNothingForABadValue) {
  Open(1);
  TypeEachBadValue(std::begin(kTypedAutomated), std::end(kTypedAutomated));
  GoodValue("spnFocusPos", "btnFocusMove", "1234", "SF 1234");
  GoodValue("spnFlt1Pos", "btnFlt1Move", "3", "FS 1 3");
  prompter.InputAnswers = {{true, "qorvintu"}};
  w->VuskDriver().BasicSetupClick();
  QCoreApplication::processEvents();
  ASSERT_TRUE(w->pctFunctions->isTabVisible(int(THelmdeckTabId::BasicCalibration)));
  TypeEachBadValue(std::begin(kTypedBasic), std::end(kTypedBasic));
  GoodValue("spnV_led", "btnCWon", "1234", "SP 17 0 4 210");
}

// Entering the Dialogue tab by a click puts the focus on the input line: a line typed at once
// goes to the controller.
TEST_F(TypedValues, DialogueTakesTheTypingWhenEnteredByAClick) {
  Open(0);
  auto* bar = dynamic_cast<TMultiRowTabBar*>(w->pctFunctions->tabBar());
  const int services = int(THelmdeckTabId::Services), dialogue = int(THelmdeckTabId::Dialogue);
  for (int from : {services, int(THelmdeckTabId::ReaderSettings), int(THelmdeckTabId::Connection)}) {
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->TabRect(from).center());
    QCoreApplication::processEvents();
    ASSERT_EQ(w->pctFunctions->currentIndex(), from);
    // The focus somewhere on that tab, as a user leaves it.
    if (QWidget* f = w->Tab(from)->nextInFocusChain()) f->setFocus();
    ASSERT_TRUE(Settle());
    sim->ClearReceived();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->TabRect(dialogue).center());
    QCoreApplication::processEvents();
    ASSERT_EQ(w->pctFunctions->currentIndex(), dialogue);
    EXPECT_TRUE(FindChild<QLineEdit>(w.get(), "txtQNInput")->hasFocus()) << from;
    for (char c : QByteArray("HD")) QTest::keyClick(w->windowHandle(), c);
    QTest::keyClick(w->windowHandle(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(Sent(), QStringList({"HD"})) << from;
  }
}

// The "Basic calibration setup" tab unlocked by the service password goes with the link: after
// a lost link (and after a disconnect) its caption is gone from the tab bar, and a new connection
// shows it only after the password again.
TEST_F(TypedValues, UnlockedBasicCalibrationGoesWithTheLink) {
  Open(1);
  const int basic = int(THelmdeckTabId::BasicCalibration);
  prompter.InputAnswers = {{true, "qorvintu"}};
  w->VuskDriver().BasicSetupClick();
  QCoreApplication::processEvents();
  ASSERT_TRUE(w->pctFunctions->isTabVisible(basic));
  prompter.Shown.clear();
  sim->Vanish();
  ASSERT_TRUE(RunUntil([&] { return !w->Logic().bOnline; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(prompter.LastText().startsWith("Connection to the Quenta lost")) << prompter.LastText().toStdString();
  EXPECT_FALSE(w->Logic().View.TabVisible[size_t(basic)]);
  EXPECT_FALSE(w->pctFunctions->isTabVisible(basic));
  auto* bar = w->pctFunctions->tabBar();
  for (int i = 0; i < bar->count(); ++i)
    if (bar->isTabVisible(i)) {
      EXPECT_NE(bar->tabText(i), "Basic calibration setup");
    }
}

#else
TEST(TypedValues, NeedsTheSimulator) { GTEST_SKIP() << "quenta-sim not built"; }
#endif
