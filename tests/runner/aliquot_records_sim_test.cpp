// What a run did to each aliquot shows in its records: two positions with the same fresh aliquots
// get an irradiation, a preheat and an OSL measurement each, and one command of the first
// position's cells is changed on the way to the reader (its irradiation's wait, its preheat's
// temperature). The console cannot tell; the first position's record differs from the second's
// as the physics says. (A measurement with the lift down the run itself refuses, reading the
// lift before it measures; the reader model's own tests show its dark counts.) And the glow
// records of a run peak where first-order kinetics puts them, at two heating rates.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include <QRegularExpression>

#include "model/cells/irrad.h"
#include "model/cells/osl.h"
#include "model/cells/preheat.h"
#include "model/cells/tl.h"
#include "runner_sim.h"
#include "support/binx_records.h"
#include "support/glow_peak.h"

namespace {

class AliquotRecords : public RunnerRunSimTest {
protected:
  // At 1/10 the host's ticks between "WT" and "BC" add a few seconds to an irradiation, not the
  // minute they would at 1/100.
  AliquotRecords() {
    SimOptions.fTimeScale = 0.1;
    SimOptions.fDoseRate = 0.1;
    bNoisyLine = true;
    QString error;
    EXPECT_TRUE(quenta::ParseSamples("1 0 1.0\n2 0 1.0\n", SimOptions.Samples, &error));
  }
  void SetUp() override {
    RunnerRunSimTest::SetUp();
    if (HasFatalFailure()) return;
    CancelCarouselQuestions();
  }

  // Irradiation of 200 s (20 Gy), optionally a preheat to 260 °C for 10 s, and an OSL of 20 s at
  // 125 °C with the blue diodes, over positions 1 and 2.
  void Sequence(bool preheat) {
    seq.SetSetOptions(1, Set("1-2"));
    auto irr = std::make_unique<TpxIrrad>();
    irr->SetIrrType(0);
    irr->Irr_Time = 200;
    irr->Name = "Dose";
    seq.SetCell(1, 1, std::move(irr));
    int row = 2;
    if (preheat) {
      auto ph = std::make_unique<TpxPreHeat>();
      ph->An_Temp = 260;
      ph->An_Time = 10;
      ph->Rate = 5;
      ph->Name = "Preheat";
      seq.SetCell(row++, 1, std::move(ph));
    }
    auto osl = std::make_unique<TpxOSL>();
    osl->LightSource = 4;  // blue diodes
    osl->NPoints = 100;
    osl->Delay = 0;
    osl->ChnOff = 0;
    osl->High = 20;
    osl->Temperature = 125;
    osl->PhTime = 0;
    osl->Rate = 5;
    osl->LightPower = 90;
    osl->Name = "OSL";
    seq.SetCell(row, 1, std::move(osl));
  }

