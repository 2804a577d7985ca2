#pragma once
// Helpers shared by the sequence and command dialogs: showing a dialog modally through one seam
// (tests answer instead of a user), and the status line that shows the hint of the control under
// the mouse or in focus.
#include <QObject>
#include <functional>

class QBoxLayout;
class QSpinBox;
class QString;
class QDialog;
class QWidget;
class THeaderBar;
class THeaderBarWidget;

// Shows the dialog modally and gives its result (QDialog::Accepted or Rejected). With a handler
// installed, the handler answers instead (it may press the dialog's buttons itself).
using TModalHandler = std::function<int(QDialog&)>;
int ShowModal(QDialog& dialog);
void SetModalHandler(TModalHandler handler);  // an empty handler: exec()

// Watches the children of a window: entering a control or focusing it shows its hint in the bar,
// leaving it clears the bar.
class TStatusHints : public QObject {
public:
  TStatusHints(QWidget* window, THeaderBar* bar);
  // Watches the controls created so far (call after building the window).
  void WatchChildren();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* window_;
  THeaderBar* bar_;
};

// Adds the status line "hdrStatus" at the end of the window's layout and shows the hints of every
// control created so far in it (call after building the window).
THeaderBarWidget* AddStatusLine(QWidget* window, QBoxLayout* layout);

// A spin box named `name` with its range, step and hint.
QSpinBox* Spin(QWidget* parent, const char* name, int lo, int hi, int step, const QString& hint);
