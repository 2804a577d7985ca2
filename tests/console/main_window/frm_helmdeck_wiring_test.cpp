// The main window as a user meets it (offscreen, against the simulated controller): events that reach the logic only through the
// window's own wiring, and what the user trips over with mouse and keyboard.
#include <gtest/gtest.h>

#include "widgets/multi_row_tabs.h"
#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <vector>

#include "console/main_window/frm_helmdeck.h"
#include "console/tabs/tab_services.h"
#include "quenta-sim/quenta_sim.h"
#include "support/console_window_fixture.h"

namespace {

QString Plain(QString text) {
  text.replace("&&", "\x01");
  text.remove('&');
  text.replace("\x01", "&");
  return text;
}

// The controls under `root` (shown ones only) whose text does not fit them, with a description.
QStringList Clipped(QWidget* root) {
  QStringList out;
  const auto report = [&](QWidget* wd, const QString& text, int need, int have) {
    if (need > have)
      out << QString("%1 \"%2\": needs %3 px, has %4").arg(wd->objectName(), text).arg(need).arg(have);
  };
  for (QWidget* wd : root->findChildren<QWidget*>()) {
    if (!wd->isVisibleTo(root)) continue;
    const QFontMetrics fm(wd->font());
    if (auto* l = qobject_cast<QLabel*>(wd)) {
      if (l->text().isEmpty() || l->textFormat() == Qt::RichText) continue;
      if (l->wordWrap()) {
        // A wrapping label needs the height of its lines at its width.
        report(l, l->text(), l->heightForWidth(l->width()), l->height());
        continue;
      }
      int widest = 0;
      for (const QString& line : Plain(l->text()).split('\n')) widest = std::max(widest, fm.horizontalAdvance(line));
      report(l, l->text(), widest, l->contentsRect().width());
    } else if (auto* b = qobject_cast<QPushButton*>(wd)) {
      report(b, b->text(), fm.horizontalAdvance(Plain(b->text())) + 8, b->width());
    } else if (auto* c = qobject_cast<QAbstractButton*>(wd)) {
      if (!c->text().isEmpty()) report(c, c->text(), c->sizeHint().width(), c->width());
    } else if (auto* e = qobject_cast<QLineEdit*>(wd)) {
      if (!e->text().trimmed().isEmpty())
        report(e, e->text(), fm.horizontalAdvance(e->text().trimmed()) + 8, e->width());
    } else if (auto* sp = qobject_cast<QAbstractSpinBox*>(wd)) {
      report(sp, sp->text(), sp->sizeHint().width(), sp->width());
    } else if (auto* g = qobject_cast<QGroupBox*>(wd)) {
      if (!g->title().isEmpty()) report(g, g->title(), fm.horizontalAdvance(Plain(g->title())) + 12, g->width());
    }
  }
  return out;
}

class FrmWiring : public TConsoleWindowSimTest {};

}  // namespace

TEST_F(FrmWiring, PasswordRefusedDuringTheUploadDisablesReaderSettingsSend) {
  OpenWindow();
  ClickConnect();
  auto* send = FindChild<QPushButton>(w.get(), "cmdSend");
  ASSERT_TRUE(send);
  EXPECT_TRUE(send->isEnabled());
  const QString path = machine.Path("quenta_new.exe");
  TTempMachine::WriteFile(path, QByteArray(300, 'q'));
  prompter.FileAnswers = {path};
  prompter.InputAnswers = {{true, "wrong"}};
  QTest::mouseClick(FindChild<QPushButton>(w.get(), "btnUploadQNS"), Qt::LeftButton);
  EXPECT_EQ(prompter.LastText(), "Invalid password");
  EXPECT_FALSE(send->isEnabled());
  EXPECT_EQ(sim->FramesReceived(), 0);
}

