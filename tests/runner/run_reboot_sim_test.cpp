// The simulated controller restarts (a power dip, its watchdog: everything it was doing and held
// is gone, and it writes its start-up text) at moments of a run of the sample sequence on one
// position. Where it comes up at its power-up rate of 9,600 baud it no longer hears the run: the
// run ends by itself, stopped with the reason shown, and its end sends the reader its safe lines
// and says they may not have reached it. Where it comes up at the session's rate it hears the run
// again, but what the run had set (lift up, heater at the preheat, beta source on, a measurement
// streaming) is gone: a run that went on would cut an irradiation or a preheat short without
// knowing and measure an OSL or TL again on a sample the cut cell had already changed (lift down,
// heater off). The run stops as a failure instead, saying that the controller restarted during
// which cell and at which position, and sends no measurement, lift or source line to the restarted
// reader. In every case each record stored before the restart is in the data file with the clean
// run's counts, the reader is left safe and a next run, whose checks connect anew, stores the
// clean run's counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <functional>
#include <vector>

#include "runner_sim.h"
#include "support/binx_records.h"
#include "support/reader_safe.h"
#include "runner/run_state.h"

namespace {

// The safe lines the end of a run of the sample sequence sends a reader it lost, in their order.
const QStringList kSafeLines = {"CA", "HD", "BC", "SC", "LC", "BD OFF", "IR OFF", "EP", "LD"};

// When the controller restarts. The sample sequence on position 1: preheat, OSL, test dose, TL,
// OSL, regeneration dose; the OSL, TL and OSL store a record each.
enum class TWhen {
  Preheat,       // the preheat at 100 of its 200 degrees
  Irradiation,   // the test dose's beta source on
  MidStream,     // after data line 100 of an OSL's 200 (its stream held there)
  TLStream,      // after data line 50 of the TL's stream
  Paused,        // once the run is paused, which the user asked for during the TL
  BetweenCells,  // as the first line of the second OSL ("PS 1", the fifth) arrives
  AsTheReply,    // as the first temperature poll after the TL ("RT 1") arrives
  LiftedUp,      // once the cell's lift has come up, before its measurement
};

struct TRebootCase {
  const char* sName;
  TWhen When;
  int nRun;           // the cell (its run; set 1) during which the controller restarts
  int nBaud;          // the rate the controller comes up at
  const char* sText;  // its start-up text (empty: lost on the way)
  const char* sTold;  // how the user is told: a text in a line of the run display
  int nKept;          // the clean run's records stored before the restart, in the walk's order
};

// The fatal text of a run that loses the link.
const char* const kNoAnswer = "Failed to get response after 5 attempts. Stop run.";
// The fatal text of a run whose controller restarted under it, and the sign it was seen by.
const char* const kRestarted = "The Quenta restarted or lost its state during ";
const char* const kStartupText = "the Quenta restarted (its start-up text \"QUENTA CONTROLLER READY\" came where a "
                                 "reply was expected)";
const char* const kCurveLost = "the Quenta reported an error when the curve of \"";

const TRebootCase kCases[] = {
    {"in the middle of an OSL measurement", TWhen::MidStream, 5, 9600, "QUENTA CONTROLLER READY", kNoAnswer, 2},
    {"while the run is paused", TWhen::Paused, 4, 9600, "QUENTA CONTROLLER READY", kNoAnswer, 2},
    {"between two cells", TWhen::BetweenCells, 5, 9600, "QUENTA CONTROLLER READY", kNoAnswer, 2},
    // At the session's rate.
    {"during the preheat, at the session's rate", TWhen::Preheat, 1, 57600, "QUENTA CONTROLLER READY", kStartupText, 0},
    {"during the first OSL, at the session's rate", TWhen::MidStream, 2, 57600, "QUENTA CONTROLLER READY",
     kStartupText, 0},
    {"during the test dose's irradiation, at the session's rate", TWhen::Irradiation, 3, 57600,
     "QUENTA CONTROLLER READY", kStartupText, 1},
    {"during the TL, at the session's rate", TWhen::TLStream, 4, 57600, "QUENTA CONTROLLER READY", kStartupText, 1},
    {"as a temperature poll comes, at the session's rate", TWhen::AsTheReply, 4, 57600, "QUENTA CONTROLLER READY",
     kStartupText, 2},
    {"while the run is paused, at the session's rate", TWhen::Paused, 4, 57600, "QUENTA CONTROLLER READY",
     kStartupText, 2},
    {"between two cells, at the session's rate", TWhen::BetweenCells, 5, 57600, "QUENTA CONTROLLER READY",
     kStartupText, 2},
    // Its start-up text lost: the stream stops, and the curve asked for again after the time-out
    // is answered with an error.
    {"in the middle of the second OSL, its start-up text lost", TWhen::MidStream, 5, 57600, "", kCurveLost, 2},
    // Its start-up text lost, where nothing is measured: a status read before the next line that
    // undoes what the run set (the source off, the heater off, the lift down before a
    // measurement) shows the reader not as the run set it.
    {"during the preheat, its start-up text lost", TWhen::Preheat, 1, 57600, "",
     ") read before \"HD\" shows the heater off, though the run had set it to a temperature", 0},
    {"during the test dose's irradiation, its start-up text lost", TWhen::Irradiation, 3, 57600, "",
     ") read before \"BC\" shows the beta source off, though the run had switched it on", 1},
    {"before the second OSL's measurement, its start-up text lost", TWhen::LiftedUp, 5, 57600, "",
     ") read before \"OS B 20.000 200\" shows the lift not up, though the run had put it up", 2},
};

// Lines that measure, lift a sample or switch a source on: none may reach a reader that restarted
// under the run.
bool MeasuresOrSwitchesOn(const QString& line) {
  const QString word = line.section(' ', 0, 0).toUpper();
  return QStringList{"LU", "TL", "OS", "PO", "OP", "PU", "TO", "BI", "AI", "XI"}.contains(word);
}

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
    // Every run measures the same curve (not the aliquot, which the first run reads out), so
    // that records compare by their counts.
    sim->SetCurve(5e4, 2.0);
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
    ctr->Stop.ClearFatal();
    prompter.Shown.clear();
  }

  // The reader's switches and the lift, once it has read everything it was sent.
  void ExpectReaderSafe() {
    EXPECT_TRUE(Settle());
    EXPECT_EQ(ReaderSwitchesOn(*sim), QStringList());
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

// The clean run's records (OSL, TL and OSL), made once a test program by the first case that
// needs them: the simulated reader measures the same counts every time.
class RunRebootAt : public RunReboot, public testing::WithParamInterface<size_t> {
protected:
  bool CleanRun() {
    static std::vector<TBinxRecord> records;
    if (records.empty()) {
      if (!LoadSample(false)) return false;
      Fresh("clean");
      RunIt(600);
      EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
      records = Stored();
    }
    clean = records;
    return clean.size() == 3 && clean[0].points == 200;
  }
  std::vector<TBinxRecord> clean;
};

TEST_P(RunRebootAt, TheRunStopsAsAFailureNamingTheCellKeepsWhatItStoredAndTheNextRunWorks) {
  ASSERT_TRUE(CleanRun());
  const TBinxRecord firstOsl = clean[0];
  const int n = int(GetParam()) + 1;
  {
    const TRebootCase& c = kCases[GetParam()];
    SCOPED_TRACE(c.sName);
    ASSERT_TRUE(LoadSample(false));
    Fresh(QStringLiteral("reboot%1").arg(n));
    const int rebootsBefore = sim->Reboots();
    const QByteArray text(c.sText);

    int downloads = 0;
    bool armed = false, stalled = false, restarted = false, streaming = false;
    OnLine = [&] {
      const QString last = display.Shown().last();
      if (!armed) {
        armed = true;
        if (c.When == TWhen::BetweenCells) sim->RebootOn("PS 1", 5, c.nBaud, text);
      }
      // The stream of the cell's own measurement (the next one the reader starts once the cell
      // has begun) holds after its line 100, so the restart comes in its middle however the
      // lines of the streams before it were handed over.
      if (c.When == TWhen::MidStream && !stalled && engine->Vars().coRun == c.nRun) {
        stalled = true;
        sim->StallStream(100, 1000);
      }
      // The stream of the cell's measurement has begun (`nData` counts its lines from here on).
      if (engine->Vars().coRun == c.nRun && last.contains("Waiting for data")) streaming = true;
      if (last.contains("Data downloaded:") && ++downloads == 2) {
        if (c.When == TWhen::Paused) engine->Pause();
        if (c.When == TWhen::AsTheReply) sim->RebootOn("RT 1", 1, c.nBaud, text);
      }
      if (c.When == TWhen::Paused && !restarted && last.contains("Sequence run is Paused")) {
        restarted = true;
        sim->Reboot(c.nBaud, text);
      }
    };
    // At every move of the program clock: the restarts in the middle of a cell; and a run that
    // does not end by itself within twice its bound is stopped.
    qint64 restartedAt = -1;
    qint64 lastLineBeforeRestart = -1;
    bool hung = false;
    const qint64 startedAt = clock.NowMs();
    const auto onMoved = [&] {
      sim->TimeMoved();
      if (!restarted && engine->Vars().coRun == c.nRun) {
        bool now = false;
        switch (c.When) {
          case TWhen::Preheat: now = sim->Value("heater") != 0 && sim->Temperature(1) >= 100; break;
          case TWhen::Irradiation: now = sim->Value("beta") != 0; break;
          case TWhen::MidStream: now = streaming && ctr->nData > 100; break;
          case TWhen::TLStream: now = streaming && ctr->nData > 50; break;
          case TWhen::LiftedUp: now = sim->Value("lift") == 1; break;
          default: break;
        }
        if (now) {
          restarted = true;
          sim->Reboot(c.nBaud, text);
        }
      }
      if (restartedAt < 0 && sim->Reboots() > rebootsBefore) {
        restartedAt = clock.NowMs();
        const std::vector<quenta::TReceivedLine> got = sim->Received();
        lastLineBeforeRestart = got.empty() ? 0 : got.back().nNumber;
      }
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

    // Stopped as a failure, with the reason on the run display and in a box.
    const QStringList shown = display.Shown();
    const std::string shownText = shown.join("\n").toStdString();
    EXPECT_TRUE(ctr->bFatalError);
    EXPECT_TRUE(shown.contains("Sequence stopped due to a run time failure")) << shownText;
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const QString& l) { return l.contains(c.sTold); }))
        << shownText;
    EXPECT_TRUE(prompter.Texts().contains(ctr->FatalErrorString)) << prompter.Texts().join("\n").toStdString();
    const QStringList sent = sim->ReceivedLines();
    if (c.nBaud == 9600) {
      EXPECT_TRUE(ctr->FatalErrorString.startsWith(c.sTold)) << ctr->FatalErrorString.toStdString();
      // The end sends the safe lines and says that they may not have reached the reader.
      EXPECT_TRUE(shown.contains("The reader did not answer after the link was lost; these lines may not "
                                 "have reached it: " + kSafeLines.join(", ")))
          << shownText;
      bool safeLinesSent = false;
      for (qsizetype i = 0; i + kSafeLines.size() <= sent.size() && !safeLinesSent; ++i)
        safeLinesSent = sent.mid(i, kSafeLines.size()) == kSafeLines;
      EXPECT_TRUE(safeLinesSent) << sent.join(", ").toStdString();
    } else {
      // Said plainly, naming the cell and the position, with the sign it was seen by.
      const TpxCO* cell = seq.Cell(c.nRun, 1);
      ASSERT_NE(cell, nullptr);
      const QString during = QStringLiteral("\"%1\" (Run %2, Set 1) at position 1").arg(cell->Name).arg(c.nRun);
      const QString where = c.When == TWhen::Paused ? QStringLiteral("the pause after ") + during : during;
      const QString told = c.sTold[0] == ')' ? QStringLiteral("status byte ") : QString(c.sTold);
      EXPECT_TRUE(ctr->FatalErrorString.startsWith(kRestarted + where + ": " + told))
          << ctr->FatalErrorString.toStdString();
      EXPECT_TRUE(ctr->FatalErrorString.contains("Run:  " + QString::number(c.nRun) + "  Set: 1  Sample: 1"))
          << ctr->FatalErrorString.toStdString();
      // Nothing measured, lifted or switched on after the restart.
      ASSERT_GE(lastLineBeforeRestart, 0);
      QStringList after;
      for (const quenta::TReceivedLine& l : sim->Received())
        if (l.nNumber > lastLineBeforeRestart) after << l.sLine;
      for (const QString& line : after)
        EXPECT_FALSE(MeasuresOrSwitchesOn(line)) << line.toStdString() << " in " << after.join(", ").toStdString();
      EXPECT_LT(display.Progress, display.ProgressMax);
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

INSTANTIATE_TEST_SUITE_P(Moments, RunRebootAt, testing::Range(size_t(0), std::size(kCases)),
                         [](const testing::TestParamInfo<size_t>& info) {
                           std::string name;
                           for (const char* p = kCases[info.param].sName; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             else if (*p == ' ') name += '_';
                           return name;
                         });

}  // namespace
