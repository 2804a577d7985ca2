/*
 * Sends modal dialogs through one replaceable handler, and shows the tool tips of a window's
 * controls in its status line by means of an event filter.
 */
#include "dialogs/dialog_support.h"

#include <QSpinBox>

#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QWidget>

#include "widgets/header_bar.h"
#include "link/status_line.h"

namespace {
// The static inside the function is created on first use, so the handler can be set at any point
// of the program's start.
TModalHandler& Handler() {
  static TModalHandler handler;
  return handler;
}
}  // namespace

int ShowModal(QDialog& dialog) {
  if (Handler()) return Handler()(dialog);
  return dialog.exec();
}

void SetModalHandler(TModalHandler handler) { Handler() = std::move(handler); }

TStatusHints::TStatusHints(QWidget* window, THeaderBar* bar)
    : QObject(window), window_(window), bar_(bar) {}

void TStatusHints::WatchChildren() {
  // A control needs its tool tip before this call; one set later is not noticed.
  for (QWidget* w : window_->findChildren<QWidget*>())
    if (!w->toolTip().isEmpty()) w->installEventFilter(this);
}

bool TStatusHints::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter:
    case QEvent::FocusIn:
      ShowHintInStatus(watched, bar_);
      break;
    case QEvent::Leave:
    case QEvent::FocusOut:
      ShowStatus(bar_, QString());
      break;
    default:
      break;
  }
  // False passes the event on, so the control still reacts to it as usual.
  return false;
}

// The window is the parent of the bar and of the hints object, and deletes both.
THeaderBarWidget* AddStatusLine(QWidget* window, QBoxLayout* layout) {
  auto* bar = new THeaderBarWidget(window);
  bar->setObjectName("hdrStatus");
  bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  layout->addWidget(bar);
  (new TStatusHints(window, bar))->WatchChildren();
  return bar;
}

QSpinBox* Spin(QWidget* parent, const char* name, int lo, int hi, int step, const QString& hint) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(lo, hi);
  s->setSingleStep(step);
  s->setToolTip(hint);
  return s;
}
