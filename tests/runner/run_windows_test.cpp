// The start window's countdown on the test clock, the run queue's rules, the run-curve window's
// layout, and the windows' creation and pictures.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include "model/sequence/user_info.h"
#include "platform/clock.h"
#include "runner/frm_graph.h"
#include "runner/frm_run_queue.h"
#include "runner/frm_start_seq.h"
#include "runner/run_queue.h"
#include "runner/run_windows.h"
#include "runner/start_seq.h"
#include "runner/start_window_state.h"
#include "support/test_support.h"


namespace {

// ---- Start window ------------------------------------------------------------------------

class StartSeqTest : public ::testing::Test {
protected:
  // The hook is installed in the constructor body, after all the members exist, because the lambda
  // appends to Bar, which is declared after checks.
  StartSeqTest() : scoped(&clock) {
    checks.OnChange = [this](const QString& name) {
      // Changes under other names are passed over. The text is read at the moment of the change,
      // so Bar keeps the history of the status line and not just its last state.
      if (name == QLatin1String("hdrStatus")) Bar << checks.Text(name);
    };
  }
  TTestClock clock{0};
  // Declared after clock, so it is destroyed first and does not outlast the clock it points to.
  TScopedClock scoped;
  TStartWindowState checks;
  // Built from checks, which therefore has to stay declared above it.
  TStartSeqLogic logic{checks};
  QStringList Bar;
};

TEST_F(StartSeqTest, ACountdownOfTenStartsAfterTenSeconds) {
  bool shown = false, closed = false;
  logic.OnShowModal = [&] { shown = true; };
  logic.OnClose = [&] { closed = true; };
  const qint64 start = clock.NowMs();
  // The engine's checks call the countdown through their hook.
  EXPECT_EQ(checks.StartCountDown(10), TStartSeqLogic::kStart);
  // The same value that a click on Start gives in the next test: running out counts as a start.
  EXPECT_EQ(logic.OKToStart, 6);
  // Exact equality is possible because the countdown waits on the test clock and not on real time.
  EXPECT_EQ(clock.NowMs() - start, 10000);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(closed);
  QStringList expected;
  // A message follows each full second, so a countdown of 10 gives ten lines, from 9 at 1 s down
  // to 0 at 10 s. The two spaces before the number are part of the text.
  for (int s = 9; s >= 0; --s) expected << QStringLiteral("Sequence will start automatically in  %1 seconds.").arg(s);
  EXPECT_EQ(Bar, expected);
  EXPECT_TRUE(checks.Visible(QStringLiteral("btnStart")));
  EXPECT_TRUE(checks.Visible(QStringLiteral("btnCancel")));
}

TEST_F(StartSeqTest, StartCancelAndTheCloseBoxEndTheCountdown) {
  struct Case {
    std::function<void(TStartSeqLogic&)> act;
    int result;
  } cases[] = {
      {[](TStartSeqLogic& l) { l.btnStartClick(); }, 6},
      {[](TStartSeqLogic& l) { l.btnCancelClick(); }, 2},
      {[](TStartSeqLogic& l) { l.CloseBox(); }, 2},  // from the frame: not started
  };
  for (const Case& c : cases) {
    Bar.clear();
    logic.OnShowModal = [&] {};
    // At 3.2 s into the countdown.
    TTestClock inner(0);
    // A clock that forwards to the inner one and runs an action from within a tick. The action
    // thus arrives while StartCountDown is still waiting, as a click handled during the wait
    // would.
    struct TAt : TClock {
      TTestClock& c;
      std::function<void()> at;
      bool done = false;
      explicit TAt(TTestClock& c) : c(c) {}
      qint64 NowMs() override { return c.NowMs(); }
      QDateTime Now() override { return c.Now(); }
      void Tick(int ms) override {
        c.Tick(ms);
        // done is set before the action runs, so a tick made from inside the action could not fire
        // it again. The later check for exactly 3200 also needs ticks that land on that value:
        // steps of 100 or 200 ms do, steps of 500 ms would stop at 3500.
        if (!done && c.NowMs() >= 3200) {
          done = true;
          at();
        }
      }
    } at(inner);
    at.at = [&] { c.act(logic); };
    // Takes over from the fixture's clock for this case. It is declared after inner and at, so it
    // goes before the clocks it relies on.
    TScopedClock s(&at);
    EXPECT_EQ(logic.StartCountDown(10), c.result);
    EXPECT_EQ(inner.NowMs(), 3200);
    // The messages of 1, 2 and 3 s, that is 9, 8 and 7. The one due at 4 s must not appear after
    // the action.
    EXPECT_EQ(Bar.size(), 3);
    // The same logic object serves all three cases, so a countdown left running here would spoil
    // the next one.
    EXPECT_FALSE(logic.Counting());
  }
  // Outside a countdown the OK button leaves its own result, 1, distinct from the 6 of a start and
  // the 2 of a cancel.
  logic.btnOKClick();
  EXPECT_EQ(logic.OKToStart, 1);
}

TEST_F(StartSeqTest, InitialiseSetsTheWindowBeforeTheChecks) {
  // The box and the caption are first put into a used state, as after an earlier run, so that the
  // reset has something to undo: the tick has to go and " = 12" has to be dropped from the
  // caption.
  checks.SetChecked(QStringLiteral("chkQuenta"), true);
  checks.SetText(QStringLiteral("chkDarkCount"), QStringLiteral("Dark Count = 12"));
  logic.Initialise(0);
  EXPECT_FALSE(checks.Visible(QStringLiteral("btnStart")));
  EXPECT_FALSE(checks.Visible(QStringLiteral("btnCancel")));
  EXPECT_FALSE(checks.Checked(QStringLiteral("chkQuenta")));
  EXPECT_EQ(checks.Text(QStringLiteral("chkDarkCount")), QStringLiteral("Dark Count"));
  EXPECT_EQ(checks.Text(QStringLiteral("chkCalLED")), QStringLiteral("Calib. LED"));
  EXPECT_EQ(checks.Text(QStringLiteral("chkCarouselSize")), QStringLiteral("Quenta Carousel Size"));
  EXPECT_EQ(checks.Text(QStringLiteral("lblDataName")), QStringLiteral("-"));
  EXPECT_EQ(checks.Text(QStringLiteral("lblRunTime")), QStringLiteral("-"));
  EXPECT_EQ(checks.Text(QStringLiteral("lblSystemID")), QStringLiteral("System ID: -"));
  EXPECT_FALSE(checks.Visible(QStringLiteral("grpSystemChecks")));
  EXPECT_FALSE(checks.Visible(QStringLiteral("chkXRayInterlock")));
  EXPECT_TRUE(checks.Visible(QStringLiteral("chkBlue")));
  EXPECT_TRUE(checks.Visible(QStringLiteral("chkCalLED")));
  // The second call works on a window already set up with 0, where both boxes were visible. They
  // must be hidden by the call itself and not just be left hidden.
  logic.Initialise(1);  // the automated head
  EXPECT_FALSE(checks.Visible(QStringLiteral("chkBlue")));
  EXPECT_FALSE(checks.Visible(QStringLiteral("chkCalLED")));
}

TEST(StartSeqWindow, MirrorsTheChecksAndTheCloseBoxCancels) {
  TTestClock clock(0);
  TScopedClock scoped(&clock);
  TfrmStartSeq w;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Starting Sequence..."));
  auto* seqName = w.findChild<QLabel*>(QStringLiteral("lblSeqName"));
  auto* beta = w.findChild<QCheckBox*>(QStringLiteral("chkBeta"));
  auto* start = w.findChild<QPushButton*>(QStringLiteral("btnStart"));
  auto* bar = w.findChild<QStatusBar*>(QStringLiteral("hdrStatus"));
  // findChild gives null when no child has that name and type, so the test stops here before any
  // of the pointers is used.
  ASSERT_TRUE(seqName && beta && start && bar);
  EXPECT_EQ(beta->text(), QStringLiteral("Uses beta irradiation"));
  // isHidden and not isVisible: the window itself is not shown yet, so isVisible would be false
  // for any child and prove nothing about the button.
  EXPECT_TRUE(start->isHidden());
  w.State().SetText(QStringLiteral("lblSeqName"), QStringLiteral("abc.SEQ"));
  w.State().SetChecked(QStringLiteral("chkBeta"), true);
  EXPECT_EQ(seqName->text(), QStringLiteral("abc.SEQ"));
  EXPECT_TRUE(beta->isChecked());
  w.State().Show();
  EXPECT_TRUE(w.isVisible());
  // The close box during the countdown: cancelled, the window goes.
  bool closedFromFrame = false;
  // The same device as in the countdown test above, here closing the real window. done refers to
  // the test's own flag, so the test can tell afterwards that the close really took place.
  struct TCloseAt : TClock {
    TTestClock& c;
    TfrmStartSeq& w;
    bool& done;
    TCloseAt(TTestClock& c, TfrmStartSeq& w, bool& d) : c(c), w(w), done(d) {}
    qint64 NowMs() override { return c.NowMs(); }
    QDateTime Now() override { return c.Now(); }
    void Tick(int ms) override {
      c.Tick(ms);
      if (!done && c.NowMs() >= 2000) {
        done = true;
        // close() delivers its close event before it returns, so the cancel is known to the
        // countdown as soon as this tick ends.
        w.close();
      }
    }
  } closeAt(clock, w, closedFromFrame);
  // closeAt forwards to the clock used so far, so time runs on from where it stands, at 0, and the
  // close falls at 2000 ms.
  TScopedClock s(&closeAt);
  EXPECT_EQ(w.State().StartCountDown(10), TStartSeqLogic::kCancelled);
  EXPECT_TRUE(closedFromFrame);
  EXPECT_FALSE(w.isVisible());
  // Closed at 2 s, before its second step.
  EXPECT_EQ(bar->currentMessage(), QStringLiteral("Sequence will start automatically in  9 seconds."));
}

// Each option the checks find shows in its own check box of the window, and in no other.
TEST(StartSeqWindow, EachOptionChecksItsOwnBox) {
  const struct {
    // A pointer to a member of TStartOptions, which lets one loop switch a different option in
    // each case.
    TStartOptions::TOption option;
    const char* caption;
  } cases[] = {
      {&TStartOptions::bAbove500C, "Uses > 500\u00B0C"},
      {&TStartOptions::bSGLL, "Uses single grains"},
      {&TStartOptions::bBeta, "Uses beta irradiation"},
      {&TStartOptions::bAlpha, "Uses alpha irradiation"},
      {&TStartOptions::bXRay, "Uses X-ray irradiation"},
      {&TStartOptions::bXRayReady, "X-ray ready"},
      {&TStartOptions::bPOSL, "Uses pulsed OSL"},
      {&TStartOptions::bPhotonTimer, "Uses photon timer"},
      {&TStartOptions::bXRF, "Uses XRF"},
      {&TStartOptions::bPhoto, "Uses sample camera"},
      {&TStartOptions::bEMCCD, "Uses EMCCD camera"},
      {&TStartOptions::bSpectrometer, "Uses spectrometer"},
      {&TStartOptions::bLogFile, "Creates a log file"},
      {&TStartOptions::bBlue, "Uses blue stimulation"},
  };
  TfrmStartSeq w;
  // Collects the captions of all ticked boxes in the window. Comparing the whole list catches a
  // wrong extra box as well as a missing one.
  const auto checkedBoxes = [&] {
    QStringList out;
    for (const QCheckBox* b : w.findChildren<QCheckBox*>())
      if (b->isChecked()) out << b->text();
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    w.State().SetOption(c.option, true);
    EXPECT_EQ(checkedBoxes(), QStringList{QString::fromUtf8(c.caption)});
    // Switching the option off again tests the way back and leaves the shared window with no box
    // ticked for the next case.
    w.State().SetOption(c.option, false);
    EXPECT_TRUE(checkedBoxes().isEmpty());
  }
}

TEST(StartSeqWindow, AttachedToTheEnginesChecks) {
  TTestClock clock(0);
  TScopedClock scoped(&clock);
  TStartWindowState engineChecks;  // as the run engine keeps them
  {
    // The window lives in an inner block so that it is destroyed while engineChecks lives on,
    // which is what the last two checks need.
    TfrmStartSeq w;
    w.Attach(engineChecks);
    // An assertion that ends the test, since the countdown below depends on this hook.
    ASSERT_TRUE(engineChecks.CountDown);
    engineChecks.SetText(QStringLiteral("lblSeqName"), QStringLiteral("x.SEQ"));
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("lblSeqName"))->text(), QStringLiteral("x.SEQ"));
    // The engine's countdown is the window's: it runs out after 3 s and starts.
    EXPECT_EQ(engineChecks.StartCountDown(3), TStartSeqLogic::kStart);
    // Three steps of one second, with the messages 2, 1 and 0; the last one stays on the status
    // bar.
    EXPECT_EQ(clock.NowMs(), 3000);
    EXPECT_EQ(w.findChild<QStatusBar*>(QStringLiteral("hdrStatus"))->currentMessage(),
              QStringLiteral("Sequence will start automatically in  0 seconds."));
  }
  // The window gone, the checks no longer call it.
  EXPECT_FALSE(engineChecks.CountDown);
  EXPECT_FALSE(engineChecks.OnChange);
}

