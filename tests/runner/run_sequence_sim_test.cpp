// Whole runs against the simulated reader: the data file a run writes (read back here byte by
// byte, not with the program's own reader), pause and resume, stop, fatal errors, the end of a
// run leaving the reader safe, and the refusals before a run.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "runner/run_display.h"
#include "runner/run_layer.h"
#include "runner_sim.h"

namespace {

// One record of a version-8 data file, read with the layout of the file format itself.
struct TRec {
  int version = 0, length = 0, previous = 0, points = 0, recType = 0;
  int run = 0, set = 0, position = 0, ltype = 0;
  std::vector<int> counts;
};

template <class T>
T At(const QByteArray& b, qint64 at) {
  T v{};
  std::memcpy(&v, b.constData() + at, sizeof(T));
  return v;
}

// Every record of `name`; `ok` false when the file does not hold whole version-8 records.
std::vector<TRec> ReadBinx(const QString& name, bool& ok) {
  std::vector<TRec> out;
  QFile f(name);
  ok = f.open(QIODevice::ReadOnly);
  if (!ok) return out;
  const QByteArray b = f.readAll();
  qint64 at = 0;
  while (at < b.size()) {
    if (b.size() - at < 507) {
      ok = false;
      return out;
    }
    TRec r;
    r.version = At<uint16_t>(b, at);
    r.length = At<int32_t>(b, at + 2);
    r.previous = At<int32_t>(b, at + 6);
    r.points = At<int32_t>(b, at + 10);
    r.recType = At<uint8_t>(b, at + 14);
    r.run = At<int16_t>(b, at + 15);
    r.set = At<int16_t>(b, at + 17);
    r.position = At<int16_t>(b, at + 19);
    r.ltype = At<uint8_t>(b, at + 324);
    if (r.version != 8 || r.length != 507 + 4 * r.points || at + r.length > b.size()) {
      ok = false;
      return out;
    }
    for (int i = 0; i < r.points; ++i) r.counts.push_back(At<int32_t>(b, at + 507 + 4 * i));
    out.push_back(r);
    at += r.length;
  }
  return out;
}

class Run : public RunnerSimTest {
protected:
  // The reader's model time at 1/100 of the program clock: a run of minutes takes seconds.
  Run() { SimOptions.fTimeScale = 0.01; }
  void SetUp() override {
    RunnerSimTest::SetUp();
    if (HasFatalFailure()) return;
    dataFile = machine.Path("data/sar1");
    display.Memo.OnLine = [this](const QString&) { OnLine(); };
  }

  // A small SAR-like sequence over `positions`: irradiation, preheat, OSL, TL.
  void Sar(const QString& positions) {
    seq.SetSetOptions(1, Set(positions));
    auto irr = std::make_unique<TpxIrrad>();
    irr->SetIrrType(0);
    irr->Irr_Time = 2;
    irr->Name = "Irradiation";
    seq.SetCell(1, 1, std::move(irr));
    auto ph = std::make_unique<TpxPreHeat>();
    ph->An_Temp = 160;
    ph->An_Time = 10;
    ph->Rate = 5;
    ph->Name = "Preheat";
    seq.SetCell(2, 1, std::move(ph));
    auto osl = std::make_unique<TpxOSL>();
    osl->LightSource = 2;  // infrared diodes
    osl->NPoints = kOslPoints;
    osl->Delay = 0;
    osl->ChnOff = 0;
    osl->High = 2;
    osl->Temperature = 50;
    osl->PhTime = 0;
    osl->Rate = 5;
    osl->LightPower = 90;
    osl->Name = "OSL";
    seq.SetCell(3, 1, std::move(osl));
    auto tl = std::make_unique<TpxTL>();
    tl->NPoints = kTlPoints;
    tl->High = 100;
    tl->Rate = 5;
    tl->Name = "TL";
    seq.SetCell(4, 1, std::move(tl));
  }

  // Initialises and runs the sequence.
  void RunIt(int duration = 600) {
    ASSERT_TRUE(engine->InitialiseSequence(seq)) << prompter.Texts().join("|").toStdString();
    sim->ClearReceived();
    engine->RunSequence(seq, dataFile, display, duration);
  }

  std::vector<TRec> Records(bool& ok) const {
    return ReadBinx(TSequenceEngine::RunDataFileName(dataFile), ok);
  }

  QString Shown() const { return display.Shown().join("\n"); }

  // Called for every run-display line (tests act on a line here).
  std::function<void()> OnLine = [] {};

  static constexpr int kOslPoints = 20;
  static constexpr int kTlPoints = 25;
  QString dataFile;
  TPlainRunDisplay display;
};

// The switches a reader must have off after a run.
void ExpectReaderSafe(quenta::TQuentaSim& sim) {
  for (const char* k : {"heater", "beta", "alpha", "xray", "lamp", "shutter", "blue", "ir"})
    EXPECT_EQ(sim.Value(k), 0) << k;
}

TEST_F(Run, SmallSequenceWritesItsDataFile) {
  Sar("1-3");
  RunIt();
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  EXPECT_FALSE(engine->Running());
  EXPECT_FALSE(ctr->bConnected);
  EXPECT_EQ(ctr->pMemo, nullptr);
  bool ok = false;
  const std::vector<TRec> recs = Records(ok);
  ASSERT_TRUE(ok);
  // OSL and TL for each of the three positions, in the walk's order (cells outer).
  ASSERT_EQ(recs.size(), 6u) << Shown().toStdString();
  const int runs[] = {3, 3, 3, 4, 4, 4};
  for (size_t i = 0; i < recs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recs[i].run, runs[i]);
    EXPECT_EQ(recs[i].set, 1);
    EXPECT_EQ(recs[i].position, int(i % 3) + 1);
    EXPECT_EQ(recs[i].recType, 0);
    EXPECT_EQ(recs[i].previous, i == 0 ? 0 : recs[i - 1].length);
    EXPECT_EQ(recs[i].points, runs[i] == 3 ? kOslPoints : kTlPoints);
  }
  // The header and the end of the run.
  const QStringList& lines = display.Shown();
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], "Sequence Name: sar.SEQ");
  EXPECT_EQ(lines[1], "Datafile Name: sar1.binx");
  EXPECT_EQ(lines[2], QString(39, '='));
  EXPECT_TRUE(Shown().contains("Ended at : ")) << Shown().toStdString();
  EXPECT_FALSE(Shown().contains("Sequence stopped"));
  EXPECT_EQ(display.Progress, display.ProgressMax);
  EXPECT_EQ(display.ProgressMax, seq.NumberOfCellOperations());
  EXPECT_FALSE(display.ProgressVisible);
  ExpectReaderSafe(*sim);
  // The attachments' folder is made beside the data file.
  EXPECT_TRUE(QFileInfo(machine.Path("data/sar1")).isDir());
  EXPECT_EQ(ctr->DataDir, QDir(machine.Path("data")).filePath("sar1") + "/");
}

}  // namespace
