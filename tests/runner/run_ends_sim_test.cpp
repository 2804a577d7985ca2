// The sample sequence (with its vacuum purge) run against the simulated reader and ended at one
// line of each kind it sends, three ways: the user's stop, the reader falling silent, the port
// vanishing. Each end keeps the records measured before it, leaves the reader as a run begins
// (heater, sources and lights off, lift down, pump off, nitrogen closed), and a second run on the
// same reader completes.
#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

#include "model/datafile/data_file.h"
#include "model/sequence/seq_options.h"
#include "runner_sim.h"
#include "support/reader_safe.h"

namespace {

// The (run, position) of each record of a complete run of the sample sequence, in the walk's
// order: the OSL of run 2, the TL of run 4 and the OSL of run 5, each over positions 1 to 4.
std::vector<std::pair<int, int>> CompleteRecords() {
  std::vector<std::pair<int, int>> out;
  for (int run : {2, 4, 5})
    for (int p = 1; p <= 4; ++p) out.emplace_back(run, p);
  return out;
}

enum class TEnd { Stop, Silent, Vanish };

const char* EndName(TEnd e) {
  switch (e) {
    case TEnd::Stop: return "stop";
    case TEnd::Silent: return "silent reader";
    default: return "port vanishes";
  }
}

// A moment of the run: the `nth` run-display line that `pattern` matches (a controller line
// shows as the time, blanks and the line).
struct TMoment {
  const char* name;
  const char* pattern;
  int nth;
};

class RunEnds : public RunnerRunSimTest {
protected:
  void SetUp() override {
    RunnerRunSimTest::SetUp();
    if (HasFatalFailure()) return;
    CancelCarouselQuestions();  // the question has no grounds after these ends
  }

  // Reads the sample sequence afresh with its vacuum purge; for `short`, only its preheat and
  // first OSL at position 1.
  bool LoadSample(bool shortRun) {
    if (!ReadSample(shortRun)) return false;
    seq.SeqOptions->Vacuum = true;
    if (shortRun) seq.SetSetOptions(1, Set("1"));
    return true;
  }

  // The reader's switches and the lift, once it has read everything it was sent.
  void ExpectReaderAsARunBegins() {
    EXPECT_TRUE(Settle());
    EXPECT_EQ(ReaderSwitchesOn(*sim), QStringList());
    // The run's vacuum and nitrogen are closed again too.
    for (const char* k : {"vacuum", "n2"}) EXPECT_EQ(sim->Value(k), 0) << k;
    EXPECT_FALSE(sim->Busy());
  }

  // Records of the data file as (run, position).
  std::vector<std::pair<int, int>> Records() {
    std::vector<std::pair<int, int>> out;
    TDataFile file(TSequenceEngine::RunDataFileName(dataFile));
    for (int i = 0; i < file.nNoofRecords(); ++i)
      out.emplace_back(int(file.Record(i)->Header.snRun), int(file.Record(i)->Header.snPosition));
    return out;
  }
};

const TMoment kMoments[] = {
    {"the pump switched on", "  VO$", 1},
    {"the wait for the vacuum bit", "Waiting for status byte 1, bit 1$", 1},
    {"the nitrogen purge", "  PA 120$", 1},
    {"the lift going up for the first preheat", "  LU$", 1},
    {"the heater set for a preheat", "  ST 200", 2},
    {"an OSL measurement", "  OS ", 2},
    {"the beta source switched on", "  BI$", 1},
    {"the TL measurement", "  TL ", 1},
};

// One moment a test (ctest may run them side by side), its three ends one after the other on the
// same reader.
class RunEndsAt : public RunEnds, public ::testing::WithParamInterface<int> {};

TEST_P(RunEndsAt, EndedAtEachKindOfLineTheReaderIsSafeAndTheNextRunCompletes) {
  const TMoment& m = kMoments[GetParam()];
  const TEnd ends[] = {TEnd::Stop, TEnd::Silent, TEnd::Vanish};
  int n = 0;
  for (TEnd how : ends) {
    // Every other silent reader hears again without its first answer: the lines that leave it
    // safe reach it, but the run cannot know, so they are all it gets (the lift's among them).
    const bool deaf = how == TEnd::Silent && GetParam() % 2 == 1;
    SCOPED_TRACE(std::string(m.name) + ", " + EndName(how) + (deaf ? " (its first answer lost)" : ""));
    dataFile = machine.Path(QStringLiteral("data/end%1").arg(++n));
    ASSERT_TRUE(LoadSample(false));
    ctr->Stop.ClearFatal();
    prompter.Shown.clear();

    // The end, at the moment's line; data lines counted until then.
    int seen = 0, downloaded = 0;
    bool ended = false;
    OnLine = [&] {
      const QString last = display.Shown().last();
      if (last.contains("Data downloaded:")) ++downloaded;
      if (!ended && last.contains(QRegularExpression(m.pattern)) && ++seen == m.nth) {
        ended = true;
        if (how == TEnd::Stop) {
          engine->Stop();
        } else if (how == TEnd::Silent) {
          quenta::TFaults f;
          f.bSilent = true;
          sim->SetFaults(f);
        } else {
          // The port goes, and is back at once under a new name (a re-plugged adapter).
          sim->Vanish();
          ASSERT_TRUE(sim->Reappear());
          ports.Map(3, sim->PortPath());
        }
      }
      // A silent reader hears again once the run has given up on it.
      if (last == "Sequence stopped due to a run time failure") {
        quenta::TFaults f;
        if (deaf) {
          f.nDropLines = 1;
          f.sOnlyFor = QStringLiteral("RS");
        }
        sim->SetFaults(f);
      }
    };
    // A run that does not end by itself within half an hour of program time is stopped here.
    bool hung = false;
    const qint64 limit = clock.NowMs() + 1800 * 1000;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
      if (!hung && clock.NowMs() > limit && engine->Running()) {
        hung = true;
        engine->Stop();
      }
    });
    guard.start(0);
    RunIt(600);
    guard.stop();
    OnLine = [] {};
    ASSERT_TRUE(ended);
    EXPECT_FALSE(hung) << "the run did not end by itself";

