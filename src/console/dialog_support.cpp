/*
 * Lets a replaceable handler run modal dialogs, shows the hints of watched widgets in a header
 * bar, and gives the model its sequence settings out of the global Config.
 */
#include "console/dialog_support.h"

#include <QDialog>
#include <QEvent>
#include <QWidget>

#include "link/config_record.h"
#include "link/status_line.h"
#include "model/seq_setup.h"

namespace {
// A local static is built on first use, so a handler can be set even during static initialisation.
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
  // Nested children are found too, but a widget given its tooltip after this call is not watched.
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
  // False lets the watched widget go on to handle the event itself.
  return false;
}

void InstallModelSetupSources() {
  // Config is read when the source is called, so later changes to it are seen.
  SetSequenceSetupSource([] {
    TSequenceSetup s;
    s.bDTCorrection = Config.bDTCorrection;
    // Both sides count from 1; slot 0 keeps its default.
    for (int i = 1; i <= 3; ++i) {
      s.fDeadTime[size_t(i)] = Config.fDeadTime[i];
      s.nDetID[size_t(i)] = Config.nDetID[i];
    }
    for (int i = 1; i <= 4; ++i) {
      s.unFlt1ID[size_t(i)] = Config.unFlt1ID[i];
      s.unFlt2ID[size_t(i)] = Config.unFlt2ID[i];
    }
    s.nValidComb = Config.nValidComb;
    for (int i = 1; i <= 50; ++i) {
      const TValidComb& c = Config.ValidComb[i];
      s.ValidComb[size_t(i)] = {int(c.nLightSource), int(c.snFlt1ID), int(c.snFlt2ID),
                                int(c.nDetID), bool(c.bChecked)};
    }
    return s;
  });
}
