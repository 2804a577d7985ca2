#pragma once
// Types of the curve graph control: graph and symbol kinds, axis and graph settings, the
// drawing frame, and the store's fixed sizes.
#include <QString>

namespace graph {
constexpr int MaxSeries = 4;        // series 1..4
constexpr int MaxRows = 6000;       // rows 1..6000
}  // namespace graph

// Order is the stored value.
enum class TGraphType { Scatter, Line, Radial, LRadial, Histogram, WeightedHistogram };
enum class TSymbolType { None, Box, Cross, Plus, Dot, Circle, SolidCircle, SolidBox };

// A set of the primary (bottom or left) and secondary (top or right) axis elements.
enum TAxesElement : unsigned { axPrimary = 1u << 0, axSecondary = 1u << 1 };
using TAxes = unsigned;

enum TXAxis { axNone, axBottom, axTop };
enum TYAxis { ayNone, ayLeft, ayRight };
enum TLinkAxes { alXYNone, alXAxis, alYAxis, alBothAxes };
enum TCurveDisplay { cdNone, cdFitOnly, cdFitAndErrors };
// The quadrant of the plot area that a drag started in.
enum TMovement { amBLeft, amBRight, amTLeft, amTRight };

struct TAxisSettings {
  float FMin = 0;
  float FMax = 1;
  bool BForceToZero = true;
  int IAxisLineWidth = 1;
  TAxes FDrawAxisLines = axPrimary;
  TAxes FDrawAxisTicks = axPrimary;
  TAxes FDrawAxisLabels = axPrimary;
  TAxes FDrawAxisCaption = axPrimary;
  int INTicks = 4;
  int IPrecision = 1;
  QString TAxisLabel;
};

struct TGraphSettings {
  TGraphType gtGraphType = TGraphType::Scatter;
  QString TTitle;
  int ILeftGap = 45;
  int IRightGap = 45;
  int ITopGap = 40;
  int IBottomGap = 40;
  bool BTransparent = false;
  bool BAutoScale = true;
  TAxisSettings XAxis;
  TAxisSettings YAxis;
  TAxisSettings ZAxis;
};

// What one drawing covers: the size drawn, the pixel offset of every coordinate and the size
// factor of tick lengths, gaps, pen widths and fonts. On screen: the control's size, no offset,
// factor 1. Print and copy draw with a frame of their own and put the screen frame back.
struct TGraphFrame {
  int FCurrWidth = 0;
  int FCurrHeight = 0;
  int FXOffset = 0;
  int FYOffset = 0;
  double FScale = 1.0;
};
