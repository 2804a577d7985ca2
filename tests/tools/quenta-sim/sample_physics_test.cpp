// The aliquots of the reader model: what a disc holds follows what the lines did to it. Expected
// values come from first-order kinetics computed here (Randall-Wilkins), not from the model.
#include "quenta-sim/quenta_model.h"
#include "quenta-sim/quenta_sim.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <numeric>

#include "support/glow_peak.h"

using quenta::TOutLine;
using quenta::TQuentaModel;
using quenta::TQuentaSimOptions;

namespace {

class Aliquots : public ::testing::Test {
protected:
  static TQuentaSimOptions Options() {
    TQuentaSimOptions o;
    // Position 1: 20 Gy, sensitivity 1; position 2: 40 Gy; position 3: no disc.
    QString error;
    EXPECT_TRUE(quenta::ParseSamples("# test aliquots\n1 20 1.0\n2 40  1.0 # twice the dose\n3 empty\n",
                                     o.Samples, &error))
        << error.toStdString();
    o.fDoseRate = 0.1;
    return o;
  }
  Aliquots() : m(Options()) {}

  QStringList Tx(const QByteArray& line) {
    std::vector<TOutLine> out;
    m.HandleLine(line, now, out);
    QStringList l;
    for (const auto& o : out) l << QString::fromLatin1(o.bytes);
    return l;
  }
  // Runs model time until the reader is idle (a command's time, a data stream), the data lines'
  // counts in `counts`.
  void Idle(std::vector<int>* counts = nullptr) {
    for (int guard = 0; guard < 100000 && (m.Busy(now) || m.Streaming()); ++guard) {
      const auto next = m.NextEvent();
      now = next ? std::max(now, *next) : now + 0.1;
      std::vector<TOutLine> out;
      m.Advance(now, out);
      if (counts)
        for (const auto& o : out) counts->push_back(o.bytes.mid(5).toInt());
    }
  }
  void Do(const QByteArray& line) {
    Tx(line);
    Idle();
  }
  void To(int position) {
    Do("LD");
    Do("PS " + QByteArray::number(position));
  }
  std::vector<int> Stream(const QByteArray& line) {
    std::vector<int> c;
    Tx(line);
    Idle(&c);
    return c;
  }
  // Counts of an OSL of 40 s in 400 channels at 125 °C with the blue diodes at 90 %, on the disc
  // of `position` (lift up unless `liftDown`).
  std::vector<int> Osl(int position, bool liftDown = false) {
    To(position);
    if (!liftDown) Do("LU");
    Do("ST 125 5");
    Do("IR SET 90");
    std::vector<int> c = Stream("OS B 40 400");
    Do("HD");
    cool();
    return c;
  }
  void cool() {
    now += 200;  // back at room temperature
    std::vector<TOutLine> out;
    m.Advance(now, out);
  }
  void Irradiate(int position, double seconds) {
    To(position);
    Do("BI");
    Do("WT " + QByteArray::number(seconds));
    Do("BC");
  }
  void Preheat(int position, int celsius = 260) {
    To(position);
    Do("LU");
    Do("ST " + QByteArray::number(celsius) + " 5");
    Do("WT 10");
    Do("HD");
    cool();
    Do("LD");
  }
  static double Signal(const std::vector<int>& c) {
    // The first 2 s less the last 10 s's rate.
    const double first = std::accumulate(c.begin(), c.begin() + 20, 0.0);
    const double late = std::accumulate(c.end() - 100, c.end(), 0.0) / 100.0;
    return first - 20 * late;
  }

