// The console and the signals that ask it to end: a closed terminal (SIGHUP), Ctrl+C (SIGINT)
// and a kill (SIGTERM), each during a set temperature of 600 °C that the controller is still
// working on, end it through its closing steps as the close button does: the wait stops, "CA"
// goes to the controller, and the communication log is written out and closed.
#include <gtest/gtest.h>

#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

#include <unistd.h>

#include "console/app/startup.h"
#include "console/main_window/frm_helmdeck.h"
#include "console/tabs/services_logic.h"
#include "quenta-sim/quenta_sim.h"
#include "support/sim_fixture.h"

namespace {

class StopSignals : public TSimTest {
protected:
  void TearDown() override {
    w.reset();
    TSimTest::TearDown();
  }
  std::unique_ptr<TfrmHelmdeck> w;
};

TEST_F(StopSignals, EachEndsTheConsoleThroughItsClosingSteps) {
  for (const int sig : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    w = std::make_unique<TfrmHelmdeck>();
    WatchPort([this] { return w && w->Logic().QNC ? w->Logic().QNC->Ser.get() : nullptr; });
    CloseOnStopSignals(w.get());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const QString log = machine.Path(QStringLiteral("comm-%1.txt").arg(sig));
    w->Logic().SetLogChecked(true);
    prompter.FileAnswers = {log};
    QTest::mouseClick(FindChild<QPushButton>(w.get(), "btnLogin"), Qt::LeftButton);
    ASSERT_TRUE(w->Logic().bOnline) << prompter.Texts().join(" | ").toStdString();
    ASSERT_TRUE(w->Logic().LogFileOpen);
    sim->ClearReceived();
    // The controller works on the temperature until it is told otherwise.
    sim->SetBusy(-1);
    // The signal comes while the console waits for the controller, once it has the command.
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&, sig] {
      if (!sim->ReceivedLines().contains("ST 600")) return;
      poke.stop();
      ::kill(::getpid(), sig);
    });
    poke.start(0);
    w->Services().View.sSetTemp = "600";
    w->Services().SetTemperatureGo();
    ASSERT_TRUE(RunUntil([&] { return !w->isVisible() && !w->Logic().bOnline; }));
    sim->SetBusy(0);
    const QStringList heard = Heard();
    const qsizetype st = heard.indexOf("ST 600");
    ASSERT_GE(st, 0) << heard.join(" | ").toStdString();
    EXPECT_TRUE(heard.mid(st).contains("CA")) << heard.join(" | ").toStdString();
    EXPECT_FALSE(w->Logic().LogFileOpen);
    const QByteArray written = TTempMachine::ReadFile(log);
    // Everything the log showed up to the stop is in the file (the link logs nothing once stopped).
    EXPECT_TRUE(written.contains("Tx: ST 600")) << written.toStdString();
    w.reset();
  }
}

}  // namespace

#endif