// ---- Run queue ---------------------------------------------------------------------------

class RunQueueTest : public ::testing::Test {
protected:
  // Row 0 holds the headings, so the runs begin at row 1. The columns are sequence, data file and
  // status.
  QString Cell(int r, int c) const { return q.Row(r)[size_t(c)]; }
  // The prompter is not handed to the queue: its existence is enough for the dialogs and questions
  // to reach it. It answers from prepared lists and records what was asked.
  TScriptedPrompter prompter;
  TRunQueueModel q;
};

TEST_F(RunQueueTest, AddingTwoRunsToAnEmptyQueue) {
  // An empty queue still has two rows, the headings and one blank line. The first run fills the
  // blank line, so two runs make three rows and not four.
  EXPECT_EQ(q.RowCount(), 2);
  EXPECT_EQ(Cell(0, 0), QStringLiteral("Sequence name"));
  EXPECT_EQ(Cell(0, 1), QStringLiteral(".binx file name"));
  EXPECT_EQ(Cell(0, 2), QStringLiteral("Status"));
  EXPECT_FALSE(q.NoQuestions());
  // The user's folders.
  const TUserInfo saved = UserInfo;
  UserInfo.SeqPath = QStringLiteral("/seq");
  UserInfo.DataPath = QStringLiteral("/data");
  // Answers are used in order, two for each Add: first the sequence, then the data file. The empty
  // string at the end stands for a dialog that was declined.
  prompter.FileAnswers = {QStringLiteral("/seq/a/abc.SEQ"), QStringLiteral("/data/x/abc.binx"),
                          QStringLiteral("/elsewhere/def.SEQ"), QString()};
  q.Add();
  q.Add();
  EXPECT_EQ(q.RowCount(), 3);
  EXPECT_EQ(q.NofPending, 2);
  EXPECT_TRUE(q.NoQuestions());
  EXPECT_EQ(Cell(1, 0), QStringLiteral("/seq/a/abc.SEQ"));
  EXPECT_EQ(Cell(1, 1), QStringLiteral("/data/x/abc.binx"));
  EXPECT_EQ(Cell(1, 2), QStringLiteral("Pending"));
  // The data-file dialog declined: the proposed name without a folder.
  EXPECT_EQ(Cell(2, 0), QStringLiteral("/elsewhere/def.SEQ"));
  EXPECT_EQ(Cell(2, 1), QStringLiteral("def.binx"));
  EXPECT_EQ(Cell(2, 2), QStringLiteral("Pending"));
  // The dialogs: where they start and what they propose.
  ASSERT_EQ(prompter.FileRequests.size(), 4);
  EXPECT_EQ(prompter.FileRequests[0].sTitle, QStringLiteral("Open Sequence"));
  EXPECT_EQ(prompter.FileRequests[0].sInitialDir, QStringLiteral("/seq"));
  EXPECT_TRUE(prompter.FileRequests[0].sFileName.isEmpty());
  EXPECT_EQ(prompter.FileRequests[1].sTitle, QStringLiteral("Select a data filename"));
  EXPECT_EQ(prompter.FileRequests[1].sInitialDir, QStringLiteral("/data"));
  // Made from the sequence just chosen: "/seq/a/abc.SEQ" loses its folder, and its extension
  // becomes ".binx".
  EXPECT_EQ(prompter.FileRequests[1].sFileName, QStringLiteral("abc.binx"));
  EXPECT_EQ(prompter.FileRequests[1].sDefaultExt, QStringLiteral("binx"));
  EXPECT_TRUE(prompter.FileRequests[1].bSave);
  // The next dialogs start in the user's folders again, wherever the last files were chosen.
  EXPECT_EQ(prompter.FileRequests[2].sInitialDir, QStringLiteral("/seq"));
  EXPECT_EQ(prompter.FileRequests[3].sInitialDir, QStringLiteral("/data"));
  // A cancelled sequence dialog changes nothing.
  prompter.FileAnswers = {QString()};
  q.Add();
  EXPECT_EQ(q.NofPending, 2);
  EXPECT_EQ(q.RowCount(), 3);
  UserInfo = saved;
}

