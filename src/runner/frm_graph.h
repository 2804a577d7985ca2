#pragma once
// The run-curve window "Graph": the four live curves of a run in a 2 x 2 grid of images
// ("Image1" top left, "Image2" top right, "Image3" bottom left, "Image4" bottom right). The
// window owns the four pictures; the run's live curves (`TPriGraph`) draw into them and call
// `Changed` (through `RepaintHook`) so that the window repaints.
#include <QImage>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>

class TRunImageView;

class TfrmGraph : public QWidget {
  Q_OBJECT
public:
  explicit TfrmGraph(QWidget* parent = nullptr);
  ~TfrmGraph() override;

  // The four places of a client rectangle: each half its width and height (rounded down), the
  // first two at its top, the last two half its height below, the first and third at its left,
  // the second and fourth half its width to the right.
  static std::array<QRect, 4> Quarters(const QRect& client);

  // The picture of image i (1..4); the pointer stays valid for the window's life.
  QImage* Image(int i);
  // Repaints image i.
  void Changed(int i);
  std::function<void()> RepaintHook(int i) {
    return [this, i] { Changed(i); };
  }
  // Lays the images out over the client area (the runner calls it after sizing the window); the
  // pictures take the new size, white, and the window shows at its normal size.
  void FormResize();

protected:
  // The images follow the window (stretched, proportions kept); their pictures keep their size
  // until `FormResize`.
  void resizeEvent(QResizeEvent* event) override;

private:
  void LayOut();

  std::array<QImage, 5> images;
  std::array<TRunImageView*, 5> views{};
  bool bCreated = false;
};

extern TfrmGraph* frmGraph;
