/*
 * Shows four pictures, each through a child view that paints it scaled and never alters it.
 * Drawing code takes a picture from Image and then calls Changed, which queues a repaint of that
 * view. A resize of the window moves the views and leaves the pictures alone, while FormResize
 * replaces them with blank ones and so discards what was drawn. Both arrays are used from 1 to 4;
 * entry 0 stays empty.
 */
#include "runner/frm_graph.h"

#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>

#include <exception>

TfrmGraph* frmGraph = nullptr;

// One image of the window: the picture stretched into the view with its proportions kept.
class TRunImageView : public QWidget {
public:
  TRunImageView(QImage* image, QWidget* parent) : QWidget(parent), pImage(image) {}

protected:
  void paintEvent(QPaintEvent*) override {
    try {
      QPainter p(this);
      if (!pImage || pImage->isNull()) return;
      const QSize size = pImage->size().scaled(this->size(), Qt::KeepAspectRatio);
      // The spare space is split evenly: a 372 x 282 picture in a 744 x 282 view keeps its size
      // and starts at x = (744 - 372) / 2 = 186.
      const QRect r(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
      p.drawImage(r, *pImage);
    } catch (const std::exception&) {
    }
  }

private:
  QImage* pImage;
};

TfrmGraph::TfrmGraph(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("frmGraph"));
  setWindowTitle(QStringLiteral("Graph"));
  setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  resize(744, 565);
  for (int i = 1; i <= 4; ++i) {
    views[size_t(i)] = new TRunImageView(&images[size_t(i)], this);
    views[size_t(i)]->setObjectName(QStringLiteral("Image%1").arg(i));
  }
  // bCreated is still false here, so the constructor lays the window out without showing it.
  FormResize();
  bCreated = true;
}

TfrmGraph::~TfrmGraph() {
  if (frmGraph == this) frmGraph = nullptr;
}

std::array<QRect, 4> TfrmGraph::Quarters(const QRect& client) {
  const int H = client.height(), W = client.width(), T = client.top(), L = client.left();
  const int h = H / 2, w = W / 2;
  return {QRect(L, T, w, h), QRect(L + w, T, w, h), QRect(L, T + h, w, h), QRect(L + w, T + h, w, h)};
}

QImage* TfrmGraph::Image(int i) { return i >= 1 && i <= 4 ? &images[size_t(i)] : nullptr; }

void TfrmGraph::Changed(int i) {
  if (i >= 1 && i <= 4 && views[size_t(i)]) views[size_t(i)]->update();
}

void TfrmGraph::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void TfrmGraph::LayOut() {
  const std::array<QRect, 4> q = Quarters(rect());
  for (int i = 1; i <= 4; ++i) views[size_t(i)]->setGeometry(q[size_t(i - 1)]);
}

void TfrmGraph::FormResize() {
  setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
  LayOut();
  // A client area under 2 pixels wide or high gives a quarter of 0, and a QImage of that size
  // would be null.
  const QSize size = Quarters(rect())[0].size().expandedTo(QSize(1, 1));
  for (int i = 1; i <= 4; ++i) {
    images[size_t(i)] = QImage(size, QImage::Format_RGB32);
    images[size_t(i)].fill(Qt::white);
    views[size_t(i)]->show();
    views[size_t(i)]->update();
  }
  if (bCreated) show();
}
