// The main window (its real widgets, offscreen) against the simulated controller, ended in the
// middle of each long operation: closed, or given a tab change, at several moments of a photomultiplier
// count, a turntable reset, a dead-time measurement, an LED power calibration and a pulse
// calibration. Each time: nothing crashes, no box shows once the window is gone, no minor error
// is recorded (no reply was lost, nothing was sent again), and the reader is left safe.
//
// A moment is "the controller has got the n-th line starting with a command word", so the end
// comes while the operation waits for that line's reply or its completion. The window is closed
// the way the program closes it: deleted once closed, from inside the operation's wait.
#include <gtest/gtest.h>

#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "console/main_window/frm_helmdeck.h"
#include "link/privileged_mode.h"
#include "quenta-sim/quenta_sim.h"
#include "support/reader_safe.h"
#include "support/sim_fixture.h"

namespace {

// A line the controller got is the command `word` ("SB" is "SB  1", never "SBX"; "SP 3" is not
// "SP 34").
bool IsCommand(const QString& line, const QString& word) {
  return line == word || line.startsWith(word + QLatin1Char(' '));
}

int CountCommand(const QStringList& lines, const QString& word) {
  int n = 0;
  for (const QString& l : lines) n += IsCommand(l, word);
  return n;
}

struct TMoment {
  const char* sWord;
  int nOccurrence;
};

struct TOperation {
  const char* sName;
  int nHeadType;  // 0 classic, 1 automated (with filter changers)
  THelmdeckTabId Tab;
  const char* sButton;
  std::deque<TModalResult> Answers;  // its questions
  THelmdeckTabId ChangeTo;           // the tab the user goes to meanwhile
  // The user's stop after the tab change (nullptr: the operation ends by itself).
  std::function<void(TfrmHelmdeck&)> Stop;
  std::vector<TMoment> Moments;
};

class OperationEnds : public TSimTest {
protected:
  // The driver board's calibration runs in the clock's own seconds.
  OperationEnds() { SimOptions.fTimeScale = 1; }
  void SetUp() override {
    TSimTest::SetUp();
    if (HasFatalFailure()) return;
    SetPasswordQuery([](QString& password) {
      password = QStringLiteral("KORVEDT");
      return true;
    });
  }
  void TearDown() override {
    if (win) {
      win->close();
      RunUntil([&] { return Gone(); });
    }
    delete win.data();
    SetPasswordQuery(nullptr);
    TSimTest::TearDown();
  }
  // Deleted windows go at the next pass of the event loop, as in the program.
  bool Gone() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return win.isNull();
  }

