#pragma once
// The sample sequence run by build/run-sequence against build/quenta-sim with its times shrunk:
// the independent reader of data files and a query to the simulated reader after the run.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "model/cells/basic.h"
#include "model/sequence/seq_class.h"
#include "run_machine.h"
#include "support/test_support.h"

// The records of a data file as the independent reader of tests/model/datafile sees them.
inline QJsonArray Records(const QString& file) {
  const QString python = QStandardPaths::findExecutable("python3");
  const QString script = QStringLiteral(HELMDECK_TEST_SOURCE_ROOT "/tests/model/datafile/binx_dump.py");
  QProcess p;
  p.start(python, {script, file});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    ADD_FAILURE() << p.readAllStandardError().toStdString();
    return {};
  }
  const QJsonObject out = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  EXPECT_TRUE(out["error"].isNull()) << out["error"].toString().toStdString();
  return out["records"].toArray();
}

// Asks the simulated reader a query over its port (after the tool has let go of it). The reader
// may not have seen the line open again yet, and what comes before it does is lost: hellos go out
// until one is answered, as the console's login does, and then the query; a late answer to an
// earlier hello is no answer to the query.
inline QString Ask(const QString& port, const QByteArray& line) {
  TPtyPort p(port, 57600);
  if (!p.IsOpen()) return QStringLiteral("no port");
  QByteArray hello;
  for (int i = 0; i < 30 && hello.isEmpty(); ++i) {
    p.Write("!\r\n");
    hello = p.ReadLine(1000);
  }
  if (hello.isEmpty()) return QStringLiteral("no answer to a hello");
  p.Write(line + "\r\n");
  QByteArray reply;
  do {
    reply = p.ReadLine(20000);
  } while (reply == hello);
  return QString::fromLatin1(reply).trimmed();
}

// A sequence of one raw-lines cell at position 1, written to `path`.
inline void WriteRawSequence(const QString& path, const QStringList& lines) {
  TpxSeqClass seq;
  seq.SEQFile = path;
  seq.SeqOptions->Name = QStringLiteral("Raw");
  auto set = std::make_unique<TpxSetOptions>();
  set->SampleInterval = QStringLiteral("1");
  set->GetInterval(set->SampleInterval, true);
  seq.SetSetOptions(1, std::move(set));
  auto raw = std::make_unique<TpxBasic>();
  raw->Name = QStringLiteral("Raw lines");
  raw->lstBasics = lines;
  seq.SetCell(1, 1, std::move(raw));
  seq.Changed = true;
  seq.WriteToFile();
}

class RunSequenceSim : public ::testing::Test {
protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("python3").isEmpty()) GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(m.bOk);
    ASSERT_TRUE(m.StartSim({"--time-scale", "0.01"}));
  }
  TRunMachine m;
};

