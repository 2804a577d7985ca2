#pragma once
// Shows or hides a control of a window as its state says, touching it only when that changes
// what it is. A control created in a window not shown yet is already to be shown with it; Qt's
// setVisible(true) would still polish it and lay out its contents at once, so a window refreshed
// before it is first shown would lay out what nobody sees.
#include <QWidget>

inline void SetShown(QWidget* control, bool shown) {
  if (control && control->isHidden() == shown) control->setVisible(shown);
}