    // The end's reason.
    const QStringList shown = display.Shown();
    if (how == TEnd::Stop) {
      EXPECT_TRUE(shown.contains("Sequence stopped by user")) << shown.join("\n").toStdString();
      EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    } else {
      EXPECT_TRUE(shown.contains("Sequence stopped due to a run time failure")) << shown.join("\n").toStdString();
      const QString why = how == TEnd::Silent ? QStringLiteral("response") : QStringLiteral("Connection to the Quenta lost");
      EXPECT_TRUE(ctr->FatalErrorString.contains(why)) << ctr->FatalErrorString.toStdString();
    }
    EXPECT_FALSE(ctr->bConnected);
    EXPECT_FALSE(engine->Running());
    if (deaf) {
      EXPECT_TRUE(shown.contains("The reader did not answer after the link was lost; these lines may not "
                                 "have reached it: CA, HD, BC, SC, LC, BD OFF, IR OFF, VC, NC, EP, LD"))
          << shown.join("\n").toStdString();
    }

    // Every record measured before the end, in the walk's order.
    const std::vector<std::pair<int, int>> all = CompleteRecords();
    ASSERT_LE(size_t(downloaded), all.size());
    const std::vector<std::pair<int, int>> measured(all.begin(), all.begin() + downloaded);
    EXPECT_EQ(Records(), measured);

    ExpectReaderAsARunBegins();

    // The next run, on the same reader (a short one): every step of it.
    ASSERT_TRUE(LoadSample(true));
    dataFile = machine.Path(QStringLiteral("data/next%1").arg(n));
    ctr->Stop.ClearFatal();
    const int refused = sim->Refusals();
    RunIt(600);
    EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    EXPECT_FALSE(display.Shown().contains("Sequence stopped by user"));
    EXPECT_EQ(display.Progress, display.ProgressMax);
    const std::vector<std::pair<int, int>> next{{2, 1}};
    EXPECT_EQ(Records(), next);
    EXPECT_EQ(sim->Refusals(), refused) << "the reader refused a line of the next run";
    EXPECT_TRUE(prompter.Texts().filter("carousel").isEmpty()) << prompter.Texts().join("\n").toStdString();
    ExpectReaderAsARunBegins();
    QFile::remove(TSequenceEngine::RunDataFileName(dataFile));
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, RunEndsAt, ::testing::Range(0, int(std::size(kMoments))));

// A port that does not come back: the run says that none of the lines that switch the reader
// off reached it (the sample is still raised), and the checks of the next run, once the port is
// back, find the reader as the run left it, say so and make it safe before they turn the
// carousel.
TEST_F(RunEnds, APortThatStaysGoneIsSaidToHaveTakenNoneOfTheLines) {
  ASSERT_TRUE(LoadSample(false));
  const QString port = sim->PortPath();
  int seen = 0;
  OnLine = [&] {
    if (display.Shown().last().contains(QRegularExpression("  OS ")) && ++seen == 2) sim->Vanish();
  };
  RunIt(600);
  OnLine = [] {};
  EXPECT_TRUE(ctr->FatalErrorString.contains("Connection to the Quenta lost")) << ctr->FatalErrorString.toStdString();
  // The connect's box names the device that went and why it does not open.
  const QString lead = "The link to the reader is gone and could not be made again: COM3: port not available on "
                       "system\n" + port + ": ";
  const QString tail = "; none of these lines reached the reader: CA, HD, BC, SC, LC, BD OFF, IR OFF, VC, NC, EP, LD";
  EXPECT_TRUE(std::any_of(display.Shown().begin(), display.Shown().end(),
                          [&](const QString& l) { return l.startsWith(lead) && l.endsWith(tail); }))
      << display.Shown().join("\n").toStdString();
  const std::vector<std::pair<int, int>> first{{2, 1}};
  EXPECT_EQ(Records(), first);
  EXPECT_EQ(sim->Value("lift"), 1);

  ASSERT_TRUE(sim->Reappear());
  ports.Map(3, sim->PortPath());
  prompter.Shown.clear();
  EXPECT_TRUE(engine->InitialiseSequence(seq)) << prompter.Texts().join("\n").toStdString();
  EXPECT_TRUE(prompter.Texts().contains("The reader was found as an earlier run left it, with the heater on, the lift "
                                        "up.\r\nIt was made safe (CA, HD, LD) before the checks went on."))
      << prompter.Texts().join("\n").toStdString();
  EXPECT_TRUE(prompter.Texts().filter("refused to turn the carousel").isEmpty());
  EXPECT_EQ(sim->Value("lift"), 0);
  EXPECT_EQ(sim->Value("heater"), 0);
}

}  // namespace