TEST_F(RunQueueTest, OnlyPendingRowsCanBeCancelled) {
  const QString refused =
      QStringLiteral("Only pending sequences may be canceled. Use \"Break\" to cancel running sequences");
  // The empty line of an empty queue: refused, the count stays at 0.
  EXPECT_FALSE(q.CancelSelected(1));
  EXPECT_EQ(prompter.LastText(), refused);
  EXPECT_EQ(q.NofPending, 0);
  EXPECT_FALSE(q.NoQuestions());

  q.AddRun(QStringLiteral("/s/one.SEQ"), QStringLiteral("/d/one.binx"));
  q.AddRun(QStringLiteral("/s/two.SEQ"), QStringLiteral("/d/two.binx"));
  // Added last, yet it goes in at row 1 and pushes the two pending runs down to rows 2 and 3. It
  // does not add to NofPending, which stays at 2.
  q.AddRunning(QStringLiteral("/s/run.SEQ"), QStringLiteral("/d/run.binx"));
  ASSERT_EQ(q.RowCount(), 4);
  EXPECT_EQ(Cell(1, 2), QStringLiteral("Running"));
  EXPECT_EQ(Cell(2, 0), QStringLiteral("/s/one.SEQ"));
  EXPECT_EQ(Cell(3, 0), QStringLiteral("/s/two.SEQ"));
  // Row 1 while a sequence runs: refused, the grid as it was.
  prompter.Shown.clear();
  EXPECT_FALSE(q.CancelSelected(1));
  EXPECT_EQ(prompter.LastText(), refused);
  EXPECT_EQ(q.RowCount(), 4);
  EXPECT_EQ(q.NofPending, 2);
  // A pending row: asked, No keeps it, Yes removes it.
  prompter.Answers = {mbNo, mbYes};
  EXPECT_FALSE(q.CancelSelected(2));
  // The question names the file without its folder: "one.SEQ" for "/s/one.SEQ".
  EXPECT_EQ(prompter.LastText(), QStringLiteral("Do you want to delete one.SEQ pending sequence from Run Queue?"));
  EXPECT_EQ(q.RowCount(), 4);
  EXPECT_TRUE(q.CancelSelected(2));
  EXPECT_EQ(q.RowCount(), 3);
  // The rows below the removed one move up, so the second sequence goes from row 3 to row 2.
  EXPECT_EQ(Cell(2, 0), QStringLiteral("/s/two.SEQ"));
  EXPECT_EQ(q.NofPending, 1);
  // A row past the queue: refused.
  EXPECT_FALSE(q.CancelSelected(5));
}

