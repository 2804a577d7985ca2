// An exception out of an event handler does not end the console: the guard every event of the
// console's application goes through catches it, logs it, and the main window tells the user,
// stops the operation in progress and makes the reader safe. Played with a widget whose mouse
// handler throws, delivered as the console's application delivers it, against the simulated
// controller: after a heater and lamp switched on by hand, and inside the wait of a lift move.
#include <gtest/gtest.h>

#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

#include "console/app/event_guard.h"
#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/services_logic.h"
#include "quenta-sim/quenta_sim.h"
#include "support/console_fixture.h"
#include "support/log_capture.h"
#include "support/reader_safe.h"

namespace {

class TThrowingWidget : public QWidget {
public:
  std::function<void()> Thrower;

protected:
  void mousePressEvent(QMouseEvent*) override {
    if (Thrower) Thrower();
  }
};

class EventGuardSim : public TConsoleSimTest {
protected:
  void SetUp() override {
    TConsoleSimTest::SetUp();
    if (HasFatalFailure()) return;
    Connect();
    if (HasFatalFailure()) return;
    EventGuard::SetReaction([this](const QString& what) { w->HandlerFailed(what); });
  }
  void TearDown() override {
    EventGuard::SetReaction(nullptr);
    TConsoleSimTest::TearDown();
  }
  void MakeTabs() override { services = std::make_unique<TServicesLogic>(*w); }
  void FreeTabs() override { services.reset(); }
  // A mouse press on `widget`, delivered the way the console's application delivers events.
  bool Press(QWidget* widget) {
    QMouseEvent ev(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
    return EventGuard::Dispatch(widget, &ev, [&] { return qApp->QApplication::notify(widget, &ev); });
  }
  void SwitchOn() {
    w->SendCommand("HA");
    w->SendCommand("LO");
    ASSERT_TRUE(Settle());
    ASSERT_EQ(sim->Value("heater"), 1);
    ASSERT_EQ(sim->Value("lamp"), 1);
  }
  void ExpectSafe() {
    ASSERT_TRUE(RunUntil([this] { return !w->SafeAfterFailurePending(); }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ReaderSwitchesOn(*sim), QStringList());
    const QStringList heard = Heard();
    for (const char* l : {"CA", "HD", "LC", "BC", "SC", "LD", "EP"})
      EXPECT_TRUE(heard.contains(l)) << l << " in " << heard.join(" | ").toStdString();
    // The classic head: no driver board line.
    EXPECT_FALSE(heard.contains("SP 18"));
    EXPECT_FALSE(sim->Privileged());
  }

  std::unique_ptr<TServicesLogic> services;
};

TEST_F(EventGuardSim, AnExceptionFromAHandlerIsLoggedToldAndTheReaderMadeSafe) {
  TThrowingWidget widget;
  widget.setObjectName("wdgThrowing");
  const struct {
    const char* name;
    std::function<void()> thrower;
    QString what;
  } cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, "out of memory (std::bad_alloc)"},
      {"runtime_error", [] { throw std::runtime_error("the frame table is torn"); }, "the frame table is torn"},
      {"not a std::exception", [] { throw 7; }, "an unknown exception"},
  };
  int failures = EventGuard::Failures();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SwitchOn();
    sim->ClearReceived();
    prompter.Shown.clear();
    widget.Thrower = c.thrower;
    TLogCapture log("%v", false);
    EXPECT_FALSE(Press(&widget));
    EXPECT_EQ(EventGuard::Failures(), ++failures);
    EXPECT_NE(log.Text().find("[EventGuard.Dispatch] " + c.what.toStdString() + " (in QWidget \"wdgThrowing\""),
              std::string::npos)
        << log.Text();
    ASSERT_EQ(prompter.Shown.size(), 1);
    EXPECT_TRUE(prompter.LastText().startsWith("The last action ended with an internal error: " + c.what + "."))
        << prompter.LastText().toStdString();
    ExpectSafe();
    // The next action goes out as usual.
    sim->ClearReceived();
    w->SendCommand("HA");
    Heard("HA");
    EXPECT_EQ(sim->Value("heater"), 1);
    w->SendCommand("HD");
    ASSERT_TRUE(Settle());
  }
}

TEST_F(EventGuardSim, AnExceptionInsideAnOperationsWaitStopsItAndThenMakesTheReaderSafe) {
  TThrowingWidget widget;
  widget.Thrower = [] { throw std::runtime_error("a handler failed during the wait"); };
  SwitchOn();
  sim->ClearReceived();
  // The lift takes its time: while the window waits for it, the user's click meets the throwing
  // handler.
  sim->SetBusy(3000);
  QTimer click;
  click.setSingleShot(true);
  bool pressed = false;
  QObject::connect(&click, &QTimer::timeout, [&] {
    pressed = true;
    Press(&widget);
  });
  click.start(20);
  services->ButtonClick("btnLiftUp");
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(w->OperationRunning());
  EXPECT_TRUE(prompter.LastText().startsWith(
      "The last action ended with an internal error: a handler failed during the wait."))
      << prompter.Texts().join(" | ").toStdString();
  ExpectSafe();
  // "LD" came after "LU": the lift ends down.
  const QStringList heard = sim->HeardLines();
  EXPECT_GT(heard.lastIndexOf("LD"), heard.indexOf("LU"));
  EXPECT_FALSE(w->bBusy);
}

TEST_F(EventGuardSim, AParserLeftWaitingByTheFailedHandlerIsMadeIdleAfterTheLongestQuery) {
  // The handler set the parser waiting for an acknowledgement and threw: no query is on the stack
  // to end that wait. Once the longest query would have given up, the link is made usable and
  // the reader safe.
  TThrowingWidget widget;
  widget.Thrower = [this] {
    w->QNC->nCrtState = psAck;
    throw std::runtime_error("left waiting");
  };
  SwitchOn();
  sim->ClearReceived();
  const qint64 t0 = Clock().NowMs();
  Press(&widget);
  EXPECT_TRUE(w->SafeAfterFailurePending());
  ASSERT_TRUE(RunUntil([this] { return !w->SafeAfterFailurePending(); }, 2000));
  EXPECT_GE(Clock().NowMs() - t0, 60000);
  ExpectSafe();
  EXPECT_EQ(w->QNC->nCrtState, psIdle);
  sim->ClearReceived();
  w->UpdateStatusClick();
  Heard("RS 5");
}

}  // namespace

#else
TEST(EventGuardSim, NeedsTheSimulator) { GTEST_SKIP() << "quenta-sim not built"; }
#endif
