// The shipped command-definition files: they parse, hold every section the cells look up, and
// every cell kind (as created, and in each of its variants) translates with them into complete
// lines: its own section found, no placeholder left.
#include <gtest/gtest.h>

#include "model/store/profile_file.h"
#include "model/cells/shipped_commands.h"

namespace {

// The lines of the cells when the program folder has no command files (only what the cells
// produce without a section).
QStringList WithoutFiles(const std::function<QStringList()>& translate) {
  TTempMachine empty;
  return translate();
}

QStringList Placeholders(const QStringList& lines) {
  QStringList out;
  for (const QString& l : lines)
    if (HasPlaceholder(l)) out << l;
  return out;
}

TEST(ShippedCommands, FilesHoldInfoSettingsAndEverySection) {
  TShippedMachine m;
  ASSERT_TRUE(m.bOk) << "TLQNLL.CMD / USERQNLL.CMD missing next to the test program";
  const TProfileFile cmd(CommandFilePath());
  ASSERT_TRUE(cmd.Exists());
  EXPECT_GE(cmd.ReadInteger("INFO", "Version", 0), 4);
  EXPECT_GE(cmd.ReadInteger("INFO", "Revision", -1), 0);
  EXPECT_TRUE(cmd.ReadSection("Settings").contains("Lamp"));

  QStringList sections{"NITROGENON", "NITROGENOFF", "XRAYON", "XRAYOFF", "ALPHAON", "ALPHAOFF"};
  for (int code = 0; code < 8; ++code) sections << QStringLiteral("TL%1").arg(code);
  for (int code : {0, 1, 4, 5}) sections << QStringLiteral("TLE%1").arg(code) << QStringLiteral("TLS%1").arg(code);
  sections << "TOL" << "TOLE" << "TOLS" << "RL0" << "RL1" << "OSL0" << "OSL1" << "OSL2" << "OSLE0"
           << "OSLE2" << "OSLS0" << "OSLS2" << "TRPOSL" << "RAMPOSL" << "POSL" << "POSL-CB" << "SGOSL"
           << "SGOSL2" << "SGLMOSL" << "XRF" << "IRRAD" << "IRRADA" << "IRRADX" << "HOTBETA" << "XRAYON"
           << "ILLUM" << "ILLUMB" << "PREHEAT" << "SETTEMP" << "PAUSE" << "PHOTO" << "INITIALISATION"
           << "FINALISATION";
  for (const QString& s : sections) {
    SCOPED_TRACE(s.toStdString());
    ASSERT_TRUE(cmd.SectionExists(s));
    QStringList lines;
    TpxCO::Derive(lines, CommandFilePath(), s);
    EXPECT_FALSE(lines.isEmpty());
    // A line is a command, a host action or an attachment action; none is empty.
    for (const QString& l : lines) EXPECT_FALSE(l.isEmpty());
  }
  const TProfileFile user(UserCommandFilePath());
  EXPECT_TRUE(user.SectionExists("UserDef0"));
  EXPECT_TRUE(user.SectionExists("UserDef1"));
}

TEST(ShippedCommands, EveryKindAsCreatedTranslatesCompletely) {
  TShippedMachine m;
  ASSERT_TRUE(m.bOk);
  std::vector<std::function<std::unique_ptr<TpxCO>()>> makers;
  std::vector<int> ids;
  for (int id = 0; id < 256; ++id)
    if (IsCellKind(id)) {
      ids.push_back(id);
      makers.push_back([id] { return CreateCO(id); });
    }
  ASSERT_EQ(ids.size(), size_t(19));  // the kinds of a sequence file
  ids.push_back(pxKind::Initialise);
  makers.push_back([] { return std::make_unique<TpxInitialise>(); });
  ids.push_back(pxKind::Finalise);
  makers.push_back([] { return std::make_unique<TpxFinalise>(); });

  for (size_t i = 0; i < ids.size(); ++i) {
    for (int sample : {0, 1, 48}) {
      SCOPED_TRACE("kind " + std::to_string(ids[i]) + " sample " + std::to_string(sample));
      const auto translate = [&] {
        TTranslationState::Current().Reset();
        auto cell = makers[i]();
        cell->ToLowLevel(sample);
        return cell->QNLL;
      };
      const QStringList lines = translate();
      const QStringList bare = WithoutFiles(translate);
      if (ids[i] == pxKind::Basic) {
        // Raw lines come from the cell itself, none when it is new.
        EXPECT_EQ(lines, bare);
        continue;
      }
      // Its section was found: it adds lines of its own.
      EXPECT_GT(lines.size(), bare.size()) << lines.join(" | ").toStdString();
      EXPECT_TRUE(lines.contains("#RS") || lines.contains("#WLT") || lines.contains("%CAM") ||
                  lines.join(' ').contains("%XSPEC"))
          << lines.join(" | ").toStdString();
      const QStringList left = Placeholders(lines);
      if (ids[i] == pxKind::Illum) {
        // An illumination is created with light source 0, which has no letter: "$1" stays, as
        // for every code without a letter, and the controller refuses the line.
        for (const QString& l : left) {
          EXPECT_TRUE(l.contains("$1") && !HasPlaceholder(QString(l).remove("$1"))) << l.toStdString();
        }
        EXPECT_EQ(left.size(), 1);
      } else {
        EXPECT_TRUE(left.isEmpty()) << left.join(" | ").toStdString();
      }
      if (sample != 0) {
        EXPECT_TRUE(lines.filter(QRegularExpression("^PS ")).isEmpty() ||
                    lines.contains(QStringLiteral("PS %1").arg(sample)));
      }
    }
  }
}

TEST(ShippedCommands, EveryVariantTranslatesCompletely) {
  TShippedMachine m;
  ASSERT_TRUE(m.bOk);
  for (const TCellCase& c : VariantCases()) {
    SCOPED_TRACE(c.sName.toStdString());
    const QStringList lines = TranslateCase(c, 7);
    const QStringList bare = WithoutFiles([&] { return TranslateCase(c, 7); });
    if (c.sName != "raw lines") {
      EXPECT_GT(lines.size(), bare.size());
    }
    EXPECT_TRUE(Placeholders(lines).isEmpty()) << Placeholders(lines).join(" | ").toStdString();
  }
}

TEST(ShippedCommands, StateSectionsAppearWhereTheSeriesNeedThem) {
  TShippedMachine m;
  ASSERT_TRUE(m.bOk);
  const auto find = [](const QString& name) {
    for (const TCellCase& c : VariantCases())
      if (c.sName == name) return c;
    ADD_FAILURE() << name.toStdString();
    return TCellCase{};
  };
  // Nitrogen: on with its 30 s of purge, off before the TL after the stop.
  QStringList n2 = TranslateCase(find("nitrogen on and off"), 3);
  ASSERT_GE(n2.size(), 3);
  EXPECT_EQ(n2.mid(0, 2), (QStringList{"NO", "WT 30"}));
  EXPECT_EQ(n2.count("NC"), 1);
  EXPECT_LT(n2.indexOf("NO"), n2.indexOf("NC"));
  // X-ray: on once with the warm-up of the first cell, off once before the TL.
  QStringList xr = TranslateCase(find("X-ray tube on, kept on, off"), 3);
  EXPECT_EQ(xr.value(1), "WT 30");
  EXPECT_EQ(xr.count("XC"), 1);
  EXPECT_GT(xr.indexOf("XC"), xr.lastIndexOf("WT 20"));
  // Alpha: on once for the alpha irradiation and the XRF acquisition, off before the OSL.
  QStringList al = TranslateCase(find("alpha source on and off"), 3);
  EXPECT_EQ(al.first(), "AI");
  EXPECT_EQ(al.count("AI"), 1);
  EXPECT_EQ(al.count("AC"), 1);
  EXPECT_GT(al.indexOf("AC"), al.indexOf(QRegularExpression("^%XSPEC")));
}

}  // namespace
