// The simulated controller restarts (a power dip, its watchdog: everything it was doing and held
// is gone, and it writes its start-up text) at a few moments of a run of the sample sequence on
// one position. Where it comes up at its power-up rate of 9,600 baud it no longer hears the run:
// the run ends by itself, stopped with the reason shown, and its end sends the reader its safe
// lines and says they may not have reached it. Where it comes up at the session's rate, its
// start-up text takes the place of the reply awaited: the user is told, and no value is taken
// from it. Every record stored before the restart is in the data file with the clean run's
// counts, and a next run, whose checks connect anew, stores the clean run's counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "runner_sim.h"
#include "support/binx_records.h"

namespace {

// The safe lines the end of a run of the sample sequence sends a reader it lost, in their order.
const QStringList kSafeLines = {"CA", "HD", "BC", "SC", "LC", "BD OFF", "IR OFF", "LD"};

// When the controller restarts. The sample sequence on position 1: preheat, OSL, test dose, TL,
// OSL, regeneration dose; the OSL, TL and OSL store a record each.
enum class TWhen {
  MidStream,     // after data line 100 of the second OSL's 200 (its stream held there)
  Paused,        // once the run is paused, which the user asked for during the TL
  BetweenCells,  // as the first line of the second OSL ("PS 1", the fifth) arrives
  AsTheReply,    // as the first temperature poll after the TL ("RT 1") arrives
};

struct TRebootCase {
  const char* sName;
  TWhen When;
  int nBaud;          // the rate the controller comes up at
  bool bLost;         // the run loses the controller and stops; else it goes on to its end
  const char* sTold;  // how the user is told: a text in a line of the run display
  int nKept;          // the clean run's records stored, in the walk's order: those before the
                      // restart, or all of them for a run that goes on
};

const TRebootCase kCases[] = {
    {"in the middle of an OSL measurement", TWhen::MidStream, 9600, true,
     "Failed to get response after 5 attempts. Stop run.", 2},
    {"while the run is paused", TWhen::Paused, 9600, true, "Failed to get response after 5 attempts. Stop run.", 2},
    {"between two cells", TWhen::BetweenCells, 9600, true, "Failed to get response after 5 attempts. Stop run.", 2},
    // The start-up text ends the stream (and counts as one of its lines): the curve is asked for
    // again, the restarted reader has none and reports an error, and the measurement is made
    // again.
    {"in the middle of an OSL measurement, at the session's rate", TWhen::MidStream, 57600, false,
     "Timeout after 102 data points", 3},
    {"as a temperature poll comes, at the session's rate", TWhen::AsTheReply, 57600, false,
     "Temperature reply is not a number: QUENTA CONTROLLER READY", 3},
};

// Program time a run may take from the restart to its end: the longest way there is a pause's
// poll (a minute) or a download's time-out (30 s), then the error code's read and the poll's,
// re-sent five times 10 s apart, and the end's lines: about 135 s.
constexpr qint64 kEndBoundMs = 240 * 1000;
// Program time of the next, short run (about 30 s).
constexpr qint64 kNextRunBoundMs = 300 * 1000;

// Runs `onMoved` whenever the program clock moves, for the life of a scope (or until `Release`),
// and then puts back the simulator's own hook.
class TWatchClock {
public:
  TWatchClock(TTestClock& clock, std::function<void()> onMoved, std::function<void()> after)
      : Clock(clock), After(std::move(after)) {
    Clock.SetOnMoved(std::move(onMoved));
  }
  ~TWatchClock() { Release(); }
  TWatchClock(const TWatchClock&) = delete;
  TWatchClock& operator=(const TWatchClock&) = delete;
  void Release() {
    if (!After) return;
    Clock.SetOnMoved(std::move(After));
    After = nullptr;
  }

private:
  TTestClock& Clock;
  std::function<void()> After;
};

class RunReboot : public RunnerRunSimTest {
protected:
  void SetUp() override {
    RunnerRunSimTest::SetUp();
    if (HasFatalFailure()) return;
    CancelCarouselQuestions();
  }

