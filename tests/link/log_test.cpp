// Trace logging: nothing created while switched off, the trace line's form, each level while
// on, the communication log apart from the switch, calls from other threads; the status line.
#include <gtest/gtest.h>

#include <QObject>
#include <QPushButton>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <thread>
#include <vector>

#include "link/log.h"
#include "link/status_line.h"

namespace {
// Captures the lines of every logger (message only) for one test.
class TCapture {
public:
  TCapture() : sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(out)) {
    // Logger name, level and message with no time, so a test can search for a whole line such as
    // "helmdeck error [A] e".
    sink->set_pattern("%n %l %v");
    AddLogSink(sink);
  }
  // A sink left attached would be kept alive by its loggers and write into a destroyed stream.
  ~TCapture() { RemoveLogSink(sink); }
  std::string Text() const { return out.str(); }

private:
  // The sink keeps a reference to this stream, so the stream must be built first and destroyed
  // last; being declared above the sink gives both.
  std::ostringstream out;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink;
};

class TFakeBar : public THeaderBar {
public:
  void ClearSections() override { sections.clear(); ++clears; }
  void AddSection(const QString& t) override { sections << t; }
  QStringList Sections() const override { return sections; }
  // Filled beforehand, so that a status text merely appended to old sections fails the comparison.
  QStringList sections{"old", "older"};
  int clears = 0;
};
}  // namespace

// Declared first: the switch starts off, and nothing logged while it is off creates a logger.
TEST(Log, SwitchedOffCreatesNoLogger) {
  EXPECT_FALSE(LoggingEnabled);
  LogError("TIn_Ctr.Connect", "called");
  LogTrace("TIn_Ctr.Connect", "finished");
  LogMemoryUsed();
  EXPECT_FALSE(DefaultLoggerCreated());
  EXPECT_EQ(spdlog::get("helmdeck"), nullptr);
}

TEST(Log, FormatsTheTraceLine) {
  EXPECT_EQ(FormatLogLine("TIn_Ctr.Wait", "called"), "[TIn_Ctr.Wait] called");
  EXPECT_EQ(FormatLogLine("AddRec", ""), "[AddRec] ");
}

TEST(Log, WritesEachLevelWhileSwitchedOn) {
  TCapture cap;
  LoggingEnabled = true;
  LogError("A", "e");
  LogWarn("A", "w");
  LogInfo("A", "i");
  LogDebug("A", "called with: 5");
  LogTrace("A", "finished");
  LogMemoryUsed();
  // From here the level filters while the switch stays on: llWarn passes the error and holds back
  // the info line, llOff holds back even an error.
  SetLogLevel(TLogLevel::llWarn);
  LogInfo("A", "dropped");
  LogError("A", "kept");
  SetLogLevel(TLogLevel::llOff);
  LogError("A", "dropped too");
  // The level and the switch outlast this test, so both are put back; the thread test below needs
  // its debug lines to pass.
  SetLogLevel(TLogLevel::llAll);
  LoggingEnabled = false;
  LogError("A", "after the switch");
  std::string t = cap.Text();
  EXPECT_NE(t.find("helmdeck error [A] e\n"), std::string::npos) << t;
  EXPECT_NE(t.find("helmdeck warning [A] w\n"), std::string::npos) << t;
  EXPECT_NE(t.find("helmdeck info [A] i\n"), std::string::npos) << t;
  EXPECT_NE(t.find("helmdeck debug [A] called with: 5\n"), std::string::npos) << t;
  EXPECT_NE(t.find("helmdeck trace [A] finished\n"), std::string::npos) << t;
  EXPECT_NE(t.find("helmdeck info Memory used: "), std::string::npos) << t;
  EXPECT_NE(t.find("helmdeck error [A] kept"), std::string::npos) << t;
  // One search covers both filtered lines, since "dropped too" contains "dropped".
  EXPECT_EQ(t.find("dropped"), std::string::npos) << t;
  EXPECT_EQ(t.find("after the switch"), std::string::npos) << t;
}

TEST(Log, CommunicationLogIsNamedAndIndependentOfTheSwitch) {
  TCapture cap;
  ASSERT_FALSE(LoggingEnabled);
  CmdLog()->info("SD 1");
  EXPECT_EQ(CmdLog(), spdlog::get("cmdlog"));
  EXPECT_EQ(CmdLog()->name(), "cmdlog");
  EXPECT_NE(cap.Text().find("cmdlog info SD 1"), std::string::npos) << cap.Text();
}

TEST(Log, AcceptsCallsFromOtherThreads) {
  TCapture cap;
  LoggingEnabled = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) LogDebug("Frame", QString("called with: %1").arg(t * 100 + i));
    });
  // The threads must be done before the switch goes off, or their remaining calls would be skipped
  // and the count fall short of 4 * 50 = 200 lines.
  for (auto& th : threads) th.join();
  LoggingEnabled = false;
  std::string text = cap.Text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
}

TEST(Log, MemoryUsedGrowsWithAllocations) {
  int64_t before = GetMemoryUsed();
  std::vector<char*> blocks;
  for (int i = 0; i < 64; ++i) {
    blocks.push_back(new char[64 * 1024]);
    blocks.back()[0] = char(i);
  }
  int64_t during = GetMemoryUsed();
  for (char* b : blocks) delete[] b;
  EXPECT_GT(before, 0);
  // 64 blocks of 64 KiB are 4,194,304 bytes; asking for 60 blocks leaves 262,144 bytes of slack
  // for memory the allocator already held.
  EXPECT_GE(during - before, 60 * 64 * 1024);
}

TEST(StatusLine, ShowsTextsAndHints) {
  TFakeBar bar;
  ShowStatus(&bar, "Ready");
  EXPECT_EQ(bar.sections, QStringList{"Ready"});

  QPushButton button;
  button.setToolTip("Starts the sequence");
  ShowHintInStatus(&button, &bar);
  EXPECT_EQ(bar.sections, QStringList{"Starts the sequence"});

  QObject notAControl;
  notAControl.setProperty("toolTip", "ignored");
  ShowHintInStatus(&notAControl, &bar);
  // A dynamic property named toolTip on a plain QObject is no hint: the text becomes empty, and
  // the button's hint does not stay behind.
  EXPECT_EQ(bar.sections, QStringList{""});
  ShowHintInStatus(nullptr, &bar);
  EXPECT_EQ(bar.sections, QStringList{""});
  ShowStatus(nullptr, "no bar");  // ignored
}
