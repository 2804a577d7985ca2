// The shipped command files store what a measurement records: every section that downloads a
// curve or takes a spectrum stores it ("#SAVE") and writes the new records to the data file
// ("#APPEND") straight after its last store, so a run that stops or fails later keeps them.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "model/cells/shipped_commands.h"
#include "model/store/profile_file.h"

namespace {

QStringList SectionsOf(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  QStringList names;
  const QRegularExpression re(QStringLiteral("^\\[([^\\]]+)\\]"), QRegularExpression::MultilineOption);
  for (auto it = re.globalMatch(QString::fromLatin1(f.readAll())); it.hasNext();) names << it.next().captured(1);
  return names;
}

QString Word(const QString& line) { return line.section(' ', 0, 0, QString::SectionSkipEmpty).toUpper(); }

// Empty when the lines store their records as they should; otherwise what is wrong.
QString RecordFault(const QStringList& lines) {
  int lastSave = -1;
  bool measures = false;
  for (int i = 0; i < lines.size(); ++i) {
    const QString w = Word(lines[i]);
    if (w == "#SAVE") lastSave = i;
    if (w == "#DATA" || w == "#DATB" || w == "#DATC" || w == "%XSPEC") measures = true;
    if (w == "#SG" || w == "#SGLM") measures = true;
  }
  if (measures && lastSave < 0) return QStringLiteral("measures but stores no record");
  if (lastSave < 0) return {};
  if (Word(lines.value(lastSave + 1)) != "#APPEND") return QStringLiteral("no #APPEND after the last #SAVE");
  return {};
}

TEST(RecordLines, EverySectionThatMeasuresStoresAndAppends) {
  TShippedMachine m;
  ASSERT_TRUE(m.bOk);
  int measuring = 0;
  for (const QString& path : {CommandFilePath(), UserCommandFilePath()}) {
    const QStringList sections = SectionsOf(path);
    ASSERT_GT(sections.size(), 2) << path.toStdString();
    for (const QString& s : sections) {
      QStringList lines;
      TpxCO::Derive(lines, path, s);
      EXPECT_EQ(RecordFault(lines), QString()) << s.toStdString() << ": " << lines.join(" | ").toStdString();
      if (lines.filter(QRegularExpression("^#SAVE")).size() > 0) ++measuring;
    }
  }
  // TL 8 + TLE 4 + TLS 4 + TOL 3 + RL 2 + OSL 7 + TRPOSL, RAMPOSL, POSL, POSL-CB, SGOSL, SGOSL2,
  // SGLMOSL 7, XRF 1, and the two user-defined commands.
  EXPECT_EQ(measuring, 38);
}

TEST(RecordLines, TranslatedCellsAppendTheirRecords) {
  TShippedMachine m;
  ASSERT_TRUE(m.bOk);
  int withRecords = 0;
  for (const TCellCase& c : VariantCases()) {
    SCOPED_TRACE(c.sName.toStdString());
    const QStringList lines = TranslateCase(c, 7);
    EXPECT_EQ(RecordFault(lines), QString()) << lines.join(" | ").toStdString();
    if (lines.contains("#APPEND")) ++withRecords;
  }
  EXPECT_GT(withRecords, 10);
}

TEST(RecordLines, TheCheckFindsAMissingAppend) {
  EXPECT_EQ(RecordFault({"TL 450 5 250", "#DATA", "#SAVE", "#APPEND", "HD"}), QString());
  EXPECT_FALSE(RecordFault({"TL 450 5 250", "#DATA", "#SAVE", "HD"}).isEmpty());
  EXPECT_FALSE(RecordFault({"TL 450 5 250", "#DATA", "#SAVE UN", "#APPEND", "#SAVE"}).isEmpty());
  EXPECT_FALSE(RecordFault({"OS B 10 100", "#DATA", "HD"}).isEmpty());
  EXPECT_EQ(RecordFault({"BI", "WT 10", "#RS", "BC"}), QString());
}

}  // namespace
