// build/run-sequence as a program: its arguments, its refusals, and the questions it answers
// only the safe way unless told otherwise, against build/quenta-sim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QJsonArray>

#include <cctype>
#include <functional>
#include <memory>
#include <string>

#include "run_sim.h"
#include "support/full_disk.h"
#include "support/test_support.h"

namespace {

TEST(RunSequenceProgram, WrongArgumentsAndMissingFilesAreRefused) {
  TRunMachine m;
  ASSERT_TRUE(m.bOk);
  QString out;
  EXPECT_EQ(m.RunTool({"--help"}, out), 0);
  EXPECT_TRUE(out.contains("usage: run-sequence --port PATH")) << out.toStdString();
  EXPECT_EQ(m.RunTool({"a.SEQ", "b.binx"}, out), 2);
  EXPECT_TRUE(out.contains("--port PATH is missing")) << out.toStdString();
  EXPECT_EQ(m.RunTool({"--port", "/dev/null", "--answer", "x=Perhaps", "a.SEQ", "b.binx"}, out), 2);

  EXPECT_EQ(m.RunTool({"--port", "/dev/null", m.Path("none.SEQ"), m.Path("data/r.binx")}, out), 1);
  EXPECT_TRUE(out.contains("Sequence file " + m.Path("none.SEQ") + " not found.")) << out.toStdString();
  EXPECT_EQ(m.RunTool({"--port", "/dev/null", "--config", m.Path("none.cfg"), TRunMachine::SampleSequence(),
                       m.Path("data/r.binx")},
                      out),
            1);
  EXPECT_TRUE(out.contains("Configuration record " + m.Path("none.cfg"))) << out.toStdString();
  EXPECT_FALSE(QFile::exists(m.Path("data/r.binx")));
}

TEST(RunSequenceProgram, NoReaderOnThePortRefusesTheStart) {
  TRunMachine m;
  ASSERT_TRUE(m.bOk);
  QString out;
  EXPECT_EQ(m.RunTool({"--port", m.Path("no-such-port"), "--no-countdown", TRunMachine::SampleSequence(),
                       m.Path("data/r.binx")},
                      out),
            1);
  EXPECT_TRUE(out.contains("COM1: port not available on system")) << out.toStdString();
  EXPECT_TRUE(out.contains("The sequence was not started.")) << out.toStdString();
  EXPECT_FALSE(QFile::exists(m.Path("data/r.binx")));
}

// The carousel check with a 6 s step detects a 24-position carousel while the controller is set
// up for 48: without an answer the question gets Cancel and nothing is written to the controller;
// with --answer it is altered.
TEST(RunSequenceProgram, TheCarouselQuestionIsCancelledUnlessAnswered) {
  TRunMachine m;
  ASSERT_TRUE(m.bOk);
  ASSERT_TRUE(m.StartSim({"--carousel-step", "6", "--verbose"}));
  QString out;
  EXPECT_EQ(m.RunTool({"--port", m.Port, "--no-countdown", "--no-terminal", TRunMachine::SampleSequence(),
                       m.Path("data/r.binx")},
                      out),
            1);
  EXPECT_TRUE(out.contains("Do you want to alter the")) << out.toStdString();
  EXPECT_TRUE(out.contains("[Cancel] (no answer given: the safe answer)")) << out.toStdString();
  EXPECT_TRUE(out.contains("The sequence was not started.")) << out.toStdString();
  m.StopSim();
  const QString heard = QString::fromLocal8Bit(m.Sim.readAllStandardError());
  EXPECT_TRUE(heard.contains(" NP")) << heard.toStdString();
  EXPECT_FALSE(heard.contains("SA 10")) << heard.toStdString();
  EXPECT_FALSE(heard.contains("EP ")) << heard.toStdString();
  EXPECT_FALSE(QFile::exists(m.Path("data/r.binx")));
}

// The sample sequence's text with `from` replaced by `to` (the whole text when `from` is empty).
QByteArray SampleWith(const QByteArray& from, const QByteArray& to) {
  QFile f(TRunMachine::SampleSequence());
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray text = f.readAll();
  if (!from.isEmpty()) {
    EXPECT_TRUE(text.contains(from)) << from.toStdString();
    text.replace(from, to);
  }
  return text;
}

QString Write(TRunMachine& m, const QString& rel, const QByteArray& bytes) {
  QFile f(m.Path(rel));
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return m.Path(rel);
}


// Every record of a run of six is in the data file or in the one rescue file in `folder`, none
// twice, and the summary counts what each file holds.
void CheckRescued(TRunMachine& m, const QString& out, const QString& folder) {
  const QStringList rescue = QDir(folder).entryList({"run1*"}, QDir::Files);
  ASSERT_EQ(rescue.size(), 1) << out.toStdString();
  const QString rescued = QDir(folder).filePath(rescue[0]);
  const qsizetype kept = out.indexOf("Records written : ");
  ASSERT_GE(kept, 0);
  const int written = out.mid(kept + 18).section(' ', 0, 0).toInt();
  EXPECT_LT(written, 6);
  // The records counted as written are in the data file on the full disk.
  const QString data = out.mid(kept + 18).section('\n', 0, 0).section(" to ", 1).trimmed();
  EXPECT_TRUE(data.endsWith("/run1.binx") && !data.startsWith(m.Dir.path())) << out.toStdString();
  EXPECT_EQ(Records(data).size(), written);
  const int inRescue = int(Records(rescued).size());
  EXPECT_TRUE(out.contains(QStringLiteral("Records rescued : %1 in %2").arg(inRescue).arg(rescued))) << out.toStdString();
  EXPECT_FALSE(out.contains("Records lost")) << out.toStdString();
  EXPECT_EQ(inRescue + written, 6);
}

// How the tool's exit status tells the end of a run: refused before or at its checks (1), wrong
// arguments (2), a run that could not write all its records (4), completed (0); and what it says.
// One case a test: the whole runs among them take most of a minute each on a busy machine, and
// ctest runs this file's tests in parts side by side (tests/CMakeLists.txt).
struct TExitCase {
  const char* name;
  bool sim;  // needs the simulated reader and the checks
  // Prepares the machine (a full disk when the case needs one); the sequence file and the data
  // file name.
  std::function<QStringList(TRunMachine& m, std::unique_ptr<TFullDisk>& disk)> prepare;
  int exit;
  QStringList said;  // texts the output holds (%1: the machine's folder)
  // Further checks after the run.
  std::function<void(TRunMachine& m, const QString& out)> check = {};
  // The simulated reader's arguments.
  QStringList simArgs = {"--time-scale", "0.01"};
};
const TExitCase kExitCases[] = {
    {"an empty data file name", false,
     [](TRunMachine&, auto&) { return QStringList{TRunMachine::SampleSequence(), QString()}; }, 2,
     {"the data file name is empty"}},
    {"an empty sequence file", false,
     [](TRunMachine& m, auto&) { return QStringList{Write(m, "empty.SEQ", ""), m.Path("data/r.binx")}; }, 1,
     {"empty.SEQ cannot be read: the file is empty"}},
    {"random bytes", false,
     [](TRunMachine& m, auto&) {
       return QStringList{Write(m, "noise.SEQ", TestBytes(3000)), m.Path("data/r.binx")};
     },
     1, {"noise.SEQ cannot be read: it is not a sequence file"}},
    {"a mangled section header", false,
     [](TRunMachine& m, auto&) {
       return QStringList{Write(m, "header.SEQ", SampleWith("[Sequence]", "[Sequence")), m.Path("data/r.binx")};
     },
     1, {"header.SEQ cannot be read: line 1", "\"[Sequence\""}},
    {"truncated inside the sample names", false,
     [](TRunMachine& m, auto&) {
       const QByteArray all = SampleWith({}, {});
       return QStringList{Write(m, "cut.SEQ", all.left(all.indexOf("Sample21=") + 5)), m.Path("data/r.binx")};
     },
     1, {"cut.SEQ", "nothing to measure"}},
    {"a number of cells that is no number", false,
     [](TRunMachine& m, auto&) {
       return QStringList{Write(m, "count.SEQ", SampleWith("Number of Cells=6", "Number of Cells=3.4e39")),
                          m.Path("data/r.binx")};
     },
     1, {"count.SEQ cannot be run", "Number of Cells", "3.4e39"}},
    {"a mangled sample interval", false,
     [](TRunMachine& m, auto&) {
       return QStringList{Write(m, "interval.SEQ", SampleWith("SampleInterval=1-4", "SampleInterval=1-4x")),
                          m.Path("data/r.binx")};
     },
     1, {"interval.SEQ cannot be run", "Set1", "SampleInterval", "Unexpected value: x"}},
    {"a cell whose kind cannot be read", false,
     [](TRunMachine& m, auto&) {
       return QStringList{Write(m, "command.SEQ", SampleWith("[Cell(5,1)]\r\nCommand=7\r\n",
                                                             "[Cell(5,1)]\r\nCommand=7x\r\n")),
                          m.Path("data/r.binx")};
     },
     1, {"command.SEQ cannot be run", "[Cell(5,1)] Command \"7x\" is not a whole number"}},
    {"a cell whose \"Command\" key is misspelt", false,
     [](TRunMachine& m, auto&) {
       return QStringList{Write(m, "command.SEQ", SampleWith("[Cell(5,1)]\r\nCommand=7\r\n",
                                                             "[Cell(5,1)]\r\nCommcnd=7\r\n")),
                          m.Path("data/r.binx")};
     },
     1, {"command.SEQ cannot be run", "cell \"Cell(5,1)\" has no \"Command\" key"}},
    {"a cell without its \"Command\" key", false,
     [](TRunMachine& m, auto&) {
       return QStringList{Write(m, "command.SEQ", SampleWith("[Cell(2,1)]\r\nCommand=7\r\n", "[Cell(2,1)]\r\n")),
                          m.Path("data/r.binx")};
     },
     1, {"command.SEQ cannot be run", "cell \"Cell(2,1)\" has no \"Command\" key"}},
    {"a number of channels that is no whole number", false,
     [](TRunMachine& m, auto&) {
       return QStringList{Write(m, "points.SEQ", SampleWith("NPoints=110\r\nRate=5", "NPoints=110\x02Rate=5")),
                          m.Path("data/r.binx")};
     },
     1, {"points.SEQ cannot be run", "[Cell(4,1)] NPoints \"110<0x02>Rate=5\" is not a whole number"}},
    {"an attachment's folder that cannot be made", true,
     [](TRunMachine& m, auto&) {
       QByteArray text = SampleWith("6=Cell(6,1)\r\nNumber of Cells=6\r\n",
                                    "6=Cell(6,1)\r\n7=Cell(7,1)\r\nNumber of Cells=7\r\n");
       text += "[Cell(7,1)]\r\nCommand=29\r\nText=XRF\r\nAcqTime=1\r\nNPoints=16\r\n";
       Write(m, "data/x1", "a file where the folder would be");
       return QStringList{Write(m, "xrf.SEQ", text), m.Path("data/x1.binx")};
     },
     1, {"The data folder %1/data/x1/ cannot be made. The sequence will not be started."}},
    {"a run without attachments beside a file named like its data file", true,
     [](TRunMachine& m, auto&) {
       Write(m, "data/run1", "a file of the data file's stem");
       return QStringList{Write(m, "two.SEQ", SampleWith("SampleInterval=1-4", "SampleInterval=1-2")),
                          m.Path("data/run1")};
     },
     0,
     {"Datafile Path: %1/data/run1.binx", "Records written : 6 to %1/data/run1.binx",
      "Ended           : the run completed", "Exit status     : 0 (the run completed)"},
     [](TRunMachine& m, const QString& out) {
       EXPECT_EQ(Records(m.Path("data/run1.binx")).size(), 6);
       EXPECT_FALSE(out.contains("Attachments"));
     }},
    // Waits and doses are limited only by the digits their lines write them with: a two-day
    // pause (a fading test) and a 100,000 s beta dose run (the reader's time shrunk a millionfold).
    {"a two-day pause and a 100,000 s beta dose", true,
     [](TRunMachine& m, auto&) {
       QByteArray text = SampleWith("SampleInterval=1-4", "SampleInterval=1");
       text.truncate(text.indexOf("[Cell Contents]"));
       text += "[Cell Contents]\r\n1=Cell(1,1)\r\n2=Cell(2,1)\r\nNumber of Cells=2\r\n"
               "[Cell(1,1)]\r\nCommand=14\r\nText=Fading\r\nN2Flow=0\r\nN2Seconds=10\r\nN2Stop=0\r\n"
               "An_Time=172800\r\n"
               "[Cell(2,1)]\r\nCommand=10\r\nText=Dose\r\nN2Flow=0\r\nN2Seconds=10\r\nN2Stop=0\r\n"
               "Irr_Time=100000\r\nIrr_Type=0\r\nAn_Time=1\r\nAn_Temp=20\r\nRate=5\r\n";
       return QStringList{Write(m, "long.SEQ", text), m.Path("data/long.binx")};
     },
     0, {"Ended           : the run completed", "Exit status     : 0 (the run completed)"},
     [](TRunMachine& m, const QString& out) {
       m.StopSim();
       const QString heard = QString::fromLocal8Bit(m.Sim.readAllStandardError());
       EXPECT_TRUE(heard.contains(" WT 172800")) << heard.toStdString();
       EXPECT_TRUE(heard.contains(" WT 100000")) << heard.toStdString();
       EXPECT_FALSE(out.contains("Error #")) << out.toStdString();
     },
     {"--time-scale", "0.000001", "--verbose"}},
    // A full disk: the records the data file cannot take go to the rescue file as they come, in
    // the user's data folder, or in the temporary folder when that folder is on the full disk too.
    {"a full disk", true,
     [](TRunMachine& m, std::unique_ptr<TFullDisk>& disk) {
       disk = std::make_unique<TFullDisk>(64 * 1024);
       if (!disk->Ready()) return QStringList();
       m.ExtraEnv << "XDG_DATA_HOME=" + m.Path("user");
       disk->Fill(4 * 1024);  // the run below is made only on a full disk
       // Six records of 947 to 1,307 bytes.
       return QStringList{Write(m, "two.SEQ", SampleWith("SampleInterval=1-4", "SampleInterval=1-2")),
                          disk->Path("run1")};
     },
     4, {"record(s) could not be written", "%1/user/Helmdeck/run1.rescue.binx", "Exit status     : 4"},
     [](TRunMachine& m, const QString& out) { CheckRescued(m, out, m.Path("user/Helmdeck")); }},
    {"a full disk that holds the user's data folder too", true,
     [](TRunMachine& m, std::unique_ptr<TFullDisk>& disk) {
       disk = std::make_unique<TFullDisk>(64 * 1024);
       if (!disk->Ready()) return QStringList();
       m.ExtraEnv << "XDG_DATA_HOME=" + disk->Path("user");
       disk->Fill(4 * 1024);
       return QStringList{Write(m, "two.SEQ", SampleWith("SampleInterval=1-4", "SampleInterval=1-2")),
                          disk->Path("run1")};
     },
     4, {"record(s) could not be written", "%1/tmp/run1.rescue.binx", "Exit status     : 4"},
     [](TRunMachine& m, const QString& out) { CheckRescued(m, out, m.Path("tmp")); }},
};

class RunSequenceExit : public ::testing::TestWithParam<size_t> {};

TEST_P(RunSequenceExit, TheExitStatusSaysHowTheRunEnded) {
  const TExitCase& c = kExitCases[GetParam()];
  SCOPED_TRACE(c.name);
  TRunMachine m;
  ASSERT_TRUE(m.bOk);
  std::unique_ptr<TFullDisk> disk;
  QStringList args = c.prepare(m, disk);
  if (disk && !disk->Ready()) GTEST_SKIP() << c.name << ": " << disk->Why().toStdString();
  // A fill that stopped short would let the whole run through to the disk.
  if (disk) {
    ASSERT_TRUE(disk->Full()) << disk->State().toStdString();
  }
  if (c.sim) {
    if (QStandardPaths::findExecutable("python3").isEmpty()) {
      GTEST_SKIP() << c.name << ": python3 is not installed";
    }
    ASSERT_TRUE(m.StartSim(c.simArgs));
    args = QStringList{"--port", m.Port, "--no-countdown", "--no-terminal"} + args;
  } else {
    args = QStringList{"--port", "/dev/null", "--no-countdown", "--no-terminal"} + args;
  }
  QString out;
  EXPECT_EQ(m.RunTool(args, out), c.exit) << out.toStdString();
  for (const QString& text : c.said) {
    const QString t = text.contains("%1") ? text.arg(m.Dir.path()) : text;
    EXPECT_TRUE(out.contains(t)) << t.toStdString() << "\n" << out.toStdString();
  }
  if (c.check) c.check(m, out);
  // Nothing gave the disk room during the run.
  if (disk) {
    EXPECT_TRUE(disk->Full()) << disk->State().toStdString();
  }
  // No run that was refused wrote a data file (nor a hidden ".binx" anywhere).
  if (c.exit == 1 || c.exit == 2) {
    EXPECT_TRUE(QDir(m.Path("data")).entryList({"*.binx"}, QDir::Files | QDir::Hidden).isEmpty());
  }
  EXPECT_FALSE(QFile::exists(".binx"));
}

INSTANTIATE_TEST_SUITE_P(Ends, RunSequenceExit, ::testing::Range(size_t(0), std::size(kExitCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name;
                           for (const char* p = kExitCases[info.param].name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             else if (*p == ' ') name += '_';
                           return name;
                         });

}  // namespace
