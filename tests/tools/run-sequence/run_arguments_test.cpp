// build/run-sequence's refusals name what was given and why: a folder as the sequence, a port that
// does not open, a missing configuration record (with the way to write one), and a folder where
// the data file would go (it is never renamed as an old data file).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include "run_machine.h"

namespace {

QString ErrnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

TEST(RunSequenceArguments, RefusalsNameWhatWasGivenAndWhy) {
  TRunMachine m;
  ASSERT_TRUE(m.bOk);
  const QString data = m.Path("data/r.binx");
  QDir().mkpath(m.Path("sequences.SEQ"));
  struct TCase {
    const char* name;
    QStringList args;
    QStringList said;  // texts the output holds
  };
  const TCase cases[] = {
      {"a folder as the sequence",
       {"--port", "/dev/null", m.Path("sequences.SEQ"), data},
       {"Sequence file " + m.Path("sequences.SEQ") + " is a folder, not a sequence file."}},
      {"no file as the sequence",
       {"--port", "/dev/null", m.Path("none.SEQ"), data},
       {"Sequence file " + m.Path("none.SEQ") + " not found."}},
      {"a port that does not exist",
       {"--port", m.Path("no-such-port"), "--no-countdown", TRunMachine::SampleSequence(), data},
       {"COM1: port not available on system",  // the console's own message
        "The port " + m.Path("no-such-port") + " cannot be opened: " + ErrnoText(ENOENT) + ".",
        "The sequence was not started."}},
      {"a port that is no serial line",
       {"--port", "/dev/null", "--no-countdown", TRunMachine::SampleSequence(), data},
       {"COM1: port not available on system", "The port /dev/null cannot be opened: it is not a serial line."}},
      {"a missing configuration record",
       {"--port", "/dev/null", "--config", m.Path("none.cfg"), TRunMachine::SampleSequence(), data},
       {"Configuration record " + m.Path("none.cfg") + " does not exist",
        "Write one with " + QFileInfo(QStringLiteral(HELMDECK_TOOL_PROGRAM)).absolutePath() + "/write-config " +
            m.Path("none.cfg") + " --demo"}},
  };
  for (const TCase& c : cases) {
    QString out;
    EXPECT_EQ(m.RunTool(c.args, out), 1) << c.name << ":\n" << out.toStdString();
    for (const QString& s : c.said) EXPECT_TRUE(out.contains(s)) << c.name << ": " << s.toStdString() << "\n" << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(data)) << c.name;
  }
}

// A folder where the data file would go is refused before anything is written: it keeps its name
// and its contents, and no data file or backup appears.
TEST(RunSequenceArguments, AFolderInPlaceOfTheDataFileIsNotRenamed) {
  TRunMachine m;
  ASSERT_TRUE(m.bOk);
  ASSERT_TRUE(m.StartSim({"--time-scale", "0.01", "--carousel-step", "1"}));
  const QString data = m.Path("data/r.binx");
  ASSERT_TRUE(QDir().mkpath(data + "/inside"));
  QString out;
  EXPECT_EQ(m.RunTool({"--port", m.Port, "--no-countdown", "--no-terminal", TRunMachine::SampleSequence(), data}, out), 1)
      << out.toStdString();
  EXPECT_TRUE(out.contains("The data file " + data + " is a folder, not a data file.")) << out.toStdString();
  EXPECT_TRUE(QFileInfo(data + "/inside").isDir());
  EXPECT_EQ(QDir(m.Path("data")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"r.binx"});
}

}  // namespace