TEST_F(FrmWiring, AutomatedHeadOnTimeBoxHasThePulseChangeHandler) {
  OpenWindow(1);
  TPulseOptionLogic& pulse = w->PulseOption();
  pulse.View.bBlueOn = true;
  pulse.View.bIROn = true;
  auto* onTime = FindChild<QLineEdit>(w.get(), "edtOnTime");
  ASSERT_TRUE(onTime);
  onTime->setFocus();
  onTime->end(false);
  QTest::keyClicks(onTime, "5");
  EXPECT_EQ(w->Services().View.sOnTime, "505");
  // Both LED buttons of the pulse option go to "off" without a command.
  EXPECT_FALSE(pulse.View.bBlueOn);
  EXPECT_FALSE(pulse.View.bIROn);
  EXPECT_TRUE(FindChild<QRadioButton>(w.get(), "rbPulseBlueOff")->isChecked());
  EXPECT_TRUE(sim->ReceivedLines().isEmpty());
}

TEST_F(FrmWiring, NothingAUserMustReadIsCut) {
  OpenWindow(1);
  ClickConnect();
  THelmdeckLogic& logic = w->Logic();
  logic.View.TabVisible[size_t(THelmdeckTabId::BasicCalibration)] = true;
  // The widest values the boxes hold.
  w->Services().View.sSetTemp = "700";
  w->Services().View.sTempPoint = "700";
  TBasicCalView& b = w->BasicCal().View;
  for (QString* f : {&b.sMaxV_FB, &b.sAbsMaxV_led, &b.sAbsMaxV_cur, &b.sLongIntTime, &b.sShortIntTime,
                     &b.sVThres, &b.sP, &b.sI, &b.sD, &b.sRegStart, &b.sRegTres, &b.sV_FB, &b.sV_cur,
                     &b.sV_FB_dev, &b.sV_cur_dev})
    *f = "65535";
  logic.NotifyChanged();
  auto* tabs = FindChild<QTabWidget>(w.get(), "pctFunctions");
  for (int i = 0; i < tabs->count(); ++i) {
    if (!tabs->isTabVisible(i)) continue;
    tabs->setCurrentIndex(i);
    QCoreApplication::processEvents();
    ASSERT_EQ(tabs->currentIndex(), i);
    EXPECT_EQ(Clipped(tabs->widget(i)), QStringList()) << tabs->tabText(i).toStdString();
  }
}

TEST_F(FrmWiring, EveryTabHeaderCanBeReachedAndRead) {
  OpenWindow(1);
  ClickConnect();
  // The automated head's tabs with the basic calibration tab unlocked: more captions than fit.
  w->Logic().View.TabVisible[size_t(THelmdeckTabId::BasicCalibration)] = true;
  w->Logic().NotifyChanged();
  auto* tabs = FindChild<QTabWidget>(w.get(), "pctFunctions");
  auto* bar = dynamic_cast<TMultiRowTabBar*>(tabs->tabBar());
  ASSERT_NE(bar, nullptr);
  int shown = 0, width = 0;
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->isTabVisible(i)) {
      ++shown;
      width += bar->fontMetrics().horizontalAdvance(tabs->tabText(i));
    }
  EXPECT_EQ(shown, 8);
  ASSERT_GT(width, bar->width());  // more than one row holds
  EXPECT_GT(bar->RowCount(), 1);
  for (QToolButton* b : bar->findChildren<QToolButton*>()) EXPECT_FALSE(b->isVisible());
  for (int i = 0; i < tabs->count(); ++i) {
    if (!tabs->isTabVisible(i)) continue;
    // Ctrl+Tab from the tab before, as the keyboard does it.
    QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
    if (tabs->currentIndex() != i) tabs->setCurrentIndex(i);
    QCoreApplication::processEvents();
    ASSERT_EQ(tabs->currentIndex(), i);
    // Every tab in view at once, each caption whole; the current one in the row next to the page.
    for (int j = 0; j < tabs->count(); ++j) {
      if (!tabs->isTabVisible(j)) continue;
      const QRect r = bar->TabRect(j);
      EXPECT_TRUE(bar->rect().contains(r)) << i << " " << j;
      EXPECT_GE(r.width(), bar->fontMetrics().horizontalAdvance(tabs->tabText(j))) << j;
    }
    EXPECT_EQ(bar->TabRect(i).bottom(), bar->rect().bottom()) << i;
    // A click on a tab of another row selects it.
    const int other = i == 0 ? 1 : 0;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->TabRect(other).center());
    EXPECT_EQ(tabs->currentIndex(), other);
    tabs->setCurrentIndex(i);
  }
}