  // The sample sequence on position 1; for `shortRun`, only its preheat and first OSL.
  bool LoadSample(bool shortRun) {
    if (!ReadSample(shortRun)) return false;
    seq.SetSetOptions(1, Set("1"));
    return true;
  }

  std::vector<TBinxRecord> Stored() const {
    bool ok = false;
    std::vector<TBinxRecord> out = ReadBinx(TSequenceEngine::RunDataFileName(dataFile), ok);
    EXPECT_TRUE(ok) << "the data file does not hold whole records";
    return out;
  }

  void Fresh(const QString& name) {
    dataFile = machine.Path("data/" + name);
    ctr->bFatalError = false;
    ctr->FatalErrorString.clear();
    prompter.Shown.clear();
  }

  // The reader's switches and the lift, once it has read everything it was sent.
  void ExpectReaderSafe() {
    EXPECT_TRUE(Settle());
    for (const char* k : {"heater", "beta", "alpha", "xray", "lamp", "shutter", "blue", "ir", "called", "lift"})
      EXPECT_EQ(sim->Value(k), 0) << k;
  }
};

void ExpectSameRecord(const TBinxRecord& got, const TBinxRecord& want, size_t i) {
  SCOPED_TRACE(testing::Message() << "record " << i + 1);
  EXPECT_EQ(got.run, want.run);
  EXPECT_EQ(got.set, want.set);
  EXPECT_EQ(got.position, want.position);
  EXPECT_EQ(got.ltype, want.ltype);
  EXPECT_EQ(got.points, want.points);
  EXPECT_EQ(got.counts, want.counts);
}

TEST_F(RunReboot, TheRunIsStoppedOrToldKeepsWhatItStoredAndTheNextRunWorks) {
  ASSERT_TRUE(LoadSample(false));
  Fresh("clean");
  RunIt(600);
  ASSERT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  const std::vector<TBinxRecord> clean = Stored();
  // OSL, TL and OSL.
  ASSERT_EQ(clean.size(), 3u);
  ASSERT_EQ(clean[0].points, 200);
  const TBinxRecord firstOsl = clean[0];

  int n = 0;
  for (const TRebootCase& c : kCases) {
    SCOPED_TRACE(c.sName);
    ++n;
    ASSERT_TRUE(LoadSample(false));
    Fresh(QStringLiteral("reboot%1").arg(n));
    const int rebootsBefore = sim->Reboots();

    int oslSeen = 0, downloads = 0;
    bool armed = false, streaming = false, restarted = false;
    OnLine = [&] {
      const QString last = display.Shown().last();
      if (!armed) {
        armed = true;
        if (c.When == TWhen::BetweenCells) sim->RebootOn("PS 1", 5, c.nBaud);
      }
      if (last.contains("  IR SET ") && ++oslSeen == 2 && c.When == TWhen::MidStream)
        sim->StallStream(100, 1000);
      if (oslSeen == 2 && last.contains("Waiting for data")) streaming = true;
      if (last.contains("Data downloaded:") && ++downloads == 2) {
        if (c.When == TWhen::Paused) engine->Pause();
        if (c.When == TWhen::AsTheReply) sim->RebootOn("RT 1", 1, c.nBaud);
      }
      if (c.When == TWhen::Paused && !restarted && last.contains("Sequence run is Paused")) {
        restarted = true;
        sim->Reboot(c.nBaud);
      }
    };
    // At every move of the program clock: the restart in the middle of the stream; and a run that
    // does not end by itself within twice its bound is stopped.
    qint64 restartedAt = -1;
    bool hung = false;
    const qint64 startedAt = clock.NowMs();
    const auto onMoved = [&] {
      sim->TimeMoved();
      if (c.When == TWhen::MidStream && !restarted && streaming && ctr->nData > 100) {
        restarted = true;
        sim->Reboot(c.nBaud);
      }
      if (restartedAt < 0 && sim->Reboots() > rebootsBefore) restartedAt = clock.NowMs();
      const qint64 from = restartedAt >= 0 ? restartedAt : startedAt;
      // Stopped again at every tick: a wait of the run's end that does not end either.
      if (clock.NowMs() - from > 2 * kEndBoundMs && engine->Running()) {
        hung = true;
        engine->Stop();
      }
    };
    TWatchClock watch(clock, onMoved, [this] { sim->TimeMoved(); });
    RunIt(600);
    watch.Release();
    OnLine = [] {};
    ASSERT_EQ(sim->Reboots(), rebootsBefore + 1) << "the controller did not restart";
    ASSERT_GE(restartedAt, 0);
    EXPECT_FALSE(hung) << "the run did not end by itself";
    EXPECT_LE(clock.NowMs() - restartedAt, kEndBoundMs);
    EXPECT_FALSE(engine->Running());
    EXPECT_FALSE(ctr->bConnected);

    const QStringList shown = display.Shown();
    const std::string shownText = shown.join("\n").toStdString();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const QString& l) { return l.contains(c.sTold); }))
        << shownText;
    if (c.bLost) {
      // Stopped, with the reason on the run display and in a box.
      EXPECT_TRUE(shown.contains("Sequence stopped due to a run time failure")) << shownText;
      EXPECT_TRUE(ctr->FatalErrorString.startsWith(c.sTold)) << ctr->FatalErrorString.toStdString();
      EXPECT_TRUE(prompter.Texts().contains(ctr->FatalErrorString)) << prompter.Texts().join("\n").toStdString();
      // The end sends the safe lines and says that they may not have reached the reader.
      EXPECT_TRUE(shown.contains("The reader did not answer after the link was lost; these lines may not "
                                 "have reached it: " + kSafeLines.join(", ")))
          << shownText;
      const QStringList sent = sim->ReceivedLines();
      bool safeLinesSent = false;
      for (qsizetype i = 0; i + kSafeLines.size() <= sent.size() && !safeLinesSent; ++i)
        safeLinesSent = sent.mid(i, kSafeLines.size()) == kSafeLines;
      EXPECT_TRUE(safeLinesSent) << sent.join(", ").toStdString();
    } else {
      // Told in the list of minor errors and its box; the run goes on to its end.
      EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
      EXPECT_FALSE(shown.contains("Sequence stopped due to a run time failure")) << shownText;
      EXPECT_TRUE(shown.contains("Communication Retries or Minor Errors have occurred in this sequence."))
          << shownText;
      EXPECT_EQ(prompter.Texts().filter("detected errors in this run").size(), 1)
          << prompter.Texts().join("\n").toStdString();
      EXPECT_EQ(display.Progress, display.ProgressMax);
    }
    // What was stored is there, as the clean run stored it, and nothing else.
    const std::vector<TBinxRecord> got = Stored();
    ASSERT_EQ(got.size(), size_t(c.nKept));
    for (size_t i = 0; i < got.size(); ++i) ExpectSameRecord(got[i], clean[i], i);
    ExpectReaderSafe();

    // The next run: its checks connect anew (at the rate the controller came up at) and it stores
    // the clean run's first OSL.
    ASSERT_TRUE(LoadSample(true));
    Fresh(QStringLiteral("next%1").arg(n));
    const int refused = sim->Refusals();
    bool nextHung = false;
    const qint64 nextAt = clock.NowMs();
    TWatchClock nextWatch(
        clock,
        [&] {
          sim->TimeMoved();
          if (clock.NowMs() - nextAt > kNextRunBoundMs && engine->Running()) {
            nextHung = true;
            engine->Stop();
          }
        },
        [this] { sim->TimeMoved(); });
    RunIt(600);
    nextWatch.Release();
    EXPECT_FALSE(nextHung) << "the next run did not end by itself: " << display.Shown().join("\n").toStdString();
    EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    EXPECT_EQ(display.Progress, display.ProgressMax);
    EXPECT_EQ(sim->Refusals(), refused) << "the reader refused a line of the next run";
    const std::vector<TBinxRecord> next = Stored();
    ASSERT_EQ(next.size(), 1u);
    ExpectSameRecord(next[0], firstOsl, 0);
    ExpectReaderSafe();
  }
}

}  // namespace