TEST_F(RunQueueTest, CancelPendingRunsKeepsTheRunningOne) {
  q.AddRun(QStringLiteral("/s/one.SEQ"), QString());
  q.AddRun(QStringLiteral("/s/two.SEQ"), QString());
  q.AddRunning(QStringLiteral("/s/run.SEQ"), QStringLiteral("run.binx"));
  prompter.Answers = {mbYes};
  q.CancelAll();
  EXPECT_EQ(prompter.LastText(), QStringLiteral("Do you want to delete all pending sequences from Run Queue?"));
  // The headings and the running sequence are left.
  EXPECT_EQ(q.RowCount(), 2);
  EXPECT_EQ(Cell(1, 0), QStringLiteral("/s/run.SEQ"));
  EXPECT_EQ(q.NofPending, 0);
  EXPECT_TRUE(q.NoQuestions());  // still running
  // Finishing the last run leaves a blank line in its place, so the count of rows stays at 2 while
  // the queue no longer holds anything.
  q.SeqCompleted();
  EXPECT_EQ(q.NofRunning(), 0);
  EXPECT_EQ(q.RowCount(), 2);
  EXPECT_TRUE(Cell(1, 0).isEmpty());
  EXPECT_FALSE(q.NoQuestions());
}

TEST_F(RunQueueTest, QueuedRunsOneAfterAnother) {
  q.AddRun(QStringLiteral("/s/one.SEQ"), QStringLiteral("/d/one.binx"));
  q.AddRun(QStringLiteral("/s/two.SEQ"), QStringLiteral("/d/two.binx"));
  QString seq, bin;
  q.NextSeq(seq, bin);
  EXPECT_EQ(seq, QStringLiteral("/s/one.SEQ"));
  EXPECT_EQ(bin, QStringLiteral("/d/one.binx"));
  // Moves the first pending run over to running: from 2 pending and 0 running to 1 and 1.
  // SeqCompleted later removes row 1 on the strength of this status.
  q.MarkAsRunning();
  EXPECT_EQ(Cell(1, 2), QStringLiteral("Running"));
  EXPECT_EQ(q.NofPending, 1);
  EXPECT_EQ(q.NofRunning(), 1);
  q.SeqCompleted();  // the finished run goes
  EXPECT_EQ(q.NofRunning(), 0);
  EXPECT_EQ(Cell(1, 0), QStringLiteral("/s/two.SEQ"));
  EXPECT_EQ(Cell(1, 2), QStringLiteral("Pending"));
  q.SeqCompleted();  // row 1 pending: it stays
  EXPECT_EQ(Cell(1, 0), QStringLiteral("/s/two.SEQ"));
  q.MarkAsRunning();
  q.SeqCompleted();
  EXPECT_EQ(q.NofPending, 0);
  EXPECT_EQ(q.RowCount(), 2);
  // Marking with nothing pending never counts below 0.
  q.MarkAsRunning();
  EXPECT_EQ(q.NofPending, 0);
}

