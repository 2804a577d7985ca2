// A short sequence run by build/run-sequence over a noisy line to build/quenta-sim
// (support/noisy_line.h), in real time, against a clean run of it: every point stored equals the
// clean run's, or the line made a fault the protocol cannot detect in that point, or the user
// was told (minor errors listed, a stopped or failed run); the run ends within its bounds and the
// reader ends safe.
#include "run_sim.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include "support/noisy_line.h"

namespace {

using noisyline::TDir;
using noisyline::TKind;

// The sample sequence cut short: its first OSL (50 points at 125 degrees) on position 1.
QByteArray ShortSequence() {
  QFile f(TRunMachine::SampleSequence());
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = f.readAll();
  const QByteArray head = all.left(all.indexOf("[Set Contents]"));
  const qsizetype from = all.indexOf("[Cell(2,1)]");
  const qsizetype to = all.indexOf("[Cell(3,1)]");
  QByteArray cell = all.mid(from, to - from);
  cell.replace("[Cell(2,1)]", "[Cell(1,1)]");
  cell.replace("NPoints=200", "NPoints=50");
  cell.replace("High=20", "High=5");
  return head +
         "[Set Contents]\r\n1=Set1\r\n[Set1]\r\nCommand=2\r\nText=Aliquots\r\nSampleInterval=1\r\n"
         "[Cell Contents]\r\n1=Cell(1,1)\r\nNumber of Cells=1\r\n" +
         cell;
}

struct TRun {
  int nExit = -1;
  QString sOut;
  std::vector<std::vector<int>> Curves;
  std::vector<noisyline::TRecord> Records;
  QString sSafety;  // the simulated reader's status bytes after the run
};

class NoisyRun : public RunSequenceSim {
protected:
  void SetUp() override {
    RunSequenceSim::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Every run measures the same curve (not the aliquot, which the clean run reads out), so that
    // the runs compare point by point.
    m.StopSim();
    ASSERT_TRUE(m.StartSim({"--time-scale", "0.01", "--fixed-curve"}));
    QFile seq(m.Path("short.SEQ"));
    ASSERT_TRUE(seq.open(QIODevice::WriteOnly));
    ASSERT_GT(seq.write(ShortSequence()), 1000);
  }

  TRun Run(const noisyline::TOptions& options, bool noisy, const std::vector<noisyline::TAim>& aims,
           const QString& name) {
    TRun r;
    noisyline::TNoisyLine line(m.Port, options);
    line.SetNoisy(noisy);
    for (const auto& a : aims) line.Aim(a);
    QString error;
    EXPECT_TRUE(line.Start(&error)) << error.toStdString();
    const QString data = m.Path("data/" + name);
    r.nExit = m.RunTool({"--port", line.PortPath(), "--no-countdown", "--no-terminal", m.Path("short.SEQ"), data},
                        r.sOut, 300000);
    line.Stop();
    r.Records = line.Records();
    if (QFile::exists(data + ".binx"))
      for (const QJsonValue& rec : Records(data + ".binx")) {
        std::vector<int> c;
        for (const QJsonValue& v : rec.toObject()["counts"].toArray()) c.push_back(v.toInt());
        r.Curves.push_back(c);
      }
    // Heater (byte 0 bit 6), lamp, irradiator, diodes (byte 1 bits 2..7) all off. (A run refused
    // before it began has not reached the reader.)
    if (r.nExit == 1) return r;
    const QString b0 = Ask(m.Port, "RS 0"), b1 = Ask(m.Port, "RS 1");
    if ((b0.toInt() & 64) != 0 || (b1.toInt() & 0xFC) != 0) r.sSafety = "RS 0 " + b0 + ", RS 1 " + b1;
    return r;
  }

  static bool Told(const TRun& r) {
    return r.nExit != 0 || r.sOut.contains("Minor Errors have occurred") ||
           r.sOut.contains("detected errors in this run");
  }

  void Compare(const TRun& clean, const TRun& noisy) {
    QStringList made;
    for (const auto& rec : noisy.Records) made << rec.Text();
    const std::string faults = made.join("\n    ").toStdString();
    // Nothing hung: the tool ended by itself within the time given.
    EXPECT_NE(noisy.nExit, -1) << faults;
    EXPECT_TRUE(noisy.sSafety.isEmpty()) << noisy.sSafety.toStdString() << "\n    " << faults;
    if (Told(noisy)) return;
    EXPECT_EQ(noisy.Curves.size(), clean.Curves.size()) << faults;
    bool commandChanged = false;
    for (const auto& rec : noisy.Records)
      if (rec.Dir == TDir::ToController && noisyline::Undetectable(rec)) commandChanged = true;
    if (commandChanged) return;
    for (size_t i = 0; i < std::min(noisy.Curves.size(), clean.Curves.size()); ++i) {
      ASSERT_EQ(noisy.Curves[i].size(), clean.Curves[i].size());
      for (size_t j = 0; j < clean.Curves[i].size(); ++j) {
        const int want = clean.Curves[i][j], got = noisy.Curves[i][j];
        if (want == got) continue;
        // A fault the protocol cannot detect in that point's data line (the point stored is
        // dead-time corrected: the line is known by its index).
        bool excused = false;
        const QByteArray index = QByteArray::number(qulonglong(j + 1)).rightJustified(4, '0') + ' ';
        for (const auto& rec : noisy.Records)
          if (noisyline::Undetectable(rec) && rec.sLine.startsWith(index)) excused = true;
        EXPECT_TRUE(excused) << "point " << j + 1 << " stored " << got << ", clean " << want
                             << ", nobody told; the line made:\n    " << faults;
      }
    }
  }
};

TEST_F(NoisyRun, EveryPointStoredIsTheCleanOneOrTheUserWasTold) {
  const TRun clean = Run({}, false, {}, "clean");
  ASSERT_EQ(clean.nExit, 0) << clean.sOut.toStdString();
  ASSERT_FALSE(Told(clean)) << clean.sOut.toStdString();
  ASSERT_EQ(clean.Curves.size(), 1u);
  ASSERT_EQ(clean.Curves[0].size(), 50u);

  // Random faults of every kind, in both directions.
  for (const uint32_t seed : {3u, 4u}) {
    SCOPED_TRACE(seed);
    noisyline::TOptions o;
    o.nSeed = seed;
    o.fRatePerByte = 0.002;
    o.Kinds = {noisyline::kAllKinds, noisyline::kAllKinds};
    Compare(clean, Run(o, true, {}, QStringLiteral("noisy%1").arg(seed)));
  }
  // A count whose last digit, a 0, turned into a blank: a data line the protocol can tell is
  // damaged.
  {
    SCOPED_TRACE("a count with a blank");
    noisyline::TAim a;
    a.Dir = TDir::FromController;
    a.Match = QRegularExpression(QStringLiteral("^\\d{4} \\d*[1-9]\\d*0$"));
    a.Kind = TKind::BitFlip;
    a.nAt = -1;
    a.nBit = 4;
    const TRun noisy = Run({}, false, {a}, "aimed");
    ASSERT_EQ(noisy.Records.size(), 1u) << "no count ending in 0";
    Compare(clean, noisy);
  }
}

}  // namespace
