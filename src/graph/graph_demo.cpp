/*
 * Draws five sample graphs and writes each as a numbered PNG. Demos pairs a part of the file name
 * with a setup function; WriteGraphDemoPngs makes a fresh graph for each, sets the common size and
 * gaps, runs the setup, renders to an image and saves it. The setups fill numbered data series and
 * name the series that hold values or errors. The two with a fitted curve call FitData last, once
 * data and parameters are in place.
 */
#include "graph/graph_demo.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

#include <cmath>
#include <functional>

#include "graph/ggraph.h"
#include "graph/random.h"
#include "platform/safe_file.h"

namespace {

// Equivalent doses of 40 aliquots around 52 Gy, each with a relative error of 4 to 12 %.
void AddDoses(TGGraph& g, int valueSeries, int errorSeries) {
  // Setting fixed seeds on each call gives the radial plot and both histograms the same 40 doses.
  SetRandomSeeds(4711, 815, 2024);
  for (int i = 1; i <= 40; ++i) {
    const double rel = 0.04 + 0.08 * RandomUniform();
    const double dose = 52.0 * std::exp(RandomNormal(0, 0.08)) * (1 + RandomNormal(0, rel));
    g.AddData(valueSeries, i, dose);
    // The error is stored as an absolute value: a dose of 50 with a relative error of 0.05 gets
    // 2.5.
    g.AddData(errorSeries, i, dose * rel);
  }
}

using TSetup = std::function<void(TGGraph&)>;

struct TDemo {
  const char* name;
  TSetup setup;
};

QList<TDemo> Demos() {
  return {
      {"scatter-fit",
       [](TGGraph& g) {
         // A dose-response curve: regenerated signal against dose, 5 % errors.
         g.SetTitle("Dose response");
         g.SetXLabel("Dose (Gy)");
         g.SetYLabel("Lx/Tx");
         g.SetYError(3);
         g.SetYLabelPrecision(1);
         g.SetXLabelPrecision(0);
         SetRandomSeeds(1171, 343, 1322);
         const double doses[] = {0, 10, 20, 40, 60, 80, 120, 160, 200, 250};
         for (int i = 0; i < 10; ++i) {
           // Growth that levels off at 4.2: a dose of 90 would give about 2.65. The 0.02 added
           // below keeps signal and error above zero at dose 0.
           const double y = 4.2 * (1 - std::exp(-doses[i] / 90.0));
           g.AddData(1, i + 1, doses[i]);
           g.AddData(2, i + 1, y * (1 + RandomNormal(0, 0.03)) + 0.02);
           g.AddData(3, i + 1, 0.05 * y + 0.02);
         }
         g.OnFitting = TCurveFit::ExponentialFitOrigin;
         g.SetNParameters(2);
         // 4 and 0.01 lie near the 4.2 and 1/90 that the data were made from.
         g.IRes[1] = 4;
         g.IRes[2] = 0.01;
         g.FitData();
       }},
      {"line",
       [](TGGraph& g) {
         // An OSL decay curve: counts per 0.16 s channel with a background.
         g.SetGraphType(TGraphType::Line);
         g.SetTitle("OSL decay");
         g.SetXLabel("Time (s)");
         g.SetYLabel("Counts");
         g.SetSymbolType(TSymbolType::None);
         g.SetYLabelPrecision(0);
         for (int i = 1; i <= 250; ++i) {
           const double t = 0.16 * i;
           // A background of 120 plus a decay from 3024, with a sine as a ripple that needs no
           // random numbers. At i = 1 this is about 120 + 2161 + 40 = 2321.
           const double y = 120 + 900 * 2.1 * std::exp(-2.1 * t) * 0.16 * 10 + 40 * std::sin(i * 1.7);
           g.AddData(1, i, t);
           g.AddData(2, i, y);
         }
         g.OnFitting = TCurveFit::CW1;
         g.SetNParameters(3);
         g.IRes[1] = 100;
         g.IRes[2] = 1000;
         g.IRes[3] = 2;
         g.FitData();
       }},
      {"radial",
       [](TGGraph& g) {
         g.SetGraphType(TGraphType::Radial);
         g.SetTitle("Equivalent doses");
         g.SetXLabel("Precision");
         g.SetYLabel("Standardised");
         g.SetZLabel("De (Gy)");
         g.SetZLabelPrecision(0);
         g.SetNumZTicks(4);
         g.SetYSeries(1);
         g.SetYError(2);
         g.SetRightGap(70);
         g.SetSymbolType(TSymbolType::SolidCircle);
         AddDoses(g, 1, 2);
         g.DeSelect(7);
       }},
      {"histogram",
       [](TGGraph& g) {
         g.SetGraphType(TGraphType::Histogram);
         g.SetTitle("Equivalent doses");
         g.SetXLabel("De (Gy)");
         g.SetYLabel("Aliquots");
         g.SetXLabelPrecision(0);
         g.SetYLabelPrecision(0);
         g.SetXSeries(1);
         AddDoses(g, 1, 2);
       }},
      {"weighted-histogram",
       [](TGGraph& g) {
         g.SetGraphType(TGraphType::WeightedHistogram);
         g.SetTitle("Equivalent doses");
         g.SetXLabel("De (Gy)");
         g.SetYLabel("Density");
         g.SetXLabelPrecision(0);
         g.SetYLabelPrecision(2);
         g.SetXSeries(1);
         // AddDoses puts the errors in series 2; the plain histogram fills it too but names no
         // error series.
         g.SetXError(2);
         g.SetSymbolType(TSymbolType::SolidCircle);
         AddDoses(g, 1, 2);
       }},
  };
}

}  // namespace

bool WriteGraphDemoPngs(const QString& folder, int firstIndex, QStringList* written) {
  QDir().mkpath(folder);
  bool ok = true;
  int index = firstIndex;
  for (const TDemo& demo : Demos()) {
    TGGraph g;
    g.resize(480, 340);
    g.SetColor(Qt::white);
    g.SetLeftGap(60);
    g.SetBottomGap(45);
    // Runs after the common settings, so a setup can override them.
    demo.setup(g);
    QImage image = g.RenderImage();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The index moves on even when a picture fails, so later files keep their numbers. With
    // firstIndex 1 the third is "03-graph-radial.png".
    const QString name = QString("%1-graph-%2.png").arg(index++, 2, 10, QChar('0')).arg(demo.name);
    const QString path = QDir(folder).filePath(name);
    if (!image.save(&buffer, "PNG") || !WriteFileSafely(path, png)) {
      ok = false;
      continue;
    }
    if (written) written->append(path);
  }
  return ok;
}
