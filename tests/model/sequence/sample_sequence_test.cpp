// The sample sequence shipped in data/ (a small SAR-like sequence over positions 1 to 4): it
// loads with the sequence reader, holds the cells it says, walks over every position, and every
// cell translates with the shipped command files into lines for its position, the measurements
// storing and appending their records.
//
// HELMDECK_WRITE_SAMPLE_SEQUENCE=<file> makes the test write the sequence anew to that file (the
// sequence writer's own form) before it checks data/sample-sar.SEQ.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "model/cells/irrad.h"
#include "model/cells/osl.h"
#include "model/cells/preheat.h"
#include "model/cells/shipped_commands.h"
#include "model/cells/tl.h"
#include "model/sequence/seq_class.h"
#include "support/cell_builders.h"

namespace {

QString SampleFile() {
  return QStringLiteral(HELMDECK_TEST_SOURCE_ROOT "/data/sample-sar.SEQ");
}

// Blue diodes through a Hoya U-340 into detection unit 1, 200 points over 20 s at 125 degrees.
std::unique_ptr<TpxOSL> SarOsl(const QString& name) {
  auto o = OslCell(4, 1, 1, 0, 200, 20, name);
  o->LightPower = 90;
  o->Temperature = 125;
  o->Rate = 5;
  o->PhTime = 0;
  o->Delay = 0;
  o->ChnOff = 0;
  o->ExNoiseF = 1;
  return o;
}

std::unique_ptr<TpxIrrad> Beta(const QString& name, float seconds) {
  auto b = std::make_unique<TpxIrrad>();
  b->Name = name;
  b->Irr_Type = 0;
  b->Irr_Time = seconds;
  return b;
}

void WriteSample(const QString& path) {
  TpxSeqClass seq;
  seq.SEQFile = path;
  seq.SeqOptions->Name = QStringLiteral("Sample SAR");
  seq.SeqOptions->RaiseLiftTemp = 60;
  seq.SeqOptions->BGCountTime = 1;
  for (int p = 1; p <= 4; ++p) seq.SeqOptions->SampleNames[size_t(p)].SetText(QStringLiteral("Quartz %1").arg(p));
  auto set = std::make_unique<TpxSetOptions>();
  set->Name = QStringLiteral("Aliquots");
  set->SampleInterval = QStringLiteral("1-4");
  set->GetInterval(set->SampleInterval, true);
  seq.SetSetOptions(1, std::move(set));
  auto ph = std::make_unique<TpxPreHeat>();
  ph->Name = QStringLiteral("Preheat");
  ph->An_Temp = 200;
  ph->An_Time = 10;
  ph->Rate = 5;
  seq.SetCell(1, 1, std::move(ph));
  seq.SetCell(2, 1, SarOsl(QStringLiteral("OSL Lx")));
  seq.SetCell(3, 1, Beta(QStringLiteral("Test dose"), 10));
  auto tl = std::make_unique<TpxTL>();
  tl->Name = QStringLiteral("TL cut heat");
  tl->PhTemp = 50;
  tl->PhTime = 0;
  tl->High = 160;
  tl->Rate = 5;
  tl->NPoints = 110;
  tl->Flt1 = 1;
  tl->DUnit = 1;
  tl->ExNoiseF = 1;
  seq.SetCell(4, 1, std::move(tl));
  seq.SetCell(5, 1, SarOsl(QStringLiteral("OSL Tx")));
  seq.SetCell(6, 1, Beta(QStringLiteral("Regeneration dose"), 30));
  seq.Changed = true;
  seq.WriteToFile();
}

TEST(SampleSequence, LoadsWalksAndTranslates) {
  const QByteArray target = qgetenv("HELMDECK_WRITE_SAMPLE_SEQUENCE");
  if (!target.isEmpty()) WriteSample(QString::fromLocal8Bit(target));

  TShippedMachine m;
  ASSERT_TRUE(m.bOk);
  TpxSeqClass seq;
  seq.SEQFile = SampleFile();
  ASSERT_TRUE(QFileInfo::exists(seq.SEQFile)) << seq.SEQFile.toStdString();
  ASSERT_TRUE(seq.ReadFromFile());
  EXPECT_TRUE(seq.ReadWarnings.isEmpty()) << seq.ReadWarnings.join(" | ").toStdString();

  // Set 1 over positions 1..4, six runs.
  ASSERT_NE(seq.SetOptions(1), nullptr);
  for (int p = 1; p <= 48; ++p) EXPECT_EQ(seq.SetOptions(1)->SampleSet[size_t(p)], p <= 4) << p;
  const int kinds[] = {pxKind::PreHeat, pxKind::OSL, pxKind::Irrad, pxKind::TL, pxKind::OSL, pxKind::Irrad};
  for (int run = 1; run <= 6; ++run) {
    ASSERT_NE(seq.Cell(run, 1), nullptr) << run;
    EXPECT_EQ(seq.Cell(run, 1)->ID, kinds[run - 1]) << run;
  }
  EXPECT_EQ(seq.Cell(7, 1), nullptr);
  for (int set = 2; set <= kMaxSets; ++set) EXPECT_EQ(seq.SetOptions(set), nullptr);
  EXPECT_EQ(seq.NumberOfCellOperations(), 24);
  EXPECT_FALSE(seq.UsesTempAbove(500));
  EXPECT_TRUE(seq.UsesIrradiator(0));
  EXPECT_TRUE(seq.UsesBlueLEDs());

  // The walk (cells outer): each run over positions 1..4.
  seq.InitialiseInstrument();
  seq.First();
  QStringList walk;
  int records = 0;
  while (!seq.EoF()) {
    walk << QStringLiteral("%1/%2").arg(seq.CurrentRun()).arg(seq.CurrentSample());
    TpxCO* co = seq.CurrentCo();
    ASSERT_NE(co, nullptr);
    co->ToLowLevel(seq.CurrentSample());
    const QStringList& lines = co->QNLL;
    EXPECT_TRUE(lines.contains(QStringLiteral("PS %1").arg(seq.CurrentSample()))) << lines.join(" | ").toStdString();
    for (const QString& l : lines) EXPECT_FALSE(HasPlaceholder(l)) << l.toStdString();
    const bool measures = co->ID == pxKind::OSL || co->ID == pxKind::TL;
    EXPECT_EQ(lines.contains("#SAVE"), measures) << lines.join(" | ").toStdString();
    if (measures) {
      ++records;
      EXPECT_EQ(lines.value(lines.indexOf("#SAVE") + 1), QStringLiteral("#APPEND"));
    }
    seq.NextSample();
  }
  QStringList expected;
  for (int run = 1; run <= 6; ++run)
    for (int p = 1; p <= 4; ++p) expected << QStringLiteral("%1/%2").arg(run).arg(p);
  EXPECT_EQ(walk, expected);
  EXPECT_EQ(records, 12);  // OSL, TL, OSL at four positions
}

}  // namespace