TEST(RunQueueWindow, GridShowsTheModelAndTheSelectedRowIsCancelled) {
  TScriptedPrompter prompter;
  TfrmRunQueue w;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Sequence Run Queue"));
  auto* grid = w.findChild<QTableWidget*>(QStringLiteral("stgRunQueue"));
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->columnWidth(0), 299);
  EXPECT_EQ(grid->columnWidth(1), 323);
  EXPECT_EQ(grid->columnWidth(2), 117);
  w.Model().AddRun(QStringLiteral("/s/one.SEQ"), QString());
  w.Model().AddRun(QStringLiteral("/s/two.SEQ"), QString());
  // The model's heading row becomes the table's header, so the table has one row fewer than the
  // model, and table row 1 is model row 2.
  ASSERT_EQ(grid->rowCount(), 2);
  // The run was added with an empty data file name, which is then derived from the sequence:
  // "/s/two.SEQ" gives "two.binx".
  EXPECT_EQ(grid->item(1, 1)->text(), QStringLiteral("two.binx"));
  EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), QStringLiteral("Status"));
  // Table row 1 is the second sequence. If the button passed this number on without allowing for
  // the heading row, the first sequence would be removed instead.
  grid->setCurrentCell(1, 0);
  prompter.Answers = {mbYes};
  // click() runs the button's handler before it returns, so the answer to its question has to be
  // prepared beforehand.
  w.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
  EXPECT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("/s/one.SEQ"));
  EXPECT_TRUE(w.NoQuestions());
}