  TQuentaModel m;
  double now = 0;
};

TEST_F(Aliquots, OslMeasuresTheDiscOnTheLiftAndItsNaturalDose) {
  Preheat(1);
  Preheat(2);
  const std::vector<int> a = Osl(1), b = Osl(2);
  // Natural fill n = N(1 − exp(−D/D0)), D0 150 Gy: 40 Gy holds 1.86 times as much as 20 Gy.
  const double expected = (1 - std::exp(-40.0 / 150)) / (1 - std::exp(-20.0 / 150));
  EXPECT_NEAR(Signal(b) / Signal(a), expected, 0.05 * expected);
  EXPECT_GT(a[0], 20 * a[399]);
  // Read out: the same disc measured again gives next to nothing.
  EXPECT_LT(Signal(Osl(1)), 0.01 * Signal(a));
  // A regenerated 20 Gy (200 s at 0.1 Gy/s) gives the natural's signal back.
  Irradiate(1, 200);
  Preheat(1);
  EXPECT_NEAR(Signal(Osl(1)) / Signal(a), 1.0, 0.05);
}

TEST_F(Aliquots, LiftDownEmptyPositionAndShortIrradiationShowInTheCounts) {
  // The lift down: only the dark counts (20 a second, 2 a channel), and the disc keeps its charge.
  const std::vector<int> down = Osl(2, true);
  EXPECT_LT(std::accumulate(down.begin(), down.end(), 0), 3 * 800);
  Preheat(2);
  EXPECT_GT(Signal(Osl(2)), 1000);
  // No disc on position 3.
  const std::vector<int> empty = Osl(3);
  EXPECT_LT(std::accumulate(empty.begin(), empty.end(), 0), 3 * 800);
  // An irradiation cancelled half-way gives half the dose (the natural read out first).
  Osl(1);
  Irradiate(1, 100);
  Preheat(1);
  const double full = Signal(Osl(1));
  To(1);
  Do("BI");
  Tx("WT 100");
  now += 50;
  Tx("CA");
  Idle();
  Preheat(1);
  const double cut = Signal(Osl(1));
  const double half = (1 - std::exp(-5.0 / 150)) / (1 - std::exp(-10.0 / 150));
  EXPECT_NEAR(cut / full, half, 0.06);
}

TEST_F(Aliquots, APreheatNotReachedLeavesTheUnstableSignal) {
  Preheat(1);
  Osl(1);  // emptied
  Irradiate(1, 200);
  Preheat(1);
  const double preheated = Signal(Osl(1));
  Irradiate(1, 200);
  Preheat(1, 100);  // the heater stopped short of the preheat temperature
  const double shortHeat = Signal(Osl(1));
  EXPECT_GT(shortHeat, 1.2 * preheated);
}

TEST_F(Aliquots, GlowPeaksWhereFirstOrderKineticsPutsThem) {
  for (const double rate : {2.0, 5.0}) {
    SCOPED_TRACE(rate);
    // A dose, then the glow from room temperature to 450 °C in 1 K channels.
    Irradiate(1, 300);
    To(1);
    Do("LU");
    const double start = m.fTemp[1];
    const int n = int(std::lround(450 / 1.0));
    const std::vector<int> c = Stream("TL 450 " + QByteArray::number(rate) + " " + QByteArray::number(n));
    Do("LD");
    cool();
    ASSERT_EQ(int(c.size()), n);
    const double width = 450.0 / n;
    // The temperature of a channel's middle; the peak as the smoothed maximum in a window.
    const auto peakIn = [&](double lo, double hi) {
      double best = -1, at = 0;
      for (int i = 3; i + 3 < n; ++i) {
        const double t = start + (i + 0.5) * width;
        if (t < lo || t > hi) continue;
        const double s = std::accumulate(c.begin() + i - 3, c.begin() + i + 4, 0.0);
        if (s > best) best = s, at = t;
      }
      return at;
    };
    const double shallow = FirstOrderGlowPeak(0.99, 5e12, rate);
    const double main = FirstOrderGlowPeak(1.65, 2e13, rate);
    EXPECT_NEAR(peakIn(shallow - 40, shallow + 40), shallow, 3.0);
    // The main peak after a preheat to 280 °C (the lower traps empty, the main peak's shape
    // unchanged in first order).
    Irradiate(1, 300);
    To(1);
    Do("LU");
    Do("TL 280 5 0");
    Do("HD");
    cool();
    const double start2 = m.fTemp[1];
    const std::vector<int> c2 = Stream("TL 450 " + QByteArray::number(rate) + " " + QByteArray::number(n));
    Do("LD");
    cool();
    double best = -1, at = 0;
    for (int i = 3; i + 3 < n; ++i) {
      const double s = std::accumulate(c2.begin() + i - 3, c2.begin() + i + 4, 0.0);
      if (s > best) best = s, at = start2 + (i + 0.5) * width;
    }
    EXPECT_NEAR(at, main, 3.0);
  }
}

TEST(SamplesFile, FaultsNameTheirLine) {
  std::vector<quenta::TSampleEntry> s;
  QString error;
  ASSERT_TRUE(quenta::ParseSamples("  \n# only comments\n5 12.5\n", s, &error));
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].nPosition, 5);
  EXPECT_DOUBLE_EQ(s[0].fNaturalDose, 12.5);
  EXPECT_DOUBLE_EQ(s[0].fSensitivity, quenta::DefaultSensitivity(5));
  const struct {
    const char* text;
    const char* says;
  } bad[] = {
      {"1 10\n49 10\n", "line 2: the position"},
      {"x 10\n", "line 1: the position"},
      {"1\n", "line 1: a natural dose"},
      {"1 ten\n", "the natural dose"},
      {"1 -3\n", "the natural dose"},
      {"1 10 0\n", "the sensitivity"},
      {"1 10 1 2\n", "at most"},
      {"1 10\n1 20\n", "line 2: position 1 is given twice"},
      {"2 empty 1\n", "no sensitivity"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    std::vector<quenta::TSampleEntry> keep = s;
    EXPECT_FALSE(quenta::ParseSamples(b.text, keep, &error));
    EXPECT_TRUE(error.contains(QString::fromLatin1(b.says))) << error.toStdString();
    EXPECT_EQ(keep.size(), 1u);  // what was there stays
  }
  QTemporaryDir dir;
  EXPECT_FALSE(quenta::ReadSamplesFile(dir.filePath("none"), s, &error));
  EXPECT_TRUE(error.contains("none")) << error.toStdString();
}

TEST(SamplesFile, TheDefaultSourceIsTheDemoSourceDecayedToToday) {
  // 0.1 Gy/s on 2026-01-05, half-life 10,950 days.
  const double days = QDate(2026, 1, 5).daysTo(QDate::currentDate()) +
                      QTime(0, 0).msecsTo(QTime::currentTime()) / 86400000.0;
  TQuentaModel m{TQuentaSimOptions{}};
  EXPECT_NEAR(m.Samples.fDoseRate, 0.1 * std::pow(2.0, -days / 10950.0), 1e-6);
  TQuentaSimOptions o;
  o.fDoseRate = 0.25;
  EXPECT_DOUBLE_EQ(TQuentaModel(o).Samples.fDoseRate, 0.25);
  // Defaults differ from position to position.
  EXPECT_DOUBLE_EQ(m.Samples.Discs[1].fNaturalDose, 5);
  EXPECT_DOUBLE_EQ(m.Samples.Discs[8].fNaturalDose, 40);
  EXPECT_NE(m.Samples.Discs[1].fSensitivity, m.Samples.Discs[2].fSensitivity);
}

}  // namespace
