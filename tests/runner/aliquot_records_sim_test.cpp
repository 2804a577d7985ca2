// What a run did to each aliquot shows in its records: two positions with the same fresh aliquots
// get an irradiation, a preheat and an OSL measurement each, and one command of the first
// position's cells is changed on the way to the reader (its irradiation's wait, its preheat's
// temperature). The console cannot tell; the first position's record differs from the second's
// as the physics says. (A measurement with the lift down the run itself refuses, reading the
// lift before it measures; the reader model's own tests show its dark counts.)
#include <gtest/gtest.h>

#include <numeric>

#include <QRegularExpression>

#include "model/cells/irrad.h"
#include "model/cells/osl.h"
#include "model/cells/preheat.h"
#include "runner_sim.h"
#include "support/binx_records.h"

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

}  // namespace