// ---- Run-curve window --------------------------------------------------------------------

TEST(GraphWindow, FourQuartersOfTheClientArea) {
  // Halves are rounded down: 745 / 2 = 372 and 565 / 2 = 282. The second column starts at 10 + 372
  // = 382 and the second row at 20 + 282 = 302, which leaves one pixel over at the right and at
  // the bottom.
  const auto q = TfrmGraph::Quarters(QRect(10, 20, 745, 565));
  EXPECT_EQ(q[0], QRect(10, 20, 372, 282));
  EXPECT_EQ(q[1], QRect(382, 20, 372, 282));
  EXPECT_EQ(q[2], QRect(10, 302, 372, 282));
  EXPECT_EQ(q[3], QRect(382, 302, 372, 282));
  TfrmGraph w;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Graph"));
  EXPECT_FALSE(w.isVisible());  // created hidden
  w.resize(800, 600);
  // Called directly because Qt holds back the resize event of a hidden window until it is shown.
  // The call also shows the window.
  w.FormResize();
  EXPECT_TRUE(w.isVisible());
  for (int i = 1; i <= 4; ++i) {
    ASSERT_NE(w.Image(i), nullptr);
    EXPECT_EQ(w.Image(i)->size(), QSize(400, 300));
    EXPECT_NE(w.findChild<QWidget*>(QStringLiteral("Image%1").arg(i)), nullptr);
  }
  EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("Image4"))->geometry(), QRect(400, 300, 400, 300));
  // Images are numbered from 1 to 4, and a number outside that range gives null.
  EXPECT_EQ(w.Image(0), nullptr);
  EXPECT_EQ(w.Image(5), nullptr);
}

