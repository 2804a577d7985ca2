// The controller lines that sequence cells translate into with the shipped command files, run
// against the reader model the way the sequence runner sends them: the host waits ("#RS", "#WLT",
// the downloads) let model time pass, the loop lines repeat, "#SG" / "#SGLM" become the data
// command they stand for, and after every controller line status byte 4 must hold no error code.
#include "quenta-sim/quenta_model.h"
#include "quenta-sim/quenta_sim.h"

#include <gtest/gtest.h>

#include "model/cells/shipped_commands.h"

namespace {

using quenta::TOutLine;
using quenta::TQuentaModel;
using quenta::TQuentaSimOptions;

class TRunner {
public:
  explicit TRunner(bool automatedHead) : m(TQuentaSimOptions{}) {
    if (automatedHead) m.Params[115] = "1";
  }

  // Runs the lines; gives "line: error code" for every refused controller line.
  QStringList Run(const QStringList& lines) {
    QStringList refused;
    int loopStart = -1, counter = 0, last = 0, step = 1;
    for (int i = 0; i < lines.size(); ++i) {
      QString line = lines[i];
      const QString word = line.section(' ', 0, 0).toUpper();
      if (word == "#LOOP") {
        counter = line.section(' ', 1, 1).toInt();
        last = line.section(' ', 2, 2).toInt();
        bool ok = false;
        step = line.section(' ', 3, 3).toInt(&ok);
        if (!ok) step = 1;
        loopStart = i;
        continue;
      }
      if (word == "#ENDLOOP") {
        if (loopStart >= 0 && counter != last) {
          counter += counter < last ? step : -step;
          i = loopStart;
        }
        continue;
      }
      const qsizetype lc = line.indexOf("#LOOPCOUNT");
      if (lc >= 0) line.replace(lc, 10, " " + QString::number(counter) + " ");
      line = line.simplified();
      const QStringList tok = line.split(' ', Qt::SkipEmptyParts);
      if (tok.isEmpty()) continue;
      const QString cmd = tok[0].toUpper();
      if (cmd == "#SG" || cmd == "#SGLM") {
        // To the grain, then the data command: "PO <light> rest" or "OS <light>R rest".
        const QString rest = tok.mid(3).join(' ');
        line = (cmd == "#SG" ? "PO " + tok.value(2) : "OS " + tok.value(2) + "R") + " " + rest;
      } else if (cmd == "#RS" || cmd == "#DATA" || cmd == "#DATB" || cmd == "#DATC") {
        Settle();
        continue;
      } else if (cmd == "#WLT") {
        if (!Cool()) refused << line + ": the sample does not cool";
        continue;
      } else if (line.startsWith('#') || line.startsWith('%')) {
        continue;  // other host and attachment actions do not reach the controller
      }
      m.HandleLine(line.toLatin1(), now, out);
      Heard << line;
      const int code = m.StatusByte(4, now);
      if (code != 0) refused << line + ": " + QString::number(code);
      m.nError = 0;
    }
    Settle();
    return refused;
  }

  // Model time passes until the controller has finished what it does.
  void Settle() {
    for (int n = 0; m.Busy(now) && n < 1000000; ++n) {
      const auto next = m.NextEvent();
      now = next ? std::max(now, *next) : now + 0.05;
      m.Advance(now, out);
    }
  }
  // Model time passes until the sample is at most 100 degrees (the lift may go down).
  bool Cool() {
    for (int n = 0; m.fTemp[1] > 100 && n < 100000; ++n) {
      now += 1;
      m.Advance(now, out);
    }
    return m.fTemp[1] <= 100;
  }