TEST_F(FrmWiring, CommunicationLogBoxCanBeTickedOffline) {
  OpenWindow();
  auto* login = FindChild<QPushButton>(w.get(), "btnLogin");
  auto* log = FindChild<QCheckBox>(w.get(), "chkLogFile");
  ASSERT_TRUE(login && log);
  // Offline the connect button has the focus.
  w->repaint();
  EXPECT_TRUE(login->hasFocus());
  // The mouse ticks the box, with repaints between press and release.
  QTest::mousePress(log, Qt::LeftButton);
  w->repaint();
  QTest::mouseRelease(log, Qt::LeftButton);
  w->repaint();
  EXPECT_TRUE(log->isChecked());
  EXPECT_TRUE(w->Logic().View.bLogChecked);
  // The keyboard: Shift+Tab from the connect button reaches the box, Space clears it again.
  login->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  w->repaint();
  ASSERT_EQ(QApplication::focusWidget(), log);
  QTest::keyPress(log, Qt::Key_Space);
  w->repaint();
  QTest::keyRelease(log, Qt::Key_Space);
  w->repaint();
  EXPECT_FALSE(log->isChecked());
  EXPECT_FALSE(w->Logic().View.bLogChecked);
  EXPECT_FALSE(w->Logic().bOnline);
  EXPECT_TRUE(sim->ReceivedLines().isEmpty());
}

TEST_F(FrmWiring, TypedPasswordNeverShowsInAnyCase) {
  OpenWindow();
  const QString path = machine.Path("comm.txt");
  QTest::mouseClick(FindChild<QCheckBox>(w.get(), "chkLogFile"), Qt::LeftButton);
  prompter.FileAnswers = {path};
  ClickConnect();
  auto* tabs = FindChild<QTabWidget>(w.get(), "pctFunctions");
  tabs->setCurrentIndex(int(THelmdeckTabId::Dialogue));
  auto* input = FindChild<QLineEdit>(w.get(), "txtQNInput");
  ASSERT_TRUE(input);
  QTest::keyClicks(input, "ep KORVEDT");
  QTest::keyClick(input, Qt::Key_Return);
  // Sent as typed; shown as "EP ********" everywhere.
  ASSERT_TRUE(sim->WaitForLine("ep KORVEDT", 2000));
  EXPECT_TRUE(sim->Privileged());
  auto* memInput = FindChild<QPlainTextEdit>(w.get(), "memInput");
  auto* memDisp = FindChild<QPlainTextEdit>(w.get(), "memDisp");
  EXPECT_EQ(memInput->toPlainText(), "EP ********");
  EXPECT_TRUE(memDisp->toPlainText().contains("Tx: EP ********"));
  EXPECT_FALSE(memDisp->toPlainText().contains("KORVEDT", Qt::CaseInsensitive));
  QTest::mouseClick(FindChild<QPushButton>(w.get(), "btnLogin"), Qt::LeftButton);  // writes and closes the log
  ASSERT_FALSE(w->Logic().bOnline);
  const QByteArray written = TTempMachine::ReadFile(path);
  EXPECT_TRUE(written.contains("Tx: EP ********"));
  EXPECT_FALSE(written.toLower().contains("korvedt"));
}

