// The shipped single-aliquot regenerative-dose sequence (data/sample-sar-dose.SEQ) run against
// the simulated reader with aliquots of the test's own: from the stored records alone (the
// doses from their own irradiation-time and dose-rate fields) the usual analysis recovers each
// aliquot's natural dose, and a record stored under another position would show.
#include <gtest/gtest.h>

#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <vector>

#include "runner_sim.h"
#include "support/binx_records.h"

namespace {

// The demo source: 0.1 Gy/s calibrated 347 days before the run, half-life 10,950 days.
const double kSarDoseRate = 0.1 * std::pow(2.0, -347.0 / 10950.0);

struct TSarCycle {
  double fDose = 0;  // Gy, from the Lx record's fields
  double fLx = 0, fTx = 0;
  double Ratio() const { return fLx / fTx; }
};

// The signal of an OSL curve: its first 5 channels less the mean of its last 50 channels (its
// background) over as many channels.
double SarOslSignal(const std::vector<int>& c) {
  const double first = std::accumulate(c.begin(), c.begin() + 5, 0.0);
  const double late = std::accumulate(c.end() - 50, c.end(), 0.0) / 50.0;
  return first - 5 * late;
}

// The natural dose interpolated on the regenerated points (linear between the two regenerated
// ratios around the natural one), with the recycling and zero-dose ratios.
struct TSarAnalysis {
  double fNaturalDose = -1;
  double fRecycling = 0;
  double fZeroShare = 0;  // the zero dose's ratio over the natural's
};

// The cycles as text, for a failure's message.
std::string SarCyclesText(const std::vector<TSarCycle>& cycles) {
  std::string t;
  for (const TSarCycle& c : cycles) t += " [" + std::to_string(c.fDose) + " Gy: " + std::to_string(c.Ratio()) + "]";
  return t;
}

TSarAnalysis AnalyseSar(const std::vector<TSarCycle>& cycles) {
  TSarAnalysis a;
  if (cycles.size() != 7) return a;
  const double natural = cycles[0].Ratio();
  // Regenerated points 1..4 and the zero dose, by dose.
  std::vector<std::pair<double, double>> curve;
  for (size_t i = 1; i <= 5; ++i) curve.emplace_back(cycles[i].fDose, cycles[i].Ratio());
  std::sort(curve.begin(), curve.end());
  for (size_t i = 0; i + 1 < curve.size(); ++i) {
    const auto [d0, r0] = curve[i];
    const auto [d1, r1] = curve[i + 1];
    if (natural >= r0 && natural <= r1 && r1 > r0) a.fNaturalDose = d0 + (natural - r0) / (r1 - r0) * (d1 - d0);
  }
  a.fRecycling = cycles[6].Ratio() / cycles[1].Ratio();
  a.fZeroShare = cycles[5].Ratio() / natural;
  return a;
}

class SarDose : public RunnerRunSimTest {
protected:
  // The source stays on from "BI" until the host, having seen the "WT" end, sends "BC": a few of
  // its ticks (about 0.3 s of program time without error trapping, 1 s with its status reads),
  // which the model's time scale magnifies. At 1/10 that adds about 0.3 Gy to every irradiation
  // (and makes the zero dose about 0.3 Gy), well inside what the analysis tolerates; at 1/100 it
  // would add 3 Gy.
  SarDose() {
    SimOptions.fDoseRate = kSarDoseRate;
    SimOptions.fTimeScale = 0.1;
  }
  void SetUp() override {
    RunnerRunSimTest::SetUp();
    if (HasFatalFailure()) return;
    CancelCarouselQuestions();
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), clock.Now().timeZone());
    Config.nBetaCal = 0;
    Config.BetaCal[0].fDoseRate = 0.1f;
    Config.BetaCal[0].fDoseRateErr = 0.002f;
    Config.BetaCal[0].dtCalDate = double(epoch.msecsTo(clock.Now())) / 86400000.0 - 347.0;
  }

  // Puts the aliquots of a samples file of this text on the turntable.
  void Samples(const QByteArray& text) {
    const QString file = machine.Path("samples.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
    f.close();
    std::vector<quenta::TSampleEntry> entries;
    QString error;
    ASSERT_TRUE(quenta::ReadSamplesFile(file, entries, &error)) << error.toStdString();
    sim->SetSamples(entries);
  }

  // Runs the shipped sequence over `positions`; the OSL cycles of each position from its records.
  std::map<int, std::vector<TSarCycle>> Run(const QString& positions, const QString& name) {
    std::map<int, std::vector<TSarCycle>> out;
    seq.ClearGrid();
    seq.SEQFile = QStringLiteral(HELMDECK_TEST_SOURCE_ROOT "/data/sample-sar-dose.SEQ");
    EXPECT_TRUE(seq.ReadFromFile());
    EXPECT_TRUE(seq.SeqOptions->AutomaticDose);
    seq.SetSetOptions(1, Set(positions));
    seq.SeqOptions->ErrorTrapping = false;  // (see above)
    dataFile = machine.Path("data/" + name);
    RunIt(100000);
    EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    bool ok = false;
    const std::vector<TBinxRecord> recs = ReadBinx(TSequenceEngine::RunDataFileName(dataFile), ok);
    EXPECT_TRUE(ok);
    // Per position, its OSL records in the order of the runs: Lx, Tx, Lx, Tx, ...
    std::map<int, std::vector<const TBinxRecord*>> osl;
    for (const TBinxRecord& r : recs)
      if (r.ltype == 1) osl[r.position].push_back(&r);
    for (auto& [pos, list] : osl) {
      std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->run < b->run; });
      EXPECT_EQ(list.size(), 14u) << "position " << pos;
      for (size_t i = 0; i + 1 < list.size(); i += 2) {
        const TBinxRecord& lx = *list[i];
        const TBinxRecord& tx = *list[i + 1];
        EXPECT_EQ(lx.irrType, 0);
        EXPECT_NEAR(lx.doseRate, kSarDoseRate, 1e-4);
        // The test dose: 50 s of the source.
        EXPECT_FLOAT_EQ(tx.irrTime, 50.0f);
        out[pos].push_back({lx.irrTime * lx.doseRate, SarOslSignal(lx.counts), SarOslSignal(tx.counts)});
      }
    }
    return out;
  }
};

