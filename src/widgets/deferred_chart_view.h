#pragma once
// A chart view that puts its chart on show only when it is first shown: a chart in a window or
// tab nobody has opened yet is neither laid out nor drawn (its axes' texts are measured only
// then). Until then the chart is kept here (owned by the view) and can be filled as usual; its
// layout requests wait (its legend's too), and so do those of the view's placeholder chart.
#include <QChart>
#include <QChartView>

class TDeferredChartView : public QChartView {
public:
  // Takes `chart` (owned from now on).
  explicit TDeferredChartView(QChart* chart, QWidget* parent = nullptr);
  ~TDeferredChartView() override;
  // The chart, shown or not yet.
  QChart* Chart() const { return pChart; }
  bool ChartShown() const { return chart() == pChart; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QChart* pChart;
};