TEST(RunWindows, CreatedHiddenAndPictured) {
  // The caller owns the created windows. The globals compared below point to the same objects
  // without owning them.
  std::unique_ptr<TfrmStartSeq> start(CreateStartSeqWindow());
  std::unique_ptr<TfrmRunQueue> queue(CreateRunQueueWindow());
  std::unique_ptr<TfrmGraph> graph(CreateGraphWindow());
  EXPECT_EQ(frmStartSeq, start.get());
  EXPECT_EQ(frmRunQueue, queue.get());
  EXPECT_EQ(frmGraph, graph.get());
  EXPECT_FALSE(start->isVisible());
  EXPECT_FALSE(queue->isVisible());
  EXPECT_FALSE(graph->isVisible());
  QTemporaryDir dir;
  // 40 is the number of the first picture, and the other two count on from it. The windows are not
  // passed in, so they have to exist before this call.
  ASSERT_TRUE(TakeRunWindowScreenshots(dir.path(), 40));
  for (const char* name : {"40-start-sequence.png", "41-run-queue.png", "42-run-graph.png"}) {
    QImage img(QDir(dir.path()).filePath(QString::fromLatin1(name)));
    EXPECT_FALSE(img.isNull()) << name;
    EXPECT_GT(img.width(), 300) << name;
  }
  EXPECT_FALSE(start->isVisible());
  // Destroying the window must also clear the global, which would otherwise point to freed memory.
  graph.reset();
  EXPECT_EQ(frmGraph, nullptr);
}

}  // namespace