TEST_F(SarDose, TheRecordsRecoverEachAliquotsNaturalDose) {
  Samples("# the test's aliquots\n1 30 0.8\n2 45 1.3\n3 empty\n");
  const auto a = Run("1-2", "sar");
  for (const auto& [pos, want] : std::map<int, double>{{1, 30.0}, {2, 45.0}}) {
    SCOPED_TRACE(pos);
    ASSERT_EQ(a.count(pos), 1u);
    const std::vector<TSarCycle>& c = a.at(pos);
    ASSERT_EQ(c.size(), 7u);
    // The doses the records say: none before the natural, the regeneration doses, zero, the first
    // again.
    const double doses[] = {0, 50, 150, 300, 600, 0, 50};
    for (size_t i = 0; i < 7; ++i) EXPECT_NEAR(c[i].fDose, doses[i] * kSarDoseRate, 1e-3) << i;
    const TSarAnalysis r = AnalyseSar(c);
    EXPECT_NEAR(r.fNaturalDose, want, 0.05 * want) << SarCyclesText(c);
    EXPECT_GT(r.fRecycling, 0.9);
    EXPECT_LT(r.fRecycling, 1.1);
    EXPECT_LT(r.fZeroShare, 0.05);
  }

}

// The two natural doses swapped in the samples file swap the doses recovered: a record stored
// under the other position would not.
TEST_F(SarDose, SwappedNaturalDosesSwapTheDosesRecovered) {
  Samples("1 45 0.8\n2 30 1.3\n");
  const auto b = Run("1-2", "swapped");
  ASSERT_EQ(b.count(1), 1u);
  ASSERT_EQ(b.count(2), 1u);
  EXPECT_NEAR(AnalyseSar(b.at(1)).fNaturalDose, 45.0, 0.05 * 45.0) << SarCyclesText(b.at(1));
  EXPECT_NEAR(AnalyseSar(b.at(2)).fNaturalDose, 30.0, 0.05 * 30.0) << SarCyclesText(b.at(2));
}

}  // namespace