  // The OSL signal of each position's record: the first second less the last 5 s's rate.
  std::map<int, double> Signals() {
    bool ok = false;
    std::map<int, double> out;
    for (const TBinxRecord& r : ReadBinx(TSequenceEngine::RunDataFileName(dataFile), ok)) {
      if (r.ltype != 1 || r.counts.size() != 100u) continue;
      const double first = std::accumulate(r.counts.begin(), r.counts.begin() + 5, 0.0);
      const double late = std::accumulate(r.counts.end() - 25, r.counts.end(), 0.0) / 25.0;
      out[r.position] = first - 5 * late;
    }
    EXPECT_TRUE(ok);
    return out;
  }
};

TEST_F(AliquotRecords, ALostCommandShowsInTheRecordOfItsPosition) {
  const struct {
    const char* name;
    const char* line;         // the first such line (position 1's) ...
    const char* replacement;  // ... reaches the reader as this
    bool preheat;
    double low, high;  // position 1's signal over position 2's
  } cases[] = {
      // 20 s of the 200 (and the host's few seconds before "BC" on both).
      {"an irradiation cut short", "WT 200", "WT 20", true, 0.05, 0.25},
      // The preheat at 60 °C: the thermally unstable trap keeps its charge and adds its light (its
      // share of a 20 Gy dose: 3e5·(1 − e^−0.2) against 1e6·(1 − e^−2/15), about 0.43), and what
      // the shallow trap still holds when the measurement's heating reaches 125 °C glows in its
      // first second.
      {"a preheat not reached", "ST 260 5.00", "ST 60 5.00", true, 1.3, 3.0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seq.ClearGrid();
    Sequence(c.preheat);
    sim->SetSamples(SimOptions.Samples);
    dataFile = machine.Path(QStringLiteral("data/case%1").arg(++n));
    noisyline::TAim a;
    a.Dir = noisyline::TDir::ToController;
    a.Match = QRegularExpression(QStringLiteral("^%1$").arg(QRegularExpression::escape(c.line)));
    a.Kind = noisyline::TKind::Replace;
    a.sReplacement = c.replacement;
    line->Aim(a);
    RunIt(2000);
    EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    EXPECT_TRUE(sim->HeardLines().contains(c.replacement)) << "the line was not changed";
    const std::map<int, double> s = Signals();
    ASSERT_EQ(s.size(), 2u);
    ASSERT_GT(s.at(2), 5000);
    const double ratio = s.at(1) / s.at(2);
    EXPECT_GE(ratio, c.low);
    EXPECT_LE(ratio, c.high);
  }
}

// TL records at two heating rates: each glow of the shallow trap (0.99 eV, 5e12 /s) and, after a
// preheat to 280 °C, of the main trap (1.65 eV, 2e13 /s) peaks where first-order kinetics puts
// it.
TEST_F(AliquotRecords, GlowRecordsPeakWhereFirstOrderKineticsPutsThem) {
  seq.ClearGrid();
  seq.SetSetOptions(1, Set("1"));
  int row = 1;
  struct TGlow {
    double rate, from;
  };
  std::vector<TGlow> glows;
  for (const double rate : {2.0, 5.0}) {
    for (const double from : {50.0, 280.0}) {
      auto irr = std::make_unique<TpxIrrad>();
      irr->SetIrrType(0);
      irr->Irr_Time = 300;
      irr->Name = "Dose";
      seq.SetCell(row++, 1, std::move(irr));
      auto tl = std::make_unique<TpxTL>();
      tl->PhTemp = float(from);  // heated there unrecorded, then the glow from there
      tl->PhTime = 0;
      tl->High = 450;
      tl->Rate = float(rate);
      tl->NPoints = 400;
      tl->Name = "TL";
      seq.SetCell(row++, 1, std::move(tl));
      glows.push_back({rate, from});
    }
  }
  dataFile = machine.Path("data/glow");
  RunIt(20000);
  ASSERT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  bool ok = false;
  std::vector<TBinxRecord> tl;
  for (const TBinxRecord& r : ReadBinx(TSequenceEngine::RunDataFileName(dataFile), ok))
    if (r.ltype == 0) tl.push_back(r);
  ASSERT_TRUE(ok);
  ASSERT_EQ(tl.size(), glows.size());
  for (size_t i = 0; i < tl.size(); ++i) {
    const TGlow& g = glows[i];
    SCOPED_TRACE(testing::Message() << g.rate << " K/s from " << g.from);
    ASSERT_EQ(tl[i].counts.size(), 400u);
    // The reader's "TL 450 rate 400" streams 450/rate seconds in 400 channels while it heats from
    // where the sample is at the rate (resting at 450 once there): channel k's middle is at
    // from + (k + ½)·width.
    const double width = 450.0 / 400;
    const bool shallow = g.from < 100;
    const double want = shallow ? FirstOrderGlowPeak(0.99, 5e12, g.rate) : FirstOrderGlowPeak(1.65, 2e13, g.rate);
    double best = -1, at = 0;
    for (int k = 3; k + 3 < 400; ++k) {
      const double t = g.from + (k + 0.5) * width;
      if (std::abs(t - want) > 40) continue;
      const double sum = std::accumulate(tl[i].counts.begin() + k - 3, tl[i].counts.begin() + k + 4, 0.0);
      if (sum > best) best = sum, at = t;
    }
    EXPECT_NEAR(at, want, 3.0);
    // The peak stands far above the dark counts.
    EXPECT_GT(best, 50 * 7 * 20 * width / g.rate);
  }
}

}  // namespace
