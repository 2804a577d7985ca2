#pragma once
// The sample sequence run by build/run-sequence against build/quenta-sim with its times shrunk:
// the independent reader of data files, the records the sample sequence writes (over some of its
// positions) and a query to the simulated reader after the run.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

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

// The sample sequence over the positions `interval` instead of its own 1 to 4 (every cell as
// shipped), written as "sample-sar.SEQ" into the machine's folder `dir`; its path ("" when the
// shipped file could not be read or the copy not written).
inline QString SampleSequenceOver(const TRunMachine& m, const QString& dir, const QByteArray& interval) {
  QFile f(TRunMachine::SampleSequence());
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray text = f.readAll();
  if (text.count("SampleInterval=1-4") != 1) return {};
  text.replace("SampleInterval=1-4", "SampleInterval=" + interval);
  QDir(m.Path(QString())).mkpath(dir);
  const QString path = m.Path(dir + QStringLiteral("/sample-sar.SEQ"));
  return WriteFileSafely(path, text) ? path : QString();
}

// The records of a run of the sample sequence over `positions` (in their order), as the
// simulated quartz aliquots give them: the OSL at run 2, the TL at run 4 and the OSL at run 5,
// each over every position in turn, with the sequence's sample names; each OSL a decaying curve,
// each TL the glow of the test dose at its temperature.
inline void ExpectSampleRecords(const QJsonArray& recs, const QList<int>& positions) {
  const struct {
    int run, points, ltype;
  } cells[] = {{2, 200, 1}, {4, 110, 0}, {5, 200, 1}};
  const int n = int(positions.size());
  ASSERT_EQ(recs.size(), 3 * n);
  for (int i = 0; i < 3 * n; ++i) {
    SCOPED_TRACE(i);
    const QJsonObject r = recs[i].toObject();
    const QJsonObject f = r["fields"].toObject();
    const auto& c = cells[i / n];
    const int position = positions[i % n];
    EXPECT_EQ(r["version"].toInt(), 8);
    EXPECT_EQ(f["snRun"].toInt(), c.run);
    EXPECT_EQ(f["snSet"].toInt(), 1);
    EXPECT_EQ(f["snPosition"].toInt(), position);
    EXPECT_EQ(f["nNPoints"].toInt(), c.points);
    EXPECT_EQ(f["bLType"].toInt(), c.ltype);
    EXPECT_EQ(f["sSample"].toString(), QStringLiteral("Quartz %1").arg(position));
    const QJsonArray counts = r["counts"].toArray();
    ASSERT_EQ(counts.size(), c.points);
    if (c.ltype == 1) {
      // A decaying OSL curve.
      EXPECT_GT(counts[0].toInt(), 10 * counts[c.points - 1].toInt());
    } else {
      // The cut heat from 50 to 160 degrees at 5 K/s (the stream lasts 160 / 5 s, the heater
      // rests at 160 for its last 10 s): the test dose's glow at about 110 degrees, far above
      // both ends.
      int top = 0, at = 0;
      for (int k = 0; k < c.points; ++k)
        if (counts[k].toInt() > top) top = counts[k].toInt(), at = k;
      const double celsius = std::min(160.0, 50 + 5.0 * (at + 0.5) * 32.0 / c.points);
      EXPECT_NEAR(celsius, 110, 15);
      EXPECT_GT(top, 10 * counts[0].toInt());
      EXPECT_GT(top, 10 * counts[c.points - 1].toInt());
    }
  }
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

