// The source tree keeps its layers: includes only go to the same or an earlier layer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "layout/include_check.h"

namespace {

QStringList Layers() {
  return QString::fromUtf8(HELMDECK_LAYER_ORDER).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

void Plant(const QString& root, const QString& rel, const QByteArray& text) {
  const QString path = QDir(root).filePath(rel);
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

QStringList Texts(const QList<TIncludeBreach>& breaches) {
  QStringList texts;
  for (const auto& b : breaches) texts << b.Text();
  return texts;
}

}  // namespace

TEST(IncludeCheck, TheSourceTreeKeepsItsLayers) {
  const QStringList layers = Layers();
  ASSERT_GE(layers.size(), 5);
  EXPECT_EQ(layers.first(), "platform");
  EXPECT_EQ(layers.last(), "console");
  const auto breaches = CheckIncludes(QString::fromUtf8(HELMDECK_SOURCE_ROOT), layers);
  EXPECT_TRUE(breaches.isEmpty()) << Texts(breaches).join('\n').toStdString();
}

TEST(IncludeCheck, NamesEveryKindOfBreachWithFileAndLine) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path();
  const QStringList layers{"platform", "link", "model", "widgets", "console"};
  Plant(root, "src/platform/clock.h", "#pragma once\n");
  Plant(root, "src/link/in_ctr.h", "#pragma once\n#include \"platform/clock.h\"\n");
  // Upward: the model reaches the widgets.
  Plant(root, "src/model/cells/tl.cpp", "#include \"model/cells/tl.h\"\n\n#include \"widgets/gspin.h\"\n");
  // Downward and sideways within a layer are fine.
  Plant(root, "src/widgets/gspin.cpp", "#include \"widgets/gspin.h\"\n#include \"model/cells/tl.h\"\n#include \"link/in_ctr.h\"\n");
  // src/ reaching a tool.
  Plant(root, "src/console/app/startup.cpp", "#include \"quenta-sim/quenta_sim.h\"\n");
  // A folder under src/ that is no layer.
  Plant(root, "src/extra/thing.cpp", "#include \"platform/clock.h\"\n");
  // A tool reaching above the platform, and a tool's own and platform includes.
  Plant(root, "tools/quenta-sim/quenta_sim.cpp",
        "#include \"quenta-sim/quenta_sim.h\"\n#include \"platform/clock.h\"\n#include \"link/in_ctr.h\"\n");
  Plant(root, "tools/write-config/main.cpp", "#include \"quenta-sim/quenta_sim.h\"\n");
  // The sequence-run harness uses the program's layers, but no other tool.
  Plant(root, "tools/run-sequence/run_tool.cpp",
        "#include \"run-sequence/run_tool.h\"\n#include \"console/app/startup.h\"\n#include \"quenta-sim/quenta_sim.h\"\n");

  const QStringList texts = Texts(CheckIncludes(root, layers));
  const QStringList expected{
      "src/console/app/startup.cpp:1: #include \"quenta-sim/quenta_sim.h\": src/ must not know tools/",
      "src/extra/thing.cpp:1: #include \"platform/clock.h\": the folder src/extra is not a layer",
      "src/model/cells/tl.cpp:3: #include \"widgets/gspin.h\": layer model includes the later layer widgets",
      "tools/quenta-sim/quenta_sim.cpp:3: #include \"link/in_ctr.h\": a tool uses src/platform and nothing above it",
      "tools/run-sequence/run_tool.cpp:3: #include \"quenta-sim/quenta_sim.h\": a tool does not include another tool",
      "tools/write-config/main.cpp:1: #include \"quenta-sim/quenta_sim.h\": a tool does not include another tool",
  };
  EXPECT_EQ(texts, expected) << texts.join('\n').toStdString();
}
