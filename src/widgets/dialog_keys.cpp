#include "widgets/dialog_keys.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace {

// Turns Esc and the close request of the dialog into a press of its Cancel button.
class TCancelRoute : public QObject {
public:
  TCancelRoute(QDialog& dialog, QAbstractButton* cancel) : QObject(&dialog), dialog(&dialog), cancel(cancel) {}

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Compared as a QObject: the filter also sees the events of the dialog's destruction, when it
    // is no QDialog any more.
    if (watched != dialog.data() || !cancel || bPressing) return false;
    if (e->type() == QEvent::KeyPress) {
      const auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() != Qt::Key_Escape || k->modifiers() != Qt::NoModifier) return false;
      Press();
      return true;
    }
    if (e->type() == QEvent::Close) {
      if (!static_cast<QWidget*>(watched)->isVisible()) return false;
      Press();
      // A Cancel that keeps the dialog open (a question answered No) keeps it open here too.
      if (dialog && static_cast<QWidget*>(dialog.data())->isVisible())
        e->ignore();
      else
        e->accept();
      return true;
    }
    return false;
  }

private:
  void Press() {
    // A Cancel handler that closes the dialog itself comes back here: that close goes through.
    bPressing = true;
    QPointer<TCancelRoute> self(this);
    // While Cancel is not available (an operation runs), neither are Esc and close.
    if (cancel->isEnabled() && cancel->isVisibleTo(static_cast<QWidget*>(dialog.data()))) cancel->click();
    if (self) bPressing = false;
  }

  QPointer<QObject> dialog;
  QPointer<QAbstractButton> cancel;
  bool bPressing = false;
};

}  // namespace

void SetDialogKeys(QDialog& dialog, QPushButton* confirm, QAbstractButton* cancel) {
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
    if (b == confirm) continue;
    b->setDefault(false);
    // Without a confirming button no button may become the default of the fields.
    if (!confirm) b->setAutoDefault(false);
  }
  if (confirm) {
    confirm->setAutoDefault(true);
    confirm->setDefault(true);
  }
  if (cancel) dialog.installEventFilter(new TCancelRoute(dialog, cancel));
}