TEST_F(FrmWiring, BlinkingBusyLabelMovesNothing) {
  OpenWindow();
  ClickConnect();
  auto* tabs = FindChild<QTabWidget>(w.get(), "pctFunctions");
  tabs->setCurrentIndex(int(THelmdeckTabId::Services));
  QCoreApplication::processEvents();
  auto* label = FindChild<QLabel>(w.get(), "lblAction");
  auto* pmt = FindChild<QGroupBox>(w.get(), "grpPMT");
  auto* command = FindChild<QGroupBox>(w.get(), "grpCommand");
  ASSERT_TRUE(label->isHidden());
  const QRect pmtAt = pmt->geometry(), commandAt = command->geometry();
  THelmdeckLogic& logic = w->Logic();
  logic.Complete(true);
  for (int blink = 0; blink < 3; ++blink) {
    QCoreApplication::processEvents();
    EXPECT_EQ(label->isVisible(), logic.View.bWaitingVisible);
    EXPECT_EQ(pmt->geometry(), pmtAt) << blink;
    EXPECT_EQ(command->geometry(), commandAt) << blink;
    logic.ActionTimerTick();
  }
  logic.Complete(false);
}

TEST_F(FrmWiring, UploadLocksItsButtonsAndMovesNothing) {
  OpenWindow();
  ClickConnect();
  auto* upload = FindChild<QPushButton>(w.get(), "btnUploadQNS");
  auto* login = FindChild<QPushButton>(w.get(), "btnLogin");
  auto* bar = w->findChild<QWidget*>("pgbComplete");
  ASSERT_TRUE(upload && login && bar);
  std::vector<QGroupBox*> groups;
  for (const char* n : {"grpStatusByte0", "grpStatusByte1", "grpStatusByte2", "grpStatusByte3",
                        "grpErrors", "grpQuenta"})
    groups.push_back(FindChild<QGroupBox>(w.get(), n));
  std::vector<QRect> before;
  for (QGroupBox* g : groups) before.push_back(g->geometry());
  bool seen = false;
  auto c = QObject::connect(&w->Logic(), &THelmdeckLogic::Changed, [&] {
    const TUploadView& v = w->Upload().View;
    if (seen || !v.bProgressVisible || v.nProgress < 1) return;
    seen = true;
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(upload->isEnabled());
    EXPECT_FALSE(login->isEnabled());
    for (size_t i = 0; i < groups.size(); ++i)
      EXPECT_EQ(groups[i]->geometry(), before[i]) << groups[i]->objectName().toStdString();
  });
  const QString path = machine.Path("quenta_new.exe");
  TTempMachine::WriteFile(path, QByteArray(5 * 121, 'q'));
  prompter.FileAnswers = {path};
  prompter.InputAnswers = {{true, "KORVEDT"}};
  prompter.Answers = {mbNo};  // downloaded, not installed
  QTest::mouseClick(upload, Qt::LeftButton);
  QObject::disconnect(c);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(prompter.LastText().startsWith("Quenta program succesfully downloaded."));
  EXPECT_FALSE(bar->isVisible());
  EXPECT_TRUE(upload->isEnabled());
  EXPECT_TRUE(login->isEnabled());
}

