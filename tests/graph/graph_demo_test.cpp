// The demo pictures are written and show a graph (HELMDECK_GRAPH_DEMO_DIR keeps them).
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "graph/graph_demo.h"

TEST(GraphDemo, WritesEveryPictureWithAGraphInIt) {
  QTemporaryDir tmp;
  QString folder = qEnvironmentVariable("HELMDECK_GRAPH_DEMO_DIR", tmp.path());
  QStringList written;
  ASSERT_TRUE(WriteGraphDemoPngs(folder, 1, &written));
  ASSERT_EQ(written.size(), 5);
  EXPECT_TRUE(written[0].endsWith("01-graph-scatter-fit.png"));
  for (const QString& path : written) {
    QImage image(path);
    ASSERT_FALSE(image.isNull()) << path.toStdString();
    EXPECT_EQ(image.size(), QSize(480, 340));
    // Something dark (axes, text, symbols) on the white background.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 100) ++dark;
    EXPECT_GT(dark, 500) << path.toStdString();
  }
}