  TQuentaModel m;
  double now = 0;
  std::vector<TOutLine> out;
  QStringList Heard;
};

// A representative cell of every kind: the cell as created, except that an illumination gets a
// light source and a time (as created it has neither).
std::vector<TCellCase> KindCases() {
  std::vector<TCellCase> cases;
  for (int id = 0; id < 256; ++id) {
    if (!IsCellKind(id)) continue;
    if (id == pxKind::Illum) {
      cases.push_back(One<TpxIllum>("illumination", [](TpxIllum& c) {
        c.LightSource = 4;
        c.Bl_Time = 60;
      }));
    } else {
      cases.push_back({QStringLiteral("kind %1 as created").arg(id),
                       [id] {
                         std::vector<std::unique_ptr<TpxCO>> v;
                         v.push_back(CreateCO(id));
                         return v;
                       },
                       TReaderSetup{id == pxKind::CPOSL ? 1 : 0, false}});
    }
  }
  return cases;
}

TEST(ShippedCommandsOnTheModel, EveryKindAndVariantIsAccepted) {
  TShippedMachine machine;
  ASSERT_TRUE(machine.bOk) << "TLQNLL.CMD / USERQNLL.CMD missing next to the test program";
  std::vector<TCellCase> cases = KindCases();
  for (TCellCase& c : VariantCases()) cases.push_back(std::move(c));
  ASSERT_GT(cases.size(), size_t(60));
  for (const TCellCase& c : cases) {
    SCOPED_TRACE(c.sName.toStdString());
    const QStringList lines = TranslateCase(c, 5);
    TRunner r(c.Setup.AutomatedHead());
    const QStringList refused = r.Run(lines);
    EXPECT_TRUE(refused.isEmpty()) << refused.join(" | ").toStdString() << "\nlines: "
                                   << lines.join(" | ").toStdString();
    // Every cell leaves the reader as the next one needs it: lift down, nothing running.
    EXPECT_EQ(r.m.V("lift"), 0);
    EXPECT_FALSE(r.m.Busy(r.now));
    for (const QString& l : r.Heard) EXPECT_FALSE(HasPlaceholder(l)) << l.toStdString();
  }
}

TEST(ShippedCommandsOnTheModel, MeasurementsStreamTheirChannels) {
  TShippedMachine machine;
  ASSERT_TRUE(machine.bOk);
  const auto channels = [](const TCellCase& c) {
    TRunner r(c.Setup.AutomatedHead());
    EXPECT_TRUE(r.Run(TranslateCase(c, 2)).isEmpty());
    int n = 0;
    for (const TOutLine& o : r.out)
      if (QRegularExpression("^\\d{4} \\d+$").match(QString::fromLatin1(o.bytes)).hasMatch()) ++n;
    return n;
  };
  // TL as created: 250 channels over the glow ramp.
  EXPECT_EQ(channels(One<TpxTL>("TL")), 250);
  // TL recorded during the preheat and the hold: 80 + 25 + 145 channels in three streams.
  EXPECT_EQ(channels(One<TpxTL>("TL5", [](TpxTL& c) {
              c.PhTemp = 160;
              c.PhTime = 10;
              c.bDuringPreheat = true;
              c.bDuringPause = true;
            })),
            250);
  // TL with a background curve: the glow and the background.
  EXPECT_EQ(channels(One<TpxTL>("TL2", [](TpxTL& c) { c.bBackground = true; })), 500);
  // OSL as created: 10 + 230 + 10 channels in one stream.
  EXPECT_EQ(channels(One<TpxOSL>("OSL")), 250);
  // SG OSL over three grains of 60 channels.
  EXPECT_EQ(channels(One<TpxSGOSL>("SG OSL", [](TpxSGOSL& c) { c.LastGrain = 3; })), 180);
}

TEST(ShippedCommandsOnTheModel, HeadPOSLNeedsTheAutomatedHead) {
  TShippedMachine machine;
  ASSERT_TRUE(machine.bOk);
  // The head's pulse set-up goes to its driver board; the classic head has none and refuses it.
  const TCellCase c = One<TpxCPOSL>("head POSL");
  TRunner classic(false);
  const QStringList refused = classic.Run(TranslateCase(c, 1));
  ASSERT_EQ(refused.size(), 1);
  EXPECT_TRUE(refused[0].startsWith("SP 29 0 2.5000E-04 5.0000E-05 5.1100E-05 2.4990E-04: 124"))
      << refused[0].toStdString();
  TRunner automated(true);
  EXPECT_TRUE(automated.Run(TranslateCase(c, 1)).isEmpty());
}

TEST(ShippedCommandsOnTheModel, IlluminationWithoutALightIsRefused) {
  TShippedMachine machine;
  ASSERT_TRUE(machine.bOk);
  // As created an illumination has light source 0, which has no letter: "$1" stays in its line,
  // and the controller refuses the line instead of counting in the dark.
  TRunner r(false);
  const QStringList refused =
      r.Run(TranslateCase(One<TpxIllum>("illumination", [](TpxIllum& c) { c.Bl_Time = 30; }), 1));
  EXPECT_EQ(refused, QStringList{"OS $1 30.0 1: 112"});
}

}  // namespace