TEST_F(FrmWiring, ServicesClickedDuringTheUploadPutNoLineBetweenItsFrames) {
  OpenWindow();
  ClickConnect();
  auto* tabs = FindChild<QTabWidget>(w.get(), "pctFunctions");
  auto* heater = FindChild<QPushButton>(w.get(), "btnHeaterOn");
  auto* lift = FindChild<QPushButton>(w.get(), "btnLiftUp");
  ASSERT_TRUE(tabs && heater && lift);
  tabs->setCurrentIndex(int(THelmdeckTabId::Services));
  QCoreApplication::processEvents();
  ASSERT_TRUE(heater->isVisible() && heater->isEnabled());
  int clicks = 0;
  bool disabled = true;
  auto c = QObject::connect(&w->Logic(), &THelmdeckLogic::Changed, [&] {
    const TUploadView& v = w->Upload().View;
    if (clicks > 0 || !v.bProgressVisible || v.nProgress != 2) return;
    ++clicks;
    // Inside the wait for a frame's acknowledgement, the user clicks the services: with the mouse,
    // and (as a click that came through anyway) through the tab's logic and the dialogue.
    QCoreApplication::processEvents();
    disabled = !heater->isEnabled() && !lift->isEnabled();
    QTest::mouseClick(heater, Qt::LeftButton);
    QTest::mouseClick(lift, Qt::LeftButton);
    w->Services().ButtonClick("btnHeaterOn");
    w->Services().ButtonClick("btnLiftUp");
    w->Dialogue().sInput = "LO";
    w->Dialogue().QNInputKeyDownn();
  });
  const QByteArray program = TestBytes(5 * 121, 12);
  const QString path = machine.Path("quenta_new.exe");
  TTempMachine::WriteFile(path, program);
  prompter.FileAnswers = {path};
  prompter.InputAnswers = {{true, "KORVEDT"}};
  prompter.Answers = {mbNo};
  w->Upload().btnUploadQNSClick();
  QObject::disconnect(c);
  ASSERT_EQ(clicks, 1);
  EXPECT_TRUE(disabled);
  ASSERT_TRUE(Settle());
  // From "UP" to the last frame the controller heard nothing but frames, and the clicks were not
  // kept for later either.
  const QStringList got = sim->ReceivedLines();
  const qsizetype up = got.indexOf("UP");
  ASSERT_GE(up, 0) << got.join(" | ").toStdString();
  int frames = 0;
  for (qsizetype i = up + 1; i < got.size() && frames < 5; ++i) {
    EXPECT_TRUE(got[i].startsWith(QChar(0x02))) << i << ": " << got[i].toStdString();
    frames += got[i].startsWith(QChar(0x02));
  }
  EXPECT_EQ(frames, 5);
  for (const QString& l : got) EXPECT_TRUE(l != "HA" && l != "LU" && l != "LO") << l.toStdString();
  EXPECT_EQ(sim->UploadedFile(), program);
  EXPECT_TRUE(prompter.LastText().startsWith("Quenta program succesfully downloaded."));
  // Afterwards the services work again.
  EXPECT_TRUE(heater->isEnabled());
  QTest::mouseClick(heater, Qt::LeftButton);
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(sim->ReceivedLines().contains("HA"));
}

TEST_F(FrmWiring, HintLineShowsWhatIsBeingDoneNotWhatWasDone) {
  OpenWindow();
  ClickConnect();
  auto* hints = FindChild<QLabel>(w.get(), "pnlHints");
  // A waiting service whose status read finds an error code: the panel shows the error, the hint
  // line no longer says that the turntable is being reset.
  sim->SetErrorCode(111, true);
  QString during;
  auto c = QObject::connect(&w->Logic(), &THelmdeckLogic::Changed, [&] {
    if (during.isEmpty() && w->Logic().View.sHints == "Resetting turntable") during = hints->text();
  });
  w->Services().ButtonClick("btnResetTurntable");
  QObject::disconnect(c);
  EXPECT_EQ(during, "Resetting turntable");
  EXPECT_EQ(w->Logic().View.sStatus, "Quenta Status: Error ");
  EXPECT_TRUE(hints->text().isEmpty()) << hints->text().toStdString();
  sim->SetErrorCode(0);
  // The pulse board's versions: the last "Sending: SP10" goes with the operation.
  w->PulseOption().ReadVersionsClick();
  EXPECT_EQ(w->PulseOption().View.sPulserVersion, "2.03");
  EXPECT_TRUE(hints->text().isEmpty()) << hints->text().toStdString();
  // A plain switch says what it sent until the next status read.
  w->Services().ButtonClick("btnStopTurntable");
  EXPECT_EQ(hints->text(), "Sending: MC");
}

#else
TEST(FrmWiring, NeedsTheSimulator) { GTEST_SKIP() << "quenta-sim not built"; }
#endif
