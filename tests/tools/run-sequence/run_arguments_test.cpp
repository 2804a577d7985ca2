// build/run-sequence's refusals name what was given and why: a folder as the sequence, a port that
// does not open, a missing configuration record (with the way to write one), and a folder where
// the data file would go (it is never renamed as an old data file).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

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

// The advice for a missing record works as printed: the command it names writes the record,
// folders and all, and the next run finds it.
TEST(RunSequenceArguments, TheAdviceForAMissingRecordWorksAsPrinted) {
  TRunMachine m;
  ASSERT_TRUE(m.bOk);
  m.ExtraEnv << "HELMDECK_COMMON_APPDATA=" + m.Path("new-machine/appdata");  // no maker folder yet
  const QStringList args{"--port", "/dev/null", "--no-countdown", TRunMachine::SampleSequence(), m.Path("data/r.binx")};
  QString out;
  EXPECT_EQ(m.RunTool(args, out), 1) << out.toStdString();
  const QString lead = QStringLiteral("Write one with ");
  const qsizetype at = out.indexOf(lead);
  ASSERT_GE(at, 0) << out.toStdString();
  const QString command = out.mid(at + lead.size()).section(QStringLiteral(" (the demo reader)"), 0, 0);
  const QStringList words = command.split(' ', Qt::SkipEmptyParts);
  ASSERT_EQ(words.size(), 3) << command.toStdString();
  EXPECT_EQ(words[1], m.Path("new-machine/appdata/Velmar/Tovix.cfg"));
  QProcess write;
  write.start(words[0], words.mid(1));
  ASSERT_TRUE(write.waitForFinished(30000));
  EXPECT_EQ(write.exitCode(), 0) << write.readAllStandardError().toStdString();
  EXPECT_EQ(QFileInfo(words[1]).size(), 2514);
  EXPECT_EQ(m.RunTool(args, out), 1);
  EXPECT_FALSE(out.contains("does not exist")) << out.toStdString();
  EXPECT_TRUE(out.contains("COM1: port not available on system")) << out.toStdString();
}

// An empty HELMDECK_PROGRAM_DIR (or the root) is refused as the other folder variables are,
// before the checks: no command file "should be placed in the folder /".
TEST(RunSequenceArguments, AnEmptyProgramFolderIsRefused) {
  for (const char* value : {"", "/"}) {
    TRunMachine m;
    ASSERT_TRUE(m.bOk);
    m.ExtraEnv << QStringLiteral("HELMDECK_PROGRAM_DIR=") + value;
    QString out;
    EXPECT_EQ(m.RunTool({"--port", "/dev/null", "--no-countdown", TRunMachine::SampleSequence(), m.Path("data/r.binx")},
                        out),
              1)
        << out.toStdString();
    EXPECT_TRUE(out.contains("The folder HELMDECK_PROGRAM_DIR is empty or the filesystem root: set it to a folder"))
        << value << ": " << out.toStdString();
    EXPECT_FALSE(out.contains("should be placed in the folder")) << out.toStdString();
    EXPECT_FALSE(out.contains("Checking sequence")) << out.toStdString();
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