  // A new window (deleted when it closes, as the program's), online, showing `tab`.
  void Open(const TOperation& op) {
    Config.nHeadType = uint8_t(op.nHeadType);
    sim->SetParam(115, op.nHeadType == 1 ? "1" : "0");
    Config.bFltChanger = op.nHeadType == 1;
    Config.bDetChanger = false;
    // The neutral density filter (ID 3) at lower position 3, the upper changer empty.
    for (int i = 1; i <= 4; ++i) {
      Config.unFlt1ID[i] = i == 3 ? 3 : 0;
      Config.unFlt2ID[i] = 0;
    }
    win = new TfrmHelmdeck;
    win->setAttribute(Qt::WA_DeleteOnClose, true);
    QPointer<TfrmHelmdeck> alive = win;
    WatchPort([alive] { return alive && alive->Logic().QNC ? alive->Logic().QNC->Ser.get() : nullptr; });
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.data()));
    prompter.Shown.clear();
    QTest::mouseClick(win->findChild<QPushButton*>("btnLogin"), Qt::LeftButton);
    ASSERT_TRUE(win->Logic().bOnline) << prompter.Texts().join(" | ").toStdString();
    ASSERT_EQ(win->Logic().View.nHeadChoice, op.nHeadType);
    win->pctFunctions->setCurrentIndex(int(op.Tab));
    QCoreApplication::processEvents();
    ASSERT_EQ(win->pctFunctions->currentIndex(), int(op.Tab));
    ASSERT_TRUE(Settle());
    prompter.Shown.clear();
    sim->ClearReceived();
  }

  // Every source, the heater and the turntable off, the lift down, the privileged mode closed,
  // a board calibration that was started stopped again (once the reader's moves have ended).
  void ExpectReaderSafe(const QStringList& heard) {
    ASSERT_TRUE(Settle());
    clock.Advance(10000);  // moves under way finish
    sim->TimeMoved();
    EXPECT_EQ(ReaderSwitchesOn(*sim), QStringList()) << "after " << heard.join(" | ").toStdString();
    EXPECT_FALSE(sim->Privileged()) << heard.join(" | ").toStdString();
    const qsizetype started = heard.lastIndexOf(QStringLiteral("SP 3 0"));
    if (started >= 0) {
      const bool stopped = heard.indexOf(QStringLiteral("SP 30"), started) > started;
      const bool finished = win && win->Logic().bLEDCalibrated[0];
      EXPECT_TRUE(stopped || finished) << heard.join(" | ").toStdString();
    }
    // Left as the next run begins.
    SwitchReaderOff(*sim);
  }

  // Runs `op`, ended at `m` by a close (`close`) or a tab change.
  void Run(const TOperation& op, const TMoment& m, bool close) {
    Open(op);
    if (HasFatalFailure()) return;
    THelmdeckLogic& logic = win->Logic();
    // The minor errors as the window last had them (they go with its link).
    QStringList minor;
    QObject watcher;  // the hooks below go with this run
    QObject::connect(&logic, &THelmdeckLogic::Changed, &watcher, [&] {
      if (win && win->Logic().QNC) minor = win->Logic().QNC->strsMinorErrors;
    });
    bool ended = false, stopped = false;
    qsizetype shownAtEnd = -1, linesAtEnd = 0;
    qint64 lastLines = -1;
    QTimer trigger;
    trigger.setInterval(0);
    QObject::connect(&trigger, &QTimer::timeout, &watcher, [&] {
      const qint64 lines = sim->Traffic().nRead;
      if (lines == lastLines || !win) return;
      lastLines = lines;
      const QStringList heard = sim->ReceivedLines();
      if (!ended) {
        if (CountCommand(heard, m.sWord) < m.nOccurrence) return;
        ended = true;
        shownAtEnd = prompter.Shown.size();
        linesAtEnd = heard.size();
        if (close)
          win->close();
        else
          win->pctFunctions->setCurrentIndex(int(op.ChangeTo));
      } else if (!close && op.Stop && !stopped && heard.size() >= linesAtEnd + 8) {
        stopped = true;
        op.Stop(*win);
      }
    });
    prompter.Answers = op.Answers;
    trigger.start();
    QTest::mouseClick(win->findChild<QPushButton*>(op.sButton), Qt::LeftButton);
    // Once the click has returned the operation is over; what the window does after it follows.
    if (close) RunUntil([&] { return Gone(); });
    // A tab change during the operation takes effect once it has ended.
    if (!close && win) RunUntil([&] { return !win->Logic().RoutePending(); });
    if (!close && op.Stop && !stopped && win) op.Stop(*win);
    trigger.stop();
    ASSERT_TRUE(ended) << "the moment never came: " << sim->ReceivedLines().join(" | ").toStdString();
    ASSERT_TRUE(Settle());
    const QStringList heard = sim->ReceivedLines();
    const std::string seen = heard.join(" | ").toStdString();

    if (close) {
      // Closed and gone, with nothing shown after it.
      EXPECT_TRUE(win.isNull()) << seen;
      EXPECT_EQ(prompter.Texts().mid(shownAtEnd), QStringList()) << seen;
      // The link said goodbye, after the operation's own last line.
      EXPECT_EQ(heard.value(heard.size() - 1), "CA") << seen;
    } else {
      ASSERT_FALSE(win.isNull());
      EXPECT_EQ(win->pctFunctions->currentIndex(), int(op.ChangeTo));
      minor = win->Logic().QNC->strsMinorErrors;
      for (const QString& t : prompter.Texts()) {
        EXPECT_FALSE(t.contains(QString::fromUtf8(HelmdeckText::NoAnswerAdvice))) << t.toStdString();
        EXPECT_NE(t, "SPI communication error") << seen;
      }
      TIn_Ctr& q = *win->Logic().QNC;
      if (op.ChangeTo == THelmdeckTabId::Dialogue) {
        // Routed to the dialogue once the operation had ended.
        EXPECT_EQ(q.nCrtState, int(psDialogue));
        EXPECT_EQ(q.DialogOutput, &win->Logic().memOutput);
      } else if (op.ChangeTo == THelmdeckTabId::VuskDriver) {
        // The driver tab's board queries came after the operation's last line, not inside it.
        const qsizetype lastOwn = heard.lastIndexOf(QRegularExpression("^(LD|LS B OFF)$"));
        const qsizetype firstBoard = heard.indexOf(QRegularExpression("SP 21 .*"));
        EXPECT_GT(firstBoard, lastOwn) << seen;
      }
    }
    EXPECT_EQ(minor, QStringList()) << seen;
    ExpectReaderSafe(heard);
  }

  QPointer<TfrmHelmdeck> win;
};

}  // namespace

TEST_F(OperationEnds, ClosedOrGivenATabChangeAtAnyMomentOfALongOperation) {
  const auto pmtStop = [](TfrmHelmdeck& f) {
    if (f.Services().Counting()) f.Services().PMTClick();
  };
  const std::vector<TOperation> ops = {
      {"photomultiplier count", 0, THelmdeckTabId::Services, "btnPMT", {},
       THelmdeckTabId::Dialogue, pmtStop, {{"LV", 1}, {"SB", 1}, {"RB", 1}, {"SB", 2}}},
      {"turntable reset", 0, THelmdeckTabId::Services, "btnResetTurntable", {},
       THelmdeckTabId::Dialogue, nullptr, {{"TR", 1}, {"RS 3", 3}, {"RS 1", 1}}},
      {"dead-time measurement with filter changers", 1, THelmdeckTabId::DeadTime, "btnDTStart", {},
       THelmdeckTabId::VuskDriver, [](TfrmHelmdeck& f) { f.DeadTime().BreakClick(); },
       {{"FS", 1}, {"TR", 1}, {"LU", 1}, {"SB", 2}, {"RB", 3}}},
      {"LED power calibration", 1, THelmdeckTabId::VuskDriver, "btnStartCal", {mbNo},
       THelmdeckTabId::Dialogue, [](TfrmHelmdeck& f) { f.VuskDriver().StopCalibrationClick(); },
       {{"SP 21", 1}, {"SP 3", 1}, {"SP 34", 2}, {"SP 13", 2}, {"SP 12", 1}}},
      {"pulse calibration", 0, THelmdeckTabId::PulseOption, "btnCalibrate", {},
       THelmdeckTabId::Dialogue, [](TfrmHelmdeck& f) { f.PulseOption().AbortCalibrationClick(); },
       {{"EP", 1}, {"SP 2", 1}, {"SP 8", 2}}},
  };
  for (const TOperation& op : ops)
    for (const TMoment& m : op.Moments)
      for (const bool close : {true, false}) {
        SCOPED_TRACE(QStringLiteral("%1, %2 at %3 #%4")
                         .arg(op.sName, close ? "closed" : "tab change", m.sWord)
                         .arg(m.nOccurrence)
                         .toStdString());
        Run(op, m, close);
        if (HasFatalFailure()) return;
        if (win) {
          win->close();
          ASSERT_TRUE(RunUntil([&] { return Gone(); }));
        }
        sim->SetFaults({});
      }
}

#else
TEST(OperationEnds, NeedsTheSimulator) { GTEST_SKIP() << "quenta-sim not built"; }
#endif
